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

// Encodes `image` with libjpeg's defaults at `quality`, then lets `configure`
// change the compressor's settings before it starts.
template <typename Configure>
QByteArray EncodeWith(const QImage& image, int quality, Configure configure)
{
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
    configure(sink.cinfo);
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
    return EncodeWith(image, quality, [&scans](jpeg_compress_struct& cinfo) {
        cinfo.scan_info = scans.data();
        cinfo.num_scans = static_cast<int>(scans.size());
    });
}

// How a progressive file in libjpeg's own scan script is laid out: the
// luma's sampling factors (1 x 1 is 4:4:4), grey or colour, and a restart
// marker every so many rows of blocks (0: none).
struct ProgressiveLayout {
    int hSamp = 2;
    int vSamp = 2;
    bool grey = false;
    unsigned restartRows = 0;
    bool dcScanPerComponent = false;  // otherwise one interleaved DC scan
};

inline QByteArray ProgressiveJpeg(const QImage& image, const ProgressiveLayout& layout, int quality = 80)
{
    std::vector<jpeg_scan_info> scans;
    return EncodeWith(image, quality, [&layout, &scans](jpeg_compress_struct& cinfo) {
        if (layout.grey) {
            jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
        }
        cinfo.comp_info[0].h_samp_factor = layout.hSamp;
        cinfo.comp_info[0].v_samp_factor = layout.vSamp;
        cinfo.restart_in_rows = static_cast<int>(layout.restartRows);
        jpeg_simple_progression(&cinfo);
        if (layout.dcScanPerComponent) {
            for (int component = 0; component < cinfo.num_components; ++component) {
                scans.push_back({1, {component, 0, 0, 0}, 0, 0, 0, 0});
            }
            for (int component = 0; component < cinfo.num_components; ++component) {
                scans.push_back({1, {component, 0, 0, 0}, 1, 63, 0, 0});
            }
            cinfo.scan_info = scans.data();
            cinfo.num_scans = static_cast<int>(scans.size());
        }
    });
}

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
