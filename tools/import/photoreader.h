// SPDX-License-Identifier: GPL-3.0-or-later
// The import's readers, one a format, all alike: each decodes one file's
// bytes and hands the picture's rows, top to bottom as stored, to the row
// sink (QuizJpegWriter), which turns, recolours and shrinks them on their
// way into the quiz's JPEG. Before a reader allocates, it says what it is
// about to hold through `reserve`. Each returns why the file could not be
// read, empty on success, and sets `format` to the format's name for the
// report (with more where there is more: an animation, AVIF). A reader may
// let go of `data` once it holds what it needs.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>

namespace zrnomat {

class QuizJpegWriter;

// Called by a decoder with what it is about to hold, before it allocates.
using Reserve = std::function<void(std::size_t bytes)>;

// tools/import/readjpeg.cpp
QString ReadJpegPhoto(QByteArray& data, const Reserve& reserve, QuizJpegWriter& sink, QString& format);
// tools/import/readpng.cpp
QString ReadPngPhoto(QByteArray& data, const Reserve& reserve, QuizJpegWriter& sink, QString& format);
// tools/import/readgif.cpp
QString ReadGifPhoto(QByteArray& data, const Reserve& reserve, QuizJpegWriter& sink, QString& format);
// tools/import/readwebp.cpp
QString ReadWebpPhoto(QByteArray& data, const Reserve& reserve, QuizJpegWriter& sink, QString& format);
// tools/import/readheif.cpp: HEIC, HEIF and AVIF through libheif, an 8-bit
// HEVC picture straight from its coded data (tools/import/readhevc.cpp).
QString ReadHeifPhoto(QByteArray& data, const Reserve& reserve, QuizJpegWriter& sink, QString& format);

// Set by the tests to compare the two ways of decoding a HEIF picture:
// libheif decodes it whole.
extern thread_local bool g_decodeWhole;

// The readers' words for a picture over kMaxPixels.
QString TooManyPixels(const char* format, qint64 width, qint64 height);

// The EXIF orientation of a TIFF block as PNG's eXIf and WebP's EXIF chunks
// hold it, with or without the "Exif\0\0" JPEG puts before it.
int OrientationOfTiff(const QByteArray& block);

}  // namespace zrnomat
