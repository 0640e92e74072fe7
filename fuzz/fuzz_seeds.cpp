// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the seed corpus kept in fuzz/corpus: small, valid JPEG files of every
// kind the loader handles, so that fuzzing starts from inside the format
// rather than from noise, and a few that span the file reader's 64 KiB chunks
// (scan data, a skipped segment and the EXIF block across a refill).
#include "tools/jpegwriter/jpegwriter.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <cstdint>
#include <cstdio>

using namespace zrnomat;

namespace {

constexpr int kChunk = 64 * 1024;

QImage Picture()
{
    QImage image(24, 16, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixel(x, y, qRgb(x * 10, y * 15, (x + y) * 6));
        }
    }
    return image;
}

// Noise does not compress, so a small picture still spans a few chunks.
QImage Noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    std::uint32_t state = 12345;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            image.setPixel(x, y, qRgb(int(state >> 24), int(state >> 16) & 0xFF, (x + y) & 0xFF));
        }
    }
    return image;
}

QByteArray Segment(char marker, const QByteArray& payload)
{
    const int length = int(payload.size()) + 2;
    QByteArray segment;
    segment.append(char(0xFF)).append(marker).append(char(length >> 8)).append(char(length & 0xFF));
    return segment + payload;
}

// Splices segments in front of the first segment at `at` (after SOI when 2).
QByteArray Spliced(QByteArray jpeg, int at, const QByteArray& segments)
{
    return jpeg.insert(at, segments);
}

QByteArray Exif(int orientation, bool bigEndian)
{
    // "Exif\0\0", TIFF header, IFD0 with one SHORT orientation entry.
    QByteArray tiff = bigEndian ? QByteArray("MM\x00\x2A\x00\x00\x00\x08\x00\x01\x01\x12\x00\x03\x00\x00\x00\x01", 18)
                                : QByteArray("II\x2A\x00\x08\x00\x00\x00\x01\x00\x12\x01\x03\x00\x01\x00\x00\x00", 18);
    const char value[2] = {bigEndian ? char(0) : char(orientation), bigEndian ? char(orientation) : char(0)};
    tiff.append(value, 2);
    tiff.append(QByteArray(6, '\0'));
    return QByteArray("Exif\0\0", 6) + tiff;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <directory>\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(QStringLiteral("."))) {
        return 1;
    }
    const QImage picture = Picture();
    struct Seed {
        const char* name;
        JpegWriteOptions options;
    };
    JpegWriteOptions grey;
    grey.colour = JpegWriteOptions::Colour::Grayscale;
    JpegWriteOptions cmyk;
    cmyk.colour = JpegWriteOptions::Colour::AdobeCmyk;
    JpegWriteOptions progressive;
    progressive.progressive = true;
    JpegWriteOptions progressiveCmyk = cmyk;
    progressiveCmyk.progressive = true;
    JpegWriteOptions turnedLittle;
    turnedLittle.app1 = Exif(6, false);
    JpegWriteOptions turnedBig = progressive;
    turnedBig.app1 = Exif(5, true);
    const Seed seeds[] = {
        {"baseline.jpg", {}},
        {"grey.jpg", grey},
        {"cmyk.jpg", cmyk},
        {"progressive.jpg", progressive},
        {"progressive-cmyk.jpg", progressiveCmyk},
        {"exif-6-ii.jpg", turnedLittle},
        {"exif-5-mm-progressive.jpg", turnedBig},
    };
    for (const Seed& seed : seeds) {
        if (!WriteJpegFile(picture, dir.filePath(QString::fromLatin1(seed.name)), seed.options)) {
            std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", seed.name);
            return 1;
        }
    }

    JpegWriteOptions fine;
    fine.quality = 75;
    JpegWriteOptions fineProgressive = fine;
    fineProgressive.progressive = true;
    // An application segment starting at 40000 bytes is skipped across the
    // first refill; so is an APP1 that is not EXIF, which has its own reader.
    const QByteArray padding(40000, 'z');
    const QByteArray skipped =
        Segment(char(0xE2), padding) + Segment(char(0xE1), QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + padding);
    // The EXIF block starts just before the first refill, so it is copied
    // from two chunks.
    const QByteArray exif = Exif(6, false);
    const QByteArray small = EncodeJpeg(picture);
    const int beforeExif = kChunk - 20;
    const QByteArray straddled = Segment(char(0xE2), QByteArray(beforeExif, 'p')) + Segment(char(0xE1), exif);
    const struct {
        const char* name;
        QByteArray bytes;
    } spanning[] = {
        {"chunks-baseline.jpg", EncodeJpeg(Noise(480, 360), fine)},
        {"chunks-progressive.jpg", EncodeJpeg(Noise(480, 360), fineProgressive)},
        {"chunks-skipped-segments.jpg", Spliced(small, 2, skipped)},
        {"chunks-exif-across.jpg", Spliced(small, 2, straddled)},
    };
    for (const auto& seed : spanning) {
        QFile file(dir.filePath(QString::fromLatin1(seed.name)));
        if (seed.bytes.size() <= kChunk) {
            std::fprintf(stderr, "fuzz_seeds: %s spans no refill (%d bytes)\n", seed.name, int(seed.bytes.size()));
            return 1;
        }
        if (!file.open(QIODevice::WriteOnly) || file.write(seed.bytes) != seed.bytes.size()) {
            std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", seed.name);
            return 1;
        }
    }
    return 0;
}
