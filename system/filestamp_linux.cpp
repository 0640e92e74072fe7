// SPDX-License-Identifier: GPL-3.0-or-later
#include "photos/filestamp.h"

#include <QFile>

#include <algorithm>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace zrnomat {

namespace {

qint64 Ns(const timespec& time)
{
    return static_cast<qint64>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Local file systems that keep times in nanoseconds still take them from
// the kernel's coarse clock, a few milliseconds a tick; a tenth of a second
// covers that with room. Anything else (FAT keeps two seconds, network
// shares their server's granularity and clock) gets two seconds.
qint64 TimestampTickNs(int fd)
{
    constexpr qint64 kFine = 100'000'000;
    constexpr qint64 kCoarse = 2'000'000'000;
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0) {
        return kCoarse;
    }
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x58465342UL:  // XFS
    case 0x9123683EUL:  // Btrfs
    case 0x01021994UL:  // tmpfs
    case 0xF2F52010UL:  // F2FS
    case 0x794C7630UL:  // overlayfs
    case 0x2FC12FC1UL:  // ZFS
        return kFine;
    default:
        return kCoarse;
    }
}

}  // namespace

FileStamp StampFrom(const struct stat& info)
{
    return {static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino), static_cast<qint64>(info.st_size),
            Ns(info.st_mtim), Ns(info.st_ctim)};
}

FileStamp StampFrom(int fd, const struct stat& info)
{
    (void)fd;
    return StampFrom(info);
}

std::optional<FileStamp> StampOf(const QString& path)
{
    // Opened, not only stat'ed: a file made unreadable keeps its stamp but
    // can no longer be shown. Non-blocking, as a FIFO put in its place
    // must not hold the refresh.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    const bool stated = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (!stated) {
        return std::nullopt;
    }
    return StampFrom(info);
}

qint64 WallClockNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return Ns(now);
}

qint64 StampRacyUntil(int fd, const struct stat& info, qint64 takenNs)
{
    const qint64 tick = TimestampTickNs(fd);
    // A write stamps the present, or a little ahead on a share whose clock
    // runs fast; a time far ahead was set by hand (touch -d, a copy keeping
    // a wrong camera clock's time) and would never settle.
    constexpr qint64 kClockAhead = 10'000'000'000;
    qint64 until = 0;
    for (const qint64 changed : {Ns(info.st_mtim), Ns(info.st_ctim)}) {
        if (changed >= takenNs - tick && changed <= takenNs + kClockAhead) {
            until = std::max(until, changed + tick);
        }
    }
    return until;
}

}  // namespace zrnomat
