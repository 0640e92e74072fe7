// SPDX-License-Identifier: GPL-3.0-or-later
// zrnomat-black with the test hook, for desktops the tests cannot send input to.
#include "editions/black/blackedition.h"
#include "windows/startup.h"
#include "windows/testhook.h"

int main(int argc, char** argv)
{
    zrnomat::BlackEdition edition;
    return zrnomat::RunZrnomat(argc, argv, edition, zrnomat::InstallTestHook);
}
