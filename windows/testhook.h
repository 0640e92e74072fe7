// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace zrnomat {

// Test hook for desktops that cannot inject input (a headless Wayland
// compositor): does nothing unless ZRNOMAT_TEST_HOOK is set in the
// environment, which only the desktop tests do. Built only into the test
// builds of the programs (tests/desktop); call once the windows exist.
void InstallTestHook();

}  // namespace zrnomat
