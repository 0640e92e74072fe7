// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/import/heifcheck.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <vector>

namespace zrnomat {

namespace {

constexpr std::uint32_t FourCC(const char (&name)[5])
{
    return (std::uint32_t(std::uint8_t(name[0])) << 24) | (std::uint32_t(std::uint8_t(name[1])) << 16)
           | (std::uint32_t(std::uint8_t(name[2])) << 8) | std::uint32_t(std::uint8_t(name[3]));
}

// Big-endian fields of a box body; reading past its end yields zeros and
// marks the reader as broken.
struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    bool broken = false;

    std::uint64_t Read(int bytes)
    {
        if (size - pos < std::size_t(bytes) || pos > size) {
            broken = true;
            pos = size;
            return 0;
        }
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            value = (value << 8) | data[pos++];
        }
        return value;
    }
    void Skip(std::size_t bytes)
    {
        if (size - pos < bytes) {
            broken = true;
            pos = size;
        } else {
            pos += bytes;
        }
    }
};

struct Box {
    std::uint32_t type;
    const std::uint8_t* body;
    std::size_t size;
};

std::vector<Box> Children(const std::uint8_t* data, std::size_t size)
{
    std::vector<Box> boxes;
    std::size_t pos = 0;
    while (size - pos >= 8 && boxes.size() < 100'000) {
        Reader reader{data + pos, size - pos};
        std::uint64_t length = reader.Read(4);
        const auto type = std::uint32_t(reader.Read(4));
        if (length == 1) {
            length = reader.Read(8);
        } else if (length == 0) {
            length = size - pos;
        }
        if (reader.broken || length < reader.pos || length > size - pos) {
            break;
        }
        boxes.push_back({type, data + pos + reader.pos, std::size_t(length) - reader.pos});
        pos += std::size_t(length);
    }
    return boxes;
}

// Exp-Golomb and plain bits of an HEVC parameter set, its emulation
// prevention bytes taken out.
struct Bits {
    std::vector<std::uint8_t> bytes;
    std::size_t bit = 0;
    bool broken = false;

    std::uint32_t Read(int count)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            if (bit / 8 >= bytes.size()) {
                broken = true;
                return 0;
            }
            value = (value << 1) | ((bytes[bit / 8] >> (7 - bit % 8)) & 1);
            ++bit;
        }
        return value;
    }
    std::uint32_t ReadGolomb()
    {
        int zeros = 0;
        while (Read(1) == 0) {
            if (broken || ++zeros > 31) {
                broken = true;
                return 0;
            }
        }
        return (std::uint32_t(1) << zeros) - 1 + Read(zeros);
    }
};

// The coded picture's size from the sequence parameter set in an hvcC box.
bool CodedSize(const std::uint8_t* data, std::size_t size, std::uint64_t* width, std::uint64_t* height)
{
    Reader reader{data, size};
    reader.Skip(22);
    const auto arrays = int(reader.Read(1));
    for (int array = 0; array < arrays && !reader.broken; ++array) {
        const auto type = int(reader.Read(1) & 0x3F);
        const auto units = int(reader.Read(2));
        for (int unit = 0; unit < units && !reader.broken; ++unit) {
            const auto length = std::size_t(reader.Read(2));
            if (reader.broken || size - reader.pos < length) {
                return false;
            }
            const std::uint8_t* nal = data + reader.pos;
            reader.Skip(length);
            if (type != 33 || length < 3) {
                continue;
            }
            Bits bits;
            int zeros = 0;
            for (std::size_t i = 2; i < length; ++i) {
                if (zeros == 2 && nal[i] == 3) {
                    zeros = 0;
                    continue;
                }
                zeros = nal[i] == 0 ? zeros + 1 : 0;
                bits.bytes.push_back(nal[i]);
            }
            bits.Read(4);  // video parameter set
            const auto subLayers = int(bits.Read(3));
            bits.Read(1);
            bits.Read(88 + 8);  // general profile, tier and level
            std::vector<std::pair<bool, bool>> present;
            for (int i = 0; i < subLayers; ++i) {
                const bool profile = bits.Read(1) != 0;
                const bool level = bits.Read(1) != 0;
                present.emplace_back(profile, level);
            }
            if (subLayers > 0) {
                bits.Read(2 * (8 - subLayers));
            }
            for (const auto& [profile, level] : present) {
                if (profile) {
                    bits.Read(88);
                }
                if (level) {
                    bits.Read(8);
                }
            }
            bits.ReadGolomb();  // sequence parameter set
            if (bits.ReadGolomb() == 3) {
                bits.Read(1);  // separate colour planes
            }
            *width = bits.ReadGolomb();
            *height = bits.ReadGolomb();
            return !bits.broken;
        }
    }
    return false;
}

struct Item {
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

struct Items {
    std::map<std::uint32_t, Item> items;
    std::map<std::uint32_t, std::vector<std::uint32_t>> tiles;  // dimg: a derived image's sources
    std::vector<std::uint32_t> auxiliary;                       // auxl of the primary image (alpha, depth)
    std::uint32_t primary = 0;
    Box idat{0, nullptr, 0};
};

void ReadProperties(const Box& iprp, Items& found)
{
    std::vector<Box> properties;
    for (const Box& box : Children(iprp.body, iprp.size)) {
        if (box.type == FourCC("ipco")) {
            properties = Children(box.body, box.size);
        }
    }
    for (const Box& box : Children(iprp.body, iprp.size)) {
        if (box.type != FourCC("ipma")) {
            continue;
        }
        Reader reader{box.body, box.size};
        const auto version = int(reader.Read(1));
        const auto flags = std::uint32_t(reader.Read(3));
        const std::uint64_t entries = reader.Read(4);
        for (std::uint64_t entry = 0; entry < entries && !reader.broken; ++entry) {
            const auto id = std::uint32_t(reader.Read(version < 1 ? 2 : 4));
            const auto count = int(reader.Read(1));
            for (int i = 0; i < count && !reader.broken; ++i) {
                const std::uint64_t value = reader.Read((flags & 1) != 0 ? 2 : 1);
                const std::uint64_t index = value & ((flags & 1) != 0 ? 0x7FFF : 0x7F);
                if (index == 0 || index > properties.size()) {
                    continue;
                }
                const Box& property = properties[std::size_t(index - 1)];
                Item& item = found.items[id];
                if (property.type == FourCC("ispe")) {
                    Reader ispe{property.body, property.size};
                    ispe.Skip(4);
                    item.ispeWidth = ispe.Read(4);
                    item.ispeHeight = ispe.Read(4);
                } else if (property.type == FourCC("hvcC")) {
                    CodedSize(property.body, property.size, &item.codedWidth, &item.codedHeight);
                    item.hvcC = property.body;
                    item.hvcCSize = property.size;
                } else if (property.type == FourCC("irot") && property.size >= 1) {
                    if ((property.body[0] & 3) != 0) {
                        item.transforms.push_back(property.body[0] & 3);
                    }
                } else if (property.type == FourCC("imir") && property.size >= 1) {
                    item.transforms.push_back(10 + (property.body[0] & 1));
                } else if (property.type == FourCC("clap")) {
                    item.cropped = true;
                } else if (property.type == FourCC("colr") && property.size >= 11) {
                    Reader colr{property.body, property.size};
                    if (colr.Read(4) == FourCC("nclx")) {
                        colr.Skip(4);  // primaries and transfer
                        item.tagged = true;
                        item.matrix = int(colr.Read(2));
                        item.fullRange = (colr.Read(1) & 0x80) != 0;
                    }
                }
            }
        }
    }
}

// Where each item's data begins; a grid's is a few bytes in one extent.
void ReadLocations(Reader& reader, Items& found)
{
    const auto version = int(reader.Read(1));
    reader.Skip(3);
    const auto sizes = reader.Read(1);
    const auto offsetSize = int(sizes >> 4);
    const auto lengthSize = int(sizes & 15);
    const auto moreSizes = reader.Read(1);
    const auto baseOffsetSize = int(moreSizes >> 4);
    const int indexSize = version == 1 || version == 2 ? int(moreSizes & 15) : 0;
    const std::uint64_t count = reader.Read(version < 2 ? 2 : 4);
    for (std::uint64_t i = 0; i < count && !reader.broken; ++i) {
        const auto id = std::uint32_t(reader.Read(version < 2 ? 2 : 4));
        const std::uint64_t construction = version == 1 || version == 2 ? reader.Read(2) & 15 : 0;
        const std::uint64_t reference = reader.Read(2);
        const std::uint64_t base = reader.Read(baseOffsetSize);
        const std::uint64_t extents = reader.Read(2);
        for (std::uint64_t e = 0; e < extents && !reader.broken; ++e) {
            reader.Skip(std::size_t(indexSize));
            const std::uint64_t offset = reader.Read(offsetSize);
            const std::uint64_t length = reader.Read(lengthSize);
            Item& item = found.items[id];
            if (construction != 0 || reference != 0 || indexSize != 0 || reader.broken) {
                item.fileExtentsOnly = false;
            } else {
                item.extents.emplace_back(base + offset, length);
            }
            if (e == 0 && !reader.broken && construction <= 1) {
                item.located = true;
                item.inIdat = construction == 1;
                item.dataOffset = base + offset;
                item.dataLength = length;
            }
        }
    }
}

struct GridLayout {
    int rows = 0;
    int columns = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

// A grid's rows, columns and picture, as its data gives them.
std::optional<GridLayout> ReadGridLayout(const Item& grid, const Items& found, const std::uint8_t* data,
                                         std::size_t size)
{
    const std::uint8_t* from = grid.inIdat ? found.idat.body : data;
    const std::size_t available = grid.inIdat ? found.idat.size : size;
    if (!grid.located || from == nullptr || grid.dataOffset >= available) {
        return std::nullopt;
    }
    Reader reader{from + grid.dataOffset, std::size_t(std::min<std::uint64_t>(grid.dataLength == 0 ? 12 : grid.dataLength,
                                                                               available - grid.dataOffset))};
    reader.Skip(1);  // version
    const bool wide = (reader.Read(1) & 1) != 0;
    GridLayout layout;
    layout.rows = int(reader.Read(1)) + 1;
    layout.columns = int(reader.Read(1)) + 1;
    layout.width = reader.Read(wide ? 4 : 2);
    layout.height = reader.Read(wide ? 4 : 2);
    if (reader.broken || layout.width == 0 || layout.height == 0) {
        return std::nullopt;
    }
    return layout;
}

// The picture a grid's data says it makes: libheif allocates that, whatever
// its ispe or its tiles say.
std::uint64_t GridCanvas(const Item& item, const Items& found, const std::uint8_t* data, std::size_t size)
{
    const std::optional<GridLayout> layout = ReadGridLayout(item, found, data, size);
    return layout ? layout->width * layout->height : 0;
}

void ReadMeta(const Box& meta, Items& found)
{
    if (meta.size < 4) {
        return;
    }
    for (const Box& box : Children(meta.body + 4, meta.size - 4)) {
        Reader reader{box.body, box.size};
        if (box.type == FourCC("pitm")) {
            const auto version = int(reader.Read(1));
            reader.Skip(3);
            found.primary = std::uint32_t(reader.Read(version == 0 ? 2 : 4));
        } else if (box.type == FourCC("iinf")) {
            const auto version = int(reader.Read(1));
            reader.Skip(3 + (version == 0 ? 2 : 4));
            if (reader.broken) {
                continue;
            }
            for (const Box& infe : Children(box.body + reader.pos, box.size - reader.pos)) {
                Reader entry{infe.body, infe.size};
                const auto infeVersion = int(entry.Read(1));
                entry.Skip(3);
                if (infe.type != FourCC("infe") || infeVersion < 2) {
                    continue;
                }
                const auto id = std::uint32_t(entry.Read(infeVersion == 2 ? 2 : 4));
                entry.Skip(2);
                const auto type = std::uint32_t(entry.Read(4));
                if (!entry.broken) {
                    found.items[id].type = type;
                }
            }
        } else if (box.type == FourCC("iref")) {
            const auto version = int(reader.Read(1));
            reader.Skip(3);
            if (reader.broken) {
                continue;
            }
            for (const Box& reference : Children(box.body + reader.pos, box.size - reader.pos)) {
                Reader refs{reference.body, reference.size};
                const auto from = std::uint32_t(refs.Read(version == 0 ? 2 : 4));
                const auto count = int(refs.Read(2));
                for (int i = 0; i < count && !refs.broken; ++i) {
                    const auto to = std::uint32_t(refs.Read(version == 0 ? 2 : 4));
                    if (refs.broken) {
                        break;
                    }
                    if (reference.type == FourCC("dimg")) {
                        found.tiles[from].push_back(to);
                    } else if (reference.type == FourCC("auxl") && to != 0) {
                        found.auxiliary.push_back(from);  // checked against the primary below
                        found.auxiliary.push_back(to);
                    }
                }
            }
        } else if (box.type == FourCC("iprp")) {
            ReadProperties(box, found);
        } else if (box.type == FourCC("iloc")) {
            ReadLocations(reader, found);
        } else if (box.type == FourCC("idat")) {
            found.idat = box;
        }
    }
}

// What decoding an item makes: its coded picture, or the sum of its
// sources for a grid (and the grid's own picture), an overlay or a derived
// image. Sources of sources
// count too, a few levels deep; a loop counts as too much.
std::uint64_t DecodedPixels(const Items& found, std::uint32_t id, int depth)
{
    constexpr std::uint64_t kTooMuch = ~std::uint64_t{0} / 4;
    if (depth > 4) {
        return kTooMuch;
    }
    const auto tiles = found.tiles.find(id);
    if (tiles != found.tiles.end()) {
        const auto item = found.items.find(id);
        std::uint64_t sum = item != found.items.end() ? std::min(item->second.canvas, kTooMuch) : 0;
        for (std::uint32_t tile : tiles->second) {
            sum = std::min(kTooMuch, sum + DecodedPixels(found, tile, depth + 1));
        }
        return sum;
    }
    const auto item = found.items.find(id);
    if (item == found.items.end()) {
        return 0;
    }
    const Item& it = item->second;
    const std::uint64_t coded = std::min<std::uint64_t>(it.codedWidth * it.codedHeight, kTooMuch);
    const std::uint64_t declared = std::min<std::uint64_t>(it.ispeWidth * it.ispeHeight, kTooMuch);
    return std::max(coded, declared);
}

QString Millions(std::uint64_t pixels)
{
    return QString::number(double(pixels) / 1e6, 'f', pixels < 10'000'000 ? 1 : 0);
}

Items ReadItems(const std::uint8_t* data, std::size_t size)
{
    Items found;
    for (const Box& box : Children(data, size)) {
        if (box.type == FourCC("meta")) {
            ReadMeta(box, found);
            break;
        }
    }
    return found;
}

// EXIF's orientations as what each does to a stored pixel's place, x to the
// right and y down from the middle: x' = a x + b y, y' = c x + d y.
struct Turn {
    int a, b, c, d;
    bool operator==(const Turn&) const = default;
};
constexpr Turn kOrientations[8] = {{1, 0, 0, 1},  {-1, 0, 0, 1}, {-1, 0, 0, -1}, {1, 0, 0, -1},
                                   {0, 1, 1, 0},  {0, -1, 1, 0}, {0, -1, -1, 0}, {0, 1, -1, 0}};

// `then` after `first`.
Turn After(const Turn& then, const Turn& first)
{
    return {then.a * first.a + then.b * first.c, then.a * first.b + then.b * first.d,
            then.c * first.a + then.d * first.c, then.c * first.b + then.d * first.d};
}

}  // namespace

namespace {

std::optional<HevcCoded> CodedOf(const Item& item, std::size_t size)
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

int OrientationOf(const Item& item)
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
bool ReadGrid(const Item& grid, const Items& found, const std::uint8_t* data, std::size_t size, HevcPicture& picture)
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
        const Item& item = tile->second;
        std::optional<HevcCoded> coded = CodedOf(item, size);
        if (!coded || item.ispeWidth == 0 || item.ispeHeight == 0
            || (picture.tiles.empty() ? false : item.ispeWidth != picture.tileWidth || item.ispeHeight != picture.tileHeight)) {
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
    const Items found = ReadItems(data, size);
    const auto primary = found.items.find(found.primary);
    if (found.primary == 0 || primary == found.items.end()) {
        return std::nullopt;
    }
    const Item& item = primary->second;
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
    const Item& coloured = picture.columns == 0 ? item : found.items.at(found.tiles.at(found.primary).front());
    picture.tagged = coloured.tagged || item.tagged;
    picture.matrix = item.tagged ? item.matrix : coloured.matrix;
    picture.fullRange = item.tagged ? item.fullRange : coloured.fullRange;
    return picture;
}

HeifCheck CheckHeifBoxes(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels)
{
    HeifCheck check;
    Items found = ReadItems(data, size);
    if (found.primary == 0 || found.items.count(found.primary) == 0) {
        return check;
    }
    for (auto& [id, item] : found.items) {
        if (item.type == FourCC("grid")) {
            item.canvas = GridCanvas(item, found, data, size);
        }
    }
    // A grid whose data does not lie where its location says: libheif
    // (1.15) reads what lies there instead, past the end of idat too, and
    // makes a picture of whatever size those bytes give.
    const std::function<bool(std::uint32_t, int)> unreadableGrid = [&](std::uint32_t id, int depth) {
        const auto item = found.items.find(id);
        if (depth > 4 || item == found.items.end()) {
            return false;
        }
        if (item->second.type == FourCC("grid") && item->second.canvas == 0) {
            return true;
        }
        const auto tiles = found.tiles.find(id);
        return tiles != found.tiles.end()
               && std::any_of(tiles->second.begin(), tiles->second.end(),
                              [&](std::uint32_t tile) { return unreadableGrid(tile, depth + 1); });
    };
    if (unreadableGrid(found.primary, 0)) {
        check.reason = QStringLiteral("obrázek HEIF je poškozený: popis mřížky dlaždic nelze přečíst");
        return check;
    }
    for (const auto& entry : found.items) {
        const Item& item = entry.second;
        const auto within = [&item](std::uint64_t width, std::uint64_t height) {
            return item.codedWidth <= width + 128 && item.codedHeight <= height + 128;
        };
        // libheif (1.15) writes a turned picture's ispe turned.
        const bool quarterTurn = std::any_of(item.transforms.begin(), item.transforms.end(),
                                             [](int transform) { return transform == 1 || transform == 3; });
        if (item.codedWidth != 0 && item.ispeWidth != 0 && !within(item.ispeWidth, item.ispeHeight)
            && !(quarterTurn && within(item.ispeHeight, item.ispeWidth))) {
            check.reason =
                QStringLiteral(
                    "obrázek HEIF je poškozený: kódovaný obraz (%1 × %2) je větší, než soubor udává (%3 × %4)")
                    .arg(item.codedWidth)
                    .arg(item.codedHeight)
                    .arg(item.ispeWidth)
                    .arg(item.ispeHeight);
            return check;
        }
    }
    std::uint64_t decoded = DecodedPixels(found, found.primary, 0);
    for (std::size_t i = 0; i + 1 < found.auxiliary.size(); i += 2) {
        if (found.auxiliary[i + 1] == found.primary) {
            decoded += DecodedPixels(found, found.auxiliary[i], 0);
        }
    }
    check.decodedPixels = decoded;
    if (decoded > maxPixels) {
        check.reason =
            QStringLiteral("obrázek HEIF by se dekódoval do %1 milionů obrazových bodů, převést lze nejvýše %2 milionů")
                .arg(Millions(decoded))
                .arg(maxPixels / 1'000'000);
        return check;
    }
    // A grid's tiles cover its picture with at most a tile's worth to spare
    // on two sides; far more is a file built to make work.
    const Item& primary = found.items[found.primary];
    const std::uint64_t picture = primary.ispeWidth * primary.ispeHeight;
    if (found.tiles.count(found.primary) != 0 && picture != 0 && decoded > 4 * picture + (1u << 20)) {
        check.reason = QStringLiteral(
                           "dlaždice obrázku HEIF mají dohromady %1 milionů obrazových bodů, obrázek sám jen %2 × %3; "
                           "soubor je poškozený")
                           .arg(Millions(decoded))
                           .arg(primary.ispeWidth)
                           .arg(primary.ispeHeight);
    }
    // What a grid's tiles leave out, libheif 1.15 leaves as it found the
    // memory: the picture would carry stray bytes.
    const auto tiles = found.tiles.find(found.primary);
    if (check.reason.isEmpty() && primary.type == FourCC("grid") && tiles != found.tiles.end()
        && !tiles->second.empty()) {
        const std::optional<GridLayout> layout = ReadGridLayout(primary, found, data, size);
        const auto first = found.items.find(tiles->second.front());
        if (layout && first != found.items.end() && first->second.ispeWidth != 0 && first->second.ispeHeight != 0
            && (first->second.ispeWidth * std::uint64_t(layout->columns) < layout->width
                || first->second.ispeHeight * std::uint64_t(layout->rows) < layout->height)) {
            check.reason =
                QStringLiteral(
                    "obrázek HEIF je poškozený: dlaždice (%1 × %2 po %3 × %4) nepokrývají celý obrázek (%5 × %6)")
                    .arg(layout->columns)
                    .arg(layout->rows)
                    .arg(first->second.ispeWidth)
                    .arg(first->second.ispeHeight)
                    .arg(layout->width)
                    .arg(layout->height);
        }
    }
    return check;
}

}  // namespace zrnomat
