// SPDX-License-Identifier: GPL-3.0-or-later
#include "jpegloader.h"
#include "jpegwriter.h"
#include "memorybudget.h"
#include "parallelload.h"
#include "preloader.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>

#include <sched.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace zrnomat;

namespace {

// Far above any honest run of these fixtures, even under the sanitizers.
constexpr qint64 kPromptlyMs = 10'000;
// Preload threads run only on otherwise idle cores: on a loaded machine a
// whole decode there may take far longer than the tests' usual waits.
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
    const QDeadlineTimer deadline(kPromptlyMs);
    while (DecoderMemory().inUse() == 0 && !deadline.hasExpired()) {
        QThread::yieldCurrentThread();
    }
    return DecoderMemory().inUse() > 0;
}

// Scheduling policies of this process's threads, from /proc.
QList<int> ThreadPolicies()
{
    QList<int> policies;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task + QStringLiteral("/stat")));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray stat = file.readAll();
        // Fields after the command name, which may hold spaces; the policy
        // is field 41 of the line, the 39th after the name.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 38) {
            policies << fields[38].toInt();
        }
    }
    return policies;
}

}  // namespace

class TestPreloader : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void preloadedEqualsColdDecode_data();
    void preloadedEqualsColdDecode();
    void unchangedFileIsTakenWithoutDecoding();
    void changedFileIsDecodedAgain_data();
    void changedFileIsDecodedAgain();
    void removedFileFailsAtTheRefresh();
    void otherBoxMissesThePreload();
    void cancelStopsADecodeHalfWay();
    void refreshBesideARunningPreload();
    void destroyedWhilePreloading();
    void fileRewrittenDuringItsPreload();
    void preloadGivesMemoryBack();
    void threadsRunUnderIdleScheduling();

private:
    QTemporaryDir m_dir;
    QByteArray m_red;
    QByteArray m_blue;
    QByteArray m_slow;
};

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

// Rewritten in place with the same size and given back its modification
// time, the file looks unchanged: the refresh must show what was preloaded,
// which tells that it took the preload and did not decode.
void TestPreloader::unchangedFileIsTakenWithoutDecoding()
{
    const QString path = QStringLiteral("same.jpg");
    QVERIFY(WriteFile(path, m_red));
    const std::vector<LoadJob> jobs{{path, kSlot}};
    Preloader preloader(1);
    preloader.Start(jobs);
    preloader.WaitForAll();

    const timespec modified = ModifiedOf(path);
    QVERIFY(WriteFile(path, m_blue));
    QVERIFY(SetModified(path, modified));
    const std::vector<LoadResult> results = LoadAll(jobs, &preloader);
    QVERIFY(results[0].ok());
    QVERIFY(Near(CentreOf(results[0].image), kRed));
}

void TestPreloader::changedFileIsDecodedAgain_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("size") << QStringLiteral("size");
    QTest::newRow("modification time") << QStringLiteral("time");
    QTest::newRow("replaced by a rename: another inode") << QStringLiteral("rename");
}

// Each row changes one part of the stamp and keeps the others.
void TestPreloader::changedFileIsDecodedAgain()
{
    QFETCH(QString, change);

    const QString path = QStringLiteral("changed.jpg");
    QVERIFY(WriteFile(path, m_red));
    const std::vector<LoadJob> jobs{{path, kSlot}};
    Preloader preloader(1);
    preloader.Start(jobs);
    preloader.WaitForAll();
    QCOMPARE(preloader.status().ready, 1);

    timespec modified = ModifiedOf(path);
    if (change == QLatin1String("size")) {
        QVERIFY(WriteFile(path, m_blue + QByteArray(100, '\0')));
    } else if (change == QLatin1String("time")) {
        QVERIFY(WriteFile(path, m_blue));
        modified.tv_sec += 1;
    } else {
        QVERIFY(WriteFile(QStringLiteral("new.jpg"), m_blue));
        QVERIFY(std::rename("new.jpg", "changed.jpg") == 0);
    }
    QVERIFY(SetModified(path, modified));

    const std::vector<LoadResult> results = LoadAll(jobs, &preloader);
    QVERIFY(results[0].ok());
    QVERIFY(Near(CentreOf(results[0].image), kBlue));
    // The new version is kept for the next refresh.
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

    QElapsedTimer timer;
    timer.start();
    preloader.Cancel();
    preloader.WaitForAll();
    QVERIFY2(timer.elapsed() < kPromptlyMs, qPrintable(QString::number(timer.elapsed())));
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
    QElapsedTimer timer;
    timer.start();
    {
        Preloader preloader;
        preloader.Start(SlowJobs(path, 20));
    }
    QVERIFY2(timer.elapsed() < kPromptlyMs, qPrintable(QString::number(timer.elapsed())));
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
    preloader.Start(jobs);
    QVERIFY(WaitForADecodeUnderWay());
    QVERIFY(WriteFile(path, m_blue));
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
    preloader.Start(SlowJobs(path, 1));
    QVERIFY(WaitForADecodeUnderWay());
    {
        MemoryBudget::Reservation whole;
        whole.Take(DecoderMemory(), DecoderMemory().total());
        QCOMPARE(DecoderMemory().inUse(), DecoderMemory().total());
        QTRY_COMPARE(preloader.status().gaveWay, 1);
        QCOMPARE(preloader.status().ready, 0);
    }
    // Queued again, it is decoded once the memory is free.
    QTRY_COMPARE_WITH_TIMEOUT(preloader.status().ready, 1, kPreloadMs);
    QCOMPARE(DecoderMemory().inUse(), std::size_t{0});
}

// Linux ignores every priority but the idle one for ordinary threads: a
// pool at "lowest" priority competes with the user interface as an equal.
void TestPreloader::threadsRunUnderIdleScheduling()
{
#ifdef SCHED_IDLE
    const QString path = QStringLiteral("slow.jpg");
    QVERIFY(WriteFile(path, m_slow));
    Preloader preloader(1);
    preloader.Start(SlowJobs(path, 4));
    QVERIFY(WaitForADecodeUnderWay());
    const QList<int> policies = ThreadPolicies();
    preloader.Cancel();
    QVERIFY2(policies.contains(SCHED_IDLE), qPrintable(QString::number(policies.size())));
#else
    QSKIP("no idle scheduling here");
#endif
}

QTEST_GUILESS_MAIN(TestPreloader)
#include "tst_preloader.moc"
