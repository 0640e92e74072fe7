// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace zrnomat {

// The enlarged view fills the screen, so a photograph needs no more pixels
// than the widest screen it will be shown on: 3840 on a 4K one, which holds
// a landscape picture at full width and a portrait one with room to spare.
// More only makes every refresh decode pixels nobody sees.
inline constexpr int kMaxLongSide = 3840;

// A camera's largest JPEG or a phone's HEIC is a few megabytes, an
// uncompressed 24 MP PNG about 70; the limit also stops a sparse or runaway
// file before it is read.
inline constexpr qint64 kMaxSourceBytes = 128LL * 1024 * 1024;

struct ConvertedPhoto {
    QImage image;    // upright, sRGB, opaque, long side at most kMaxLongSide
    QString format;  // "JPEG", "PNG", "HEIF", "AVIF"
    QString reason;  // Czech, empty on success

    bool ok() const { return reason.isEmpty(); }
};

// Reads a JPEG, PNG or HEIC/HEIF/AVIF file, judged by its content rather than
// its extension. The file is only read; a FIFO or a device is refused without
// waiting on it.
ConvertedPhoto ReadPhotograph(const QString& path);

// What the quiz reads best: baseline, quality 90, no EXIF (the pixels are
// already upright, and an orientation tag would turn them a second time).
QByteArray EncodeForQuiz(const QImage& image);

// What became of one source: read, converted and written to its output.
struct PhotoFileResult {
    QString format;            // as ConvertedPhoto's
    QSize size;                // as written
    QString reason;            // Czech, why the source could not be read; empty otherwise
    bool writeFailed = false;  // read, but the output could not be written

    bool ok() const { return reason.isEmpty() && !writeFailed; }
};

// The import's unit of work: one source file to one JPEG for the quiz at
// `output`, replaced only once complete. Safe to run for several files at once.
PhotoFileResult ConvertPhotoFile(const QString& source, const QString& output);

}  // namespace zrnomat
