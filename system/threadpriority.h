// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace zrnomat {

// Lowers the calling thread's priority to `nice` (a Unix nice value, 0 to
// 19), never raising it, and counts it among the low-priority threads.
void LowerOwnPriority(int nice);

// The preload's background decodes: below every thread of the interface.
void RunAsBackground();

}  // namespace zrnomat
