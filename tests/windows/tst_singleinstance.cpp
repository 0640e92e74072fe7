// SPDX-License-Identifier: GPL-3.0-or-later
// One quiz per edition: the lock, the request to come to the front, and the
// lock a crashed run leaves behind.
#include "windows/singleinstance.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <csignal>
#include <memory>

#include <sys/wait.h>
#include <unistd.h>

using namespace zrnomat;

namespace {

// Runs SingleInstance in temporary directories: one object claims a key on the test's thread, then
// a second start tries the same or another key from a worker thread. The worker reports its
// outcome as a number, which the tests check together with the count of raiseRequested signals.
// The first object has to claim before the second start is built, because the worker runs at once.
// One test kills a forked child to leave its files behind, and the last derives the keys from
// session environments.
const QString kBlack = QStringLiteral("cz.zrnomat.Black");
const QString kYellow = QStringLiteral("cz.zrnomat.Yellow");

// What a second start does, on a thread of its own as in a process of its
// own: the running one answers from this thread's event loop meanwhile.
struct SecondStart {
    // Atomic because the worker writes it while the test's thread polls it; -1 means that the
    // worker has not decided yet.
    std::atomic<int> outcome{-1};  // 0: claimed, 1: asked and answered, 2: no answer
    std::unique_ptr<QThread> thread;

    // The worker takes copies of dir and key because callers pass dir.path(), a temporary that is
    // gone once the constructor returns. It writes through this, so the object must outlive the
    // thread.
    SecondStart(const QString& dir, const QString& key)
        : thread(QThread::create([this, dir, key] {
              SingleInstance second(dir, key);
              // AskToRaise() is tried only after a failed Claim(), so 0 also means that nobody was
              // asked.
              outcome = second.Claim() ? 0 : (second.AskToRaise() ? 1 : 2);
          }))
    {
        thread->start();
    }
    // Waits by running the event loop. Blocking in thread->wait() from the start would stop the
    // first instance, which lives on this thread, from answering, and the outcome could not become
    // 1.
    int Finish()
    {
        while (outcome < 0) {
            QTest::qWait(10);
        }
        // The outcome is stored before the worker's SingleInstance is destroyed, so this wait lets
        // that destruction finish too.
        thread->wait();
        return outcome;
    }
};

}  // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void secondStartRaisesTheFirst();
    void otherEditionIsUnaffected();
    void aLongRunIsNeverStale();
    void crashedRunDoesNotBlock();
    void endedRunFreesTheLock();
    void oneQuizPerSession_data();
    void oneQuizPerSession();
};

void TestSingleInstance::secondStartRaisesTheFirst()
{
    QTemporaryDir dir;
    SingleInstance first(dir.path(), kBlack);
    QVERIFY(first.Claim());
    QSignalSpy raised(&first, &SingleInstance::raiseRequested);
    SecondStart second(dir.path(), kBlack);
    QCOMPARE(second.Finish(), 1);
    // Checked without further waiting: the signal must have come while Finish() was turning the
    // event loop.
    QCOMPARE(raised.count(), 1);

    // And every later one.
    SecondStart third(dir.path(), kBlack);
    QCOMPARE(third.Finish(), 1);
    QCOMPARE(raised.count(), 2);
}

void TestSingleInstance::otherEditionIsUnaffected()
{
    QTemporaryDir dir;
    SingleInstance black(dir.path(), kBlack);
    QVERIFY(black.Claim());
    QSignalSpy raised(&black, &SingleInstance::raiseRequested);
    SecondStart yellow(dir.path(), kYellow);
    // Same directory but another key: the second start claims a lock of its own and has no reason
    // to ask.
    QCOMPARE(yellow.Finish(), 0);
    QCOMPARE(raised.count(), 0);
}

void TestSingleInstance::aLongRunIsNeverStale()
{
    QTemporaryDir dir;
    SingleInstance first(dir.path(), kBlack);
    QVERIFY(first.Claim());
    // A lock taken hours ago by a quiz still running.
    QFile lock(QDir(dir.path()).filePath(kBlack + QStringLiteral(".lock")));
    // Setting a file time needs an open file, and ReadWrite without Truncate leaves the lock's
    // content as it was.
    QVERIFY(lock.open(QIODevice::ReadWrite));
    QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addSecs(-5 * 3600), QFileDevice::FileModificationTime));
    lock.close();
    SecondStart second(dir.path(), kBlack);
    // The lock now looks 18000 seconds old. A claim that judged by age alone would succeed and
    // give 0 here.
    QCOMPARE(second.Finish(), 1);
}

void TestSingleInstance::crashedRunDoesNotBlock()
{
    QTemporaryDir dir;
    // A run killed outright: its lock file and its socket file stay.
    const pid_t child = fork();
    // The child holds a copy of dir as well. Neither SIGKILL nor _exit() runs destructors, so the
    // child cannot delete the directory that the parent still needs.
    if (child == 0) {
        SingleInstance crashed(dir.path(), kBlack);
        if (crashed.Claim()) {
            ::raise(SIGKILL);
        }
        // Reached if the claim fails; the child then exits normally and the WIFSIGNALED check in
        // the parent fails.
        _exit(1);
    }
    QVERIFY(child > 0);
    int status = 0;
    // Waiting ensures the child is dead before its files are examined, and reaps it, so its
    // process number is no longer held by a zombie.
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    QVERIFY(QFile::exists(QDir(dir.path()).filePath(kBlack + QStringLiteral(".lock"))));
    QVERIFY(QFile::exists(QDir(dir.path()).filePath(kBlack + QStringLiteral(".socket"))));

    SingleInstance next(dir.path(), kBlack);
    // The claim has to get past both leftover files.
    QVERIFY(next.Claim());
    // It is the running one now, and answers.
    QSignalSpy raised(&next, &SingleInstance::raiseRequested);
    SecondStart second(dir.path(), kBlack);
    QCOMPARE(second.Finish(), 1);
    QCOMPARE(raised.count(), 1);
}

void TestSingleInstance::endedRunFreesTheLock()
{
    QTemporaryDir dir;
    {
        SingleInstance ended(dir.path(), kBlack);
        // The closing brace destroys this object, an orderly end in contrast to the killed child.
        QVERIFY(ended.Claim());
    }
    SingleInstance next(dir.path(), kBlack);
    QVERIFY(next.Claim());
}

void TestSingleInstance::oneQuizPerSession_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QString>("otherPlatform");
    QTest::addColumn<QStringList>("second");
    QTest::addColumn<bool>("raised");
    const QString x11 = QStringLiteral("xcb");
    const QString wayland = QStringLiteral("wayland");
    // Turns literals such as "DISPLAY=:1" into the list of strings that a column holds.
    const auto env = [](std::initializer_list<const char*> assignments) {
        QStringList list;
        for (const char* assignment : assignments) {
            list << QString::fromLatin1(assignment);
        }
        return list;
    };
    QTest::newRow("one X display") << x11 << env({"DISPLAY=:1"}) << x11 << env({"DISPLAY=:1"}) << true;
    // The part after the dot is the screen number; :1.0 and :1.1 are one display and must give one
    // key.
    QTest::newRow("another screen of the display")
        << x11 << env({"DISPLAY=:1.0"}) << x11 << env({"DISPLAY=:1.1"}) << true;
    QTest::newRow("two X displays") << x11 << env({"DISPLAY=:1"}) << x11 << env({"DISPLAY=:2"}) << false;
    QTest::newRow("a display of another host")
        << x11 << env({"DISPLAY=:10"}) << x11 << env({"DISPLAY=localhost:10"}) << false;
    QTest::newRow("two login sessions") << x11 << env({"DISPLAY=:1", "XDG_SESSION_ID=3"}) << x11
                                        << env({"DISPLAY=:1", "XDG_SESSION_ID=4"}) << false;
    QTest::newRow("one Wayland socket, XWayland's display aside")
        << wayland << env({"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0"}) << wayland
        << env({"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:1"}) << true;
    // Without WAYLAND_DISPLAY a client connects to wayland-0, so both starts are in one session.
    QTest::newRow("Wayland's default socket")
        << wayland << env({}) << wayland << env({"WAYLAND_DISPLAY=wayland-0"}) << true;
    QTest::newRow("two Wayland sockets") << wayland << env({"WAYLAND_DISPLAY=wayland-0"}) << wayland
                                         << env({"WAYLAND_DISPLAY=wayland-1"}) << false;
    // Replacing the slash with an underscore would turn both names into .._x and merge two
    // sessions; the keys must stay distinct.
    QTest::newRow("a socket named like a path")
        << wayland << env({"WAYLAND_DISPLAY=../x"}) << wayland << env({"WAYLAND_DISPLAY=.._x"}) << false;
}

// Two starts of one edition by one user, sharing the runtime directory: the
// second raises the first only in the same graphical session.
void TestSingleInstance::oneQuizPerSession()
{
    QFETCH(QString, platform);
    QFETCH(QStringList, first);
    QFETCH(QString, otherPlatform);
    QFETCH(QStringList, second);
    QFETCH(bool, raised);
    // Starts from an empty environment, so the variables of the machine running the test have no
    // influence.
    const auto environment = [](const QStringList& assignments) {
        QProcessEnvironment result;
        for (const QString& assignment : assignments) {
            // Splits at the first equals sign only: "DISPLAY=:1" gives DISPLAY and :1, and a later
            // equals sign would stay in the value.
            result.insert(assignment.section(QLatin1Char('='), 0, 0), assignment.section(QLatin1Char('='), 1));
        }
        return result;
    };

    QTemporaryDir dir;
    const QString firstKey = SingleInstance::Key(kBlack, platform, environment(first));
    const QString secondKey = SingleInstance::Key(kBlack, otherPlatform, environment(second));
    // The key becomes part of a file name in the shared directory, where a slash would lead to
    // another directory.
    QVERIFY(!firstKey.contains(QLatin1Char('/')));
    SingleInstance running(dir.path(), firstKey);
    QVERIFY(running.Claim());
    QSignalSpy raises(&running, &SingleInstance::raiseRequested);
    SecondStart next(dir.path(), secondKey);
    // With different keys the second start claims its own lock, giving 0 and no signal.
    QCOMPARE(next.Finish(), raised ? 1 : 0);
    QCOMPARE(raises.count(), raised ? 1 : 0);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
