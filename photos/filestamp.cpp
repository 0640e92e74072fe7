// SPDX-License-Identifier: GPL-3.0-or-later
#include "filestamp.h"

#include <QFile>

#include <sys/stat.h>

namespace zrnomat {

// Turns stat results into stamps that compare by value, whether looked up by path or already at
// hand.
FileStamp StampFrom(const struct stat& info)
{
    // Seconds are widened to 64 bits before multiplying: 2 s and 5 ns give 2000000005.
    return {static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino), static_cast<qint64>(info.st_size),
            static_cast<qint64>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

std::optional<FileStamp> StampOf(const QString& path)
{
    struct stat info {};
    // stat follows symbolic links, so a link gets its target's stamp.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return std::nullopt;
    }
    return StampFrom(info);
}

}  // namespace zrnomat
