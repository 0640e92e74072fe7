// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/import/heifplan.h"

#include "tools/import/heifitems.h"

#include <algorithm>
#include <iterator>

namespace zrnomat {

namespace {

// EXIF's orientations as what each does to a stored pixel's place, x to the
// right and y down from the middle: x' = a x + b y, y' = c x + d y.
struct Turn {
    int a, b, c, d;
    bool operator==(const Turn&) const = default;
};
constexpr Turn kOrientations[8] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {-1, 0, 0, -1}, {1, 0, 0, -1},
                                   {0, 1, 1, 0}, {0, -1, 1, 0}, {0, -1, -1, 0}, {0, 1, -1, 0}};

// `then` after `first`.
Turn After(const Turn& then, const Turn& first)
{
    return {then.a * first.a + then.b * first.c, then.a * first.b + then.b * first.d,
            then.c * first.a + then.d * first.c, then.c * first.b + then.d * first.d};
}

std::optional<HevcCoded> CodedOf(const HeifItem& item, std::size_t size)
{
    if (item.type != FourCC("hvc1") || item.hvcC == nullptr || item.cropped || !item.fileExtentsOnly
        || item.extents.empty()) {
        return std::nullopt;
    }
    HevcCoded coded;
    coded.hvcC = item.hvcC;
    coded.hvcCSize = item.hvcCSize;
    for (const auto& [offset, length] : item.extents) {
        // A length of zero runs to the end of the file.
        if (offset >= size || length > size - offset) {
            return std::nullopt;
        }
        coded.extents.emplace_back(std::size_t(offset), std::size_t(length == 0 ? size - offset : length));
    }
    return coded;
}

int OrientationOf(const HeifItem& item)
{
    // irot turns anticlockwise; imir swaps top and bottom for axis 0, left
    // and right for 1, as libheif reads and writes it.
    Turn turn = kOrientations[0];
    for (int transform : item.transforms) {
        Turn step = kOrientations[0];
        switch (transform) {
        case 1:
            step = kOrientations[7];
            break;
        case 2:
            step = kOrientations[2];
            break;
        case 3:
            step = kOrientations[5];
            break;
        case 10:
            step = kOrientations[3];
            break;
        default:
            step = kOrientations[1];
            break;
        }
        turn = After(step, turn);
    }
    return int(std::find(std::begin(kOrientations), std::end(kOrientations), turn) - kOrientations) + 1;
}

// A grid's tiles, all of one size, coded plainly and covering its picture.
bool ReadGrid(const HeifItem& grid, const HeifItems& found, const std::uint8_t* data, std::size_t size,
              HevcPicture& picture)
{
    const auto tiles = found.tiles.find(found.primary);
    const std::optional<GridLayout> layout = ReadGridLayout(grid, found, data, size);
    if (!layout || tiles == found.tiles.end()
        || tiles->second.size() != std::size_t(layout->rows) * std::size_t(layout->columns)) {
        return false;
    }
    picture.rows = layout->rows;
    picture.columns = layout->columns;
    picture.width = layout->width;
    picture.height = layout->height;
    for (std::uint32_t id : tiles->second) {
        const auto tile = found.items.find(id);
        if (tile == found.items.end() || !tile->second.transforms.empty()) {
            return false;
        }
        const HeifItem& item = tile->second;
        std::optional<HevcCoded> coded = CodedOf(item, size);
        if (!coded || item.ispeWidth == 0 || item.ispeHeight == 0
            || (picture.tiles.empty() ? false
                                      : item.ispeWidth != picture.tileWidth || item.ispeHeight != picture.tileHeight)) {
            return false;
        }
        picture.tileWidth = item.ispeWidth;
        picture.tileHeight = item.ispeHeight;
        picture.tiles.push_back(std::move(*coded));
    }
    // Every tile row and column shows some of the picture, and all of it is shown.
    const auto covers = [](std::uint64_t tile, int count, std::uint64_t whole) {
        return tile * std::uint64_t(count) >= whole && tile * std::uint64_t(count - 1) < whole;
    };
    return covers(picture.tileWidth, picture.columns, picture.width)
           && covers(picture.tileHeight, picture.rows, picture.height);
}

}  // namespace

std::optional<HevcPicture> FindHevcPicture(const std::uint8_t* data, std::size_t size)
{
    const HeifItems found = ReadHeifItems(data, size);
    const auto primary = found.items.find(found.primary);
    if (found.primary == 0 || primary == found.items.end()) {
        return std::nullopt;
    }
    const HeifItem& item = primary->second;
    for (std::size_t i = 0; i + 1 < found.auxiliary.size(); i += 2) {
        if (found.auxiliary[i + 1] == found.primary) {
            return std::nullopt;
        }
    }
    HevcPicture picture;
    if (item.type == FourCC("grid")) {
        if (item.cropped || !ReadGrid(item, found, data, size, picture)) {
            return std::nullopt;
        }
    } else {
        std::optional<HevcCoded> coded = CodedOf(item, size);
        if (!coded || found.tiles.count(found.primary) != 0 || item.ispeWidth == 0 || item.ispeHeight == 0) {
            return std::nullopt;
        }
        picture.tiles.push_back(std::move(*coded));
        picture.width = std::max(item.ispeWidth, item.codedWidth);
        picture.height = std::max(item.ispeHeight, item.codedHeight);
    }
    picture.orientation = OrientationOf(item);
    // A grid's colour is its tiles'.
    const HeifItem& coloured = picture.columns == 0 ? item : found.items.at(found.tiles.at(found.primary).front());
    picture.tagged = coloured.tagged || item.tagged;
    picture.matrix = item.tagged ? item.matrix : coloured.matrix;
    picture.fullRange = item.tagged ? item.fullRange : coloured.fullRange;
    return picture;
}

}  // namespace zrnomat
