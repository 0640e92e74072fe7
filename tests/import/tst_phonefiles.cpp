// SPDX-License-Identifier: GPL-3.0-or-later
// What phones and messengers send: WebP and PNG turned by their EXIF, and
// HEIC files that are damaged or built to cost gigabytes, which must cost
// one file and never the import. The program itself is run on a folder of
// them; the worker's death is played by stand-ins for it.
#include "tests/import/heifboxes.h"
#include "tests/support/exifblock.h"
#include "tests/support/importfixtures.h"

#include "core/catalogue.h"
#include "photos/jpegloader.h"
#include "tools/import/heifcheck.h"
#include "tools/import/heifplan.h"
#include "tools/import/parallelconvert.h"
#include "tools/import/photoconvert.h"
#include "tools/jpegwriter/jpegwriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <mutex>
#include <set>

#include <cstring>

#include <libheif/heif.h>
#include <webp/encode.h>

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

QByteArray TiffWithOrientation(int orientation, bool bigEndian = false)
{
    return test::ExifBlock::withOrientation(orientation, bigEndian).bytes().mid(6);  // without "Exif\0\0"
}

QByteArray Le32(quint32 value)
{
    QByteArray bytes;
    for (int i = 0; i < 4; ++i) {
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return bytes;
}

QByteArray RiffChunk(const char* type, const QByteArray& payload)
{
    QByteArray chunk = QByteArray(type, 4) + Le32(static_cast<quint32>(payload.size())) + payload;
    if (payload.size() % 2 != 0) {
        chunk += '\0';
    }
    return chunk;
}

// libwebp's own encoder; with EXIF the extended container a phone writes:
// VP8X announcing it, the picture, then the EXIF chunk.
QByteArray Webp(const QImage& picture, const QByteArray& exif = {})
{
    const bool alpha = picture.hasAlphaChannel();
    const QImage image = picture.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    uint8_t* encoded = nullptr;
    const size_t size = alpha ? WebPEncodeLosslessRGBA(image.constBits(), image.width(), image.height(),
                                                       static_cast<int>(image.bytesPerLine()), &encoded)
                              : WebPEncodeRGB(image.constBits(), image.width(), image.height(),
                                              static_cast<int>(image.bytesPerLine()), 95, &encoded);
    QByteArray simple(reinterpret_cast<const char*>(encoded), static_cast<qsizetype>(size));
    WebPFree(encoded);
    if (exif.isEmpty() || simple.size() < 12) {
        return simple;
    }
    QByteArray header(10, '\0');
    header[0] = static_cast<char>(0x08 | (alpha ? 0x10 : 0));
    const quint32 w = static_cast<quint32>(image.width() - 1);
    const quint32 h = static_cast<quint32>(image.height() - 1);
    for (int i = 0; i < 3; ++i) {
        header[4 + i] = static_cast<char>((w >> (8 * i)) & 0xFF);
        header[7 + i] = static_cast<char>((h >> (8 * i)) & 0xFF);
    }
    const QByteArray body = QByteArray("WEBP") + RiffChunk("VP8X", header) + simple.mid(12) + RiffChunk("EXIF", exif);
    return QByteArray("RIFF") + Le32(static_cast<quint32>(body.size())) + body;
}

quint32 Crc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        crc ^= static_cast<unsigned char>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
    }
    return ~crc;
}

// Qt's PNG with an eXIf chunk right after the header, as cameras' apps write
// it, or after the image data, where PNG lets it be too.
QByteArray PngWithExif(const QImage& image, const QByteArray& tiff, bool afterImageData = false)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    const QByteArray typed = QByteArray("eXIf") + tiff;
    const QByteArray chunk = test::U32(static_cast<std::uint32_t>(tiff.size())) + typed + test::U32(Crc32(typed));
    if (afterImageData) {
        return png.left(png.size() - 12) + chunk + png.right(12);  // before IEND
    }
    return png.left(33) + chunk + png.mid(33);  // signature (8) and IHDR (25) first
}

}  // namespace

class TestPhoneFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void converted_data();
    void converted();
    void refused_data();
    void refused();
    void restImported();
    void straightAsWhole_data();
    void straightAsWhole();
    void workerDies_data();
    void workerDies();
    void workersSideBySide();
    void workerBoundedByThePicture();
    void sideBySide();
    void cleanup() { SetHeifWorker({}, {}); }

private:
    QTemporaryDir m_dir;
    int m_code = -1;
    QString m_out;
    test::CodedPicture m_coded;
};

void TestPhoneFiles::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QImage upright = Quadrants({96, 64});
    const QByteArray heic = Heic(Quadrants({64, 64}));
    QVERIFY2(!heic.isEmpty(), "libheif has no HEVC encoder here");
    const std::optional<test::CodedPicture> coded = test::TakeCodedPicture(heic);
    QVERIFY(coded.has_value());
    m_coded = *coded;

    const QString photos = m_dir.filePath(QStringLiteral("photos"));
    QVERIFY(WriteFile(photos + QStringLiteral("/Oves 1.webp"), Webp(StoredFor(upright, 6), TiffWithOrientation(6))));
    QImage transparent = upright.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < transparent.height(); ++y) {
        for (int x = 0; x < transparent.width() / 2; ++x) {
            transparent.setPixel(x, y, qRgba(0, 0, 0, 0));
        }
    }
    QVERIFY(WriteFile(photos + QStringLiteral("/Oves 2.webp"), Webp(transparent)));
    QVERIFY(
        WriteFile(photos + QStringLiteral("/Oves 3.png"), PngWithExif(StoredFor(upright, 8), TiffWithOrientation(8))));
    QVERIFY(WriteFile(photos + QStringLiteral("/Čirok 1.png"),
                      PngWithExif(StoredFor(upright, 6), TiffWithOrientation(6), true)));
    QVERIFY(
        WriteFile(photos + QStringLiteral("/Oves 4.webp"), Webp(StoredFor(upright, 8), TiffWithOrientation(8, true))));
    // Tagged as cameras tag video: BT.709, limited range.
    QVERIFY(WriteFile(photos + QStringLiteral("/Oves 5.heic"),
                      Heic(upright, 1, test::HeifCoding{heif_matrix_coefficients_ITU_R_BT_709_5, false})));
    // The grid bomb as found on a phone's card: a 64 × 48 picture made of
    // one 16384 × 12288 tile; and a tile merely far larger than its picture.
    QVERIFY(WriteFile(photos + QStringLiteral("/Proso 1.heic"),
                      test::HeifGrid(m_coded, {QSize(64, 48), QSize(16384, 12288), 1, 1, true, QSize()})));
    QVERIFY(WriteFile(photos + QStringLiteral("/Proso 2.heic"),
                      test::HeifGrid(m_coded, {QSize(64, 48), QSize(2000, 2000), 1, 1, true, QSize()})));
    // The bomb with its coded tile as large as it claims to be, under a
    // tile that declares a small one.
    test::CodedPicture huge = m_coded;
    huge.hvcC = test::WithCodedSize(m_coded.hvcC, QSize(16384, 12288));
    QVERIFY(WriteFile(photos + QStringLiteral("/Proso 6.heic"),
                      test::HeifGrid(huge, {QSize(64, 48), QSize(64, 48), 1, 1, true, QSize()})));
    // A small grid of one small tile whose data claims a 673 MP picture:
    // libheif would allocate and fill all of it.
    QVERIFY(WriteFile(photos + QStringLiteral("/Proso 7.heic"),
                      test::HeifGrid(m_coded, {QSize(64, 48), QSize(64, 48), 1, 1, true, QSize(24950, 26982)})));
    // Damaged: the tile has lost its decoder configuration.
    QVERIFY(WriteFile(photos + QStringLiteral("/Proso 3.heic"),
                      test::HeifGrid(m_coded, {QSize(64, 48), QSize(64, 48), 1, 1, false, QSize()})));
    // Tiles that leave part of their grid's picture out.
    QVERIFY(WriteFile(photos + QStringLiteral("/Proso 8.heic"),
                      test::HeifGrid(m_coded, {QSize(140, 128), QSize(64, 64), 2, 2, true, QSize()})));
    // Found by fuzzing: one byte of a 32 × 24 grid's location moved, so that
    // libheif reads the grid's size from past the end of its data.
    QFile pastItsData(QStringLiteral(ZRNOMAT_IMPORT_SEEDS "/grid-data-past-idat.heic"));
    QVERIFY(pastItsData.open(QIODevice::ReadOnly));
    QVERIFY(WriteFile(photos + QStringLiteral("/Proso 9.heic"), pastItsData.readAll()));
    // A photograph behind one stray byte, which the quiz's loader refuses too.
    QVERIFY(WriteFile(photos + QStringLiteral("/Proso 10.jpg"), QByteArray(1, '\xFF') + EncodeJpeg(upright)));
    // A sound grid of four tiles, and a good photograph after the bad ones.
    QVERIFY(WriteFile(photos + QStringLiteral("/Proso 4.heic"),
                      test::HeifGrid(m_coded, {QSize(128, 128), QSize(64, 64), 2, 2, true, QSize()})));
    QVERIFY(WriteFile(photos + QStringLiteral("/Proso 5.jpg"), EncodeJpeg(upright)));

    QProcess process;
    process.setWorkingDirectory(m_dir.path());
    process.start(QStringLiteral(ZRNOMAT_IMPORT_EXE), {QStringLiteral("--no-fill"), QStringLiteral("--into"),
                                                       QStringLiteral("set"), QStringLiteral("photos")});
    QVERIFY(process.waitForFinished(120'000));
    m_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    m_out = QString::fromUtf8(process.readAllStandardOutput());
}

void TestPhoneFiles::converted_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QImage>("expected");  // upright, as the sender saw it
    QTest::addColumn<int>("tolerance");

    const QImage upright = Quadrants({96, 64});
    QImage onWhite = upright;
    for (int y = 0; y < onWhite.height(); ++y) {
        for (int x = 0; x < onWhite.width() / 2; ++x) {
            onWhite.setPixel(x, y, qRgb(255, 255, 255));
        }
    }
    QTest::newRow("WebP, EXIF orientation 6") << QStringLiteral("Oves 1.webp") << Photo(0, 3) << upright << 24;
    QTest::newRow("WebP, transparent half") << QStringLiteral("Oves 2.webp") << Photo(1, 3) << onWhite << 12;
    QTest::newRow("PNG, eXIf orientation 8") << QStringLiteral("Oves 3.png") << Photo(2, 3) << upright << 12;
    QTest::newRow("PNG, eXIf after the image data") << QStringLiteral("Čirok 1.png") << Photo(0, 0) << upright << 12;
    QTest::newRow("WebP, big-endian EXIF orientation 8")
        << QStringLiteral("Oves 4.webp") << Photo(3, 3) << upright << 24;
    QTest::newRow("HEIC in BT.709, limited range") << QStringLiteral("Oves 5.heic") << Photo(4, 3) << upright << 12;
    QTest::newRow("HEIC grid of four tiles")
        << QStringLiteral("Proso 4.heic") << Photo(0, 4) << Quadrants({128, 128}) << 40;
}

void TestPhoneFiles::converted()
{
    QFETCH(QString, name);
    QFETCH(QString, written);
    QFETCH(QImage, expected);
    QFETCH(int, tolerance);

    QVERIFY2(m_code >= 0, "the import did not finish");
    const QStringList lines = LinesNaming(m_out, QStringLiteral(" ← photos/") + name);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(QDir::fromNativeSeparators(written)), qPrintable(lines.first()));
    const LoadResult loaded = LoadJpegFile(m_dir.filePath(QStringLiteral("set/") + written));
    QVERIFY2(loaded.ok(), qPrintable(loaded.reason));
    QCOMPARE(loaded.image.size(), expected.size());
    if (name.startsWith(QStringLiteral("Proso"))) {
        return;  // every tile is the same small picture: its size is what counts
    }
    for (const QPointF& at : {QPointF(0.25, 0.25), QPointF(0.75, 0.25), QPointF(0.25, 0.75), QPointF(0.75, 0.75)}) {
        const QPoint pixel(static_cast<int>(at.x() * expected.width()), static_cast<int>(at.y() * expected.height()));
        const QColor got = loaded.image.pixelColor(pixel);
        const QColor want = expected.pixelColor(pixel);
        QVERIFY2(Distance(got, want) <= tolerance, qPrintable(QStringLiteral("at %1,%2: %3 instead of %4")
                                                                  .arg(pixel.x())
                                                                  .arg(pixel.y())
                                                                  .arg(got.name(), want.name())));
    }
}

void TestPhoneFiles::refused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");  // part of the one line reported

    QTest::newRow("grid bomb") << QStringLiteral("Proso 1.heic")
                               << QStringLiteral("dekódoval do 201 milionů obrazových bodů, převést lze nejvýše 120");
    QTest::newRow("tile far larger than its grid")
        << QStringLiteral("Proso 2.heic") << QStringLiteral("dlaždice obrázku HEIF mají dohromady 4.0 milionů");
    QTest::newRow("damaged HEIC") << QStringLiteral("Proso 3.heic") << QStringLiteral("obrázek HEIF je poškozený");
    QTest::newRow("grid whose data claims a huge picture")
        << QStringLiteral("Proso 7.heic") << QStringLiteral("dekódoval do 673 milionů obrazových bodů");
    QTest::newRow("grid its tiles do not cover")
        << QStringLiteral("Proso 8.heic")
        << QStringLiteral("dlaždice (2 × 2 po 64 × 64) nepokrývají celý obrázek (140 × 128)");
    QTest::newRow("JPEG behind a stray byte") << QStringLiteral("Proso 10.jpg") << QStringLiteral("není obrázek JPEG");
    QTest::newRow("grid whose data lies past its box")
        << QStringLiteral("Proso 9.heic") << QStringLiteral("popis mřížky dlaždic nelze přečíst");
    QTest::newRow("coded tile larger than declared")
        << QStringLiteral("Proso 6.heic")
        << QStringLiteral("kódovaný obraz (16384 × 12288) je větší, než soubor udává (64 × 48)");
}

void TestPhoneFiles::refused()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QVERIFY2(m_code >= 0, "the import did not finish");
    const QStringList lines = LinesNaming(m_out, name);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(reason), qPrintable(lines.first()));
}

// The refused ones held no place; the good ones after them took the places
// in order, and the set is incomplete.
void TestPhoneFiles::restImported()
{
    QCOMPARE(m_code, 1);
    QCOMPARE(LinesNaming(m_out, QStringLiteral("obr/1/4.jpg ← photos/Proso 5.jpg")).size(), 1);
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("set/") + Photo(2, 4))));
}

// A picture coded as one HEVC image is decoded straight from the file where
// libheif lets it; it must come out as libheif's whole decoding makes it:
// the same turn and mirror, the same colours within a level or two of
// rounding (libheif goes through RGB and back), the same size.
void TestPhoneFiles::straightAsWhole_data()
{
    QTest::addColumn<QByteArray>("heic");
    // What FindHevcPicture reads from the boxes; 0: none; -1: as this
    // libheif's encoder lays the file out (1.15: a grid of one tile, turned
    // as EXIF 8; later ones crop instead).
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("tolerance");

    const QImage upright = Quadrants({96, 64});
    QTest::newRow("plain") << Heic(upright) << 1 << 0;
    for (int orientation = 2; orientation <= 8; ++orientation) {
        QTest::addRow("turned and mirrored as EXIF %d", orientation) << Heic(upright, orientation) << orientation << 0;
    }
    QTest::newRow("BT.709, limited range")
        << Heic(upright, 1, test::HeifCoding{heif_matrix_coefficients_ITU_R_BT_709_5, false}) << 1 << 3;
    // Longer than the cap: shrunk on the way, and turned; an odd size,
    // which libheif stores as a grid of one tile cropped and turned (its
    // odd chroma rounded its own way on libheif's way through RGB).
    QTest::newRow("shrunk and turned") << Heic(Quadrants({3904, 128}), 6) << 6 << 0;
    QTest::newRow("odd size") << Heic(Quadrants({3901, 251}), 8) << -1 << 2;
    // Tiles that differ, so that each must land in its place.
    std::vector<test::CodedPicture> tiles;
    for (int orientation : {1, 3, 6, 8, 2, 4}) {
        tiles.push_back(test::TakeCodedPicture(Heic(StoredFor(Quadrants({64, 64}), orientation))).value());
    }
    QTest::newRow("grid of four tiles") << test::HeifGrid(tiles, {QSize(128, 128), QSize(64, 64), 2, 2, true, QSize()})
                                        << 1 << 0;
    QTest::newRow("grid of six, cropped")
        << test::HeifGrid(tiles, {QSize(150, 100), QSize(64, 64), 2, 3, true, QSize()}) << 1 << 0;
    // Tiles that do not cover the grid: refused alike.
    QTest::newRow("grid larger than its tiles")
        << test::HeifGrid(m_coded, {QSize(140, 128), QSize(64, 64), 2, 2, true, QSize()}) << 0 << 0;
}

void TestPhoneFiles::straightAsWhole()
{
    QFETCH(QByteArray, heic);
    QFETCH(int, orientation);
    QFETCH(int, tolerance);

#if LIBHEIF_NUMERIC_VERSION < LIBHEIF_MAKE_VERSION(1, 16, 0)
    orientation = orientation < 0 ? 8 : orientation;
#endif
    const std::optional<HevcPicture> picture =
        FindHevcPicture(reinterpret_cast<const std::uint8_t*>(heic.constData()), std::size_t(heic.size()));
    if (orientation >= 0) {
        QCOMPARE(picture.has_value(), orientation != 0);
        if (picture) {
            QCOMPARE(picture->orientation, orientation);
        }
    }
    const int before = HeifDecodedStraight();
    const ConvertedPhoto straight = ConvertPhotoBytes(heic);
    QCOMPARE(HeifDecodedStraight() - before, picture ? 1 : 0);
    const ConvertedPhoto whole = ConvertPhotoBytesDecodedWhole(heic);
    // Refused alike, or (libheif 1.15 paints what its tiles leave out) converted alike.
    QCOMPARE(straight.reason, whole.reason);
    if (!whole.ok()) {
        return;
    }
    QCOMPARE(straight.size, whole.size);
    if (tolerance == 0) {
        QVERIFY(straight.jpeg == whole.jpeg);
        return;
    }
    const QImage a = DecodeJpeg(straight.jpeg, QString()).image.convertToFormat(QImage::Format_RGB32);
    const QImage b = DecodeJpeg(whole.jpeg, QString()).image.convertToFormat(QImage::Format_RGB32);
    QCOMPARE(a.size(), straight.size);
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            most = std::max(most, Distance(a.pixelColor(x, y), b.pixelColor(x, y)));
        }
    }
    QVERIFY2(most <= tolerance, qPrintable(QStringLiteral("%1 levels apart").arg(most)));
}

void TestPhoneFiles::workerDies_data()
{
    QTest::addColumn<QString>("script");
    QTest::newRow("aborts, as libheif 1.15 does") << QStringLiteral("kill -ABRT $$");
    QTest::newRow("killed for memory") << QStringLiteral("head -c 100 >/dev/null; kill -KILL $$");
    QTest::newRow("ends without a word") << QStringLiteral("exit 0");
    QTest::newRow("answers nonsense") << QStringLiteral("echo ok HEIF 64 48 100000; echo short");
    QTest::newRow("killed once decoded") << QStringLiteral(
        "read n; head -c $n >/dev/null; echo need 100; read go; echo need 50; read go; kill -KILL $$");
}

// Whatever becomes of the worker, the file is reported and nothing is written.
void TestPhoneFiles::workerDies()
{
    QFETCH(QString, script);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("oves.heic"));
    QVERIFY(WriteFile(source, Heic(Quadrants({64, 48}))));
    const QString output = dir.filePath(QStringLiteral("out.jpg"));

    SetHeifWorker(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    const PhotoFileResult result = ConvertPhotoFile(source, output);
    QVERIFY(!result.ok());
    QVERIFY(!result.writeFailed);
    QVERIFY2(result.reason.contains(QStringLiteral("libheif při jeho čtení selhala")), qPrintable(result.reason));
    QVERIFY(!QFileInfo::exists(output));

    // The same file through the real decoder, in this process, is fine.
    SetHeifWorker({}, {});
    QVERIFY(ConvertPhotoFile(source, output).ok());
    QVERIFY(LoadJpegFile(output).ok());
}

// More files than workers may run at once, through the program's own
// worker, after the stand-ins above died holding their turns: every good one
// converted, the damaged one reported, none left waiting for a turn.
void TestPhoneFiles::workersSideBySide()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray heic = Heic(Quadrants({96, 64}));
    std::vector<ConvertJob> jobs;
    for (int i = 0; i < 7; ++i) {
        const QString source = dir.filePath(QStringLiteral("%1.heic").arg(i));
        QVERIFY(WriteFile(source, i == 3 ? heic.left(heic.size() / 2) : heic));
        jobs.push_back({source, dir.filePath(QStringLiteral("%1.jpg").arg(i))});
    }
    SetHeifWorker(QStringLiteral(ZRNOMAT_IMPORT_EXE), {QStringLiteral("--heif-worker")});
    std::vector<PhotoFileResult> results(jobs.size());
    ConvertSideBySide(
        jobs, [](const ConvertJob& job) { return ConvertPhotoFile(job.source, job.output); },
        [&](std::size_t job, const PhotoFileResult& result) { results[job] = result; });
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (i == 3) {
            QVERIFY2(results[i].reason.contains(QStringLiteral("HEIF")), qPrintable(results[i].reason));
            QVERIFY(!QFileInfo::exists(jobs[i].output));
            continue;
        }
        QVERIFY2(results[i].ok(), qPrintable(results[i].reason));
        const LoadResult loaded = LoadJpegFile(jobs[i].output);
        QVERIFY2(loaded.ok(), qPrintable(loaded.reason));
        QCOMPARE(loaded.image.size(), QSize(96, 64));
        QVERIFY(Distance(loaded.image.pixelColor(24, 16), Quadrants({96, 64}).pixelColor(24, 16)) <= 24);
    }
}

// Once the worker has said what a picture needs, its memory is bounded by
// that: a small picture's worker, and another beside it, stay within the
// import's 150 MB whatever the file makes its libraries do.
void TestPhoneFiles::workerBoundedByThePicture()
{
#if defined(ZRNOMAT_SANITIZED)
    QSKIP("the sanitizers lay out the worker's memory themselves");
#endif
    QProcess worker;
    worker.start(QStringLiteral(ZRNOMAT_IMPORT_EXE), {QStringLiteral("--heif-worker")});
    QVERIFY(worker.waitForStarted());
    const auto readLine = [&worker] {
        while (!worker.canReadLine() && worker.waitForReadyRead(30'000)) {
        }
        return worker.readLine().trimmed();
    };
    const QByteArray heic = Heic(Quadrants({32, 24}));
    worker.write(QByteArray::number(heic.size()) + '\n' + heic);
    const QByteArray need = readLine();
    QVERIFY2(need.startsWith("need "), need.constData());
    // The worker waits for its turn now, its limit set.
    QFile limits(QStringLiteral("/proc/%1/limits").arg(worker.processId()));
    QVERIFY(limits.open(QIODevice::ReadOnly));
    qint64 limit = -1;
    for (const QByteArray& line : limits.readAll().split('\n')) {
        if (line.startsWith("Max data size")) {
            limit = line.mid(26).simplified().split(' ').value(0).toLongLong();
        }
    }
    QVERIFY2(limit >= need.mid(5).toLongLong(),
             qPrintable(QStringLiteral("limit %1 for %2").arg(limit).arg(QString::fromLatin1(need))));
    QVERIFY2(limit <= 75LL * 1024 * 1024, qPrintable(QStringLiteral("limit %1").arg(limit)));
    worker.write("go\n");
    QByteArray answer = readLine();
    if (answer.startsWith("need ")) {
        worker.write("go\n");
        answer = readLine();
    }
    QVERIFY2(answer.startsWith("ok HEIF 32 24 "), answer.constData());
    worker.closeWriteChannel();
    QVERIFY(worker.waitForFinished(30'000));
}

// Every job converted once, side by side when there are cores for it, and
// each result handed on by the thread that asked.
void TestPhoneFiles::sideBySide()
{
    std::vector<ConvertJob> jobs;
    for (int i = 0; i < 40; ++i) {
        jobs.push_back({QString::number(i), QString()});
    }
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::mutex mutex;
    std::multiset<QString> converted;
    const ConvertOneFn convert = [&](const ConvertJob& job) {
        const int now = ++running;
        for (int seen = most; seen < now && !most.compare_exchange_weak(seen, now);) {
        }
        // Long enough for the others to start: the pool has to be busy at once.
        QThread::msleep(20);
        {
            const std::lock_guard lock(mutex);
            converted.insert(job.source);
        }
        --running;
        PhotoFileResult result;
        result.format = job.source;
        return result;
    };
    std::vector<int> handed(jobs.size(), 0);
    bool elsewhere = false;
    ConvertSideBySide(jobs, convert, [&](std::size_t job, const PhotoFileResult& result) {
        elsewhere = elsewhere || QThread::currentThread() != thread();
        QCOMPARE(result.format, jobs[job].source);
        ++handed[job];
    });
    QCOMPARE(converted.size(), jobs.size());
    QCOMPARE(std::set<QString>(converted.begin(), converted.end()).size(), jobs.size());
    QVERIFY(std::all_of(handed.begin(), handed.end(), [](int count) { return count == 1; }));
    QVERIFY(!elsewhere);
    if (UsableCores() > 1) {
        QVERIFY2(most > 1, "one job at a time");
    }
}

QTEST_GUILESS_MAIN(TestPhoneFiles)
#include "tst_phonefiles.moc"
