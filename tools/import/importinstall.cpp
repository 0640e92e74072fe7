// SPDX-License-Identifier: GPL-3.0-or-later
// The install stage: the finished temporary folder becomes obr.
#include "tools/import/importstages.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>

namespace zrnomat {

namespace {

const QString kOldSuffix = QStringLiteral("-old");

}  // namespace

// Swaps the finished set in with one system call where the file system allows
// it, so that obr is never absent; the old set ends up in the temporary
// folder, which is removed afterwards.
bool InstallSet(const QString& tempPath, const QString& obrPath, bool replacing)
{
    const QByteArray from = QFile::encodeName(tempPath);
    const QByteArray to = QFile::encodeName(obrPath);
    if (!replacing) {
        return ::rename(from.constData(), to.constData()) == 0;
    }
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // Without an exchange: the old set is moved aside first, so an
    // interruption between the two renames still loses nothing.
    const QString aside = tempPath + kOldSuffix;
    if (!QDir().rename(obrPath, aside)) {
        return false;
    }
    if (!QDir().rename(tempPath, obrPath)) {
        QDir().rename(aside, obrPath);
        return false;
    }
    QDir(aside).removeRecursively();
    return true;
}

}  // namespace zrnomat
