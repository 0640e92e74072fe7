// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Holds a decode half-way, for code linked with --wrap=read: while the gate
// is shut, the reads of threads other than the one that shut it pass until
// `letThrough` have, and the next one waits until it opens. So a test waits
// for the decode it needs to be under way, not for a time. Include it in one
// translation unit of a program only.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include <sys/types.h>

namespace zrnomat::testing {

class ReadGate {
public:
    void Shut(int letThrough)
    {
        const std::lock_guard lock(mutex_);
        shut_ = true;
        owner_ = std::this_thread::get_id();
        letThrough_ = letThrough;
        holding_ = false;
    }
    void Open()
    {
        const std::lock_guard lock(mutex_);
        shut_ = false;
        opened_.notify_all();
    }
    // A read is waiting at the gate.
    bool Holding() const
    {
        const std::lock_guard lock(mutex_);
        return holding_;
    }
    void Pass()
    {
        std::unique_lock lock(mutex_);
        if (!shut_ || std::this_thread::get_id() == owner_) {
            return;
        }
        if (letThrough_ > 0) {
            --letThrough_;
            return;
        }
        holding_ = true;
        opened_.wait(lock, [this] { return !shut_; });
        holding_ = false;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable opened_;
    bool shut_ = false;
    std::thread::id owner_;
    int letThrough_ = 0;
    bool holding_ = false;
};

inline ReadGate g_readGate;

}  // namespace zrnomat::testing

extern "C" ssize_t __real_read(int fd, void* buffer, std::size_t count);

extern "C" ssize_t __wrap_read(int fd, void* buffer, std::size_t count)
{
    zrnomat::testing::g_readGate.Pass();
    return __real_read(fd, buffer, count);
}
