// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

class QIODevice;

namespace zrnomat {

// How the rows handed to a JpegRowWriter are laid out, which is also what
// the file holds: RGB for both RGB layouts.
enum class JpegRows {
    Rgb,        // three bytes a pixel
    Rgb32,      // QImage::Format_RGB32
    Grayscale,  // one byte a pixel
    AdobeCmyk,  // four bytes a pixel, inverted as Adobe writes it, with Adobe's marker
};

// Streams a JPEG to a device while its rows come, top to bottom, through a
// buffer of its own, so that the file is never held whole. A failure, of
// libjpeg or of the device, makes the step return false; nothing is printed.
class JpegRowWriter {
public:
    explicit JpegRowWriter(QIODevice& out);
    JpegRowWriter(const JpegRowWriter&) = delete;
    JpegRowWriter& operator=(const JpegRowWriter&) = delete;
    ~JpegRowWriter();

    // `app1` is written as one APP1 segment (e.g. "Exif\0\0" + TIFF) when
    // not empty.
    bool Start(QSize size, JpegRows rows, int quality, bool progressive = false, const QByteArray& app1 = {});
    bool WriteRow(const unsigned char* row);
    bool Finish();

    // Whether the device refused what was written.
    bool deviceFailed() const;
    // libjpeg's own words for why a step failed; empty otherwise.
    QString error() const;

    struct Sink;  // libjpeg's state and the buffer

private:
    std::unique_ptr<Sink> sink_;
};

// Encodes pictures whole for the generators, the benchmark and the test
// fixtures. Output depends only on the input, so generated files are
// reproducible.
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
