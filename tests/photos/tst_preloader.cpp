// SPDX-License-Identifier: GPL-3.0-or-later
#include "photos/filestamp.h"
#include "photos/jpegloader.h"
#include "photos/memorybudget.h"
#include "photos/parallelload.h"
#include "photos/preloader.h"
#include "tests/support/readdenial.h"
#include "tests/support/readgate.h"
#include "tools/jpegwriter/jpegwriter.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <thread>
#include <vector>

#include <malloc.h>
#include <sched.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zrnomat;
using namespace zrnomat::testing;

namespace {

const bool kReadsDeniedByMode = DenyReadsByMode();

// How long a wait for a decode to get under way may last before the test
// gives up on it: far above any honest start, even under the sanitizers.
constexpr qint64 kLongestWaitMs = 10'000;
// Preload threads run at a low priority: on a loaded machine a whole decode
// there may take far longer than the tests' usual waits.
constexpr int kPreloadMs = 120'000;

const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);

QImage Flat(QColor colour, QSize size = {120, 90})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Noise keeps libjpeg's entropy decoder busy: a flat picture decodes almost
// at once, and a decode to be caught half-way must last.
QImage Noise(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    quint32 state = 12345;
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            line[x] = 0xFF000000u | (state >> 8);
        }
    }
    return image;
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Both colours in files of one byte size: what follows the end marker is
// never read, so padding changes nothing but the size.
QByteArray Padded(QByteArray jpeg, qsizetype size)
{
    return jpeg + QByteArray(size - jpeg.size(), '\0');
}

timespec ModifiedOf(const QString& path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mtim;
}

bool SetModified(const QString& path, timespec when)
{
    const timespec times[2] = {{0, UTIME_OMIT}, when};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

ino_t InodeOf(const QString& path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_ino;
}

timespec FromNow(qint64 ns)
{
    const qint64 when = WallClockNs() + ns;
    return {static_cast<time_t>(when / 1'000'000'000), static_cast<long>(when % 1'000'000'000)};
}

quintptr HeapEnd()
{
    return reinterpret_cast<quintptr>(::sbrk(0));
}

QColor CentreOf(const QImage& image)
{
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

bool Near(QColor actual, QColor expected)
{
    constexpr int kTolerance = 24;
    return qAbs(actual.red() - expected.red()) <= kTolerance && qAbs(actual.green() - expected.green()) <= kTolerance
           && qAbs(actual.blue() - expected.blue()) <= kTolerance;
}

const DecodeRequest kSlot{QSize(60, 45), ShowAs::FitInside};

std::vector<LoadJob> SlowJobs(const QString& path, int count)
{
    std::vector<LoadJob> jobs;
    for (int i = 0; i < count; ++i) {
        jobs.push_back({path, {QSize(40 + 20 * i, 40 + 20 * i), ShowAs::FitInside}});
    }
    return jobs;
}

// A progressive decode holds its share of the budget from the start of its
// scans to its end.
bool WaitForADecodeUnderWay()
{
    const QDeadlineTimer deadline(kLongestWaitMs);
    while (DecoderMemory().inUse() == 0 && !deadline.hasExpired()) {
        QThread::yieldCurrentThread();
    }
    return DecoderMemory().inUse() > 0;
}

// A preload's decode, let read its first chunk and held at its next read,
// holds its share of the budget until the gate opens.
bool HeldUnderWay()
{
    const QDeadlineTimer deadline(kPreloadMs);
    while (!testing::g_readGate.Holding() && !deadline.hasExpired()) {
        QThread::yieldCurrentThread();
    }
    return testing::g_readGate.Holding() && DecoderMemory().inUse() > 0;
}

// Scheduling policy and nice value of each of this process's threads, from
// /proc.
QList<std::pair<int, int>> ThreadSchedules()
{
    QList<std::pair<int, int>> schedules;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task + QStringLiteral("/stat")));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray stat = file.readAll();
        // Fields 19 (nice) and 41 (policy) of the line, after the command
        // name, which may hold spaces.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 38) {
            schedules.append({fields[38].toInt(), fields[16].toInt()});
        }
    }
    return schedules;
}

}  // namespace

class TestPreloader : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void poolThreadsMayTrimTogether();
    void preloadedEqualsColdDecode_data();
    void preloadedEqualsColdDecode();
    void unchangedFileIsTakenWithoutDecoding();
    void changedFileIsDecodedAgain_data();
    void changedFileIsDecodedAgain();
    void removedFileFailsAtTheRefresh();
    void unreadableFileFailsAtTheRefresh();
    void freshlyChangedStampIsNotTrusted_data();
    void freshlyChangedStampIsNotTrusted();
    void decodeOfAFreshlyChangedFileIsNotServed();
    void jobWaitingToSettleHoldsNothingUp();
    void newSetCallsOffTheDroppedDecodes();
    void laterDecodesGiveWayToTheUrgentOnes_data();
    void laterDecodesGiveWayToTheUrgentOnes();
    void laterJobsWaitWhileTheUrgentOnesHaveEveryCore_data();
    void laterJobsWaitWhileTheUrgentOnesHaveEveryCore();
    void otherBoxMissesThePreload();
    void cancelStopsADecodeHalfWay();
    void refreshBesideARunningPreload();
    void destroyedWhilePreloading();
    void fileRewrittenDuringItsPreload();
    void preloadGivesMemoryBack();
    void freedMemoryIsGivenBackByTheDrainedPreload();
    void threadsRunAtBackgroundPriority_data();
    void threadsRunAtBackgroundPriority();
    void urgentJobsAlsoGetAnOrdinaryThread();

private:
    // slow.jpg for decodes that last while the budget is held, and two
    // small baseline files, named after `role`, that need none of it: their
    // jobs, or none if a file could not be written.
    std::vector<LoadJob> WriteSlowAndTwoSmall(const QString& role);

    QTemporaryDir m_dir;
    QByteArray m_red;
    QByteArray m_blue;
    QByteArray m_slow;
};

std::vector<LoadJob> TestPreloader::WriteSlowAndTwoSmall(const QString& role)
{
    const QString red = role + QStringLiteral("-red.jpg");
    const QString blue = role + QStringLiteral("-blue.jpg");
    if (!WriteFile(QStringLiteral("slow.jpg"), m_slow) || !WriteFile(red, m_red) || !WriteFile(blue, m_blue)) {
        return {};
    }
    return {{red, kSlot}, {blue, kSlot}};
}

void TestPreloader::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir::setCurrent(m_dir.path()));
    const QByteArray red = EncodeJpeg(Flat(kRed));
    const QByteArray blue = EncodeJpeg(Flat(kBlue));
    const qsizetype size = std::max(red.size(), blue.size()) + 16;
    m_red = Padded(red, size);
    m_blue = Padded(blue, size);
    JpegWriteOptions progressive;
    progressive.progressive = true;
    m_slow = EncodeJpeg(Noise(QSize(3000, 2000)), progressive);
    // The large blocks freed above raised glibc's trim threshold for good;
    // the quiz makes its preloader before any such free.
    constexpr int kGlibcTrimThreshold = 128 << 10;
    ::mallopt(M_TRIM_THRESHOLD, kGlibcTrimThreshold);
}

// Under ASan glibc's own allocator is still unset here, so this must run
// before anything else in the process trims.
void TestPreloader::poolThreadsMayTrimTogether()
{
    Preloader preloader(1);
    constexpr int kThreads = 16;
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&start] {
            start.arrive_and_wait();
            ::malloc_trim(0);
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
}

void TestPreloader::preloadedEqualsColdDecode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<DecodeRequest>("request");

    JpegWriteOptions progressive;
    progressive.progressive = true;
    const QImage noise = Noise(QSize(640, 480));
    QTest::newRow("baseline, fitted") << EncodeJpeg(noise) << kSlot;
    QTest::newRow("progressive, fitted") << EncodeJpeg(noise, progressive) << kSlot;
    QTest::newRow("baseline, stretched") << EncodeJpeg(noise) << DecodeRequest{QSize(50, 70), ShowAs::Fill};
    QTest::newRow("baseline, in full") << EncodeJpeg(noise) << DecodeRequest{};
}

void TestPreloader::preloadedEqualsColdDecode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(DecodeRequest, request);

    QVERIFY(WriteFile(QStringLiteral("photo.jpg"), bytes));
    const std::vector<LoadJob> jobs{{QStringLiteral("photo.jpg"), request}};
    Preloader preloader(2);
    preloader.Start(jobs);
    preloader.WaitForAll();
    QCOMPARE(preloader.status().ready, 1);

    const std::vector<LoadResult> warm = LoadAll(jobs, &preloader);
    const std::vector<LoadResult> cold = LoadAll(jobs);
    QCOMPARE(warm.size(), std::size_t{1});
    QVERIFY(warm[0].ok());
    QCOMPARE(warm[0].path, cold[0].path);
    QCOMPARE(warm[0].image, cold[0].image);
}

// Twice the same picture from one decode: the refreshes only looked.
void TestPreloader::unchangedFileIsTakenWithoutDecoding()
{
    const QString path = QStringLiteral("same.jpg");
    QVERIFY(WriteFile(path, m_red));
    const std::vector<LoadJob> jobs{{path, kSlot}};
    Preloader preloader(1);
    preloader.Start(jobs);
    preloader.WaitForAll();

    for (int refresh = 1; refresh <= 2; ++refresh) {
        const std::vector<LoadResult> results = LoadAll(jobs, &preloader);
        QVERIFY(results[0].ok());
        QVERIFY(Near(CentreOf(results[0].image), kRed));
        QCOMPARE(preloader.status().taken, refresh);
    }
}

void TestPreloader::changedFileIsDecodedAgain_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("size") << QStringLiteral("size");
    QTest::newRow("modification time") << QStringLiteral("time");
    QTest::newRow("replaced by a rename: another inode") << QStringLiteral("rename");
    QTest::newRow("same size, modification time put back") << QStringLiteral("put back");
    QTest::newRow("rewritten within one tick of a coarse clock") << QStringLiteral("tick");
    QTest::newRow("removed and made again, maybe on the same inode") << QStringLiteral("reused");
}

// Each row changes one part of the stamp and keeps the others; the last
// three keep everything a stat-based cache looked at, and only the inode
// change time tells.
void TestPreloader::changedFileIsDecodedAgain()
{
    QFETCH(QString, change);

    const QString path = QStringLiteral("changed.jpg");
    QVERIFY(WriteFile(path, m_red));
    timespec modified = ModifiedOf(path);
    if (change == QLatin1String("tick")) {
        modified.tv_nsec = 0;  // as a file system keeping whole seconds
        QVERIFY(SetModified(path, modified));
    }
    const ino_t inode = InodeOf(path);
    const std::vector<LoadJob> jobs{{path, kSlot}};
    Preloader preloader(1);
    preloader.Start(jobs);
    preloader.WaitForAll();
    QCOMPARE(preloader.status().ready, 1);

    if (change == QLatin1String("size")) {
        QVERIFY(WriteFile(path, m_blue + QByteArray(100, '\0')));
    } else if (change == QLatin1String("time")) {
        QVERIFY(WriteFile(path, m_blue));
        modified.tv_sec += 1;
    } else if (change == QLatin1String("rename")) {
        QVERIFY(WriteFile(QStringLiteral("new.jpg"), m_blue));
        QVERIFY(std::rename("new.jpg", "changed.jpg") == 0);
    } else if (change == QLatin1String("reused")) {
        QVERIFY(QFile::remove(path));
        QVERIFY(WriteFile(path, m_blue));
        if (InodeOf(path) != inode) {
            qInfo("the file system gave the new file another inode");
        }
    } else {
        QVERIFY(WriteFile(path, m_blue));
    }
    QVERIFY(SetModified(path, modified));

    const std::vector<LoadResult> results = LoadAll(jobs, &preloader);
    QVERIFY(results[0].ok());
    QVERIFY(Near(CentreOf(results[0].image), kBlue));
    QCOMPARE(preloader.status().taken, 0);
    // The new version is the one decoded for the next refresh.
    preloader.WaitForAll();
    QVERIFY(Near(CentreOf(LoadAll(jobs, &preloader)[0].image), kBlue));
}

void TestPreloader::removedFileFailsAtTheRefresh()
{
    const QString path = QStringLiteral("removed.jpg");
    QVERIFY(WriteFile(path, m_red));
    const std::vector<LoadJob> jobs{{path, kSlot}};
    Preloader preloader(1);
    preloader.Start(jobs);
    preloader.WaitForAll();
    QVERIFY(QFile::remove(path));

    const std::vector<LoadResult> results = LoadAll(jobs, &preloader);
    QCOMPARE(results[0].error, LoadError::Missing);
    QVERIFY(results[0].image.isNull());
    QCOMPARE(results[0].path, path);
}

// Made unreadable after its preload, the file has no picture to show: the
// refresh fails as a cold one would, without reading a byte of it.
void TestPreloader::unreadableFileFailsAtTheRefresh()
{
    const QString path = QStringLiteral("unreadable.jpg");
    QVERIFY(WriteFile(path, m_red));
    const std::vector<LoadJob> jobs{{path, kSlot}};
    Preloader preloader(1);
    preloader.Start(jobs);
    preloader.WaitForAll();
    QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
    if (!kReadsDeniedByMode || CanOpen(path)) {
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QSKIP("permissions do not deny reads here");
    }

    const std::vector<LoadResult> results = LoadAll(jobs, &preloader);
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(results[0].error, LoadError::Unreadable);
    QVERIFY(results[0].image.isNull());
    QCOMPARE(preloader.status().taken, 0);
    // Readable again, it is shown again.
    QVERIFY(LoadAll(jobs, &preloader)[0].ok());
}

void TestPreloader::freshlyChangedStampIsNotTrusted_data()
{
    QTest::addColumn<qint64>("modifiedFromNowMs");
    QTest::addColumn<bool>("racy");
    QTest::newRow("an hour ago") << qint64{-3'600'000} << false;
    QTest::newRow("ten seconds ago") << qint64{-10'000} << false;
    QTest::newRow("just now") << qint64{0} << true;
    QTest::newRow("a second ahead, as a share's clock may be") << qint64{1000} << true;
    QTest::newRow("a year ahead, set by hand") << qint64{365LL * 24 * 3'600'000} << false;
}

// A change so recent that the file system's timestamps may not have moved
// since: the stamp is to be taken again after the tick.
void TestPreloader::freshlyChangedStampIsNotTrusted()
{
    QFETCH(qint64, modifiedFromNowMs);
    QFETCH(bool, racy);

    const QString path = QStringLiteral("stamp.jpg");
    QVERIFY(WriteFile(path, m_red));
    QVERIFY(SetModified(path, FromNow(modifiedFromNowMs * 1'000'000)));
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    QVERIFY(fd >= 0);
    struct stat info {};
    QVERIFY(::fstat(fd, &info) == 0);
    // The inode change time is now; the row looks at the modification
    // time alone.
    info.st_ctim = info.st_mtim;
    const qint64 until = StampRacyUntil(fd, info, WallClockNs());
    ::close(fd);
    QCOMPARE(until > 0, racy);
    if (racy) {
        const qint64 modifiedNs = qint64{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec;
        QVERIFY(until > modifiedNs);
    }
}

// Decoded while its stamp may still be shared with a later version, a
// picture is not served; once the stamp has settled, the file is decoded
// again and that picture is.
void TestPreloader::decodeOfAFreshlyChangedFileIsNotServed()
{
    const QString path = QStringLiteral("fresh.jpg");
    QVERIFY(WriteFile(path, m_red));
    // Half a second ahead: unsettled however late the preload's thread starts.
    QVERIFY(SetModified(path, FromNow(500'000'000)));
    const std::vector<LoadJob> jobs{{path, kSlot}};
    Preloader preloader(1);
    preloader.Start(jobs);
    QTRY_VERIFY_WITH_TIMEOUT(preloader.status().settling >= 1, kPreloadMs);
    QVERIFY(Near(CentreOf(LoadAll(jobs, &preloader)[0].image), kRed));
    QCOMPARE(preloader.status().taken, 0);

    preloader.WaitForAll();
    QCOMPARE(preloader.status().ready, 1);
    QVERIFY(Near(CentreOf(LoadAll(jobs, &preloader)[0].image), kRed));
    QCOMPARE(preloader.status().taken, 1);
}

// The preload's thread sleeps until such a job's stamp has settled; a new
// set and the end wake it, so neither waits that long.
void TestPreloader::jobWaitingToSettleHoldsNothingUp()
{
    const QString paused = QStringLiteral("paused.jpg");
    const QString next = QStringLiteral("next.jpg");
    QVERIFY(WriteFile(paused, m_red));
    QVERIFY(WriteFile(next, m_blue));
    // As far ahead as a share's fast clock may stamp a write.
    constexpr qint64 kAheadNs = 9'000'000'000;
    const qint64 settledNs = WallClockNs() + kAheadNs;
    // Time for the thread to go from the kept-back result to its sleep.
    constexpr int kFallAsleepMs = 200;
    QVERIFY(SetModified(paused, FromNow(kAheadNs)));
    {
        Preloader preloader(1);
        preloader.Start({{paused, kSlot}});
        QTRY_VERIFY_WITH_TIMEOUT(preloader.status().settling == 1, kPreloadMs);
        QTest::qWait(kFallAsleepMs);
        preloader.Start({{next, kSlot}});
        QTRY_VERIFY_WITH_TIMEOUT(preloader.status().ready == 1 || WallClockNs() > settledNs, kPreloadMs);
        QVERIFY(WallClockNs() < settledNs);
        preloader.Start({{next, kSlot}, {paused, kSlot}});
        QTRY_VERIFY_WITH_TIMEOUT(preloader.status().settling == 2, kPreloadMs);
        QTest::qWait(kFallAsleepMs);
    }
    QVERIFY(WallClockNs() < settledNs);
}

// The preload's one thread waits for memory held elsewhere; the set it
// works on is replaced, and the new set is decoded at once: the dropped
// decodes were called off, not waited for.
void TestPreloader::newSetCallsOffTheDroppedDecodes()
{
    const QString slow = QStringLiteral("slow.jpg");
    QVERIFY(WriteFile(slow, m_slow));
    const QString path = QStringLiteral("replacing.jpg");
    QVERIFY(WriteFile(path, m_red));
    Preloader preloader(1);
    {
        MemoryBudget::Reservation whole;
        whole.Take(DecoderMemory(), DecoderMemory().total());
        preloader.Start(SlowJobs(slow, 4));
        QTRY_COMPARE(preloader.status().running, 1);
        preloader.Start({{path, kSlot}});
        QTRY_COMPARE_WITH_TIMEOUT(preloader.status().ready, 1, kPreloadMs);
    }
    preloader.WaitForAll();
    const Preloader::Status status = preloader.status();
    QCOMPARE(status.ready, 1);
    QCOMPARE(status.waiting + status.running + status.calledOff, 0);
    QCOMPARE(status.gaveWay, 0);
    QVERIFY(!preloader.Busy());
    QCOMPARE(DecoderMemory().inUse(), std::size_t{0});
}

// Decodes for later questions under way when the next question's jobs come
// stop for as many of those as find no free core, the least urgent first,
// and are queued again behind them.
void TestPreloader::laterDecodesGiveWayToTheUrgentOnes_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("laterUnderWay");
    QTest::addColumn<int>("stopped");
    QTest::newRow("two cores, both busy") << 2 << 2 << 2;
    QTest::newRow("three cores, all busy") << 3 << 3 << 2;
    QTest::newRow("four cores, two free") << 4 << 2 << 0;
}

void TestPreloader::laterDecodesGiveWayToTheUrgentOnes()
{
    QFETCH(int, threads);
    QFETCH(int, laterUnderWay);
    QFETCH(int, stopped);
    std::vector<LoadJob> jobs = WriteSlowAndTwoSmall(QStringLiteral("urgent"));
    QVERIFY(!jobs.empty());
    const std::vector<LoadJob> later = SlowJobs(QStringLiteral("slow.jpg"), laterUnderWay);
    Preloader preloader(threads);
    {
        MemoryBudget::Reservation whole;
        whole.Take(DecoderMemory(), DecoderMemory().total());
        preloader.Start(later);
        QTRY_COMPARE(preloader.status().running, laterUnderWay);

        jobs.insert(jobs.end(), later.begin(), later.end());
        preloader.Start(jobs, 2);
        QTRY_COMPARE_WITH_TIMEOUT(preloader.status().ready, 2, kPreloadMs);
        QTRY_COMPARE(preloader.status().gaveWay, stopped);
        preloader.Cancel();
    }
    preloader.WaitForAll();
    QCOMPARE(preloader.status().gaveWay, stopped);
    QCOMPARE(DecoderMemory().inUse(), std::size_t{0});
}

// Nor does a later job start while the urgent ones take every core; with a
// core to spare it does.
void TestPreloader::laterJobsWaitWhileTheUrgentOnesHaveEveryCore_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<bool>("laterWait");
    QTest::newRow("two cores") << 2 << true;
    QTest::newRow("four cores") << 4 << false;
}

void TestPreloader::laterJobsWaitWhileTheUrgentOnesHaveEveryCore()
{
    QFETCH(int, threads);
    QFETCH(bool, laterWait);
    const std::vector<LoadJob> later = WriteSlowAndTwoSmall(QStringLiteral("later"));
    QVERIFY(!later.empty());
    std::vector<LoadJob> jobs = SlowJobs(QStringLiteral("slow.jpg"), 2);
    jobs.insert(jobs.end(), later.begin(), later.end());
    Preloader preloader(threads);
    {
        MemoryBudget::Reservation whole;
        whole.Take(DecoderMemory(), DecoderMemory().total());
        preloader.Start(jobs, 2);
        QTRY_COMPARE(preloader.status().running, 2);
        if (laterWait) {
            // Two small baseline files take a free thread milliseconds.
            constexpr int kLongEnoughMs = 300;
            QTest::qWait(kLongEnoughMs);
            QCOMPARE(preloader.status().ready, 0);
            QCOMPARE(preloader.status().waiting, 2);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(preloader.status().ready, 2, kPreloadMs);
        }
    }
    // Once the urgent ones end, the held threads go on.
    QTRY_COMPARE_WITH_TIMEOUT(preloader.status().ready, 4, kPreloadMs);
    preloader.WaitForAll();
    QVERIFY(!preloader.Busy());
}

// A resized window or another device pixel ratio asks for another box.
void TestPreloader::otherBoxMissesThePreload()
{
    const QString path = QStringLiteral("box.jpg");
    QVERIFY(WriteFile(path, m_red));
    Preloader preloader(1);
    preloader.Start({{path, kSlot}});
    preloader.WaitForAll();

    const DecodeRequest doubled{kSlot.box * 2, kSlot.showAs};
    const std::vector<LoadResult> results = LoadAll({{path, doubled}}, &preloader);
    QVERIFY(results[0].ok());
    QCOMPARE(results[0].image.size(), doubled.box);
}

void TestPreloader::cancelStopsADecodeHalfWay()
{
    const QString path = QStringLiteral("slow.jpg");
    QVERIFY(WriteFile(path, m_slow));
    const std::vector<LoadJob> jobs = SlowJobs(path, 8);
    Preloader preloader(1);
    preloader.Start(jobs);
    QVERIFY(WaitForADecodeUnderWay());

    preloader.Cancel();
    preloader.WaitForAll();
    QCOMPARE(preloader.status().ready, 0);
    QCOMPARE(preloader.status().running, 0);
    QCOMPARE(preloader.status().waiting, 0);
    QCOMPARE(preloader.status().calledOff, int(jobs.size()));
    QCOMPARE(DecoderMemory().inUse(), std::size_t{0});

    // What was called off is decoded by the refresh that needs it.
    const std::vector<LoadResult> results = LoadAll({jobs.front()}, &preloader);
    QVERIFY(results[0].ok());
    QCOMPARE(results[0].image.width(), 40);
}

// The refresh decodes at once beside a running preload and takes whichever
// ends first; either way each job gets its own picture.
void TestPreloader::refreshBesideARunningPreload()
{
    const QString path = QStringLiteral("slow.jpg");
    QVERIFY(WriteFile(path, m_slow));
    const std::vector<LoadJob> jobs = SlowJobs(path, 8);
    Preloader preloader(1);
    preloader.Start(jobs);
    const std::vector<LoadResult> results = LoadAll(jobs, &preloader);
    QCOMPARE(results.size(), jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        QVERIFY(results[i].ok());
        QCOMPARE(results[i].image.width(), jobs[i].request.box.width());
    }
    // Nothing is left to preload: the refresh's own decodes were kept.
    preloader.WaitForAll();
    QCOMPARE(preloader.status().ready, int(jobs.size()));
    QCOMPARE(DecoderMemory().inUse(), std::size_t{0});
}

void TestPreloader::destroyedWhilePreloading()
{
    const QString path = QStringLiteral("slow.jpg");
    QVERIFY(WriteFile(path, m_slow));
    {
        Preloader preloader;
        preloader.Start(SlowJobs(path, 20));
    }
    QCOMPARE(DecoderMemory().inUse(), std::size_t{0});
}

// Cut short under the running decode: the preload may fail or give a
// mixture, and neither may reach the refresh.
void TestPreloader::fileRewrittenDuringItsPreload()
{
    const QString path = QStringLiteral("rewritten.jpg");
    QVERIFY(WriteFile(path, m_slow));
    const std::vector<LoadJob> jobs = SlowJobs(path, 1);
    Preloader preloader(1);
    testing::g_readGate.Shut(1);
    preloader.Start(jobs);
    QVERIFY(HeldUnderWay());
    QVERIFY(WriteFile(path, m_blue));
    testing::g_readGate.Open();
    preloader.WaitForAll();
    QCOMPARE(DecoderMemory().inUse(), std::size_t{0});

    const std::vector<LoadResult> results = LoadAll(jobs, &preloader);
    QVERIFY(results[0].ok());
    QVERIFY(Near(CentreOf(results[0].image), kBlue));
}

// A decode that has to wait for memory a preload holds would otherwise
// wait on a thread that runs only when nothing else does.
void TestPreloader::preloadGivesMemoryBack()
{
    const QString path = QStringLiteral("slow.jpg");
    QVERIFY(WriteFile(path, m_slow));
    Preloader preloader(1);
    testing::g_readGate.Shut(1);
    preloader.Start(SlowJobs(path, 1));
    QVERIFY(HeldUnderWay());
    // The decode goes on once the request below waits for what it holds.
    std::thread opener([] {
        while (DecoderMemory().waiting() == 0) {
            std::this_thread::yield();
        }
        testing::g_readGate.Open();
    });
    {
        MemoryBudget::Reservation whole;
        whole.Take(DecoderMemory(), DecoderMemory().total());
        opener.join();
        QCOMPARE(DecoderMemory().inUse(), DecoderMemory().total());
        QTRY_COMPARE(preloader.status().gaveWay, 1);
        QCOMPARE(preloader.status().ready, 0);
    }
    // Queued again, it is decoded once the memory is free.
    QTRY_COMPARE_WITH_TIMEOUT(preloader.status().ready, 1, kPreloadMs);
    QCOMPARE(DecoderMemory().inUse(), std::size_t{0});
}

// Moving the heap's end waits for the process's memory map, which a preload
// thread unmapping a decode's buffers holds for milliseconds: a refresh
// freeing the last question's pictures must not do it. The preload gives
// the memory back once it drains.
void TestPreloader::freedMemoryIsGivenBackByTheDrainedPreload()
{
#ifdef __SANITIZE_ADDRESS__
    QSKIP("glibc's heap serves nothing here under ASan");
#endif
#ifdef __SANITIZE_THREAD__
    QSKIP("glibc's heap serves nothing here under ThreadSanitizer");
#endif
    Preloader preloader(1);
    // Below the mmap threshold, so from the heap, and more than any free
    // space the earlier cases left in it.
    constexpr quintptr kBlock = 200 << 10;
    constexpr int kBlocks = 24;
    const quintptr before = HeapEnd();
    std::vector<char*> blocks;
    for (int i = 0; i < kBlocks; ++i) {
        auto* block = static_cast<char*>(std::malloc(kBlock));
        QVERIFY(block != nullptr);
        std::memset(block, 1, kBlock);
        blocks.push_back(block);
    }
    const quintptr grown = HeapEnd();
    QVERIFY(grown - before >= kBlocks / 2 * kBlock);
    for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
        std::free(*block);
    }
    QCOMPARE(HeapEnd(), grown);

    QVERIFY(WriteFile(QStringLiteral("red.jpg"), m_red));
    preloader.Start({{QStringLiteral("red.jpg"), kSlot}});
    QTRY_VERIFY_WITH_TIMEOUT(!preloader.Busy(), kPreloadMs);
    // Its last thread trims on its way out.
    QTRY_VERIFY_WITH_TIMEOUT(HeapEnd() < grown - kBlocks / 2 * kBlock, kLongestWaitMs);
}

void TestPreloader::threadsRunAtBackgroundPriority_data()
{
    QTest::addColumn<int>("startNice");
    QTest::addColumn<int>("threadNice");
    QTest::newRow("an ordinary start") << 0 << 10;
    QTest::newRow("a start under nice 15 keeps it") << 15 << 15;
}

// Qt's thread priorities other than the idle one mean nothing to Linux for
// ordinary threads: a pool at "lowest" priority would compete with the user
// interface as an equal. The threads lower their own priority, which needs
// no privilege, and never below what the quiz was started with.
void TestPreloader::threadsRunAtBackgroundPriority()
{
#ifdef SCHED_BATCH
    QFETCH(int, startNice);
    QFETCH(int, threadNice);
    const auto self = static_cast<id_t>(::gettid());
    QVERIFY(::setpriority(PRIO_PROCESS, self, startNice) == 0);
    const QString path = QStringLiteral("slow.jpg");
    QVERIFY(WriteFile(path, m_slow));
    QList<std::pair<int, int>> schedules;
    {
        Preloader preloader(1);
        preloader.Start(SlowJobs(path, 4));
        QVERIFY(WaitForADecodeUnderWay());
        schedules = ThreadSchedules();
        preloader.Cancel();
    }
    // Only a privileged process may go back; the row that needs it is last.
    ::setpriority(PRIO_PROCESS, self, 0);
    QVERIFY(schedules.contains(std::pair{SCHED_BATCH, threadNice}));
    QVERIFY(!std::any_of(schedules.begin(), schedules.end(),
                         [](const std::pair<int, int>& schedule) { return schedule.first == SCHED_IDLE; }));
#else
    QSKIP("no batch scheduling here");
#endif
}

// The jobs wanted soon are not left to background threads alone, which a
// busy machine holds back: a thread of ordinary scheduling, at a less
// lowered priority, takes them too.
void TestPreloader::urgentJobsAlsoGetAnOrdinaryThread()
{
#ifdef SCHED_BATCH
    const QString path = QStringLiteral("slow.jpg");
    QVERIFY(WriteFile(path, m_slow));
    Preloader preloader(1);
    {
        MemoryBudget::Reservation whole;
        whole.Take(DecoderMemory(), DecoderMemory().total());
        preloader.Start(SlowJobs(path, 2), 2);
        QTRY_COMPARE(preloader.status().running, 2);
        const QList<std::pair<int, int>> schedules = ThreadSchedules();
        preloader.Cancel();
        QVERIFY(schedules.contains(std::pair{SCHED_OTHER, 5}));
        QVERIFY(schedules.contains(std::pair{SCHED_BATCH, 10}));
    }
    preloader.WaitForAll();
    QVERIFY(!preloader.Busy());
#else
    QSKIP("no batch scheduling here");
#endif
}

QTEST_GUILESS_MAIN(TestPreloader)
#include "tst_preloader.moc"
