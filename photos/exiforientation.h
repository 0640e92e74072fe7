// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <span>

namespace zrnomat {

// "Exif\0\0", which opens an EXIF payload.
inline constexpr std::size_t kExifSignatureSize = 6;

// Whether an APP1 payload is an EXIF block (others, such as XMP, share APP1).
bool IsExifSegment(std::span<const unsigned char> app1);

// The EXIF orientation (1-8) held in one APP1 segment's payload, which starts
// with "Exif\0\0". Anything unreadable, missing or out of range gives 1:
// a photograph shown unrotated beats one refused over its metadata.
int ExifOrientation(std::span<const unsigned char> app1);

}  // namespace zrnomat
