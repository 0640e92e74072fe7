// SPDX-License-Identifier: GPL-3.0-or-later
#include "jpegsource.h"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

#include <jerror.h>

namespace zrnomat {

qint64 ReadChunk(FileSource& source)
{
    const std::size_t wanted = static_cast<std::size_t>(std::min<qint64>(source.left, kReadChunk));
    std::size_t done = 0;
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
    source.left -= static_cast<qint64>(done);
    source.manager.next_input_byte = source.buffer;
    source.manager.bytes_in_buffer = done;
    return static_cast<qint64>(done);
}

namespace {

FileSource& FileSourceOf(j_decompress_ptr cinfo)
{
    return *reinterpret_cast<FileSource*>(cinfo->src);
}

void InitFileSource(j_decompress_ptr)
{
    // The first chunk is already in the buffer: the caller read it to check
    // the start marker.
}

boolean FillFromFile(j_decompress_ptr cinfo)
{
    FileSource& source = FileSourceOf(cinfo);
    const qint64 count = ReadChunk(source);
    if (count < 0) {
        // A failing disk is not a damaged photograph.
        source.readFailed = true;
        ERREXIT(cinfo, JERR_FILE_READ);
    }
    if (count == 0) {
        // As jpeg_stdio_src does; the warning marks the file damaged.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        source.buffer[0] = 0xFF;
        source.buffer[1] = JPEG_EOI;
        source.manager.next_input_byte = source.buffer;
        source.manager.bytes_in_buffer = 2;
    }
    return TRUE;
}

void SkipInFile(j_decompress_ptr cinfo, long count)
{
    if (count <= 0) {
        return;
    }
    jpeg_source_mgr* src = cinfo->src;
    while (static_cast<unsigned long>(count) > src->bytes_in_buffer) {
        count -= static_cast<long>(src->bytes_in_buffer);
        FillFromFile(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

void TermFileSource(j_decompress_ptr)
{
}

}  // namespace

void InstallFileSource(FileSource& source)
{
    source.manager.init_source = InitFileSource;
    source.manager.fill_input_buffer = FillFromFile;
    source.manager.skip_input_data = SkipInFile;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = TermFileSource;
}

}  // namespace zrnomat
