// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/import/heifitems.h"

#include "tools/import/hevcsps.h"

#include <algorithm>

namespace zrnomat {

// Turns a HEIF file's meta box into a table of items keyed by id, and reads a grid's own few bytes
// through that table. ReadHeifItems finds the box; ReadMeta walks its children and passes
// properties and locations on to ReadProperties and ReadLocations. What they learn of an item
// lands in one shared entry, so the boxes may come in whatever order. ReadGridLayout and
// GridCanvas need the finished table, since a grid's bytes are reached through its location and
// perhaps idat. Bodies are kept as pointers, so the file's bytes must outlive the table.
std::optional<GridLayout> ReadGridLayout(const HeifItem& grid, const HeifItems& found, const std::uint8_t* data,
                                         std::size_t size)
{
    const std::uint8_t* from = grid.inIdat ? found.idat.body : data;
    const std::size_t available = grid.inIdat ? found.idat.size : size;
    // An offset at or past the end must go here: the unsigned `available - grid.dataOffset` below
    // would wrap.
    if (!grid.located || from == nullptr || grid.dataOffset >= available) {
        return std::nullopt;
    }
    // A length of zero means the rest of the source, of which 12 bytes are enough: four single
    // bytes and two sides of four bytes each, the wide form. The narrow form takes 8. Either way
    // the reader is cut to what is left.
    BoxReader reader{
        from + grid.dataOffset,
        std::size_t(std::min<std::uint64_t>(grid.dataLength == 0 ? 12 : grid.dataLength, available - grid.dataOffset))};
    reader.Skip(1);  // version
    const bool wide = (reader.Read(1) & 1) != 0;
    GridLayout layout;
    // Both counts are stored less one: bytes 2 and 3 give 3 rows and 4 columns, so neither is ever
    // zero.
    layout.rows = int(reader.Read(1)) + 1;
    layout.columns = int(reader.Read(1)) + 1;
    layout.width = reader.Read(wide ? 4 : 2);
    layout.height = reader.Read(wide ? 4 : 2);
    if (reader.broken || layout.width == 0 || layout.height == 0) {
        return std::nullopt;
    }
    return layout;
}

// Zero stands for a layout that could not be read, which CheckHeifBoxes relies on; ReadGridLayout
// refuses zero sides, so a readable grid never gives it. Sides of at most 32 bits keep the product
// within 64.
std::uint64_t GridCanvas(const HeifItem& item, const HeifItems& found, const std::uint8_t* data, std::size_t size)
{
    const std::optional<GridLayout> layout = ReadGridLayout(item, found, data, size);
    return layout ? layout->width * layout->height : 0;
}

namespace {

// Takes two passes, because ipma names properties by their place in ipco and the whole list must
// be there before the first association is looked up.
void ReadProperties(const Box& iprp, HeifItems& found)
{
    std::vector<Box> properties;
    for (const Box& box : ChildBoxes(iprp.body, iprp.size)) {
        if (box.type == FourCC("ipco")) {
            properties = ChildBoxes(box.body, box.size);
        }
    }
    for (const Box& box : ChildBoxes(iprp.body, iprp.size)) {
        if (box.type != FourCC("ipma")) {
            continue;
        }
        BoxReader reader{box.body, box.size};
        const auto version = int(reader.Read(1));
        const auto flags = std::uint32_t(reader.Read(3));
        const std::uint64_t entries = reader.Read(4);
        // The count is the file's word and may be huge; a broken reader ends the loop.
        for (std::uint64_t entry = 0; entry < entries && !reader.broken; ++entry) {
            const auto id = std::uint32_t(reader.Read(version < 1 ? 2 : 4));
            const auto count = int(reader.Read(1));
            for (int i = 0; i < count && !reader.broken; ++i) {
                const std::uint64_t value = reader.Read((flags & 1) != 0 ? 2 : 1);
                // The top bit marks a property as essential and is masked off: in the two-byte
                // form 0x8003 is property 3.
                const std::uint64_t index = value & ((flags & 1) != 0 ? 0x7FFF : 0x7F);
                // Places count from 1, and 0 means no property, hence the `index - 1` below.
                if (index == 0 || index > properties.size()) {
                    continue;
                }
                const Box& property = properties[std::size_t(index - 1)];
                // Makes the entry if iinf has not been read yet; its type is then filled in later.
                HeifItem& item = found.items[id];
                if (property.type == FourCC("ispe")) {
                    BoxReader ispe{property.body, property.size};
                    ispe.Skip(4);
                    item.ispeWidth = ispe.Read(4);
                    item.ispeHeight = ispe.Read(4);
                } else if (property.type == FourCC("hvcC")) {
                    HevcCodedSize(property.body, property.size, &item.codedWidth, &item.codedHeight);
                    item.hvcC = property.body;
                    item.hvcCSize = property.size;
                } else if (property.type == FourCC("irot") && property.size >= 1) {
                    // A turn by zero is left out, so an item whose list is empty really is
                    // unturned. Order matters to OrientationOf: irot 1, then imir axis 0, is kept
                    // as 1, 10.
                    if ((property.body[0] & 3) != 0) {
                        item.transforms.push_back(property.body[0] & 3);
                    }
                } else if (property.type == FourCC("imir") && property.size >= 1) {
                    item.transforms.push_back(10 + (property.body[0] & 1));
                } else if (property.type == FourCC("clap")) {
                    item.cropped = true;
                } else if (property.type == FourCC("colr") && property.size >= 11) {
                    // The 11 bytes asked for above are the four of the colour type, three two-byte
                    // codes and the range byte. Other colour types leave the item untagged.
                    BoxReader colr{property.body, property.size};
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
void ReadLocations(BoxReader& reader, HeifItems& found)
{
    const auto version = int(reader.Read(1));
    reader.Skip(3);
    // Each half of the byte is a field width in bytes: 0x48 means offsets of 4 and lengths of 8.
    const auto sizes = reader.Read(1);
    const auto offsetSize = int(sizes >> 4);
    const auto lengthSize = int(sizes & 15);
    const auto moreSizes = reader.Read(1);
    const auto baseOffsetSize = int(moreSizes >> 4);
    // Only versions 1 and 2 have an extent index; elsewhere these four bits are reserved and must
    // not shift the reading.
    const int indexSize = version == 1 || version == 2 ? int(moreSizes & 15) : 0;
    const std::uint64_t count = reader.Read(version < 2 ? 2 : 4);
    for (std::uint64_t i = 0; i < count && !reader.broken; ++i) {
        const auto id = std::uint32_t(reader.Read(version < 2 ? 2 : 4));
        // 0 places the data in the file, 1 in idat, 2 in another item.
        const std::uint64_t construction = version == 1 || version == 2 ? reader.Read(2) & 15 : 0;
        const std::uint64_t reference = reader.Read(2);
        const std::uint64_t base = reader.Read(baseOffsetSize);
        const std::uint64_t extents = reader.Read(2);
        for (std::uint64_t e = 0; e < extents && !reader.broken; ++e) {
            reader.Skip(std::size_t(indexSize));
            const std::uint64_t offset = reader.Read(offsetSize);
            const std::uint64_t length = reader.Read(lengthSize);
            HeifItem& item = found.items[id];
            // One extent that is elsewhere, indexed or cut short spoils the item for good: CodedOf
            // then refuses it rather than decode part of its data.
            if (construction != 0 || reference != 0 || indexSize != 0 || reader.broken) {
                item.fileExtentsOnly = false;
            } else {
                item.extents.emplace_back(base + offset, length);
            }
            // Only the first extent sets the start, and for idat too, where a grid's description
            // may lie. With base 1000 and offset 24 it is 1024, counted from the start of
            // whichever source `inIdat` picks.
            if (e == 0 && !reader.broken && construction <= 1) {
                item.located = true;
                item.inIdat = construction == 1;
                item.dataOffset = base + offset;
                item.dataLength = length;
            }
        }
    }
}

void ReadMeta(const Box& meta, HeifItems& found)
{
    // meta opens with four bytes of version and flags before its children; a shorter body would
    // make `meta.size - 4` wrap.
    if (meta.size < 4) {
        return;
    }
    for (const Box& box : ChildBoxes(meta.body + 4, meta.size - 4)) {
        BoxReader reader{box.body, box.size};
        if (box.type == FourCC("pitm")) {
            const auto version = int(reader.Read(1));
            reader.Skip(3);
            found.primary = std::uint32_t(reader.Read(version == 0 ? 2 : 4));
        } else if (box.type == FourCC("iinf")) {
            const auto version = int(reader.Read(1));
            // The entry count is passed over, not used: the entries are child boxes and are walked
            // to the end of the body.
            reader.Skip(3 + (version == 0 ? 2 : 4));
            if (reader.broken) {
                continue;
            }
            for (const Box& infe : ChildBoxes(box.body + reader.pos, box.size - reader.pos)) {
                BoxReader entry{infe.body, infe.size};
                const auto infeVersion = int(entry.Read(1));
                entry.Skip(3);
                // Entries before version 2 carry no four-character item type.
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
            for (const Box& reference : ChildBoxes(box.body + reader.pos, box.size - reader.pos)) {
                BoxReader refs{reference.body, reference.size};
                const auto from = std::uint32_t(refs.Read(version == 0 ? 2 : 4));
                const auto count = int(refs.Read(2));
                for (int i = 0; i < count && !refs.broken; ++i) {
                    const auto to = std::uint32_t(refs.Read(version == 0 ? 2 : 4));
                    if (refs.broken) {
                        break;
                    }
                    if (reference.type == FourCC("dimg")) {
                        // Sources stay in file order; the first one later gives a grid its colour
                        // and its tile size.
                        found.tiles[from].push_back(to);
                    } else if (reference.type == FourCC("auxl") && to != 0) {
                        // Ids go in as pairs, the auxiliary item and then what it belongs to: item
                        // 5 as alpha of item 1 adds 5, 1. Readers step by two, so both must be
                        // added together.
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
            // Only remembered here, as iloc may come before or after it; offsets into it are
            // resolved once the table is complete.
            found.idat = box;
        }
    }
}

}  // namespace

HeifItems ReadHeifItems(const std::uint8_t* data, std::size_t size)
{
    HeifItems found;
    for (const Box& box : ChildBoxes(data, size)) {
        if (box.type == FourCC("meta")) {
            ReadMeta(box, found);
            break;
        }
    }
    // Without a meta box `primary` stays 0, which both callers take as no picture found.
    return found;
}

}  // namespace zrnomat
