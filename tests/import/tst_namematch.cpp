// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/import/namematch.h"

#include <QTest>

using namespace zrnomat;

namespace {

// Catalogue numbers, so a row reads as the species it means.
constexpr int kSorghum = 0;
constexpr int kTwoRowBarley = 1;
constexpr int kSixRowBarley = 2;
constexpr int kOats = 3;
constexpr int kMillet = 4;
constexpr int kAwnedWheat = 5;
constexpr int kTriticale = 6;
constexpr int kRye = 7;
constexpr int kAwnlessWheat = 8;
constexpr int kDentMaize = 9;
constexpr int kSweetMaize = 10;
// Number 11 has no constant here; it appears only as a plain number in the row for all four
// maizes.
constexpr int kPopcornMaize = 12;

}  // namespace

// Lets a test table hold the kind in a column and QFETCH read it back. The macro must stand at
// global scope, outside any namespace.
Q_DECLARE_METATYPE(SpeciesMatch::Kind)

class TestSpeciesName : public QObject {
    Q_OBJECT

private slots:
    void names_data();
    void names();
    void fileAndFolder_data();
    void fileAndFolder();
    void trailingNumber_data();
    void trailingNumber();
    void photoStem_data();
    void photoStem();
};

// Each row gives the full expected result. A found species has its number and no candidates;
// otherwise the item is -1, and the candidates say which species the name might have meant.
void TestSpeciesName::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<SpeciesMatch::Kind>("kind");
    QTest::addColumn<int>("item");
    // Lists are compared element by element, so several candidates must be given in ascending
    // catalogue order.
    QTest::addColumn<QList<int>>("candidates");

    const auto found = SpeciesMatch::Kind::Found;
    const auto unknown = SpeciesMatch::Kind::Unknown;
    const auto ambiguous = SpeciesMatch::Kind::Ambiguous;
    QTest::newRow("plain") << QStringLiteral("oves") << found << kOats << QList<int>{};
    QTest::newRow("underscore and number") << QStringLiteral("Oves_2") << found << kOats << QList<int>{};
    QTest::newRow("half the diacritics") << QStringLiteral("jecmen dvouradý") << found << kTwoRowBarley << QList<int>{};
    QTest::newRow("number in brackets") << QStringLiteral("Kukurice cukrova (4)") << found << kSweetMaize
                                        << QList<int>{};
    QTest::newRow("exactly as catalogued")
        << QStringLiteral("Ječmen víceřadý") << found << kSixRowBarley << QList<int>{};
    QTest::newRow("capitals with diacritics") << QStringLiteral("ČIROK") << found << kSorghum << QList<int>{};
    // The letters are followed by separate combining marks, U+030C and U+0301, as some file
    // systems store them. The name must match like one typed with single characters.
    QTest::newRow("decomposed diacritics") << QStringLiteral("Z\u030Cito sete\u0301") << found << kRye << QList<int>{};
    QTest::newRow("dashes for blanks") << QStringLiteral("psenice-ozima-osinata-03") << found << kAwnedWheat
                                       << QList<int>{};
    // Word borders are not needed for a match: the name counts even when its words are run
    // together.
    QTest::newRow("blanks dropped") << QStringLiteral("PšeniceBezosinatá") << found << kAwnlessWheat << QList<int>{};
    QTest::newRow("square brackets, extra blanks")
        << QStringLiteral("  kukuřice  koňský   zub [12] ") << found << kDentMaize << QList<int>{};
    QTest::newRow("number glued on") << QStringLiteral("kukuricepukancova7") << found << kPopcornMaize << QList<int>{};

    // A genus shared by several species is not guessed at: every species it fits is returned and
    // none is chosen.
    QTest::newRow("genus of two") << QStringLiteral("jecmen") << ambiguous << -1
                                  << QList<int>{kTwoRowBarley, kSixRowBarley};
    // The 2 is a photograph's number and does not pick the second maize; all four remain
    // candidates.
    QTest::newRow("genus of four, numbered")
        << QStringLiteral("Kukuřice (2)") << ambiguous << -1 << QList<int>{9, 10, 11, 12};
    QTest::newRow("wheat without its kind")
        << QStringLiteral("psenice") << ambiguous << -1 << QList<int>{kAwnedWheat, kAwnlessWheat};

    QTest::newRow("camera name") << QStringLiteral("IMG_4711") << unknown << -1 << QList<int>{};
    // Without its number only the letter P is left, with which both Proso and Pšenice begin. One
    // letter must not count as an abbreviation, so there are no candidates.
    QTest::newRow("camera letter starts a species") << QStringLiteral("P1000123") << unknown << -1 << QList<int>{};
    QTest::newRow("only a number") << QStringLiteral("12") << unknown << -1 << QList<int>{};
    QTest::newRow("empty") << QString() << unknown << -1 << QList<int>{};
    // The start of a single species' name is not accepted, yet that species comes back as a hint.
    // The kind stays Unknown, so a caller must not take a candidate for a match.
    QTest::newRow("abbreviation is not taken") << QStringLiteral("zito") << unknown << -1 << QList<int>{kRye};
    QTest::newRow("longer than the name") << QStringLiteral("ovesný") << unknown << -1 << QList<int>{};
    // A number is dropped only from the end. Here more text follows it, so the name stays as it is
    // and fits nothing.
    QTest::newRow("number inside the name") << QStringLiteral("oves2 fotka") << unknown << -1 << QList<int>{};
    QTest::newRow("English name") << QStringLiteral("oats") << unknown << -1 << QList<int>{};

    QTest::newRow("Windows copy") << QStringLiteral("Oves - kopie") << found << kOats << QList<int>{};
    // Three endings go one after another: the copy's number, the copy mark and the photograph's
    // own number, until only Oves is left.
    QTest::newRow("Windows copy, numbered") << QStringLiteral("Oves 2 - kopie (2)") << found << kOats << QList<int>{};
    QTest::newRow("Windows 10 copy, en dash")
        << QStringLiteral("Proso \u2013 kopie") << found << kMillet << QList<int>{};
    // The second word is shared with rye, „Žito seté“, so it is the first word that must decide.
    QTest::newRow("botanical: Proso seté") << QStringLiteral("Proso seté 1") << found << kMillet << QList<int>{};
    QTest::newRow("botanical: Oves setý") << QStringLiteral("Oves setý") << found << kOats << QList<int>{};
    QTest::newRow("botanical: Čirok obecný") << QStringLiteral("cirok obecny") << found << kSorghum << QList<int>{};
    QTest::newRow("botanical: Ječmen setý dvouřadý")
        << QStringLiteral("Ječmen setý dvouřadý (3)") << found << kTwoRowBarley << QList<int>{};
    QTest::newRow("Latin: Avena sativa") << QStringLiteral("Avena_sativa_2") << found << kOats << QList<int>{};
    // Wheat crossed with rye (Secale), and neither of them.
    QTest::newRow("Latin: Triticale") << QStringLiteral("Triticale 3") << found << kTriticale << QList<int>{};
    QTest::newRow("Latin: Triticosecale") << QStringLiteral("triticosecale") << found << kTriticale << QList<int>{};
    QTest::newRow("Latin: Zea mays everta")
        << QStringLiteral("Zea mays everta") << found << kPopcornMaize << QList<int>{};
    // The Latin name leaves three maizes, not the four that „Kukuřice“ gives: number 11 is not
    // among them.
    QTest::newRow("Latin genus of the maizes")
        << QStringLiteral("Zea mays") << ambiguous << -1 << QList<int>{kDentMaize, kSweetMaize, kPopcornMaize};

    // Adds a row for a misspelt name: still unknown, with the intended species as its one
    // candidate. The prefix of the row's name is part of the test, because names() reads it to
    // know that the near miss flag must be set.
    auto nearMiss = [](const QString& name, int item) {
        QTest::newRow(qPrintable(QStringLiteral("near miss: ") + name))
            << name << SpeciesMatch::Kind::Unknown << -1 << QList<int>{item};
    };
    // Begins „Oves setý“: a hint as an abbreviation is one.
    QTest::newRow("Ovess") << QStringLiteral("Ovess") << unknown << -1 << QList<int>{kOats};
    nearMiss(QStringLiteral("Ovees"), kOats);
    nearMiss(QStringLiteral("Prosso 2"), kMillet);
    nearMiss(QStringLiteral("jecmen dvouradi"), kTwoRowBarley);
    // Two slips, y for i and a doubled t, are still forgiven in a name this long. The short
    // „Ovcee“ below is also two letters off and gets no hint.
    nearMiss(QStringLiteral("psenice ozima osynatta"), kAwnedWheat);
    // One letter from „Pšenice osinatá“, two from „Pšenice bezosinatá“: a slip
    // as near to two species is no hint at all.
    QTest::newRow("near two species") << QStringLiteral("psenice zosinata") << unknown << -1 << QList<int>{};
    QTest::newRow("two letters off a short name") << QStringLiteral("Ovcee") << unknown << -1 << QList<int>{};
}

void TestSpeciesName::names()
{
    QFETCH(QString, name);
    QFETCH(SpeciesMatch::Kind, kind);
    QFETCH(int, item);
    QFETCH(QList<int>, candidates);

    const SpeciesMatch match = MatchSpecies(name);
    QCOMPARE(match.kind, kind);
    QCOMPARE(match.item, item);
    QCOMPARE(match.candidates, candidates);
    // The expected flag comes from the row's name. „near two species“ does not begin with „near
    // miss“, so it must be false there.
    QCOMPARE(match.nearMiss, QByteArray(QTest::currentDataTag()).startsWith("near miss"));
}

void TestSpeciesName::fileAndFolder_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("item");  // -1: not imported
    QTest::addColumn<bool>("conflict");
    QTest::addColumn<bool>("fromFolder");  // the species or the reported problem comes from the folder

    QTest::newRow("file names it") << QStringLiteral("Oves 3") << QStringLiteral("Fotky") << kOats << false << false;
    // The camera's name says nothing, so the folder's species is used and reported as coming from
    // the folder.
    QTest::newRow("folder names it") << QStringLiteral("IMG_4711") << QStringLiteral("Žito seté") << kRye << false
                                     << true;
    // When both name the same species the file counts as the source, not the folder.
    QTest::newRow("both agree") << QStringLiteral("oves_1") << QStringLiteral("Oves") << kOats << false << false;
    // The file alone fits two barleys, and the folder's species is one of them, so this is an
    // answer and no conflict.
    QTest::newRow("folder settles an ambiguous file")
        << QStringLiteral("Ječmen (2)") << QStringLiteral("Ječmen dvouřadý") << kTwoRowBarley << false << true;
    // On a conflict the item is still the file's species, with the folder's reported beside it.
    QTest::newRow("file and folder disagree")
        << QStringLiteral("proso") << QStringLiteral("Oves") << kMillet << true << false;
    // Nothing is imported, but the source is still the folder, because its ambiguous name is the
    // problem to report.
    QTest::newRow("ambiguous folder, nameless file")
        << QStringLiteral("DSC_0001") << QStringLiteral("Kukuřice") << -1 << false << true;
    QTest::newRow("nothing anywhere") << QStringLiteral("DSC_0001") << QStringLiteral("Downloads") << -1 << false
                                      << false;
}

void TestSpeciesName::fileAndFolder()
{
    QFETCH(QString, file);
    QFETCH(QString, folder);
    QFETCH(int, item);
    QFETCH(bool, conflict);
    QFETCH(bool, fromFolder);

    const PhotoSpecies species = SpeciesOfPhoto(file, folder);
    QCOMPARE(species.conflict, conflict);
    if (conflict) {
        QCOMPARE(species.match.item, item);
        // The table has no column for the folder's species, so a conflict row must use an oats
        // folder, as the present one does.
        QCOMPARE(species.folderItem, kOats);
        return;
    }
    // The item counts only for a found species. Unknown and ambiguous both become -1, the table's
    // mark for not imported.
    QCOMPARE(species.match.kind == SpeciesMatch::Kind::Found ? species.match.item : -1, item);
    // When neither name gave anything there is no source to compare. An ambiguous folder also has
    // item -1 but does have a source, so it is still checked.
    if (item >= 0 || species.source != PhotoSpecies::Source::None) {
        QCOMPARE(species.source == PhotoSpecies::Source::Folder, fromFolder);
    }
}

void TestSpeciesName::trailingNumber_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("number");

    // The braces give the value the column's exact type. Qt Test rejects a plain int in a qint64
    // column. -1 stands for no number.
    QTest::newRow("none") << QStringLiteral("Oves") << qint64{-1};
    QTest::newRow("underscore") << QStringLiteral("Oves_2") << qint64{2};
    QTest::newRow("brackets") << QStringLiteral("Oves (10)") << qint64{10};
    // Leading zeros do not make the number octal: 0042 is 42.
    QTest::newRow("leading zeros") << QStringLiteral("IMG_0042") << qint64{42};
    QTest::newRow("inside only") << QStringLiteral("2 oves") << qint64{-1};
    // The 2 belongs to the copy mark and goes with it, so the copy keeps the photograph's number
    // 3.
    QTest::newRow("copy of a numbered one") << QStringLiteral("Oves 3 - kopie (2)") << qint64{3};
}

void TestSpeciesName::trailingNumber()
{
    QFETCH(QString, name);
    QFETCH(qint64, number);
    QCOMPARE(TrailingNumber(name), number);
}

void TestSpeciesName::photoStem_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("stem");

    QTest::newRow("plain") << QStringLiteral("Oves 2.jpg") << QStringLiteral("Oves 2");
    // A file manager that hides known extensions shows this as „Oves 2.jpg“, so the second one is
    // easily added unseen. Both must go.
    QTest::newRow("hidden double extension") << QStringLiteral("Oves 2.jpg.jpg") << QStringLiteral("Oves 2");
    // The two extensions may differ, and capitals count as well.
    QTest::newRow("mixed double extension") << QStringLiteral("IMG_1.HEIC.jpeg") << QStringLiteral("IMG_1");
    // Only the picture's extension is removed. What follows the earlier dot is „ 3“, part of the
    // name, and cutting there would lose the number.
    QTest::newRow("a dot in the name stays")
        << QStringLiteral("Ječmen dvouř. 3.png") << QStringLiteral("Ječmen dvouř. 3");
    QTest::newRow("no extension") << QStringLiteral("Oves") << QStringLiteral("Oves");
}

void TestSpeciesName::photoStem()
{
    QFETCH(QString, fileName);
    QFETCH(QString, stem);
    QCOMPARE(PhotoStem(fileName), stem);
}

// Runs without any application object, which is enough for functions that only take and return
// strings. A test that needs an event loop would need another main macro.
QTEST_APPLESS_MAIN(TestSpeciesName)
#include "tst_namematch.moc"
