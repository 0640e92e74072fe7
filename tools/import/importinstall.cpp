// SPDX-License-Identifier: GPL-3.0-or-later
// The install stage: the finished temporary folder becomes obr, and the set
// it replaces is kept beside it.
#include "tools/import/importstages.h"

#include "tools/check/namebytes.h"
#include "tools/check/photocheck.h"

#include <QDir>
#include <QFile>

#include <QSet>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>

namespace zrnomat {

namespace {

const QString kOldSuffix = QStringLiteral("-old");

bool Exchange(const QByteArray& a, const QByteArray& b)
{
    return ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0;
}

bool ExchangeUnsupported()
{
    return errno == EINVAL || errno == ENOSYS || errno == ENOTSUP;
}

// Without an exchange: `b` is moved aside first, so an interruption between
// the renames still loses nothing; a later import names what it left.
bool ExchangeInSteps(const QString& a, const QString& b)
{
    const QString aside = a + kOldSuffix;
    if (!QDir().rename(b, aside)) {
        return false;
    }
    if (!QDir().rename(a, b)) {
        QDir().rename(aside, b);
        return false;
    }
    return QDir().rename(aside, a);
}

}  // namespace

bool ExchangeFolders(const QString& a, const QString& b)
{
    if (Exchange(QFile::encodeName(a), QFile::encodeName(b))) {
        return true;
    }
    return ExchangeUnsupported() && ExchangeInSteps(a, b);
}

// Swaps the finished set in with one system call where the file system allows
// it, so that obr is never absent; the old set ends up in the temporary
// folder, which then becomes the previous set.
bool InstallSet(const QString& tempPath, const QString& obrPath, bool replacing, const QString& previousPath)
{
    const QByteArray from = QFile::encodeName(tempPath);
    const QByteArray to = QFile::encodeName(obrPath);
    if (!replacing) {
        return ::rename(from.constData(), to.constData()) == 0;
    }
    if (!ExchangeFolders(tempPath, obrPath)) {
        return false;
    }
    if (previousPath.isEmpty()) {
        RemoveTree(from);
        return true;
    }
    // The set kept before goes once the new one is in: there is always one.
    const QString older = tempPath + QStringLiteral("-older");
    const bool hadPrevious = QDir().rename(previousPath, older);
    if (!QDir().rename(tempPath, previousPath)) {
        if (hadPrevious) {
            QDir().rename(older, previousPath);
        }
        RemoveTree(from);
        return true;
    }
    if (hadPrevious) {
        RemoveTree(QFile::encodeName(older));
    }
    return true;
}

namespace {

QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

QStringList PlacesLost(const QString& oldRoot, const ConversionOutcome& outcome, const QString& demoObrPath)
{
    const PhotoCheck check = CheckPhotoFolder(oldRoot, 0);
    if (!check.obrFound || check.obrMisnamed) {
        return {};
    }
    QSet<QString> faults;
    for (const PhotoFault& fault : check.faults) {
        faults.insert(fault.path);
    }
    QSet<QString> kept;
    for (const PlacedPhoto& photo : outcome.placed) {
        kept.insert(photo.target);
    }
    const QDir root(oldRoot);
    const QDir demo(demoObrPath);
    QStringList own;
    for (int item = 0; item < kItemCount; ++item) {
        QSet<QByteArray> seen;  // a repeat of a photograph before it is none of its own
        for (int folder = 0; folder < kFolderCount; ++folder) {
            if (!IsPictureAvailable(item, folder)) {
                continue;
            }
            const QString target = QStringLiteral("obr/%1/%2.jpg").arg(folder).arg(item);
            if (faults.contains(target)) {
                continue;
            }
            const QByteArray bytes = Contents(root.filePath(target));
            const bool standIn = !demoObrPath.isEmpty() && bytes == Contents(demo.filePath(target.mid(4)));
            if (bytes.isEmpty() || standIn || seen.contains(bytes)) {
                continue;
            }
            seen.insert(bytes);
            own << target;
        }
    }
    if (static_cast<std::size_t>(own.size()) <= outcome.placed.size()) {
        return {};
    }
    QStringList lost;
    for (const QString& target : own) {
        if (!kept.contains(target)) {
            lost << target;
        }
    }
    return lost;
}

}  // namespace zrnomat
