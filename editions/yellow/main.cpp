// SPDX-License-Identifier: GPL-3.0-or-later
#include "editions/yellow/yellowedition.h"
#include "windows/startup.h"

// Runs the program with the yellow edition, which outlives the call.
int main(int argc, char** argv)
{
    zrnomat::YellowEdition edition;
    return zrnomat::RunZrnomat(argc, argv, edition);
}
