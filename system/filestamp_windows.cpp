// SPDX-License-Identifier: GPL-3.0-or-later
#include "photos/filestamp.h"

#include "system/files.h"

#include <algorithm>

#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace zrnomat {

namespace {

// FILETIME counts 100 ns from 1601; file stamps count ns from 1970.
qint64 Ns(LARGE_INTEGER time)
{
    constexpr qint64 kFrom1601 = 116'444'736'000'000'000;
    return (time.QuadPart - kFrom1601) * 100;
}

HANDLE HandleOf(int fd)
{
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

// NTFS and ReFS keep times in 100 ns, taken from a clock of some 16 ms
// ticks; a tenth of a second covers that. FAT keeps two seconds, exFAT ten
// milliseconds but is on the same sticks, shares their server's granularity
// and clock: two seconds for anything else.
qint64 TimestampTickNs(int fd)
{
    constexpr qint64 kFine = 100'000'000;
    constexpr qint64 kCoarse = 2'000'000'000;
    wchar_t name[MAX_PATH + 1] = {};
    if (!::GetVolumeInformationByHandleW(HandleOf(fd), nullptr, 0, nullptr, nullptr, nullptr, name, MAX_PATH + 1)) {
        return kCoarse;
    }
    const std::wstring system(name);
    return system == L"NTFS" || system == L"ReFS" ? kFine : kCoarse;
}

struct Times {
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
};

// The change time is NTFS's own, like Unix's ctime: a program that sets the
// modification time back does not set it.
Times TimesOf(int fd)
{
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandleEx(HandleOf(fd), FileBasicInfo, &basic, sizeof basic)) {
        return {};
    }
    Times times{Ns(basic.LastWriteTime), Ns(basic.ChangeTime)};
    // FAT has no change time.
    if (basic.ChangeTime.QuadPart == 0) {
        times.changedNs = times.modifiedNs;
    }
    return times;
}

}  // namespace

FileStamp StampFrom(const struct stat& info)
{
    return {static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino), static_cast<qint64>(info.st_size),
            static_cast<qint64>(info.st_mtime) * 1'000'000'000, static_cast<qint64>(info.st_ctime) * 1'000'000'000};
}

FileStamp StampFrom(int fd, const struct stat& info)
{
    FileStamp stamp{0, 0, static_cast<qint64>(info.st_size), 0, 0};
    BY_HANDLE_FILE_INFORMATION file{};
    if (::GetFileInformationByHandle(HandleOf(fd), &file)) {
        stamp.device = file.dwVolumeSerialNumber;
        stamp.inode = (static_cast<quint64>(file.nFileIndexHigh) << 32) | file.nFileIndexLow;
    }
    const Times times = TimesOf(fd);
    stamp.modifiedNs = times.modifiedNs;
    stamp.changedNs = times.changedNs;
    return stamp;
}

std::optional<FileStamp> StampOf(const QString& path)
{
    const int fd = OpenForReading(path);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    std::optional<FileStamp> stamp;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        stamp = StampFrom(fd, info);
    }
    ::_close(fd);
    return stamp;
}

qint64 WallClockNs()
{
    FILETIME now{};
    ::GetSystemTimePreciseAsFileTime(&now);
    LARGE_INTEGER time{};
    time.LowPart = now.dwLowDateTime;
    time.HighPart = static_cast<LONG>(now.dwHighDateTime);
    return Ns(time);
}

qint64 StampRacyUntil(int fd, const struct stat& info, qint64 takenNs)
{
    const qint64 tick = TimestampTickNs(fd);
    // As on Linux: a time far ahead was set by hand and would never settle.
    constexpr qint64 kClockAhead = 10'000'000'000;
    const FileStamp stamp = StampFrom(fd, info);
    qint64 until = 0;
    for (const qint64 changed : {stamp.modifiedNs, stamp.changedNs}) {
        if (changed >= takenNs - tick && changed <= takenNs + kClockAhead) {
            until = std::max(until, changed + tick);
        }
    }
    return until;
}

}  // namespace zrnomat
