// SPDX-License-Identifier: GPL-3.0-or-later
#include "blackedition.h"
#include "startup.h"

int main(int argc, char** argv)
{
    zrnomat::BlackEdition edition;
    return zrnomat::RunZrnomat(argc, argv, edition);
}
