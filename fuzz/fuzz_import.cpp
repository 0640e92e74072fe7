// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the import's readers (JPEG, PNG, WebP, HEIF and
// the check of a HEIF file's boxes) and the writer of the quiz's JPEG, in
// this process: the import itself decodes HEIF in a worker, whose death this
// run would take for a crash.
#include "photos/jpegloader.h"
#include "tools/import/heifcheck.h"
#include "tools/import/heifplan.h"
#include "tools/import/photoconvert.h"

#include <cstddef>
#include <cstdint>
#include <optional>

using namespace zrnomat;

namespace {

void Require(bool condition)
{
    if (!condition) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const HeifCheck check = CheckHeifBoxes(data, size, kMaxPixels);
    Require(check.ok() || check.decodedPixels > 0 || !check.reason.isEmpty());
    // What is decoded straight from the file lies within it.
    if (const std::optional<HevcPicture> picture = FindHevcPicture(data, size)) {
        Require(picture->orientation >= 1 && picture->orientation <= 8);
        Require(!picture->tiles.empty());
        for (const HevcCoded& coded : picture->tiles) {
            Require(coded.hvcC >= data && coded.hvcC + coded.hvcCSize <= data + size);
            for (const auto& [offset, length] : coded.extents) {
                Require(offset <= size && length <= size - offset);
            }
        }
    }

    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const ConvertedPhoto photo = ConvertPhotoBytes(bytes);
    Require(photo.ok() != photo.jpeg.isEmpty());
    if (photo.ok()) {
        Require(!photo.format.isEmpty());
        Require(photo.size.width() > 0 && photo.size.height() > 0);
        Require(photo.size.width() <= kMaxLongSide && photo.size.height() <= kMaxLongSide);
        // What was written is what the quiz reads, at the size reported.
        const LoadResult loaded =
            DecodeJpeg(photo.jpeg, QStringLiteral("obr/fuzz.jpg"), {QSize(64, 64), ShowAs::FitInside});
        Require(loaded.ok());
    }
    return 0;
}
