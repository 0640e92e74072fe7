// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QtEndian>

#include <optional>
#include <vector>

namespace zrnomat::test {

// Builds an APP1 payload: "Exif\0\0", a TIFF header and IFD0. Fields are
// plain so that a test can break any of them.
struct ExifBlock {
    struct Entry {
        quint16 tag = 0x0112;
        quint16 type = 3;  // SHORT
        quint32 count = 1;
        quint16 value = 1;
    };

    bool bigEndian = false;
    QByteArray byteOrder;  // overrides "II"/"MM" when set
    quint16 magic = 42;
    std::optional<quint32> ifdOffset;   // default: right after the header
    std::optional<quint16> entryCount;  // default: entries.size()
    std::vector<Entry> entries;

    static ExifBlock withOrientation(int orientation, bool bigEndian = false)
    {
        ExifBlock block;
        block.bigEndian = bigEndian;
        block.entries = {{0x010F, 2, 4, 0}, {0x0112, 3, 1, static_cast<quint16>(orientation)}, {0x011A, 5, 1, 0}};
        return block;
    }

    QByteArray bytes() const
    {
        QByteArray tiff;
        tiff += byteOrder.isEmpty() ? QByteArray(bigEndian ? "MM" : "II") : byteOrder;
        put16(tiff, magic);
        const quint32 offset = ifdOffset.value_or(8);
        put32(tiff, offset);
        if (offset > 8 && offset < 4096) {
            tiff += QByteArray(static_cast<qsizetype>(offset - 8), '\0');
        }
        put16(tiff, entryCount.value_or(static_cast<quint16>(entries.size())));
        for (const Entry& entry : entries) {
            put16(tiff, entry.tag);
            put16(tiff, entry.type);
            put32(tiff, entry.count);
            put16(tiff, entry.value);  // a SHORT is left-aligned in the value field
            put16(tiff, 0);
        }
        put32(tiff, 0);  // no next IFD
        return QByteArray("Exif\0\0", 6) + tiff;
    }

private:
    void put16(QByteArray& out, quint16 value) const
    {
        char raw[2];
        if (bigEndian) {
            qToBigEndian(value, raw);
        } else {
            qToLittleEndian(value, raw);
        }
        out.append(raw, 2);
    }
    void put32(QByteArray& out, quint32 value) const
    {
        char raw[4];
        if (bigEndian) {
            qToBigEndian(value, raw);
        } else {
            qToLittleEndian(value, raw);
        }
        out.append(raw, 4);
    }
};

}  // namespace zrnomat::test
