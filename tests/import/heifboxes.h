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
#include <vector>

namespace zrnomat::test {

// Writes and reads the nested boxes of HEIF files as plain byte arrays, all numbers big-endian.
// The small writers are put together from the inside out, since a box starts with the size of its
// finished body. TakeCodedPicture walks an encoded HEIC down to its decoder configuration and
// coded picture; WithCodedSize can then change the size that configuration claims, and HeifGrid
// wraps the result in a new file. The readers expect well-formed input, as libheif's encoder
// writes it.
inline QByteArray U16(unsigned value)
{
    const char bytes[2] = {static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
    return QByteArray(bytes, 2);
}

inline QByteArray U32(std::uint32_t value)
{
    return U16(value >> 16) + U16(value & 0xFFFF);
}

// The size counts its own four bytes and the four of the type, so a 4-byte body gives a box of 12.
// The type must have four characters.
inline QByteArray Box(const char* type, const QByteArray& body)
{
    return U32(static_cast<std::uint32_t>(8 + body.size())) + QByteArray(type, 4) + body;
}

// The version takes the top byte and the flags the lower 24 bits: version 2 with flag 1 is written
// as 02 00 00 01.
inline QByteArray FullBox(const char* type, int version, std::uint32_t flags, const QByteArray& body)
{
    return Box(type, U32((static_cast<std::uint32_t>(version) << 24) | flags) + body);
}

inline std::uint32_t ReadU32(const QByteArray& data, qsizetype at)
{
    // Read as unsigned: a plain char of 0x80 or more may be negative and would spoil the upper
    // bits. Four bytes must be there from `at` on.
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData()) + at;
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8)
           | bytes[3];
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

// Steps from box to box by the sizes they state, without going into them. A size that cannot be
// followed ends the list, and the boxes before it are still returned.
inline QList<BoxAt> Boxes(const QByteArray& data, qsizetype begin, qsizetype end)
{
    QList<BoxAt> boxes;
    while (begin + 8 <= end) {
        const qsizetype size = ReadU32(data, begin);
        // A size under 8 cannot cover the header, and a size of 0 would keep the loop in place for
        // good.
        if (size < 8 || begin + size > end) {
            break;
        }
        boxes.push_back({data.mid(begin + 4, 4), begin, begin + 8, begin + size});
        begin += size;
    }
    return boxes;
}

// Gives the first child of that type. `skip` passes over the version and flags, 4 bytes, that a
// full box has before its children.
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
    // The whole file stands in as a box without a header, so that Child can search the top level
    // too.
    const BoxAt file{{}, 0, 0, heic.size()};
    const std::optional<BoxAt> meta = Child(heic, file, "meta");
    if (!meta) {
        return std::nullopt;
    }
    // meta is a full box, hence the 4 skipped; iprp and ipco below are plain boxes whose children
    // start at once.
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
    // Each size is four bits: 0x4400 means 4-byte offsets, 4-byte lengths and no base offset.
    const unsigned offsetSize = sizes >> 12;
    const unsigned lengthSize = (sizes >> 8) & 15;
    const unsigned baseSize = (sizes >> 4) & 15;
    // Past version and flags (4 bytes) and the field sizes (2 bytes). From here the position
    // depends on the version, as counts and IDs grow to 32 bits in version 2.
    qsizetype pos = at + 6;
    pos += version < 2 ? 2 : 4;  // item count
    pos += version < 2 ? 2 : 4;  // item ID
    if (version >= 1) {
        pos += 2;  // construction method
    }
    pos += 2;  // data reference index
    // Moves `pos` along as it reads, so the calls below must keep the order of the fields in the
    // file. A size of 0 gives 0 and moves nothing.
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
    // The extent is counted from the start of the file, not from the mdat box, so it can be cut
    // from `heic` directly.
    return CodedPicture{heic.mid(hvcC->begin, hvcC->end - hvcC->begin),
                        heic.mid(static_cast<qsizetype>(base + offset), static_cast<qsizetype>(length))};
}

// The hvcC box with its sequence parameter set claiming another picture
// size, as a file built to make the decoder allocate would: the bits before
// and after the two sizes are kept, the sizes written anew.
inline QByteArray WithCodedSize(const QByteArray& hvcC, QSize size)
{
    // Takes bits from the highest of each byte down: bit 10 is in byte 1, shifted right by 7 - 2 =
    // 5.
    struct BitReader {
        QByteArray bytes;
        qsizetype bit = 0;
        unsigned Read(int count)
        {
            unsigned value = 0;
            for (int i = 0; i < count; ++i, ++bit) {
                value = (value << 1) | ((static_cast<unsigned char>(bytes[bit / 8]) >> (7 - bit % 8)) & 1);
            }
            return value;
        }
        // Exp-Golomb code: as many zeros as there are bits after the first 1. 00101 has two zeros,
        // so the value is 4 - 1 + 1 = 4.
        unsigned Golomb()
        {
            int zeros = 0;
            while (Read(1) == 0) {
                ++zeros;
            }
            return (1u << zeros) - 1 + Read(zeros);
        }
    };
    struct BitWriter {
        QList<bool> bits;
        void Write(unsigned value, int count)
        {
            for (int i = count - 1; i >= 0; --i) {
                bits.push_back(((value >> i) & 1) != 0);
            }
        }
        // The reverse of the reader: 4 is coded as 5, binary 101, with two zeros before it, giving
        // 00101.
        void Golomb(unsigned value)
        {
            const unsigned coded = value + 1;
            int length = 0;
            while ((coded >> length) > 1) {
                ++length;
            }
            Write(0, length);
            Write(coded, length + 1);
        }
    };
    qsizetype pos = 8 + 22;  // box header, then the fixed fields
    const int arrays = static_cast<unsigned char>(hvcC[pos++]);
    for (int array = 0; array < arrays; ++array) {
        // The NAL unit type is the low six bits; the upper two belong to other fields.
        const int type = static_cast<unsigned char>(hvcC[pos]) & 0x3F;
        const unsigned units = ReadU16(hvcC, pos + 1);
        pos += 3;
        for (unsigned unit = 0; unit < units; ++unit) {
            const qsizetype length = ReadU16(hvcC, pos);
            // 33 is HEVC's sequence parameter set. Other units are passed over by their length,
            // which does not count its own two bytes.
            if (type != 33) {
                pos += 2 + length;
                continue;
            }
            const QByteArray nal = hvcC.mid(pos + 2, length);
            BitReader in;
            // Drops the 3 that follows two zero bytes: it is there only to keep start codes out of
            // the data and would shift the bits read. Counting starts at 2, behind the NAL header.
            for (qsizetype i = 2, zeros = 0; i < nal.size(); ++i) {
                if (zeros == 2 && nal[i] == 3) {
                    zeros = 0;
                    continue;
                }
                zeros = nal[i] == 0 ? zeros + 1 : 0;
                in.bytes += nal[i];
            }
            BitWriter out;
            out.Write(in.Read(4), 4);
            const unsigned subLayers = in.Read(3);
            out.Write(subLayers, 3);
            out.Write(in.Read(1), 1);
            // The general profile, tier and level, copied bit by bit because they are longer than
            // one Read can return.
            for (int i = 0; i < 96; ++i) {
                out.Write(in.Read(1), 1);
            }
            // Single-layer streams, as libheif's encoder writes them.
            out.Golomb(in.Golomb());
            // Needed here as well as copied: only chroma format 3 is followed by one more flag.
            const unsigned chroma = in.Golomb();
            out.Golomb(chroma);
            if (chroma == 3) {
                out.Write(in.Read(1), 1);
            }
            // The old width and height. They must be read although nothing uses them, or the copy
            // of the rest would start at the wrong bit.
            in.Golomb();
            in.Golomb();
            out.Golomb(static_cast<unsigned>(size.width()));
            out.Golomb(static_cast<unsigned>(size.height()));
            while (in.bit < in.bytes.size() * 8) {
                out.Write(in.Read(1), 1);
            }
            QByteArray rbsp;
            for (qsizetype i = 0; i < out.bits.size(); i += 8) {
                unsigned byte = 0;
                for (qsizetype j = 0; j < 8; ++j) {
                    // The new sizes may take more or fewer bits than the old, so the last byte is
                    // filled up with zeros.
                    byte = (byte << 1) | (i + j < out.bits.size() && out.bits[i + j] ? 1 : 0);
                }
                rbsp += static_cast<char>(byte);
            }
            QByteArray patched = nal.left(2);
            for (qsizetype i = 0, zeros = 0; i < rbsp.size(); ++i) {
                // Puts the guard bytes back where the new bits need them: 00 00 01 becomes 00 00
                // 03 01.
                if (zeros == 2 && static_cast<unsigned char>(rbsp[i]) <= 3) {
                    patched += '\3';
                    zeros = 0;
                }
                zeros = rbsp[i] == 0 ? zeros + 1 : 0;
                patched += rbsp[i];
            }
            QByteArray box =
                hvcC.left(pos) + U16(static_cast<unsigned>(patched.size())) + patched + hvcC.mid(pos + 2 + length);
            // The unit may have changed its length, so the size at the head of the box is written
            // again too. Only the first parameter set is changed.
            return U32(static_cast<std::uint32_t>(box.size())) + box.mid(4);
        }
    }
    return hvcC;
}

// Rows and columns are stored less one in a byte each, so both must lie between 1 and 256.
struct GridSpec {
    QSize picture;  // the grid's own size, as its ispe and its data say
    QSize tile;     // each tile's size, as its ispe says
    int rows = 1;
    int columns = 1;
    bool tileConfiguration = true;  // the tiles' hvcC
    QSize canvas;                   // what the grid's data says instead, when not empty
};

// A grid image as the primary item, its tiles row by row the coded pictures
// given, over again when there are fewer; all take the first one's hvcC.
inline QByteArray HeifGrid(const std::vector<CodedPicture>& pictures, const GridSpec& layout)
{
    // At least one picture is needed, here and for the remainder taken per tile below.
    const CodedPicture& coded = pictures.front();
    const int tiles = layout.rows * layout.columns;
    QByteArray bitstreams;
    std::vector<std::uint32_t> at;
    for (const CodedPicture& picture : pictures) {
        at.push_back(static_cast<std::uint32_t>(bitstreams.size()));
        bitstreams += picture.bitstream;
    }
    const auto ispe = [](QSize size) {
        return FullBox("ispe", 0, 0,
                       U32(static_cast<std::uint32_t>(size.width())) + U32(static_cast<std::uint32_t>(size.height())));
    };
    const QSize canvas = layout.canvas.isEmpty() ? layout.picture : layout.canvas;
    // The grid has 16-bit sizes unless one is over 65535; its second byte tells the reader which
    // width follows.
    const bool wide = canvas.width() > 0xFFFF || canvas.height() > 0xFFFF;
    QByteArray grid;
    grid += '\0';
    grid += wide ? '\1' : '\0';
    grid += static_cast<char>(layout.rows - 1);
    grid += static_cast<char>(layout.columns - 1);
    if (wide) {
        grid += U32(static_cast<std::uint32_t>(canvas.width())) + U32(static_cast<std::uint32_t>(canvas.height()));
    } else {
        grid += U16(static_cast<unsigned>(canvas.width())) + U16(static_cast<unsigned>(canvas.height()));
    }

    const QByteArray ftyp = Box("ftyp", QByteArray("heic") + U32(0) + QByteArray("mif1heic"));
    // The locations hold offsets from the start of the file, yet the data comes after this box, so
    // the box is built from a given data position.
    const auto meta = [&](std::uint32_t dataAt) {
        QByteArray infe = FullBox("infe", 2, 0, U16(1) + U16(0) + QByteArray("grid") + QByteArray(1, '\0'));
        QByteArray dimg = U16(1) + U16(static_cast<unsigned>(tiles));
        QByteArray locations = U16(static_cast<unsigned>(1 + tiles));
        locations += U16(1) + U16(0) + U16(1) + U32(dataAt) + U32(static_cast<std::uint32_t>(grid.size()));
        QByteArray ipma = U32(static_cast<std::uint32_t>(1 + tiles));
        // The grid is item 1 with one property, the third in ipco; tiles are items 2 and up.
        ipma += U16(1) + QByteArray(1, '\1') + QByteArray(1, '\3');
        for (int tile = 0; tile < tiles; ++tile) {
            const unsigned id = static_cast<unsigned>(2 + tile);
            // Flag 1 marks the tile as hidden, not a picture of its own.
            infe += FullBox("infe", 2, 1, U16(id) + U16(0) + QByteArray("hvc1") + QByteArray(1, '\0'));
            dimg += U16(id);
            // With two pictures, tile 2 takes picture 0 again and points to the same bytes, which
            // are stored once.
            const std::size_t picture = std::size_t(tile) % pictures.size();
            locations += U16(id) + U16(0) + U16(1) + U32(dataAt + static_cast<std::uint32_t>(grid.size()) + at[picture])
                         + U32(static_cast<std::uint32_t>(pictures[picture].bitstream.size()));
            ipma += U16(id);
            if (layout.tileConfiguration) {
                // Two properties: the first, hvcC, with the top bit marking it essential, then the
                // tile's size.
                ipma += QByteArray(1, '\2') + QByteArray(1, '\x81') + QByteArray(1, '\2');
            } else {
                ipma += QByteArray(1, '\1') + QByteArray(1, '\2');
            }
        }
        // The order gives the numbers used in ipma: 1 the configuration, 2 the tile size, 3 the
        // picture size.
        const QByteArray ipco = Box("ipco", coded.hvcC + ispe(layout.tile) + ispe(layout.picture));
        return FullBox(
            "meta", 0, 0,
            FullBox("hdlr", 0, 0, U32(0) + QByteArray("pict") + QByteArray(13, '\0')) + FullBox("pitm", 0, 0, U16(1))
                + FullBox("iloc", 0, 0, QByteArray("\x44\x00", 2) + locations)
                + FullBox("iinf", 0, 0, U16(static_cast<unsigned>(1 + tiles)) + infe)
                + FullBox("iref", 0, 0, Box("dimg", dimg)) + Box("iprp", ipco + FullBox("ipma", 0, 0, ipma)));
    };
    // The offsets have a fixed width, so a trial run with 0 has the final size. The data then
    // starts 8 bytes further, behind the header of mdat.
    const qsizetype metaSize = meta(0).size();
    const auto dataAt = static_cast<std::uint32_t>(ftyp.size() + metaSize + 8);
    return ftyp + meta(dataAt) + Box("mdat", grid + bitstreams);
}

inline QByteArray HeifGrid(const CodedPicture& coded, const GridSpec& layout)
{
    return HeifGrid(std::vector<CodedPicture>{coded}, layout);
}

}  // namespace zrnomat::test
