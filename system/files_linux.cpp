// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/files.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace zrnomat {

int OpenForReading(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

bool IsLink(const QString& path)
{
    struct stat link {};
    // lstat looks at the entry itself and does not follow it, so a dangling link counts too; a
    // name that cannot be examined is no link.
    return ::lstat(QFile::encodeName(path).constData(), &link) == 0 && S_ISLNK(link.st_mode);
}

}  // namespace zrnomat
