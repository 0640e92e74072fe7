// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Read faults for code linked with --wrap=read: the loader's read() calls
// reach __wrap_read, which fails or shortens them while a fault is armed.
// Include it in one translation unit of a program only.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>

#include <sys/types.h>

namespace zrnomat {

struct ReadFault {
    bool armed = false;
    int failCall = -1;  // index among the armed calls
    int error = 0;
    std::size_t maxBytes = 0;  // 0: as many as asked
    int calls = 0;
    std::size_t bytes = 0;  // handed out by the armed calls
    // Set during the armed call of this index, as a caller calling the
    // decode off would.
    std::atomic<bool>* cancel = nullptr;
    int cancelCall = -1;
};

inline ReadFault g_fault;

}  // namespace zrnomat

extern "C" ssize_t __real_read(int fd, void* buffer, std::size_t count);

extern "C" ssize_t __wrap_read(int fd, void* buffer, std::size_t count)
{
    zrnomat::ReadFault& fault = zrnomat::g_fault;
    if (!fault.armed) {
        return __real_read(fd, buffer, count);
    }
    if (fault.cancel != nullptr && fault.calls == fault.cancelCall) {
        fault.cancel->store(true);
    }
    if (fault.calls++ == fault.failCall) {
        errno = fault.error;
        return -1;
    }
    if (fault.maxBytes > 0) {
        count = std::min(count, fault.maxBytes);
    }
    const ssize_t got = __real_read(fd, buffer, count);
    if (got > 0) {
        fault.bytes += static_cast<std::size_t>(got);
    }
    return got;
}
