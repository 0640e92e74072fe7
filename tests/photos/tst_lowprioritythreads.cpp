// SPDX-License-Identifier: GPL-3.0-or-later
// Ending the low-priority threads before the process. Each case runs in a
// child process: what it ends cannot come back.
#include "photos/lowprioritythreads.h"
#include "photos/preloader.h"
#include "tools/jpegwriter/jpegwriter.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

using namespace zrnomat;
using namespace std::chrono_literals;

namespace {

enum class Kind {
    Decoding,         // busy on a core
    Waiting,          // for a condition that never comes
    Asleep,           // in a long sleep
    BlockingSignals,  // a counted thread that lets no signal in
    NotCounted,       // busy, never counted
    Preload,          // a preloader's threads, done with their job
    FirstRtBlocked,   // no thread: the first real-time signal blocked for those started after
};

const char* const kPhoto = "photo.jpg";  // in the working folder

// The process's threads, read without taking any lock an ended thread may
// have held.
int ThreadsNow()
{
    char text[4096] = {};
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    const ssize_t length = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    const char* field = length > 0 ? std::strstr(text, "\nThreads:") : nullptr;
    return field != nullptr ? std::atoi(field + std::strlen("\nThreads:")) : -1;
}

[[noreturn]] void Occupy(Kind kind, std::atomic<int>& started)
{
    if (kind == Kind::BlockingSignals) {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
    }
    if (kind != Kind::NotCounted) {
        CountAsLowPriorityThread();
    }
    ++started;
    if (kind == Kind::Waiting) {
        std::mutex mutex;
        std::condition_variable never;
        std::unique_lock lock(mutex);
        for (;;) {
            never.wait(lock);
        }
    }
    if (kind == Kind::Asleep) {
        for (;;) {
            std::this_thread::sleep_for(1h);
        }
    }
    volatile unsigned spin = 0;
    for (;;) {
        spin = spin + 1;
    }
}

// In a child: starts the threads, ends the counted ones and exits with
// how many threads are left, plus 100 when it says they all ended.
[[noreturn]] void EndInChild(const std::vector<Kind>& kinds, std::chrono::milliseconds within)
{
    std::atomic<int> started{0};
    int threads = 0;
    for (Kind kind : kinds) {
        if (kind == Kind::FirstRtBlocked) {
            sigset_t first;
            sigemptyset(&first);
            sigaddset(&first, SIGRTMIN);
            pthread_sigmask(SIG_BLOCK, &first, nullptr);
        } else if (kind == Kind::Preload) {
            // Left to the process, as the quiz leaves its own. Until its
            // workers are done, one may not have lowered its priority yet.
            auto* preloader = new Preloader(2);
            preloader->Start({{QString::fromLatin1(kPhoto), {QSize(60, 45), ShowAs::FitInside}}}, 1);
            while (preloader->status().ready == 0 || preloader->Busy()) {
                std::this_thread::yield();
            }
        } else {
            std::thread(Occupy, kind, std::ref(started)).detach();
            ++threads;
        }
    }
    while (started.load() < threads) {
        std::this_thread::yield();
    }
    const bool ended = EndLowPriorityThreads(within);
    std::_Exit(ThreadsNow() + (ended ? 100 : 0));
}

// The child's exit status, or -1 when it does not end within ten seconds.
int RunInChild(const std::vector<Kind>& kinds, std::chrono::milliseconds within)
{
    const pid_t child = ::fork();
    if (child == 0) {
        EndInChild(kinds, within);
    }
    for (int waited = 0; waited < 1000; ++waited) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        constexpr timespec kNap{0, 10'000'000};
        ::nanosleep(&kNap, nullptr);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return -1;
}

}  // namespace

Q_DECLARE_METATYPE(std::vector<Kind>)

class TestLowPriorityThreads : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void countedThreadsEndBeforeTheProcess_data();
    void countedThreadsEndBeforeTheProcess();

private:
    QTemporaryDir m_dir;
};

void TestLowPriorityThreads::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir::setCurrent(m_dir.path()));
    QImage photo(120, 90, QImage::Format_RGB32);
    photo.fill(Qt::darkYellow);
    QFile file(QString::fromLatin1(kPhoto));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(EncodeJpeg(photo)) > 0);
}

void TestLowPriorityThreads::countedThreadsEndBeforeTheProcess_data()
{
    QTest::addColumn<std::vector<Kind>>("kinds");
    QTest::addColumn<bool>("allEnded");
    QTest::addColumn<int>("threadsLeft");  // the main thread counts

    QTest::newRow("decoding") << std::vector{Kind::Decoding, Kind::Decoding, Kind::Decoding} << true << 1;
    QTest::newRow("waiting for work") << std::vector{Kind::Waiting, Kind::Waiting} << true << 1;
    QTest::newRow("asleep") << std::vector{Kind::Asleep} << true << 1;
    QTest::newRow("one of each") << std::vector{Kind::Decoding, Kind::Waiting, Kind::Asleep} << true << 1;
    QTest::newRow("a preload's") << std::vector{Kind::Preload} << true << 1;
    QTest::newRow("started with a real-time signal blocked")
        << std::vector{Kind::FirstRtBlocked, Kind::Decoding, Kind::Waiting} << true << 1;
    QTest::newRow("others are left to the process")
        << std::vector{Kind::Decoding, Kind::NotCounted, Kind::Waiting} << true << 2;
    QTest::newRow("one that lets no signal in is waited for no longer than said")
        << std::vector{Kind::Decoding, Kind::BlockingSignals} << false << 2;
}

void TestLowPriorityThreads::countedThreadsEndBeforeTheProcess()
{
    QFETCH(std::vector<Kind>, kinds);
    QFETCH(bool, allEnded);
    QFETCH(int, threadsLeft);
#ifdef __SANITIZE_THREAD__
    // Nor could a child started afresh tell: ThreadSanitizer delivers a
    // signal at the thread's next call it intercepts, which a busy thread
    // never makes, and its own thread counts among the process's.
    QSKIP("ThreadSanitizer cannot start threads in a child forked from a threaded process");
#endif

    const int status = RunInChild(kinds, allEnded ? 5000ms : 200ms);
    QVERIFY2(status >= 0, "the child did not end");
    QCOMPARE(status >= 100, allEnded);
    QCOMPARE(status % 100, threadsLeft);
}

QTEST_APPLESS_MAIN(TestLowPriorityThreads)
#include "tst_lowprioritythreads.moc"
