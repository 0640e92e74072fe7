// SPDX-License-Identifier: GPL-3.0-or-later
// The quiz window's background decodes, seen from the windows.
#include "editions/black/blackedition.h"
#include "photos/memorybudget.h"
#include "tests/support/readdenial.h"
#include "tests/windows/windowsfixture.h"

#include <QElapsedTimer>
#include <QFile>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

using namespace zrnomat;
using namespace zrnomat::testing;

namespace {

const bool kReadsDeniedByMode = DenyReadsByMode();

// The preload runs at a low priority: on a loaded machine it may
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

// The same size and, given back, the same modification time: to a cache of
// stat's size and times, the file is the one it was.
void RewriteUnnoticed(const QString& path, const QColor& colour)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat before {};
    QVERIFY(::stat(native.constData(), &before) == 0);
    WritePadded(path, colour);
    const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    QVERIFY(::utimensat(AT_FDCWD, native.constData(), times, 0) == 0);
}

// Photographs and placeholder for a refresh of `item` in the black edition,
// which always has a slot for the placeholder.
int JobsOf(int item)
{
    int jobs = 1;
    for (int folder = 0; folder < kFolderCount; ++folder) {
        jobs += IsPictureAvailable(item, folder) ? 1 : 0;
    }
    return jobs;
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
    void nextQuestionIsPreloadedFirst();
    void staleFileShowsItsNewStateAtTheNextRefresh_data();
    void staleFileShowsItsNewStateAtTheNextRefresh();
    void failuresOfThePreloadAndOfTheRefreshInOneBox();
    void enlargedViewFromItsPreload();
    void enlargedViewShowsTheSlotsVersion();
    void enlargedViewsWaitForTheNextQuestion();
    void exitCallsOffTheBackgroundDecodes_data();
    void exitCallsOffTheBackgroundDecodes();
    void exitWhileTheCataloguePreloadIsBusy();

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

// Once the set is preloaded, every refresh of a game takes its pictures
// from it, and each species shows in its own slots.
void TestWindowPreload::wholeGameFromThePreload()
{
    ForEachPhotograph([](const QString& path, int folder, int item) { WritePadded(path, PhotoColour(folder, item)); });
    WritePadded(QString::fromStdString(PlaceholderPath()), kPlaceholderColour);
    Run run(edition_);
    QVERIFY(run.Play());
    QTRY_VERIFY_WITH_TIMEOUT(Idle(run.form1->preloadStatus()), kPreloadMs);

    for (int question = 1; question < kItemCount; ++question) {
        const int taken = run.form1->preloadStatus().taken;
        run.Answer(run.CurrentName());
        const int item = run.form1->game().CurrentItem();
        QCOMPARE(run.form1->preloadStatus().taken - taken, JobsOf(item));
        for (int folder = 0; folder < kFolderCount; ++folder) {
            const QColor expected = IsPictureAvailable(item, folder) ? PhotoColour(folder, item) : kPlaceholderColour;
            QVERIFY2(Near(CentreOf(run.quiz().slotBoxes[folder]->Picture()), expected),
                     qPrintable(QStringLiteral("item %1, folder %2").arg(item).arg(folder)));
        }
    }
    QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors.join(QLatin1Char('\n'))));
}

// The game has drawn the next question when it shows the current one: the
// preload takes that question's photographs first, then the species not
// yet asked, the fewest bytes first, then those asked, the one on show
// last; a press brings the next draw to the front.
void TestWindowPreload::nextQuestionIsPreloadedFirst()
{
    // Species 2 by far the heaviest: padding after the end marker.
    for (int folder = 0; folder < kFolderCount; ++folder) {
        if (IsPictureAvailable(2, folder)) {
            QFile file(QString::fromStdString(PicturePath(folder, 2)));
            QVERIFY(file.open(QIODevice::Append));
            QVERIFY(file.write(QByteArray(100'000, '\0')) == 100'000);
        }
    }
    Run run(edition_, {7, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12});
    QCOMPARE(run.form1->game().NextItem(), 7);
    QVERIFY(run.Play());

    const auto groups = [&run] {
        std::vector<std::pair<int, qint64>> order;  // species, its bytes
        for (const LoadJob& job : run.form1->preloadOrder()) {
            const QStringList parts = job.path.split(QLatin1Char('/'));
            if (parts.size() != 3) {
                continue;  // the placeholder
            }
            const int item = parts[2].section(QLatin1Char('.'), 0, 0).toInt();
            if (order.empty() || order.back().first != item) {
                order.emplace_back(item, 0);
            }
            order.back().second += QFileInfo(job.path).size();
        }
        return order;
    };
    const auto check = [&](int next, int shown, const std::vector<int>& asked) {
        const std::vector<std::pair<int, qint64>> order = groups();
        QCOMPARE(order.size(), std::size_t(kItemCount));  // each species once, in one piece
        QCOMPARE(order.front().first, next);
        QCOMPARE(order.back().first, shown);
        const std::size_t unasked = kItemCount - 1 - asked.size();
        for (std::size_t i = 1; i < unasked; ++i) {
            QVERIFY2(order[i].second <= order[i + 1].second, qPrintable(QString::number(order[i + 1].first)));
        }
        QCOMPARE(order[unasked].first, 2);
        for (std::size_t i = 0; i + 1 < asked.size(); ++i) {
            QVERIFY(std::find(asked.begin(), asked.end(), order[unasked + 1 + i].first) != asked.end());
        }
    };
    check(7, 0, {0});
    run.Answer(run.CurrentName());
    QCOMPARE(run.form1->game().CurrentItem(), 7);
    check(1, 7, {0, 7});
}

void TestWindowPreload::staleFileShowsItsNewStateAtTheNextRefresh_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("same size, modification time put back") << QStringLiteral("put back");
    QTest::newRow("rewritten within one tick of a coarse clock") << QStringLiteral("tick");
    QTest::newRow("removed and made again, maybe on the same inode") << QStringLiteral("reused");
    QTest::newRow("made unreadable") << QStringLiteral("chmod 000");
}

// The next question's photograph changes after its preload in a way its
// size and modification time do not show: the refresh shows what the file
// is now.
void TestWindowPreload::staleFileShowsItsNewStateAtTheNextRefresh()
{
    QFETCH(QString, change);

    const QString path = QStringLiteral("obr/0/1.jpg");
    WritePadded(path, PhotoColour(0, 1));
    if (change == QLatin1String("tick")) {
        // As a file system keeping whole seconds.
        const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 1, 0}};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
    }
    Run run(edition_);
    QVERIFY(run.Play());
    QTRY_VERIFY_WITH_TIMEOUT(Idle(run.form1->preloadStatus()), kPreloadMs);
    const QColor fresh(0, 0, 0);
    if (change == QLatin1String("reused")) {
        struct stat before {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &before) == 0);
        QVERIFY(QFile::remove(path));
        WritePadded(path, fresh);
        const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
    } else if (change == QLatin1String("chmod 000")) {
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        if (!kReadsDeniedByMode || CanOpen(path)) {
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            QSKIP("permissions do not deny reads here");
        }
    } else {
        RewriteUnnoticed(path, fresh);
    }

    run.Answer(run.CurrentName());
    QCOMPARE(run.form1->game().CurrentItem(), 1);
    const QImage shown = run.quiz().slotBoxes[0]->Picture();
    if (change == QLatin1String("chmod 000")) {
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(run.errors.size(), 1);
        QVERIFY(run.errors.first().contains(path));
        QVERIFY(run.errors.first().contains(QStringLiteral("chybí oprávnění ke čtení souboru")));
        QVERIFY(Near(CentreOf(shown), kPlaceholderColour));
    } else {
        QVERIFY(Near(CentreOf(shown), fresh));
        QVERIFY(run.errors.isEmpty());
    }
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
// be decoded at screen size ahead of a click: the click takes that picture.
void TestWindowPreload::enlargedViewFromItsPreload()
{
    WritePadded(QStringLiteral("obr/2/0.jpg"), PhotoColour(2, 0));
    Run run(edition_);
    QVERIFY(run.Play());
    QTRY_VERIFY_WITH_TIMEOUT(Idle(run.form1->preloadStatus()), kPreloadMs);
    const int taken = run.form1->preloadStatus().taken;

    QTest::mouseClick(run.quiz().slotBoxes[2], Qt::LeftButton);
    QVERIFY(run.start().Image1->isVisible());
    QCOMPARE(run.form1->preloadStatus().taken, taken + 1);
    QVERIFY(Near(CentreOf(run.start().Image1->Picture()), PhotoColour(2, 0)));
    QVERIFY(run.errors.isEmpty());
}

// Rewritten after the refresh, the file is enlarged as the slot shows it;
// the next refresh shows the new version, in the slot and enlarged.
void TestWindowPreload::enlargedViewShowsTheSlotsVersion()
{
    Run run(edition_, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    QVERIFY(run.Play());
    QTRY_VERIFY_WITH_TIMEOUT(Idle(run.form1->preloadStatus()), kPreloadMs);
    const QString path = QStringLiteral("obr/2/0.jpg");
    RewriteUnnoticed(path, QColor(0, 0, 0));

    QTest::mouseClick(run.quiz().slotBoxes[2], Qt::LeftButton);
    QVERIFY(run.start().Image1->isVisible());
    QVERIFY(Near(CentreOf(run.quiz().slotBoxes[2]->Picture()), PhotoColour(2, 0)));
    QVERIFY(Near(CentreOf(run.start().Image1->Picture()), PhotoColour(2, 0)));
    QTest::mouseClick(run.start().Image1, Qt::LeftButton);
    QVERIFY(run.WaitForActivation());

    run.form1->RefreshSlots(0);
    QVERIFY(Near(CentreOf(run.quiz().slotBoxes[2]->Picture()), QColor(0, 0, 0)));
    QTest::mouseClick(run.quiz().slotBoxes[2], Qt::LeftButton);
    QVERIFY(Near(CentreOf(run.start().Image1->Picture()), QColor(0, 0, 0)));
    QVERIFY(run.errors.isEmpty());
}

// The next question's photographs are decoded before the enlarged views of
// the one on show, which come once they are ready; until then a click
// decodes its picture itself.
void TestWindowPreload::enlargedViewsWaitForTheNextQuestion()
{
    for (int folder = 0; folder < kFolderCount; ++folder) {
        if (IsPictureAvailable(1, folder)) {
            MakeProgressive(QString::fromStdString(PicturePath(folder, 1)), PhotoColour(folder, 1));
        }
    }
    auto held = std::make_unique<BudgetHeld>();  // the next question's decodes wait for it
    QElapsedTimer sinceStart;
    sinceStart.start();
    Run run(edition_);
    QCOMPARE(run.form1->game().NextItem(), 1);
    QVERIFY(run.Play());
    QTest::qWait(300);
    // The enlarged views wait five seconds at most for the next question.
    if (sinceStart.elapsed() > 4000) {
        QSKIP("the machine took too long to start the quiz to tell");
    }
    const int taken = run.form1->preloadStatus().taken;
    QTest::mouseClick(run.quiz().slotBoxes[2], Qt::LeftButton);
    QVERIFY(run.start().Image1->isVisible());
    QCOMPARE(run.form1->preloadStatus().taken, taken);
    QVERIFY(Near(CentreOf(run.start().Image1->Picture()), PhotoColour(2, 0)));
    QTest::mouseClick(run.start().Image1, Qt::LeftButton);
    QVERIFY(run.WaitForActivation());

    held.reset();
    QTRY_VERIFY_WITH_TIMEOUT(Idle(run.form1->preloadStatus()), kPreloadMs);
    QTest::mouseClick(run.quiz().slotBoxes[2], Qt::LeftButton);
    QVERIFY(run.start().Image1->isVisible());
    QCOMPARE(run.form1->preloadStatus().taken, taken + 1);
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

// Closed while every decode of the catalogue waits for memory held
// elsewhere: the decodes are called off there and then, nothing is left
// running, and the held memory is all that is in use.
void TestWindowPreload::exitWhileTheCataloguePreloadIsBusy()
{
    ForEachPhotograph(
        [](const QString& path, int folder, int item) { MakeProgressive(path, PhotoColour(folder, item)); });
    Run run(edition_);
    {
        const BudgetHeld held;
        QVERIFY(run.Play());
        QTRY_VERIFY_WITH_TIMEOUT(run.form1->preloadStatus().waiting > 0, kPreloadMs);
        QVERIFY(run.form1->PreloadBusy());
        run.form1->close();
        QCOMPARE(run.terminations, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!run.form1->PreloadBusy(), kPreloadMs);
        QCOMPARE(DecoderMemory().inUse(), DecoderMemory().total());
        const Preloader::Status status = run.form1->preloadStatus();
        QCOMPARE(status.waiting + status.running, 0);
    }
    QCOMPARE(DecoderMemory().inUse(), std::size_t{0});
    QVERIFY(run.errors.isEmpty());
}

QTEST_MAIN(TestWindowPreload)
#include "tst_windowpreload.moc"
