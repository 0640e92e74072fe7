// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>

namespace zrnomat {

// Every Windows has both families; Wine has neither, and takes the fonts
// shipped in fonts/ beside the program.
void AddStandInFonts()
{
    // A plain flag without a lock: calls belong on one thread. Later calls return before the fonts
    // could be loaded a second time.
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    const QStringList families = QFontDatabase::families();
    const std::pair<QString, QString> standIns[] = {
        {QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif")},
        {QStringLiteral("Arial"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans")},
    };
    bool added = false;
    for (const auto& [family, standIn] : standIns) {
        if (families.contains(family, Qt::CaseInsensitive)) {
            continue;
        }
        // The shipped files are loaded at the first family found missing, and once for all of
        // them. With Arial present and the other two missing, the folder is read once and two
        // substitutions are made; with all three present it is not read at all.
        if (!added) {
            const QDir fonts(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
            for (const QString& file : fonts.entryList({QStringLiteral("*.ttf")}, QDir::Files)) {
                QFontDatabase::addApplicationFont(fonts.filePath(file));
            }
            added = true;
        }
        QFont::insertSubstitution(family, standIn);
    }
}

QString SystemFontFamily(const QString& family)
{
    // The name matches in any case, as Windows treats font names; any other family passes through
    // unchanged.
    if (family.compare(QLatin1String("MS Sans Serif"), Qt::CaseInsensitive) == 0) {
        return QStringLiteral("Microsoft Sans Serif");
    }
    return family;
}

}  // namespace zrnomat
