// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace zrnomat {

// Makes the families the layouts name (Times New Roman, Arial) draw where
// the system lacks them, from the Liberation fonts, which keep their
// metrics. Called once the application exists.
void AddStandInFonts();

}  // namespace zrnomat
