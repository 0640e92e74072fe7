// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace zrnomat {

// The memory allocator's side of the photographs' decodes: glibc's is tuned
// and trimmed; elsewhere both do nothing.

// Hands what the decodes freed back to the system.
void GiveFreedMemoryBack();

// Sets the allocator up for large short-lived blocks, once per process.
void PrepareAllocator();

}  // namespace zrnomat
