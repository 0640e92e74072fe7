// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "photos/picturelimits.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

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

// The quiz's loader's limit, for every format.
inline constexpr qint64 kMaxPixels = kMaxPicturePixels;

// One photograph as the quiz reads it best: an upright baseline JPEG in sRGB,
// quality 90, long side at most kMaxLongSide, no EXIF (the pixels are already
// upright, and an orientation tag would turn them a second time).
struct ConvertedPhoto {
    QByteArray jpeg;
    QSize size;      // of the JPEG
    QString format;  // of the source: "JPEG", "PNG", "WebP", "HEIF", "AVIF"
    QString reason;  // Czech, empty on success
    bool writeFailed = false;

    bool ok() const { return reason.isEmpty() && !writeFailed; }
};

// Converts a JPEG, PNG, WebP or HEIC/HEIF/AVIF file held in memory, judged
// by its content rather than its name, in this process: the import sends
// HEIF files to a worker instead (see SetHeifWorker). Safe to call from
// several threads at once.
ConvertedPhoto ConvertPhotoBytes(const QByteArray& data);

// The same, with a HEIF picture always decoded whole by libheif rather than
// straight from the file's coded data: what the tests compare against.
ConvertedPhoto ConvertPhotoBytesDecodedWhole(const QByteArray& data);

// How many HEIF pictures this thread has converted straight from their coded
// data, for the tests to tell the two ways apart.
int HeifDecodedStraight();

// What became of one source: read, converted and written to its output.
struct PhotoFileResult {
    QString format;            // as ConvertedPhoto's
    QSize size;                // as written
    QString reason;            // Czech, why the source could not be read; empty otherwise
    bool writeFailed = false;  // read, but the output could not be written

    bool ok() const { return reason.isEmpty() && !writeFailed; }
};

// The import's unit of work: one source file to one JPEG for the quiz at
// `output`, replaced only once complete. Safe to run for several files at
// once: what they decode together stays within one memory budget.
PhotoFileResult ConvertPhotoFile(const QString& source, const QString& output);

// libheif can abort the process on a few hundred damaged bytes and spend
// gigabytes on a small file, so HEIF files are decoded in a process of their
// own, started as `program arguments...` for each file; its death costs that
// file only. Without a worker they are decoded in this process.
void SetHeifWorker(const QString& program, const QStringList& arguments);

// The worker's side, in its main(): reads one file from standard input and
// writes the converted photograph or the reason to standard output.
int RunHeifWorker();

}  // namespace zrnomat
