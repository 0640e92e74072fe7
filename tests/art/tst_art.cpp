// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/catalogue.h"
#include "photos/jpegloader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QSet>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace zrnomat;

namespace {

// The hicolor sizes menus, panels and window lists ask for.
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// The defaults describe a run that never finished: exitCode stays at -1 and errors stays empty.
// Callers look at crashed before exitCode, because the code says something only after a normal
// exit.
struct Run {
    int exitCode = -1;
    bool crashed = false;
    QString errors;
};

// Starts the drawing program and blocks until it ends, for at most 240000 ms (four minutes). A
// program that cannot be started and one that overruns the limit are both reported as crashed.
// Only its standard error is kept, for the failure messages and for the check in unwritableOutput.
Run RunArt(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral(ZRNOMAT_ART_PROGRAM), args);
    Run run;
    if (!process.waitForFinished(240000)) {
        process.kill();
        // Waits again so that the killed process is gone before the QProcess is destroyed.
        process.waitForFinished();
        run.crashed = true;
        return run;
    }
    run.crashed = process.exitStatus() != QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// Every file below root, relative to it, with '/' separators.
QSet<QString> FilesBelow(const QString& root)
{
    QSet<QString> files;
    // Hidden and System widen the listing, so a stray dot file also breaks an exact comparison.
    // Folders themselves are not listed, so an empty one goes unnoticed.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files.insert(QDir(root).relativeFilePath(it.next()));
    }
    return files;
}

// SHA-256 over the whole file, read into memory at once. A file that cannot be opened gives an
// empty array, which no real digest equals, since those are 32 bytes long.
QByteArray Digest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Brings a catalogue path to '/' separators, the form FilesBelow returns, so that the two can be
// compared as strings and found as set members.
QString CataloguePath(const std::string& path)
{
    return QDir::fromNativeSeparators(QString::fromStdString(path));
}

// The full demo set according to the catalogue: the placeholder plus the picture of each available
// item and folder pair. With the placeholder put in first, the set is never empty, even if the
// catalogue offers nothing else.
QSet<QString> ExpectedDemoFiles()
{
    QSet<QString> files{CataloguePath(PlaceholderPath())};
    for (int folder = 0; folder < kFolderCount; ++folder) {
        for (int item = 0; item < kItemCount; ++item) {
            if (IsPictureAvailable(item, folder)) {
                files.insert(CataloguePath(PicturePath(folder, item)));
            }
        }
    }
    return files;
}

// One picture of each view and the placeholder: every painter, in seconds.
QStringList OneSceneOfEachView()
{
    QStringList pictures;
    for (int folder = 0; folder < kFolderCount; ++folder) {
        for (int item = 0; item < kItemCount; ++item) {
            if (IsPictureAvailable(item, folder)) {
                pictures.append(CataloguePath(PicturePath(folder, item)));
                // Leaves only the inner loop: the first available item stands for its folder, and
                // a folder with none adds nothing.
                break;
            }
        }
    }
    pictures.append(CataloguePath(PlaceholderPath()));
    return pictures;
}

// Ten files for each of the two ids: eight PNGs, one for each entry of kIconSizes, then the SVG
// and the raw window copy, so twenty in all. A size added to kIconSizes is thereby expected here
// and also gets its row in iconSizes_data.
QSet<QString> ExpectedIconFiles()
{
    QSet<QString> files;
    for (const char* id : {"Yellow", "Black"}) {
        for (const int size : kIconSizes) {
            // The first arg() fills both places marked %1, so 48 with Yellow gives
            // hicolor/48x48/apps/cz.zrnomat.Yellow.png.
            files.insert(QStringLiteral("hicolor/%1x%1/apps/cz.zrnomat.%2.png").arg(size).arg(QLatin1String(id)));
        }
        files.insert(QStringLiteral("hicolor/scalable/apps/cz.zrnomat.%1.svg").arg(QLatin1String(id)));
        files.insert(QStringLiteral("window/cz.zrnomat.%1.rgba").arg(QLatin1String(id)));
    }
    return files;
}

// A blank or single-colour render would still decode; a drawing does not
// look like that.
double LuminanceSpread(const QImage& image)
{
    // Shrinking with smoothing first evens out fine noise, so the spread measures larger shapes,
    // and it holds the work to 64 * 48 = 3072 pixels whatever the picture's size.
    const QImage small = image.scaled(64, 48, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double sum = 0.0;
    double squares = 0.0;
    for (int y = 0; y < small.height(); ++y) {
        for (int x = 0; x < small.width(); ++x) {
            const double v = qGray(small.pixel(x, y));
            sum += v;
            squares += v * v;
        }
    }
    const double n = small.width() * small.height();
    // The standard deviation of the grey values, as the root of the mean square less the squared
    // mean. Half black and half white gives sqrt(32512.5 - 16256.25) = 127.5, a flat picture 0.
    // Rounding can take the difference just below zero, where sqrt would give NaN, hence the max.
    // Callers first check that the picture decoded, since n must not be zero.
    return std::sqrt(std::max(0.0, squares / n - (sum / n) * (sum / n)));
}

}  // namespace

// initTestCase runs the program once for the artwork and once for the icons, and the checks of
// those two sets read what it left in the temporary folders. The demo set is not drawn again for
// its checks; they read the folder the build filled. sameBytesOnASecondRun compares fresh runs
// with all three, so the tests must leave these folders unchanged. badUsage and unwritableOutput
// start the program on their own and need none of them.
class TestArt : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void demoMakesExactlyTheCatalogue();
    void demoPicturesDecode_data();
    void demoPicturesDecode();
    void demoPicturesAreAllDifferent();

    void artworkSizes_data();
    void artworkSizes();
    void decorationIsA24BitBitmap();

    void iconsMakeExactlyTheTree();
    void iconSizes_data();
    void iconSizes();
    void windowIconIsThe64PxOne_data();
    void windowIconIsThe64PxOne();

    void sameBytesOnASecondRun_data();
    void sameBytesOnASecondRun();

    void badUsage_data();
    void badUsage();
    void unwritableOutput_data();
    void unwritableOutput();

private:
    // The set the build drew, which is the one installed.
    const QString demo_ = QStringLiteral(ZRNOMAT_DEMO_DIR);
    // Members rather than locals, so that the folders last as long as the test object; they are
    // removed with it.
    QTemporaryDir artwork_;
    QTemporaryDir icons_;
};

// Qt Test calls this before the other tests and skips them if it fails, so they can rely on both
// folders being filled.
void TestArt::initTestCase()
{
    QVERIFY(QFile::exists(QStringLiteral(ZRNOMAT_ART_PROGRAM)));
    QVERIFY2(QDir(demo_).exists(), qPrintable(demo_));
    // The pairs hold pointers because a QTemporaryDir cannot be copied.
    for (const auto& [mode, dir] : {std::pair{"artwork", &artwork_}, {"icons", &icons_}}) {
        QVERIFY(dir->isValid());
        const Run run = RunArt({QLatin1String(mode), dir->path()});
        QVERIFY2(!run.crashed && run.exitCode == 0, qPrintable(QLatin1String(mode) + QLatin1String(": ") + run.errors));
    }
}

void TestArt::demoMakesExactlyTheCatalogue()
{
    const QSet<QString> expected = ExpectedDemoFiles();
    // The placeholder alone makes a set of one, so more than one proves that the catalogue yielded
    // pictures and the comparison below means something.
    QVERIFY(expected.size() > 1);
    // Equality of the sets catches a surplus file as well as a missing one.
    QCOMPARE(FilesBelow(demo_), expected);
}

void TestArt::demoPicturesDecode_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("nominal");

    QStringList paths = ExpectedDemoFiles().values();
    // A QSet has no dependable order; sorting keeps the rows in the same sequence from run to run.
    paths.sort();
    for (const QString& path : paths) {
        const bool placeholder = path == CataloguePath(PlaceholderPath());
        QTest::newRow(qPrintable(path)) << path << (placeholder ? QSize(800, 600) : QSize(1200, 900));
    }
}

void TestArt::demoPicturesDecode()
{
    QFETCH(QString, path);
    QFETCH(QSize, nominal);

    const LoadResult result = LoadJpegFile(QDir(demo_).filePath(path));
    QVERIFY2(result.ok(), qPrintable(result.message()));
    const QSize size = result.image.size();
    // Each side may differ from the nominal one by a tenth: 1080 to 1320 by 810 to 990 for a
    // scene, 720 to 880 by 540 to 660 for the placeholder.
    QVERIFY2(std::abs(size.width() - nominal.width()) <= nominal.width() / 10
                 && std::abs(size.height() - nominal.height()) <= nominal.height() / 10,
             qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
    QVERIFY(LuminanceSpread(result.image) > 12.0);
}

void TestArt::demoPicturesAreAllDifferent()
{
    const QSet<QString> files = ExpectedDemoFiles();
    QSet<QByteArray> digests;
    for (const QString& path : files) {
        // Files with equal content share one digest and collapse in the set, so any duplicate
        // leaves fewer digests than files.
        digests.insert(Digest(QDir(demo_).filePath(path)));
    }
    QCOMPARE(digests.size(), files.size());
}

void TestArt::artworkSizes_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size");

    QTest::newRow("quiz window background") << "background.jpg" << QSize(963, 584);
    QTest::newRow("cover photograph") << "cover.jpg" << QSize(1488, 1984);
}

void TestArt::artworkSizes()
{
    QFETCH(QString, file);
    QFETCH(QSize, size);

    const LoadResult result = LoadJpegFile(QDir(artwork_.path()).filePath(file));
    QVERIFY2(result.ok(), qPrintable(result.message()));
    // Unlike the demo pictures, these must match to the pixel.
    QCOMPARE(result.image.size(), size);
    QVERIFY(LuminanceSpread(result.image) > 12.0);
}

void TestArt::decorationIsA24BitBitmap()
{
    const QString path = QDir(artwork_.path()).filePath(QStringLiteral("decoration.bmp"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Thirty bytes reach just past the bit depth, a 16-bit field at offset 28: 14 bytes of file
    // header, then 14 into the info header. It is read from the file itself because a loaded
    // QImage may use another depth.
    const QByteArray header = file.read(30);
    QCOMPARE(header.size(), 30);
    QCOMPARE(header.left(2), QByteArray("BM"));
    // The field is little-endian, so 24 is stored as the bytes 24 and 0. The casts to uchar keep a
    // byte above 127 from turning negative.
    const int bitsPerPixel = static_cast<uchar>(header[28]) | static_cast<uchar>(header[29]) << 8;
    QCOMPARE(bitsPerPixel, 24);

    const QImage image(path);
    QCOMPARE(image.size(), QSize(181, 269));
    // It sits on yellow panels: both of its tones must be yellows.
    for (const QPoint at : {QPoint(2, 2), QPoint(178, 2), QPoint(2, 266), QPoint(178, 266), QPoint(90, 134)}) {
        const QColor c = image.pixelColor(at);
        QVERIFY2(c.red() > 200 && c.green() > 150 && c.blue() < 100,
                 qPrintable(QStringLiteral("(%1,%2) is %3").arg(at.x()).arg(at.y()).arg(c.name())));
    }
}

void TestArt::iconsMakeExactlyTheTree()
{
    QCOMPARE(FilesBelow(icons_.path()), ExpectedIconFiles());
}

void TestArt::iconSizes_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("onYellow");

    for (const bool yellow : {true, false}) {
        const QLatin1String id = yellow ? QLatin1String("Yellow") : QLatin1String("Black");
        for (const int size : kIconSizes) {
            const QString file = QStringLiteral("hicolor/%1x%1/apps/cz.zrnomat.%2.png").arg(size).arg(id);
            QTest::newRow(qPrintable(file)) << file << size << yellow;
        }
        // Drawn at the size of the view box it declares.
        const QString file = QStringLiteral("hicolor/scalable/apps/cz.zrnomat.%1.svg").arg(id);
        // The SVG shares the test with the PNGs; 256 is both the side its view box must have and
        // the size it is rendered at.
        QTest::newRow(qPrintable(file)) << file << 256 << yellow;
    }
}

void TestArt::iconSizes()
{
    QFETCH(QString, file);
    QFETCH(int, size);
    QFETCH(bool, onYellow);

    const QString path = QDir(icons_.path()).filePath(file);
    // A missing or unreadable PNG gives a null image, which then fails the size comparison. For an
    // SVG this image is replaced below.
    QImage icon(path);
    if (file.endsWith(QStringLiteral(".svg"))) {
        QSvgRenderer svg(path);
        QVERIFY2(svg.isValid(), qPrintable(path));
        QCOMPARE(svg.viewBox(), QRect(0, 0, size, size));
        icon = QImage(svg.viewBox().size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined contents, so it is cleared before the drawing is laid over
        // it.
        icon.fill(Qt::transparent);
        // The painter lives only inside this block, so it has finished with the image before the
        // checks below read it.
        QPainter painter(&icon);
        svg.render(&painter);
    }
    QCOMPARE(icon.size(), QSize(size, size));
    // The two editions' icons must not come out swapped.
    const QColor mean = icon.convertToFormat(QImage::Format_RGB32)
                            .scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .pixelColor(0, 0);
    if (onYellow) {
        QVERIFY2(mean.red() > 150 && mean.green() > 130 && mean.blue() < 110, qPrintable(mean.name()));
    } else {
        QVERIFY2(mean.lightness() < 110, qPrintable(mean.name()));
    }
}

void TestArt::windowIconIsThe64PxOne_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("yellow") << QStringLiteral("cz.zrnomat.Yellow");
    QTest::newRow("black") << QStringLiteral("cz.zrnomat.Black");
}

// The copy a program carries as bare rows, read as the program reads it,
// is the picture the theme has at that size.
void TestArt::windowIconIsThe64PxOne()
{
    QFETCH(QString, id);

    const QDir dir(icons_.path());
    QFile raw(dir.filePath(QStringLiteral("window/%1.rgba").arg(id)));
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QByteArray pixels = raw.readAll();
    // 16384 bytes exactly. This must come before the QImage below, which takes the buffer on trust
    // and cannot tell how long it is.
    QCOMPARE(pixels.size(), 64 * 64 * 4);
    // The image refers to the bytes without copying them, so pixels has to outlive it.
    const QImage window(reinterpret_cast<const uchar*>(pixels.constData()), 64, 64, 64 * 4, QImage::Format_RGBA8888);
    const QImage themed(dir.filePath(QStringLiteral("hicolor/64x64/apps/%1.png").arg(id)));
    // Images in different formats do not compare equal, so both are brought to the same one first.
    QCOMPARE(window.convertToFormat(QImage::Format_ARGB32), themed.convertToFormat(QImage::Format_ARGB32));
}

void TestArt::sameBytesOnASecondRun_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("first");
    // Listed explicitly when only part of a set is drawn, because the first folder then holds more
    // files than the second.
    QTest::addColumn<QStringList>("files");  // empty: those of the first run

    const QStringList few = OneSceneOfEachView();
    // The same list serves twice: as arguments naming the pictures to draw, and as the files
    // expected to come out.
    QTest::newRow("demo, one scene of each view") << (QStringList{"demo", "OUT"} + few) << demo_ << few;
#ifndef ZRNOMAT_SANITIZED
    // Under the sanitizers the whole set takes minutes; the build has
    // already drawn it there once.
    QTest::newRow("demo, the whole set") << QStringList{"demo", "OUT"} << demo_ << QStringList{};
#endif
    QTest::newRow("artwork") << QStringList{"artwork", "OUT"} << artwork_.path() << QStringList{};
    QTest::newRow("icons") << QStringList{"icons", "OUT"} << icons_.path() << QStringList{};
}

void TestArt::sameBytesOnASecondRun()
{
    QFETCH(QStringList, args);
    QFETCH(QString, first);
    QFETCH(QStringList, files);

    QTemporaryDir second;
    // Position 1 holds the output folder, after the mode and before any picture names; the rows
    // put the word OUT there to be replaced.
    args.replace(1, second.path());
    const Run run = RunArt(args);
    QVERIFY2(!run.crashed && run.exitCode == 0, qPrintable(run.errors));
    const QSet<QString> expected = files.isEmpty() ? FilesBelow(first) : QSet<QString>(files.begin(), files.end());
    // Checked before the contents, so the loop below compares only files that the second run
    // really wrote.
    QCOMPARE(FilesBelow(second.path()), expected);
    for (const QString& file : expected) {
        QVERIFY2(Digest(QDir(first).filePath(file)) == Digest(QDir(second.path()).filePath(file)), qPrintable(file));
    }
}

void TestArt::badUsage_data()
{
    QTest::addColumn<QStringList>("args");

    QTest::newRow("no arguments") << QStringList{};
    QTest::newRow("mode without folder") << QStringList{"demo"};
    QTest::newRow("unknown mode") << QStringList{"photos", "out"};
    QTest::newRow("empty folder") << QStringList{"icons", ""};
    QTest::newRow("extra argument") << QStringList{"artwork", "out", "more"};
    QTest::newRow("picture not in the set") << QStringList{"demo", "out", "obr/5/2.jpg"};
    QTest::newRow("picture not named as it lands") << QStringList{"demo", "out", "obr/0/0.jpg", "1/0.jpg"};
}

// Starts the process itself instead of through RunArt because it needs to set the working
// directory. The rows give relative folders such as "out", so anything written by mistake lands in
// cwd, where the last check finds it.
void TestArt::badUsage()
{
    QFETCH(QStringList, args);

    QTemporaryDir cwd;
    QProcess process;
    process.setWorkingDirectory(cwd.path());
    process.start(QStringLiteral(ZRNOMAT_ART_PROGRAM), args);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY(process.exitCode() != 0);
    // The word tells a rejected command line from a failure to write, for which unwritableOutput
    // expects "cannot".
    QVERIFY(QString::fromLocal8Bit(process.readAllStandardError()).contains(QLatin1String("usage")));
    // Nothing may be written on a usage error.
    QCOMPARE(FilesBelow(cwd.path()), QSet<QString>{});
}

void TestArt::unwritableOutput_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("demo") << "demo";
    QTest::newRow("artwork") << "artwork";
    QTest::newRow("icons") << "icons";
}

void TestArt::unwritableOutput()
{
    QFETCH(QString, mode);

    // A plain file where a folder should be: fails even for root.
    QTemporaryDir dir;
    const QString blocker = QDir(dir.path()).filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Opening for writing has already created the file; it stays behind, empty, to stand in the
    // way of the output path.
    file.close();

    const Run run = RunArt({mode, blocker + QStringLiteral("/out")});
    QVERIFY(!run.crashed);
    QVERIFY(run.exitCode != 0);
    QVERIFY(run.errors.contains(QLatin1String("cannot")));
}

// The guiless main creates a QCoreApplication, so the tests need no display; painting an SVG into
// a QImage works without one.
QTEST_GUILESS_MAIN(TestArt)
#include "tst_art.moc"
