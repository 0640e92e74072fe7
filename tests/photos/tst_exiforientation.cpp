// SPDX-License-Identifier: GPL-3.0-or-later
#include "photos/exiforientation.h"
#include "tests/support/exifblock.h"

#include <QTest>

#include <vector>

using namespace zrnomat;
using zrnomat::test::ExifBlock;

namespace {

// Hands the bytes over as pointer and length, since a block contains zero bytes and cannot be
// measured as a string. An empty array arrives with length 0.
int OrientationOf(const QByteArray& app1)
{
    return ExifOrientation(
        {reinterpret_cast<const unsigned char*>(app1.constData()), static_cast<std::size_t>(app1.size())});
}

}  // namespace

// The table rows pin exact results for well-formed and damaged blocks through OrientationOf; the
// last test calls ExifOrientation itself on each possible cut of a good block. Whatever cannot be
// read as an orientation from 1 to 8 is expected to give 1, upright.
class TestExifOrientation : public QObject {
    Q_OBJECT

private slots:
    void orientation_data();
    void orientation();
    void everyCutOfABlockIsSafe();
};

void TestExifOrientation::orientation_data()
{
    QTest::addColumn<QByteArray>("app1");
    QTest::addColumn<int>("expected");

    for (int value = 1; value <= 8; ++value) {
        QTest::addRow("little-endian %d", value) << ExifBlock::withOrientation(value, false).bytes() << value;
        QTest::addRow("big-endian %d", value) << ExifBlock::withOrientation(value, true).bytes() << value;
    }

    ExifBlock first = ExifBlock::withOrientation(6);
    // The other rows keep the orientation in entries[1]; after the swap a search that looks only
    // at the second entry would miss it.
    std::swap(first.entries[0], first.entries[1]);
    QTest::newRow("orientation is the first entry") << first.bytes() << 6;

    ExifBlock none = ExifBlock::withOrientation(6);
    none.entries.erase(none.entries.begin() + 1);
    QTest::newRow("no orientation tag") << none.bytes() << 1;

    QTest::newRow("value 0 counts as 1") << ExifBlock::withOrientation(0).bytes() << 1;
    QTest::newRow("value 9 counts as 1") << ExifBlock::withOrientation(9).bytes() << 1;

    ExifBlock asLong = ExifBlock::withOrientation(6);
    // TIFF type 4 is LONG, while orientation is a SHORT, type 3; the value 6 must not be taken
    // from an entry of the wrong type.
    asLong.entries[1].type = 4;
    QTest::newRow("orientation stored as LONG") << asLong.bytes() << 1;

    ExifBlock noValues = ExifBlock::withOrientation(6);
    noValues.entries[1].count = 0;
    QTest::newRow("orientation with count 0") << noValues.bytes() << 1;

    ExifBlock farOffset = ExifBlock::withOrientation(6);
    farOffset.ifdOffset = 5000;
    QTest::newRow("IFD0 offset past the end") << farOffset.bytes() << 1;

    ExifBlock wrapping = ExifBlock::withOrientation(6);
    // In 32 bits this offset plus the 2 bytes of the entry count is 1, which would pass a bounds
    // check made on the sum.
    wrapping.ifdOffset = 0xFFFFFFFFu;
    QTest::newRow("IFD0 offset that wraps a 32-bit sum") << wrapping.bytes() << 1;

    ExifBlock huge = ExifBlock::withOrientation(6);
    huge.entries.erase(huge.entries.begin() + 1);
    // 65535 entries of 12 bytes claim 786420 bytes. With the tag gone, the search has to stop at
    // the end of the data, not at the count.
    huge.entryCount = 0xFFFF;
    QTest::newRow("entry count 65535, tag absent") << huge.bytes() << 1;

    ExifBlock hugeFound = ExifBlock::withOrientation(6);
    // The same false count is no ground for refusal when the tag comes before the data runs out.
    hugeFound.entryCount = 0xFFFF;
    QTest::newRow("entry count 65535, tag among the real entries") << hugeFound.bytes() << 6;

    const QByteArray whole = ExifBlock::withOrientation(6).bytes();
    // Header 6 + TIFF 8 + count 2 + first entry 12, then 8 bytes into the orientation entry.
    QTest::newRow("truncated inside the orientation entry") << whole.left(6 + 8 + 2 + 12 + 8) << 1;
    // 11 bytes: byte order, magic and only the first byte of the IFD0 offset.
    QTest::newRow("truncated TIFF header") << whole.left(6 + 5) << 1;
    QTest::newRow("Exif header only") << whole.left(6) << 1;
    QTest::newRow("empty") << QByteArray() << 1;

    ExifBlock badOrder = ExifBlock::withOrientation(6);
    badOrder.byteOrder = "IM";
    QTest::newRow("unknown byte order mark") << badOrder.bytes() << 1;

    ExifBlock badMagic = ExifBlock::withOrientation(6);
    badMagic.magic = 43;
    QTest::newRow("TIFF magic not 42") << badMagic.bytes() << 1;

    // A valid TIFF part behind another identifier, so the 1 can only come from checking the
    // identifier.
    QByteArray xmp = "http://ns.adobe.com/xap/1.0/";
    xmp += '\0';
    xmp += whole.mid(6);
    QTest::newRow("XMP payload") << xmp << 1;
}

void TestExifOrientation::orientation()
{
    QFETCH(QByteArray, app1);
    QFETCH(int, expected);
    QCOMPARE(OrientationOf(app1), expected);
}

// Run under the sanitizers, this catches any read past a block cut short.
void TestExifOrientation::everyCutOfABlockIsSafe()
{
    for (const bool bigEndian : {false, true}) {
        const QByteArray whole = ExifBlock::withOrientation(6, bigEndian).bytes();
        // The bound is inclusive, so the uncut block is tried too.
        for (qsizetype length = 0; length <= whole.size(); ++length) {
            // A vector of exactly the cut length, so that a read past it
            // leaves the allocation.
            const std::vector<unsigned char> cut(whole.begin(), whole.begin() + length);
            const int orientation = ExifOrientation(cut);
            QVERIFY(orientation == 1 || orientation == 6);
            // 6 + 8 + 2 + 24 = 40 bytes reach the end of the second entry, the orientation. Any
            // shorter cut must give 1; from 40 on, both 1 and 6 are accepted.
            if (length < 6 + 8 + 2 + 2 * 12) {
                QCOMPARE(orientation, 1);
            }
        }
    }
}

QTEST_APPLESS_MAIN(TestExifOrientation)
#include "tst_exiforientation.moc"
