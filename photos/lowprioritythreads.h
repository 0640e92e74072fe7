// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>

namespace zrnomat {

// The threads that run at a lowered priority, ended before the process.
// The last thread of a process to end tears its address space down, and
// at its own priority: on a machine busy with its own session's work, a
// nice 10 thread took a hundred milliseconds over it, three times what a
// nice 0 one takes.

// Counts the calling thread until it ends (up to 256 threads at a time).
void CountAsLowPriorityThread();

// Ends the counted threads where they stand and waits at most `within`
// for them to be gone; true when they are. They may leave locks held and
// data half-written: nothing may follow but std::_Exit.
bool EndLowPriorityThreads(std::chrono::milliseconds within);

}  // namespace zrnomat
