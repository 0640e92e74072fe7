// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace zrnomat {

// Encodes pictures for the generators, the benchmark and the test fixtures.
// Output depends only on the input, so generated files are reproducible.
struct JpegWriteOptions {
    enum class Colour { Rgb, Grayscale, AdobeCmyk };

    int quality = 88;
    bool progressive = false;
    Colour colour = Colour::Rgb;
    QByteArray app1;  // written as one APP1 segment (e.g. "Exif\0\0" + TIFF) when not empty
};

QByteArray EncodeJpeg(const QImage& image, const JpegWriteOptions& options = {});

// Writes atomically enough for a build step: a failed write leaves no file.
bool WriteJpegFile(const QImage& image, const QString& path, const JpegWriteOptions& options = {});

}  // namespace zrnomat
