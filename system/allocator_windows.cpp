// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/allocator.h"

namespace zrnomat {

// The Windows heap keeps no per-thread arenas, and hands large blocks back
// to the system as they are freed: nothing to tune.

void GiveFreedMemoryBack()
{
}

void PrepareAllocator()
{
}

}  // namespace zrnomat
