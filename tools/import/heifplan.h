// SPDX-License-Identifier: GPL-3.0-or-later
// The plan of a HEIC picture's decode straight from its coded data: which
// coded pictures make it, and how it is turned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace zrnomat {

// A primary image coded as one HEVC picture, or as a grid of them, and
// shown with no more than a turn or a mirror: what can be decoded straight
// from the file's bytes without libheif assembling and converting it first.
struct HevcCoded {
    const std::uint8_t* hvcC = nullptr;  // the configuration box's body, in the file
    std::size_t hvcCSize = 0;
    std::vector<std::pair<std::size_t, std::size_t>> extents;  // the coded data: offset and length in the file
};

struct HevcPicture {
    std::vector<HevcCoded> tiles;  // one, or a grid's row by row
    int columns = 0;               // of a grid; 0 for one picture
    int rows = 0;
    std::uint64_t width = 0;      // one picture: as coded, at most (ispe or the parameter set's size);
    std::uint64_t height = 0;     // a grid: its picture, as its data says
    std::uint64_t tileWidth = 0;  // a grid's tiles, each as its ispe says
    std::uint64_t tileHeight = 0;
    int orientation = 1;  // irot and imir together, as an EXIF orientation
    bool tagged = false;  // an nclx colour box was found; its fields follow
    int matrix = 0;
    bool fullRange = false;
};

// Empty for anything else (alpha or depth, a crop, tiles of different
// sizes or not covering the grid, coded data in idat or out of the file,
// unreadable boxes): libheif decodes those whole.
std::optional<HevcPicture> FindHevcPicture(const std::uint8_t* data, std::size_t size);

}  // namespace zrnomat
