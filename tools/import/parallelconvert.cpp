// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/import/parallelconvert.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace zrnomat {

// Worker threads claim jobs from a shared counter and queue each result with its job's index,
// while the calling thread takes exactly one result per job and passes it to done. Results
// therefore arrive in order of completion, not of jobs. With no job, one job or one core, no
// thread is started.
void ConvertSideBySide(const std::vector<ConvertJob>& jobs, const ConvertOneFn& convert, const ConvertDoneFn& done)
{
    const std::size_t threads = std::min<std::size_t>(jobs.size(), static_cast<std::size_t>(UsableCores()));
    if (threads <= 1) {
        ConvertOneByOne(jobs, convert, done);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    std::deque<std::pair<std::size_t, PhotoFileResult>> results;
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            // Each index goes to one thread; with 3 jobs and 2 threads, next ends at 5.
            for (std::size_t job = next++; job < jobs.size(); job = next++) {
                PhotoFileResult result = convert(jobs[job]);
                const std::lock_guard lock(mutex);
                results.emplace_back(job, std::move(result));
                finished.notify_one();
            }
        });
    }
    // Results are handed on here, on the calling thread, as they come.
    for (std::size_t handed = 0; handed < jobs.size(); ++handed) {
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return !results.empty(); });
        auto [job, result] = std::move(results.front());
        results.pop_front();
        // Unlocked before done runs, so a slow done does not stop workers from queueing results.
        lock.unlock();
        done(job, result);
    }
    // The threads use this function's locals by reference, so they must end before it returns.
    for (std::thread& thread : pool) {
        thread.join();
    }
}

}  // namespace zrnomat
