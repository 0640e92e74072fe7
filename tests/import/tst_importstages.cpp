// SPDX-License-Identifier: GPL-3.0-or-later
// The convert stage without a reader: a scripted conversion and runners that
// finish jobs in another order than they were given, as a parallel one may.
#include "tools/import/importstages.h"

#include "tests/support/importfixtures.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <thread>

#include <sys/stat.h>

using namespace zrnomat;

namespace {

// These numbers index plan.species and are also the picture's file name, so the oats in folder 2
// are 2/3.jpg. The literal 3.jpg in the tests below belongs to kOats.
constexpr int kOats = 3;     // five places: folders 0-4
constexpr int kMillet = 4;   // three places
constexpr int kSorghum = 0;  // three places

// Lists each species' places in ascending folder order and leaves the candidates to the test. The
// order matters: the tests expect the first usable source in the lowest folder.
ImportPlan EmptyPlan()
{
    ImportPlan plan;
    for (int item = 0; item < kItemCount; ++item) {
        for (int folder = 0; folder < kFolderCount; ++folder) {
            if (IsPictureAvailable(item, folder)) {
                plan.species[static_cast<std::size_t>(item)].places.push_back(folder);
            }
        }
    }
    return plan;
}

// Writes each source's name as its "photograph".
PhotoFileResult WriteSourceName(const ConvertJob& job)
{
    PhotoFileResult result;
    QFile file(job.output);
    // WriteOnly creates the file but not its folder, so a test must make the numbered folders
    // before it converts.
    if (!file.open(QIODevice::WriteOnly)) {
        result.writeFailed = true;
        return result;
    }
    file.write(job.source.toUtf8());
    result.format = QStringLiteral("JPEG");
    return result;
}

// A file that cannot be opened reads as empty, so comparing with a known text also fails when the
// picture is missing.
QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool MakeFolders(const QString& path)
{
    for (int folder = 0; folder < kFolderCount; ++folder) {
        if (!QDir().mkpath(QDir(path).filePath(QString::number(folder)))) {
            return false;
        }
    }
    return true;
}

// Converts every job in the given order, keeps the results, and only then reports them from last
// to first. Three jobs are converted as 0, 1, 2 and reported as 2, 1, 0, each with its own index
// so that the receiver can still tell which job is meant.
ConvertRunner Reversed()
{
    return [](const std::vector<ConvertJob>& jobs, const ConvertOneFn& convert, const ConvertDoneFn& done) {
        std::vector<PhotoFileResult> results;
        for (const ConvertJob& job : jobs) {
            results.push_back(convert(job));
        }
        // The index is unsigned, so it is tested before it is lowered: with no jobs the body never
        // runs, and with three it sees 2, 1 and 0 without wrapping round.
        for (std::size_t job = jobs.size(); job-- > 0;) {
            done(job, results[job]);
        }
    };
}

}  // namespace

class TestImportStages : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once per row,
    // so the two must be renamed together.
    void placesInOrder_data();
    void placesInOrder();
    void emptyPlacesFilled_data();
    void emptyPlacesFilled();
    void exchangeLeavesNoMomentWithoutObr();
};

void TestImportStages::placesInOrder_data()
{
    QTest::addColumn<bool>("reversed");
    QTest::newRow("one by one") << false;
    QTest::newRow("finished in reverse") << true;
}

// Eight oat sources for five places, the second and fourth unreadable: the
// next ones move up, the last is surplus and never read.
void TestImportStages::placesInOrder()
{
    QFETCH(bool, reversed);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    for (int folder = 0; folder < kFolderCount; ++folder) {
        QVERIFY(QDir(temp.path()).mkdir(QString::number(folder)));
    }
    ImportPlan plan;
    for (int item = 0; item < kItemCount; ++item) {
        for (int folder = 0; folder < kFolderCount; ++folder) {
            if (IsPictureAvailable(item, folder)) {
                plan.species[static_cast<std::size_t>(item)].places.push_back(folder);
            }
        }
    }
    for (int n = 1; n <= 8; ++n) {
        plan.species[kOats].candidates.push_back({QStringLiteral("oves %1").arg(n), {}, {}});
    }
    QSet<QString> read;
    ConvertSettings settings;
    settings.tempPath = temp.path();
    // Both rows have to meet the same expectations below, so neither the places nor the lists may
    // depend on the order in which jobs finish.
    settings.runner = reversed ? Reversed() : ConvertRunner();
    // Notes every source that is really opened. The set is changed without a lock, so a runner
    // used here has to call this from one thread at a time.
    settings.convert = [&](const ConvertJob& job) {
        read.insert(job.source);
        PhotoFileResult result;
        // An unreadable source returns a reason and writes nothing to job.output, so its place is
        // still free for a later source.
        if (job.source == QLatin1String("oves 2") || job.source == QLatin1String("oves 4")) {
            result.reason = QStringLiteral("vadný");
            return result;
        }
        return WriteSourceName(job);
    };
    QStringList placed;
    settings.placed = [&](const PlacedPhoto& photo) { placed << photo.target + u'=' + photo.source; };

    const ConversionOutcome outcome = ConvertPlan(plan, settings);
    QVERIFY(outcome.writeFailed.isEmpty());
    QCOMPARE(outcome.written, 5);
    // Sources 1, 3, 5, 6 and 7 land in folders 0 to 4, because 2 and 4 drop out and those behind
    // them move up. The list is compared in order, so the reports must come by folder even when
    // the jobs finish backwards.
    QCOMPARE(placed, QStringList({QStringLiteral("obr/0/3.jpg=oves 1"), QStringLiteral("obr/1/3.jpg=oves 3"),
                                  QStringLiteral("obr/2/3.jpg=oves 5"), QStringLiteral("obr/3/3.jpg=oves 6"),
                                  QStringLiteral("obr/4/3.jpg=oves 7")}));
    // The file on disk must hold the very source that was reported for it. The part after the
    // equals sign is that source's name, which the scripted conversion wrote as the content.
    for (int folder = 0; folder < 5; ++folder) {
        QFile file(QDir(temp.path()).filePath(QStringLiteral("%1/3.jpg").arg(folder)));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), placed[folder].section(u'=', 1));
    }
    QCOMPARE(outcome.bad.size(), std::size_t{2});
    QCOMPARE(outcome.bad[0].path, QStringLiteral("oves 2"));
    QCOMPARE(outcome.bad[1].path, QStringLiteral("oves 4"));
    QCOMPARE(outcome.surplus.size(), std::size_t{1});
    QCOMPARE(outcome.surplus[0].path, QStringLiteral("oves 8"));
    // Five written and two unreadable make seven. The eighth was not needed, so it must not have
    // been opened.
    QCOMPARE(read.size(), 7);
    QVERIFY(!read.contains(QStringLiteral("oves 8")));
    // Nothing left in the temporary folder but the set.
    QCOMPARE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
             kFolderCount + 1);
}

void TestImportStages::emptyPlacesFilled_data()
{
    QTest::addColumn<bool>("demo");  // the demonstration set is installed
    QTest::newRow("demonstration set installed") << true;
    QTest::newRow("no demonstration set") << false;
}

// Two oats for five places repeat in order; millet, without a photograph,
// gets the demonstration set's pictures, or the placeholder without them.
void TestImportStages::emptyPlacesFilled()
{
    QFETCH(bool, demo);
    QTemporaryDir temp;
    QTemporaryDir demoSet;
    QVERIFY(temp.isValid() && demoSet.isValid());
    QVERIFY(MakeFolders(temp.path()) && MakeFolders(demoSet.path()));
    QImage picture(16, 12, QImage::Format_RGB32);
    for (int folder = 0; folder < 3; ++folder) {
        // Each folder gets another shade, with red at 0, 40 and 80, so a picture taken from the
        // wrong folder differs in its bytes.
        picture.fill(QColor(40 * folder, 200, 90));
        QVERIFY(picture.save(QDir(demoSet.path()).filePath(QStringLiteral("%1/%2.jpg").arg(folder).arg(kMillet))));
    }
    ImportPlan plan = EmptyPlan();
    plan.species[kOats].candidates = {{QStringLiteral("oves a"), {}, {}}, {QStringLiteral("oves b"), {}, {}}};
    // Three sources for three places: the species that needs no filling and so must appear in none
    // of the lists.
    for (int n = 1; n <= 3; ++n) {
        plan.species[kSorghum].candidates.push_back({QStringLiteral("cirok %1").arg(n), {}, {}});
    }
    ConvertSettings settings;
    settings.tempPath = temp.path();
    settings.convert = WriteSourceName;
    settings.fill = true;
    settings.demoObrPath = demo ? demoSet.path() : QString();

    const ConversionOutcome outcome = ConvertPlan(plan, settings);
    QVERIFY(outcome.writeFailed.isEmpty());
    QCOMPARE(outcome.written, 5);
    const QDir set(temp.path());
    const char* oats[] = {"oves a", "oves b", "oves a", "oves b", "oves a"};
    for (int folder = 0; folder < 5; ++folder) {
        QCOMPARE(Contents(set.filePath(QStringLiteral("%1/3.jpg").arg(folder))), QByteArray(oats[folder]));
    }
    // The placeholder is a Qt resource, so it has to be linked into this test for the open to
    // succeed.
    QFile placeholder(QStringLiteral(":/zrnomat-import/neni.jpg"));
    QVERIFY(placeholder.open(QIODevice::ReadOnly));
    const QByteArray builtIn = placeholder.readAll();
    for (int folder = 0; folder < 3; ++folder) {
        const QString target = QStringLiteral("%1/%2.jpg").arg(folder).arg(kMillet);
        const QByteArray expected = demo ? Contents(QDir(demoSet.path()).filePath(target)) : builtIn;
        QCOMPARE(Contents(set.filePath(target)), expected);
    }
    QVERIFY(outcome.incomplete.isEmpty());
    QCOMPARE(outcome.repeated, QStringList{QStringLiteral("Oves: 2 fotografie na 5 míst, opakují se")});
    QVERIFY(outcome.standIns.contains(QStringLiteral("Proso: žádná fotografie, místo ní ukázkový obrázek")));
    QVERIFY(!outcome.standIns.join(u' ').contains(QStringLiteral("Čirok")));  // complete: neither list
    QCOMPARE(outcome.standIns.size(), kItemCount - 2);
    // The sheet names the repeat as one and the stand-in as what it is.
    const ContactSheetLabels labels = SheetLabels(outcome);
    // Places 0 and 1 hold the two originals, so index 2 is the first repeat, again of the first
    // source.
    QCOMPARE(labels[kOats][2], QStringLiteral("oves a (znovu)"));
    QCOMPARE(labels[kMillet][0], QStringLiteral("ukázkový obrázek"));

    // Without filling, the places stay empty and are listed.
    QTemporaryDir bare;
    // A fresh folder, since the pictures filled in above would otherwise hide the gaps.
    QVERIFY(bare.isValid() && MakeFolders(bare.path()));
    settings.tempPath = bare.path();
    settings.fill = false;
    const ConversionOutcome gaps = ConvertPlan(plan, settings);
    // Two sources take folders 0 and 1, so folder 2 is the first left empty.
    QVERIFY(!QFileInfo::exists(QDir(bare.path()).filePath(QStringLiteral("2/3.jpg"))));
    QVERIFY(gaps.repeated.isEmpty() && gaps.standIns.isEmpty());
    // Without filling, oats join the species that have nothing; sorghum alone is complete.
    QCOMPARE(gaps.incomplete.size(), kItemCount - 1);
}

// While a set is swapped in, another process looking for obr always finds it;
// the set it replaced is kept as the previous one, and the one before goes.
void TestImportStages::exchangeLeavesNoMomentWithoutObr()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir base(dir.path());
    const QString obr = base.filePath(QStringLiteral("obr"));
    const QString previous = base.filePath(QString::fromLatin1(kPreviousSetName));
    QVERIFY(QDir().mkpath(obr));
    QVERIFY(QFile(obr + QStringLiteral("/set")).open(QIODevice::WriteOnly));

    std::atomic<bool> done{false};
    std::atomic<int> looks{0};
    std::atomic<int> missing{0};
    // Encoded before the thread starts and only read by it, so the watcher needs no lock for the
    // path.
    const QByteArray path = QFile::encodeName(obr);
    std::thread watcher([&] {
        while (!done.load()) {
            struct stat info {};
            // lstat does not follow links, so a symbolic link standing in for obr would count as
            // missing even if it led to a folder.
            if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
                ++missing;
            }
            ++looks;
        }
    });
    constexpr int kSwaps = 300;
    // Failures in the loop are kept in this flag and checked after the join. A QVERIFY there would
    // return at once, and destroying a std::thread that was not joined ends the program.
    bool installed = true;
    for (int swap = 1; swap <= kSwaps && installed; ++swap) {
        const QString temp = base.filePath(QStringLiteral(".obr-import-%1").arg(swap));
        // Each set carries its own number, which later tells which set is where. The temporary
        // folder must be gone after the install, or the loop stops.
        installed = QDir().mkpath(temp) && test::WriteFile(temp + QStringLiteral("/set"), QByteArray::number(swap))
                    && InstallSet(temp, obr, true, previous) && !QFileInfo::exists(temp);
    }
    // Wait until the watcher has looked after the last swap too.
    const int seen = looks.load();
    QTRY_VERIFY(looks.load() > seen);
    done = true;
    watcher.join();
    QVERIFY(installed);
    QCOMPARE(missing.load(), 0);
    // After swap 300 obr holds 300 and the previous set 299, while 298 has gone. The first set,
    // whose file is empty, already goes at swap 2.
    QCOMPARE(Contents(obr + QStringLiteral("/set")), QByteArray::number(kSwaps));
    QCOMPARE(Contents(previous + QStringLiteral("/set")), QByteArray::number(kSwaps - 1));
    // Just obr and the previous set may remain. Hidden entries are included because the temporary
    // folders' names begin with a dot.
    QCOMPARE(base.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);

    // Restoring is an exchange too, and a second one undoes the first.
    QVERIFY(ExchangeFolders(previous, obr));
    QCOMPARE(Contents(obr + QStringLiteral("/set")), QByteArray::number(kSwaps - 1));
    QVERIFY(ExchangeFolders(previous, obr));
    QCOMPARE(Contents(obr + QStringLiteral("/set")), QByteArray::number(kSwaps));
}

// Runs with a QCoreApplication and no display, which is enough because QImage needs no window
// system.
QTEST_GUILESS_MAIN(TestImportStages)
#include "tst_importstages.moc"
