// Writes a few small, valid JPEG files of every kind the loader handles, so
// that fuzzing starts from inside the format rather than from noise.
#include "jpegwriter.h"

#include <QDir>
#include <QImage>

#include <cstdio>

using namespace zrnomat;

namespace {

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
        {"baseline.jpg", {}},       {"grey.jpg", grey},          {"cmyk.jpg", cmyk},
        {"progressive.jpg", progressive}, {"progressive-cmyk.jpg", progressiveCmyk},
        {"exif-6-ii.jpg", turnedLittle},  {"exif-5-mm-progressive.jpg", turnedBig},
    };
    for (const Seed& seed : seeds) {
        if (!WriteJpegFile(picture, dir.filePath(QString::fromLatin1(seed.name)), seed.options)) {
            std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", seed.name);
            return 1;
        }
    }
    return 0;
}
