// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

namespace zrnomat {

// The longest side libheif is let to believe (its own limit): a 120 MP
// panorama of 30000 × 4000 passes, a claimed 65535 does not.
inline constexpr int kMaxHeifSide = 30000;

struct HeifCheck {
    QString reason;                   // Czech, empty when decoding may go ahead
    std::uint64_t decodedPixels = 0;  // what decoding the primary image makes, tiles and alpha too

    bool ok() const { return reason.isEmpty(); }
};

// Reads a HEIF file's boxes (items, their sizes, references and HEVC
// parameter sets) without decoding anything, and refuses a file whose
// primary image would decode into more than `maxPixels`, counted as the
// coded pictures really are: every tile of a grid, whatever size the grid
// claims, each as large as its own parameter set says. A file whose boxes
// cannot be read passes: libheif then says what is wrong with it.
HeifCheck CheckHeifBoxes(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels);

}  // namespace zrnomat
