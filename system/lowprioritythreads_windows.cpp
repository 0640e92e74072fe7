// SPDX-License-Identifier: GPL-3.0-or-later
#include "photos/lowprioritythreads.h"

namespace zrnomat {

// ExitProcess ends every other thread of the process before it frees its
// memory, and at the exiting thread's priority: nothing to do beforehand.

void CountAsLowPriorityThread()
{
}

bool EndLowPriorityThreads(std::chrono::milliseconds within)
{
    (void)within;
    return true;
}

}  // namespace zrnomat
