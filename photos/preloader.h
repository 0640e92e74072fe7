// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "parallelload.h"

#include <QThreadPool>

#include <memory>
#include <vector>

namespace zrnomat {

// Decodes a set of jobs in the background, at low priority, within
// DecoderMemory(), so that a refresh (LoadAll with this preloader) finds
// them ready. Its threads run under idle scheduling where the system has it,
// so they take only time the rest of the program leaves unused, and its
// decodes give their memory back to any other decode that needs it; such a
// decode starts again later.
class Preloader {
public:
    explicit Preloader(int threads = 0);  // 0: the cores less one for the GUI, four at most
    ~Preloader();                         // cancels and waits for its workers
    Preloader(const Preloader&) = delete;
    Preloader& operator=(const Preloader&) = delete;

    // Makes `jobs` the set: jobs already decoded or under way carry on, new
    // ones are queued, and those no longer in the set are called off.
    void Start(std::vector<LoadJob> jobs);
    // Drops the queued jobs; a decode in progress stops at its next row
    // batch. Pictures already decoded stay for the refreshes.
    void Cancel();
    void WaitForAll();  // for benchmarks and tests

    struct Status {
        int waiting = 0;  // queued
        int running = 0;
        int ready = 0;
        int calledOff = 0;  // neither queued nor done, until a refresh or Start takes them up
        int gaveWay = 0;    // decodes stopped so far to give memory back, each queued again
    };
    Status status() const;
    int threadCount() const { return pool_.maxThreadCount(); }

    // LoadAll's way with a preloader. A job whose preload is still running
    // is decoded at once beside it, and the first to finish gives the result.
    std::vector<LoadResult> Load(const std::vector<LoadJob>& jobs);

private:
    struct Entry;
    struct Shared;
    struct Task;

    void Run(const std::shared_ptr<Entry>& entry);
    void Decode(Task& task) const;

    std::shared_ptr<Shared> shared_;
    QThreadPool pool_;
};

}  // namespace zrnomat
