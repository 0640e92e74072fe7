// SPDX-License-Identifier: GPL-3.0-or-later
// A HEIF file's items as its meta box describes them: types, sizes,
// properties, references and where their data lies. What the check and
// the plan of a decode both read.
#pragma once

#include "tools/import/isobmff.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace zrnomat {

struct HeifItem {
    std::uint32_t type = 0;
    std::uint64_t ispeWidth = 0;
    std::uint64_t ispeHeight = 0;
    std::uint64_t codedWidth = 0;
    std::uint64_t codedHeight = 0;
    // Where its data starts (its first extent), from the file or from idat.
    bool located = false;
    bool inIdat = false;
    std::uint64_t dataOffset = 0;
    std::uint64_t dataLength = 0;
    std::uint64_t canvas = 0;  // a grid's picture as its data gives it
    // Read for decoding a plain picture straight from the file.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;  // in the file, all of them
    bool fileExtentsOnly = true;
    const std::uint8_t* hvcC = nullptr;
    std::size_t hvcCSize = 0;
    std::vector<int> transforms;  // in the order given: 1-3 irot's quarter turns, 10 + imir's axis
    bool cropped = false;
    bool tagged = false;
    int matrix = 0;
    bool fullRange = false;
};

struct HeifItems {
    std::map<std::uint32_t, HeifItem> items;
    std::map<std::uint32_t, std::vector<std::uint32_t>> tiles;  // dimg: a derived image's sources
    std::vector<std::uint32_t> auxiliary;                       // auxl of the primary image (alpha, depth)
    std::uint32_t primary = 0;
    Box idat{0, nullptr, 0};
};

struct GridLayout {
    int rows = 0;
    int columns = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

// A grid's rows, columns and picture, as its data gives them.
std::optional<GridLayout> ReadGridLayout(const HeifItem& grid, const HeifItems& found, const std::uint8_t* data,
                                         std::size_t size);

// The picture a grid's data says it makes: libheif allocates that, whatever
// its ispe or its tiles say.
std::uint64_t GridCanvas(const HeifItem& item, const HeifItems& found, const std::uint8_t* data, std::size_t size);

// The items of the file's first meta box; none when it has none.
HeifItems ReadHeifItems(const std::uint8_t* data, std::size_t size);

}  // namespace zrnomat
