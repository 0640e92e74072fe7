// SPDX-License-Identifier: GPL-3.0-or-later
#include "photos/jpegdecode.h"

#include "photos/coefstore.h"
#include "photos/dctscale.h"
#include "photos/exiforientation.h"
#include "photos/jpegsource.h"
#include "photos/libjpegparts.h"
#include "photos/memorybudget.h"
#include "photos/picturefit.h"

#include <QTransform>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>

#include <jerror.h>
#include <jpeglib.h>

namespace zrnomat {

LoadResult Failure(const QString& path, LoadError error, const QString& reason)
{
    return {QImage(), error, path, reason};
}

LoadResult ReadFailure(const QString& path)
{
    return Failure(path, LoadError::Unreadable, QStringLiteral("při čtení souboru došlo k chybě"));
}

namespace {

// Everything libjpeg's callbacks touch. Plain data only: the callbacks
// long-jump, so nothing here may need a destructor.
struct Decoder {
    jpeg_decompress_struct cinfo{};
    JpegTrap trap;
    jpeg_progress_mgr progress{};
    bool exifDone = false;
    int orientation = 1;
    JpegSource* source = nullptr;
    DcFirst dcFirst;
    std::atomic<bool>* cancel = nullptr;
    bool yieldMemory = false;
};

Decoder& DecoderOf(j_common_ptr info)
{
    return *static_cast<Decoder*>(info->client_data);
}

bool Cancelled(const Decoder& decoder)
{
    return decoder.cancel != nullptr && decoder.cancel->load(std::memory_order_relaxed);
}

// libjpeg calls this for every row of blocks it reads while it gathers the
// scans of a multi-scan file, and for every batch of output rows.
void OnProgress(j_common_ptr info)
{
    StopPastMaxScans(info);
    if (Cancelled(DecoderOf(info))) {
        JpegJumpOut(info, JpegStop::Cancelled);
    }
}

// Copies the next `count` bytes of the stream, across refills.
void ReadBytes(j_decompress_ptr cinfo, JOCTET* out, std::size_t count)
{
    jpeg_source_mgr* src = cinfo->src;
    while (count > 0) {
        // Both sources warn at the end of the data, which jumps out; neither
        // suspends.
        if (src->bytes_in_buffer == 0 && !(*src->fill_input_buffer)(cinfo)) {
            ERREXIT(cinfo, JERR_CANT_SUSPEND);
        }
        const std::size_t part = std::min(count, src->bytes_in_buffer);
        std::memcpy(out, src->next_input_byte, part);
        src->next_input_byte += part;
        src->bytes_in_buffer -= part;
        out += part;
        count -= part;
    }
}

// Takes the orientation from the first EXIF segment of the header and skips
// every other APP1 segment without copying it. jpeg_save_markers would keep
// them all and is quadratic in their number.
boolean ReadApp1(j_decompress_ptr cinfo)
{
    JOCTET lengthBytes[2];
    ReadBytes(cinfo, lengthBytes, sizeof lengthBytes);
    long length = static_cast<long>((lengthBytes[0] << 8) | lengthBytes[1]) - 2;
    if (length < 0) {
        ERREXIT(cinfo, JERR_BAD_LENGTH);
    }
    Decoder& decoder = DecoderOf(reinterpret_cast<j_common_ptr>(cinfo));
    if (!decoder.exifDone && length >= static_cast<long>(kExifSignatureSize)) {
        JOCTET signature[kExifSignatureSize];
        ReadBytes(cinfo, signature, sizeof signature);
        length -= static_cast<long>(sizeof signature);
        if (IsExifSegment(signature)) {
            decoder.exifDone = true;
            // A streamed segment may straddle refills, so it is copied whole;
            // the pool goes with the decompressor, whichever way it ends.
            const std::size_t size = sizeof signature + static_cast<std::size_t>(length);
            auto* payload = static_cast<JOCTET*>(
                (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, size));
            std::memcpy(payload, signature, sizeof signature);
            ReadBytes(cinfo, payload + sizeof signature, static_cast<std::size_t>(length));
            decoder.orientation = ExifOrientation({payload, size});
            return TRUE;
        }
    }
    if (length > 0) {
        (*cinfo->src->skip_input_data)(cinfo, length);
    }
    return TRUE;
}

// The three steps that call into libjpeg each set their own jump target and
// keep only plain locals, so a long jump skips no destructor. The QImage
// lives in the caller, between the steps.

bool ReadHeader(Decoder& decoder)
{
    if (setjmp(decoder.trap.jump) != 0) {
        return false;
    }
    decoder.progress.progress_monitor = OnProgress;
    CreateJpegDecompress(&decoder.cinfo, &decoder.progress, &decoder.source->manager);
    jpeg_set_marker_processor(&decoder.cinfo, JPEG_APP0 + 1, ReadApp1);
    jpeg_read_header(&decoder.cinfo, TRUE);
    return true;
}

// Smallest DCT scale whose output covers `needed` (in stored orientation).
// At 1/8 each block gives one pixel, its DC coefficient (chroma under 4:2:0
// also reads three AC ones), so a progressive file is given only its DC
// scans: its AC scans, most of its bytes, are skipped undecoded, and those
// after the last DC scan are not even read.
bool ChooseScale(Decoder& decoder, int neededWidth, int neededHeight)
{
    if (setjmp(decoder.trap.jump) != 0) {
        return false;
    }
    jpeg_decompress_struct& cinfo = decoder.cinfo;
    ChooseSmallestScale(&cinfo, neededWidth, neededHeight);
    if (cinfo.progressive_mode && cinfo.scale_num == 1 && decoder.dcFirst.enabled) {
        JpegSource& source = *decoder.source;
        source.dcOnly = true;
        source.dcRefinement = decoder.dcFirst.refinement;
        // More than a scan names: left to libjpeg, read to the end.
        if (cinfo.num_components <= static_cast<int>(std::size(source.components))) {
            source.componentCount = cinfo.num_components;
            for (int ci = 0; ci < cinfo.num_components; ++ci) {
                source.components[ci] = static_cast<unsigned char>(cinfo.comp_info[ci].component_id);
            }
        }
        cinfo.do_block_smoothing = decoder.dcFirst.smoothing ? TRUE : FALSE;
    }
    return true;
}

// For a progressive file this reads every scan it is given.
bool Start(Decoder& decoder)
{
    if (setjmp(decoder.trap.jump) != 0) {
        return false;
    }
    jpeg_start_decompress(&decoder.cinfo);
    return true;
}

// The coefficient arrays libjpeg keeps for the whole picture when it cannot
// decode in one pass, as its coefficient controller sizes them.
std::size_t WholeImageBytes(j_decompress_ptr cinfo)
{
    if (!jpeg_has_multiple_scans(cinfo)) {
        return 0;
    }
    const auto roundUp = [](std::size_t value, int factor) {
        const auto step = static_cast<std::size_t>(std::max(factor, 1));
        return (value + step - 1) / step * step;
    };
    std::size_t bytes = 0;
    for (int ci = 0; ci < cinfo->num_components; ++ci) {
        const jpeg_component_info& component = cinfo->comp_info[ci];
        bytes += roundUp(component.width_in_blocks, component.h_samp_factor)
                 * roundUp(component.height_in_blocks, component.v_samp_factor) * sizeof(JBLOCK);
    }
    return bytes;
}

bool ReadPixels(Decoder& decoder, unsigned char* bits, std::size_t stride, bool cmyk)
{
    if (setjmp(decoder.trap.jump) != 0) {
        return false;
    }
    jpeg_decompress_struct& cinfo = decoder.cinfo;
    const bool inverted = cinfo.saw_Adobe_marker != FALSE;
    JSAMPROW rows[kJpegRowBatch];
    while (cinfo.output_scanline < cinfo.output_height) {
        if (Cancelled(decoder)) {
            decoder.trap.stop = JpegStop::Cancelled;
            return false;
        }
        const JDIMENSION first = cinfo.output_scanline;
        const JDIMENSION wanted = std::min(kJpegRowBatch, cinfo.output_height - first);
        for (JDIMENSION i = 0; i < wanted; ++i) {
            rows[i] = bits + static_cast<std::size_t>(first + i) * stride;
        }
        const JDIMENSION got = jpeg_read_scanlines(&cinfo, rows, wanted);
        if (cmyk) {
            for (JDIMENSION i = 0; i < got; ++i) {
                CmykToRgb32(rows[i], cinfo.output_width, inverted);
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

QString Dimensions(const jpeg_decompress_struct& cinfo)
{
    return QStringLiteral("%1 × %2").arg(cinfo.image_width).arg(cinfo.image_height);
}

enum class Stage { Header, Data };

LoadResult CancelledFailure(const QString& path)
{
    return Failure(path, LoadError::Cancelled, QStringLiteral("načítání bylo přerušeno"));
}

LoadResult DecoderFailure(const Decoder& decoder, Stage stage, const QString& path)
{
    if (decoder.source->readFailed) {
        return ReadFailure(path);
    }
    if (decoder.source->cancelled) {
        return CancelledFailure(path);
    }
    const JpegTrouble trouble = TroubleOf(decoder.trap, stage == Stage::Header);
    switch (trouble) {
    case JpegTrouble::Cancelled:
        return CancelledFailure(path);
    case JpegTrouble::TooManyPixels:
        return Failure(path, LoadError::TooManyPixels,
                       QStringLiteral("hlavička udává rozměry %1 obrazových bodů, víc, než lze načíst")
                           .arg(Dimensions(decoder.cinfo)));
    case JpegTrouble::ZeroSize:
        return Failure(
            path, LoadError::Damaged,
            QStringLiteral("hlavička udává nulový rozměr obrázku (%1 obrazových bodů)").arg(Dimensions(decoder.cinfo)));
    case JpegTrouble::Unsupported:
        return Failure(path, LoadError::Damaged, QStringLiteral("tento druh obrázku JPEG nelze zobrazit"));
    default:
        return Failure(path, LoadError::Damaged, JpegTroubleText(trouble));
    }
}

QImage Upright(QImage image, int orientation)
{
    switch (orientation) {
    case 2:
        return std::move(image).mirrored(true, false);
    case 3:
        return std::move(image).mirrored(true, true);
    case 4:
        return std::move(image).mirrored(false, true);
    case 5:
        return image.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6:
        return image.transformed(QTransform().rotate(90));
    case 7:
        return image.transformed(QTransform().rotate(90)).mirrored(false, true);
    case 8:
        return image.transformed(QTransform().rotate(270));
    default:
        return image;
    }
}

LoadResult Decode(Decoder& decoder, const QString& path, const DecodeRequest& request,
                  MemoryBudget::Reservation& reservation)
{
    UseJpegTrap(reinterpret_cast<j_common_ptr>(&decoder.cinfo), decoder.trap);
    decoder.cinfo.client_data = &decoder;

    if (!ReadHeader(decoder)) {
        return DecoderFailure(decoder, Stage::Header, path);
    }
    // An EXIF block after the first scan would turn the picture after its
    // size was chosen.
    decoder.exifDone = true;

    jpeg_decompress_struct& cinfo = decoder.cinfo;
    const std::uint64_t pixels = std::uint64_t{cinfo.image_width} * cinfo.image_height;
    if (pixels == 0) {
        return Failure(
            path, LoadError::Damaged,
            QStringLiteral("hlavička udává nulový rozměr obrázku (%1 obrazových bodů)").arg(Dimensions(cinfo)));
    }
    if (pixels > std::uint64_t(kMaxPicturePixels)) {
        return Failure(path, LoadError::TooManyPixels,
                       QStringLiteral("hlavička udává rozměry %1 obrazových bodů, načíst lze nejvýše %2 milionů")
                           .arg(Dimensions(cinfo))
                           .arg(kMaxPicturePixels / 1'000'000));
    }

    bool cmyk = false;
    if (!AskRgb32Rows(&cinfo, &cmyk)) {
        return Failure(path, LoadError::Damaged, QStringLiteral("obrázek má nepodporovaný barevný prostor"));
    }

    // What is shown is measured upright; libjpeg scales the stored picture.
    const bool turned = decoder.orientation >= 5;
    const QSize stored(static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height));
    QSize needed = ShownSize(turned ? stored.transposed() : stored, request.box, request.showAs);
    if (turned) {
        needed.transpose();
    }
    if (!ChooseScale(decoder, needed.width(), needed.height())) {
        return DecoderFailure(decoder, Stage::Data, path);
    }
    // Reduced, a progressive file keeps only the coefficients its scaled
    // inverse DCTs read: a DC value a block at 1/8.
    const bool acScans = !decoder.source->dcOnly;
    const std::size_t storeBytes =
        cinfo.progressive_mode && decoder.dcFirst.store ? CoefficientStoreBytes(&cinfo, acScans) : 0;
    if (storeBytes > 0) {
        UseCoefficientStore(&cinfo, acScans);
    }
    const std::size_t decoderBytes = storeBytes > 0 ? storeBytes : WholeImageBytes(&cinfo);
    // Held until the decompressor is destroyed, which frees those arrays.
    if (decoder.yieldMemory && decoder.cancel != nullptr) {
        if (!reservation.TakeYielding(DecoderMemory(), decoderBytes, *decoder.cancel)) {
            return CancelledFailure(path);
        }
    } else {
        reservation.Take(DecoderMemory(), decoderBytes);
    }
    if (!Start(decoder)) {
        return DecoderFailure(decoder, Stage::Data, path);
    }

    QImage image(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height), QImage::Format_RGB32);
    if (image.isNull()) {
        return Failure(path, LoadError::Damaged, QStringLiteral("pro obrázek není dost paměti"));
    }
    if (!ReadPixels(decoder, image.bits(), static_cast<std::size_t>(image.bytesPerLine()), cmyk)) {
        return DecoderFailure(decoder, Stage::Data, path);
    }
    LoadResult result{Upright(std::move(image), decoder.orientation), LoadError::None, path, QString()};
    result.firstScansOnly = decoder.source->dcOnly;
    return result;
}

// Destroying a decompressor that was never created, or that failed half-way,
// is safe; skipping it would leak its memory pools.
LoadResult DecodeAndDestroy(Decoder& decoder, const QString& path, const DecodeRequest& request)
{
    if (Cancelled(decoder)) {
        return CancelledFailure(path);
    }
    MemoryBudget::Reservation reservation;  // outlives the decompressor
    struct Destroy {
        Decoder& decoder;
        ~Destroy() { jpeg_destroy_decompress(&decoder.cinfo); }
    } destroy{decoder};
    return Decode(decoder, path, request, reservation);
}

}  // namespace

std::optional<LoadResult> StartFailure(std::span<const unsigned char> head, const QString& path)
{
    if (head.empty()) {
        return Failure(path, LoadError::NotJpeg, QStringLiteral("soubor je prázdný"));
    }
    if (head.size() < 2 || head[0] != 0xFF || head[1] != 0xD8) {
        return Failure(path, LoadError::NotJpeg, QStringLiteral("soubor není obrázek JPEG"));
    }
    return std::nullopt;
}

LoadResult DecodeInput(const JpegInput& input, const QString& path, const DecodeRequest& request)
{
    Decoder decoder;
    decoder.source = input.source;
    decoder.source->cancel = input.cancel;
    decoder.cancel = input.cancel;
    decoder.dcFirst = input.dcFirst;
    decoder.yieldMemory = input.yieldMemory;
    return DecodeAndDestroy(decoder, path, request);
}

LoadResult DecodeBytes(std::span<const unsigned char> bytes, const QString& path, const DecodeRequest& request,
                       const DcFirst& dcFirst)
{
    // The source passes fill bytes before a marker, so without this a stray
    // 0xFF before the start marker would decode here and nowhere else.
    if (std::optional<LoadResult> failure = StartFailure(bytes, path)) {
        return *failure;
    }
    const auto window = std::make_unique_for_overwrite<JOCTET[]>(kDataWindow);
    JpegSource source;
    UseMemory(source, bytes, window.get());
    JpegInput input;
    input.source = &source;
    input.dcFirst = dcFirst;
    return DecodeInput(input, path, request);
}

MemoryBudget& DecoderMemory()
{
    // One 24 MP progressive file's coefficients (72 MB at 4:2:0), or two of
    // 12 MP, at a time: however many cores decode, the process stays within
    // a few times a small set's memory. A larger file runs alone.
    static MemoryBudget budget(kSharedDecoderBytes);
    return budget;
}

}  // namespace zrnomat
