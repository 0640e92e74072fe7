// SPDX-License-Identifier: GPL-3.0-or-later
#include "editions/black/blackedition.h"
#include "windows/startup.h"

// Runs the program with the black edition, which outlives the call.
int main(int argc, char** argv)
{
    zrnomat::BlackEdition edition;
    return zrnomat::RunZrnomat(argc, argv, edition);
}
