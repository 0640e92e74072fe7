// SPDX-License-Identifier: GPL-3.0-or-later
#include "photos/jpegsource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include <jerror.h>

namespace zrnomat {

namespace {

// Feeds libjpeg compressed bytes through a state machine that follows the file's markers and can
// drop whole scans before libjpeg sees them. UseFile or UseMemory installs the callbacks;
// FillBuffer then runs Produce, which gets raw chunks from Refill and ReadChunk and sets one
// window: a stretch of the chunk itself, the bytes gathered in held, or scan data copied into
// window. The state stays in JpegSource between calls, so a marker, length or scan header may be
// split across chunks. A window must be used up before the next is asked for, as the buffers are
// reused.
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

constexpr JOCTET kSos = 0xDA;

JpegSource& SourceOf(j_decompress_ptr cinfo)
{
    return *reinterpret_cast<JpegSource*>(cinfo->src);
}

// Markers without a length.
bool IsStandalone(JOCTET code)
{
    // TEM is 0x01; 0xD0 to 0xD9 are the restart markers, SOI and EOI. Taken for a segment, one of
    // these would swallow the next two bytes as its length.
    return code == 0x01 || (code >= 0xD0 && code <= JPEG_EOI);
}

// 0xFF followed by these stays inside a scan's data: a stuffed zero or a
// restart marker.
bool ContinuesData(JOCTET code)
{
    return code == 0x00 || (code >= 0xD0 && code <= 0xD7);
}

// ERREXIT does not return, so the flag is set first: it is what tells a call-off from a decode
// error afterwards.
void ThrowIfCancelled(j_decompress_ptr cinfo, JpegSource& source)
{
    if (source.cancel != nullptr && source.cancel->load(std::memory_order_relaxed)) {
        source.cancelled = true;
        ERREXIT(cinfo, JERR_CANT_SUSPEND);
    }
}

// Makes raw bytes available; false at the end of the data.
bool Refill(j_decompress_ptr cinfo, JpegSource& source)
{
    if (source.rawLeft > 0) {
        return true;
    }
    // Dropped scans are read here without libjpeg's progress monitor, so a
    // call-off is looked at every chunk as well.
    ThrowIfCancelled(cinfo, source);
    const qint64 count = ReadChunk(source);
    if (count < 0) {
        // A failing disk is not a damaged photograph.
        source.readFailed = true;
        ERREXIT(cinfo, JERR_FILE_READ);
    }
    return count > 0;
}

void Consume(JpegSource& source, std::size_t count)
{
    source.raw += count;
    source.rawLeft -= count;
}

// Lends libjpeg part of the chunk without copying. The bytes count as consumed at once, yet stay
// readable until the next ReadChunk, which comes only with a later fill call.
void HandRaw(JpegSource& source, std::size_t count)
{
    source.manager.next_input_byte = source.raw;
    source.manager.bytes_in_buffer = count;
    Consume(source, count);
}

// Only the size is reset: libjpeg still reads the bytes in held, and the next marker is gathered
// from index 0.
void HandHeld(JpegSource& source)
{
    source.manager.next_input_byte = source.held;
    source.manager.bytes_in_buffer = source.heldSize;
    source.heldSize = 0;
}

// Callers keep within the 64 bytes: a marker with its length takes four, and a scan header is
// gathered only if all of it fits.
void Hold(JpegSource& source, JOCTET byte)
{
    source.held[source.heldSize++] = byte;
}

// A whole scan header is held: pass it, or drop it with its data.
bool DropScan(const JpegSource& source)
{
    if (!source.dcOnly) {
        return false;
    }
    // held has 0xFF, the code and two length bytes before this. For three components the length is
    // 6 + 2 * 3 = 12, the spectral start is header[7] and the approximation byte header[9].
    const JOCTET* header = source.held + 4;
    const std::size_t length = source.heldSize - 2;
    const std::size_t components = length >= 3 ? header[0] : 0;
    if (components < 1 || components > 4 || length != 6 + 2 * components) {
        return false;  // libjpeg names the fault
    }
    const JOCTET spectralStart = header[1 + 2 * components];
    const JOCTET refinement = header[3 + 2 * components] >> 4;
    // A start of 0 with a high nibble of 0 is a first DC scan, or a sequential scan with all its
    // coefficients, and stays. A start of 1 or more is an AC scan and goes.
    return spectralStart != 0 || (refinement != 0 && !source.dcRefinement);
}

// A scan about to be passed: notes which components' DC it brings.
void NoteScan(JpegSource& source)
{
    const JOCTET* header = source.held + 4;
    const std::size_t length = source.heldSize - 2;
    const std::size_t components = length >= 3 ? header[0] : 0;
    if (components < 1 || components > 4 || length != 6 + 2 * components) {
        return;
    }
    if (header[1 + 2 * components] != 0) {
        return;  // AC coefficients
    }
    const JOCTET approximation = header[3 + 2 * components];
    for (std::size_t i = 0; i < components; ++i) {
        const JOCTET id = header[1 + 2 * i];
        if ((approximation >> 4) == 0) {
            source.dcFirst.set(id);
        }
        if ((approximation & 0x0F) == 0) {
            source.dcFull.set(id);
        }
    }
}

// At the end of a passed scan's data: whether the slot has all it decodes.
// libjpeg takes the end marker in place of the scans left out; they stay
// unread, not just unscanned.
bool WantsNoMoreScans(const JpegSource& source)
{
    if (!source.dcOnly || source.componentCount == 0) {
        return false;
    }
    const std::bitset<256>& done = source.dcRefinement ? source.dcFull : source.dcFirst;
    for (int i = 0; i < source.componentCount; ++i) {
        if (!done.test(source.components[i])) {
            return false;
        }
    }
    return true;
}

// Copies a scan's entropy-coded data into the window, until the window is
// full or a marker ends the data. So the windows start where the data starts
// and are full up to its end, wherever the chunks end (see kDataWindow).
bool HandData(j_decompress_ptr cinfo, JpegSource& source)
{
    std::size_t size = 0;
    while (size < kDataWindow && Refill(cinfo, source)) {
        if (source.part == StreamPart::DataFF) {
            const JOCTET code = source.raw[0];
            if (code == 0xFF) {
                Consume(source, 1);  // fill byte
                continue;
            }
            if (!ContinuesData(code)) {
                if (WantsNoMoreScans(source)) {
                    source.heldSize = 0;
                    source.part = StreamPart::Ended;
                } else {
                    source.part = StreamPart::MarkerCode;  // the 0xFF held starts it
                }
                break;
            }
            if (size + 2 > kDataWindow) {
                break;
            }
            source.window[size++] = 0xFF;
            source.window[size++] = code;
            source.heldSize = 0;
            Consume(source, 1);
            source.part = StreamPart::Data;
            continue;
        }
        const std::size_t limit = std::min(source.rawLeft, kDataWindow - size);
        const auto* ff = static_cast<const JOCTET*>(std::memchr(source.raw, 0xFF, limit));
        const std::size_t count = ff != nullptr ? static_cast<std::size_t>(ff - source.raw) : limit;
        std::memcpy(source.window + size, source.raw, count);
        size += count;
        Consume(source, count);
        if (ff != nullptr) {
            Consume(source, 1);
            source.heldSize = 0;
            Hold(source, 0xFF);
            source.part = StreamPart::DataFF;
        }
    }
    if (size == 0) {
        return false;
    }
    source.manager.next_input_byte = source.window;
    source.manager.bytes_in_buffer = size;
    return true;
}

// Drops entropy-coded data up to the next marker or the end of the chunk.
void SkipData(JpegSource& source)
{
    while (source.rawLeft > 0) {
        const auto* ff = static_cast<const JOCTET*>(std::memchr(source.raw, 0xFF, source.rawLeft));
        if (ff == nullptr) {
            Consume(source, source.rawLeft);
            return;
        }
        // Stops at the 0xFF, not behind it, because the Markers state expects to find it at
        // raw[0].
        Consume(source, static_cast<std::size_t>(ff - source.raw));
        std::size_t next = 1;
        while (next < source.rawLeft && source.raw[next] == 0xFF) {
            ++next;
        }
        // The chunk ends before the code does, so the state has to remember that a 0xFF was seen.
        if (next == source.rawLeft) {
            Consume(source, next);
            source.part = StreamPart::SkippedFF;
            return;
        }
        if (!ContinuesData(source.raw[next])) {
            source.part = StreamPart::Markers;
            return;
        }
        Consume(source, next + 1);
    }
}

// Sets the next window for libjpeg; false at the end of the data.
bool Produce(j_decompress_ptr cinfo, JpegSource& source)
{
    for (;;) {
        if (source.part == StreamPart::Ended) {
            source.manager.next_input_byte = kEndOfImage;
            source.manager.bytes_in_buffer = sizeof kEndOfImage;
            return true;
        }
        if (!Refill(cinfo, source)) {
            if (source.heldSize > 0) {
                HandHeld(source);  // cut short: libjpeg tells how
                return true;
            }
            return false;
        }
        switch (source.part) {
        case StreamPart::Markers: {
            if (source.raw[0] != 0xFF) {
                // Not a marker where one belongs: libjpeg names the fault.
                const std::size_t limit = source.rawLeft;
                const void* ff = std::memchr(source.raw, 0xFF, limit);
                HandRaw(source,
                        ff != nullptr ? static_cast<std::size_t>(static_cast<const JOCTET*>(ff) - source.raw) : limit);
                return true;
            }
            source.heldSize = 0;
            Hold(source, 0xFF);
            Consume(source, 1);
            source.part = StreamPart::MarkerCode;
            break;
        }
        case StreamPart::MarkerCode: {
            const JOCTET code = source.raw[0];
            Consume(source, 1);
            if (code == 0xFF) {
                break;  // fill byte
            }
            Hold(source, code);
            if (IsStandalone(code) || code == 0x00) {
                source.part = StreamPart::Markers;
                HandHeld(source);
                return true;
            }
            source.part = StreamPart::Length;
            break;
        }
        case StreamPart::Length: {
            Hold(source, source.raw[0]);
            Consume(source, 1);
            if (source.heldSize < 4) {
                break;
            }
            const std::size_t length = (std::size_t{source.held[2]} << 8) | source.held[3];
            if (source.held[1] == kSos && length >= 2 && length + 2 <= sizeof source.held) {
                source.part = StreamPart::ScanHeader;
                break;
            }
            source.segmentLeft = length >= 2 ? length - 2 : 0;
            source.part = source.segmentLeft > 0 ? StreamPart::Segment : StreamPart::Markers;
            HandHeld(source);
            return true;
        }
        case StreamPart::ScanHeader: {
            const std::size_t length = (std::size_t{source.held[2]} << 8) | source.held[3];
            const std::size_t wanted = std::min(length + 2 - source.heldSize, source.rawLeft);
            std::memcpy(source.held + source.heldSize, source.raw, wanted);
            source.heldSize += wanted;
            Consume(source, wanted);
            if (source.heldSize < length + 2) {
                break;
            }
            if (DropScan(source)) {
                source.heldSize = 0;
                source.part = StreamPart::Skipped;
                break;
            }
            NoteScan(source);
            source.part = StreamPart::Data;
            HandHeld(source);
            return true;
        }
        case StreamPart::Segment: {
            const std::size_t count = std::min(source.segmentLeft, source.rawLeft);
            source.segmentLeft -= count;
            if (source.segmentLeft == 0) {
                source.part = StreamPart::Markers;
            }
            HandRaw(source, count);
            return true;
        }
        case StreamPart::Data:
        case StreamPart::DataFF:
            if (HandData(cinfo, source)) {
                return true;
            }
            break;  // a marker follows, or the file ends
        case StreamPart::Skipped:
            SkipData(source);
            break;
        case StreamPart::Ended:
            break;  // handled above
        case StreamPart::SkippedFF: {
            const JOCTET code = source.raw[0];
            if (code == 0xFF || ContinuesData(code)) {
                Consume(source, 1);
                if (code != 0xFF) {
                    source.part = StreamPart::Skipped;
                }
                break;
            }
            source.heldSize = 0;
            Hold(source, 0xFF);
            source.part = StreamPart::MarkerCode;
            break;
        }
        }
    }
}

// An empty window makes libjpeg call FillBuffer for its first byte. The raw fields are left alone,
// so a chunk the caller has already read is not lost.
void InitSource(j_decompress_ptr cinfo)
{
    JpegSource& source = SourceOf(cinfo);
    source.manager.next_input_byte = nullptr;
    source.manager.bytes_in_buffer = 0;
}

boolean FillBuffer(j_decompress_ptr cinfo)
{
    JpegSource& source = SourceOf(cinfo);
    // Refill looks at the flag only when it needs a new chunk, and one chunk can serve many
    // windows.
    ThrowIfCancelled(cinfo, source);
    if (!Produce(cinfo, source)) {
        // As jpeg_stdio_src does; the warning marks the file damaged.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        // An end marker lets libjpeg finish with what it has instead of asking for more again and
        // again.
        source.manager.next_input_byte = kEndOfImage;
        source.manager.bytes_in_buffer = sizeof kEndOfImage;
    }
    return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count)
{
    if (count <= 0) {
        return;
    }
    jpeg_source_mgr* src = cinfo->src;
    // Skipping 100 bytes with 30 in the window uses those up and carries 70 into the next. Past
    // the end of the data each refill still brings two bytes, so the loop ends.
    while (static_cast<unsigned long>(count) > src->bytes_in_buffer) {
        count -= static_cast<long>(src->bytes_in_buffer);
        src->bytes_in_buffer = 0;
        FillBuffer(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

// Nothing is released here: the buffers belong to the caller, and the descriptor is left open.
void TermSource(j_decompress_ptr)
{
}

void Install(JpegSource& source)
{
    source.manager.init_source = InitSource;
    source.manager.fill_input_buffer = FillBuffer;
    source.manager.skip_input_data = SkipInput;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = TermSource;
}

}  // namespace

void UseFile(JpegSource& source, int fd, qint64 size, JOCTET* buffers)
{
    source.fd = fd;
    source.fileLeft = size;
    source.buffer = buffers;
    source.window = buffers + kReadChunk;
    Install(source);
}

// fd keeps its default of -1, by which ReadChunk tells memory from a file. The bytes must outlast
// the decode, since windows can point straight into them.
void UseMemory(JpegSource& source, std::span<const unsigned char> bytes, JOCTET* window)
{
    source.window = window;
    source.memory = bytes.data();
    source.memoryLeft = bytes.size();
    Install(source);
}

qint64 ReadChunk(JpegSource& source)
{
    if (source.fd < 0) {
        const std::size_t count = std::min(source.memoryLeft, kReadChunk);
        source.raw = source.memory;
        source.rawLeft = count;
        source.memory += count;
        source.memoryLeft -= count;
        return static_cast<qint64>(count);
    }
    // At fileLeft 0 nothing is wanted, the loop is passed over and the 0 returned means the end.
    const std::size_t wanted = static_cast<std::size_t>(std::min<qint64>(source.fileLeft, kReadChunk));
    std::size_t done = 0;
    // read may return less than asked, so the chunk is filled up; only the end of the file leaves
    // it short.
    while (done < wanted) {
        const ssize_t count = ::read(source.fd, source.buffer + done, wanted - done);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (count == 0) {
            break;  // the file shrank since fstat
        }
        done += static_cast<std::size_t>(count);
    }
    source.fileLeft -= static_cast<qint64>(done);
    source.raw = source.buffer;
    source.rawLeft = done;
    return static_cast<qint64>(done);
}

}  // namespace zrnomat
