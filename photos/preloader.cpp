// SPDX-License-Identifier: GPL-3.0-or-later
#include "photos/preloader.h"

#include "photos/filestamp.h"
#include "photos/lowprioritythreads.h"
#include "system/allocator.h"
#include "system/threadpriority.h"

#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace zrnomat {

namespace {

enum class Phase {
    Waiting,  // queued, or called off and not queued again
    Running,  // a preload worker decodes it
    Claimed,  // a refresh decodes it
    Ready,
};

}  // namespace

struct Preloader::Entry {
    LoadJob job;
    Phase phase = Phase::Waiting;
    bool queued = false;
    bool urgent = false;
    std::chrono::steady_clock::time_point notBefore;  // a queued job waits until then
    LoadResult result;
    std::optional<FileStamp> stamp;  // of the file `result` came from
    // Stops the preload's decode: set when the job is called off, when a
    // refresh has decoded it first, or by the budget for its memory.
    std::atomic<bool> cancel{false};
    // Set while a result with a stamp is in; stops a refresh's decode that
    // races the preload.
    std::atomic<bool> ready{false};
};

struct Preloader::Shared {
    std::mutex mutex;
    std::condition_variable changed;              // a job queued, the set stopped, a worker ended
    int sleepers = 0;                             // workers waiting for a paused job's time
    std::vector<std::shared_ptr<Entry>> entries;  // the most urgent first
    bool stopped = false;
    int gaveWay = 0;
    int taken = 0;
    int settling = 0;
    int workers = 0;        // started and not yet ended
    int urgentWorkers = 0;  // of them, those that take only urgent jobs

    std::shared_ptr<Entry> Find(const LoadJob& job) const
    {
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [&job](const std::shared_ptr<Entry>& entry) { return entry->job == job; });
        return found == entries.end() ? nullptr : *found;
    }

    // Decodes under way, the preload's and the refreshes'.
    int Decoding() const
    {
        return static_cast<int>(std::count_if(entries.begin(), entries.end(), [](const std::shared_ptr<Entry>& entry) {
            return entry->phase == Phase::Running || entry->phase == Phase::Claimed;
        }));
    }

    bool UrgentPending() const
    {
        return std::any_of(entries.begin(), entries.end(), [](const std::shared_ptr<Entry>& entry) {
            return entry->urgent
                   && (entry->phase == Phase::Running || entry->phase == Phase::Claimed
                       || (entry->phase == Phase::Waiting && entry->queued));
        });
    }

    int Queued(bool urgentOnly = false) const
    {
        return static_cast<int>(
            std::count_if(entries.begin(), entries.end(), [urgentOnly](const std::shared_ptr<Entry>& entry) {
                return entry->queued && entry->phase == Phase::Waiting && (entry->urgent || !urgentOnly);
            }));
    }
};

// One job of a refresh.
struct Preloader::Task {
    const LoadJob* job = nullptr;
    std::optional<FileStamp> stamp;  // the refresh's one stat
    std::shared_ptr<Entry> entry;    // the preload entry it decodes for, if any
    bool race = false;               // the entry's preload is still running
    bool done = false;
    LoadResult result;
};

Preloader::Preloader(int threads) : shared_(std::make_shared<Shared>())
{
    // A question has seven photographs at most; two threads halve the wait
    // on a two-core machine and leave the rest to the background ones.
    constexpr int kMostUrgentThreads = 2;
    // Their low priority leaves the cores to anything else that wants them,
    // so every core can have one; what they hold is bounded by
    // DecoderMemory().
    PrepareAllocator();
    if (threads <= 0) {
        threads = std::max(QThread::idealThreadCount(), 1);
    }
    pool_.setMaxThreadCount(threads);
    // A drained preload keeps no threads, nor their stacks, for long.
    constexpr int kIdleThreadMs = 2000;
    pool_.setExpiryTimeout(kIdleThreadMs);
    urgentPool_.setMaxThreadCount(std::min(threads, kMostUrgentThreads));
    urgentPool_.setExpiryTimeout(kIdleThreadMs);
}

Preloader::~Preloader()
{
    Cancel();
    pool_.waitForDone();
    urgentPool_.waitForDone();
}

void Preloader::Start(std::vector<LoadJob> jobs, int urgent)
{
    std::vector<LoadJob> urgentJobs(jobs.begin(),
                                    jobs.begin() + std::clamp<std::ptrdiff_t>(urgent, 0, std::ssize(jobs)));
    std::vector<std::shared_ptr<Entry>> dropped;
    bool holdsPictures = false;
    bool sleepers = false;
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->stopped = false;
        std::vector<std::shared_ptr<Entry>> entries;
        for (LoadJob& job : jobs) {
            const bool listed = std::any_of(entries.begin(), entries.end(),
                                            [&job](const std::shared_ptr<Entry>& entry) { return entry->job == job; });
            if (listed) {
                continue;
            }
            std::shared_ptr<Entry> entry = shared_->Find(job);
            // A running decode already told to stop may have stopped; a new
            // entry starts over rather than guess.
            const bool keep =
                entry != nullptr
                && (entry->phase == Phase::Ready || entry->phase == Phase::Claimed
                    || (entry->phase == Phase::Running && !entry->cancel.load()) || entry->phase == Phase::Waiting);
            if (!keep) {
                entry = std::make_shared<Entry>();
                entry->job = std::move(job);
            }
            if (entry->phase == Phase::Waiting && !entry->queued) {
                entry->cancel.store(false);
                entry->queued = true;
            }
            entry->urgent = std::find(urgentJobs.begin(), urgentJobs.end(), entry->job) != urgentJobs.end();
            entries.push_back(std::move(entry));
        }
        for (std::shared_ptr<Entry>& old : shared_->entries) {
            if (std::find(entries.begin(), entries.end(), old) == entries.end()) {
                old->cancel.store(true);
                old->queued = false;
                holdsPictures = holdsPictures || !old->result.image.isNull();
                dropped.push_back(std::move(old));
            }
        }
        shared_->entries = std::move(entries);
        StopLaterDecodesForUrgent();
        sleepers = shared_->sleepers > 0;
    }
    // Only a worker waiting for a paused job's time needs waking; the others
    // look at the set before they sleep.
    if (sleepers) {
        shared_->changed.notify_all();
    }
    Wake();
    if (holdsPictures) {
        ReleaseAside(std::move(dropped));
    }
}

// Later questions' decodes under way when the next question is set would
// share with its photographs the cores they need: with 24 MP photographs on
// two cores, a pupil answering about every 0.4 s now and then waited 110 to
// 190 ms for the last of them. The least urgent of those decodes beyond the
// cores free for the urgent jobs are stopped, and queued again.
void Preloader::StopLaterDecodesForUrgent()
{
    const int cores = pool_.maxThreadCount();
    int urgentQueued = 0;
    std::vector<Entry*> later;
    for (const std::shared_ptr<Entry>& entry : shared_->entries) {
        if (entry->urgent && entry->phase == Phase::Waiting && entry->queued) {
            ++urgentQueued;
        } else if (!entry->urgent && entry->phase == Phase::Running && !entry->cancel.load()) {
            later.push_back(entry.get());
        }
    }
    int surplus = shared_->Decoding() + std::min(urgentQueued, cores) - cores;
    for (auto entry = later.rbegin(); entry != later.rend() && surplus > 0; ++entry, --surplus) {
        (*entry)->cancel.store(true);
    }
}

// Giving a screenful of pictures back to the system takes about a
// millisecond, which a refresh that drops the last question's would spend
// before its new slots are filled; a preload thread spends it instead.
void Preloader::ReleaseAside(std::vector<std::shared_ptr<Entry>> dropped)
{
    pool_.start([dropped = std::move(dropped)]() mutable { dropped.clear(); });
}

void Preloader::Wake()
{
    int toStart = 0;
    int urgentToStart = 0;
    {
        const std::lock_guard lock(shared_->mutex);
        if (shared_->stopped) {
            return;
        }
        urgentToStart =
            std::max(std::min(shared_->Queued(true), urgentPool_.maxThreadCount()) - shared_->urgentWorkers, 0);
        shared_->urgentWorkers += urgentToStart;
        const int idleWorkers = shared_->workers - shared_->urgentWorkers + urgentToStart;
        toStart = std::max(std::min(shared_->Queued(), pool_.maxThreadCount()) - idleWorkers, 0);
        shared_->workers += toStart + urgentToStart;
    }
    for (int i = 0; i < urgentToStart; ++i) {
        urgentPool_.start([this] { Work(true); });
    }
    for (int i = 0; i < toStart; ++i) {
        pool_.start([this] { Work(false); });
    }
}

void Preloader::Cancel()
{
    bool sleepers = false;
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->stopped = true;
        for (const std::shared_ptr<Entry>& entry : shared_->entries) {
            entry->cancel.store(true);
            entry->queued = false;
        }
        sleepers = shared_->sleepers > 0;
    }
    if (sleepers) {
        shared_->changed.notify_all();
    }
}

void Preloader::WaitForAll()
{
    pool_.waitForDone();
    urgentPool_.waitForDone();
}

bool Preloader::Busy() const
{
    const std::lock_guard lock(shared_->mutex);
    return shared_->workers > 0;
}

bool Preloader::UrgentPending() const
{
    const std::lock_guard lock(shared_->mutex);
    return shared_->UrgentPending();
}

Preloader::Status Preloader::status() const
{
    const std::lock_guard lock(shared_->mutex);
    Status status;
    status.gaveWay = shared_->gaveWay;
    status.taken = shared_->taken;
    status.settling = shared_->settling;
    for (const std::shared_ptr<Entry>& entry : shared_->entries) {
        switch (entry->phase) {
        case Phase::Waiting:
            ++(entry->queued ? status.waiting : status.calledOff);
            break;
        case Phase::Running:
        case Phase::Claimed:
            ++status.running;
            break;
        case Phase::Ready:
            ++status.ready;
            break;
        }
    }
    return status;
}

std::vector<LoadJob> Preloader::jobs() const
{
    const std::lock_guard lock(shared_->mutex);
    std::vector<LoadJob> jobs;
    for (const std::shared_ptr<Entry>& entry : shared_->entries) {
        jobs.push_back(entry->job);
    }
    return jobs;
}

// One worker: takes the most urgent queued job that may go now, until none
// is left.
void Preloader::Work(bool urgentOnly)
{
    if (urgentOnly) {
        constexpr int kUrgentNice = 5;
        LowerOwnPriority(kUrgentNice);
    } else {
        RunAsBackground();
    }
    Shared& shared = *shared_;
    const int cores = pool_.maxThreadCount();
    std::unique_lock lock(shared.mutex);
    while (!shared.stopped) {
        const auto now = std::chrono::steady_clock::now();
        // Nor does a later job start while the urgent ones have every core.
        const bool laterHeld = !urgentOnly && shared.UrgentPending() && shared.Decoding() >= cores;
        std::shared_ptr<Entry> next;
        std::optional<std::chrono::steady_clock::time_point> soonest;
        bool waitsForUrgent = false;  // a later job is left for when they end
        for (const std::shared_ptr<Entry>& entry : shared.entries) {
            if (!entry->queued || entry->phase != Phase::Waiting) {
                continue;
            }
            if (!entry->urgent && (urgentOnly || laterHeld)) {
                waitsForUrgent = waitsForUrgent || laterHeld;
                continue;
            }
            if (entry->notBefore <= now) {
                next = entry;
                break;
            }
            soonest = std::min(soonest.value_or(entry->notBefore), entry->notBefore);
        }
        if (next == nullptr) {
            if (!soonest && !waitsForUrgent) {
                break;
            }
            ++shared.sleepers;
            if (soonest) {
                shared.changed.wait_until(lock, *soonest);
            } else {
                shared.changed.wait(lock);
            }
            --shared.sleepers;
            continue;
        }
        next->queued = false;
        if (next->cancel.load()) {
            continue;
        }
        next->phase = Phase::Running;
        lock.unlock();
        Run(next);
        // A job dropped meanwhile may hold the last reference, and its
        // pictures are freed outside the lock.
        next.reset();
        lock.lock();
        // A worker held back from a later job may take it now.
        if (shared.sleepers > 0) {
            shared.changed.notify_all();
        }
    }
    if (urgentOnly) {
        --shared.urgentWorkers;
    }
    const bool drained = --shared.workers == 0;
    const bool sleepers = shared.sleepers > 0;
    lock.unlock();
    if (sleepers) {
        shared.changed.notify_all();
    }
    if (drained) {
        GiveFreedMemoryBack();
    }
}

// A result whose stamp a later version of the file may share stands for
// nothing: the file is decoded again once its stamp has settled.
void Preloader::QueueWhenSettled(Entry& entry, qint64 racyUntilNs)
{
    entry.phase = Phase::Waiting;
    entry.ready.store(false);
    ++shared_->settling;
    const bool wanted =
        !shared_->stopped
        && std::any_of(shared_->entries.begin(), shared_->entries.end(),
                       [&entry](const std::shared_ptr<Entry>& listed) { return listed.get() == &entry; });
    if (!wanted) {
        return;
    }
    const qint64 waitNs = std::max<qint64>(racyUntilNs - WallClockNs(), 0) + 1'000'000;
    entry.cancel.store(false);
    entry.queued = true;
    entry.notBefore = std::chrono::steady_clock::now() + std::chrono::nanoseconds(waitNs);
}

void Preloader::Run(const std::shared_ptr<Entry>& entry)
{
    Shared& shared = *shared_;
    LoadControl control;
    control.cancel = &entry->cancel;
    control.yieldMemory = true;
    LoadResult result = LoadFitted(entry->job, control);
    LoadResult replaced;  // freed once the lock is let go

    const std::lock_guard lock(shared.mutex);
    if (entry->phase != Phase::Running) {
        return;  // a refresh decoded it meanwhile
    }
    if (result.error == LoadError::Cancelled) {
        entry->phase = Phase::Waiting;
        // Still wanted, so it was stopped to give memory back, or its core
        // to urgent jobs: it is taken up again after a pause, in which the
        // jobs that need no such memory go first.
        const bool wanted =
            !shared.stopped && std::find(shared.entries.begin(), shared.entries.end(), entry) != shared.entries.end();
        if (wanted) {
            constexpr auto kGiveWayPause = std::chrono::milliseconds(50);
            ++shared.gaveWay;
            entry->cancel.store(false);
            entry->queued = true;
            entry->notBefore = std::chrono::steady_clock::now() + kGiveWayPause;
        }
        return;
    }
    // Without a stamp no refresh could ever take the result.
    if (!control.stamp) {
        entry->phase = Phase::Waiting;
        return;
    }
    if (control.racyUntilNs > 0) {
        QueueWhenSettled(*entry, control.racyUntilNs);
        return;
    }
    replaced = std::exchange(entry->result, std::move(result));
    entry->stamp = control.stamp;
    entry->phase = Phase::Ready;
    entry->ready.store(true);
}

void Preloader::Decode(Task& task)
{
    const std::shared_ptr<Entry>& entry = task.entry;
    LoadControl control;
    if (task.race) {
        control.cancel = &entry->ready;
    }
    LoadResult result = LoadFitted(*task.job, control);
    if (entry == nullptr) {
        task.result = std::move(result);
        return;
    }
    bool requeued = false;
    bool sleepers = false;
    LoadResult replaced;  // freed once the lock is let go
    {
        const std::lock_guard lock(shared_->mutex);
        sleepers = shared_->sleepers > 0;
        if (result.error == LoadError::Cancelled) {
            if (entry->phase == Phase::Ready && entry->stamp == task.stamp) {
                task.result = entry->result;  // the preload finished first
                ++shared_->taken;
                return;
            }
        } else if (control.stamp && control.racyUntilNs == 0) {
            // Kept for the next refresh of this file.
            if (entry->phase == Phase::Running) {
                entry->cancel.store(true);
            }
            replaced = std::exchange(entry->result, result);
            entry->stamp = control.stamp;
            entry->phase = Phase::Ready;
            entry->ready.store(true);
        } else if (control.stamp && entry->phase == Phase::Claimed) {
            QueueWhenSettled(*entry, control.racyUntilNs);
            requeued = true;
        } else if (entry->phase == Phase::Claimed) {
            entry->phase = Phase::Waiting;
        }
    }
    if (sleepers) {
        shared_->changed.notify_all();
    }
    if (requeued) {
        Wake();
    }
    if (result.error == LoadError::Cancelled) {
        // The preload won the race with a result for another version of
        // the file: rare enough to decode once more.
        LoadControl again;
        result = LoadFitted(*task.job, again);
    }
    task.result = std::move(result);
}

std::vector<LoadResult> Preloader::Load(const std::vector<LoadJob>& jobs)
{
    std::vector<Task> tasks(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        tasks[i].job = &jobs[i];
        tasks[i].stamp = StampOf(jobs[i].path);
    }
    {
        const std::lock_guard lock(shared_->mutex);
        for (Task& task : tasks) {
            std::shared_ptr<Entry> entry = shared_->Find(*task.job);
            // A file that cannot be stat'ed fails at once in its own decode.
            if (entry == nullptr || !task.stamp) {
                continue;
            }
            switch (entry->phase) {
            case Phase::Ready:
                if (entry->stamp == task.stamp) {
                    task.result = entry->result;
                    task.done = true;
                    ++shared_->taken;
                    continue;
                }
                entry->ready.store(false);
                entry->phase = Phase::Claimed;
                break;
            case Phase::Running:
                task.race = true;
                break;
            case Phase::Waiting:
                entry->phase = Phase::Claimed;
                break;
            case Phase::Claimed:
                continue;  // another refresh decodes it; this one decodes alone
            }
            task.entry = std::move(entry);
        }
    }

    std::vector<Task*> toDecode;
    for (Task& task : tasks) {
        if (!task.done) {
            toDecode.push_back(&task);
        }
    }
    if (toDecode.size() == 1) {
        Decode(*toDecode.front());
    } else if (toDecode.size() > 1) {
        QtConcurrent::blockingMap(toDecode, [this](Task* task) { Decode(*task); });
    }

    std::vector<LoadResult> results;
    results.reserve(tasks.size());
    for (Task& task : tasks) {
        results.push_back(std::move(task.result));
    }
    return results;
}

}  // namespace zrnomat
