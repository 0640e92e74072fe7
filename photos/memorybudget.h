#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace zrnomat {

// Memory shared by decoders that run side by side. A request waits until
// what it asks for is free; one larger than the whole is granted the whole,
// so it runs alone and its decoder's own limit decides.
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

    private:
        MemoryBudget* budget_ = nullptr;
        std::size_t bytes_ = 0;
    };

    std::size_t total() const { return total_; }
    std::size_t inUse() const;
    // The most ever held at once.
    std::size_t peak() const;

private:
    std::size_t Acquire(std::size_t bytes);
    void Release(std::size_t bytes);

    const std::size_t total_;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::size_t used_ = 0;
    std::size_t peak_ = 0;
};

}  // namespace zrnomat
