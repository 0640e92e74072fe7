// SPDX-License-Identifier: GPL-3.0-or-later
// The plan stage: which source goes to which species' places, and what is
// skipped and why. Nothing is decoded here.
#include "importcommand.h"
#include "importstages.h"
#include "namematch.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace zrnomat {

namespace {

// Folders are walked whole, subfolders too (a folder per species is the
// usual way to sort them); links to folders are not followed, so a loop of
// links cannot walk for ever. FIFOs and devices are listed so that they are
// reported rather than silently passed over. A file given twice (a folder
// and a file in it, or through a link) is taken once, or it would fill two
// places with the same photograph.
void Collect(const QString& argument, const QString& skipDir, QSet<QString>& seen, std::vector<PlannedSource>& sources)
{
    const auto firstTime = [&](const QFileInfo& file) {
        const QString canonical = file.canonicalFilePath();
        if (canonical.isEmpty()) {
            return true;  // a dangling link: reported, not compared
        }
        if (seen.contains(canonical)) {
            return false;
        }
        seen.insert(canonical);
        return true;
    };
    const QFileInfo info(argument);
    if (!info.isDir() || info.isSymLink()) {
        if (firstTime(info)) {
            sources.push_back({argument});
        }
        return;
    }
    QDirIterator walk(argument, QDir::Files | QDir::System | QDir::Dirs | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    std::vector<PlannedSource> found;
    while (walk.hasNext()) {
        const QString path = walk.next();
        const QFileInfo entry = walk.fileInfo();
        if (entry.isDir() && !entry.isSymLink()) {
            continue;
        }
        if (!skipDir.isEmpty()) {
            const QString folder = QFileInfo(entry.absolutePath()).canonicalFilePath();
            if (folder == skipDir || folder.startsWith(skipDir + u'/')) {
                continue;
            }
        }
        found.push_back({path});
    }
    // "Oves", "Oves_2", "Oves (3)", "Oves 10": by folder, then by name, its
    // number counted as a number; the same on every machine, whatever its locale.
    std::stable_sort(found.begin(), found.end(), [](const PlannedSource& a, const PlannedSource& b) {
        const QFileInfo left(a.path);
        const QFileInfo right(b.path);
        if (left.path() != right.path()) {
            return left.path() < right.path();
        }
        const QString leftStem = SpeciesKey(left.completeBaseName());
        const QString rightStem = SpeciesKey(right.completeBaseName());
        if (leftStem != rightStem) {
            return leftStem < rightStem;
        }
        const qint64 leftNumber = TrailingNumber(left.completeBaseName());
        const qint64 rightNumber = TrailingNumber(right.completeBaseName());
        if (leftNumber != rightNumber) {
            return leftNumber < rightNumber;
        }
        return a.path < b.path;
    });
    for (const PlannedSource& source : found) {
        if (firstTime(QFileInfo(source.path))) {
            sources.push_back(source);
        }
    }
}

QString Candidates(const QList<int>& items)
{
    QStringList names;
    for (int item : items) {
        names << SpeciesName(item);
    }
    return names.join(QStringLiteral(", "));
}

QString SpeciesProblem(const PhotoSpecies& species, const QFileInfo& file)
{
    if (species.conflict) {
        return QStringLiteral("název souboru udává druh %1, název složky %2; přejmenujte jedno z nich")
            .arg(ImportQuoted(SpeciesName(species.match.item)), ImportQuoted(SpeciesName(species.folderItem)));
    }
    const QString which = species.source == PhotoSpecies::Source::Folder
                              ? QStringLiteral("název složky %1").arg(ImportQuoted(file.dir().dirName()))
                              : QStringLiteral("název souboru");
    if (species.match.kind == SpeciesMatch::Kind::Ambiguous) {
        return QStringLiteral("%1 odpovídá více druhům (%2); uveďte celý název druhu")
            .arg(which, Candidates(species.match.candidates));
    }
    if (!species.match.candidates.isEmpty()) {
        return QStringLiteral("%1 neudává druh celým názvem (myslíte %2?)")
            .arg(which, ImportQuoted(SpeciesName(species.match.candidates.first())));
    }
    return QStringLiteral(
        "druh nelze poznat z názvu souboru ani složky; pojmenujte soubor nebo složku "
        "podle druhu, např. „Oves 2.jpg“");
}

}  // namespace

ImportPlan PlanImport(const ImportOptions& options, const ImportDestination& destination)
{
    ImportPlan plan;
    plan.leftovers = QDir(options.into)
                         .entryList({QString::fromLatin1(kImportTempPrefix) + u'*'},
                                    QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);

    std::vector<PlannedSource> sources;
    QSet<QString> seen;
    for (const QString& argument : options.sources) {
        Collect(argument, destination.oldSet, seen, sources);
    }

    for (int item = 0; item < kItemCount; ++item) {
        for (int folder = 0; folder < kFolderCount; ++folder) {
            if (IsPictureAvailable(item, folder)) {
                plan.species[static_cast<std::size_t>(item)].places.push_back(folder);
            }
        }
    }
    // Species by name first: a photograph that belongs nowhere is not read.
    for (const PlannedSource& source : sources) {
        const QFileInfo file(source.path);
        const PhotoSpecies species = SpeciesOfPhoto(file.completeBaseName(), file.dir().dirName());
        if (species.match.kind != SpeciesMatch::Kind::Found || species.conflict) {
            plan.noSpecies.push_back({source.path, SpeciesProblem(species, file)});
            continue;
        }
        plan.species[static_cast<std::size_t>(species.match.item)].candidates.push_back(source);
    }
    return plan;
}

}  // namespace zrnomat
