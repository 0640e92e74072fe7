// SPDX-License-Identifier: GPL-3.0-or-later
#include "photos/lowprioritythreads.h"

#include <array>
#include <atomic>
#include <csignal>
#include <ctime>

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace zrnomat {

namespace {

constexpr std::size_t kSlots = 256;
std::array<std::atomic<pid_t>, kSlots> counted{};

class Counted {
public:
    Counted()
    {
        const pid_t self = ::gettid();
        for (std::size_t i = 0; i < kSlots; ++i) {
            pid_t free = 0;
            if (counted[i].compare_exchange_strong(free, self)) {
                slot_ = int(i);
                return;
            }
        }
    }
    ~Counted()
    {
        if (slot_ >= 0) {
            counted[std::size_t(slot_)].store(0);
        }
    }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;

private:
    int slot_ = -1;
};

// A real-time signal nobody handles, so that no library's handler is
// replaced, nor blocks here (threads start with their creator's mask).
int UnusedSignal()
{
    sigset_t blocked;
    if (::pthread_sigmask(SIG_BLOCK, nullptr, &blocked) != 0) {
        return -1;
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0
            && current.sa_handler == SIG_DFL && sigismember(&blocked, signal) == 0) {
            return signal;
        }
    }
    return -1;
}

// The thread alone, not the process, and without unwinding: its stack
// and what it holds go with the process.
void EndThisThread(int)
{
    ::syscall(SYS_exit, 0);
}

}  // namespace

void CountAsLowPriorityThread()
{
    thread_local const Counted self;
    static_cast<void>(self);
}

bool EndLowPriorityThreads(std::chrono::milliseconds within)
{
    const int signal = UnusedSignal();
    struct sigaction action {};
    action.sa_handler = EndThisThread;
    sigemptyset(&action.sa_mask);
    if (signal < 0 || ::sigaction(signal, &action, nullptr) != 0) {
        return false;
    }
    const pid_t process = ::getpid();
    const pid_t self = ::gettid();
    std::array<pid_t, kSlots> ending{};
    std::size_t count = 0;
    for (const std::atomic<pid_t>& slot : counted) {
        const pid_t thread = slot.load();
        if (thread > 0 && thread != self && ::tgkill(process, thread, signal) == 0) {
            ending[count++] = thread;
        }
    }
    // No lock is taken from here on: an ended thread may have held it.
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        bool alive = false;
        for (std::size_t i = 0; i < count && !alive; ++i) {
            alive = ::tgkill(process, ending[i], 0) == 0;
        }
        if (!alive) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        constexpr timespec kNap{0, 500'000};
        ::nanosleep(&kNap, nullptr);
    }
}

}  // namespace zrnomat
