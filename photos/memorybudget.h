// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace zrnomat {

// Memory shared by decoders that run side by side. A request waits until
// what it asks for is free; one larger than the whole is granted the whole,
// so it runs alone and its decoder's own limit decides. Background work
// gives way: it waits behind every other request, and what it holds is asked
// back as soon as another request has to wait.
// DecoderMemory()'s total.
constexpr std::size_t kSharedDecoderBytes = std::size_t{80} << 20;

class MemoryBudget {
public:
    explicit MemoryBudget(std::size_t total);
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // What one request holds; given back when it goes.
    class Reservation {
    public:
        Reservation() = default;
        Reservation(const Reservation&) = delete;
        Reservation& operator=(const Reservation&) = delete;
        ~Reservation();

        // Waits for `bytes`; a reservation takes once.
        void Take(MemoryBudget& budget, std::size_t bytes);
        // For background work, which must stop and let go soon once `yield`
        // is set. Waits behind every Take; false, holding nothing, when
        // `yield` is set while it waits.
        bool TakeYielding(MemoryBudget& budget, std::size_t bytes, std::atomic<bool>& yield);

    private:
        MemoryBudget* budget_ = nullptr;
        std::size_t bytes_ = 0;
        std::atomic<bool>* yield_ = nullptr;
    };

    std::size_t total() const { return total_; }
    std::size_t inUse() const;
    // Requests by Take that wait now.
    int waiting() const;
    // The most ever held at once.
    std::size_t peak() const;

private:
    std::size_t Acquire(std::size_t bytes);
    bool AcquireYielding(std::size_t bytes, std::atomic<bool>& yield);
    void Release(std::size_t bytes, std::atomic<bool>* yield);

    const std::size_t total_;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::size_t used_ = 0;
    std::size_t peak_ = 0;
    int waiting_ = 0;                           // requests by Take that wait
    std::vector<std::atomic<bool>*> yielding_;  // holders by TakeYielding
};

}  // namespace zrnomat
