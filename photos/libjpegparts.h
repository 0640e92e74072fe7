// SPDX-License-Identifier: GPL-3.0-or-later
// What every libjpeg decode in the project shares: the limits, an error
// manager that long-jumps back to the step that called libjpeg, why a decode
// stopped and the Czech words for it, and the CMYK conversion. The quiz's
// loader (and the checker through it) and the import's JPEG reader use these.
#pragma once

#include "photos/picturelimits.h"

#include <QString>
#include <QtGlobal>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace zrnomat {

// Caps libjpeg's whole-image buffers (progressive and multi-scan files).
// Debian's libjpeg has no backing store, so a file that needs more fails
// instead of taking the machine's memory: a 17 KB file can claim gigabytes.
// Decodes side by side share a smaller budget; one that needs more than that
// runs alone, and this cap is then what bounds it.
inline constexpr long kMaxJpegDecoderMemory = 512L * 1024 * 1024;

// Real progressive files have about ten scans. Every scan walks the whole
// image, so a few bytes per scan would otherwise buy minutes of work.
inline constexpr int kMaxJpegScans = 100;

// Rows asked of libjpeg at a time.
inline constexpr JDIMENSION kJpegRowBatch = 16;

// Format_RGB32 as libjpeg names it: writing those pixels straight from
// libjpeg saves a copy; the X byte comes out as 0xFF, which RGB32 requires.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
inline constexpr J_COLOR_SPACE kRgb32Space = JCS_EXT_BGRX;
#else
inline constexpr J_COLOR_SPACE kRgb32Space = JCS_EXT_XRGB;
#endif

enum class JpegStop {
    None,
    Error,    // error_exit; the code is in messageCode
    Warning,  // corrupt data
    TooManyScans,
    Cancelled,
};

// libjpeg's error manager and where it jumps to. cinfo.err points at
// `errors`, the first member, which is how the callbacks find the rest.
// Plain data only: the callbacks long-jump, so nothing here may need a
// destructor. Each step that calls into libjpeg sets `jump` itself, with
// setjmp in its own frame, and keeps only plain locals.
struct JpegTrap {
    jpeg_error_mgr errors{};
    std::jmp_buf jump{};
    JpegStop stop = JpegStop::None;
    int messageCode = 0;
};

// Gives `cinfo` the trap as its error manager: an error, and any warning
// (one already makes the file damaged; decoding on would only spend time on
// a picture nobody will see), jump to trap.jump; nothing is printed.
void UseJpegTrap(j_common_ptr cinfo, JpegTrap& trap);

// Jumps to the trap of `info` with `stop`, keeping libjpeg's last message code.
[[noreturn]] void JpegJumpOut(j_common_ptr info, JpegStop stop);

// Creates the decompressor, its whole-image buffers capped at
// kMaxJpegDecoderMemory, with `progress` (its monitor set) and reading from
// `source`. Called inside a step that has set its trap's jump.
void CreateJpegDecompress(j_decompress_ptr cinfo, jpeg_progress_mgr* progress, jpeg_source_mgr* source);

// A progress monitor's check: a file past kMaxJpegScans stops.
void StopPastMaxScans(j_common_ptr info);

// Why a decode stopped, sorted the way the reasons are worded.
enum class JpegTrouble {
    Cancelled,
    TooManyScans,
    CutShort,
    DamagedHeader,
    DamagedData,
    TooManyPixels,  // libjpeg's own limit on a side
    ZeroSize,
    OutOfMemory,
    Unsupported,
};

// `header`: the stop came while reading the header.
JpegTrouble TroubleOf(const JpegTrap& trap, bool header);

// The Czech reason for the troubles every reader words alike (cut short,
// damaged header or data, too many scans, out of memory); the others each
// reader words for what it does with the picture.
QString JpegTroubleText(JpegTrouble trouble);

// Asks libjpeg for RGB32 rows, or for CMYK ones (for CmykToRgb32) from a
// CMYK or YCCK file, which *cmyk then says; false for a colour space the
// quiz does not read.
bool AskRgb32Rows(j_decompress_ptr cinfo, bool* cmyk);

// CMYK rows as libjpeg gives them, to RGB32 in place. Adobe writes CMYK
// inverted (0 = full ink) and says so with its marker.
void CmykToRgb32(unsigned char* row, JDIMENSION width, bool inverted);

}  // namespace zrnomat
