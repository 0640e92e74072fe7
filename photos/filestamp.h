// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

struct stat;

namespace zrnomat {

// One version of a file: a rewrite, a replacement or a touch changes it.
struct FileStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// One stat of the path, following links as opening it does; nothing when the
// stat fails.
std::optional<FileStamp> StampOf(const QString& path);

// The stamp of what an fstat or stat gave.
FileStamp StampFrom(const struct stat& info);

}  // namespace zrnomat
