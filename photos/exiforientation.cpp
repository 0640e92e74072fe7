// SPDX-License-Identifier: GPL-3.0-or-later
#include "photos/exiforientation.h"

#include <cstdint>
#include <cstring>

namespace zrnomat {

namespace {

constexpr unsigned char kExifHeader[kExifSignatureSize] = {'E', 'x', 'i', 'f', 0, 0};
constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kTypeShort = 3;
constexpr std::size_t kEntrySize = 12;

// Reads the TIFF block in its own byte order. Every read is checked against
// the block's size by the caller's arithmetic below, never by pointer sums
// that could wrap.
struct Tiff {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    bool bigEndian = false;

    bool has(std::size_t offset, std::size_t length) const { return offset <= size && length <= size - offset; }
    std::uint16_t u16(std::size_t offset) const
    {
        const unsigned a = data[offset];
        const unsigned b = data[offset + 1];
        return static_cast<std::uint16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    }
    std::uint32_t u32(std::size_t offset) const
    {
        const std::uint32_t hi = u16(offset);
        const std::uint32_t lo = u16(offset + 2);
        return bigEndian ? (hi << 16) | lo : (lo << 16) | hi;
    }
};

}  // namespace

bool IsExifSegment(std::span<const unsigned char> app1)
{
    return app1.size() >= sizeof kExifHeader && std::memcmp(app1.data(), kExifHeader, sizeof kExifHeader) == 0;
}

int ExifOrientation(std::span<const unsigned char> app1)
{
    if (!IsExifSegment(app1)) {
        return 1;
    }
    Tiff tiff;
    tiff.data = app1.data() + sizeof kExifHeader;
    tiff.size = app1.size() - sizeof kExifHeader;
    if (!tiff.has(0, 8)) {
        return 1;
    }
    if (tiff.data[0] == 'I' && tiff.data[1] == 'I') {
        tiff.bigEndian = false;
    } else if (tiff.data[0] == 'M' && tiff.data[1] == 'M') {
        tiff.bigEndian = true;
    } else {
        return 1;
    }
    if (tiff.u16(2) != 42) {
        return 1;
    }
    const std::size_t ifd0 = tiff.u32(4);
    if (!tiff.has(ifd0, 2)) {
        return 1;
    }
    const std::size_t count = tiff.u16(ifd0);
    for (std::size_t i = 0; i < count; ++i) {
        // A count larger than the block is cut short here rather than trusted.
        const std::size_t entry = ifd0 + 2 + i * kEntrySize;
        if (!tiff.has(entry, kEntrySize)) {
            return 1;
        }
        if (tiff.u16(entry) != kOrientationTag) {
            continue;
        }
        if (tiff.u16(entry + 2) != kTypeShort || tiff.u32(entry + 4) < 1) {
            return 1;
        }
        // A single SHORT sits left-aligned in the value field.
        const int value = tiff.u16(entry + 8);
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

}  // namespace zrnomat
