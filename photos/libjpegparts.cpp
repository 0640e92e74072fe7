// SPDX-License-Identifier: GPL-3.0-or-later
#include "photos/libjpegparts.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

#include <jerror.h>

namespace zrnomat {

static_assert(std::is_standard_layout_v<JpegTrap>, "the callbacks reach the trap through its first member");

namespace {

JpegTrap& TrapOf(j_common_ptr info)
{
    return *reinterpret_cast<JpegTrap*>(info->err);
}

[[noreturn]] void OnError(j_common_ptr info)
{
    JpegJumpOut(info, JpegStop::Error);
}

void OnMessage(j_common_ptr info, int level)
{
    if (level >= 0) {
        return;  // trace output
    }
    JpegJumpOut(info, JpegStop::Warning);
}

void OnOutput(j_common_ptr)
{
    // The verdict reaches the user through the caller's reason, never stderr.
}

}  // namespace

void UseJpegTrap(j_common_ptr cinfo, JpegTrap& trap)
{
    cinfo->err = jpeg_std_error(&trap.errors);
    trap.errors.error_exit = OnError;
    trap.errors.emit_message = OnMessage;
    trap.errors.output_message = OnOutput;
}

void JpegJumpOut(j_common_ptr info, JpegStop stop)
{
    JpegTrap& trap = TrapOf(info);
    trap.stop = stop;
    trap.messageCode = info->err->msg_code;
    std::longjmp(trap.jump, 1);
}

void CreateJpegDecompress(j_decompress_ptr cinfo, jpeg_progress_mgr* progress, jpeg_source_mgr* source)
{
    jpeg_create_decompress(cinfo);
    cinfo->mem->max_memory_to_use = kMaxJpegDecoderMemory;
    cinfo->progress = progress;
    cinfo->src = source;
}

void StopPastMaxScans(j_common_ptr info)
{
    if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxJpegScans) {
        JpegJumpOut(info, JpegStop::TooManyScans);
    }
}

JpegTrouble TroubleOf(const JpegTrap& trap, bool header)
{
    switch (trap.stop) {
    case JpegStop::Cancelled:
        return JpegTrouble::Cancelled;
    case JpegStop::TooManyScans:
        return JpegTrouble::TooManyScans;
    case JpegStop::Warning:
        return trap.messageCode == JWRN_JPEG_EOF ? JpegTrouble::CutShort : JpegTrouble::DamagedData;
    case JpegStop::Error:
    case JpegStop::None:
        break;
    }
    switch (trap.messageCode) {
    case JERR_IMAGE_TOO_BIG:
        return JpegTrouble::TooManyPixels;
    case JERR_EMPTY_IMAGE:
        return JpegTrouble::ZeroSize;
    case JERR_OUT_OF_MEMORY:
    case JERR_NO_BACKING_STORE:
    case JERR_TFILE_CREATE:
        return JpegTrouble::OutOfMemory;
    case JERR_BAD_PRECISION:
    case JERR_NOT_COMPILED:
    case JERR_ARITH_NOTIMPL:
    case JERR_CONVERSION_NOTIMPL:
        return JpegTrouble::Unsupported;
    case JERR_INPUT_EOF:
        return JpegTrouble::CutShort;
    default:
        return header ? JpegTrouble::DamagedHeader : JpegTrouble::DamagedData;
    }
}

QString JpegTroubleText(JpegTrouble trouble)
{
    switch (trouble) {
    case JpegTrouble::TooManyScans:
        return QStringLiteral("progresivní obrázek má příliš mnoho průchodů (víc než %1)").arg(kMaxJpegScans);
    case JpegTrouble::CutShort:
        return QStringLiteral("soubor je neúplný, končí předčasně");
    case JpegTrouble::DamagedHeader:
        return QStringLiteral("hlavička obrázku je poškozená");
    case JpegTrouble::OutOfMemory:
        return QStringLiteral("dekódování by potřebovalo víc paměti, než je povoleno");
    default:
        return QStringLiteral("obrazová data jsou poškozená");
    }
}

bool AskRgb32Rows(j_decompress_ptr cinfo, bool* cmyk)
{
    *cmyk = false;
    switch (cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
        cinfo->out_color_space = kRgb32Space;
        return true;
    case JCS_CMYK:
    case JCS_YCCK:
        cinfo->out_color_space = JCS_CMYK;
        *cmyk = true;
        return true;
    default:
        return false;
    }
}

void CmykToRgb32(unsigned char* row, JDIMENSION width, bool inverted)
{
    for (JDIMENSION x = 0; x < width; ++x) {
        unsigned char* pixel = row + 4 * static_cast<std::size_t>(x);
        unsigned c = pixel[0];
        unsigned m = pixel[1];
        unsigned y = pixel[2];
        unsigned k = pixel[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        const std::uint32_t r = (c * k + 127) / 255;
        const std::uint32_t g = (m * k + 127) / 255;
        const std::uint32_t b = (y * k + 127) / 255;
        const std::uint32_t rgb32 = 0xFF000000u | (r << 16) | (g << 8) | b;
        std::memcpy(pixel, &rgb32, sizeof rgb32);
    }
}

}  // namespace zrnomat
