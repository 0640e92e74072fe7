// SPDX-License-Identifier: GPL-3.0-or-later
// libjpeg's source manager: a file streamed in chunks or a block of memory,
// handed to libjpeg the same way, with the scans a small picture does not
// need left out.
#pragma once

#include <QtGlobal>

#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdio>
#include <span>

#include <jpeglib.h>

namespace zrnomat {

// Files are streamed in chunks rather than read whole, so what a decode holds
// is set by the decoder, not by the photograph's size (seven 24 MP files in
// one refresh would otherwise hold 60 MB of compressed bytes). A read error
// still fails the load as unreadable; only a real end of file reads as a
// photograph cut short. Memory is walked in the same chunks.
inline constexpr std::size_t kReadChunk = 64 * 1024;

// A scan's entropy-coded data reaches libjpeg in windows of this size,
// copied out of the chunks, starting where the data starts; only the last
// window is shorter, ending where the data ends. libjpeg-turbo decodes the
// last few hundred bytes of each buffer it is handed on its slow Huffman
// path, which warns of a bad code, and the rest on its fast path, which reads
// a bad code as zero without a word. With windows placed by the data alone,
// those bytes are the same whether the file comes from disk or from memory,
// however it is padded and wherever its chunks end: one verdict per file.
inline constexpr std::size_t kDataWindow = 64 * 1024;

// What a file source needs, owned by its caller: a chunk and a window.
inline constexpr std::size_t kFileBuffers = kReadChunk + kDataWindow;

// Where the source is in the file's marker structure. It follows the
// segments itself, so that it can leave out whole scans before libjpeg sees
// their headers.
enum class StreamPart : unsigned char {
    Markers,     // where a marker belongs
    MarkerCode,  // after 0xFF (held), before the code
    Length,      // a segment's marker and length, gathered in `held`
    ScanHeader,  // a scan's header, gathered in `held`
    Segment,     // passing a segment's payload
    Data,        // passing a scan's entropy-coded data
    DataFF,      // inside passed data, after 0xFF (held)
    Skipped,     // dropping a scan's entropy-coded data
    SkippedFF,   // inside dropped data, after 0xFF at the end of a chunk
    Ended,       // every scan wanted is in: the rest of the file stays unread
};

// The first member is what libjpeg sees, so the callbacks get back to the
// rest through cinfo->src. Plain data only: the callbacks long-jump.
struct JpegSource {
    jpeg_source_mgr manager{};

    // The raw bytes, a chunk at a time: from `fd` into `buffer`, or from
    // `memory`.
    int fd = -1;
    qint64 fileLeft = 0;       // bytes up to the size fstat gave; a file that grows is cut there
    JOCTET* buffer = nullptr;  // kReadChunk bytes, owned by the caller
    JOCTET* window = nullptr;  // kDataWindow bytes, owned by the caller
    const JOCTET* memory = nullptr;
    std::size_t memoryLeft = 0;
    const JOCTET* raw = nullptr;  // what is left of the current chunk
    std::size_t rawLeft = 0;
    bool readFailed = false;

    std::atomic<bool>* cancel = nullptr;
    bool cancelled = false;

    // Set before the first scan's data: drop every scan but the DC ones
    // (and, unless `dcRefinement`, the DC refinement scans too), and end the
    // file once every one of the `components` has the DC it is decoded with.
    bool dcOnly = false;
    bool dcRefinement = false;
    unsigned char components[4]{};  // ids, as the frame header gives them
    int componentCount = 0;
    // Of the scans passed so far, by component id: those with a first DC
    // scan, and those whose DC is at full precision.
    std::bitset<256> dcFirst;
    std::bitset<256> dcFull;

    StreamPart part = StreamPart::Markers;
    std::size_t segmentLeft = 0;
    JOCTET held[64]{};
    std::size_t heldSize = 0;
};

// Sets the callbacks for a file of `size` bytes open at `fd`, with
// kFileBuffers bytes of `buffers`. The caller reads the first chunk itself
// (ReadChunk), to check the start marker.
void UseFile(JpegSource& source, int fd, qint64 size, JOCTET* buffers);
// The same over memory, with a window of kDataWindow bytes.
void UseMemory(JpegSource& source, std::span<const unsigned char> bytes, JOCTET* window);

// The next raw chunk; its size, 0 at the end, -1 with errno on an I/O error.
// Only an interrupted read is retried.
qint64 ReadChunk(JpegSource& source);

}  // namespace zrnomat
