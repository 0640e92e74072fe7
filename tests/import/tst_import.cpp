// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/exifblock.h"
#include "tests/support/importfixtures.h"

#include "core/catalogue.h"
#include "photos/jpegloader.h"
#include "photos/picturefit.h"
#include "tools/check/checkcommand.h"
#include "tools/check/contactsheet.h"
#include "tools/check/namebytes.h"
#include "tools/check/photocheck.h"
#include "tools/import/importcommand.h"
#include "tools/jpegwriter/jpegwriter.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImageWriter>
#include <QMap>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

#include <libheif/heif.h>

using namespace zrnomat;
using test::Distance;
using test::Heic;
using test::kBottomLeft;
using test::kBottomRight;
using test::kTopLeft;
using test::kTopRight;
using test::LinesNaming;
using test::Photo;
using test::Quadrants;
using test::StoredFor;
using test::WriteFile;

namespace {

// Stored so that a viewer honouring the EXIF orientation shows `upright`:
// 6 means "turn 90° clockwise to view", 8 "turn 90° anticlockwise".
QByteArray TurnedJpeg(const QImage& upright, int orientation)
{
    const QImage stored = StoredFor(upright, orientation);
    JpegWriteOptions options;
    // Little loss here, so that the colour tolerance in formats() is left for the import's own
    // work.
    options.quality = 95;
    options.app1 = test::ExifBlock::withOrientation(orientation).bytes();
    return EncodeJpeg(stored, options);
}

// The profile as cameras and editors embed it: APP2 "ICC_PROFILE" right
// after the start of image, here in two chunks to be put back together.
QByteArray WithIccProfile(const QByteArray& jpeg, const QByteArray& profile)
{
    QByteArray segments;
    const qsizetype half = profile.size() / 2;
    const QByteArray chunks[2] = {profile.left(half), profile.mid(half)};
    for (int i = 0; i < 2; ++i) {
        // The length counts its own two bytes, the 12 of the tag, the two of number and total, and
        // the chunk, but not the marker. A 300-byte chunk gives 316, written 01 3C.
        const qsizetype length = 2 + 12 + 2 + chunks[i].size();
        segments += QByteArray("\xFF\xE2", 2);
        segments += static_cast<char>(length >> 8);
        segments += static_cast<char>(length & 0xFF);
        // The 12 includes the closing zero byte, which is part of the tag.
        segments += QByteArray("ICC_PROFILE\0", 12);
        // Chunks are numbered from 1, followed by their total.
        segments += static_cast<char>(i + 1);
        segments += static_cast<char>(2);
        segments += chunks[i];
    }
    // The first two bytes are the start of image; the profile goes between them and the rest.
    return jpeg.left(2) + segments + jpeg.mid(2);
}

QByteArray Png(const QImage& image)
{
    QByteArray bytes;
    // Writing to memory lets tests cut the bytes short before they reach a file. A colour space
    // set on the image is written into the PNG, which the Display P3 case needs.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.write(image);
    return bytes;
}

// Made here by libheif's own HEVC encoder (x265 on Debian 12). A turned one
// is stored turned and carries the rotation HEIF uses (irot), not EXIF.

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened looks the same as an empty one, so callers test for empty
    // bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The markers before the first scan: what tells baseline from progressive
// and whether an EXIF block came along.
QList<int> Markers(const QByteArray& jpeg)
{
    QList<int> markers;
    // Past the start of image, which has no length field.
    qsizetype pos = 2;
    while (pos + 4 <= jpeg.size() && static_cast<uchar>(jpeg[pos]) == 0xFF) {
        const int marker = static_cast<uchar>(jpeg[pos + 1]);
        markers << marker;
        // Coded picture data follows the scan header and has no length to step by, so the walk
        // ends here with the marker still listed.
        if (marker == 0xDA) {
            break;
        }
        // The stated length includes its own two bytes but not the marker: a length of 16 moves 18
        // bytes on.
        pos += 2 + ((static_cast<uchar>(jpeg[pos + 2]) << 8) | static_cast<uchar>(jpeg[pos + 3]));
    }
    return markers;
}

// A 1 × 1 GIF of `frames` frames, written by hand: Qt writes no GIF.
QByteArray Gif(int frames)
{
    // The lengths are given with the literals because the zero bytes would otherwise end them
    // early.
    QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff", 19);
    // Only an animation gets the loop extension; a single frame stays an ordinary still picture.
    if (frames > 1) {
        gif += QByteArray("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    }
    for (int frame = 0; frame < frames; ++frame) {
        gif += QByteArray("\x21\xf9\x04\x00\x0a\x00\x00\x00", 8);
        gif += QByteArray("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15);
    }
    return gif + ';';
}

// Each photograph different, as a teacher's are: a repeat is told by its bytes.
void WriteDistinctSet(const QString& dir)
{
    for (int item = 0; item < kItemCount; ++item) {
        for (int folder = 0; folder < kFolderCount; ++folder) {
            if (IsPictureAvailable(item, folder)) {
                const QString name =
                    QString::fromUtf8(ItemNames[item].data(), static_cast<qsizetype>(ItemNames[item].size()));
                // The size carries both numbers: item 3 in folder 1 is 41 × 33 pixels, so no two
                // files have the same bytes. File names count from 1 where folders count from 0.
                // QVERIFY leaves only this helper, so callers must ask currentTestFailed()
                // afterwards.
                QVERIFY(WriteFile(QStringLiteral("%1/%2 %3.jpg").arg(dir, name).arg(folder + 1),
                                  EncodeJpeg(Quadrants({40 + folder, 30 + item}))));
            }
        }
    }
}

// What one run of the program left behind.
struct Run {
    // Stays -1 when the program did not finish in time or was ended by a signal; the tests tell
    // that from its own exit codes by asking for 0 or more.
    int code = -1;
    QString out;
    QString err;
};

// As from cron or sudo: no runtime folder, which Qt would complain about.
QProcessEnvironment WithoutRuntimeFolder()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    return environment;
}

// Runs the real program and waits for its end, so relative paths in the arguments and in its
// messages are those of the working directory.
Run RunImport(const QStringList& arguments, const QString& workingDirectory,
              const QProcessEnvironment& environment = WithoutRuntimeFolder())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingDirectory);
    process.start(QStringLiteral(ZRNOMAT_IMPORT_EXE), arguments);
    Run run;
    // A FIFO opened for reading without care would hold the program here.
    if (!process.waitForFinished(120'000)) {
        process.kill();
        process.waitForFinished();
        // The output is left out: a run that had to be killed is told by its code of -1.
        return run;
    }
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Every file under `dir`, hidden ones too, with its bytes; a temporary folder
// of the import is left out when asked.
QMap<QString, QByteArray> Snapshot(const QString& dir, bool withImportFolders = true)
{
    // Keyed by relative path and sorted, so two snapshots are equal exactly when names and bytes
    // are, whatever order the walk took. Folders themselves are not listed, and a missing `dir`
    // gives an empty map.
    QMap<QString, QByteArray> files;
    // Links to folders are not followed, so a loop of links cannot keep the walk going.
    QDirIterator walk(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = QDir(dir).relativeFilePath(walk.next());
        if (!withImportFolders && path.startsWith(QString::fromLatin1(kImportTempPrefix))) {
            continue;
        }
        files.insert(path, ReadFile(walk.filePath()));
    }
    return files;
}

// The temporary folders lying directly in `dir`. An empty list means that the import cleaned up
// after itself.
QStringList ImportFolders(const QString& dir)
{
    return QDir(dir).entryList({QString::fromLatin1(kImportTempPrefix) + u'*'}, QDir::Dirs | QDir::Hidden);
}

// A photograph for every slot, named as a teacher would, in three kinds.
void WriteMixedSet(const QString& dir, QSize size)
{
    // One spelling per item, in catalogue order: capitals, missing accents, underscores and
    // hyphens must all lead to the right species. The position in this list is the item number, so
    // the order must not change.
    static const char* const names[kItemCount] = {"cirok",
                                                  "Ječmen dvouřadý",
                                                  "jecmen_viceradý",
                                                  "OVES",
                                                  "Proso",
                                                  "psenice ozima osinata",
                                                  "Tritikale",
                                                  "Žito seté",
                                                  "Pšenice bezosinatá",
                                                  "kukurice konsky zub",
                                                  "Kukuřice cukrová",
                                                  "kukuřice-obecná",
                                                  "Kukuřice pukancová"};
    const QImage picture = Quadrants(size);
    // Encoded once and written many times, which keeps large sets quick to make. The two JPEGs
    // differ in how they are stored: one turned, one upright.
    const QByteArray kinds[3] = {TurnedJpeg(picture, 6), Png(picture), TurnedJpeg(picture, 1)};
    const QString suffixes[3] = {QStringLiteral(".JPG"), QStringLiteral(".png"), QStringLiteral(".jpeg")};
    int made = 0;
    for (int item = 0; item < kItemCount; ++item) {
        for (int folder = 0; folder < kFolderCount; ++folder) {
            if (!IsPictureAvailable(item, folder)) {
                continue;
            }
            // Counts the files written, not the slots passed, so the kinds take turns without a
            // gap: .JPG, .png, .jpeg, then .JPG again.
            const int kind = made++ % 3;
            // The folder number in brackets starts at 0 here, so the numbers in the names need not
            // start at 1.
            const QString base = QStringLiteral("%1/%2 (%3)").arg(dir, QString::fromUtf8(names[item])).arg(folder);
            QVERIFY(WriteFile(base + suffixes[kind], kinds[kind]));
        }
    }
}

}  // namespace

// Tests the import from outside, as a separate program working on real files. initTestCase() fills
// three source folders and imports each once; the formats, places, badInputs and teachersFolder
// tests then only look at those results, each row at one detail, so their rows stay cheap. The
// remaining tests change or interrupt a set and make folders of their own for it. What is checked
// is the report, the exit code and the files left on disk.
class TestImport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void formats_data();
    void formats();
    void places_data();
    void places();
    void badInputs_data();
    void badInputs();
    void badInputsLeaveTheRest();
    void completeSetAndReplace();
    void interrupted_data();
    void interrupted();
    void usage_data();
    void usage();
    void endings();
    void teachersFolder_data();
    void teachersFolder();
    void teachersFolderOutcome();
    void replaceKeepsTheWorkingSet();
    void setForThisUser();
    void cleanupTestCase();

private:
    // Shared by the three imports of initTestCase() and by completeSetAndReplace(), each in a
    // subfolder of its own.
    QTemporaryDir m_dir;
    // Results of the shared imports. They are set once in initTestCase() and only read afterwards,
    // so the tests that use them can run alone or in any order.
    Run m_formats;
    Run m_bad;
    Run m_teacher;
};

// Names in the bad-input folder: all oats, so every one reaches the reader;
// the good photograph comes last and must still get the first slot.
struct BadInput {
    const char* name;
    // Names the row in the test's output.
    const char* kind;
    const char* reason;  // part of the one line reported
};
// initTestCase() makes each file by its index here, and badInputs() finds the unreadable one at
// index 5, so entries cannot be moved without changing both.
const BadInput kBadInputs[] = {
    {"oves 1.jpg", "damaged JPEG", "neúplný"},     {"oves 2.png", "damaged PNG", "neúplný"},
    {"oves 3.heic", "damaged HEIC", "neúplný"},    {"oves 4.jpg", "FIFO", "rouru"},
    {"oves 5.jpg", "text", "není obrázek"},        {"oves 6.jpg", "unreadable", "oprávnění"},
    {"oves 7.jpg", "1 GB sparse", "příliš velký"}, {"oves 8.jpg", "empty", "prázdný"},
    {"oves 9.jpg", "dangling link", "neexistuje"},
};
// Sorted as text, 10 would come before 2 and so before number 6, which root can read. The slot
// expected for root needs the numbers counted as numbers.
const QString kGoodAfterBad = QStringLiteral("oves 10.jpg");

// Makes all sources before each import and keeps what the import said. When a check in here fails,
// QTest runs none of the tests, so no row sees a half-made folder.
void TestImport::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QDir base(m_dir.path());

    // Formats: one import of a folder holding each kind of photograph.
    const QString photos = base.filePath(QStringLiteral("formats/photos"));
    // Four colours, one to a quarter, and wider than high: a wrong turn shows in the size or in
    // the colours.
    const QImage upright = Quadrants({80, 48});
    QVERIFY(WriteFile(photos + QStringLiteral("/oves.jpg"), TurnedJpeg(upright, 1)));
    QVERIFY(WriteFile(photos + QStringLiteral("/Oves_2.jpg"), TurnedJpeg(upright, 6)));
    QVERIFY(WriteFile(photos + QStringLiteral("/oves (3).JPEG"), TurnedJpeg(upright, 8)));
    QImage p3 = upright;
    // Changes only what the numbers mean, not the numbers, so a correct import has to convert the
    // pixels.
    p3.setColorSpace(QColorSpace::DisplayP3);
    QVERIFY(WriteFile(photos + QStringLiteral("/Oves 4.png"), Png(p3)));
    QVERIFY(WriteFile(photos + QStringLiteral("/Ječmen víceřadý.jpg"),
                      WithIccProfile(TurnedJpeg(upright, 1), QColorSpace(QColorSpace::DisplayP3).iccProfile())));
    const QByteArray heic = Heic(upright);
    // Without an encoder the bytes are empty; stopping here gives the reason instead of many
    // failing HEIC rows.
    QVERIFY2(!heic.isEmpty(), "libheif has no HEVC encoder here");
    QVERIFY(WriteFile(photos + QStringLiteral("/oves 5.heic"), heic));
    QImage transparent = upright.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < transparent.height(); ++y) {
        for (int x = 0; x < transparent.width() / 2; ++x) {
            // Transparent black: an import that merely dropped the transparency would leave this
            // half black, while the test expects white.
            transparent.setPixel(x, y, qRgba(0, 0, 0, 0));
        }
    }
    QVERIFY(WriteFile(photos + QStringLiteral("/Proso.png"), Png(transparent)));
    // Stored as 96 × 4000 and shown as 4000 × 96, so the limit on the long side must hold for the
    // turned picture.
    QVERIFY(WriteFile(photos + QStringLiteral("/Žito seté.jpg"), TurnedJpeg(Quadrants({4000, 96}), 6)));
    // The file names say nothing about the species here; only the folder's name does.
    QVERIFY(WriteFile(photos + QStringLiteral("/Tritikale/IMG_0001.HEIC"), heic));
    QVERIFY(WriteFile(photos + QStringLiteral("/Tritikale/IMG_0002.HEIC"), Heic(upright, 6)));
    QVERIFY(WriteFile(photos + QStringLiteral("/Tritikale/IMG_0003.HEIC"), Heic(upright, 8)));
    // Places: a species whose folders have a gap, numbers past 9, one place
    // too few, and names that give no species.
    for (const char* name :
         {"pšenice ozimá osinatá 10.jpg", "Pšenice ozimá osinatá 2.jpg", "psenice_ozima_osinata_1.jpg",
          "Kukuřice cukrová.png", "kukurice cukrova (2).jpg", "IMG_0001.jpg", "jecmen.jpg"}) {
        // The same picture each time, as these files are about names and places and not about
        // pixels.
        QVERIFY(WriteFile(photos + u'/' + QString::fromUtf8(name), TurnedJpeg(upright, 1)));
    }
    // oves.jpg is given twice, once through its folder and once by itself; it must still be taken
    // only once.
    m_formats = RunImport(
        {QStringLiteral("--into"), QStringLiteral("set"), QStringLiteral("photos"), QStringLiteral("photos/oves.jpg")},
        base.filePath(QStringLiteral("formats")));

    // Bad inputs: one import of them all.
    const QString bad = base.filePath(QStringLiteral("bad/photos"));
    QVERIFY(QDir().mkpath(bad));
    const QByteArray jpeg = TurnedJpeg(upright, 1);
    const QByteArray png = Png(upright);
    // The first half still has the signature of its format, so the file is known for a JPEG, PNG
    // or HEIC and then found to end too soon.
    QVERIFY(WriteFile(bad + u'/' + QLatin1String(kBadInputs[0].name), jpeg.left(jpeg.size() / 2)));
    QVERIFY(WriteFile(bad + u'/' + QLatin1String(kBadInputs[1].name), png.left(png.size() / 2)));
    QVERIFY(WriteFile(bad + u'/' + QLatin1String(kBadInputs[2].name), heic.left(heic.size() / 2)));
    // Nobody ever writes into this pipe, so a program that opened it for reading would wait until
    // the time limit of RunImport().
    QCOMPARE(::mkfifo(QFile::encodeName(bad + u'/' + QLatin1String(kBadInputs[3].name)).constData(), 0644), 0);
    QVERIFY(
        WriteFile(bad + u'/' + QLatin1String(kBadInputs[4].name), QByteArrayLiteral("Tady měla být fotografie.\n")));
    const QString unreadable = bad + u'/' + QLatin1String(kBadInputs[5].name);
    QVERIFY(WriteFile(unreadable, jpeg));
    // The owner may write but not read. Root is not held back by this, which the tests allow for.
    QVERIFY(QFile::setPermissions(unreadable, QFileDevice::WriteOwner));
    QFile huge(bad + u'/' + QLatin1String(kBadInputs[6].name));
    QVERIFY(huge.open(QIODevice::WriteOnly));
    QVERIFY(huge.resize(qint64{1} << 30));  // sparse: takes no disk space
    huge.close();
    QVERIFY(WriteFile(bad + u'/' + QLatin1String(kBadInputs[7].name), {}));
    // The target is never made, so the link leads nowhere.
    QVERIFY(QFile::link(bad + QStringLiteral("/nowhere.jpg"), bad + u'/' + QLatin1String(kBadInputs[8].name)));
    QVERIFY(WriteFile(bad + u'/' + kGoodAfterBad, jpeg));
    // As before filling: the places left empty show where the bad ones were.
    m_bad = RunImport(
        {QStringLiteral("--no-fill"), QStringLiteral("--into"), QStringLiteral("set"), QStringLiteral("photos")},
        base.filePath(QStringLiteral("bad")));

    // A teacher's folder as it arrives: given through a link, names from a
    // Windows zip, copies, full names, system files, notes and a placeholder.
    const QString teacher = base.filePath(QStringLiteral("teacher"));
    const QString real = teacher + QStringLiteral("/real/");
    // Copies as Windows names them, a doubled extension, a misspelt species, and a name whose
    // second line looks like an error message of the import. The last file lies in the folder that
    // is locked further down.
    for (const char* name : {"Oves.jpg", "Oves - kopie.jpg", "Oves - kopie (2).jpg", "Oves 2.jpg.jpg", "Ovees.jpg",
                             "Žito seté/IMG_4711.JPG", "Proso 2\nCHYBA: podvrh.jpg", "zamceno/Oves 9.jpg"}) {
        QVERIFY(WriteFile(real + QString::fromUtf8(name), jpeg));
    }
    // The long sides of 1000 and 1200 pixels keep these two free of the remark for small
    // photographs, which the 80 × 48 ones get.
    QVERIFY(WriteFile(real + QStringLiteral("Proso seté 1.jpg"), TurnedJpeg(Quadrants({1000, 600}), 1)));
    QVERIFY(WriteFile(real + QStringLiteral("Proso seté 2.jpg"), TurnedJpeg(Quadrants({700, 1200}), 1)));
    QVERIFY(WriteFile(real + QStringLiteral("Kukuřice cukrová.jpg"), jpeg));
    // Has the same species name as the photograph beside it, and must be reported as no photograph
    // rather than as one too many.
    QVERIFY(WriteFile(real + QStringLiteral("Kukuřice cukrová.pdf"), QByteArrayLiteral("%PDF-1.4\n")));
    // These 24 and the PDF make 25 files that are no photographs, enough for the report to shorten
    // its list.
    for (int note = 1; note <= 24; ++note) {
        QVERIFY(WriteFile(real + QStringLiteral("poznámka %1.txt").arg(note), QByteArrayLiteral("poznámka\n")));
    }
    // A damaged PNG makes libpng complain on its own; teachersFolderOutcome() checks that this
    // does not reach the error output.
    QVERIFY(WriteFile(real + QStringLiteral("Čirok.png"), png.left(png.size() / 2)));
    // Two candidates for the placeholder, with and without accents. Their size of 40 × 30 is used
    // by no other source here, so it proves where the installed placeholder came from.
    QVERIFY(WriteFile(real + QStringLiteral("není.jpg"), EncodeJpeg(Quadrants({40, 30}))));
    QVERIFY(WriteFile(real + QStringLiteral("neni (2).jpg"), EncodeJpeg(Quadrants({40, 30}))));
    // Six names, the same number the report has to give as skipped.
    for (const char* junk : {"Thumbs.db", "desktop.ini", ".DS_Store", "._Oves.jpg", "~$seznam.docx", ".skryty"}) {
        QVERIFY(WriteFile(real + QLatin1String(junk), QByteArrayLiteral("junk")));
    }
    // The raw bytes of CP1250 and CP852 names, as an archive from Windows leaves them. The
    // literals are split after \x9a and \xe7 because the following "e" is a hex digit and would be
    // taken into the escape.
    for (const QByteArray& name : {QByteArrayLiteral("P\x9a"
                                                     "enice ozim\xe1 osinat\xe1 1.jpg"),
                                   QByteArrayLiteral("P\xe7"
                                                     "enice bezosinat\xa0 1.jpg")}) {
        const QByteArray path = QFile::encodeName(real) + name;
        // Opened through the C library, as a QString would not carry bytes that are not UTF-8
        // unchanged to the file system.
        FILE* file = std::fopen(path.constData(), "wb");
        QVERIFY(file != nullptr);
        QCOMPARE(std::fwrite(jpeg.constData(), 1, static_cast<size_t>(jpeg.size()), file),
                 static_cast<size_t>(jpeg.size()));
        QCOMPARE(std::fclose(file), 0);
    }
    QVERIFY(QDir().mkpath(real + QStringLiteral("Oves")));
    // A second name for a photograph that is taken already; the import must not count it as
    // another one.
    QVERIFY(QFile::link(QStringLiteral("../Oves.jpg"), real + QStringLiteral("Oves/odkaz.jpg")));
    // Leads back into the folder it lies in; following it would never end.
    QVERIFY(QFile::link(QStringLiteral("."), real + QStringLiteral("zpet")));
    // Only now, as the photograph inside had to be written first.
    QVERIFY(QFile::setPermissions(real + QStringLiteral("zamceno"), QFileDevice::Permissions{}));
    QVERIFY(QFile::link(QStringLiteral("real"), teacher + QStringLiteral("/link")));
    m_teacher = RunImport({QStringLiteral("--into"), QStringLiteral("set"), QStringLiteral("link")}, teacher);
    // The rights come back as soon as the import is over, or cleanupTestCase() could not empty the
    // folder.
    QFile::setPermissions(real + QStringLiteral("zamceno"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void TestImport::cleanupTestCase()
{
    RemoveTree(QFile::encodeName(m_dir.path()));  // QDir leaves names that are not UTF-8
}

void TestImport::teachersFolder_data()
{
    QTest::addColumn<QString>("text");  // in exactly one line of the report
    QTest::addColumn<bool>("whole");    // that line is "  " and the text

    // Targets read obr/folder/item.jpg, so this is the first place of item 3. Photographs of one
    // species go to its folders in the order of their names.
    QTest::newRow("folder through a link")
        << QStringLiteral("obr/0/3.jpg ← link/Oves.jpg (JPEG, 80 × 48) – malá") << true;
    QTest::newRow("Windows copy after its original") << QStringLiteral("obr/1/3.jpg ← link/Oves - kopie.jpg") << false;
    QTest::newRow("numbered Windows copy") << QStringLiteral("obr/2/3.jpg ← link/Oves - kopie (2).jpg") << false;
    // The number 2 puts it after the unnumbered original and its copies, hence the fourth place,
    // folder 3.
    QTest::newRow("hidden double extension") << QStringLiteral("obr/3/3.jpg ← link/Oves 2.jpg.jpg") << false;
    QTest::newRow("botanical name, large enough")
        << QStringLiteral("obr/0/4.jpg ← link/Proso seté 1.jpg (JPEG, 1000 × 600)") << true;
    QTest::newRow("portrait, its long side large enough")
        << QStringLiteral("obr/1/4.jpg ← link/Proso seté 2.jpg (JPEG, 700 × 1200)") << true;
    QTest::newRow("CP1250 name") << QStringLiteral(
        "obr/0/5.jpg ← link/Pšenice ozimá osinatá 1.jpg (název převeden z CP1250) (JPEG, 80 × 48)")
                                 << false;
    QTest::newRow("CP852 name") << QStringLiteral(
        "obr/0/8.jpg ← link/Pšenice bezosinatá 1.jpg (název převeden z CP852) (JPEG, 80 × 48)")
                                << false;
    QTest::newRow("species folder") << QStringLiteral("obr/0/7.jpg ← link/Žito seté/IMG_4711.JPG") << false;
    QTest::newRow("near miss") << QStringLiteral(
        "link/Ovees.jpg: název souboru se od názvu druhu liší o písmeno či dvě (myslíte „Oves“?)")
                               << true;
    QTest::newRow("junk counted") << QStringLiteral(
        "Systémové a skryté soubory (Thumbs.db, desktop.ini, .DS_Store a podobné) a soubory, které provázejí "
        "fotografie (.json, .aae, .xmp, video Live Photo .mov či .mp4), přeskočeny: 6")
                                  << false;
    QTest::newRow("not a photograph, not surplus")
        << QStringLiteral("link/Kukuřice cukrová.pdf: není fotografie") << true;
    // 24 notes and one PDF are 25 files; ten are listed and 15 only counted.
    QTest::newRow("list cut at ten") << QStringLiteral("… a ještě 15, celkem 25") << true;
    // The line break appears as a backslash and an n, so the whole name stays on one line of the
    // report.
    QTest::newRow("newline escaped") << QStringLiteral("link/Proso 2\\nCHYBA: podvrh.jpg: druh nelze poznat") << false;
    QTest::newRow("placeholder from the sources")
        << QStringLiteral("Zástupný obrázek obr/neni.jpg: převeden z link/není.jpg.") << false;
    QTest::newRow("second placeholder") << QStringLiteral(
        "link/neni (2).jpg: zástupný obrázek je už převeden z „link/není.jpg“")
                                        << true;
    QTest::newRow("link to a folder") << QStringLiteral("link/zpet: odkaz na složku") << false;
    QTest::newRow("link to a file taken already")
        << QStringLiteral("link/Oves/odkaz.jpg: týž soubor jako „link/Oves.jpg“") << false;
    QTest::newRow("damaged PNG") << QStringLiteral("link/Čirok.png: obrázek PNG") << false;
    QTest::newRow("small photographs") << QStringLiteral(
        "), výše označené „malá“: převedeny, ale ve zvětšeném zobrazení budou rozmazané")
                                       << false;
    QTest::newRow("unreadable folder") << QStringLiteral("link/zamceno: složku nelze přečíst, chybí oprávnění")
                                       << false;
}

void TestImport::teachersFolder()
{
    QFETCH(QString, text);
    QFETCH(bool, whole);
    if (QByteArray(QTest::currentDataTag()) == "unreadable folder" && ::geteuid() == 0) {
        QSKIP("root reads a folder without read permission");
    }
    QVERIFY2(m_teacher.code >= 0, "the import did not finish");
    const QStringList lines = LinesNaming(m_teacher.out, text);
    // Exactly one: none would mean that the file was passed over in silence, two that it was
    // reported twice. The whole report is printed when this fails.
    QVERIFY2(lines.size() == 1, qPrintable(m_teacher.out));
    if (whole) {
        QCOMPARE(lines.first(), QStringLiteral("  ") + text);
    }
}

// What concerns the whole run and not a single line: the exit code, the place of the verdict, the
// installed files, and what must not appear at all.
void TestImport::teachersFolderOutcome()
{
    QVERIFY2(m_teacher.code == 0, qPrintable(m_teacher.out + m_teacher.err));  // incomplete, but filled
    QVERIFY2(m_teacher.err.isEmpty(), qPrintable(m_teacher.err));              // libpng's complaint stays out
    const QStringList lines = m_teacher.out.trimmed().split(u'\n');
    // The verdict has to be the last line, where it is still on the screen after a long report.
    QVERIFY(lines.last().startsWith(QStringLiteral("Připraveno: ")));
    for (const QString& line : lines) {
        QVERIFY2(!line.startsWith(QStringLiteral("CHYBA: podvrh")), "a name printed a line of its own");
        for (const char* junk : {"Thumbs.db", "desktop.ini", ".DS_Store", "._Oves", "~$", ".skryty"}) {
            // The skipped files may be named in the one line that counts them, and nowhere else.
            QVERIFY2(!line.contains(QLatin1String(junk)) || line.contains(QStringLiteral("přeskočeny: 6")),
                     qPrintable(line));
        }
    }
    // The notes are no surplus photographs; the second placeholder is the only one.
    QVERIFY(m_teacher.out.contains(QStringLiteral("Nadbytečné fotografie, nepoužity (1):\n  link/neni (2).jpg")));
    const QDir set(QDir(m_dir.path()).filePath(QStringLiteral("teacher/set")));
    // The size of the two placeholder candidates, so it was made from one of them and is not a
    // supplied picture.
    QCOMPARE(LoadJpegFile(set.filePath(QString::fromStdString(PlaceholderPath()))).image.size(), QSize(40, 30));
    // The photographs with CP1250 and CP852 names were really opened under those names and
    // converted, not only listed.
    QVERIFY(LoadJpegFile(set.filePath(Photo(0, 5))).ok());
    QVERIFY(LoadJpegFile(set.filePath(Photo(0, 8))).ok());
    // Photo paths take the folder first and the item second. The misspelt name may bring a hint,
    // but no arrow to a place in the set.
    QVERIFY(LinesNaming(m_teacher.out, QStringLiteral("← link/Ovees")).isEmpty());  // a hint, not a guess
}

void TestImport::formats_data()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<QImage>("expected");  // upright, as the teacher saw it
    QTest::addColumn<int>("tolerance");

    // Must be the same picture as in initTestCase(), since the rows compare the imported files
    // with it.
    const QImage upright = Quadrants({80, 48});
    // The oat files fill folders 0 to 4 of item 3 by their numbers; the one without a number comes
    // first.
    QTest::newRow("JPEG, orientation 1") << Photo(0, 3) << upright << 12;
    QTest::newRow("JPEG, orientation 6") << Photo(1, 3) << upright << 12;
    QTest::newRow("JPEG, orientation 8") << Photo(2, 3) << upright << 12;
    // Qt's conversion is the reference; the colours move by far more than
    // the tolerance, so a picture copied without conversion fails.
    QImage p3 = upright;
    p3.setColorSpace(QColorSpace::DisplayP3);
    QTest::newRow("PNG in Display P3") << Photo(3, 3) << p3.convertedToColorSpace(QColorSpace::SRgb) << 12;
    QTest::newRow("JPEG in Display P3") << Photo(0, 2) << p3.convertedToColorSpace(QColorSpace::SRgb) << 12;
    QTest::newRow("HEIC") << Photo(4, 3) << upright << 24;
    QTest::newRow("HEIC from a species folder") << Photo(0, 6) << upright << 24;
    QTest::newRow("HEIC, turned clockwise") << Photo(1, 6) << upright << 24;
    QTest::newRow("HEIC, turned anticlockwise") << Photo(2, 6) << upright << 24;
    QImage onWhite = upright;
    for (int y = 0; y < onWhite.height(); ++y) {
        for (int x = 0; x < onWhite.width() / 2; ++x) {
            // The transparent half is expected on white, with the other half unchanged.
            onWhite.setPixel(x, y, qRgb(255, 255, 255));
        }
    }
    QTest::newRow("PNG, transparent half") << Photo(0, 4) << onWhite << 12;
    // 4000 × 96 upright after the turn: the long side comes down to the cap.
    QTest::newRow("JPEG over the cap, turned") << Photo(0, 7) << Quadrants({3840, 92}) << 12;
}

// Compares one imported photograph with the picture a viewer would show of its source: first how
// the file is coded, then its size, then its colours.
void TestImport::formats()
{
    QFETCH(QString, written);
    QFETCH(QImage, expected);
    QFETCH(int, tolerance);

    QVERIFY2(m_formats.code >= 0, qPrintable(m_formats.err));
    const QString path = QDir(m_dir.path()).filePath(QStringLiteral("formats/set/") + written);
    const QByteArray bytes = ReadFile(path);
    // A missing file also gives no bytes; the report then tells what the import did with the
    // source.
    QVERIFY2(!bytes.isEmpty(), qPrintable(m_formats.out));

    const QList<int> markers = Markers(bytes);
    QVERIFY(markers.contains(0xC0));   // baseline
    QVERIFY(!markers.contains(0xC2));  // not progressive
    QVERIFY(!markers.contains(0xE1));  // no EXIF: the pixels are upright already

    const LoadResult loaded = LoadJpegFile(path);
    QVERIFY2(loaded.ok(), qPrintable(loaded.reason));
    // Checked before the colours, as the points below are worked out from the loaded size and
    // looked up in both pictures.
    QCOMPARE(loaded.image.size(), expected.size());
    const QImage& image = loaded.image;
    // The middle of each quarter, away from the borders where coding blurs the colours. For 80 ×
    // 48 these are (20, 12), (60, 12), (20, 36) and (60, 36). With four colours, any turn or
    // mirroring puts a wrong one at some point.
    for (const QPointF& at : {QPointF(0.25, 0.25), QPointF(0.75, 0.25), QPointF(0.25, 0.75), QPointF(0.75, 0.75)}) {
        const QPoint pixel(static_cast<int>(at.x() * image.width()), static_cast<int>(at.y() * image.height()));
        const QColor got = image.pixelColor(pixel);
        const QColor want = expected.pixelColor(pixel);
        QVERIFY2(Distance(got, want) <= tolerance, qPrintable(QStringLiteral("at %1,%2: %3 instead of %4")
                                                                  .arg(pixel.x())
                                                                  .arg(pixel.y())
                                                                  .arg(got.name(), want.name())));
    }
}

void TestImport::places_data()
{
    QTest::addColumn<QString>("line");  // reported exactly once

    QTest::newRow("first place") << QStringLiteral("obr/0/5.jpg ← photos/psenice_ozima_osinata_1.jpg");
    // As text, 10 would come before 2 and take this place.
    QTest::newRow("number counted as a number") << QStringLiteral("obr/1/5.jpg ← photos/Pšenice ozimá osinatá 2.jpg");
    // The third photograph goes to folder 3, because item 5 has no place in folder 2.
    QTest::newRow("folder 2 skipped as the catalogue has it")
        << QStringLiteral("obr/3/5.jpg ← photos/pšenice ozimá osinatá 10.jpg");
    // Three photographs for folders 0, 1, 3 and 4, so one of them is used twice.
    QTest::newRow("rest filled by repeating")
        << QStringLiteral("Pšenice ozimá osinatá: 3 fotografie na 4 místa, opakují se");
    // The name without a number goes before "(2)", which is left over and reported in the next
    // row.
    QTest::newRow("one place, taken first") << QStringLiteral("obr/6/10.jpg ← photos/Kukuřice cukrová.png");
    QTest::newRow("surplus named") << QStringLiteral("photos/kukurice cukrova (2).jpg: všechna místa druhu");
    QTest::newRow("no species") << QStringLiteral("photos/IMG_0001.jpg: druh nelze poznat");
    QTest::newRow("two species") << QStringLiteral("photos/jecmen.jpg: název souboru odpovídá více druhům");
    // The bare path, as it would turn up again in a second line if the file were taken twice.
    QTest::newRow("given twice, taken once") << QStringLiteral("photos/oves.jpg");
}

void TestImport::places()
{
    QFETCH(QString, line);
    QVERIFY2(m_formats.code >= 0, qPrintable(m_formats.err));
    // Counts how often the text occurs in the whole report, so two mentions within one line would
    // fail as well.
    QVERIFY2(m_formats.out.count(line) == 1, qPrintable(m_formats.out));
    // Nothing where the catalogue has no photograph, nothing guessed.
    const QDir set(QDir(m_dir.path()).filePath(QStringLiteral("formats/set")));
    // Item 5 has no photograph in folder 2. The import must not make one there, as the quiz would
    // never show it and the checker would list it as extra.
    QVERIFY(!QFileInfo::exists(set.filePath(Photo(2, 5))));
    QVERIFY(CheckPhotoFolder(set.path()).extras.empty());
}

void TestImport::badInputs_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    for (const BadInput& input : kBadInputs) {
        // The reasons hold Czech letters and are read as UTF-8; the file names are plain ASCII.
        QTest::newRow(input.kind) << QString::fromLatin1(input.name) << QString::fromUtf8(input.reason);
    }
}

void TestImport::badInputs()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    if (name == QLatin1String(kBadInputs[5].name) && ::geteuid() == 0) {
        QSKIP("root reads a file without read permission");
    }
    // A pipe or an endless read shows here: RunImport() stops the program at its time limit and
    // leaves the code at -1.
    QVERIFY2(m_bad.code >= 0, "the import did not finish: something blocked it");
    const QStringList lines = LinesNaming(m_bad.out, name);
    // The good file does not disturb the count, as "oves 10.jpg" does not contain "oves 1.jpg".
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(reason), qPrintable(lines.first()));
}

void TestImport::badInputsLeaveTheRest()
{
    QVERIFY2(m_bad.code >= 0, "the import did not finish: something blocked it");
    const QDir set(QDir(m_dir.path()).filePath(QStringLiteral("bad/set")));
    // The good photograph takes the first slot: no bad one held a slot. Root
    // reads the unreadable one, which then is a good photograph before it.
    const int folder = ::geteuid() == 0 ? 1 : 0;
    QVERIFY2(LoadJpegFile(set.filePath(Photo(folder, 3))).ok(), qPrintable(m_bad.out));
    // Without --no-fill this place would hold a repeat of the good photograph, and a slot lost to
    // a bad file could not be told from it.
    QVERIFY(!QFileInfo::exists(set.filePath(Photo(folder + 1, 3))));
    const QStringList line = LinesNaming(m_bad.out, QStringLiteral(" ← photos/") + kGoodAfterBad);
    QCOMPARE(line.size(), 1);
    QVERIFY2(line.first().contains(QDir::fromNativeSeparators(Photo(folder, 3))), qPrintable(line.first()));
    // The sources hold no placeholder, yet the set has to have one that can be read.
    QVERIFY(LoadJpegFile(set.filePath(QString::fromStdString(PlaceholderPath()))).ok());
    QCOMPARE(m_bad.code, 1);  // incomplete set
}

// Takes a full set of mixed files over an older one: first refused without --replace and nothing
// touched, then installed in place of the old folder, with a contact sheet drawn at the end.
void TestImport::completeSetAndReplace()
{
    const QDir base(QDir(m_dir.path()).filePath(QStringLiteral("complete")));
    WriteMixedSet(base.filePath(QStringLiteral("photos")), {64, 48});
    // A failed check inside the helper ends only the helper; without this the test would go on
    // with half its photographs.
    if (QTest::currentTestFailed()) {
        return;
    }
    // An older set with a stray file and the teacher's own placeholder.
    const QByteArray ownPlaceholder = EncodeJpeg(Quadrants({40, 30}));
    QVERIFY(WriteFile(base.filePath(QStringLiteral("obr/neni.jpg")), ownPlaceholder));
    // 30 × 20 against the 64 × 48 of the new photographs, so the size tells later which of the two
    // is installed.
    QVERIFY(WriteFile(base.filePath(QStringLiteral("obr/0/3.jpg")), EncodeJpeg(Quadrants({30, 20}))));
    QVERIFY(WriteFile(base.filePath(QStringLiteral("obr/stary.txt")), "old"));
    const QMap<QString, QByteArray> before = Snapshot(base.filePath(QStringLiteral("obr")));

    const Run refused = RunImport({QStringLiteral("photos")}, base.path());
    // Code 2 stands for a call that cannot be carried out as given, and the message names the
    // option that is needed.
    QCOMPARE(refused.code, 2);
    QVERIFY(refused.err.contains(QStringLiteral("--replace")));
    // Compared by bytes, as a refusal must not change even a single file.
    QCOMPARE(Snapshot(base.filePath(QStringLiteral("obr"))), before);

    const Run run = RunImport(
        {QStringLiteral("--replace"), QStringLiteral("--sheet"), QStringLiteral("sheet.png"), QStringLiteral("photos")},
        base.path());
    QVERIFY2(run.code == 0, qPrintable(run.out + run.err));
    QVERIFY(run.out.contains(QStringLiteral("V pořádku")));
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
    QVERIFY(ImportFolders(base.path()).isEmpty());
    // The folder is exchanged as a whole and not merged, so a stray file of the old set goes with
    // it.
    QVERIFY(!QFileInfo::exists(base.filePath(QStringLiteral("obr/stary.txt"))));
    // The new sources bring no placeholder, so the teacher's own is carried over, byte for byte
    // and not encoded again.
    QCOMPARE(ReadFile(base.filePath(QStringLiteral("obr/neni.jpg"))), ownPlaceholder);
    QCOMPARE(LoadJpegFile(base.filePath(Photo(0, 3))).image.size(), QSize(64, 48));
    const PhotoCheck check = CheckPhotoFolder(base.path());
    QVERIFY(check.quizShowsEverything());
    QVERIFY(check.extras.empty());

    // The sheet drawn at the end shows the new photograph, upright, in its cell.
    const QImage sheet(base.filePath(QStringLiteral("sheet.png")));
    QVERIFY(!sheet.isNull());
    const QRect slot = ContactSheetSlot(3, 0);
    const QSize shown = ShownSize({64, 48}, slot.size(), ShowAs::FitInside);
    // A quarter of the shown size up and left from the centre is the middle of the top left
    // quarter. A photograph shown at 64 × 48 would be read 16 pixels left of the centre and 12
    // above it.
    const QPoint topLeftQuarter = slot.center() - QPoint(shown.width() / 4, shown.height() / 4);
    QVERIFY2(Distance(sheet.pixelColor(topLeftQuarter), kTopLeft) <= 16,
             qPrintable(sheet.pixelColor(topLeftQuarter).name()));
    // Its caption names the source file, not the path in obr the checker's sheet gives.
    const QImage plain = DrawContactSheet(base.path(), check);
    const QRect caption = ContactSheetCaption(3, 0);
    // The picture cells must be alike while the captions differ, which leaves the text as the only
    // difference between the two sheets.
    QVERIFY(sheet.copy(caption) != plain.copy(caption));
    QCOMPARE(sheet.copy(ContactSheetSlot(3, 0)), plain.copy(ContactSheetSlot(3, 0)));
}

// What stays when nothing is installed, and the verdict's place when the
// sheet cannot be saved.
void TestImport::endings()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(WriteFile(dir.filePath(QStringLiteral("nameless/IMG_0001.jpg")), EncodeJpeg(Quadrants({32, 24}))));
    QVERIFY(WriteFile(dir.filePath(QStringLiteral("photos/oves.jpg")), EncodeJpeg(Quadrants({32, 24}))));

    // None of the names gives a species, so there is nothing to install.
    const Run nothing =
        RunImport({QStringLiteral("--into"), QStringLiteral("new/deeper"), QStringLiteral("nameless")}, dir.path());
    QCOMPARE(nothing.code, 1);
    // Asks for the upper folder: the import must take back every folder it made on the way, not
    // only the last one.
    QVERIFY2(!QFileInfo::exists(dir.filePath(QStringLiteral("new"))), qPrintable(nothing.out));

    // The folder for the sheet does not exist. The import itself goes through, and its messages
    // are checked at the end of this test.
    const Run noSheet =
        RunImport({QStringLiteral("--no-fill"), QStringLiteral("--into"), QStringLiteral("set"),
                   QStringLiteral("--sheet"), QStringLiteral("nic/prehled.png"), QStringLiteral("photos")},
                  dir.path());
    // The kernel's folders are named, not read: their files can block or never end.
    const Run kernel =
        RunImport({QStringLiteral("--into"), QStringLiteral("kernel"), QStringLiteral("/proc")}, dir.path());
    QCOMPARE(kernel.code, 1);
    QVERIFY2(kernel.out.contains(QStringLiteral("/proc: systémová složka")), qPrintable(kernel.out));

    // Code 1 fits the set, which --no-fill leaves incomplete.
    QCOMPARE(noSheet.code, 1);
    QVERIFY2(noSheet.err.isEmpty(), qPrintable(noSheet.err));
    QVERIFY(noSheet.out.contains(QStringLiteral("Přehled fotografií nelze uložit: složka")));
    // The trouble with the sheet is told before the verdict, which stays the last line.
    QVERIFY2(noSheet.out.trimmed().section(u'\n', -1).startsWith(QStringLiteral("CHYBA: ")), qPrintable(noSheet.out));
}

void TestImport::interrupted_data()
{
    // Whether a complete older set lies in the way.
    QTest::addColumn<bool>("oldSet");
    // SIGKILL cannot be caught, so the import has no chance to clean up; on SIGTERM and SIGINT it
    // has.
    QTest::addColumn<int>("signal");
    QTest::newRow("first import, killed") << false << int(SIGKILL);
    QTest::newRow("replacing a set, killed") << true << int(SIGKILL);
    QTest::newRow("replacing a set, terminated") << true << int(SIGTERM);
    QTest::newRow("first import, Ctrl-C") << false << int(SIGINT);
}

// Stopped while it works: the old obr is as it was. Killed, what was half
// written lies in a folder neither the quiz nor the checker takes for the
// set; stopped by a signal it can catch, the import removes that folder.
void TestImport::interrupted()
{
    QFETCH(bool, oldSet);
    QFETCH(int, signal);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir base(dir.path());
    // Large enough that the rest of the work takes far longer than the kill.
    WriteMixedSet(base.filePath(QStringLiteral("photos")), {1600, 1200});
    if (QTest::currentTestFailed()) {
        return;
    }
    if (oldSet) {
        for (int folder = 0; folder < kFolderCount; ++folder) {
            for (int item = 0; item < kItemCount; ++item) {
                if (IsPictureAvailable(item, folder)) {
                    // Small pictures of 32 × 24, easily told from the 1600 × 1200 of the new set.
                    QVERIFY(WriteFile(base.filePath(Photo(folder, item)), EncodeJpeg(Quadrants({32, 24}))));
                }
            }
        }
        QVERIFY(WriteFile(base.filePath(QString::fromStdString(PlaceholderPath())), EncodeJpeg(Quadrants({20, 20}))));
    }
    // Without an old set this is an empty map, and the comparison after the signal then asks that
    // no file has appeared in obr.
    const QMap<QString, QByteArray> before = Snapshot(base.filePath(QStringLiteral("obr")));
    const PhotoCheck checkBefore = CheckPhotoFolder(base.path());

    QProcess process;
    process.setWorkingDirectory(base.path());
    QByteArray output;
    // Output comes in several pieces, and the signal must be sent only once.
    bool killed = false;
    connect(&process, &QProcess::readyReadStandardOutput, &process, [&] {
        // Collected instead of looked at piece by piece, so an arrow whose three bytes are split
        // between two reads is still found.
        output += process.readAllStandardOutput();
        if (!killed && output.contains("\xE2\x86\x90")) {  // "←": the first photograph is written
            killed = true;
            ::kill(static_cast<pid_t>(process.processId()), signal);
        }
    });
    // --replace is given in the rows without an old set too, which it must allow.
    process.start(QStringLiteral(ZRNOMAT_IMPORT_EXE), {QStringLiteral("--replace"), QStringLiteral("photos")});
    QVERIFY(process.waitForStarted());
    // Waits with the event loop running, as the lambda that sends the signal is called from it.
    QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, 120'000);
    // Fails when the import ended before any photograph was reported, for then nothing was
    // interrupted.
    QVERIFY2(killed, output.constData());
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);  // and by that signal, as a shell expects
    QCOMPARE(process.exitCode(), signal);

    // Killed, it leaves its one temporary folder; stopped by a signal it can catch, it leaves
    // none.
    QCOMPARE(ImportFolders(base.path()).size(), signal == SIGKILL ? 1 : 0);
    QCOMPARE(QFileInfo::exists(base.filePath(QStringLiteral("obr"))), oldSet);
    QCOMPARE(Snapshot(base.filePath(QStringLiteral("obr"))), before);
    const PhotoCheck checkAfter = CheckPhotoFolder(base.path());
    // The checker must judge the folder as it did before, with or without an old set.
    QCOMPARE(checkAfter.obrFound, checkBefore.obrFound);
    QCOMPARE(checkAfter.quizShowsEverything(), checkBefore.quizShowsEverything());
    // The leftover must not be mistaken for an obr folder with a wrong name or in a wrong place.
    QVERIFY(checkAfter.obrIgnored.isEmpty());
    QVERIFY(!checkAfter.obrMisnamed);

    if (signal != SIGKILL) {
        // Fetches what may have come after the last call of the lambda, where the closing message
        // would be.
        output += process.readAllStandardOutput();
        QVERIFY2(output.contains("Import byl přerušen; složka obr zůstává beze změny."), output.constData());
        return;
    }
    // The checker names what the killed import left; the next run finishes
    // the job, says so too and removes it.
    const QString left = ImportFolders(base.path()).value(0);
    QCOMPARE(LinesNaming(FormatCheckReport(checkAfter, base.path()), left + QStringLiteral("“ zbyla")).size(), 1);
    const Run again = RunImport({QStringLiteral("--replace"), QStringLiteral("photos")}, base.path());
    QVERIFY2(again.code == 0, qPrintable(again.out + again.err));
    const QStringList named = LinesNaming(again.out, left);
    QCOMPARE(named.size(), 1);
    QVERIFY2(named.first().contains(QStringLiteral("smazána")), qPrintable(named.first()));
    QVERIFY(ImportFolders(base.path()).isEmpty());
    // The full size proves that the second run installed the new photographs and did not keep the
    // small old ones.
    QCOMPARE(LoadJpegFile(base.filePath(Photo(0, 3))).image.size(), QSize(1600, 1200));
}

// Each row is one command line for the folder that usage() lays out. Code 2 means that the call
// itself is wrong, 1 that it was understood but failed, 0 that the text asked for was printed.
void TestImport::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");  // on stdout for 0, stderr otherwise

    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0 << QStringLiteral("Použití: zrnomat-import");
    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0 << QStringLiteral("zrnomat-import 1.");
    QTest::newRow("sheet without file") << QStringList{QStringLiteral("photos"), QStringLiteral("--sheet")} << 2
                                        << QStringLiteral("--sheet");
    QTest::newRow("no source") << QStringList{} << 2 << QStringLiteral("zadejte aspoň jeden");
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--overwrite"), QStringLiteral("photos")} << 2
                                    << QStringLiteral("neznámý přepínač „--overwrite“");
    QTest::newRow("into without folder") << QStringList{QStringLiteral("photos"), QStringLiteral("--into")} << 2
                                         << QStringLiteral("--into");
    QTest::newRow("missing source") << QStringList{QStringLiteral("fotky")} << 2
                                    << QStringLiteral("„fotky“ neexistuje");
    QTest::newRow("into a file") << QStringList{QStringLiteral("--into"), QStringLiteral("photos/oves.jpg"),
                                                QStringLiteral("photos")}
                                 << 2 << QStringLiteral("není složka");
    QTest::newRow("existing obr") << QStringList{QStringLiteral("--into"), QStringLiteral("old"),
                                                 QStringLiteral("photos")}
                                  << 2 << QStringLiteral("--replace");
    // Replacing obr would remove the very photographs that are to be imported.
    QTest::newRow("source inside the obr replaced") << QStringList{
        QStringLiteral("--into"), QStringLiteral("old"), QStringLiteral("--replace"),
        QStringLiteral("old/obr/0")} << 2 << QStringLiteral("leží ve složce obr");
    // The folder "linked" has an obr that only points to the set in "old"; replacing it is
    // refused.
    QTest::newRow("obr is a link") << QStringList{QStringLiteral("--into"), QStringLiteral("linked"),
                                                  QStringLiteral("--replace"), QStringLiteral("photos")}
                                   << 2 << QStringLiteral("odkaz");
    QTest::newRow("--replace with a value") << QStringList{QStringLiteral("--replace=yes"), QStringLiteral("photos")}
                                            << 2 << QStringLiteral("přepínač --replace nemá hodnotu");
    // The name is printed with the line break escaped, so the message stays on one line.
    QTest::newRow("newline in a missing source")
        << QStringList{QStringLiteral("fo\nto")} << 2 << QStringLiteral("„fo\\nto“ neexistuje");
    QTest::newRow("link loop as the source")
        << QStringList{QStringLiteral("kruh")} << 2 << QStringLiteral("„kruh“ je odkaz, který vede v kruhu");
    // A target that cannot be written is no misuse: it fails with its reason.
    QTest::newRow("--into that cannot be made")
        << QStringList{QStringLiteral("--into"), QStringLiteral("/proc/zrnomat"), QStringLiteral("photos")} << 1
        << QStringLiteral("nelze vytvořit: ");
    QTest::newRow("--into that cannot be written")
        << QStringList{QStringLiteral("--into"), QStringLiteral("/proc"), QStringLiteral("photos")} << 1
        << QStringLiteral("do složky „/proc“ nelze zapisovat: ");
}

void TestImport::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, says);

    // A new folder for each row, so no row depends on what another one did.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(WriteFile(dir.filePath(QStringLiteral("photos/oves.jpg")), EncodeJpeg(Quadrants({32, 24}))));
    QVERIFY(WriteFile(dir.filePath(QStringLiteral("old/obr/0/3.jpg")), EncodeJpeg(Quadrants({32, 24}))));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("linked"))));
    QVERIFY(QFile::link(QStringLiteral("../old/obr"), dir.filePath(QStringLiteral("linked/obr"))));
    // A link to itself, which cannot be resolved to any file.
    QVERIFY(QFile::link(QStringLiteral("kruh"), dir.filePath(QStringLiteral("kruh"))));
    const QMap<QString, QByteArray> before = Snapshot(dir.path());

    const Run run = RunImport(arguments, dir.path());
    QCOMPARE(run.code, code);
    // Help and version go to the standard output, complaints to the error output.
    QVERIFY2((code == 0 ? run.out : run.err).contains(says), qPrintable(run.out + run.err));
    if (QByteArray(QTest::currentDataTag()) == "--replace with a value") {
        // The complaint must be about --replace alone and not drift to another option.
        QVERIFY2(!run.err.contains(QStringLiteral("--into")), qPrintable(run.err));
    }
    // None of these calls may leave a trace, not even those that fail only at writing.
    QCOMPARE(Snapshot(dir.path()), before);
}

// A re-import with one photograph missing and one damaged writes nothing;
// forced, it keeps the old set as the previous one, which one command brings
// back; a folder that cannot be written fails with its reason.
void TestImport::replaceKeepsTheWorkingSet()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir base(dir.path());
    // The two folders start out with the same bytes, so what differs later comes from the two
    // files changed below.
    WriteDistinctSet(base.filePath(QStringLiteral("photos")));
    WriteDistinctSet(base.filePath(QStringLiteral("fewer")));
    if (QTest::currentTestFailed()) {
        return;
    }
    const QDir fewer(base.filePath(QStringLiteral("fewer")));
    QVERIFY(QFile::remove(fewer.filePath(QStringLiteral("Oves 1.jpg"))));
    // Cut to 100 bytes, the file is still there but can no longer be read as a photograph.
    QVERIFY(QFile::resize(fewer.filePath(QStringLiteral("Proso 1.jpg")), 100));
    const QString obr = base.filePath(QStringLiteral("obr"));
    const QString previous = base.filePath(QString::fromLatin1(kPreviousSetName));

    QCOMPARE(RunImport({QStringLiteral("photos")}, base.path()).code, 0);
    const QMap<QString, QByteArray> complete = Snapshot(obr);
    // A first import replaces nothing, so there is no previous set to keep.
    QVERIFY(!QFileInfo::exists(previous));

    const Run refused = RunImport({QStringLiteral("--replace"), QStringLiteral("fewer")}, base.path());
    QVERIFY2(refused.code == 1, qPrintable(refused.out + refused.err));
    const QStringList said = LinesNaming(refused.out, QStringLiteral("místa (2): "));
    QVERIFY2(said.size() == 1, qPrintable(refused.out));
    // Oats lose one of five photographs and Proso one of three. The remaining ones move up, so the
    // places without one of their own are the last: folder 4 of item 3 and folder 2 of item 4.
    QVERIFY(said.first().endsWith(QStringLiteral("místa (2): obr/4/3.jpg, obr/2/4.jpg")));
    QVERIFY(refused.out.contains(QStringLiteral("--force")));
    QCOMPARE(Snapshot(obr), complete);
    QVERIFY(!QFileInfo::exists(previous));
    // The refusal comes after the photographs were converted or at least read, so the temporary
    // folder has to be gone as well.
    QVERIFY(ImportFolders(base.path()).isEmpty());

    const Run forced =
        RunImport({QStringLiteral("--replace"), QStringLiteral("--force"), QStringLiteral("fewer")}, base.path());
    QVERIFY2(forced.code == 0, qPrintable(forced.out + forced.err));
    // The report gives the command that undoes the forced replacement.
    QVERIFY(forced.out.contains(QStringLiteral("zrnomat-import --restore-previous --into")));
    const QMap<QString, QByteArray> replaced = Snapshot(obr);
    QVERIFY(replaced != complete);
    // The old set was moved aside whole, with every file as it was.
    QCOMPARE(Snapshot(previous), complete);
    // A second replace keeps the latest set only: the one before goes.
    const Run again =
        RunImport({QStringLiteral("--replace"), QStringLiteral("--force"), QStringLiteral("fewer")}, base.path());
    QCOMPARE(again.code, 0);
    // The previous set is now the one from the first forced import, and the complete one is gone.
    QCOMPARE(Snapshot(previous), replaced);
    QVERIFY(ImportFolders(base.path()).isEmpty());

    // The options in the other order, and the complete sources again: the same photographs must
    // give the same bytes, as the next check asks.
    QCOMPARE(
        RunImport({QStringLiteral("--force"), QStringLiteral("--replace"), QStringLiteral("photos")}, base.path()).code,
        0);
    QCOMPARE(Snapshot(obr), complete);
    // Exchanges the two sets instead of copying one over the other, so calling it a second time
    // brings back the state before.
    const Run restored = RunImport({QStringLiteral("--restore-previous")}, base.path());
    QVERIFY2(restored.code == 0, qPrintable(restored.out + restored.err));
    QCOMPARE(Snapshot(obr), replaced);
    QCOMPARE(Snapshot(previous), complete);
    QCOMPARE(RunImport({QStringLiteral("--restore-previous")}, base.path()).code, 0);
    QCOMPARE(Snapshot(obr), complete);

    // Everything above has been checked by now; only the part about permissions is left out for
    // root.
    if (::geteuid() == 0) {
        QSKIP("root writes into a folder without write permission");
    }
    const QFileDevice::Permissions open = QFile::permissions(base.path());
    QVERIFY(QFile::setPermissions(base.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const Run readOnly = RunImport({QStringLiteral("--replace"), QStringLiteral("photos")}, base.path());
    // Given back before the checks, since a failing one leaves the function and the temporary
    // folder could then not be removed.
    QFile::setPermissions(base.path(), open);
    QVERIFY2(readOnly.code == 1, qPrintable(readOnly.err));
    QVERIFY2(readOnly.err.contains(QStringLiteral("nelze zapisovat: chybí oprávnění k zápisu")),
             qPrintable(readOnly.err));
    // A missing permission is no wrong call, so the message does not send the user to the help.
    QVERIFY(!readOnly.err.contains(QStringLiteral("Nápověda")));
    QCOMPARE(Snapshot(obr), complete);
}

// --for-me with a folder of three photographs: the set in the user's data
// folder plays whole, both menu entries start there, and going back to the
// demonstration photographs removes them and nothing of the user's own.
void TestImport::setForThisUser()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir base(dir.path());
    // A home and a system folder laid out as on an installed desktop, both inside the temporary
    // folder.
    const QString home = base.filePath(QStringLiteral("home/.local/share"));
    const QString system = base.filePath(QStringLiteral("usr/share"));
    QVERIFY(QDir().mkpath(system + QStringLiteral("/zrnomat")));
    // The demonstration photographs stand where a package would install them, and are linked so
    // that nothing is copied.
    QVERIFY(QFile::link(QStringLiteral(ZRNOMAT_DEMO_OBR_DIR), system + QStringLiteral("/zrnomat/obr")));
    // An installed menu entry with a Path to be changed and a second group after it, which must
    // stay behind the new Path.
    QVERIFY(WriteFile(system + QStringLiteral("/applications/cz.zrnomat.Yellow.desktop"),
                      "[Desktop Entry]\nType=Application\nName=Zrnomat (yellow)\nExec=/usr/bin/zrnomat-yellow\n"
                      "Path=/usr/share/zrnomat\nTerminal=false\n\n[Desktop Action x]\nName=x\n"));
    // An entry the user wrote. It has the name the import would use, so it must be recognised and
    // left alone.
    QVERIFY(WriteFile(home + QStringLiteral("/applications/cz.zrnomat.Black.desktop"), "[Desktop Entry]\nName=mine\n"));
    // Two sizes, 64 × 48 and 48 × 64, so the repeats can be told apart.
    QVERIFY(WriteFile(base.filePath(QStringLiteral("photos/Oves.jpg")), EncodeJpeg(Quadrants({64, 48}))));
    QVERIFY(WriteFile(base.filePath(QStringLiteral("photos/Oves 2.jpg")), EncodeJpeg(Quadrants({48, 64}))));
    // Files that phones and online albums put beside photographs; they are counted but not named
    // one by one.
    QVERIFY(WriteFile(base.filePath(QStringLiteral("photos/Oves.jpg.json")), "{}"));
    QVERIFY(WriteFile(base.filePath(QStringLiteral("photos/IMG_0001.MOV")), "video"));
    QVERIFY(WriteFile(base.filePath(QStringLiteral("photos/Proso.tiff")), "II*\0"));
    QVERIFY(WriteFile(base.filePath(QStringLiteral("photos/Čirok.gif")), Gif(1)));
    // Three frames, of which only the first can become a photograph.
    QVERIFY(WriteFile(base.filePath(QStringLiteral("photos/Žito seté.gif")), Gif(3)));
    QProcessEnvironment environment = WithoutRuntimeFolder();
    // All three variables point into the temporary folder, so the run cannot reach the real user's
    // photographs or menu.
    environment.insert(QStringLiteral("HOME"), base.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), system);

    const Run run = RunImport({QStringLiteral("--for-me"), QStringLiteral("photos")}, base.path(), environment);
    QVERIFY2(run.code == 0, qPrintable(run.out + run.err));
    const QString root = home + QStringLiteral("/zrnomat");
    const PhotoCheck check = CheckPhotoFolder(root);
    // Only oats, Čirok and Žito seté came with photographs; the set is whole because demonstration
    // pictures take the other places.
    QVERIFY(check.quizShowsEverything());
    QVERIFY(check.extras.empty());
    for (const char* line :
         {"  Oves: 2 fotografie na 5 míst, opakují se", "  Proso: žádná fotografie, místo ní ukázkový obrázek",
          "  Čirok: 1 fotografie na 3 místa, opakují se",
          "  photos/Proso.tiff: fotografie ve formátu TIFF, který import nepřevádí; uložte ji jako JPEG",
          "Připraveno: sadu můžete hned použít v kvízu."}) {
        QVERIFY2(LinesNaming(run.out, QString::fromUtf8(line)).size() == 1, line);
    }
    QVERIFY2(LinesNaming(run.out, QStringLiteral("← photos/Čirok.gif (GIF, 1 × 1)")).size() == 1, qPrintable(run.out));
    QVERIFY(
        LinesNaming(run.out, QStringLiteral("← photos/Žito seté.gif (GIF, animace: použit první snímek, 1 × 1)")).size()
        == 1);
    // It may turn up once, in the line that lists the kinds of files skipped.
    QVERIFY(LinesNaming(run.out, QStringLiteral(".json")).size() == 1);  // the system files' count only
    QVERIFY(!run.out.contains(QStringLiteral("IMG_0001")));
    QVERIFY(!run.out.contains(QStringLiteral(" ms")));
    const QDir set(root);
    // Two photographs on five places go 1, 2, 1, 2, 1, so folder 2 has the same file as folder 0.
    QCOMPARE(ReadFile(set.filePath(Photo(2, 3))), ReadFile(set.filePath(Photo(0, 3))));
    // Proso had no usable photograph, so its place holds the demonstration file unchanged. That
    // folder is itself an obr, so the four characters "obr/" are cut from the path.
    QCOMPARE(ReadFile(set.filePath(Photo(0, 4))),
             ReadFile(QDir(QStringLiteral(ZRNOMAT_DEMO_OBR_DIR)).filePath(Photo(0, 4).mid(4))));

    const QString yellow = home + QStringLiteral("/applications/cz.zrnomat.Yellow.desktop");
    const QString black = home + QStringLiteral("/applications/cz.zrnomat.Black.desktop");
    const QStringList entry = QString::fromUtf8(ReadFile(yellow)).split(u'\n');
    QVERIFY2(entry.contains(QStringLiteral("Path=") + QDir(root).absolutePath()), qPrintable(entry.join(u'\n')));
    QVERIFY(entry.contains(QStringLiteral("Exec=/usr/bin/zrnomat-yellow")));
    QVERIFY(!entry.contains(QStringLiteral("Path=/usr/share/zrnomat")));
    // A key belongs to the group above it. After the action's heading the new Path would no longer
    // apply to the entry itself.
    QVERIFY(entry.indexOf(QStringLiteral("[Desktop Action x]")) > entry.indexOf(QStringLiteral("Path=") + root));
    QCOMPARE(ReadFile(black), QByteArray("[Desktop Entry]\nName=mine\n"));  // the user's own, untouched
    QVERIFY(run.out.contains(QStringLiteral("vaše vlastní položka nabídky")));

    const Run demo = RunImport({QStringLiteral("--back-to-demo")}, base.path(), environment);
    QCOMPARE(demo.code, 0);
    // The entry in the user's folder hides the system's one, so removing it brings the installed
    // entry back.
    QVERIFY(!QFileInfo::exists(yellow));
    QVERIFY(QFileInfo::exists(black));
    QVERIFY(CheckPhotoFolder(root).quizShowsEverything());  // the set stays for next time
}

QTEST_MAIN(TestImport)
#include "tst_import.moc"
