// SPDX-License-Identifier: GPL-3.0-or-later
// zrnomat-yellow with the test hook, for desktops the tests cannot send input to.
#include "editions/yellow/yellowedition.h"
#include "windows/startup.h"
#include "windows/testhook.h"

int main(int argc, char** argv)
{
    zrnomat::YellowEdition edition;
    return zrnomat::RunZrnomat(argc, argv, edition, zrnomat::InstallTestHook);
}
