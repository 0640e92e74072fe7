#include "memorybudget.h"

#include <algorithm>
#include <cassert>

namespace zrnomat {

MemoryBudget::MemoryBudget(std::size_t total)
    : total_(total)
{
}

std::size_t MemoryBudget::Acquire(std::size_t bytes)
{
    const std::size_t granted = std::min(bytes, total_);
    if (granted == 0) {
        return 0;
    }
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return total_ - used_ >= granted; });
    used_ += granted;
    peak_ = std::max(peak_, used_);
    return granted;
}

void MemoryBudget::Release(std::size_t bytes)
{
    if (bytes == 0) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        assert(bytes <= used_);
        used_ -= bytes;
    }
    freed_.notify_all();
}

std::size_t MemoryBudget::inUse() const
{
    const std::lock_guard lock(mutex_);
    return used_;
}

std::size_t MemoryBudget::peak() const
{
    const std::lock_guard lock(mutex_);
    return peak_;
}

MemoryBudget::Reservation::~Reservation()
{
    if (budget_ != nullptr) {
        budget_->Release(bytes_);
    }
}

void MemoryBudget::Reservation::Take(MemoryBudget& budget, std::size_t bytes)
{
    assert(budget_ == nullptr);
    bytes_ = budget.Acquire(bytes);
    budget_ = &budget;
}

}  // namespace zrnomat
