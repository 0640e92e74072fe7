// SPDX-License-Identifier: GPL-3.0-or-later
// The convert stage without a reader: a scripted conversion and runners that
// finish jobs in another order than they were given, as a parallel one may.
#include "tools/import/importstages.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace zrnomat;

namespace {

// The same number serves twice below: as the index into plan.species and as the file name in
// targets such as obr/0/3.jpg.
constexpr int kOats = 3;  // five places: folders 0-4

// Converts in the order given but reports from the last job to the first. Each result goes out
// with the index of its job, so the stage has to put results back by that index and not by the
// order in which they arrive.
ConvertRunner Reversed()
{
    return [](const std::vector<ConvertJob>& jobs, const ConvertOneFn& convert, const ConvertDoneFn& done) {
        std::vector<PhotoFileResult> results;
        for (const ConvertJob& job : jobs) {
            results.push_back(convert(job));
        }
        // The index is unsigned, so it is tested before it is lowered: three jobs report 2, 1, 0,
        // and an empty list does not enter the loop.
        for (std::size_t job = jobs.size(); job-- > 0;) {
            done(job, results[job]);
        }
    };
}

}  // namespace

class TestImportStages : public QObject {
    Q_OBJECT

private slots:
    void placesInOrder_data();
    void placesInOrder();
};

// Both rows are held to the same expectations, so the order in which jobs finish must not show in
// the outcome.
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
    // QFile does not create missing folders when it opens a file for writing, so these have to
    // exist before the conversion starts.
    for (int folder = 0; folder < kFolderCount; ++folder) {
        QVERIFY(QDir(temp.path()).mkdir(QString::number(folder)));
    }
    ImportPlan plan;
    // Every species gets its free places in ascending folder order, but candidates are added for
    // oats alone. The other species therefore have places and nothing to fill them.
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
    settings.runner = reversed ? Reversed() : ConvertRunner();
    // Stands in for the real conversion. It writes to the captured set without a lock, so a runner
    // used here must not call it from several threads at once.
    settings.convert = [&](const ConvertJob& job) {
        read.insert(job.source);
        PhotoFileResult result;
        // A reason without writeFailed marks a bad source, which the stage is expected to list and
        // replace with the next candidate. A failed write is reported separately through the flag.
        if (job.source == QLatin1String("oves 2") || job.source == QLatin1String("oves 4")) {
            result.reason = QStringLiteral("vadný");
            return result;
        }
        QFile file(job.output);
        if (!file.open(QIODevice::WriteOnly)) {
            result.writeFailed = true;
            return result;
        }
        // The source's name becomes the picture's content, so reading a finished file back tells
        // which source ended up in it.
        file.write(job.source.toUtf8());
        result.format = QStringLiteral("JPEG");
        return result;
    };
    QStringList placed;
    settings.placed = [&](const PlacedPhoto& photo) { placed << photo.target + u'=' + photo.source; };

    const ConversionOutcome outcome = ConvertPlan(plan, settings);
    QVERIFY(outcome.writeFailed.isEmpty());
    QCOMPARE(outcome.written, 5);
    // Traced: 1 takes folder 0; 2 fails, so 3 takes folder 1; 4 fails, so 5, 6 and 7 take folders
    // 2, 3 and 4. The comparison is ordered, so placements must be announced by folder even when
    // the jobs finish in reverse.
    QCOMPARE(placed, QStringList({QStringLiteral("obr/0/3.jpg=oves 1"), QStringLiteral("obr/1/3.jpg=oves 3"),
                                  QStringLiteral("obr/2/3.jpg=oves 5"), QStringLiteral("obr/3/3.jpg=oves 6"),
                                  QStringLiteral("obr/4/3.jpg=oves 7")}));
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
    // Five placed and two unreadable sources make seven.
    QCOMPARE(read.size(), 7);
    QVERIFY(!read.contains(QStringLiteral("oves 8")));
    // Nothing left in the temporary folder but the set.
    QCOMPARE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
             kFolderCount + 1);
}

QTEST_GUILESS_MAIN(TestImportStages)
#include "tst_importstages.moc"
