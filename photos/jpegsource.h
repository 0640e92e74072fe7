// SPDX-License-Identifier: GPL-3.0-or-later
// libjpeg's source manager over an open file, streamed in chunks.
#pragma once

#include <QtGlobal>

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

namespace zrnomat {

// Files are streamed in chunks rather than read whole, so what a decode holds
// is set by the decoder, not by the photograph's size (seven 24 MP files in
// one refresh would otherwise hold 60 MB of compressed bytes). A read error
// still fails the load as unreadable; only a real end of file reads as a
// photograph cut short.
inline constexpr std::size_t kReadChunk = 64 * 1024;

// libjpeg's source for an open file. The first member is what libjpeg sees,
// so the callbacks get back to the rest through cinfo->src.
struct FileSource {
    jpeg_source_mgr manager{};
    int fd = -1;
    qint64 left = 0;  // bytes up to the size fstat gave; a file that grows is cut there
    bool readFailed = false;
    JOCTET* buffer = nullptr;  // kReadChunk bytes, owned by the caller
};

// Reads until the buffer is full or the file ends; -1 with errno on an I/O
// error. Only an interrupted call is retried. Leaves what it read for libjpeg.
qint64 ReadChunk(FileSource& source);

// Sets the callbacks; the caller reads the first chunk itself.
void InstallFileSource(FileSource& source);

}  // namespace zrnomat
