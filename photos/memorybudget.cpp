// SPDX-License-Identifier: GPL-3.0-or-later
#include "photos/memorybudget.h"

#include <algorithm>
#include <cassert>
#include <chrono>

namespace zrnomat {

// Shares a fixed number of bytes among threads, blocking requests that do not fit. A waiting
// Acquire raises the flags of the background holders; as their Reservations are destroyed, Release
// returns the bytes and wakes the waiters. One mutex guards the counters and the flag list. The
// budget, and a flag passed to TakeYielding, must outlive the Reservation.
MemoryBudget::MemoryBudget(std::size_t total) : total_(total)
{
}

std::size_t MemoryBudget::Acquire(std::size_t bytes)
{
    const std::size_t granted = std::min(bytes, total_);
    if (granted == 0) {
        return 0;
    }
    std::unique_lock lock(mutex_);
    // used_ never exceeds total_, so this subtraction cannot wrap, as used_ + granted could. With
    // 80 in total and 50 used, a request for 40 waits.
    if (total_ - used_ < granted) {
        ++waiting_;
        for (std::atomic<bool>* yield : yielding_) {
            yield->store(true);
        }
        freed_.wait(lock, [&] { return total_ - used_ >= granted; });
        if (--waiting_ == 0) {
            freed_.notify_all();  // background requests may go again
        }
    }
    used_ += granted;
    peak_ = std::max(peak_, used_);
    return granted;
}

bool MemoryBudget::AcquireYielding(std::size_t bytes, std::atomic<bool>& yield)
{
    // Nobody is notified when `yield` is set, so the wait looks at it now
    // and then.
    constexpr auto kLookAgain = std::chrono::milliseconds(10);
    std::unique_lock lock(mutex_);
    // A waiting Take blocks this even when the bytes would fit, so background work cannot keep
    // overtaking it.
    while (waiting_ > 0 || total_ - used_ < bytes) {
        if (yield.load()) {
            return false;
        }
        freed_.wait_for(lock, kLookAgain);
    }
    used_ += bytes;
    peak_ = std::max(peak_, used_);
    yielding_.push_back(&yield);
    return true;
}

void MemoryBudget::Release(std::size_t bytes, std::atomic<bool>* yield)
{
    {
        const std::lock_guard lock(mutex_);
        assert(bytes <= used_);
        used_ -= bytes;
        if (yield != nullptr) {
            // Done under the lock, so Acquire cannot set a flag whose holder has gone.
            yielding_.erase(std::find(yielding_.begin(), yielding_.end(), yield));
        }
    }
    freed_.notify_all();
}

std::size_t MemoryBudget::inUse() const
{
    const std::lock_guard lock(mutex_);
    return used_;
}

int MemoryBudget::waiting() const
{
    const std::lock_guard lock(mutex_);
    return waiting_;
}

std::size_t MemoryBudget::peak() const
{
    const std::lock_guard lock(mutex_);
    return peak_;
}

MemoryBudget::Reservation::~Reservation()
{
    // A Take granted zero bytes has nothing to return.
    if (budget_ != nullptr && (bytes_ > 0 || yield_ != nullptr)) {
        budget_->Release(bytes_, yield_);
    }
}

void MemoryBudget::Reservation::Take(MemoryBudget& budget, std::size_t bytes)
{
    assert(budget_ == nullptr);
    bytes_ = budget.Acquire(bytes);
    budget_ = &budget;
}

bool MemoryBudget::Reservation::TakeYielding(MemoryBudget& budget, std::size_t bytes, std::atomic<bool>& yield)
{
    assert(budget_ == nullptr);
    // Uncapped, a request above the total would never fit and would wait until `yield` is set.
    const std::size_t granted = std::min(bytes, budget.total());
    if (granted == 0) {
        return true;
    }
    if (!budget.AcquireYielding(granted, yield)) {
        return false;
    }
    budget_ = &budget;
    bytes_ = granted;
    yield_ = &yield;
    return true;
}

}  // namespace zrnomat
