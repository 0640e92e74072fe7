// SPDX-License-Identifier: GPL-3.0-or-later
// Fixtures the import's tests share: pictures that show which way is up,
// HEIC made by libheif, files and report lines.
#pragma once

#include "core/catalogue.h"

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <QTransform>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <libheif/heif.h>

namespace zrnomat::test {

// A picture whose four quarters tell which way up it is.
inline const QColor kTopLeft(220, 30, 30);
inline const QColor kTopRight(30, 190, 40);
inline const QColor kBottomLeft(40, 50, 210);
inline const QColor kBottomRight(235, 215, 50);

inline QImage Quadrants(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    const int halfW = size.width() / 2;
    const int halfH = size.height() / 2;
    image.fill(kBottomRight);
    QPainter painter(&image);
    painter.fillRect(0, 0, halfW, halfH, kTopLeft);
    painter.fillRect(halfW, 0, size.width() - halfW, halfH, kTopRight);
    painter.fillRect(0, halfH, halfW, size.height() - halfH, kBottomLeft);
    return image;
}

// Stored so that a viewer honouring the EXIF orientation shows `upright`:
// 6 means "turn 90° clockwise to view", 8 "turn 90° anticlockwise".
inline QImage StoredFor(const QImage& upright, int orientation)
{
    if (orientation == 6) {
        return upright.transformed(QTransform().rotate(-90));
    }
    if (orientation == 8) {
        return upright.transformed(QTransform().rotate(90));
    }
    return upright;
}

// How a HEIC's YCbCr is coded: libheif's default (BT.601, full range) or
// what a camera may tag instead.
struct HeifCoding {
    heif_matrix_coefficients matrix = heif_matrix_coefficients_ITU_R_BT_601_6;
    bool fullRange = true;
};

// A HEIC of `upright` stored for `orientation` (irot/imir); empty when this
// libheif has no HEVC encoder.
inline QByteArray Heic(const QImage& upright, int orientation = 1, std::optional<HeifCoding> coding = std::nullopt)
{
    const QImage image = StoredFor(upright, orientation).convertToFormat(QImage::Format_RGB888);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder);
    if (encoder == nullptr) {
        heif_context_free(context);
        return {};
    }
    heif_encoder_set_lossy_quality(encoder, 95);
    heif_image* picture = nullptr;
    heif_image_create(image.width(), image.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &picture);
    heif_image_add_plane(picture, heif_channel_interleaved, image.width(), image.height(), 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
    for (int y = 0; y < image.height(); ++y) {
        std::memcpy(plane + y * stride, image.constScanLine(y), static_cast<size_t>(image.width()) * 3);
    }
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->image_orientation = static_cast<heif_orientation>(orientation);
    heif_color_profile_nclx* nclx = nullptr;
    if (coding) {
        nclx = heif_nclx_color_profile_alloc();
        heif_nclx_color_profile_set_matrix_coefficients(nclx, static_cast<uint16_t>(coding->matrix));
        nclx->full_range_flag = coding->fullRange ? 1 : 0;
        options->output_nclx_profile = nclx;
        heif_image_set_nclx_color_profile(picture, nclx);
        options->macOS_compatibility_workaround_no_nclx_profile = 0;  // or the tag is left out
    }
    heif_context_encode_image(context, picture, encoder, options, nullptr);
    heif_encoding_options_free(options);
    if (nclx != nullptr) {
        heif_nclx_color_profile_free(nclx);
    }
    heif_image_release(picture);
    heif_encoder_release(encoder);

    QByteArray bytes;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = [](heif_context*, const void* data, size_t size, void* userdata) {
        static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), static_cast<qsizetype>(size));
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
    };
    heif_context_write(context, &writer, &bytes);
    heif_context_free(context);
    return bytes;
}

inline bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline int Distance(QColor a, QColor b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

inline QStringList LinesNaming(const QString& text, const QString& name)
{
    QStringList lines;
    for (const QString& line : text.split(u'\n')) {
        if (line.contains(name)) {
            lines << line;
        }
    }
    return lines;
}

inline QString Photo(int folder, int item)
{
    return QString::fromStdString(PicturePath(folder, item));
}

}  // namespace zrnomat::test
