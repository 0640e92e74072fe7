// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/import/photoreader.h"

#include "tools/import/photoconvert.h"
#include "tools/import/quizjpegwriter.h"

#include "photos/dctscale.h"
#include "photos/exiforientation.h"
#include "photos/jpegsource.h"
#include "photos/libjpegparts.h"

#include <QColorSpace>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include <jpeglib.h>

namespace zrnomat {

namespace {

// Turns a JPEG file into rows for the quiz's writer, decoding at a reduced scale where fewer
// pixels will do. ReadJpegPhoto scans the markers itself for orientation and colour profile, then
// takes libjpeg through header, start, rows and finish, in that order, with the output colours
// chosen between header and start. These steps share one JpegReading, and each turns a long jump
// out of libjpeg into a return value, which JpegFailure then puts into words.
struct JpegHeader {
    QSize size;
    bool multiScan = false;
    int orientation = 1;
    QColorSpace colourSpace;  // from the ICC profile in its APP2 chunks
};

// The markers before the first scan: the size, the EXIF orientation and the
// profile. The quiz's loader ignores colour profiles, so the import is where
// they count.
JpegHeader ReadJpegHeader(const QByteArray& data)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const qsizetype size = data.size();
    JpegHeader header;
    std::map<int, QByteArray> chunks;
    int expected = 0;
    bool exifSeen = false;
    qsizetype pos = 2;
    // A marker and its length take four bytes. Anything but 0xFF where a marker is due ends the
    // scan, and what was found so far is kept.
    while (pos + 4 <= size && bytes[pos] == 0xFF) {
        const unsigned char marker = bytes[pos + 1];
        // A marker may be preceded by any number of 0xFF fill bytes, so only one byte is skipped.
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) {
            break;
        }
        // Big-endian, and it counts its own two bytes: 00 10 gives 16, so the payload is 14 bytes
        // and the next marker is 18 bytes on from this one.
        const qsizetype length = (bytes[pos + 2] << 8) | bytes[pos + 3];
        // A length under 2 would make the payload size negative; one past the end would have the
        // payload read beyond the file.
        if (length < 2 || pos + 2 + length > size) {
            break;
        }
        const unsigned char* payload = bytes + pos + 4;
        const qsizetype payloadSize = length - 2;
        static constexpr char kIcc[] = "ICC_PROFILE";  // with its NUL: 12 bytes
        // Fourteen bytes are the name with its NUL, the chunk's number and the count of chunks.
        // The profile's bytes therefore start at pos + 18, four bytes of marker and length
        // included.
        if (marker == 0xE2 && payloadSize >= 14 && std::equal(kIcc, kIcc + 12, data.constData() + pos + 4)) {
            const int sequence = payload[12];
            expected = payload[13];
            // Keyed by number, so chunks may come in any order. A repeated number replaces the
            // earlier chunk and does not raise the count.
            chunks[sequence] = data.mid(pos + 18, payloadSize - 14);
        } else if (marker == 0xE1 && !exifSeen && IsExifSegment({payload, static_cast<std::size_t>(payloadSize)})) {
            exifSeen = true;
            header.orientation = ExifOrientation({payload, static_cast<std::size_t>(payloadSize)});
        } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC
                   && payloadSize >= 5) {
            // After one byte of precision comes the height, then the width: 0B D0 0F C0 is 3024
            // high and 4032 wide.
            header.size = QSize((payload[3] << 8) | payload[4], (payload[1] << 8) | payload[2]);
            header.multiScan = marker != 0xC0 && marker != 0xC1;
        }
        pos += 2 + length;
    }
    // The right count alone is not enough: chunks 1 and 3 of an expected 2 pass here, but the
    // lookup of 2 fails and the header goes back without a profile.
    if (expected != 0 && static_cast<int>(chunks.size()) == expected) {
        QByteArray profile;
        for (int sequence = 1; sequence <= expected; ++sequence) {
            const auto chunk = chunks.find(sequence);
            if (chunk == chunks.end()) {
                return header;
            }
            profile += chunk->second;
        }
        header.colourSpace = QColorSpace::fromIccProfile(profile);
    }
    return header;
}

// What libjpeg's callbacks touch: plain data only, as they long-jump.
struct JpegReading {
    // Zeroed, so that destroying it does nothing if libjpeg never got as far as setting up its
    // memory.
    jpeg_decompress_struct cinfo{};
    JpegTrap trap;
    jpeg_progress_mgr progress{};
    JpegSource source;
};

// The steps that call into libjpeg each set their own jump target and keep
// only plain locals, so that a long jump skips no destructor.
bool JpegReadHeader(JpegReading& reading)
{
    // Zero on the direct call, nonzero when an error jumps back here. The target dies with the
    // function that set it, so a step cannot rely on the one before.
    if (setjmp(reading.trap.jump) != 0) {
        return false;
    }
    reading.progress.progress_monitor = StopPastMaxScans;
    CreateJpegDecompress(&reading.cinfo, &reading.progress, &reading.source.manager);
    jpeg_read_header(&reading.cinfo, TRUE);
    return true;
}

bool JpegStart(JpegReading& reading, int neededWidth, int neededHeight)
{
    if (setjmp(reading.trap.jump) != 0) {
        return false;
    }
    // The scale has to be set after the header is read and before jpeg_start_decompress, which
    // fixes the output size from it.
    ChooseSmallestScale(&reading.cinfo, neededWidth, neededHeight);
    // Chroma is shrunk and subsampled again on the way out: smoothing it
    // on the way in would buy nothing.
    reading.cinfo.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&reading.cinfo);
    return true;
}

// -1 when the decoder stopped.
int JpegReadRows(JpegReading& reading, JSAMPROW* rows, JDIMENSION count)
{
    if (setjmp(reading.trap.jump) != 0) {
        return -1;
    }
    // libjpeg may give fewer rows than asked for, so the caller uses this count and not its own.
    return static_cast<int>(jpeg_read_scanlines(&reading.cinfo, rows, count));
}

// Call this only when all rows have been read: libjpeg treats finishing early as an error.
bool JpegFinish(JpegReading& reading)
{
    if (setjmp(reading.trap.jump) != 0) {
        return false;
    }
    jpeg_finish_decompress(&reading.cinfo);
    return true;
}

QString JpegFailure(const JpegReading& reading, bool header)
{
    const JpegTrouble trouble = TroubleOf(reading.trap, header);
    switch (trouble) {
    case JpegTrouble::TooManyPixels:
        return TooManyPixels("JPEG", reading.cinfo.image_width, reading.cinfo.image_height);
    // A zero size is reported as damage, to the header or to the data according to the step that
    // failed.
    case JpegTrouble::ZeroSize:
        return JpegTroubleText(header ? JpegTrouble::DamagedHeader : JpegTrouble::DamagedData);
    case JpegTrouble::Unsupported:
        return QStringLiteral("tento druh obrázku JPEG nelze převést");
    default:
        return JpegTroubleText(trouble);
    }
}

}  // namespace

// Rows go from libjpeg, shrunk by eighths on the way in, straight to the
// writer: the photograph is never held whole unless it has to be turned.
QString ReadJpegPhoto(QByteArray& data, const Reserve& reserve, QuizJpegWriter& writer, QString& format)
{
    format = QStringLiteral("JPEG");
    const JpegHeader header = ReadJpegHeader(data);
    // Declared before `reading`, whose source uses it, so that it is freed after it.
    const auto window = std::make_unique_for_overwrite<JOCTET[]>(kDataWindow);
    JpegReading reading;
    UseMemory(reading.source, {reinterpret_cast<const unsigned char*>(data.constData()), std::size_t(data.size())},
              window.get());
    // Declared after `reading`, so it runs first on every return, while cinfo is still there to be
    // destroyed.
    struct Destroy {
        JpegReading& reading;
        ~Destroy() { jpeg_destroy_decompress(&reading.cinfo); }
    } destroy{reading};
    // Has to come before JpegReadHeader, since creating the decompressor can already raise an
    // error.
    UseJpegTrap(reinterpret_cast<j_common_ptr>(&reading.cinfo), reading.trap);
    if (!JpegReadHeader(reading)) {
        return JpegFailure(reading, true);
    }
    jpeg_decompress_struct& cinfo = reading.cinfo;
    const QSize stored(static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height));
    if (stored.isEmpty()) {
        return QStringLiteral("hlavička udává nulový rozměr obrázku");
    }
    if (static_cast<qint64>(stored.width()) * stored.height() > kMaxPixels) {
        return TooManyPixels("JPEG", stored.width(), stored.height());
    }
    bool cmyk = false;
    if (!AskRgb32Rows(&cinfo, &cmyk)) {
        return QStringLiteral("obrázek má nepodporovaný barevný prostor");
    }
    const QSize needed = QuizJpegWriter::FittedStored(stored, header.orientation);
    if (!JpegStart(reading, needed.width(), needed.height())) {
        return JpegFailure(reading, false);
    }
    // libjpeg scales by eighths, so this may differ from `needed`: 4032 by 3024 at 3/8 comes out
    // as 1512 by 1134. Everything from here on is sized by it.
    const QSize decoded(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height));
    // A multi-scan file's coefficients are held whole by libjpeg.
    const std::size_t coefficients =
        jpeg_has_multiple_scans(&cinfo) ? std::size_t(stored.width()) * std::size_t(stored.height()) * 3 : 0;
    // A progressive photograph of 4032 by 3024 adds 36,578,304 bytes for its coefficients, however
    // small it is decoded.
    reserve(QuizJpegWriter::Holds(decoded, header.orientation) + coefficients
            + std::size_t(decoded.width()) * 4 * kJpegRowBatch);
    if (!writer.Start(decoded, header.orientation, header.colourSpace)) {
        return QStringLiteral("pro obrázek není dost paměti");
    }
    // Adobe's CMYK files store the inks inverted; the flag matters only for the conversion below.
    const bool inverted = cinfo.saw_Adobe_marker != FALSE;
    std::vector<unsigned char> batch(std::size_t(decoded.width()) * 4 * kJpegRowBatch);
    JSAMPROW rows[kJpegRowBatch];
    for (JDIMENSION i = 0; i < kJpegRowBatch; ++i) {
        rows[i] = batch.data() + std::size_t(i) * std::size_t(decoded.width()) * 4;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        // The last batch is cut to the rows that remain. libjpeg advances output_scanline itself,
        // which is what ends the loop.
        const JDIMENSION wanted = std::min(kJpegRowBatch, cinfo.output_height - cinfo.output_scanline);
        const int got = JpegReadRows(reading, rows, wanted);
        if (got < 0) {
            return JpegFailure(reading, false);
        }
        for (int i = 0; i < got; ++i) {
            // Converted in place: a CMYK pixel and an RGB32 pixel both take four bytes.
            if (cmyk) {
                CmykToRgb32(rows[i], cinfo.output_width, inverted);
            }
            if (!writer.Push(reinterpret_cast<const QRgb*>(rows[i]))) {
                return QStringLiteral("pro obrázek není dost paměti");
            }
        }
    }
    if (!JpegFinish(reading)) {
        return JpegFailure(reading, false);
    }
    return QString();
}

}  // namespace zrnomat
