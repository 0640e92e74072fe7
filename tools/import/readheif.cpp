// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/import/photoreader.h"

#include "tools/import/photoconvert.h"
#include "tools/import/quizjpegwriter.h"

#include "tools/import/heifcheck.h"
#include "tools/import/hevcdecoder.h"
#include "tools/import/readhevc.h"
#include "tools/import/ycbcrrows.h"

#include <QColorSpace>
#include <QImage>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <libheif/heif.h>

namespace zrnomat {

thread_local bool g_decodeWhole = false;

namespace {

struct HeifFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
    void operator()(heif_image* image) const { heif_image_release(image); }
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

QColorSpace HeifColourSpace(const heif_image_handle* handle)
{
    switch (heif_image_handle_get_color_profile_type(handle)) {
    case heif_color_profile_type_prof:
    case heif_color_profile_type_rICC: {
        QByteArray icc(static_cast<qsizetype>(heif_image_handle_get_raw_color_profile_size(handle)), Qt::Uninitialized);
        if (icc.isEmpty() || heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok) {
            return {};
        }
        return QColorSpace::fromIccProfile(icc);
    }
    case heif_color_profile_type_nclx: {
        heif_color_profile_nclx* nclx = nullptr;
        if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok || nclx == nullptr) {
            return {};
        }
        // Phones that tag instead of embedding a profile use Display P3.
        const bool p3 = nclx->color_primaries == heif_color_primaries_SMPTE_EG_432_1;
        heif_nclx_color_profile_free(nclx);
        return p3 ? QColorSpace(QColorSpace::DisplayP3) : QColorSpace();
    }
    default:
        return {};
    }
}

}  // namespace

// `data` is let go once decoded, when nothing else holds it: a worker then
// holds little more than the picture while it writes the JPEG.
QString ReadHeifPhoto(QByteArray& data, const Reserve& reserve, QuizJpegWriter& writer, QString& format)
{
    format = heif_read_main_brand(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                  static_cast<int>(std::min<qsizetype>(data.size(), 64)))
                     == heif_fourcc_to_brand("avif")
                 ? QStringLiteral("AVIF")
                 : QStringLiteral("HEIF");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.constData());
    // libheif's own limit bounds each image's declared side; what decoding
    // the whole would really make is checked from the file's boxes first,
    // since libheif (1.15) believes a grid's tiles whatever their size.
    const HeifCheck check = CheckHeifBoxes(bytes, static_cast<std::size_t>(data.size()), kMaxPixels);
    if (!check.ok()) {
        return check.reason;
    }
    std::unique_ptr<heif_context, HeifFree> context(heif_context_alloc());
    if (!context) {
        return QStringLiteral("pro obrázek není dost paměti");
    }
    // Later libheif adds limits of its own and may call this one deprecated.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    heif_context_set_maximum_image_size_limit(context.get(), kMaxHeifSide);
#pragma GCC diagnostic pop
    const std::unique_ptr<heif_decoding_options, HeifFree> options(heif_decoding_options_alloc());
    DecodeHeifOnThreads(context.get(), options.get(), UsableCores());
    const heif_error read =
        heif_context_read_from_memory_without_copy(context.get(), bytes, static_cast<size_t>(data.size()), nullptr);
    if (read.code != heif_error_Ok) {
        if (read.subcode == heif_suberror_Security_limit_exceeded) {
            return QStringLiteral("obrázek HEIF udává rozměry nad %1 obrazových bodů").arg(kMaxHeifSide);
        }
        return QStringLiteral("obrázek HEIF je poškozený nebo neúplný");
    }
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok) {
        return QStringLiteral("soubor HEIF neobsahuje žádný obrázek");
    }
    std::unique_ptr<heif_image_handle, HeifFree> handle(rawHandle);
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0 || static_cast<qint64>(width) * height > kMaxPixels) {
        return TooManyPixels("HEIF", width, height);
    }
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const QSize size(width, height);
    const QColorSpace colourSpace = HeifColourSpace(handle.get());
    // libheif applies the file's rotation and mirroring (irot, imir); HEIF
    // gives those precedence over an EXIF orientation, which is not applied.
    // A phone's 8-bit picture is taken as it was coded, YCbCr, and turned
    // into RGB a row at a time on its way to the writer: libheif's own
    // conversion (1.15) makes full-size 4:4:4 planes and an RGB copy first.
    const bool asCoded = !alpha && heif_image_handle_get_luma_bits_per_pixel(handle.get()) == 8;
    if (asCoded && !g_decodeWhole) {
        const auto letGo = [&] {
            handle.reset();
            context.reset();
        };
        if (std::optional<QString> why = ReadHevcStraight(data, colourSpace, reserve, writer, letGo)) {
            return *why;
        }
    }
    // libde265's frame, its filtered copy and what it keeps per block, then
    // libheif's copy of the coded data and of the frame, as a worker's peak
    // measures with libheif 1.15; converted by libheif, the whole picture
    // once more in RGB and three full-size planes.
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    reserve(std::size_t(check.decodedPixels) * 5 + (asCoded ? 0 : pixels * (alpha ? 7 : 6))
            + QuizJpegWriter::Holds(size, 1));
    const auto decode = [&](heif_colorspace colourspace, heif_chroma chroma, heif_image** out) {
        const heif_error decoded = heif_decode_image(handle.get(), out, colourspace, chroma, options.get());
        if (decoded.code == heif_error_Ok && *out != nullptr) {
            return QString();
        }
        if (decoded.code == heif_error_Unsupported_feature || decoded.code == heif_error_Unsupported_filetype) {
            return QStringLiteral("tento druh obrázku HEIF neumí knihovna libheif dekódovat");
        }
        return QStringLiteral("obrázek HEIF je poškozený nebo neúplný");
    };
    heif_image* rawImage = nullptr;
    if (asCoded) {
        // Asked for as it is coded: "undefined" gets planar RGB from 1.15.
        // A rare 4:4:4 file loses chroma the JPEG would not keep anyway.
        if (QString why = decode(heif_colorspace_YCbCr, heif_chroma_420, &rawImage); !why.isEmpty()) {
            return why;
        }
        const std::unique_ptr<heif_image, HeifFree> image(rawImage);
        rawImage = nullptr;
        YCbCrRows rows;
        if (rows.Start(image.get())) {
            // The picture lives on its own: the file, libheif's boxes and
            // the decoder can go, and what remains is said.
            handle.reset();
            context.reset();
            data = QByteArray();
            const std::size_t picture = std::size_t(heif_image_get_width(image.get(), heif_channel_Y))
                                        * std::size_t(heif_image_get_height(image.get(), heif_channel_Y)) * 3 / 2;
            reserve(picture + QuizJpegWriter::Holds(rows.size(), 1));
            const QSize decodedSize = rows.size();
            if (static_cast<qint64>(decodedSize.width()) * decodedSize.height() > kMaxPixels) {
                return TooManyPixels("HEIF", decodedSize.width(), decodedSize.height());
            }
            if (!writer.Start(decodedSize, 1, colourSpace)) {
                return QStringLiteral("pro obrázek není dost paměti");
            }
            std::vector<QRgb> line(std::size_t(decodedSize.width()));
            for (int y = 0; y < decodedSize.height(); ++y) {
                rows.Row(y, line.data());
                if (!writer.Push(line.data())) {
                    return QStringLiteral("pro obrázek není dost paměti");
                }
            }
            return QString();
        }
        // Coded some other way (an unusual matrix, planar RGB): libheif
        // converts it, at the cost of decoding again.
    }
    if (QString why =
            decode(heif_colorspace_RGB, alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &rawImage);
        !why.isEmpty()) {
        return why;
    }
    const std::unique_ptr<heif_image, HeifFree> image(rawImage);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int planeWidth = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int planeHeight = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (plane == nullptr || planeWidth <= 0 || planeHeight <= 0
        || static_cast<qint64>(stride) < static_cast<qint64>(planeWidth) * (alpha ? 4 : 3)) {
        return QStringLiteral("obrázek HEIF je poškozený nebo neúplný");
    }
    if (static_cast<qint64>(planeWidth) * planeHeight > kMaxPixels) {
        return TooManyPixels("HEIF", planeWidth, planeHeight);
    }
    QImage view(plane, planeWidth, planeHeight, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (!writer.Start(view.size(), 1, colourSpace) || !writer.PushImage(view)) {
        return QStringLiteral("pro obrázek není dost paměti");
    }
    return QString();
}

}  // namespace zrnomat
