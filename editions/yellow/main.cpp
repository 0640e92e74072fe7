// SPDX-License-Identifier: GPL-3.0-or-later
#include "startup.h"
#include "yellowedition.h"

int main(int argc, char** argv)
{
    zrnomat::YellowEdition edition;
    return zrnomat::RunZrnomat(argc, argv, edition);
}
