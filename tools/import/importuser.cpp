// SPDX-License-Identifier: GPL-3.0-or-later
// A set for this user alone: their own data folder and their own menu
// entries, which start the quiz there. The quiz itself only reads obr from
// its working directory, so the entries' Path= is all it takes.
#include "tools/import/importstages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace zrnomat {

namespace {

// Marks an entry as this tool's, so that nothing else of the user's is
// overwritten or removed.
const QString kOwnMark = QStringLiteral("X-Zrnomat-Own-Photos=true");

struct Edition {
    const char* id;
    const char* program;
    const char* name;
};
constexpr Edition kEditions[] = {
    {"cz.zrnomat.Yellow", "zrnomat-yellow", "Zrnomat (žlutý)"},
    {"cz.zrnomat.Black", "zrnomat-black", "Zrnomat (černý)"},
};

QString Writable()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

// The system's data folders, not this user's: the demonstration set and the
// installed entries lie there.
QStringList SystemDataFolders()
{
    QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    folders.removeAll(Writable());
    // Beside the program, for an install under any prefix.
    folders << QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../share"));
    return folders;
}

QString UserEntryPath(const Edition& edition)
{
    return QDir(Writable()).filePath(QStringLiteral("applications/%1.desktop").arg(QLatin1String(edition.id)));
}

bool IsOwnEntry(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()).split(u'\n').contains(kOwnMark);
}

// Desktop entry strings escape the backslash and the line ends.
QString EntryString(QString text)
{
    return text.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'\n', QStringLiteral("\\n"))
        .replace(u'\r', QStringLiteral("\\r"))
        .replace(u'\t', QStringLiteral("\\t"));
}

// The installed entry with Path= the user's folder, or, where the edition
// lies beside this program uninstalled, an entry of its own.
QString EntryFor(const Edition& edition, const QString& root)
{
    QStringList lines;
    for (const QString& folder : SystemDataFolders()) {
        QFile installed(
            QDir(folder).filePath(QStringLiteral("applications/%1.desktop").arg(QLatin1String(edition.id))));
        if (installed.open(QIODevice::ReadOnly)) {
            lines = QString::fromUtf8(installed.readAll()).split(u'\n');
            break;
        }
    }
    if (lines.isEmpty()) {
        const QString program =
            QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QLatin1String(edition.program));
        if (!QFileInfo(program).isExecutable()) {
            return {};
        }
        lines = QStringList{QStringLiteral("[Desktop Entry]"),
                            QStringLiteral("Type=Application"),
                            QStringLiteral("Name=%1").arg(QString::fromUtf8(edition.name)),
                            QStringLiteral("Exec=%1").arg(program),
                            QStringLiteral("Icon=%1").arg(QLatin1String(edition.id)),
                            QStringLiteral("Terminal=false"),
                            QStringLiteral("Categories=Education;Biology;")};
    }
    QStringList entry;
    bool inMain = false;
    for (const QString& line : lines) {
        if (line.startsWith(u'[')) {
            if (inMain) {
                entry << QStringLiteral("Path=%1").arg(EntryString(root)) << kOwnMark;
            }
            inMain = line == QLatin1String("[Desktop Entry]");
        } else if (inMain && (line.startsWith(QStringLiteral("Path=")) || line == kOwnMark)) {
            continue;
        }
        if (inMain && line.trimmed().isEmpty()) {
            continue;
        }
        entry << line;
    }
    if (inMain) {
        entry << QStringLiteral("Path=%1").arg(EntryString(root)) << kOwnMark;
    }
    return entry.join(u'\n') + u'\n';
}

}  // namespace

QString UserSetRoot()
{
    return QDir(Writable()).filePath(QStringLiteral("zrnomat"));
}

QString DemoObrPath()
{
    for (const QString& folder : SystemDataFolders()) {
        const QString obr = QDir(folder).filePath(QStringLiteral("zrnomat/obr"));
        if (QFileInfo(obr).isDir()) {
            return QDir::cleanPath(obr);
        }
    }
    return {};
}

QStringList WriteUserMenuEntries(const QString& root, QStringList* problems)
{
    QStringList written;
    for (const Edition& edition : kEditions) {
        const QString path = UserEntryPath(edition);
        if (QFileInfo::exists(path) && !IsOwnEntry(path)) {
            *problems << QStringLiteral("%1 je vaše vlastní položka nabídky; ponechána beze změny")
                             .arg(ImportQuoted(QDir::toNativeSeparators(path)));
            continue;
        }
        const QString entry = EntryFor(edition, root);
        if (entry.isEmpty()) {
            continue;  // that edition is not installed
        }
        QDir().mkpath(QFileInfo(path).path());
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(entry.toUtf8()) < 0 || !file.commit()) {
            *problems
                << QStringLiteral("položku nabídky %1 nelze zapsat").arg(ImportQuoted(QDir::toNativeSeparators(path)));
            continue;
        }
        written << path;
    }
    return written;
}

QStringList RemoveUserMenuEntries()
{
    QStringList removed;
    for (const Edition& edition : kEditions) {
        const QString path = UserEntryPath(edition);
        if (IsOwnEntry(path) && QFile::remove(path)) {
            removed << path;
        }
    }
    return removed;
}

}  // namespace zrnomat
