// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/jpegwriter/jpegwriter.h"

#include <QFile>
#include <QSaveFile>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace zrnomat {

namespace {

// Encoding our own pictures can only fail on a programming error; there is
// no recovery worth a longjmp here.
[[noreturn]] void AbortOnError(j_common_ptr info)
{
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    std::fprintf(stderr, "jpegwriter: %s\n", message);
    std::abort();
}

}  // namespace

// Converts the picture to packed RGB, then feeds libjpeg one row at a time in the requested colour
// layout, collecting the stream in memory. Width and height must not be zero: libjpeg treats an
// empty image as an error, and here that ends the process.
QByteArray EncodeJpeg(const QImage& source, const JpegWriteOptions& options)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    const int width = image.width();
    const int height = image.height();

    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    // jpeg_std_error fills in the default handlers, so our error_exit goes in after it, yet before
    // jpeg_create_compress, which can already report an error.
    cinfo.err = jpeg_std_error(&jerr);
    jerr.error_exit = AbortOnError;
    jpeg_create_compress(&cinfo);

    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from null and zero, libjpeg allocates the buffer and grows it as needed; freeing it
    // is left to us.
    jpeg_mem_dest(&cinfo, &buffer, &size);

    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    switch (options.colour) {
    case JpegWriteOptions::Colour::Rgb:
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        break;
    case JpegWriteOptions::Colour::Grayscale:
        cinfo.input_components = 1;
        cinfo.in_color_space = JCS_GRAYSCALE;
        break;
    case JpegWriteOptions::Colour::AdobeCmyk:
        cinfo.input_components = 4;
        cinfo.in_color_space = JCS_CMYK;
        break;
    }
    // The defaults depend on in_color_space, so it is set first; they also overwrite the other
    // parameters, so quality, marker and progression follow.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, options.quality, TRUE);
    if (options.colour == JpegWriteOptions::Colour::AdobeCmyk) {
        // Photoshop writes CMYK inverted and flags it with an Adobe marker.
        cinfo.write_Adobe_marker = TRUE;
    }
    if (options.progressive) {
        jpeg_simple_progression(&cinfo);
    }
    jpeg_start_compress(&cinfo, TRUE);
    // Extra markers are accepted only between the start of compression and the first scanline. One
    // segment holds at most 65533 bytes of payload.
    if (!options.app1.isEmpty()) {
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(options.app1.constData()),
                          static_cast<unsigned int>(options.app1.size()));
    }

    std::vector<unsigned char> row(static_cast<size_t>(width) * static_cast<size_t>(cinfo.input_components));
    while (cinfo.next_scanline < cinfo.image_height) {
        const uchar* rgb = image.constScanLine(static_cast<int>(cinfo.next_scanline));
        for (int x = 0; x < width; ++x) {
            const int r = rgb[3 * x];
            const int g = rgb[3 * x + 1];
            const int b = rgb[3 * x + 2];
            switch (options.colour) {
            case JpegWriteOptions::Colour::Rgb:
                row[3 * x] = static_cast<unsigned char>(r);
                row[3 * x + 1] = static_cast<unsigned char>(g);
                row[3 * x + 2] = static_cast<unsigned char>(b);
                break;
            case JpegWriteOptions::Colour::Grayscale:
                // The weights add up to 1000, so white stays 255; pure red gives 76245 / 1000 =
                // 76.
                row[x] = static_cast<unsigned char>((r * 299 + g * 587 + b * 114) / 1000);
                break;
            // Inverted cyan is 255 - (255 - r), which is r itself. Red is stored as 255, 0, 0,
            // 255: no cyan, full magenta and yellow, no black.
            case JpegWriteOptions::Colour::AdobeCmyk: {
                // Pure CMY with no black, stored inverted as Adobe does.
                row[4 * x] = static_cast<unsigned char>(r);
                row[4 * x + 1] = static_cast<unsigned char>(g);
                row[4 * x + 2] = static_cast<unsigned char>(b);
                row[4 * x + 3] = 255;
                break;
            }
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    // Flushes the remaining data; buffer and size are final only after this.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);

    // QByteArray makes its own copy, so libjpeg's buffer can be freed straight after.
    QByteArray result(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(size));
    std::free(buffer);
    return result;
}

bool WriteJpegFile(const QImage& image, const QString& path, const JpegWriteOptions& options)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // A failed write is remembered by QSaveFile and makes commit() return false; until commit()
    // succeeds, whatever was at the path stays untouched.
    file.write(EncodeJpeg(image, options));
    return file.commit();
}

}  // namespace zrnomat
