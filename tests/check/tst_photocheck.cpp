// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/catalogue.h"
#include "editions/black/blackedition.h"
#include "tests/support/exifblock.h"
#include "tests/support/jpegscans.h"
#include "tools/check/checkcommand.h"
#include "tools/check/contactsheet.h"
#include "tools/check/namebytes.h"
#include "tools/check/photocheck.h"
#include "tools/jpegwriter/jpegwriter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace zrnomat;

namespace {

// A sound photograph that costs next to nothing to write. The factors keep each channel below 256
// (47 * 5 = 235, 35 * 7 = 245, 82 * 3 = 246), so none wraps and the picture stays a smooth
// gradient.
QByteArray SmallJpeg()
{
    QImage image(48, 36, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixel(x, y, qRgb(x * 5, y * 7, (x + y) * 3));
        }
    }
    return EncodeJpeg(image);
}

// One flat colour survives lossy coding and scaling nearly unchanged, so a test can judge the
// whole picture by a single pixel.
QByteArray PlainJpeg(QColor colour, QSize size = {48, 36})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return EncodeJpeg(image);
}

// Makes the missing parent folders and overwrites a file already there, which lets a change
// replace one photograph of a complete folder. Empty `bytes` succeed too, since 0 bytes written
// equal a size of 0; "many" relies on that.
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// One change to a complete folder: "remove P", "photo P", "truncated P",
// "text P" (not a JPEG), "scans P" (a large progressive photograph of more
// scans than the loader takes in full), "rename P NEW", "folder P", "padded P BYTES" (a
// photograph followed by zeros), "many DIR N" (N files a quiz never reads),
// "link P TARGET" or "loop P" (a link to itself), "raw DIR NAME" (a photograph
// whose name is NAME's bytes, %XX-escaped, as a Windows zip leaves them).
// NEW is %XX-escaped too, so it can begin with a blank.
bool Apply(const QDir& base, const QString& change)
{
    // Each single blank separates two words, so no path in a change may contain one, and every
    // change needs a verb and at least one path. "%20" in a new name stays one word here and
    // becomes a blank only where the verb decodes it.
    const QStringList words = change.split(u' ');
    const QString& verb = words.at(0);
    const QString path = base.filePath(words.at(1));
    if (verb == QStringLiteral("remove")) {
        return QFile::remove(path);
    }
    if (verb == QStringLiteral("photo")) {
        return WriteFile(path, SmallJpeg());
    }
    if (verb == QStringLiteral("truncated")) {
        // Half a file still begins as a JPEG does, so the rows expect LoadError::Damaged for it,
        // where plain text gives NotJpeg.
        const QByteArray photo = SmallJpeg();
        return WriteFile(path, photo.left(photo.size() / 2));
    }
    if (verb == QStringLiteral("scans")) {
        // Large enough that a slot reads only its first scan.
        QImage image(3680, 2080, QImage::Format_RGB32);
        // A flat colour is enough here: the rows turn on the number of scans, not on what the
        // picture shows.
        image.fill(QColor(120, 140, 60));
        return WriteFile(path, EveryCoefficientItsOwnScan(image));
    }
    // "cut-after-dc P": a progressive photograph that breaks off after three quarters of its
    // bytes, so that its first scan is whole and its last ones are missing.
    if (verb == QStringLiteral("cut-after-dc")) {
        // A slot reads only its first scan, a small part of the file.
        QImage image(3680, 2080, QImage::Format_RGB32);
        // The detail gives the later scans bytes to hold. A flat picture would leave them almost
        // empty, and the cut below could then fall elsewhere than far behind the first scan.
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
            }
        }
        const QByteArray photo = ProgressiveJpeg(image, {});
        return WriteFile(path, photo.left(photo.size() * 3 / 4));
    }
    if (verb == QStringLiteral("text")) {
        return WriteFile(path, QByteArrayLiteral("Tady měla být fotografie ovsa.\n"));
    }
    if (verb == QStringLiteral("rename")) {
        // NEW replaces the last part of the path only and may belong to a folder as well as a
        // file: "rename obr/3 03" turns obr/3 into obr/03.
        return QFileInfo(path).dir().rename(QFileInfo(path).fileName(),
                                            QUrl::fromPercentEncoding(words.at(2).toUtf8()));
    }
    if (verb == QStringLiteral("folder")) {
        return QDir().mkpath(path);
    }
    if (verb == QStringLiteral("padded")) {
        QByteArray photo = SmallJpeg();
        // BYTES is the size of the finished file, not the number of zeros, so it has to exceed the
        // photograph's own size. A JPEG ends at its end marker, and the row with this verb expects
        // the zeros behind it to do no harm.
        photo.append(words.at(2).toLongLong() - photo.size(), '\0');
        return WriteFile(path, photo);
    }
    if (verb == QStringLiteral("many")) {
        for (int i = 1; i <= words.at(2).toInt(); ++i) {
            // The number is padded to four digits, so 1 gives IMG_0001.JPG. The files stay empty,
            // which keeps thousands of them quick to write.
            if (!WriteFile(QStringLiteral("%1/IMG_%2.JPG").arg(path).arg(i, 4, 10, QLatin1Char('0')), {})) {
                return false;
            }
        }
        return true;
    }
    if (verb == QStringLiteral("link")) {
        // The target becomes an absolute path under `base` and need not exist: "link fotky nikde"
        // leaves a dangling link.
        return QFile::link(base.filePath(words.at(2)), path);
    }
    if (verb == QStringLiteral("loop")) {
        return QFile::link(path, path);
    }
    if (verb == QStringLiteral("raw")) {
        // The name is put together and opened as bytes. Passed through a QString, a lone byte such
        // as %ED, which is not valid UTF-8, would not reach the disk as it is. The folder must
        // exist already, since fopen makes none.
        const QByteArray name = QFile::encodeName(path) + '/' + QByteArray::fromPercentEncoding(words.at(2).toLatin1());
        const QByteArray photo = SmallJpeg();
        FILE* file = std::fopen(name.constData(), "wb");
        const bool written =
            file != nullptr && std::fwrite(photo.constData(), 1, photo.size(), file) == std::size_t(photo.size());
        // fclose comes before `written` in the condition so that an opened file is closed even
        // after a short write; its result also tells whether the buffered bytes reached the file.
        return file != nullptr && std::fclose(file) == 0 && written;
    }
    // A misspelt verb fails the calling test through its QVERIFY2; otherwise the row would quietly
    // test an unchanged folder.
    return false;
}

// Every photograph the catalogue asks for, plus the placeholder.
void WriteCompleteFolder(const QString& base)
{
    for (int folder = 0; folder < kFolderCount; ++folder) {
        for (int item = 0; item < kItemCount; ++item) {
            // Mind the order of the arguments: IsPictureAvailable() takes the item first,
            // PicturePath() the folder. Slots without a picture get no file, because a photograph
            // there would be reported as an extra.
            if (IsPictureAvailable(item, folder)) {
                // QVERIFY returns from this helper alone: after a failure the calling test is
                // marked as failed but still goes on.
                QVERIFY(WriteFile(base + u'/' + QString::fromStdString(PicturePath(folder, item)), SmallJpeg()));
            }
        }
    }
    QVERIFY(WriteFile(base + u'/' + QString::fromStdString(PlaceholderPath()), SmallJpeg()));
}

// Serves every list whose entries have a `path`, such as the misnamed and the extra ones. The end
// iterator means not found, so a caller has to compare with it before using the result.
template <typename Entries>
auto FindPath(const Entries& entries, const QString& path)
{
    return std::find_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.path == path; });
}

QString Species(int item)
{
    // Built from pointer and length, so the name needs no terminating zero; the bytes are read as
    // UTF-8.
    return QString::fromUtf8(ItemNames[item].data(), static_cast<qsizetype>(ItemNames[item].size()));
}

// A quarter of the way down a fault mark's diagonal: on the cross, clear of its label.
QPoint CrossPoint(const QRect& slot)
{
    // The cross is taken to begin 10 pixels inside the slot. For a slot of 420 by 320 at 0,0 the
    // diagonal spans 400 by 300, and a quarter of it from 10,10 gives the point 110,85.
    const QPointF inner = QPointF(slot.topLeft()) + QPointF(10, 10);
    return (inner + QPointF(slot.width() - 20, slot.height() - 20) / 4).toPoint();
}

// The largest difference in any one channel: 0 for equal colours, and 3 for (33, 158, 60) against
// (30, 160, 60). Decoded photographs need such a measure, since JPEG does not give back exact
// values.
int ColourOff(QColor seen, QColor expected)
{
    return std::max({std::abs(seen.red() - expected.red()), std::abs(seen.green() - expected.green()),
                     std::abs(seen.blue() - expected.blue())});
}

}  // namespace

// What a row of folder_data() is about. The value decides which part of the PhotoCheck folder()
// searches for the row's path and error, and which parts it requires to be empty.
enum class Finding { None, Fault, Misnamed, Extra, Placeholder, NoObr };

// Lets both enums be columns of test data, which Qt Test keeps by meta type. The macro belongs at
// global scope, after the type it names.
Q_DECLARE_METATYPE(Finding)
Q_DECLARE_METATYPE(LoadError)

class TestPhotoCheck : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name: initTestCase() runs once before the others, and a slot
    // ending in _data fills the table for its namesake, which then runs once for each row.
    void initTestCase();
    void folder_data();
    void folder();
    void reportNamesSpecies();
    void rankingsCoverTheLargest();
    void arguments_data();
    void arguments();
    void program_data();
    void program();
    void programChecksWorkingDirectory();
    void sheet_data();
    void sheet();
    void sheetSlotsAreTheBlackEditions();

private:
    // Holds the photographs the shared sheet is drawn from; the folder is deleted together with
    // the test object.
    QTemporaryDir sheetDir_;
    // Drawn once in initTestCase(); the rows of sheet() only read pixels from it, so they do not
    // depend on one another.
    QImage sheet_;
};

// Colours of the contact sheet's fixture photographs.
constexpr QColor kPlainPhoto{30, 160, 60};
// Any two colours of this list differ by more than the 12 that sheet() tolerates, so no picture or
// mark can pass for another. The closest pair, kUprightTop and kFaultMark, is 30 apart in green
// and blue; a new colour has to keep such a distance.
constexpr QColor kWidePhoto{200, 120, 40};
constexpr QColor kPlaceholder{120, 40, 160};
constexpr QColor kUprightTop{220, 30, 30};
constexpr QColor kUprightBottom{30, 30, 220};
// This one and the next two are drawn by the contact sheet itself and come from no photograph, so
// they have to change along with its drawing.
constexpr QColor kBlack{0, 0, 0};
constexpr QColor kGreyedOut{205, 205, 205};
constexpr QColor kFaultMark{204, 0, 0};

// One sheet for all its rows: drawing it decodes the whole set.
void TestPhotoCheck::initTestCase()
{
    QVERIFY(sheetDir_.isValid());
    const QString base = sheetDir_.path();
    // The complete folder comes first: the writes below replace single photographs in it, and
    // Apply() needs files it can remove, cut and rename.
    WriteCompleteFolder(base);
    const QDir dir(base);
    QVERIFY(WriteFile(dir.filePath("obr/1/2.jpg"), PlainJpeg(kPlainPhoto)));
    // Twice as wide as high, so that fitting it into a slot without distortion leaves a band free
    // above and below.
    QVERIFY(WriteFile(dir.filePath("obr/2/8.jpg"), PlainJpeg(kWidePhoto, {920, 460})));
    QVERIFY(WriteFile(dir.filePath("obr/neni.jpg"), PlainJpeg(kPlaceholder)));
    // Stored lying on its side: the top half is on the left, EXIF turns it.
    QImage sideways(80, 40, QImage::Format_RGB32);
    sideways.fill(kUprightBottom);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            sideways.setPixelColor(x, y, kUprightTop);
        }
    }
    JpegWriteOptions turned;
    // Orientation 6 asks for a quarter turn clockwise, which brings the left edge to the top: the
    // stored 80 by 40 becomes 40 by 80, with 40 rows of each colour. The sheet's rows look 25
    // pixels above and below the centre, well inside either half.
    turned.app1 = test::ExifBlock::withOrientation(6).bytes();
    QVERIFY(WriteJpegFile(sideways, dir.filePath("obr/0/3.jpg"), turned));
    // One fault of each kind for the sheet to mark: a missing, a damaged and a misnamed
    // photograph. Their rows in sheet_data() name the species first, so obr/6/12.jpg is found
    // there as 12, 6.
    for (const char* change : {"remove obr/6/12.jpg", "truncated obr/3/3.jpg", "rename obr/0/5.jpg 5.JPG"}) {
        QVERIFY2(Apply(dir, QString::fromUtf8(change)), change);
    }
    sheet_ = DrawContactSheet(base);
    // When this fails Qt Test skips all the other test functions, so sheet() never reads from a
    // null image.
    QVERIFY(!sheet_.isNull());
}

// Rows of test data stay a row a line.
// clang-format off
void TestPhotoCheck::folder_data()
{
    QTest::addColumn<QStringList>("changes");  // applied to a complete folder, see Apply()
    // 1 when something keeps the quiz from showing every picture, 0 otherwise; extra files alone
    // leave it at 0.
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<Finding>("finding");      // the finding the row is about
    QTest::addColumn<QString>("path");         // its path
    QTest::addColumn<LoadError>("error");      // for a fault or the placeholder
    QTest::addColumn<QString>("renameTo");     // for a misnamed entry
    QTest::addColumn<QString>("reportLine");   // part of one line of the report

    const auto none = LoadError::None;
    // The number 43 stands in folder() as well, as the count of wanted photographs, so a change to
    // the catalogue has to be made in both places.
    QTest::newRow("complete") << QStringList{} << 0 << Finding::None << QString() << none << QString()
                              << QStringLiteral("V pořádku: kvíz ukáže všech 43 fotografií i zástupný obrázek.");
    QTest::newRow("one missing") << QStringList{"remove obr/6/12.jpg"} << 1 << Finding::Fault << "obr/6/12.jpg"
                                 << LoadError::Missing << QString()
                                 << QStringLiteral("obr/6/12.jpg – Kukuřice pukancová: ");
    QTest::newRow("truncated") << QStringList{"truncated obr/1/1.jpg"} << 1 << Finding::Fault << "obr/1/1.jpg"
                               << LoadError::Damaged << QString() << QStringLiteral("obr/1/1.jpg – Ječmen dvouřadý: ");
    // A slot reads only the first scan and would show this photograph; the enlarged view needs the
    // later ones. The row fails if the check tries the slot's decoding alone.
    QTest::newRow("too many scans for the enlarged view") << QStringList{"scans obr/1/1.jpg"} << 1 << Finding::Fault
                                                          << "obr/1/1.jpg" << LoadError::Damaged << QString()
                                                          << QStringLiteral("ve zvětšeném zobrazení: progresivní");
    // Here too the slot's decoding finds all it reads, and only the enlarged view meets the
    // missing end.
    QTest::newRow("cut short after its DC scans") << QStringList{"cut-after-dc obr/1/1.jpg"} << 1 << Finding::Fault
                                                  << "obr/1/1.jpg" << LoadError::Damaged << QString()
                                                  << QStringLiteral("ve zvětšeném zobrazení: soubor je neúplný");
    QTest::newRow("text named .jpg") << QStringList{"text obr/3/3.jpg"} << 1 << Finding::Fault << "obr/3/3.jpg"
                                     << LoadError::NotJpeg << QString() << QStringLiteral("obr/3/3.jpg – Oves: ");
    QTest::newRow("5.JPG") << QStringList{"rename obr/0/5.jpg 5.JPG"} << 1 << Finding::Misnamed << "obr/0/5.JPG"
                           << none << "5.jpg"
                           << QStringLiteral("obr/0/5.JPG – Pšenice ozimá osinatá: přejmenujte na „5.jpg“");
    QTest::newRow("5.jpeg") << QStringList{"rename obr/0/5.jpg 5.jpeg"} << 1 << Finding::Misnamed << "obr/0/5.jpeg"
                            << none << "5.jpg"
                            << QStringLiteral("obr/0/5.jpeg – Pšenice ozimá osinatá: přejmenujte na „5.jpg“");
    QTest::newRow("05.jpg") << QStringList{"rename obr/0/5.jpg 05.jpg"} << 1 << Finding::Misnamed << "obr/0/05.jpg"
                            << none << "5.jpg"
                            << QStringLiteral("obr/0/05.jpg – Pšenice ozimá osinatá: přejmenujte na „5.jpg“");
    QTest::newRow("7.jpg.jpg") << QStringList{"rename obr/4/7.jpg 7.jpg.jpg"} << 1 << Finding::Misnamed
                               << "obr/4/7.jpg.jpg" << none << "7.jpg"
                               << QStringLiteral("obr/4/7.jpg.jpg – Žito seté: přejmenujte na „7.jpg“");
    // A folder under a look-alike name still counts as found: folder() requires obrFound to be
    // true here, and expects it false only when nothing resembles obr, as with "fotky" below.
    QTest::newRow("folder Obr") << QStringList{"rename obr Obr"} << 1 << Finding::Misnamed << "Obr" << none << "obr"
                                << QStringLiteral("Složka se jmenuje „Obr“, kvíz ale hledá „obr“");
    QTest::newRow("folder OBR") << QStringList{"rename obr OBR"} << 1 << Finding::Misnamed << "OBR" << none << "obr"
                                << QStringLiteral("CHYBA: složka se jmenuje „OBR“ místo „obr“.");
    // The new name is the last part of the path alone, "3" and not "obr/3", for folders as for
    // files.
    QTest::newRow("folder 03") << QStringList{"rename obr/3 03"} << 1 << Finding::Misnamed << "obr/03" << none << "3"
                               << QStringLiteral("obr/03: přejmenujte na „3“");
    QTest::newRow("no photograph expected") << QStringList{"photo obr/2/5.jpg"} << 0 << Finding::Extra
                                            << "obr/2/5.jpg" << none << QString()
                                            << QStringLiteral("obr/2/5.jpg – Pšenice ozimá osinatá: ve složce 2 "
                                                              "tento druh fotografii nemá");
    // The same name as in the "5.JPG" row above, but with 5.jpg still in place: the quiz has its
    // photograph, so the look-alike is merely an extra and the status stays 0.
    QTest::newRow("look-alike beside the right file") << QStringList{"photo obr/0/5.JPG"} << 0 << Finding::Extra
                                                      << "obr/0/5.JPG" << none << QString()
                                                      << QStringLiteral("kvíz čte „5.jpg“, tento soubor ne");
    QTest::newRow("unknown species") << QStringList{"photo obr/6/13.jpg"} << 0 << Finding::Extra << "obr/6/13.jpg"
                                     << none << QString() << QStringLiteral("druh číslo 13 kvíz nezná");
    // The path is empty because the placeholder's trouble is kept in a field of its own,
    // placeholderError; the list of faults has to stay empty in these rows.
    QTest::newRow("missing placeholder") << QStringList{"remove obr/neni.jpg"} << 1 << Finding::Placeholder
                                         << QString() << LoadError::Missing << QString()
                                         << QStringLiteral("černé vydání bez něj hlásí chybu u každé otázky");
    QTest::newRow("damaged placeholder") << QStringList{"truncated obr/neni.jpg"} << 1 << Finding::Placeholder
                                         << QString() << LoadError::Damaged << QString()
                                         << QStringLiteral("zástupný obrázek neni.jpg je vadný");
    QTest::newRow("NENI.JPG") << QStringList{"rename obr/neni.jpg NENI.JPG"} << 1 << Finding::Misnamed
                              << "obr/NENI.JPG" << none << "neni.jpg"
                              << QStringLiteral("obr/NENI.JPG: přejmenujte na „neni.jpg“");
    QTest::newRow("není.jpg precomposed") << QStringList{"rename obr/neni.jpg nen\u00ed.jpg"} << 1
                                          << Finding::Misnamed << "obr/nen\u00ed.jpg" << none << "neni.jpg"
                                          << QStringLiteral("obr/nen\u00ed.jpg: přejmenujte na „neni.jpg“");
    // As macOS and some archivers write it: i followed by a combining acute.
    QTest::newRow("není.jpg decomposed") << QStringList{"rename obr/neni.jpg neni\u0301.jpg"} << 1
                                         << Finding::Misnamed << "obr/neni\u0301.jpg" << none << "neni.jpg"
                                         << QStringLiteral("obr/neni\u0301.jpg: přejmenujte na „neni.jpg“");
    QTest::newRow("není.jpg decomposed beside neni.jpg") << QStringList{"photo obr/neni\u0301.jpg"} << 0
                                                         << Finding::Extra << "obr/neni\u0301.jpg" << none
                                                         << QString()
                                                         << QStringLiteral("kvíz čte „neni.jpg“, tento soubor ne");
    QTest::newRow("leading blank") << QStringList{"rename obr/0/5.jpg %205.jpg"} << 1 << Finding::Misnamed
                                   << "obr/0/ 5.jpg" << none << "5.jpg"
                                   << QStringLiteral("obr/0/ 5.jpg – Pšenice ozimá osinatá: přejmenujte na „5.jpg“");
    // The byte ED is í in CP1250 and, before a full stop, not valid UTF-8. The expected path holds
    // the converted name rather than the bytes on the disk, and the report has to name the
    // encoding it was read in.
    QTest::newRow("není.jpg in CP1250") << QStringList{"remove obr/neni.jpg", "raw obr nen%ED.jpg"} << 1
                                        << Finding::Misnamed << "obr/nen\u00ed.jpg" << none << "neni.jpg"
                                        << QStringLiteral("obr/není.jpg (název převeden z CP1250): přejmenujte na „neni.jpg“");
    // In CP852 the byte E7 is š and A0 is á, while CP1250 would read them as ç and a no-break
    // space. The row therefore fails if every name that is not UTF-8 is taken for CP1250.
    QTest::newRow("stray name in CP852") << QStringList{"raw obr/2 P%E7enice%20bezosinat%A0.jpg"} << 0 << Finding::Extra
                                         << "obr/2/Pšenice bezosinatá.jpg" << none << QString()
                                         << QStringLiteral("obr/2/Pšenice bezosinatá.jpg (název převeden z CP852): název fotografie");
    // After the line break this name reads like the report's good verdict. The report has to write
    // the break as a backslash and n, so that a file's name cannot begin a line of its own.
    QTest::newRow("newline in a name") << QStringList{"raw obr/1 x%0AV%20po%C5%99%C3%A1dku.jpg"} << 0 << Finding::Extra
                                       << "obr/1/x\nV pořádku.jpg" << none << QString()
                                       << QStringLiteral("  obr/1/x\\nV pořádku.jpg: název fotografie");
    // U+FF15 is the full-width form of 5: a digit to the reader, but another character than the
    // one in the quiz's file name.
    QTest::newRow("full-width digit") << QStringList{"rename obr/0/5.jpg \uFF15.jpg"} << 1 << Finding::Misnamed
                                      << "obr/0/\uFF15.jpg" << none << "5.jpg"
                                      << QStringLiteral("obr/0/\uFF15.jpg – Pšenice ozimá osinatá: přejmenujte");
    // The order of the two changes matters: the folder cannot be made while a file holds its name.
    QTest::newRow("folder named 5.jpg") << QStringList{"remove obr/0/5.jpg", "folder obr/0/5.jpg"} << 1
                                        << Finding::Fault << "obr/0/5.jpg" << LoadError::NotAFile << QString()
                                        << QStringLiteral("obr/0/5.jpg – Pšenice ozimá osinatá: ");
    QTest::newRow("folder named neni.jpg") << QStringList{"remove obr/neni.jpg", "folder obr/neni.jpg"} << 1
                                           << Finding::Placeholder << QString() << LoadError::NotAFile << QString()
                                           << QStringLiteral("zástupný obrázek neni.jpg je vadný");
    // The report lists 10 of the 3000 files and sums up the other 2990, which also keeps it below
    // the 80 lines folder() allows.
    QTest::newRow("thousands of unrelated files") << QStringList{"many obr/0 3000"} << 0 << Finding::Extra
                                                  << "obr/0/IMG_0001.JPG" << none << QString()
                                                  << QStringLiteral("  … a ještě 2990, celkem 3000\n");
    // 1572864 bytes are 1.5 times 1048576, written with the Czech decimal comma as 1,50 MiB. The
    // padding makes this file far larger than the other photographs, so it appears in the ranking
    // by size.
    QTest::newRow("size in Czech") << QStringList{"padded obr/2/8.jpg 1572864"} << 0 << Finding::None << QString()
                                   << none << QString()
                                   << QStringLiteral("1,50 MiB  obr/2/8.jpg – Pšenice bezosinatá");
    QTest::newRow("no obr") << QStringList{"rename obr fotky"} << 1 << Finding::NoObr << QString() << none
                            << QString() << QStringLiteral("CHYBA: složka obr neexistuje.");
    QTest::newRow("obr is a file") << QStringList{"rename obr fotky", "text obr"} << 1 << Finding::NoObr << QString()
                                   << none << QString() << QStringLiteral("„obr“ je soubor, ne složka");
    QTest::newRow("obr is a link loop") << QStringList{"rename obr fotky", "loop obr"} << 1 << Finding::NoObr
                                        << QString() << none << QString()
                                        << QStringLiteral("CHYBA: „obr“ je odkaz, který vede v kruhu");
}
// clang-format on

void TestPhotoCheck::folder()
{
    QFETCH(QStringList, changes);
    QFETCH(int, exitStatus);
    QFETCH(Finding, finding);
    QFETCH(QString, path);
    QFETCH(LoadError, error);
    QFETCH(QString, renameTo);
    QFETCH(QString, reportLine);

    // Each row gets a folder of its own, so its changes cannot reach another row.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WriteCompleteFolder(dir.path());
    for (const QString& change : changes) {
        QVERIFY2(Apply(QDir(dir.path()), change), qPrintable(change));
    }

    const PhotoCheck check = CheckPhotoFolder(dir.path());
    QCOMPARE(check.wantedCount, 43);
    QCOMPARE(check.quizShowsEverything() ? 0 : 1, exitStatus);

    // Only the finding the row is about, so a stray verdict elsewhere shows.
    QCOMPARE(check.obrFound, finding != Finding::NoObr);
    // A misnamed file or a missing obr may also leave wanted photographs unread, so the faults are
    // left open in those rows. In all others without an expected fault the list must be empty, and
    // a failure prints the path of the first entry.
    if (finding != Finding::Fault && finding != Finding::Misnamed && finding != Finding::NoObr) {
        QVERIFY2(check.faults.empty(), qPrintable(check.faults.empty() ? QString() : check.faults.front().path));
    }
    // Checked both ways: each list has entries in the rows about it and none in any other. A
    // look-alike sorted into the wrong list therefore fails twice.
    QCOMPARE(check.misnamed.empty(), finding != Finding::Misnamed);
    QCOMPARE(check.extras.empty(), finding != Finding::Extra);
    // Misnamed rows make no claim about the placeholder, since in some of them it is the misnamed
    // file itself; nor do rows without obr, the folder it lies in.
    if (finding == Finding::Placeholder) {
        QCOMPARE(check.placeholderError, error);
    } else if (finding != Finding::Misnamed && finding != Finding::NoObr) {
        QCOMPARE(check.placeholderError, LoadError::None);
    }
    if (finding == Finding::Fault) {
        // Exactly one: a single bad file must not be listed twice, for instance once for the slot
        // and once for the enlarged view.
        QCOMPARE(check.faults.size(), std::size_t(1));
        QCOMPARE(check.faults.front().path, path);
        QCOMPARE(check.faults.front().error, error);
        QVERIFY(!check.faults.front().reason.isEmpty());
    } else if (finding == Finding::Misnamed) {
        const auto misnamed = FindPath(check.misnamed, path);
        QVERIFY2(misnamed != check.misnamed.end(), qPrintable(path));
        QCOMPARE(misnamed->renameTo, renameTo);
    } else if (finding == Finding::Extra) {
        // Searched for rather than compared with the first entry, because a row such as "thousands
        // of unrelated files" yields many extras.
        QVERIFY2(FindPath(check.extras, path) != check.extras.end(), qPrintable(path));
    }

    const QString report = FormatCheckReport(check, dir.path());
    QVERIFY2(report.contains(reportLine), qPrintable(report));
    // The verdict on the last line, within a screenful or two of it whatever lies in the folder.
    QCOMPARE(report.trimmed().section(u'\n', -1), CheckVerdict(check));
    // The verdict's first word and the exit status have to agree, so that a person reading the
    // report and a script reading the status learn the same.
    QCOMPARE(CheckVerdict(check).startsWith(QStringLiteral("CHYBA")), exitStatus != 0);
    QVERIFY2(report.count(u'\n') < 80, qPrintable(report.left(2000)));
    RemoveTree(QFile::encodeName(dir.path()));  // QDir leaves names that are not UTF-8
}

void TestPhotoCheck::reportNamesSpecies()
{
    // A fault line carries the quiz's own reason, so the teacher reads what
    // the error box would say.
    QTemporaryDir dir;
    WriteCompleteFolder(dir.path());
    QVERIFY(QFile::remove(dir.filePath("obr/5/7.jpg")));
    const PhotoCheck check = CheckPhotoFolder(dir.path());
    QCOMPARE(check.faults.size(), std::size_t(1));
    // The expected reason comes from the loader itself and not from a literal, so the wording may
    // change without touching this test, while a check that words its reasons differently fails.
    const LoadResult quiz = LoadJpegFile(dir.filePath("obr/5/7.jpg"), DecodeRequest{kCheckBox});
    QCOMPARE(check.faults.front().reason, quiz.reason);
    QVERIFY(FormatCheckReport(check, dir.path())
                .contains(QStringLiteral("obr/5/7.jpg – %1: %2").arg(Species(7), quiz.reason)));
}

void TestPhotoCheck::rankingsCoverTheLargest()
{
    QTemporaryDir dir;
    WriteCompleteFolder(dir.path());
    // 900 by 700 pixels of a busy pattern compress badly, so this file is sure to outweigh all the
    // 48 by 36 ones around it and to lead the ranking by size.
    QImage big(900, 700, QImage::Format_RGB32);
    for (int y = 0; y < big.height(); ++y) {
        for (int x = 0; x < big.width(); ++x) {
            big.setPixel(x, y, qRgb((x * y) % 256, (x ^ y) % 256, (x * 13 + y * 7) % 256));
        }
    }
    QVERIFY(WriteJpegFile(big, dir.filePath("obr/2/8.jpg")));

    // The second argument limits each ranking to three entries, far fewer than the photographs in
    // the folder, so the sizes below show that the limit is kept.
    const PhotoCheck check = CheckPhotoFolder(dir.path(), 3);
    QCOMPARE(check.largest.size(), std::size_t(3));
    QCOMPARE(check.slowest.size(), std::size_t(3));
    QCOMPARE(check.largest.front().path, QStringLiteral("obr/2/8.jpg"));
    QCOMPARE(check.largest.front().item, 8);
    QVERIFY(check.largest.front().bytes >= check.largest.back().bytes);
    // Which photograph decodes slowest depends on the machine and the moment, so only the order is
    // checked and no path; equal times are allowed.
    QVERIFY(check.slowest.front().decodeNs >= check.slowest.back().decodeNs);
    QVERIFY(FormatCheckReport(check, dir.path()).contains(QStringLiteral("obr/2/8.jpg – %1").arg(Species(8))));
}

// clang-format off
void TestPhotoCheck::arguments_data()
{
    QTest::addColumn<QStringList>("changes");    // applied to a complete folder in @, see Apply()
    QTest::addColumn<QStringList>("arguments");  // @ stands for that folder
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QString>("message");  // on stderr for a usage error, else in the report

    const QStringList none;
    QTest::newRow("unknown option") << none << QStringList{"--fix"} << 2
                                    << QStringLiteral("neznámý přepínač „--fix“");
    QTest::newRow("two folders") << none << QStringList{".", "."} << 2 << QStringLiteral("nejvýš jednu složku");
    QTest::newRow("no such folder") << none << QStringList{"/nonexistent/zrnomat"} << 2
                                    << QStringLiteral("složka „/nonexistent/zrnomat“ neexistuje");
    // Behind "--" a word that begins with a dash is a folder. The message therefore complains of a
    // folder that does not exist, not of an unknown option.
    QTest::newRow("folder after --") << none << QStringList{"--", "-x"} << 2
                                     << QStringLiteral("složka „-x“ neexistuje");
    QTest::newRow("a file as the folder") << none << QStringList{"@/obr/neni.jpg"} << 2
                                          << QStringLiteral("„@/obr/neni.jpg“ je soubor, ne složka");
    // Told apart from a folder that does not exist: here a part of the path does exist but is a
    // file, so nothing can lie below it.
    QTest::newRow("a path through a file") << none << QStringList{"@/obr/neni.jpg/obr"} << 2
                                           << QStringLiteral("cesta „@/obr/neni.jpg/obr“ vede přes soubor");
    QTest::newRow("link loop") << QStringList{"loop kruh"} << QStringList{"@/kruh"} << 2
                               << QStringLiteral("„@/kruh“ je odkaz, který vede v kruhu zpět sám na sebe");
    QTest::newRow("dangling link") << QStringList{"link fotky nikde"} << QStringList{"@/fotky"} << 2
                                   << QStringLiteral("„@/fotky“ je odkaz na „@/nikde“, který neexistuje");
    // The expected text runs on to the line break after @, so the suggested command has to name
    // the parent folder and nothing more.
    QTest::newRow("the obr folder itself") << none << QStringList{"@/obr"} << 2
                                           << QStringLiteral("„@/obr“ je sama složka s fotografiemi; zadejte "
                                                             "složku, která ji obsahuje:\n  zrnomat-check @\n");
    QTest::newRow("a misnamed obr itself") << QStringList{"rename obr Obr"} << QStringList{"@/Obr"} << 2
                                           << QStringLiteral("„@/Obr“ je sama složka s fotografiemi");
    // The name "fotky" gives nothing away, so the folder has to be recognised by what lies in it.
    QTest::newRow("an obr by its contents") << QStringList{"rename obr fotky"} << QStringList{"@/fotky"} << 2
                                            << QStringLiteral("„@/fotky“ je sama složka s fotografiemi");
    // The counterpart of the row above: one empty folder called 1 is too little to take @ for the
    // photo folder itself. It is checked as usual, so the status is 1 and the message stands in
    // the report.
    QTest::newRow("a bare folder 1 is no photo folder") << QStringList{"rename obr fotky", "folder 1"}
                                                        << QStringList{"@"} << 1
                                                        << QStringLiteral("CHYBA: složka obr neexistuje.");
    QTest::newRow("--sheet without a file") << none << QStringList{"@", "--sheet"} << 2
                                            << QStringLiteral("přepínač --sheet potřebuje název souboru");
    // The photographs in @ are in order, yet the status is 2 and arguments() requires an empty
    // standard output: a sheet that cannot be saved stops the command without a report.
    QTest::newRow("--sheet into no folder") << none << QStringList{"--sheet", "@/nic/p.png", "@"} << 2
                                            << QStringLiteral("přehled fotografií nelze uložit: složka „@/nic“ "
                                                              "neexistuje");
    // This row also covers the spelling with an equals sign, where the file is part of the
    // option's own word.
    QTest::newRow("--sheet onto a folder") << none << QStringList{"--sheet=@/obr", "@"} << 2
                                           << QStringLiteral("přehled fotografií nelze uložit: „@/obr“ je složka");
}
// clang-format on

void TestPhotoCheck::arguments()
{
    QFETCH(QStringList, changes);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitStatus);
    QFETCH(QString, message);

    QTemporaryDir dir;
    WriteCompleteFolder(dir.path());
    for (const QString& change : changes) {
        QVERIFY2(Apply(QDir(dir.path()), change), qPrintable(change));
    }
    // The folder's path is known only now, so @ is filled in both in the arguments and in the
    // message that quotes them.
    arguments.replaceInStrings(QStringLiteral("@"), dir.path());
    message.replace(QStringLiteral("@"), dir.path());

    QString outText;
    QString errText;
    QTextStream out(&outText);
    QTextStream err(&errText);
    // Runs the command inside the test with two strings for its streams, which shows what goes to
    // standard output and what to standard error; program() starts the real executable.
    QCOMPARE(RunCheckCommand(arguments, out, err), exitStatus);
    out.flush();
    err.flush();
    const bool usage = exitStatus == kCheckUsage;
    QVERIFY2((usage ? errText : outText).contains(message), qPrintable(errText + outText));
    // Holds both ways: a usage error leaves standard output empty, and any other outcome has to
    // print something there.
    QCOMPARE(outText.isEmpty(), usage);
}

// clang-format off
void TestPhotoCheck::program_data()
{
    // Unlike the changes of the other tables this is no text for Apply() but the path of a
    // photograph to remove.
    QTest::addColumn<QString>("fault");  // empty: the complete folder
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QString>("outputPart");

    QTest::newRow("complete") << QString() << QStringList{"@"} << 0 << QStringLiteral("V pořádku");
    QTest::newRow("missing photograph") << "obr/2/0.jpg" << QStringList{"@"} << 1
                                        << QStringLiteral("obr/2/0.jpg – Čirok");
    QTest::newRow("two folders") << QString() << QStringList{"@", "@"} << 2 << QStringLiteral("nejvýš jednu složku");
    QTest::newRow("unknown option") << QString() << QStringList{"-v"} << 2 << QStringLiteral("neznámý přepínač");
    QTest::newRow("help") << QString() << QStringList{"--help"} << 0 << QStringLiteral("Návratový kód:");
    // ZRNOMAT_VERSION is joined to the literals beside it, so it has to be defined as a quoted
    // string. The line break makes sure that nothing follows the version on its line.
    QTest::newRow("version") << QString() << QStringList{"--version"} << 0
                             << QStringLiteral("zrnomat-check " ZRNOMAT_VERSION "\n");
    // The missing photograph sets the status to 1, but the sheet is still written, with the fault
    // marked. The name with ř and á also shows that a path beyond ASCII survives the command line.
    QTest::newRow("contact sheet") << "obr/3/1.jpg" << QStringList{"--sheet", "@/přehled.png", "@"} << 1
                                   << QStringLiteral("Přehled fotografií: @/přehled.png\n");
}
// clang-format on

void TestPhotoCheck::program()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitStatus);
    QFETCH(QString, outputPart);

    QTemporaryDir dir;
    WriteCompleteFolder(dir.path());
    if (!fault.isEmpty()) {
        QVERIFY(QFile::remove(dir.filePath(fault)));
    }
    arguments.replaceInStrings(QStringLiteral("@"), dir.path());
    outputPart.replace(QStringLiteral("@"), dir.path());

    // As from a console without a desktop, or from cron or sudo without a
    // runtime folder: the checker needs neither, and says nothing about them.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"}) {
        environment.remove(QString::fromLatin1(name));
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(ZRNOMAT_CHECK_EXE), arguments);
    // False when the program could not be started as well as when it runs longer than a minute, so
    // both end the test here.
    QVERIFY(process.waitForFinished(60000));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    // Both streams are searched together, so outputPart may be on either. Outside usage errors
    // standard error must be empty, which is checked on its own below.
    const QString output = QString::fromUtf8(process.readAllStandardOutput()) + errors;
    QVERIFY2(output.contains(outputPart), qPrintable(output));
    QCOMPARE(process.exitCode(), exitStatus);
    if (exitStatus != kCheckUsage) {
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
    }
    if (arguments.contains(QStringLiteral("--sheet"))) {
        const QImage written(dir.filePath(QStringLiteral("přehled.png")), "PNG");
        QVERIFY(!written.isNull());
        // The slot is named by species, then folder: obr/3/1.jpg is 1, 3. The mark is drawn and
        // PNG keeps it without loss, so the colour has to match exactly, without the tolerance
        // sheet() gives to photographs.
        QCOMPARE(ColourOff(written.pixelColor(CrossPoint(ContactSheetSlot(1, 3))), kFaultMark), 0);
    }
}

void TestPhotoCheck::programChecksWorkingDirectory()
{
    QTemporaryDir dir;
    WriteCompleteFolder(dir.path());
    QVERIFY(QFile::remove(dir.filePath("obr/neni.jpg")));

    QProcess process;
    process.setWorkingDirectory(dir.path());
    // Started without arguments, so the working directory set above is the only hint at the folder
    // to check.
    process.start(QStringLiteral(ZRNOMAT_CHECK_EXE), {});
    QVERIFY(process.waitForFinished(60000));
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(output.contains(QStringLiteral("chybí zástupný obrázek neni.jpg")), qPrintable(output));
    QCOMPARE(process.exitCode(), 1);
}

// clang-format off
void TestPhotoCheck::sheet_data()
{
    QTest::addColumn<int>("row");  // a species, or kSheetPlaceholderRow
    QTest::addColumn<int>("folder");
    QTest::addColumn<QPoint>("offset");  // from the slot's centre
    QTest::addColumn<bool>("onCross");   // instead: on the mark of a fault, see CrossPoint()
    QTest::addColumn<QColor>("colour");

    // A default QPoint is 0,0, which as an offset means the slot's centre itself.
    const QPoint centre;
    QTest::newRow("photograph at its centre") << 2 << 1 << centre << false << kPlainPhoto;
    QTest::newRow("large photograph fitted: centre") << 8 << 2 << centre << false << kWidePhoto;
    // 125 pixels above the centre lies over the fitted picture but still inside the slot.
    // Stretched to fill the slot, the photograph would show its own colour there instead of black.
    QTest::newRow("large photograph fitted: not stretched") << 8 << 2 << QPoint(0, -125) << false << kBlack;
    QTest::newRow("turned upright: top") << 3 << 0 << QPoint(0, -25) << false << kUprightTop;
    QTest::newRow("turned upright: bottom") << 3 << 0 << QPoint(0, 25) << false << kUprightBottom;
    QTest::newRow("unused by the catalogue") << 0 << 3 << centre << false << kGreyedOut;
    QTest::newRow("unused maize slot") << 9 << 2 << QPoint(100, 80) << false << kGreyedOut;
    // With onCross set the offset is not used, so `centre` merely fills the column in this row and
    // the next two.
    QTest::newRow("missing photograph") << 12 << 6 << centre << true << kFaultMark;
    QTest::newRow("damaged photograph") << 3 << 3 << centre << true << kFaultMark;
    QTest::newRow("misnamed photograph") << 5 << 0 << centre << true << kFaultMark;
    QTest::newRow("placeholder") << kSheetPlaceholderRow << 4 << centre << false << kPlaceholder;
}
// clang-format on

void TestPhotoCheck::sheet()
{
    QFETCH(int, row);
    QFETCH(int, folder);
    QFETCH(QPoint, offset);
    QFETCH(bool, onCross);
    QFETCH(QColor, colour);

    const QRect slot = ContactSheetSlot(row, folder);
    // Comes before the pixel is read: outside the image pixelColor() returns an invalid colour
    // whose channels are 0, which could pass for kBlack.
    QVERIFY(QRect(QPoint(), sheet_.size()).contains(slot));
    const QPoint at = onCross ? CrossPoint(slot) : slot.center() + offset;
    const QColor seen = sheet_.pixelColor(at);
    // Allows 12 a channel for what JPEG coding and scaling change; the message gives the point and
    // both colours, as a bare comparison would not tell where the sheet differs.
    QVERIFY2(ColourOff(seen, colour) <= 12,
             qPrintable(
                 QStringLiteral("at %1,%2: %3, expected %4").arg(at.x()).arg(at.y()).arg(seen.name(), colour.name())));
}

void TestPhotoCheck::sheetSlotsAreTheBlackEditions()
{
    // The sheet keeps slot sizes of its own, one for each folder, while the quiz takes them from
    // the edition's layout. This test ties the two together, so that changing one of them alone
    // fails.
    const BlackEdition edition;
    const auto names = edition.SlotNames();
    for (int folder = 0; folder < kFolderCount; ++folder) {
        const auto rows = edition.QuizLayout().rows;
        // The names are C strings, so their text is compared with strcmp; == would compare two
        // addresses.
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const ControlRow& control) {
            return std::strcmp(control.name, names[static_cast<std::size_t>(folder)]) == 0;
        });
        // Ends the test when the layout has no control of that name, before the next line would
        // read through the end iterator.
        QVERIFY(row != rows.end());
        // Only the size has to agree; where a slot lies on the sheet is the sheet's own affair.
        QCOMPARE(kSheetSlotSizes[static_cast<std::size_t>(folder)], row->geometry.size());
    }
}

// Supplies main(), which creates the application object before the test object and then runs the
// slots. The moc file has to be included below the class, because it refers to its full
// definition.
QTEST_MAIN(TestPhotoCheck)
#include "tst_photocheck.moc"
