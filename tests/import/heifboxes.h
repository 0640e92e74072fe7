// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// HEIF files put together box by box, for fixtures libheif's encoder cannot
// make: a grid image whose tiles are far larger than the picture, and one
// whose tile has lost its decoder configuration. The coded picture and its
// configuration come from a small HEIC that libheif did encode.

#include <QByteArray>
#include <QList>
#include <QSize>

#include <cstdint>
#include <optional>

namespace zrnomat::test {

inline QByteArray U16(unsigned value)
{
    const char bytes[2] = {static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
    return QByteArray(bytes, 2);
}

inline QByteArray U32(std::uint32_t value)
{
    return U16(value >> 16) + U16(value & 0xFFFF);
}

inline QByteArray Box(const char* type, const QByteArray& body)
{
    return U32(static_cast<std::uint32_t>(8 + body.size())) + QByteArray(type, 4) + body;
}

inline QByteArray FullBox(const char* type, int version, std::uint32_t flags, const QByteArray& body)
{
    return Box(type, U32((static_cast<std::uint32_t>(version) << 24) | flags) + body);
}

inline std::uint32_t ReadU32(const QByteArray& data, qsizetype at)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData()) + at;
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

inline unsigned ReadU16(const QByteArray& data, qsizetype at)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData()) + at;
    return (unsigned{bytes[0]} << 8) | bytes[1];
}

// The boxes inside [begin, end): their type and where their body lies.
struct BoxAt {
    QByteArray type;
    qsizetype begin;  // the whole box
    qsizetype body;
    qsizetype end;
};

inline QList<BoxAt> Boxes(const QByteArray& data, qsizetype begin, qsizetype end)
{
    QList<BoxAt> boxes;
    while (begin + 8 <= end) {
        const qsizetype size = ReadU32(data, begin);
        if (size < 8 || begin + size > end) {
            break;
        }
        boxes.push_back({data.mid(begin + 4, 4), begin, begin + 8, begin + size});
        begin += size;
    }
    return boxes;
}

inline std::optional<BoxAt> Child(const QByteArray& data, const BoxAt& parent, const char* type, qsizetype skip = 0)
{
    for (const BoxAt& box : Boxes(data, parent.body + skip, parent.end)) {
        if (box.type == type) {
            return box;
        }
    }
    return std::nullopt;
}

// What a grid needs from an encoded single-image HEIC: its hvcC box whole and
// the coded picture of its primary item.
struct CodedPicture {
    QByteArray hvcC;
    QByteArray bitstream;
};

inline std::optional<CodedPicture> TakeCodedPicture(const QByteArray& heic)
{
    const BoxAt file{{}, 0, 0, heic.size()};
    const std::optional<BoxAt> meta = Child(heic, file, "meta");
    if (!meta) {
        return std::nullopt;
    }
    const std::optional<BoxAt> iprp = Child(heic, *meta, "iprp", 4);
    const std::optional<BoxAt> iloc = Child(heic, *meta, "iloc", 4);
    if (!iprp || !iloc) {
        return std::nullopt;
    }
    const std::optional<BoxAt> ipco = Child(heic, *iprp, "ipco");
    const std::optional<BoxAt> hvcC = ipco ? Child(heic, *ipco, "hvcC") : std::nullopt;
    if (!hvcC) {
        return std::nullopt;
    }
    // iloc: the single image's single extent, whatever the field sizes.
    const qsizetype at = iloc->body;
    const int version = static_cast<unsigned char>(heic[at]);
    const unsigned sizes = ReadU16(heic, at + 4);
    const unsigned offsetSize = sizes >> 12;
    const unsigned lengthSize = (sizes >> 8) & 15;
    const unsigned baseSize = (sizes >> 4) & 15;
    qsizetype pos = at + 6;
    pos += version < 2 ? 2 : 4;  // item count
    pos += version < 2 ? 2 : 4;  // item ID
    if (version >= 1) {
        pos += 2;  // construction method
    }
    pos += 2;  // data reference index
    const auto read = [&](unsigned size) {
        std::uint64_t value = 0;
        for (unsigned i = 0; i < size; ++i) {
            value = (value << 8) | static_cast<unsigned char>(heic[pos++]);
        }
        return value;
    };
    const std::uint64_t base = read(baseSize);
    pos += 2;  // extent count
    const std::uint64_t offset = read(offsetSize);
    const std::uint64_t length = read(lengthSize);
    return CodedPicture{heic.mid(hvcC->begin, hvcC->end - hvcC->begin),
                        heic.mid(static_cast<qsizetype>(base + offset), static_cast<qsizetype>(length))};
}

struct GridSpec {
    QSize picture;  // the grid's own size, as its ispe and its data say
    QSize tile;     // each tile's size, as its ispe says
    int rows = 1;
    int columns = 1;
    bool tileConfiguration = true;  // the tiles' hvcC
};

// A grid image as the primary item, every tile the same coded picture.
inline QByteArray HeifGrid(const CodedPicture& coded, const GridSpec& spec)
{
    const int tiles = spec.rows * spec.columns;
    const auto ispe = [](QSize size) {
        return FullBox("ispe", 0, 0,
                       U32(static_cast<std::uint32_t>(size.width())) + U32(static_cast<std::uint32_t>(size.height())));
    };
    const bool wide = spec.picture.width() > 0xFFFF || spec.picture.height() > 0xFFFF;
    QByteArray grid;
    grid += '\0';
    grid += wide ? '\1' : '\0';
    grid += static_cast<char>(spec.rows - 1);
    grid += static_cast<char>(spec.columns - 1);
    if (wide) {
        grid += U32(static_cast<std::uint32_t>(spec.picture.width()))
                + U32(static_cast<std::uint32_t>(spec.picture.height()));
    } else {
        grid += U16(static_cast<unsigned>(spec.picture.width())) + U16(static_cast<unsigned>(spec.picture.height()));
    }

    const QByteArray ftyp = Box("ftyp", QByteArray("heic") + U32(0) + QByteArray("mif1heic"));
    const auto meta = [&](std::uint32_t dataAt) {
        QByteArray infe = FullBox("infe", 2, 0, U16(1) + U16(0) + QByteArray("grid") + QByteArray(1, '\0'));
        QByteArray dimg = U16(1) + U16(static_cast<unsigned>(tiles));
        QByteArray locations = U16(static_cast<unsigned>(1 + tiles));
        locations += U16(1) + U16(0) + U16(1) + U32(dataAt) + U32(static_cast<std::uint32_t>(grid.size()));
        QByteArray ipma = U32(static_cast<std::uint32_t>(1 + tiles));
        ipma += U16(1) + QByteArray(1, '\1') + QByteArray(1, '\3');
        for (int tile = 0; tile < tiles; ++tile) {
            const unsigned id = static_cast<unsigned>(2 + tile);
            infe += FullBox("infe", 2, 1, U16(id) + U16(0) + QByteArray("hvc1") + QByteArray(1, '\0'));
            dimg += U16(id);
            locations += U16(id) + U16(0) + U16(1) + U32(dataAt + static_cast<std::uint32_t>(grid.size()))
                         + U32(static_cast<std::uint32_t>(coded.bitstream.size()));
            ipma += U16(id);
            if (spec.tileConfiguration) {
                ipma += QByteArray(1, '\2') + QByteArray(1, '\x81') + QByteArray(1, '\2');
            } else {
                ipma += QByteArray(1, '\1') + QByteArray(1, '\2');
            }
        }
        const QByteArray ipco = Box("ipco", coded.hvcC + ispe(spec.tile) + ispe(spec.picture));
        return FullBox("meta", 0, 0,
                       FullBox("hdlr", 0, 0, U32(0) + QByteArray("pict") + QByteArray(13, '\0'))
                           + FullBox("pitm", 0, 0, U16(1))
                           + FullBox("iloc", 0, 0, QByteArray("\x44\x00", 2) + locations)
                           + FullBox("iinf", 0, 0, U16(static_cast<unsigned>(1 + tiles)) + infe)
                           + FullBox("iref", 0, 0, Box("dimg", dimg))
                           + Box("iprp", ipco + FullBox("ipma", 0, 0, ipma)));
    };
    const qsizetype metaSize = meta(0).size();
    const auto dataAt = static_cast<std::uint32_t>(ftyp.size() + metaSize + 8);
    return ftyp + meta(dataAt) + Box("mdat", grid + coded.bitstream);
}

}  // namespace zrnomat::test
