// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "photos/parallelload.h"

#include <QThreadPool>

#include <memory>
#include <vector>

namespace zrnomat {

// Decodes a set of jobs in the background, in the order given, within
// DecoderMemory(), so that a refresh (LoadAll with this preloader) finds
// them ready. Its threads run as batch threads at nice 10, so they take
// little of a core anything else wants and never preempt it, and its
// decodes give their memory back to any other decode that needs it, and
// their cores to the urgent jobs; such a decode starts again later. The
// budget, not the thread count, bounds what the decodes hold; once the queue
// drains, freed memory goes back to the system and unused threads end soon
// after.
class Preloader {
public:
    explicit Preloader(int threads = 0);  // 0: one per core
    ~Preloader();                         // cancels and waits for its workers
    Preloader(const Preloader&) = delete;
    Preloader& operator=(const Preloader&) = delete;

    // Makes `jobs` the set, the most urgent first: jobs already decoded or
    // under way carry on, the others are decoded in this order, and those no
    // longer in the set are called off. The first `urgent` jobs are wanted
    // soon whatever else the machine does: beside the background threads,
    // up to two threads of ordinary scheduling at a lowered priority (nice 5)
    // take them, so that a busy machine does not hold them back.
    void Start(std::vector<LoadJob> jobs, int urgent = 0);
    // Drops the queued jobs; a decode in progress stops at its next row
    // batch. Pictures already decoded stay for the refreshes.
    void Cancel();
    void WaitForAll();  // for benchmarks and tests
    // A decode of this preloader still runs (called off or not).
    bool Busy() const;
    // One of the set's urgent jobs is still to be decoded (queued, paused
    // or under way); those dropped or without a result to keep do not count.
    bool UrgentPending() const;

    struct Status {
        int waiting = 0;  // queued
        int running = 0;
        int ready = 0;
        int calledOff = 0;  // neither queued nor done, until a refresh or Start takes them up
        int gaveWay = 0;    // decodes stopped so far for memory or for urgent jobs, each queued again
        int taken = 0;      // refresh jobs given a preloaded result so far
        int settling = 0;   // results so far kept back because the file had only just changed
    };
    Status status() const;
    // The set, in the order it is decoded.
    std::vector<LoadJob> jobs() const;
    int threadCount() const { return pool_.maxThreadCount(); }

    // LoadAll's way with a preloader. A job whose preload is still running
    // is decoded at once beside it, and the first to finish gives the result.
    std::vector<LoadResult> Load(const std::vector<LoadJob>& jobs);

private:
    struct Entry;
    struct Shared;
    struct Task;

    void Wake();
    void ReleaseAside(std::vector<std::shared_ptr<Entry>> dropped);
    void Work(bool urgentOnly);
    void Run(const std::shared_ptr<Entry>& entry);
    void QueueWhenSettled(Entry& entry, qint64 racyUntilNs);
    void Decode(Task& task);
    void StopLaterDecodesForUrgent();  // with the lock held

    std::shared_ptr<Shared> shared_;
    QThreadPool pool_;
    QThreadPool urgentPool_;
};

}  // namespace zrnomat
