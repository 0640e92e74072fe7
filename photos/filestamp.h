// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

#include <sys/stat.h>

namespace zrnomat {

// One version of a file, as far as the system can tell: a rewrite, a
// replacement, a touch or a chmod changes it. The inode change time is
// the kernel's own and no tool sets it back, so a rewrite whose size and
// modification time were restored still shows.
struct FileStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The path opened for reading and fstat'ed, without reading a byte: nothing
// when the file cannot be opened (removed, or no longer readable) or is no
// regular file.
std::optional<FileStamp> StampOf(const QString& path);

// The stamp of what an fstat or stat gave.
FileStamp StampFrom(const struct stat& info);

// The stamp of the open file `fd`, which fstat gave `info` for. Windows
// keeps the change time out of fstat's reach; on Linux it is StampFrom(info).
FileStamp StampFrom(int fd, const struct stat& info);

// Realtime clock, as file times are kept.
qint64 WallClockNs();

// Until when a stamp taken from `info`, on the file system of `fd`, at
// `takenNs` (WallClockNs) may be shared by a later version: a change within
// one timestamp tick of the file system leaves every field as it was. 0
// when the file last changed well before: the stamp is settled. Like git's
// "racily clean" index entries, such a stamp is to be taken again later.
qint64 StampRacyUntil(int fd, const struct stat& info, qint64 takenNs);

}  // namespace zrnomat
