// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/threadpriority.h"

#include "photos/lowprioritythreads.h"

#include <windows.h>

namespace zrnomat {

// Windows has seven thread priorities where Unix has forty nice values.
void LowerOwnPriority(int nice)
{
    CountAsLowPriorityThread();
    const int wanted = nice >= 15   ? THREAD_PRIORITY_IDLE
                       : nice >= 10 ? THREAD_PRIORITY_LOWEST
                       : nice > 0   ? THREAD_PRIORITY_BELOW_NORMAL
                                    : THREAD_PRIORITY_NORMAL;
    const HANDLE self = ::GetCurrentThread();
    const int now = ::GetThreadPriority(self);
    if (now != THREAD_PRIORITY_ERROR_RETURN && now > wanted) {
        ::SetThreadPriority(self, wanted);
    }
}

// Background mode also puts the thread's disk reads and memory behind the
// interface's; its priority is then the lowest ordinary one.
void RunAsBackground()
{
    ::SetThreadPriority(::GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN);
    LowerOwnPriority(10);
}

}  // namespace zrnomat
