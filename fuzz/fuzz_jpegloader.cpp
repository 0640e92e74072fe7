// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the decoder the quiz uses, with the kinds of
// request the picture boxes make, checks the DC-first decode of small
// pictures against the decode of every scan, and the coefficient store
// against libjpeg's own arrays.
#include "photos/exiforientation.h"
#include "photos/jpegdecode.h"
#include "photos/jpegloader.h"

#include <cstddef>
#include <cstdint>

using namespace zrnomat;

namespace {

// A broken promise of the loader's contract is a crash for libFuzzer too.
void Require(bool condition)
{
    if (!condition) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // The last, 1/8 of most inputs, takes a progressive file's DC scans only.
    const DecodeRequest requests[] = {
        {QSize(233, 233), ShowAs::FitInside},
        {QSize(97, 61), ShowAs::Fill},
        {QSize(), ShowAs::Natural},
        {QSize(8, 8), ShowAs::FitInside},
    };
    for (const DecodeRequest& request : requests) {
        const LoadResult result = DecodeJpeg(bytes, QStringLiteral("obr/fuzz.jpg"), request);
        Require(result.ok() != result.image.isNull());
        Require(result.ok() == result.reason.isEmpty());
        if (result.ok()) {
            Require(result.image.format() == QImage::Format_RGB32);
            Require(result.image.width() > 0 && result.image.height() > 0);
        }
        // Keeping only the coefficients the inverse DCT reads gives the
        // picture and the verdict of libjpeg's whole blocks; only a file
        // whose whole blocks are over the memory limit may fare better.
        DcFirst wholeBlocks;
        wholeBlocks.store = false;
        const LoadResult kept = DecodeBytes({data, size}, QStringLiteral("obr/fuzz.jpg"), request);
        const LoadResult whole = DecodeBytes({data, size}, QStringLiteral("obr/fuzz.jpg"), request, wholeBlocks);
        if (!whole.reason.contains(QStringLiteral("paměti"))) {
            Require(whole.error == kept.error && whole.reason == kept.reason);
            Require(whole.image == kept.image);
        }
    }

    // Leaving scans out never fails a file that decodes with all of them,
    // nor changes its size.
    DcFirst off;
    off.enabled = false;
    const LoadResult all = DecodeBytes({data, size}, QStringLiteral("obr/fuzz.jpg"), requests[3], off);
    const LoadResult dcFirst = DecodeJpeg(bytes, QStringLiteral("obr/fuzz.jpg"), requests[3]);
    if (all.ok()) {
        Require(dcFirst.ok() && dcFirst.image.size() == all.image.size());
    }

    const int orientation = ExifOrientation({data, size});
    Require(orientation >= 1 && orientation <= 8);
    return 0;
}
