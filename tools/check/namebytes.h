// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// File names as the bytes on disk, not as QDir sees them: QDir skips a name
// that is not UTF-8 without a word, and a Windows zip unpacked here gives
// CP1250 or CP852 bytes. Shared by the checker and the import.

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

#include <sys/types.h>

namespace zrnomat {

struct ReadableName {
    QString text;      // decoded; never shown without EscapedForReport
    QString encoding;  // empty for UTF-8, else "CP1250" or "CP852"
};

// UTF-8 when the bytes are UTF-8; otherwise the Czech Windows code page
// (CP1250) unless the old DOS one (CP852) reads as more Czech letters.
ReadableName DecodeFileName(const QByteArray& bytes);

// Control characters as \n, \t or \xNN (and Unicode line breaks as \u2028),
// so that a name cannot break a report's line or fake one.
QString EscapedForReport(const QString& text);

// A name as a report prints it: escaped, and saying when it was converted.
QString ShownName(const QString& path, const QString& encoding);

struct FolderEntry {
    QByteArray bytes;  // the name as stored
    ReadableName name;
    bool statOk = false;  // stat() through links succeeded
    mode_t mode = 0;      // of what a link leads to, when statOk
    bool isLink = false;
    int statError = 0;  // errno of stat() when !statOk
    dev_t device = 0;
    ino_t inode = 0;
};

// Every entry but "." and "..", in the order of their bytes; nullopt and
// errno in *error when the folder cannot be read.
std::optional<std::vector<FolderEntry>> ListFolder(const QByteArray& path, int* error = nullptr);

QByteArray JoinPath(const QByteArray& folder, const QByteArray& name);

// Removes a folder and everything in it, links not followed; unlike
// QDir::removeRecursively, names that are not UTF-8 go too.
bool RemoveTree(const QByteArray& path);

}  // namespace zrnomat
