// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/import/photoreader.h"

#include "tools/import/photoconvert.h"
#include "tools/import/quizjpegwriter.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <algorithm>

namespace zrnomat {

namespace {

// The eXIf chunk's TIFF block, which Qt's reader (6.4) does not apply.
QByteArray PngExif(const QByteArray& data)
{
    // Past the eight-byte signature. Each chunk then adds twelve bytes to its data: length, type
    // and checksum.
    qsizetype pos = 8;
    while (pos + 12 <= data.size()) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData()) + pos;
        // The top byte is widened first, so a length of 2^31 or more stays positive and fails the
        // test below.
        const qint64 length = (qint64{bytes[0]} << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
        if (length > data.size() - pos - 12) {
            break;
        }
        const QByteArray type = data.mid(pos + 4, 4);
        if (type == "eXIf") {
            return data.mid(pos + 8, static_cast<qsizetype>(length));
        }
        if (type == "IEND") {
            break;
        }
        // From 8, the 13 data bytes of IHDR lead to 33.
        pos += 12 + static_cast<qsizetype>(length);
    }
    return {};
}

}  // namespace

// Qt decodes the picture whole, so its size is checked from the header first and the memory
// reserved before any pixels are read.
QString ReadPngPhoto(QByteArray& data, const Reserve& reserve, QuizJpegWriter& writer, QString& format)
{
    format = QStringLiteral("PNG");
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    // The orientation is applied by the writer, the same on every Qt version.
    reader.setAutoTransform(false);
    // Qt counts this limit in mebibytes. Eight bytes a pixel is what 16-bit RGBA takes.
    reader.setAllocationLimit(static_cast<int>(kMaxPixels * 8 / (1024 * 1024)));
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        return QStringLiteral("obrázek PNG je poškozený (hlavička je nečitelná)");
    }
    if (static_cast<qint64>(size.width()) * size.height() > kMaxPixels) {
        return TooManyPixels("PNG", size.width(), size.height());
    }
    const QByteArray exif = PngExif(data);
    const int orientation = exif.isEmpty() ? 1 : OrientationOfTiff(exif);
    const QImage::Format pixels = reader.imageFormat();
    // A format Qt cannot name ahead of decoding is counted at 64 bits. Shallower ones count as at
    // least 32 below: 4000 by 3000 in 8-bit grey reserves 48,000,000 bytes plus the writer's
    // share.
    const int depth = pixels == QImage::Format_Invalid ? 64 : QImage::toPixelFormat(pixels).bitsPerPixel();
    reserve(std::size_t(size.width()) * std::size_t(size.height()) * std::size_t(std::max(depth, 32)) / 8
            + QuizJpegWriter::Holds(size, orientation));
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        return QStringLiteral("obrázek PNG je poškozený nebo neúplný");
    }
    // The size and profile are taken from the decoded image; only the orientation comes from the
    // file's own chunk.
    if (!writer.Start(image.size(), orientation, image.colorSpace()) || !writer.PushImage(image)) {
        return QStringLiteral("pro obrázek není dost paměti");
    }
    return QString();
}

}  // namespace zrnomat
