// SPDX-License-Identifier: GPL-3.0-or-later
#include "photos/jpegdecode.h"
#include "photos/jpegloader.h"
#include "photos/memorybudget.h"
#include "photos/parallelload.h"
#include "photos/picturefit.h"
#include "photos/preloader.h"
#include "tests/support/exifblock.h"
#include "tests/support/jpegscans.h"
#include "tools/jpegwriter/jpegwriter.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>

using namespace zrnomat;
using zrnomat::test::ExifBlock;

// Checks JPEG loading from start to finish by building files, good and broken, and comparing the
// error, reason, size and colours that come back. Helpers in the unnamed namespace encode small
// pictures, walk the JPEG markers and edit or insert bytes; the _data slots put the results in
// tables, and the test slots pass each row to the loader from a file, from memory or through the
// preloader. initTestCase must run first: it makes a temporary folder the working directory, fills
// obr/ and encodes the large picture that several tables cut up or wrap. The decoders' memory
// budget is shared by all tests, so some of them check that nothing is still held after a load.
Q_DECLARE_METATYPE(zrnomat::LoadError)
Q_DECLARE_METATYPE(zrnomat::ShowAs)
Q_DECLARE_METATYPE(zrnomat::DecodeRequest)

namespace {

// Any two of these four colours differ by 255 in at least one channel. That is far more than the
// tolerance of Near, so JPEG losses cannot make one quadrant pass for another.
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);
const QColor kBlue(0, 0, 255);
const QColor kYellow(255, 255, 0);

// Four solid quadrants, so that any turn or mirror shows at the corners.
// In the small picture each quadrant is whole 16-pixel MCUs, so chroma does
// not bleed into the corners.
QImage Quadrants(int width = 96, int height = 64)
{
    QImage image(width, height, QImage::Format_RGB32);
    // For the default 96 x 64 the middle lies at 48 and 32, which is three and two 16-pixel MCUs.
    // A default size whose half is not a multiple of 16 would let chroma subsampling mix colours
    // across the quadrant borders.
    const int midX = width / 2;
    const int midY = height / 2;
    for (int y = 0; y < height; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            if (y < midY) {
                line[x] = x < midX ? kRed.rgb() : kGreen.rgb();
            } else {
                line[x] = x < midX ? kBlue.rgb() : kYellow.rgb();
            }
        }
    }
    return image;
}

// The tests that use this file expect a 96 x 64 result and sample fixed pixels, so a change of the
// default size in Quadrants has to be followed there.
QByteArray Jpeg(const JpegWriteOptions& options = {})
{
    return EncodeJpeg(Quadrants(), options);
}

JpegWriteOptions Progressive()
{
    JpegWriteOptions options;
    options.progressive = true;
    return options;
}

QByteArray Segment(unsigned char marker, const QByteArray& payload)
{
    // The length field of a JPEG segment counts its own two bytes but not the marker, and is
    // stored high byte first. A 10-byte payload gives 12, written as 00 0C. The field has 16 bits,
    // so the payload may have at most 65533 bytes.
    const qsizetype length = payload.size() + 2;
    QByteArray segment;
    segment += char(0xFF);
    segment += char(marker);
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    return segment + payload;
}

QByteArray App1(const QByteArray& payload)
{
    return Segment(0xE1, payload);
}

QByteArray AfterSoi(const QByteArray& jpeg, const QByteArray& segments)
{
    // The first two bytes are the SOI marker. Whatever is inserted comes before every segment the
    // encoder wrote, and several segments keep the order in which they were joined, which matters
    // to the rows about two APP1 segments.
    return jpeg.left(2) + segments + jpeg.mid(2);
}

// The loader reads files this many bytes at a time; segments placed across
// this offset are split between two refills.
constexpr qsizetype kChunk = 64 * 1024;

// A comment segment after SOI that makes the next segment start at `at`.
QByteArray CommentUpTo(qsizetype at)
{
    // Before the payload come two bytes of SOI and four of marker and length. For `at` = 1000 the
    // payload is 994 bytes, the whole segment 998, and with SOI the next segment starts at 1000.
    // This holds only if the segment is put right after SOI, as AfterSoi does.
    return Segment(0xFE, QByteArray(at - 2 - 4, 'c'));
}

quint16 Read16(const QByteArray& bytes, qsizetype at)
{
    // Bytes go through unsigned char because plain char may be signed: a byte such as 0xC4 would
    // otherwise become negative and spoil the sum.
    return static_cast<quint16>((static_cast<unsigned char>(bytes[at]) << 8)
                                | static_cast<unsigned char>(bytes[at + 1]));
}

// Offset of the first header segment with this marker, walking segment
// lengths from SOI; -1 when the scan starts first.
qsizetype MarkerOffset(const QByteArray& jpeg, unsigned char marker)
{
    qsizetype at = 2;
    // Four bytes must be left, two for the marker and two for its length. A byte other than 0xFF
    // where a marker should stand ends the walk with -1.
    while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
        const auto found = static_cast<unsigned char>(jpeg[at + 1]);
        // The wanted marker is compared before the test for the start of scan, so a search for
        // 0xDA itself finds the first scan instead of giving -1. FirstScan relies on this order.
        if (found == marker) {
            return at;
        }
        if (found == 0xDA) {
            return -1;
        }
        // The length covers itself and the payload, so the two marker bytes are added: a segment
        // at 2 with length 16 is followed by one at 20.
        at += 2 + Read16(jpeg, at + 2);
    }
    return -1;
}

qsizetype SofOffset(const QByteArray& jpeg)
{
    // 0xC0 marks a baseline frame and 0xC2 a progressive one. With neither present the result is
    // -1, which WithSofSize does not test, so it must be given a file whose frame header can be
    // reached from SOI.
    const qsizetype baseline = MarkerOffset(jpeg, 0xC0);
    return baseline >= 0 ? baseline : MarkerOffset(jpeg, 0xC2);
}

QByteArray WithSofSize(QByteArray jpeg, quint16 width, quint16 height)
{
    const qsizetype sof = SofOffset(jpeg);
    // After the two marker bytes, two of length and one of precision, the frame header holds the
    // height at offset 5 and the width at 7, high byte first. 8000 is written as 1F 40. Only the
    // claimed size changes: the scan data still describes the original picture, which is what the
    // rows about missing data need.
    jpeg[sof + 5] = char(height >> 8);
    jpeg[sof + 6] = char(height & 0xFF);
    jpeg[sof + 7] = char(width >> 8);
    jpeg[sof + 8] = char(width & 0xFF);
    return jpeg;
}

// Offsets into the file the scan was found in; the entropy-coded data is the half-open range from
// dataStart to end. They stay valid after bytes are changed in place, but not after segments are
// inserted before the scan.
struct Scan {
    qsizetype start = -1;  // FF DA
    qsizetype dataStart = -1;
    qsizetype end = -1;  // the next marker after the entropy-coded data
};

Scan FirstScan(const QByteArray& jpeg)
{
    Scan scan;
    // The file must contain a scan: a result of -1 from MarkerOffset is used in the next line
    // without a check.
    scan.start = MarkerOffset(jpeg, 0xDA);
    scan.dataStart = scan.start + 2 + Read16(jpeg, scan.start + 2);
    qsizetype at = scan.dataStart;
    while (at + 1 < jpeg.size()) {
        const auto byte = static_cast<unsigned char>(jpeg[at]);
        const auto next = static_cast<unsigned char>(jpeg[at + 1]);
        // Inside entropy-coded data FF 00 stands for a plain 0xFF byte and FF D0 to FF D7 are
        // restart markers, so neither ends the scan. Any other byte after 0xFF does, be it the
        // next table, the next scan or the end of the image.
        if (byte == 0xFF && next != 0x00 && (next < 0xD0 || next > 0xD7)) {
            break;
        }
        ++at;
    }
    scan.end = at;
    return scan;
}

// A progressive file whose first scan (the DC scan) is sent `count` times.
// The scan is made a full-precision first pass (Al = 0), which may legally
// follow itself, so only a scan limit stops the file.
QByteArray RepeatedScans(int count)
{
    const QByteArray progressive = Jpeg(Progressive());
    const Scan scan = FirstScan(progressive);
    // The copy runs from the FF DA marker to the end of the data, so each repetition brings its
    // own scan header and is a complete scan.
    QByteArray once = progressive.mid(scan.start, scan.end - scan.start);
    // The last byte of a scan header holds Ah in its high and Al in its low four bits, and it
    // stands just before dataStart. Subtracting scan.start turns the file offset into one within
    // the copy.
    once[scan.dataStart - scan.start - 1] = 0;  // Ah = 0, Al = 0
    // Everything before the first scan is kept, since the frame header and the tables the scan
    // needs are there. The later scans are dropped, so only DC values are left; solid quadrants
    // survive that. The end marker is added again because it stood behind the dropped scans.
    return progressive.left(scan.start) + once.repeated(count) + QByteArray("\xFF\xD9", 2);
}

QByteArray FlippedEntropyBytes()
{
    QByteArray jpeg = Jpeg();
    const Scan scan = FirstScan(jpeg);
    // The 48 changed bytes lie around the middle of the data, well away from the scan header and
    // the end marker, so that the header still parses and only the Huffman data is wrong.
    const qsizetype middle = (scan.dataStart + scan.end) / 2;
    for (qsizetype at = middle - 24; at < middle + 24; ++at) {
        // Leave 0xFF and the byte after it alone: flipping those would make
        // markers, which is a different fault.
        if (static_cast<unsigned char>(jpeg[at]) == 0xFF || static_cast<unsigned char>(jpeg[at - 1]) == 0xFF) {
            continue;
        }
        const char flipped = char(jpeg[at] ^ 0x5A);
        // A byte of 0xA5 would turn into 0xFF here and could form a marker with the next byte, so
        // it is left as it was. As no flip produces 0xFF, the look at the previous byte above
        // stays correct after that byte has been flipped.
        if (static_cast<unsigned char>(flipped) != 0xFF) {
            jpeg[at] = flipped;
        }
    }
    return jpeg;
}

// Every pixel its own: about five bytes a block, so a single flipped bit
// puts the Huffman decoder off its codes.
QImage Noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed start value gives the same picture in every run, which BadCodeInTheMiddle and
    // BadCodeNearAWindowEnd need: they change a byte at a fixed offset in the encoded file.
    quint32 state = 12345;
    for (int y = 0; y < height; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // The unsigned state wraps at 32 bits, which is well defined. Its top eight bits are
            // used, so n runs from 0 to 255 and adds up to 63, 31 and 127 to the three channels
            // before the mask wraps them to a byte.
            state = state * 1664525u + 1013904223u;
            const int n = static_cast<int>(state >> 24);
            line[x] = qRgb((x * 2 + n / 4) & 0xFF, (y * 2 + n / 8) & 0xFF, (x + y + n / 2) & 0xFF);
        }
    }
    return image;
}

// One flipped bit makes a bad Huffman code, which the decoder gets over
// without any other sign. libjpeg-turbo's fast path reads it as zero without
// a warning; its slow path, which it takes within the last few hundred bytes
// of the buffer it is handed, warns. These two lie in the middle of a 64 KiB
// window of the data and in the last 3 KB of one.
struct BadCode {
    QByteArray jpeg;
    // Offset in `jpeg` of the byte with the flipped bit. MovedTo counts from it when it shifts the
    // file.
    qsizetype at = 0;
};

BadCode BadCodeInTheMiddle()
{
    // 771 fits only the bytes that EncodeJpeg gives for this very picture. After a change to
    // Noise, to the size or to the encoder settings, the bit would land in another code, and a new
    // offset has to be found that the decoder gets over without a warning.
    BadCode bad{EncodeJpeg(Noise(256, 256)), 771};
    bad.jpeg[bad.at] = char(bad.jpeg[bad.at] ^ 0x08);
    return bad;
}

BadCode BadCodeNearAWindowEnd()
{
    // As in BadCodeInTheMiddle, the offset belongs to these exact encoded bytes. The picture is
    // larger, so that the data is long enough for the bad code to stand close to the end of a 64
    // KiB window; there the expected verdict is the opposite one.
    BadCode bad{EncodeJpeg(Noise(512, 512)), 63627};
    bad.jpeg[bad.at] = char(bad.jpeg[bad.at] ^ 0x04);
    return bad;
}

// The same file with a comment after SOI that moves the bad code to `at`.
QByteArray MovedTo(const BadCode& bad, qsizetype at)
{
    // The inserted segment is two bytes shorter than the argument of CommentUpTo, as that counts
    // SOI too, hence the + 2. To move byte 771 to 65336 the argument is 64567, the segment has
    // 64565 bytes, and 771 + 64565 = 65336.
    return AfterSoi(bad.jpeg, CommentUpTo(at - bad.at + 2));
}

// Light, a few shapes and fine grain, as a photograph has: most of its bytes
// are in the AC scans.
QImage Photo(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    quint32 state = 777;
    for (int y = 0; y < height; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            // The top four bits give 0 to 15, so the grain runs from -8 to 7. It is added after
            // the smooth part has been cut to an integer, and qBound keeps the sum within a byte.
            const int grain = static_cast<int>(state >> 28) - 8;
            const double u = double(x) / width;
            const double v = double(y) / height;
            const double ring = std::sin(u * 19) * std::cos(v * 13) * 40;
            line[x] = qRgb(qBound(0, int(150 + 70 * u - 40 * v + ring) + grain, 255),
                           qBound(0, int(120 + 50 * v - ring) + grain, 255),
                           qBound(0, int(60 + 60 * u * v + ring / 2) + grain, 255));
        }
    }
    return image;
}

// Encodes one row at a time from a single row buffer, so a picture of 120 million pixels can be
// made without ever holding it in memory. Quadrants and EncodeJpeg would need the whole image
// first.
QByteArray FlatGrey(JDIMENSION width, JDIMENSION height)
{
    JpegSink sink;
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it.
    sink.cinfo.err = jpeg_std_error(&sink.errors);
    jpeg_create_compress(&sink.cinfo);
    // With this destination the library allocates the output buffer and replaces it as the data
    // grows. The pointer and the size are final only after jpeg_finish_compress, so they are read
    // after it.
    jpeg_mem_dest(&sink.cinfo, &sink.bytes, &sink.size);
    sink.cinfo.image_width = width;
    sink.cinfo.image_height = height;
    sink.cinfo.input_components = 1;
    sink.cinfo.in_color_space = JCS_GRAYSCALE;
    // The defaults depend on the input colour space, so that is set before this call; the quality
    // comes after it, or the defaults would overwrite it.
    jpeg_set_defaults(&sink.cinfo);
    jpeg_set_quality(&sink.cinfo, 50, TRUE);
    jpeg_start_compress(&sink.cinfo, TRUE);
    // JPEG subtracts 128 from each 8-bit sample, so this grey becomes zero and each block codes to
    // next to nothing. The file stays small whatever its dimensions.
    std::vector<JSAMPLE> row(width, 128);
    while (sink.cinfo.next_scanline < sink.cinfo.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&sink.cinfo, rows, 1);
    }
    jpeg_finish_compress(&sink.cinfo);
    jpeg_destroy_compress(&sink.cinfo);
    // The bytes are copied here, so the library's buffer can be freed next. That buffer comes from
    // malloc and is not released by jpeg_destroy_compress, hence the explicit free.
    QByteArray bytes(reinterpret_cast<const char*>(sink.bytes), static_cast<qsizetype>(sink.size));
    std::free(sink.bytes);
    return bytes;
}

// The n-th scan (from 0), found by walking the markers.
Scan NthScan(const QByteArray& jpeg, int n)
{
    Scan scan = FirstScan(jpeg);
    for (int i = 0; i < n; ++i) {
        // The end of one scan is the marker that starts whatever follows it, so the walk to the
        // next scan can begin there.
        qsizetype at = scan.end;
        // Between scans there may be table segments, which are stepped over by their lengths. The
        // walk has no other stop than a start of scan, so the file must really have more than n
        // scans.
        while (static_cast<unsigned char>(jpeg[at + 1]) != 0xDA) {
            at += 2 + Read16(jpeg, at + 2);
        }
        scan.start = at;
        scan.dataStart = at + 2 + Read16(jpeg, at + 2);
        at = scan.dataStart;
        while (at + 1 < jpeg.size()) {
            const auto byte = static_cast<unsigned char>(jpeg[at]);
            const auto next = static_cast<unsigned char>(jpeg[at + 1]);
            // The same end-of-data rule as in FirstScan: stuffed zeros and restart markers belong
            // to the scan.
            if (byte == 0xFF && next != 0x00 && (next < 0xD0 || next > 0xD7)) {
                break;
            }
            ++at;
        }
        scan.end = at;
    }
    return scan;
}

// Flips bytes in the middle of a scan's data, leaving markers alone.
QByteArray FlippedInScan(QByteArray jpeg, const Scan& scan)
{
    // The window reaches 24 bytes to either side of the middle, so the scan needs at least 48
    // bytes of data for the damage to stay inside it. The file is taken by value and keeps its
    // length, so the caller's offsets fit the result too.
    const qsizetype middle = (scan.dataStart + scan.end) / 2;
    for (qsizetype at = middle - 24; at < middle + 24; ++at) {
        if (static_cast<unsigned char>(jpeg[at]) == 0xFF || static_cast<unsigned char>(jpeg[at - 1]) == 0xFF) {
            continue;
        }
        const char flipped = char(jpeg[at] ^ 0x5A);
        if (static_cast<unsigned char>(flipped) != 0xFF) {
            jpeg[at] = flipped;
        }
    }
    return jpeg;
}

// The decode a slot got before DC-first: every scan, at the same scale.
LoadResult DecodeAllScans(const QByteArray& bytes, const DecodeRequest& request)
{
    DcFirst off;
    off.enabled = false;
    // DecodeBytes gets a view of the caller's bytes, not a copy; they stay alive for the whole
    // call. The path only names the file in the result, no such file has to exist.
    return DecodeBytes({reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size())},
                       QStringLiteral("obr/0/0.jpg"), request, off);
}

QByteArray Png()
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    Quadrants().save(&buffer, "PNG");
    return png;
}

QByteArray WithExif(const QByteArray& jpeg, int orientation, bool bigEndian = false)
{
    return AfterSoi(jpeg, App1(ExifBlock::withOrientation(orientation, bigEndian).bytes()));
}

QByteArray ManyEmptyApp1(int count)
{
    // A length of 2 covers just the length field, so the segment has no payload. The size is given
    // to QByteArray because the literal contains a zero byte, where a plain C string would end.
    // 100,000 of them make 400,000 bytes, more than six 64 KiB chunks.
    return QByteArray("\xFF\xE1\x00\x02", 4).repeated(count);
}

QByteArray Xmp()
{
    QByteArray xmp = "http://ns.adobe.com/xap/1.0/";
    // The XMP signature ends with a zero byte, which the string literal above would not carry into
    // the array. XMP uses the same marker as Exif, so only the signature tells the two apart.
    xmp += '\0';
    xmp += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    return App1(xmp);
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Opening for writing empties an existing file, so tests can use one path for all their rows.
    // A short write counts as failure, and the file is closed on return, before anyone reads it.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString Describe(QColor colour)
{
    return QStringLiteral("(%1, %2, %3)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

bool Near(QColor actual, QColor expected)
{
    // JPEG is lossy, so colours are compared with room to spare: an expected 255 accepts 207 and
    // up, an expected 0 accepts up to 48. The closest expected colours, the greys 76 and 149, are
    // 73 apart.
    constexpr int kTolerance = 48;
    return qAbs(actual.red() - expected.red()) <= kTolerance && qAbs(actual.green() - expected.green()) <= kTolerance
           && qAbs(actual.blue() - expected.blue()) <= kTolerance;
}

// What the repeated-scan file shows: its DC scan, sent at half precision,
// is read at full precision, which halves the contrast around mid-grey.
QColor HalfContrast(QColor colour)
{
    // Red becomes (191, 64, 64): 127 / 2 is cut to 63 and -128 / 2 is -64. The light and dark
    // levels are then 127 apart, still far more than the tolerance of Near.
    return QColor(128 + (colour.red() - 128) / 2, 128 + (colour.green() - 128) / 2, 128 + (colour.blue() - 128) / 2);
}

QColor Grey(QColor colour)
{
    // These are the luma weights JPEG uses when it turns RGB into grey. Red gives 76, green 149
    // and yellow 225.
    const int level = (colour.red() * 299 + colour.green() * 587 + colour.blue() * 114) / 1000;
    return QColor(level, level, level);
}

// RGB32 promises 0xFF in the unused byte; anything else paints wrongly.
bool PadBytesOpaque(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 0xFF) {
                return false;
            }
        }
    }
    return true;
}

// The same load the long way: preloaded in the background, then taken by a
// refresh.
LoadResult Preloaded(const QString& path, const DecodeRequest& request)
{
    Preloader preloader(1);
    const std::vector<LoadJob> jobs{{path, request}};
    preloader.Start(jobs);
    // Waiting here makes the background work finish before LoadAll asks for it, so the test does
    // not depend on timing. The preloader gets the very job that LoadAll then takes.
    preloader.WaitForAll();
    return LoadAll(jobs, &preloader).front();
}

// A failed QVERIFY returns from this helper only. The test is marked as failed, but the calling
// slot goes on with its next line.
void VerifyFailureMessage(const LoadResult& result)
{
    QVERIFY(result.image.isNull());
    QVERIFY(!result.reason.isEmpty());
    const QString message = result.message();
    QVERIFY2(message.startsWith(QStringLiteral("Soubor „%1“ nelze načíst: ").arg(result.path)), qPrintable(message));
    QVERIFY(message.endsWith(QLatin1Char('.')));
}

}  // namespace

class TestJpegLoader : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void badInput_data();
    void badInput();
    void files_data();
    void files();
    void displays_data();
    void displays();
    void orientation_data();
    void orientation();
    void scale_data();
    void scale();
    void streamedFiles_data();
    void streamedFiles();
    void messageNamesTheFileInCzech();
    void parallelLoadsMatchSequential();
    void hugeProgressiveFilesShareOneBudget();
    void oneVerdict_data();
    void oneVerdict();
    void dcFirst_data();
    void dcFirst();
    void dcFirstLooksLikeTheFullDecode();
    void detailKeptFromTwoEighths_data();
    void detailKeptFromTwoEighths();
    void coefficientStore_data();
    void coefficientStore();
    void memoryLimit();
    void limits_data();
    void limits();

private:
    // The folder and all that the tests wrote in it are removed when this object is destroyed.
    QTemporaryDir m_dir;
    // The 4000 x 3000 quadrants, encoded once in initTestCase because that is slow. The tables for
    // bad input, scale and streamed files build their rows from it.
    QByteArray m_large;
};

void TestJpegLoader::initTestCase()
{
    // A failed check in initTestCase keeps Qt Test from running the test slots at all, so they
    // need not check that the files below exist.
    QVERIFY(m_dir.isValid());
    // Paths stay relative to the working directory, as the quiz uses them.
    QVERIFY(QDir::setCurrent(m_dir.path()));
    // This also creates obr/. The folder obr/3 stays empty, which separates a missing file in an
    // existing folder from a missing folder such as obr/9.
    QVERIFY(QDir().mkpath(QStringLiteral("obr/3")));
    const QByteArray good = Jpeg();
    QVERIFY(WriteFile(QStringLiteral("obr/good.jpg"), good));
    // A folder, a pipe and a device under .jpg names pass any look at the extension, so they have
    // to be turned away for what they are.
    QVERIFY(QDir().mkpath(QStringLiteral("obr/folder.jpg")));
    // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody
    // does here. A loader that just opened the path would hang the test.
    QVERIFY(::mkfifo("obr/pipe.jpg", 0600) == 0 || errno == EEXIST);
    // The first argument is the target and the second the link. A relative target is looked up
    // from the folder of the link, so good.jpg below means obr/good.jpg.
    QFile::link(QStringLiteral("nowhere.jpg"), QStringLiteral("obr/dangling.jpg"));
    QFile::link(QStringLiteral("good.jpg"), QStringLiteral("obr/link.jpg"));
    QFile::link(QStringLiteral("loop-b.jpg"), QStringLiteral("obr/loop-a.jpg"));
    QFile::link(QStringLiteral("loop-a.jpg"), QStringLiteral("obr/loop-b.jpg"));
    QFile::link(QStringLiteral("/dev/null"), QStringLiteral("obr/device.jpg"));
    // These hold a valid JPEG, so only the name can be the reason for a refusal.
    QVERIFY(WriteFile(QStringLiteral("obr/photo.png"), good));
    QVERIFY(WriteFile(QStringLiteral("obr/photo"), good));
    QVERIFY(WriteFile(QStringLiteral("obr/photo.jpg.bak"), good));
    QVERIFY(WriteFile(QStringLiteral("obr/UPPER.JPG"), good));
    QVERIFY(WriteFile(QStringLiteral("obr/long.jpeg"), good));
    QVERIFY(WriteFile(QStringLiteral("obr/locked.jpg"), good));
    QVERIFY(QFile::setPermissions(QStringLiteral("obr/locked.jpg"), QFileDevice::Permissions()));
    {
        // Sparse: the size is what counts, and it must be refused unread.
        QFile huge(QStringLiteral("obr/huge.jpg"));
        QVERIFY(huge.open(QIODevice::WriteOnly));
        QVERIFY(huge.write(good.left(2)) == 2);
        // One byte past 64 MiB, 67,108,865 bytes. The first two are the JPEG start marker, so the
        // content cannot be refused as a wrong type before the size counts.
        QVERIFY(huge.resize(64LL * 1024 * 1024 + 1));
    }

    m_large = EncodeJpeg(Quadrants(4000, 3000));
    // Several chunks, so that the scan data needs refills.
    QVERIFY(m_large.size() > 3 * kChunk);
}

// Rows of test data stay a row a line.
// clang-format off
void TestJpegLoader::badInput_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<LoadError>("error");
    QTest::addColumn<QString>("reasonPart");

    const QByteArray good = Jpeg();
    const Scan scan = FirstScan(good);
    const QByteArray withoutEnd = good.left(good.size() - 2);

    QTest::newRow("empty") << QByteArray() << LoadError::NotJpeg << QString();
    QTest::newRow("text named .jpg") << QByteArray("Toto je text, ne obrázek.\n") << LoadError::NotJpeg << QString();
    QTest::newRow("PNG named .jpg") << Png() << LoadError::NotJpeg << QString();
    QTest::newRow("one byte of the start marker") << good.left(1) << LoadError::NotJpeg << QString();
    // libjpeg and the import's reader take none: the file starts otherwise.
    QTest::newRow("a stray 0xFF before the start marker") << QByteArray(1, '\xFF') + good << LoadError::NotJpeg
                                                          << QString();
    QTest::newRow("only the start marker") << good.left(2) << LoadError::Damaged << QString();
    QTest::newRow("cut inside the header") << good.left(MarkerOffset(good, 0xC4) + 10) << LoadError::Damaged
                                           << QString();
    QTest::newRow("cut in the middle of the scan") << good.left((scan.dataStart + scan.end) / 2) << LoadError::Damaged
                                                   << QStringLiteral("neúplný");
    QTest::newRow("no end marker") << withoutEnd << LoadError::Damaged << QStringLiteral("neúplný");
    QTest::newRow("flipped entropy bytes") << FlippedEntropyBytes() << LoadError::Damaged << QString();
    QTest::newRow("junk before the end marker")
        << withoutEnd + QByteArray("junk junk junk") + QByteArray("\xFF\xD9", 2) << LoadError::Damaged << QString();
    QTest::newRow("zero height in SOF") << WithSofSize(good, 96, 0) << LoadError::Damaged << QStringLiteral("nulový");
    QTest::newRow("zero width in SOF") << WithSofSize(good, 0, 64) << LoadError::Damaged << QStringLiteral("nulový");
    QTest::newRow("65500 x 65500 in SOF") << WithSofSize(good, 65500, 65500) << LoadError::TooManyPixels
                                          << QStringLiteral("65500 × 65500");
    QTest::newRow("65535 x 65535 in SOF") << WithSofSize(good, 65535, 65535) << LoadError::TooManyPixels
                                          << QStringLiteral("65535 × 65535");
    QTest::newRow("progressive claiming 20000 x 20000")
        << WithSofSize(Jpeg(Progressive()), 20000, 20000) << LoadError::TooManyPixels << QString();
    // Under the pixel limit, so the decoder really starts and must stop
    // where the data runs out.
    QTest::newRow("8000 x 8000 in SOF, data for 96 x 64") << WithSofSize(good, 8000, 8000) << LoadError::Damaged
                                                          << QString();
    QTest::newRow("progressive 8000 x 8000, data for 96 x 64")
        << WithSofSize(Jpeg(Progressive()), 8000, 8000) << LoadError::Damaged << QString();
    JpegWriteOptions cmykProgressive = Progressive();
    cmykProgressive.colour = JpegWriteOptions::Colour::AdobeCmyk;
    // Four full-size components need 800 MB of coefficients, over the
    // decoder's memory cap, though the pixel count is allowed.
    // A slot's decode keeps a DC value a block, within any limit, and so
    // meets the missing data; the full decode is over the limit (memoryLimit).
    QTest::newRow("progressive CMYK 10000 x 10000, data for 96 x 64")
        << WithSofSize(Jpeg(cmykProgressive), 10000, 10000) << LoadError::Damaged << QStringLiteral("poškozená");
    QTest::newRow("progressive, 600 repeated scans") << RepeatedScans(600) << LoadError::Damaged
                                                     << QStringLiteral("průchodů");
    QTest::newRow("APP1 length below two") << AfterSoi(good, QByteArray("\xFF\xE1\x00\x01", 4)) << LoadError::Damaged
                                           << QString();
    QTest::newRow("Exif segment cut by the end of the file")
        << good.left(2) + App1(ExifBlock::withOrientation(6).bytes()).left(20) << LoadError::Damaged << QString();
    QTest::newRow("APP1 segments and nothing else") << good.left(2) + ManyEmptyApp1(1000) << LoadError::Damaged
                                                    << QString();
    QTest::newRow("XMP segment cut by the end of the file") << good.left(2) + Xmp().left(30) << LoadError::Damaged
                                                            << QString();
    // A file ending on a chunk boundary is found short only by the next read.
    QTest::newRow("large file cut after exactly one chunk") << m_large.left(kChunk) << LoadError::Damaged
                                                            << QStringLiteral("neúplný");
    QTest::newRow("large file cut in its third chunk") << m_large.left(2 * kChunk + 1000) << LoadError::Damaged
                                                       << QStringLiteral("neúplný");
}
// clang-format on

void TestJpegLoader::badInput()
{
    QFETCH(QByteArray, bytes);
    QFETCH(LoadError, error);
    QFETCH(QString, reasonPart);

    const QString path = QStringLiteral("obr/bad.jpg");
    QVERIFY(WriteFile(path, bytes));
    const LoadResult result = LoadJpegFile(path, {QSize(160, 120), ShowAs::FitInside});
    const LoadResult full = DecodeJpeg(bytes, path, {});
    const LoadResult allScans = DecodeAllScans(bytes, {});
    const LoadResult preloaded = Preloaded(path, {QSize(160, 120), ShowAs::FitInside});

    QCOMPARE(result.error, error);
    QCOMPARE(full.error, error);
    QCOMPARE(allScans.error, error);
    QCOMPARE(result.path, path);
    QCOMPARE(preloaded.error, error);
    QCOMPARE(preloaded.reason, result.reason);
    QCOMPARE(preloaded.path, path);
    VerifyFailureMessage(result);
    // Whichever way a decode fails, it gives back its share of the budget.
    QCOMPARE(DecoderMemory().inUse(), std::size_t{0});
    if (!reasonPart.isEmpty()) {
        QVERIFY2(result.reason.contains(reasonPart), qPrintable(result.reason));
    }
}

// clang-format off
void TestJpegLoader::files_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<LoadError>("error");

    QTest::newRow("regular file") << QStringLiteral("obr/good.jpg") << LoadError::None;
    QTest::newRow("upper-case .JPG") << QStringLiteral("obr/UPPER.JPG") << LoadError::None;
    QTest::newRow(".jpeg") << QStringLiteral("obr/long.jpeg") << LoadError::None;
    QTest::newRow("link to a good file") << QStringLiteral("obr/link.jpg") << LoadError::None;
    QTest::newRow("missing file") << QStringLiteral("obr/3/5.jpg") << LoadError::Missing;
    QTest::newRow("missing folder") << QStringLiteral("obr/9/5.jpg") << LoadError::Missing;
    // A folder in the path turns out to be a file, which the system reports differently from a
    // missing name. For the user it is still a file that is not there.
    QTest::newRow("path through a file") << QStringLiteral("obr/good.jpg/5.jpg") << LoadError::Missing;
    QTest::newRow("dangling symlink") << QStringLiteral("obr/dangling.jpg") << LoadError::Missing;
    QTest::newRow("symlink loop") << QStringLiteral("obr/loop-a.jpg") << LoadError::Missing;
    QTest::newRow("directory") << QStringLiteral("obr/folder.jpg") << LoadError::NotAFile;
    QTest::newRow("FIFO without a writer") << QStringLiteral("obr/pipe.jpg") << LoadError::NotAFile;
    QTest::newRow("character device") << QStringLiteral("obr/device.jpg") << LoadError::NotAFile;
    QTest::newRow("JPEG named .png") << QStringLiteral("obr/photo.png") << LoadError::WrongType;
    QTest::newRow("no extension") << QStringLiteral("obr/photo") << LoadError::WrongType;
    QTest::newRow(".jpg.bak") << QStringLiteral("obr/photo.jpg.bak") << LoadError::WrongType;
    // The extension is judged before the file is looked for, so this is not reported as missing.
    QTest::newRow("missing file with a wrong extension") << QStringLiteral("obr/none.gif") << LoadError::WrongType;
    QTest::newRow("one byte over 64 MB") << QStringLiteral("obr/huge.jpg") << LoadError::TooLarge;
    QTest::newRow("no read permission") << QStringLiteral("obr/locked.jpg") << LoadError::Unreadable;
}
// clang-format on

void TestJpegLoader::files()
{
    QFETCH(QString, path);
    QFETCH(LoadError, error);

    // Root may read the file in spite of its empty permissions, so the expected error cannot occur
    // and the row is skipped.
    if (error == LoadError::Unreadable && ::geteuid() == 0) {
        QSKIP("root reads files regardless of their permissions");
    }
    const LoadResult result = LoadJpegFile(path);
    const LoadResult preloaded = Preloaded(path, {});

    QCOMPARE(result.error, error);
    QCOMPARE(result.path, path);
    QCOMPARE(preloaded.error, error);
    QCOMPARE(preloaded.reason, result.reason);
    // For rows that fail both images are null, and two null images compare equal, so one line
    // serves all rows.
    QCOMPARE(preloaded.image, result.image);
    if (error == LoadError::None) {
        QCOMPARE(result.image.size(), QSize(96, 64));
        QVERIFY(result.reason.isEmpty());
        QVERIFY(result.message().isEmpty());
    } else {
        VerifyFailureMessage(result);
    }
}

// clang-format off
void TestJpegLoader::displays_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QColor>("topLeft");
    QTest::addColumn<QColor>("topRight");
    QTest::addColumn<QColor>("bottomRight");

    JpegWriteOptions grey;
    grey.colour = JpegWriteOptions::Colour::Grayscale;
    JpegWriteOptions cmyk;
    cmyk.colour = JpegWriteOptions::Colour::AdobeCmyk;
    JpegWriteOptions greyProgressive = grey;
    greyProgressive.progressive = true;

    QTest::newRow("baseline RGB") << Jpeg() << kRed << kGreen << kYellow;
    QTest::newRow("grayscale") << Jpeg(grey) << Grey(kRed) << Grey(kGreen) << Grey(kYellow);
    QTest::newRow("Adobe CMYK") << Jpeg(cmyk) << kRed << kGreen << kYellow;
    QTest::newRow("progressive") << Jpeg(Progressive()) << kRed << kGreen << kYellow;
    QTest::newRow("progressive grayscale") << Jpeg(greyProgressive) << Grey(kRed) << Grey(kGreen) << Grey(kYellow);
    // The same crafted file as the refused one, under the scan limit.
    QTest::newRow("progressive, 50 repeated scans") << RepeatedScans(50) << HalfContrast(kRed) << HalfContrast(kGreen)
                                                    << HalfContrast(kYellow);
    // 400,000 bytes come before the first table, so the reader has to get past many refills and
    // segments without giving up.
    QTest::newRow("100,000 empty APP1 segments") << AfterSoi(Jpeg(), ManyEmptyApp1(100'000)) << kRed << kGreen
                                                 << kYellow;
    // Data behind the end marker is no damage. The zero-padded files in limits and oneVerdict rest
    // on this too.
    QTest::newRow("bytes after the end marker") << Jpeg() + QByteArray("trailing bytes") << kRed << kGreen << kYellow;
}
// clang-format on

void TestJpegLoader::displays()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QColor, topLeft);
    QFETCH(QColor, topRight);
    QFETCH(QColor, bottomRight);

    const LoadResult result = DecodeJpeg(bytes, QStringLiteral("obr/0/0.jpg"));

    QVERIFY2(result.ok(), qPrintable(result.message()));
    QVERIFY(result.reason.isEmpty());
    const QImage& image = result.image;
    QCOMPARE(image.size(), QSize(96, 64));
    // The format is the same for every row, grey and CMYK files included, so whoever paints the
    // picture need not ask what the file held.
    QCOMPARE(image.format(), QImage::Format_RGB32);
    QVERIFY(PadBytesOpaque(image));
    // The points lie six pixels in from the edges: 95 - 6 = 89 and 63 - 6 = 57. That is well
    // inside a quadrant, away from the borders where colours could mix.
    const QColor colours[] = {image.pixelColor(6, 6), image.pixelColor(89, 6), image.pixelColor(89, 57)};
    QVERIFY2(Near(colours[0], topLeft), qPrintable(Describe(colours[0])));
    QVERIFY2(Near(colours[1], topRight), qPrintable(Describe(colours[1])));
    QVERIFY2(Near(colours[2], bottomRight), qPrintable(Describe(colours[2])));
}

// clang-format off
void TestJpegLoader::orientation_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");
    // The two top corners are enough: the eight orientations give eight different ordered pairs. 1
    // and 5 both have red on the left, for instance, but green and blue on the right.
    QTest::addColumn<QColor>("topLeft");
    QTest::addColumn<QColor>("topRight");

    // The stored picture is red | green over blue | yellow, 96 x 64.
    const QByteArray plain = Jpeg();
    const QSize wide(96, 64);
    const QSize tall(64, 96);
    QTest::newRow("1 as stored") << WithExif(plain, 1) << wide << kRed << kGreen;
    QTest::newRow("2 mirrored") << WithExif(plain, 2) << wide << kGreen << kRed;
    QTest::newRow("3 upside down") << WithExif(plain, 3) << wide << kYellow << kBlue;
    QTest::newRow("4 flipped") << WithExif(plain, 4) << wide << kBlue << kYellow;
    QTest::newRow("5 transposed") << WithExif(plain, 5) << tall << kRed << kBlue;
    // Traced by hand: a clockwise turn brings the stored bottom left, blue, to the top left and
    // the stored top left, red, to the top right. Orientations 5 to 8 also swap width and height.
    QTest::newRow("6 turned clockwise") << WithExif(plain, 6) << tall << kBlue << kRed;
    QTest::newRow("7 transversed") << WithExif(plain, 7) << tall << kYellow << kGreen;
    QTest::newRow("8 turned anticlockwise") << WithExif(plain, 8) << tall << kGreen << kYellow;
    QTest::newRow("6, big-endian Exif") << WithExif(plain, 6, true) << tall << kBlue << kRed;
    QTest::newRow("8, progressive") << WithExif(Jpeg(Progressive()), 8) << tall << kGreen << kYellow;
    QTest::newRow("no Exif") << plain << wide << kRed << kGreen;

    QTest::newRow("XMP before Exif") << AfterSoi(plain, Xmp() + App1(ExifBlock::withOrientation(6).bytes())) << tall
                                     << kBlue << kRed;
    // The first block says 3 and the second 6; the picture must come out upside down and still
    // wide.
    QTest::newRow("second Exif ignored")
        << AfterSoi(plain, App1(ExifBlock::withOrientation(3).bytes()) + App1(ExifBlock::withOrientation(6).bytes()))
        << wide << kYellow << kBlue;
    ExifBlock outOfRange = ExifBlock::withOrientation(6);
    // The offset points far outside the small block, so no orientation can be read from it. The
    // picture is then shown as stored.
    outOfRange.ifdOffset = 60000;
    QTest::newRow("malformed first Exif wins over a later good one")
        << AfterSoi(plain, App1(outOfRange.bytes()) + App1(ExifBlock::withOrientation(6).bytes())) << wide << kRed
        << kGreen;
    ExifBlock huge = ExifBlock::withOrientation(6);
    huge.entries.erase(huge.entries.begin() + 1);
    // At 12 bytes an entry, 65535 entries would take 786,420 bytes, more than a segment can hold.
    // The reader has to stop at the end of the block, whatever the count says.
    huge.entryCount = 0xFFFF;
    QTest::newRow("Exif with a huge entry count") << AfterSoi(plain, App1(huge.bytes())) << wide << kRed << kGreen;
    // The segment's length matches the 30 bytes that are left, so the JPEG itself is sound and
    // must load. In the similar row of badInput the segment runs past the end of the file, which
    // is an error.
    QTest::newRow("Exif truncated inside its block")
        << AfterSoi(plain, App1(ExifBlock::withOrientation(6).bytes().left(30))) << wide << kRed << kGreen;
    QTest::newRow("Exif after 100,000 empty APP1 segments")
        << AfterSoi(plain, ManyEmptyApp1(100'000) + App1(ExifBlock::withOrientation(6).bytes())) << tall << kBlue
        << kRed;
}
// clang-format on

void TestJpegLoader::orientation()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    QFETCH(QColor, topLeft);
    QFETCH(QColor, topRight);

    const LoadResult result = DecodeJpeg(bytes, QStringLiteral("obr/0/0.jpg"));

    QVERIFY2(result.ok(), qPrintable(result.message()));
    const QImage& image = result.image;
    QCOMPARE(image.size(), size);
    QCOMPARE(image.format(), QImage::Format_RGB32);
    const QColor left = image.pixelColor(3, 3);
    // Width minus 4 is three pixels in from the right edge, counted on the turned picture, so it
    // fits both wide and tall results.
    const QColor right = image.pixelColor(image.width() - 4, 3);
    QVERIFY2(Near(left, topLeft), qPrintable(Describe(left)));
    QVERIFY2(Near(right, topRight), qPrintable(Describe(right)));
}

// clang-format off
void TestJpegLoader::scale_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<ShowAs>("showAs");
    QTest::addColumn<QSize>("decoded");

    // The stored picture is 4000 x 3000; libjpeg scales by n/8.
    QTest::newRow("fit 233 x 233 decodes at 1/8") << 1 << QSize(233, 233) << ShowAs::FitInside << QSize(500, 375);
    // To fit, the smaller of the two ratios decides: 1000 / 4000 is exactly 2/8, against 1000 /
    // 3000 for the height. The decoder takes the smallest n/8 that is not below this.
    QTest::newRow("fit 1000 x 1000 is exactly 2/8") << 1 << QSize(1000, 1000) << ShowAs::FitInside << QSize(1000, 750);
    // 1001 / 4000 is just over 2/8, and a picture decoded at 2/8 would have to be enlarged, so the
    // next step is taken.
    QTest::newRow("fit one pixel wider needs 3/8") << 1 << QSize(1001, 1000) << ShowAs::FitInside << QSize(1500, 1125);
    // 380 / 3000 is about 0.127, just over 1/8, and smaller than the width's ratio of 1, so the
    // height asks for 2/8.
    QTest::newRow("fit, height decides") << 1 << QSize(4000, 380) << ShowAs::FitInside << QSize(1000, 750);
    QTest::newRow("fit a box larger than the picture") << 1 << QSize(5000, 5000) << ShowAs::FitInside
                                                       << QSize(4000, 3000);
    QTest::newRow("fill 233 x 233") << 1 << QSize(233, 233) << ShowAs::Fill << QSize(500, 375);
    // To fill, the larger ratio decides: 501 / 4000 is just over 1/8, while the height alone would
    // be content with 1/8.
    QTest::newRow("fill 501 x 100 needs 2/8") << 1 << QSize(501, 100) << ShowAs::Fill << QSize(1000, 750);
    QTest::newRow("fill 600 x 400") << 1 << QSize(600, 400) << ShowAs::Fill << QSize(1000, 750);
    // The box asks for twice the stored size, but decoding stops at 8/8.
    QTest::newRow("fill a box larger than the picture") << 1 << QSize(8000, 6000) << ShowAs::Fill << QSize(4000, 3000);
    QTest::newRow("natural ignores the box") << 1 << QSize(233, 233) << ShowAs::Natural << QSize(4000, 3000);
    QTest::newRow("empty box decodes in full") << 1 << QSize() << ShowAs::FitInside << QSize(4000, 3000);
    // Upright the picture is 3000 x 4000. Ignoring the turn picks the wrong
    // scale for the fill row; measuring upright but comparing against the
    // stored output fails both.
    QTest::newRow("orientation 6, fit 300 x 400") << 6 << QSize(300, 400) << ShowAs::FitInside << QSize(375, 500);
    // Upright, 450 / 3000 is 0.15, so 2/8 is needed. Measured on the stored 4000 x 3000 it would
    // be 450 / 4000, about 0.11, and 1/8 would wrongly seem enough.
    QTest::newRow("orientation 6, fill 450 x 300") << 6 << QSize(450, 300) << ShowAs::Fill << QSize(750, 1000);
    QTest::newRow("orientation 8, natural") << 8 << QSize(300, 400) << ShowAs::Natural << QSize(3000, 4000);
}
// clang-format on

void TestJpegLoader::scale()
{
    QFETCH(int, orientation);
    QFETCH(QSize, box);
    QFETCH(ShowAs, showAs);
    QFETCH(QSize, decoded);

    const QByteArray bytes = orientation == 1 ? m_large : WithExif(m_large, orientation);
    const LoadResult result = DecodeJpeg(bytes, QStringLiteral("obr/0/0.jpg"), {box, showAs});
    QVERIFY2(result.ok(), qPrintable(result.message()));
    QCOMPARE(result.image.size(), decoded);
}

// Read from a file, the bytes arrive a chunk at a time: the EXIF reader and
// the skipping of other segments must carry on across refills.
// clang-format off
void TestJpegLoader::streamedFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<DecodeRequest>("request");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QColor>("topLeft");
    QTest::addColumn<QColor>("topRight");

    const QByteArray plain = Jpeg();
    const QByteArray exif = App1(ExifBlock::withOrientation(6).bytes());
    const QSize tall(64, 96);
    const DecodeRequest full;
    // The boundary falls on the marker, between marker and length, inside
    // the length, before the signature, inside it, inside the TIFF block.
    for (const int before : {1, 2, 3, 4, 7, 30}) {
        // With `before` = 7 the segment starts at 65529: marker and length take four bytes, so
        // three bytes of the signature come in the first chunk and the rest in the second. With 30
        // the cut falls 20 bytes into the TIFF block, after the six-byte signature.
        QTest::addRow("Exif starting %d bytes before a chunk ends", before)
            << AfterSoi(plain, CommentUpTo(kChunk - before) + exif) << full << tall << kBlue << kRed;
    }
    QTest::newRow("XMP across a chunk end, then Exif")
        << AfterSoi(plain, CommentUpTo(kChunk - 20) + Xmp() + exif) << full << tall << kBlue << kRed;
    QByteArray largest = ExifBlock::withOrientation(6).bytes();
    // 65533 payload bytes plus the length field give 65535, the largest length there is. Starting
    // at 1000, the segment ends at 66537 and so crosses the first chunk end at 65536.
    largest += QByteArray(65533 - largest.size(), '\0');
    QTest::newRow("Exif of the largest size across a chunk end")
        << AfterSoi(plain, CommentUpTo(1000) + App1(largest)) << full << tall << kBlue << kRed;
    QTest::newRow("Exif after 100,000 empty APP1 segments")
        << AfterSoi(plain, ManyEmptyApp1(100'000) + exif) << full << tall << kBlue << kRed;
    QTest::newRow("4000 x 3000 in full") << m_large << full << QSize(4000, 3000) << kRed << kGreen;
    QTest::newRow("4000 x 3000 at 1/8") << m_large << DecodeRequest{QSize(233, 233), ShowAs::FitInside}
                                        << QSize(500, 375) << kRed << kGreen;
    QTest::newRow("4000 x 3000 progressive, turned")
        << WithExif(EncodeJpeg(Quadrants(4000, 3000), Progressive()), 8)
        << DecodeRequest{QSize(300, 400), ShowAs::FitInside} << QSize(375, 500) << kGreen << kYellow;
}
// clang-format on

void TestJpegLoader::streamedFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(DecodeRequest, request);
    QFETCH(QSize, size);
    QFETCH(QColor, topLeft);
    QFETCH(QColor, topRight);

    const QString path = QStringLiteral("obr/streamed.jpg");
    QVERIFY(WriteFile(path, bytes));
    const LoadResult result = LoadJpegFile(path, request);
    QVERIFY2(result.ok(), qPrintable(result.message()));
    const QImage& image = result.image;
    QCOMPARE(image.size(), size);
    const QColor left = image.pixelColor(3, 3);
    const QColor right = image.pixelColor(image.width() - 4, 3);
    QVERIFY2(Near(left, topLeft), qPrintable(Describe(left)));
    QVERIFY2(Near(right, topRight), qPrintable(Describe(right)));
    // An exact comparison, without tolerance: where the chunks end must not change a single pixel.
    QVERIFY(image == DecodeJpeg(bytes, path, request).image);
}

void TestJpegLoader::messageNamesTheFileInCzech()
{
    // The messages are compared as a whole, so a change of wording in the loader has to be made
    // here as well.
    const LoadResult missing = LoadJpegFile(QStringLiteral("obr/3/5.jpg"));
    QCOMPARE(missing.message(), QStringLiteral("Soubor „obr/3/5.jpg“ nelze načíst: soubor neexistuje."));

    const LoadResult damaged = DecodeJpeg(Jpeg().left(300), QStringLiteral("obr/neni.jpg"));
    QCOMPARE(damaged.message(),
             QStringLiteral("Soubor „obr/neni.jpg“ nelze načíst: soubor je neúplný, končí předčasně."));

    const LoadResult huge = DecodeJpeg(WithSofSize(Jpeg(), 65500, 65500), QStringLiteral("obr/1/2.jpg"));
    QCOMPARE(huge.message(), QStringLiteral("Soubor „obr/1/2.jpg“ nelze načíst: hlavička udává rozměry 65500 × 65500 "
                                            "obrazových bodů, načíst lze nejvýše 120 milionů."));
}

// Decoders for different slots run side by side during a refresh; any shared
// state between them shows up as a result that differs from a lone decode.
void TestJpegLoader::parallelLoadsMatchSequential()
{
    QVERIFY(WriteFile(QStringLiteral("obr/turned.jpg"), WithExif(Jpeg(Progressive()), 6)));
    QVERIFY(WriteFile(QStringLiteral("obr/cut.jpg"), Jpeg().left(400)));
    QVERIFY(WriteFile(QStringLiteral("obr/scans.jpg"), RepeatedScans(300)));
    const QStringList paths = {QStringLiteral("obr/good.jpg"), QStringLiteral("obr/turned.jpg"),
                               QStringLiteral("obr/cut.jpg"), QStringLiteral("obr/scans.jpg"),
                               QStringLiteral("obr/3/1.jpg")};
    std::vector<LoadJob> jobs;
    for (int i = 0; i < 40; ++i) {
        // Five paths and a fill in every third job have no common factor, so each path is loaded
        // both ways within 15 jobs. The boxes grow with i, so a result put in the wrong place also
        // shows in its size.
        jobs.push_back(
            {paths[i % paths.size()], {QSize(40 + i, 30 + i), i % 3 == 0 ? ShowAs::Fill : ShowAs::FitInside}});
    }
    const std::vector<LoadResult> parallel = LoadAll(jobs);
    QCOMPARE(parallel.size(), jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const LoadResult alone = LoadJpegFile(jobs[i].path, jobs[i].request);
        QCOMPARE(parallel[i].error, alone.error);
        QCOMPARE(parallel[i].reason, alone.reason);
        // LoadAll returns pictures already scaled for their box, LoadJpegFile the picture as
        // decoded. The lone result therefore goes through the same scaling before the two are
        // compared.
        QVERIFY(parallel[i].image == ScaledForShow(alone.image, jobs[i].request.box, jobs[i].request.showAs));
    }
}

// Each file claims 8000 x 8000, so libjpeg would fill about 190 MB of
// coefficients for each: side by side, seven would take 1.3 GB.
void TestJpegLoader::hugeProgressiveFilesShareOneBudget()
{
    QVERIFY(WriteFile(QStringLiteral("obr/claims.jpg"), WithSofSize(Jpeg(Progressive()), 8000, 8000)));
    const std::vector<LoadJob> jobs(7, LoadJob{QStringLiteral("obr/claims.jpg"), {QSize(233, 233), ShowAs::FitInside}});
    const std::vector<LoadResult> results = LoadAll(jobs);
    for (const LoadResult& result : results) {
        QCOMPARE(result.error, LoadError::Damaged);
    }
    const MemoryBudget& budget = DecoderMemory();
    // Each claims more than the whole budget, so each is granted all of it.
    QVERIFY2(budget.peak() >= std::min(std::size_t{180} << 20, budget.total()),
             qPrintable(QString::number(budget.peak())));
    QVERIFY(budget.peak() <= budget.total());
    // All loads have returned by now, so each must have given its share back, though every one of
    // them failed.
    QCOMPARE(budget.inUse(), std::size_t{0});
}

// Whichever way the bytes come (a file in chunks, memory, the preload) and
// wherever the chunks end, a file gets one verdict.
// clang-format off
void TestJpegLoader::oneVerdict_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<LoadError>("error");

    const BadCode middle = BadCodeInTheMiddle();
    const BadCode nearEnd = BadCodeNearAWindowEnd();
    // More than one 64 KiB chunk of zeros behind the end marker, so that even a small file needs
    // several reads and its data does not end where the file does.
    const QByteArray padding(70'000, '\0');
    // Read as zero, as every libjpeg-turbo program shows it. Before, the
    // file reader's chunk ends made the slow path judge it there.
    QTest::newRow("bad code mid-window, one chunk") << middle.jpeg << LoadError::None;
    QTest::newRow("bad code mid-window, padded") << middle.jpeg + padding << LoadError::None;
    QTest::newRow("bad code mid-window, 200 bytes before a chunk ends") << MovedTo(middle, kChunk - 200)
                                                                        << LoadError::None;
    QTest::newRow("bad code mid-window, 3 bytes before a chunk ends") << MovedTo(middle, kChunk - 3)
                                                                      << LoadError::None;
    QTest::newRow("bad code mid-window, after a chunk starts, padded") << MovedTo(middle, kChunk + 40) + padding
                                                                       << LoadError::None;
    // Judged by the slow path however the file is read.
    QTest::newRow("bad code near a window end") << nearEnd.jpeg << LoadError::Damaged;
    QTest::newRow("bad code near a window end, padded") << nearEnd.jpeg + padding << LoadError::Damaged;
    QTest::newRow("bad code near a window end, mid-chunk") << MovedTo(nearEnd, kChunk + 30'000) << LoadError::Damaged;
    QTest::newRow("bad code near a window end, 3 bytes before a chunk ends")
        << MovedTo(nearEnd, 2 * kChunk - 3) + padding << LoadError::Damaged;
}
// clang-format on

void TestJpegLoader::oneVerdict()
{
    QFETCH(QByteArray, bytes);
    QFETCH(LoadError, error);

    const QString path = QStringLiteral("obr/verdict.jpg");
    QVERIFY(WriteFile(path, bytes));
    // The empty request decodes in full, the second one at a reduced scale; the verdict must not
    // depend on which is asked for.
    for (const DecodeRequest& request : {DecodeRequest{}, DecodeRequest{QSize(32, 32), ShowAs::FitInside}}) {
        const LoadResult fromMemory = DecodeJpeg(bytes, path, request);
        const LoadResult fromFile = LoadJpegFile(path, request);
        const LoadResult preloaded = Preloaded(path, request);
        QCOMPARE(fromMemory.error, error);
        QCOMPARE(fromFile.error, error);
        QCOMPARE(preloaded.error, error);
        QCOMPARE(fromFile.reason, fromMemory.reason);
        QCOMPARE(preloaded.reason, fromMemory.reason);
        // Only these two images are compared directly. The preloaded one comes from LoadAll, which
        // scales it for its box.
        QVERIFY(fromFile.image == fromMemory.image);
    }
}

// For a slot (1/8 of the picture or less) a progressive file is decoded from
// its DC scans; the enlarged view still reads them all.
// clang-format off
void TestJpegLoader::dcFirst_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<LoadError>("forSlot");
    QTest::addColumn<LoadError>("inFull");
    QTest::addColumn<QString>("reasonPart");

    const QByteArray progressive = EncodeJpeg(Photo(640, 480), Progressive());
    const Scan dc = FirstScan(progressive);
    const Scan ac = NthScan(progressive, 1);
    const QByteArray many = EveryCoefficientItsOwnScan(Photo(640, 480));
    QTest::newRow("progressive") << progressive << LoadError::None << LoadError::None << QString();
    QTest::newRow("DC scan damaged") << FlippedInScan(progressive, dc) << LoadError::Damaged << LoadError::Damaged
                                     << QStringLiteral("poškozená");
    QTest::newRow("DC scan cut short") << progressive.left((dc.dataStart + dc.end) / 2) << LoadError::Damaged
                                       << LoadError::Damaged << QStringLiteral("neúplný");
    // Skipped unread for a slot.
    QTest::newRow("AC scan damaged") << FlippedInScan(progressive, ac) << LoadError::None << LoadError::Damaged
                                     << QStringLiteral("poškozená");
    // Read no further than the DC scans for a slot.
    QTest::newRow("cut in an AC scan") << progressive.left((ac.dataStart + ac.end) / 2) << LoadError::None
                                       << LoadError::Damaged << QStringLiteral("neúplný");
    QTest::newRow("no end marker") << progressive.left(progressive.size() - 2) << LoadError::None
                                   << LoadError::Damaged << QStringLiteral("neúplný");
    QTest::newRow("379 scans") << many << LoadError::None << LoadError::Damaged << QStringLiteral("průchodů");
    QTest::newRow("379 scans, the 41st damaged") << FlippedInScan(many, NthScan(many, 40)) << LoadError::None
                                                 << LoadError::Damaged << QStringLiteral("poškozená");
    // The first already brings every component's DC, so a slot reads no more.
    QTest::newRow("101 repeated DC scans") << RepeatedScans(101) << LoadError::None << LoadError::Damaged
                                           << QStringLiteral("průchodů");
}
// clang-format on

void TestJpegLoader::dcFirst()
{
    QFETCH(QByteArray, bytes);
    QFETCH(LoadError, forSlot);
    QFETCH(LoadError, inFull);
    QFETCH(QString, reasonPart);

    const QString path = QStringLiteral("obr/dcfirst.jpg");
    QVERIFY(WriteFile(path, bytes));
    // 640 x 480 at 1/8 is 80 x 60; the repeated scans' 96 x 64 is 12 x 8.
    const DecodeRequest slot{QSize(12, 8), ShowAs::FitInside};
    const LoadResult small = LoadJpegFile(path, slot);
    const LoadResult fromMemory = DecodeJpeg(bytes, path, slot);
    const LoadResult full = LoadJpegFile(path, {});
    QCOMPARE(small.error, forSlot);
    QCOMPARE(fromMemory.error, forSlot);
    QCOMPARE(fromMemory.reason, small.reason);
    QCOMPARE(full.error, inFull);
    const LoadResult& failed = small.ok() ? full : small;
    if (!reasonPart.isEmpty() && !failed.ok()) {
        QVERIFY2(failed.reason.contains(reasonPart), qPrintable(failed.reason));
    }
    if (small.ok()) {
        const qsizetype sof = MarkerOffset(bytes, 0xC2);
        QCOMPARE(small.image.size(), QSize((Read16(bytes, sof + 7) + 7) / 8, (Read16(bytes, sof + 5) + 7) / 8));
    }
}

// At a slot's size the DC-first picture is the full decode's, to the eye.
void TestJpegLoader::dcFirstLooksLikeTheFullDecode()
{
    const QByteArray progressive = EncodeJpeg(Photo(1600, 1200), Progressive());
    // All three boxes decode at 1/8, which is 200 x 150. The first needs no scaling afterwards,
    // the other two are scaled down and have another shape than the picture.
    for (const QSize box : {QSize(200, 150), QSize(161, 211), QSize(100, 100)}) {
        const DecodeRequest request{box, ShowAs::FitInside};
        const LoadResult dcFirst = DecodeJpeg(progressive, QStringLiteral("obr/0/0.jpg"), request);
        const LoadResult allScans = DecodeAllScans(progressive, request);
        QVERIFY2(dcFirst.ok(), qPrintable(dcFirst.message()));
        QVERIFY2(allScans.ok(), qPrintable(allScans.message()));
        QCOMPARE(dcFirst.image.size(), QSize(200, 150));
        QVERIFY(dcFirst.image != allScans.image);  // otherwise no DC-first decode happened
        // Both pictures are compared as they would be shown, after scaling to the box. 40 dB means
        // a mean squared error of about 6.5, or some 2.5 levels out of 255.
        const double psnr = Psnr(ScaledForShow(dcFirst.image, box, ShowAs::FitInside),
                                 ScaledForShow(allScans.image, box, ShowAs::FitInside));
        QVERIFY2(psnr >= 40, qPrintable(QString::number(psnr)));
    }
}

void TestJpegLoader::detailKeptFromTwoEighths_data()
{
    QTest::addColumn<QSize>("box");
    QTest::addColumn<bool>("firstScansOnly");
    // 1600 x 1200 stored: 1/8 is 200 x 150.
    QTest::newRow("1/8") << QSize(200, 150) << true;
    QTest::newRow("below 1/8") << QSize(120, 90) << true;
    QTest::newRow("just over 1/8, so 2/8") << QSize(202, 152) << false;
    QTest::newRow("3/8") << QSize(600, 450) << false;
    QTest::newRow("4/8") << QSize(800, 600) << false;
    QTest::newRow("8/8") << QSize(1600, 1200) << false;
}

// Only a slot drawn at 1/8 or smaller may leave a progressive file's AC
// scans out; at 2/8 and larger they carry detail the picture shows.
void TestJpegLoader::detailKeptFromTwoEighths()
{
    QFETCH(QSize, box);
    QFETCH(bool, firstScansOnly);
    const QByteArray progressive = EncodeJpeg(Photo(1600, 1200), Progressive());
    const QString path = QStringLiteral("obr/detail.jpg");
    QVERIFY(WriteFile(path, progressive));
    const DecodeRequest request{box, ShowAs::FitInside};
    const LoadResult slot = LoadJpegFile(path, request);
    QVERIFY2(slot.ok(), qPrintable(slot.message()));
    QCOMPARE(slot.firstScansOnly, firstScansOnly);
    QCOMPARE(DecodeJpeg(progressive, path, request).firstScansOnly, firstScansOnly);
    if (!firstScansOnly) {
        QCOMPARE(slot.image, DecodeAllScans(progressive, request).image);
    }
}

// A reduced progressive decode keeps only the coefficients its inverse DCT
// reads (one a block for a slot's DC-first decode), and must give the very
// picture libjpeg's own whole blocks give, at every scale.
// clang-format off
void TestJpegLoader::coefficientStore_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("box");

    const QImage photo = Photo(1600, 1200);
    const QByteArray plain = ProgressiveJpeg(photo, {});
    // 1600 x 1200 at n/8 is 200n x 150n.
    const auto scale = [](int n) { return QSize(200 * n, 150 * n); };
    QTest::newRow("4:2:0, 1/8") << plain << scale(1);
    QTest::newRow("4:4:4, 1/8") << ProgressiveJpeg(photo, {.hSamp = 1, .vSamp = 1}) << scale(1);
    QTest::newRow("4:2:2, 1/8") << ProgressiveJpeg(photo, {.hSamp = 2, .vSamp = 1}) << scale(1);
    QTest::newRow("4:1:1, 1/8") << ProgressiveJpeg(photo, {.hSamp = 4, .vSamp = 1}) << scale(1);
    QTest::newRow("grey, 1/8") << ProgressiveJpeg(photo, {.grey = true}) << scale(1);
    // libjpeg rounds reduced sizes up: 1003 / 8 = 125.4 gives 126 and 667 / 8 = 83.4 gives 84.
    // Neither side is a multiple of 8, so the blocks at the right and bottom edges are only partly
    // filled.
    QTest::newRow("odd size, 1/8") << ProgressiveJpeg(Photo(1003, 667), {}) << QSize(126, 84);
    QTest::newRow("restart every row, 1/8") << ProgressiveJpeg(photo, {.restartRows = 1}) << scale(1);
    QTest::newRow("a DC scan per component, 1/8") << ProgressiveJpeg(photo, {.dcScanPerComponent = true}) << scale(1);
    JpegWriteOptions cmyk = Progressive();
    cmyk.colour = JpegWriteOptions::Colour::AdobeCmyk;
    const QByteArray cmykBytes = EncodeJpeg(photo, cmyk);
    QTest::newRow("CMYK, 1/8") << cmykBytes << scale(1);
    // There is no scale below 1/8, so this box also gets the 200 x 150 picture.
    QTest::newRow("smaller than a slot") << plain << QSize(60, 40);
    // 1/8 is covered above, and at 8/8 the decode is not a reduced one, so the loop runs from 2 to
    // 7.
    for (int n = 2; n < 8; ++n) {
        QTest::addRow("4:2:0, %d/8", n) << plain << scale(n);
    }
    QTest::newRow("4:4:4, 3/8") << ProgressiveJpeg(photo, {.hSamp = 1, .vSamp = 1}) << scale(3);
    QTest::newRow("4:2:2, 2/8") << ProgressiveJpeg(photo, {.hSamp = 2, .vSamp = 1}) << scale(2);
    QTest::newRow("grey, 3/8") << ProgressiveJpeg(photo, {.grey = true}) << scale(3);
    QTest::newRow("odd size, 3/8") << ProgressiveJpeg(Photo(1003, 667), {}) << QSize(377, 251);
    QTest::newRow("restart every row, 3/8") << ProgressiveJpeg(photo, {.restartRows = 1}) << scale(3);
    QTest::newRow("a DC scan per component, 3/8") << ProgressiveJpeg(photo, {.dcScanPerComponent = true}) << scale(3);
    QTest::newRow("CMYK, 2/8") << cmykBytes << scale(2);
}
// clang-format on

void TestJpegLoader::coefficientStore()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, box);

    // A view of the row's bytes, shared by all eight decodes of the row; `bytes` must outlive it.
    const std::span<const unsigned char> span(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                              std::size_t(bytes.size()));
    const DecodeRequest request{box, ShowAs::FitInside};
    for (const bool smoothing : {false, true}) {
        for (const bool refinement : {false, true}) {
            DcFirst kept{.refinement = refinement, .smoothing = smoothing};
            DcFirst whole = kept;
            // The two settings differ in this switch alone, so a difference between the pictures
            // can only come from how the coefficients are kept.
            whole.store = false;
            const LoadResult fromStore = DecodeBytes(span, QStringLiteral("obr/0/0.jpg"), request, kept);
            const LoadResult fromBlocks = DecodeBytes(span, QStringLiteral("obr/0/0.jpg"), request, whole);
            QVERIFY2(fromStore.ok(), qPrintable(fromStore.message()));
            QVERIFY2(fromBlocks.ok(), qPrintable(fromBlocks.message()));
            // The images must be equal to the last bit, not just close: leaving out coefficients
            // that are not read must not change any result.
            QVERIFY2(fromStore.image == fromBlocks.image,
                     qPrintable(QStringLiteral("smoothing %1, refinement %2").arg(smoothing).arg(refinement)));
        }
    }
}

// Debian's libjpeg has no backing store: a full decode whose whole-picture
// buffer is over the limit fails, rather than taking the machine's memory.
void TestJpegLoader::memoryLimit()
{
    JpegWriteOptions cmyk = Progressive();
    cmyk.colour = JpegWriteOptions::Colour::AdobeCmyk;
    // 100 million pixels are below the limit of 120 million, so the header passes and the load
    // gets as far as the memory it needs: four components at two bytes a coefficient, 800 MB.
    const QByteArray claims = WithSofSize(Jpeg(cmyk), 10000, 10000);
    const LoadResult full = DecodeJpeg(claims, QStringLiteral("obr/0/0.jpg"), {});
    QCOMPARE(full.error, LoadError::Damaged);
    // The reason has to speak of memory. The error alone would not do, since the data, enough for
    // 96 x 64 only, would also end in Damaged.
    QVERIFY2(full.reason.contains(QStringLiteral("paměti")), qPrintable(full.reason));
    QCOMPARE(DecoderMemory().inUse(), std::size_t{0});
}

// Each limit lets through a file of exactly its size and turns away one past it.
// clang-format off
void TestJpegLoader::limits_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("fileSize");  // zero-padded to this size, 0: as it is
    QTest::addColumn<LoadError>("error");

    const QByteArray good = Jpeg();
    QTest::newRow("exactly 64 MB") << good << (qint64{64} << 20) << LoadError::None;
    QTest::newRow("64 MB and a byte") << good << (qint64{64} << 20) + 1 << LoadError::TooLarge;
    // 12000 x 10000 is exactly the limit, and this file really holds that many pixels, as it has
    // to decode without error.
    QTest::newRow("exactly 120 million pixels") << FlatGrey(12000, 10000) << qint64{0} << LoadError::None;
    // 12000 x 10001 is 120,012,000 pixels. A small file with an altered header is enough here,
    // since it must be refused for its claimed size.
    QTest::newRow("120 million pixels and a row") << WithSofSize(FlatGrey(120, 100), 12000, 10001) << qint64{0}
                                                  << LoadError::TooManyPixels;
    QTest::newRow("exactly 100 scans") << RepeatedScans(100) << qint64{0} << LoadError::None;
    QTest::newRow("101 scans") << RepeatedScans(101) << qint64{0} << LoadError::Damaged;
}
// clang-format on

void TestJpegLoader::limits()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, fileSize);
    QFETCH(LoadError, error);

    const QString path = QStringLiteral("obr/limit.jpg");
    QVERIFY(WriteFile(path, bytes));
    if (fileSize > 0) {
        // The added zeros come after the end marker, so the picture itself is unchanged and only
        // the file size is tested.
        QVERIFY(QFile::resize(path, fileSize));  // sparse: costs no disk
    }
    const LoadResult result = LoadJpegFile(path, {QSize(233, 233), ShowAs::FitInside});
    QCOMPARE(result.error, error);
    // Success and a picture go together: no error without an image, and no image along with an
    // error.
    QCOMPARE(result.ok(), !result.image.isNull());
    QVERIFY(QFile::remove(path));
}

// A main function without a GUI application, so the tests need no display; QImage works without
// one. The generated .moc file is included below because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestJpegLoader)
#include "tst_jpegloader.moc"
