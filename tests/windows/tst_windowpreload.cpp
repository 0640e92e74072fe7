// SPDX-License-Identifier: GPL-3.0-or-later
// The quiz window's background decodes, seen from the windows.
#include "blackedition.h"
#include "memorybudget.h"
#include "windowsfixture.h"

#include <QFile>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

using namespace zrnomat;
using namespace zrnomat::testing;

namespace {

// The preload runs only on otherwise idle cores: on a loaded machine it may
// take far longer than the tests' usual waits.
constexpr int kPreloadMs = 120'000;

bool Idle(const Preloader::Status& status)
{
    return status.waiting == 0 && status.running == 0;
}

// Progressive files take their share of the decoders' budget, so a test
// that holds the whole budget holds every decode of them where it starts.
void MakeProgressive(const QString& path, const QColor& colour)
{
    QImage image(QSize(40, 30), QImage::Format_RGB32);
    image.fill(colour);
    JpegWriteOptions options;
    options.progressive = true;
    QVERIFY(WriteJpegFile(image, path, options));
}

// Holds the decoders' whole budget on a thread of its own until released,
// or for ten seconds at most: a refresh that should never have needed it
// is held up, not hung.
class BudgetHeld {
public:
    BudgetHeld()
    {
        std::unique_lock lock(mutex_);
        thread_ = std::thread([this] {
            MemoryBudget::Reservation whole;
            whole.Take(DecoderMemory(), DecoderMemory().total());
            std::unique_lock inner(mutex_);
            held_ = true;
            changed_.notify_all();
            changed_.wait_for(inner, std::chrono::seconds(10), [this] { return released_; });
        });
        changed_.wait(lock, [this] { return held_; });
    }
    ~BudgetHeld()
    {
        {
            const std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
    std::thread thread_;
};

// Every photograph padded to one size: bytes after the end marker are never
// read, so a file can be rewritten in another colour at the same size.
constexpr qsizetype kPaddedSize = 4096;

void WritePadded(const QString& path, const QColor& colour)
{
    QImage image(QSize(40, 30), QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes = EncodeJpeg(image);
    QVERIFY(bytes.size() <= kPaddedSize);
    bytes.append(QByteArray(kPaddedSize - bytes.size(), '\0'));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), kPaddedSize);
}

// The same size and, given back, the same modification time: to a refresh
// the file is the one it was.
void RewriteUnnoticed(const QString& path, const QColor& colour)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat before {};
    QVERIFY(::stat(native.constData(), &before) == 0);
    WritePadded(path, colour);
    const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    QVERIFY(::utimensat(AT_FDCWD, native.constData(), times, 0) == 0);
}

template <typename Each>
void ForEachPhotograph(Each each)
{
    for (int item = 0; item < kItemCount; ++item) {
        for (int folder = 0; folder < kFolderCount; ++folder) {
            if (IsPictureAvailable(item, folder)) {
                each(QString::fromStdString(PicturePath(folder, item)), folder, item);
            }
        }
    }
}

}  // namespace

class TestWindowPreload : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void wholeGameFromThePreload();
    void failuresOfThePreloadAndOfTheRefreshInOneBox();
    void enlargedViewFromItsPreload();
    void exitCallsOffTheBackgroundDecodes_data();
    void exitCallsOffTheBackgroundDecodes();

private:
    std::unique_ptr<PhotoFolder> photos_;
    BlackEdition edition_;
};

void TestWindowPreload::init()
{
    photos_ = std::make_unique<PhotoFolder>();
}

void TestWindowPreload::cleanup()
{
    photos_.reset();
}

// Once the set is preloaded, a refresh takes its pictures: every file
// rewritten unnoticed in a wrong colour, the game still shows each species
// in its own slots.
void TestWindowPreload::wholeGameFromThePreload()
{
    ForEachPhotograph([](const QString& path, int folder, int item) { WritePadded(path, PhotoColour(folder, item)); });
    WritePadded(QString::fromStdString(PlaceholderPath()), kPlaceholderColour);
    Run run(edition_);
    QVERIFY(run.Play());
    QTRY_VERIFY_WITH_TIMEOUT(Idle(run.form1->preloadStatus()), kPreloadMs);
    const QColor wrong(0, 0, 0);
    ForEachPhotograph([&wrong](const QString& path, int, int) { RewriteUnnoticed(path, wrong); });
    RewriteUnnoticed(QString::fromStdString(PlaceholderPath()), wrong);

    for (int question = 1; question < kItemCount; ++question) {
        run.Answer(run.CurrentName());
        const int item = run.form1->game().CurrentItem();
        for (int folder = 0; folder < kFolderCount; ++folder) {
            const QColor expected = IsPictureAvailable(item, folder) ? PhotoColour(folder, item) : kPlaceholderColour;
            QVERIFY2(Near(CentreOf(run.quiz().slotBoxes[folder]->Picture()), expected),
                     qPrintable(QStringLiteral("item %1, folder %2").arg(item).arg(folder)));
        }
    }
    QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors.join(QLatin1Char('\n'))));
}

// One photograph is damaged before the preload and another goes missing
// after it: the refresh names both in one box, and neither slot shows
// another species.
void TestWindowPreload::failuresOfThePreloadAndOfTheRefreshInOneBox()
{
    {
        QFile file(QStringLiteral("obr/1/1.jpg"));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(file.size() / 2));
    }
    Run run(edition_);
    QVERIFY(run.Play());
    QTRY_VERIFY_WITH_TIMEOUT(Idle(run.form1->preloadStatus()), kPreloadMs);
    QVERIFY(QFile::remove(QStringLiteral("obr/3/1.jpg")));

    run.Answer(run.CurrentName());
    QCOMPARE(run.form1->game().CurrentItem(), 1);
    QCOMPARE(run.errors.size(), 1);
    QVERIFY(run.errors.first().contains(QStringLiteral("obr/1/1.jpg")));
    QVERIFY(run.errors.first().contains(QStringLiteral("obr/3/1.jpg")));
    QVERIFY(Near(CentreOf(run.quiz().slotBoxes[1]->Picture()), kPlaceholderColour));
    QVERIFY(Near(CentreOf(run.quiz().slotBoxes[3]->Picture()), kPlaceholderColour));
    QVERIFY(Near(CentreOf(run.quiz().slotBoxes[0]->Picture()), PhotoColour(0, 1)));
}

// The offscreen screen is small enough for the question's photographs to
// be decoded at screen size ahead of a click: rewritten unnoticed, the file
// still enlarges as it was.
void TestWindowPreload::enlargedViewFromItsPreload()
{
    WritePadded(QStringLiteral("obr/2/0.jpg"), PhotoColour(2, 0));
    Run run(edition_);
    QVERIFY(run.Play());
    QTRY_VERIFY_WITH_TIMEOUT(Idle(run.form1->preloadStatus()), kPreloadMs);
    RewriteUnnoticed(QStringLiteral("obr/2/0.jpg"), QColor(0, 0, 0));

    QTest::mouseClick(run.quiz().slotBoxes[2], Qt::LeftButton);
    QVERIFY(run.start().Image1->isVisible());
    QVERIFY(Near(CentreOf(run.start().Image1->Picture()), PhotoColour(2, 0)));
    QVERIFY(run.errors.isEmpty());
}

void TestWindowPreload::exitCallsOffTheBackgroundDecodes_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("closing the quiz window") << QStringLiteral("quiz");
    QTest::newRow("closing the start window") << QStringLiteral("start");
    QTest::newRow("Konec") << QStringLiteral("Konec");
}

// A refresh from the finished preload starts the enlarged view's decodes,
// which wait for the budget this test holds; the way out must call them off
// before they ever run.
void TestWindowPreload::exitCallsOffTheBackgroundDecodes()
{
    QFETCH(QString, way);

    ForEachPhotograph(
        [](const QString& path, int folder, int item) { MakeProgressive(path, PhotoColour(folder, item)); });
    Run run(edition_);
    QVERIFY(run.Play());
    QTRY_VERIFY_WITH_TIMEOUT(Idle(run.form1->preloadStatus()), kPreloadMs);
    const int questions = way == QLatin1String("Konec") ? kItemCount : 1;
    for (int question = 1; question < questions; ++question) {
        run.Answer(run.CurrentName());
    }
    QTRY_VERIFY_WITH_TIMEOUT(Idle(run.form1->preloadStatus()), kPreloadMs);

    int ready = 0;
    {
        const BudgetHeld held;
        run.Answer(run.CurrentName());
        const Preloader::Status started = run.form1->preloadStatus();
        QVERIFY(started.waiting + started.running > 0);
        ready = started.ready;
        if (way == QLatin1String("quiz")) {
            run.form1->close();
        } else if (way == QLatin1String("start")) {
            run.form2->close();
        } else {
            QVERIFY(run.start().GroupBox2->isVisible());
            QTest::mouseClick(run.start().Button2, Qt::LeftButton);
        }
        QCOMPARE(run.terminations, 1);
    }
    QTRY_VERIFY_WITH_TIMEOUT(Idle(run.form1->preloadStatus()), kPreloadMs);
    QCOMPARE(run.form1->preloadStatus().ready, ready);
    QCOMPARE(DecoderMemory().inUse(), std::size_t{0});
    QVERIFY(run.errors.isEmpty());
}

QTEST_MAIN(TestWindowPreload)
#include "tst_windowpreload.moc"
