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

const QString kBlack = QStringLiteral("cz.zrnomat.Black");
const QString kYellow = QStringLiteral("cz.zrnomat.Yellow");

// What a second start does, on a thread of its own as in a process of its
// own: the running one answers from this thread's event loop meanwhile.
struct SecondStart {
    std::atomic<int> outcome{-1};  // 0: claimed, 1: asked and answered, 2: no answer
    std::unique_ptr<QThread> thread;

    SecondStart(const QString& dir, const QString& key)
        : thread(QThread::create([this, dir, key] {
              SingleInstance second(dir, key);
              outcome = second.Claim() ? 0 : (second.AskToRaise() ? 1 : 2);
          }))
    {
        thread->start();
    }
    int Finish()
    {
        while (outcome < 0) {
            QTest::qWait(10);
        }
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
};

void TestSingleInstance::secondStartRaisesTheFirst()
{
    QTemporaryDir dir;
    SingleInstance first(dir.path(), kBlack);
    QVERIFY(first.Claim());
    QSignalSpy raised(&first, &SingleInstance::raiseRequested);
    SecondStart second(dir.path(), kBlack);
    QCOMPARE(second.Finish(), 1);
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
    QVERIFY(lock.open(QIODevice::ReadWrite));
    QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addSecs(-5 * 3600), QFileDevice::FileModificationTime));
    lock.close();
    SecondStart second(dir.path(), kBlack);
    QCOMPARE(second.Finish(), 1);
}

void TestSingleInstance::crashedRunDoesNotBlock()
{
    QTemporaryDir dir;
    // A run killed outright: its lock file and its socket file stay.
    const pid_t child = fork();
    if (child == 0) {
        SingleInstance crashed(dir.path(), kBlack);
        if (crashed.Claim()) {
            ::raise(SIGKILL);
        }
        _exit(1);
    }
    QVERIFY(child > 0);
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    QVERIFY(QFile::exists(QDir(dir.path()).filePath(kBlack + QStringLiteral(".lock"))));
    QVERIFY(QFile::exists(QDir(dir.path()).filePath(kBlack + QStringLiteral(".socket"))));

    SingleInstance next(dir.path(), kBlack);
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
        QVERIFY(ended.Claim());
    }
    SingleInstance next(dir.path(), kBlack);
    QVERIFY(next.Claim());
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
