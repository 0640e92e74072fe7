// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/catalogue.h"

#include <QDir>
#include <QTest>

using namespace zrnomat;

// Qt Test runs the private slots as tests, except that a slot ending in _data supplies rows to the
// slot it is named after, which then runs once per row. No slot leaves state behind for another,
// so their order does not matter.
class TestCatalogue : public QObject {
    Q_OBJECT

private slots:
    void availability_data();
    void availability();
    void foldersZeroAndOneAgree();
    void maizeOnlyInFolderSix();
    void onlyAFlagOfOneCounts();
    void paths_data();
    void paths();
    void choiceListOrder();
    void namesAreTheChoices();
};

// QFETCH looks columns up by name and type, so the names and types here must match those in
// availability(). Values in a row follow the column order: item, folder, expected result.
void TestCatalogue::availability_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<int>("folder");
    QTest::addColumn<bool>("available");

    QTest::newRow("sorghum folder 0") << 0 << 0 << true;
    QTest::newRow("sorghum folder 2") << 0 << 2 << true;
    QTest::newRow("sorghum folder 3") << 0 << 3 << false;
    QTest::newRow("awned wheat lacks folder 2") << 5 << 2 << false;
    QTest::newRow("awned wheat has folder 3") << 5 << 3 << true;
    QTest::newRow("awned wheat has folder 4") << 5 << 4 << true;
    QTest::newRow("two-row barley folder 5") << 1 << 5 << true;
    QTest::newRow("rye folder 5") << 7 << 5 << true;
    QTest::newRow("oats folder 5") << 3 << 5 << false;
    QTest::newRow("millet folder 2, as the stored row has it") << 4 << 2 << true;
    QTest::newRow("millet folder 3") << 4 << 3 << false;
    QTest::newRow("popcorn folder 6") << 12 << 6 << true;
    // Valid items end at 12, so 13 is the first index past the end; the query must answer false
    // for it.
    QTest::newRow("item out of range") << 13 << 0 << false;
    QTest::newRow("folder out of range") << 0 << 7 << false;
}

void TestCatalogue::availability()
{
    QFETCH(int, item);
    QFETCH(int, folder);
    QFETCH(bool, available);
    QCOMPARE(IsPictureAvailable(item, folder), available);
}

void TestCatalogue::foldersZeroAndOneAgree()
{
    for (int item = 0; item < kItemCount; ++item) {
        QCOMPARE(IsPictureAvailable(item, 0), IsPictureAvailable(item, 1));
    }
}

// Checks the rule in both directions and pins the total, so adding or removing a photograph means
// updating the count.
void TestCatalogue::maizeOnlyInFolderSix()
{
    int photographs = 0;
    for (int item = 0; item < kItemCount; ++item) {
        const bool maize = item >= 9;
        for (int folder = 0; folder < kFolderCount; ++folder) {
            const bool available = IsPictureAvailable(item, folder);
            photographs += available ? 1 : 0;
            if (available) {
                // An available picture must be in folder 6 exactly when the item is maize: item 12
                // in folder 6 compares true with true, item 5 in folder 3 false with false.
                QCOMPARE(folder == 6, maize);
            }
        }
        // The check above passes over missing pictures, so this one makes sure each maize item
        // really has its folder 6 picture. The item number is the failure message, since a loop
        // has no row name to report.
        QVERIFY2(maize == IsPictureAvailable(item, 6), qPrintable(QString::number(item)));
    }
    QCOMPARE(photographs, 43);
}

void TestCatalogue::onlyAFlagOfOneCounts()
{
    // The table holds plain integers; a row is read only through the query,
    // which must treat every value but 1 as "no photograph".
    for (const auto& row : PictureAvailability) {
        for (int flag : row) {
            QVERIFY(flag == 0 || flag == 1);
        }
    }
}

void TestCatalogue::paths_data()
{
    QTest::addColumn<int>("folder");
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("path");

    QTest::newRow("first") << 0 << 0 << "obr/0/0.jpg";
    QTest::newRow("two digits, no leading zero") << 6 << 12 << "obr/6/12.jpg";
    // Maize has no picture in folder 3, yet a path is still expected: building a path does not
    // depend on availability.
    QTest::newRow("folder 3 item 12") << 3 << 12 << "obr/3/12.jpg";
    QTest::newRow("single digit item") << 5 << 7 << "obr/5/7.jpg";
}

void TestCatalogue::paths()
{
    QFETCH(int, folder);
    QFETCH(int, item);
    QFETCH(QString, path);
    // PicturePath takes the folder first, while IsPictureAvailable takes the item first; both are
    // ints, so the compiler will not catch a swap. Expected paths are converted because Windows
    // uses backslashes.
    QCOMPARE(QString::fromStdString(PicturePath(folder, item)), QDir::toNativeSeparators(path));
    QCOMPARE(QString::fromStdString(PlaceholderPath()), QDir::toNativeSeparators(QStringLiteral("obr/neni.jpg")));
}

void TestCatalogue::choiceListOrder()
{
    // This is Czech alphabetical order, with Č near the front and Ž last. Sorting by code point
    // would put Č after Z.
    const QStringList expected = {
        "Čirok",
        "Ječmen dvouřadý",
        "Ječmen víceřadý",
        "Kukuřice cukrová",
        "Kukuřice koňský zub",
        "Kukuřice obecná",
        "Kukuřice pukancová",
        "Oves",
        "Proso",
        "Pšenice bezosinatá",
        "Pšenice ozimá osinatá",
        "Tritikale",
        "Žito seté",
    };
    QStringList actual;
    for (std::string_view entry : ChoiceList) {
        // A string_view need not end in a null character, so the length is passed explicitly.
        actual << QString::fromUtf8(entry.data(), static_cast<qsizetype>(entry.size()));
    }
    QCOMPARE(actual, expected);
}

void TestCatalogue::namesAreTheChoices()
{
    // A beginner can only answer right if every answer key is in the list.
    QStringList names;
    QStringList choices;
    for (int i = 0; i < kItemCount; ++i) {
        names << QString::fromUtf8(ItemNames[i].data(), static_cast<qsizetype>(ItemNames[i].size()));
        choices << QString::fromUtf8(ChoiceList[i].data(), static_cast<qsizetype>(ChoiceList[i].size()));
    }
    // Positions must be checked before sorting, which loses the link between item number and name.
    QCOMPARE(names.at(3), QStringLiteral("Oves"));
    QCOMPARE(names.at(9), QStringLiteral("Kukuřice koňský zub"));
    names.sort();
    choices.sort();
    // Comparing sorted lists ignores order but still catches a missing, misspelt or duplicated
    // entry.
    QCOMPARE(names, choices);
}

// Creates main() without an application object. The moc include that follows is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
