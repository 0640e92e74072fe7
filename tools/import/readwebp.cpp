// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/import/photoreader.h"

#include "tools/import/photoconvert.h"
#include "tools/import/quizjpegwriter.h"

#include <QColorSpace>
#include <QImage>

#include <cstdint>

#include <webp/decode.h>
#include <webp/demux.h>

namespace zrnomat {

// Decodes a still WebP photograph into one image, already shrunk to the size wanted, and passes it
// to the JPEG writer. The header is checked first, then the orientation and colour profile are
// taken from the container, because the orientation decides the size to decode to. The memory is
// reserved before the image is allocated, and libwebp then writes its pixels straight into that
// image.
QString ReadWebpPhoto(QByteArray& data, const Reserve& reserve, QuizJpegWriter& writer, QString& format)
{
    format = QStringLiteral("WebP");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.constData());
    const auto size = static_cast<std::size_t>(data.size());
    WebPBitstreamFeatures features{};
    if (WebPGetFeatures(bytes, size, &features) != VP8_STATUS_OK || features.width <= 0 || features.height <= 0) {
        return QStringLiteral("obrázek WebP je poškozený (hlavička je nečitelná)");
    }
    if (features.has_animation) {
        return QStringLiteral("obrázek WebP je animace, ne fotografie");
    }
    if (static_cast<qint64>(features.width) * features.height > kMaxPixels) {
        return TooManyPixels("WebP", features.width, features.height);
    }

    // These defaults, as stored and without a profile, stand when the file cannot be demuxed or
    // lacks the chunk.
    int orientation = 1;
    QColorSpace colourSpace;
    const WebPData whole{bytes, size};
    if (WebPDemuxer* demux = WebPDemux(&whole)) {
        WebPChunkIterator chunk{};
        if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
            // The chunk's bytes are copied before the iterator is released, and the iterator is
            // released before the demuxer it came from is deleted.
            orientation = OrientationOfTiff(
                QByteArray(reinterpret_cast<const char*>(chunk.chunk.bytes), static_cast<qsizetype>(chunk.chunk.size)));
            WebPDemuxReleaseChunkIterator(&chunk);
        }
        if (WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
            colourSpace = QColorSpace::fromIccProfile(
                QByteArray(reinterpret_cast<const char*>(chunk.chunk.bytes), static_cast<qsizetype>(chunk.chunk.size)));
            WebPDemuxReleaseChunkIterator(&chunk);
        }
        WebPDemuxDelete(demux);
    }

    // libwebp shrinks while it decodes, straight to the size the quiz gets.
    const QSize stored(features.width, features.height);
    const QSize fit = QuizJpegWriter::FittedStored(stored, orientation);
    reserve(std::size_t(fit.width()) * std::size_t(fit.height()) * 4 + QuizJpegWriter::Holds(fit, orientation));
    // Both formats take four bytes a pixel in the same order, so MODE_RGBA below suits either;
    // RGBX just has Qt ignore the fourth byte.
    QImage image(fit, features.has_alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
    if (image.isNull()) {
        return QStringLiteral("pro obrázek není dost paměti");
    }
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) {
        return QStringLiteral("knihovna libwebp neodpovídá té, se kterou byl import sestaven");
    }
    if (fit != stored) {
        config.options.use_scaling = 1;
        config.options.scaled_width = fit.width();
        config.options.scaled_height = fit.height();
    }
    config.output.colorspace = MODE_RGBA;
    // libwebp writes into the image's own memory, within the stride and size given here, so the
    // image must outlive the decoding.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.bits();
    config.output.u.RGBA.stride = static_cast<int>(image.bytesPerLine());
    config.output.u.RGBA.size = static_cast<std::size_t>(image.sizeInBytes());
    const VP8StatusCode status = WebPDecode(bytes, size, &config);
    // Called before the status is looked at, so that it runs on failure too. It leaves external
    // memory alone, and the image keeps its pixels.
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        return status == VP8_STATUS_UNSUPPORTED_FEATURE
                   ? QStringLiteral("tento druh obrázku WebP neumí knihovna libwebp dekódovat")
                   : QStringLiteral("obrázek WebP je poškozený nebo neúplný");
    }
    if (!writer.Start(image.size(), orientation, colourSpace) || !writer.PushImage(image)) {
        return QStringLiteral("pro obrázek není dost paměti");
    }
    return QString();
}

}  // namespace zrnomat
