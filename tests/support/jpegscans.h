// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG fixtures whose scans no ordinary encoder writes, and how near two
// decodes of them come.
#pragma once

#include <QByteArray>
#include <QImage>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace zrnomat {

struct JpegSink {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
};

// A progressive file with every AC coefficient of every component in a scan
// of its own, then refined in another: 379 scans, more than any file needs,
// all but the first carrying AC coefficients only.
inline QByteArray EveryCoefficientItsOwnScan(const QImage& image, int quality = 75)
{
    std::vector<jpeg_scan_info> scans;
    scans.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 0});
    for (int component = 0; component < 3; ++component) {
        for (int k = 1; k < 64; ++k) {
            scans.push_back({1, {component, 0, 0, 0}, k, k, 0, 1});
            scans.push_back({1, {component, 0, 0, 0}, k, k, 1, 0});
        }
    }
    JpegSink sink;
    sink.cinfo.err = jpeg_std_error(&sink.errors);
    jpeg_create_compress(&sink.cinfo);
    jpeg_mem_dest(&sink.cinfo, &sink.bytes, &sink.size);
    sink.cinfo.image_width = static_cast<JDIMENSION>(image.width());
    sink.cinfo.image_height = static_cast<JDIMENSION>(image.height());
    sink.cinfo.input_components = 4;
    sink.cinfo.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&sink.cinfo);
    jpeg_set_quality(&sink.cinfo, quality, TRUE);
    sink.cinfo.scan_info = scans.data();
    sink.cinfo.num_scans = static_cast<int>(scans.size());
    jpeg_start_compress(&sink.cinfo, TRUE);
    while (sink.cinfo.next_scanline < sink.cinfo.image_height) {
        JSAMPROW row = const_cast<uchar*>(image.constScanLine(static_cast<int>(sink.cinfo.next_scanline)));
        jpeg_write_scanlines(&sink.cinfo, &row, 1);
    }
    jpeg_finish_compress(&sink.cinfo);
    jpeg_destroy_compress(&sink.cinfo);
    QByteArray bytes(reinterpret_cast<const char*>(sink.bytes), static_cast<qsizetype>(sink.size));
    std::free(sink.bytes);
    return bytes;
}

// Flat grey, streamed row by row: as many pixels as the loader takes, without
// holding them.

// Peak signal-to-noise ratio of two pictures of one size over R, G and B, dB.
inline double Psnr(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull()) {
        return 0;
    }
    double squares = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int dr = qRed(p[x]) - qRed(q[x]);
            const int dg = qGreen(p[x]) - qGreen(q[x]);
            const int db = qBlue(p[x]) - qBlue(q[x]);
            squares += dr * dr + dg * dg + db * db;
        }
    }
    const double mean = squares / (3.0 * a.width() * a.height());
    return mean == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mean);
}

}  // namespace zrnomat
