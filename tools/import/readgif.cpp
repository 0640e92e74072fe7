// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/import/photoreader.h"

#include "tools/import/photoconvert.h"
#include "tools/import/quizjpegwriter.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>

namespace zrnomat {

// A GIF is a picture saved small or taken from the web; its first frame is
// the picture. Qt's GIF plugin reads it; where that is missing the reason says so.
QString ReadGifPhoto(QByteArray& data, const Reserve& reserve, QuizJpegWriter& writer, QString& format)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    reader.setAllocationLimit(static_cast<int>(kMaxPixels * 8 / (1024 * 1024)));
    if (!reader.canRead()) {
        return QStringLiteral("fotografii ve formátu GIF tato instalace Qt nepřečte; uložte ji jako JPEG");
    }
    const QSize size = reader.size();
    if (size.isValid() && static_cast<qint64>(size.width()) * size.height() > kMaxPixels) {
        return TooManyPixels("GIF", size.width(), size.height());
    }
    if (reader.supportsAnimation() && reader.imageCount() != 1) {
        format = QStringLiteral("GIF, animace: použit první snímek");
    } else {
        format = QStringLiteral("GIF");
    }
    if (size.isValid()) {
        reserve(std::size_t(size.width()) * std::size_t(size.height()) * 4 + QuizJpegWriter::Holds(size, 1));
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        return QStringLiteral("obrázek GIF je poškozený nebo neúplný");
    }
    image = image.convertToFormat(QImage::Format_RGB32);
    if (!writer.Start(image.size(), 1, QColorSpace()) || !writer.PushImage(image)) {
        return QStringLiteral("pro obrázek není dost paměti");
    }
    return QString();
}

}  // namespace zrnomat
