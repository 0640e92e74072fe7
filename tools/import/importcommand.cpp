// SPDX-License-Identifier: GPL-3.0-or-later
#include "importcommand.h"

#include "catalogue.h"
#include "checkcommand.h"
#include "contactsheet.h"
#include "jpegloader.h"
#include "photocheck.h"
#include "photoconvert.h"
#include "namematch.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace zrnomat {

namespace {

const QString kObr = QStringLiteral("obr");
const QString kOldSuffix = QStringLiteral("-old");
const QString kBuiltInPlaceholder = QStringLiteral(":/zrnomat-import/neni.jpg");

QString Quoted(const QString& text)
{
    return QStringLiteral("„%1“").arg(text);
}

QString ObrPath(int folder, int item)
{
    return QDir::fromNativeSeparators(QString::fromStdString(PicturePath(folder, item)));
}

struct Source {
    QString path;  // as the teacher gave it, or below a folder they gave
};

// Folders are walked whole, subfolders too (a folder per species is the
// usual way to sort them); links to folders are not followed, so a loop of
// links cannot walk for ever. FIFOs and devices are listed so that they are
// reported rather than silently passed over. A file given twice (a folder
// and a file in it, or through a link) is taken once, or it would fill two
// places with the same photograph.
void Collect(const QString& argument, const QString& skipDir, QSet<QString>& seen, std::vector<Source>& sources)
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
    std::vector<Source> found;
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
    std::stable_sort(found.begin(), found.end(), [](const Source& a, const Source& b) {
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
    for (const Source& source : found) {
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
            .arg(Quoted(SpeciesName(species.match.item)), Quoted(SpeciesName(species.folderItem)));
    }
    const QString which = species.source == PhotoSpecies::Source::Folder
                              ? QStringLiteral("název složky %1").arg(Quoted(file.dir().dirName()))
                              : QStringLiteral("název souboru");
    if (species.match.kind == SpeciesMatch::Kind::Ambiguous) {
        return QStringLiteral("%1 odpovídá více druhům (%2); uveďte celý název druhu")
            .arg(which, Candidates(species.match.candidates));
    }
    if (!species.match.candidates.isEmpty()) {
        return QStringLiteral("%1 neudává druh celým názvem (myslíte %2?)")
            .arg(which, Quoted(SpeciesName(species.match.candidates.first())));
    }
    return QStringLiteral(
        "druh nelze poznat z názvu souboru ani složky; pojmenujte soubor nebo složku "
        "podle druhu, např. „Oves 2.jpg“");
}

bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write(bytes);
    return file.commit();
}

// Swaps the finished set in with one system call where the file system allows
// it, so that obr is never absent; the old set ends up in the temporary
// folder, which is removed afterwards.
bool Install(const QString& tempPath, const QString& obrPath, bool replacing)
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

}  // namespace

QString ImportHelpText()
{
    return QStringLiteral(
        "Použití: zrnomat-import [--into SLOŽKA] [--replace] [--sheet SOUBOR.png] ZDROJ...\n"
        "\n"
        "Připraví z fotografií složku obr pro kvíz Zrnomat. ZDROJ je soubor nebo\n"
        "složka (i s podsložkami; skryté soubory se vynechají). Druh se pozná\n"
        "z názvu souboru, jinak z názvu složky, ve které leží: „Oves.jpg“,\n"
        "„oves_2.heic“, „Ječmen dvouřadý (3).png“, „jecmen dvourady/IMG_4711.JPG“.\n"
        "Na velikosti písmen, diakritice, mezerách, podtržítkách, pomlčkách a čísle\n"
        "na konci nezáleží. Název, který neodpovídá žádnému druhu nebo odpovídá\n"
        "více druhům, se ohlásí a fotografie se přeskočí.\n"
        "\n"
        "Fotografie jednoho druhu zaplní jeho místa v pořadí katalogu; nadbytečné se\n"
        "ohlásí jménem, chybějící místa se vypíšou. Čtou se JPEG, PNG a HEIC/HEIF;\n"
        "každá fotografie se uloží jako JPEG (základní, kvalita 90, sRGB), otočená\n"
        "podle EXIF, s delší stranou nejvýše 3840 bodů (celá šířka obrazovky 4K).\n"
        "Chybí-li zástupný obrázek neni.jpg, zapíše se vestavěný. Zdroje se jen čtou.\n"
        "Vadný, nečitelný či příliš velký soubor, roura nebo soubor, který není\n"
        "obrázkem, se ohlásí jedním řádkem a přeskočí.\n"
        "\n"
        "Nakonec se nová složka zkontroluje stejně jako příkazem zrnomat-check.\n"
        "\n"
        "Přepínače:\n"
        "  --into SLOŽKA  kam složku obr zapsat (výchozí je pracovní složka)\n"
        "  --replace      nahradit existující složku obr; stará se nahradí celá\n"
        "                 až na konci, přerušený import ji nechá beze změny\n"
        "  --sheet SOUBOR.png\n"
        "                 nakonec uloží přehled nové sady jako jeden obrázek PNG:\n"
        "                 druhy v řádcích, složky ve sloupcích, každá fotografie\n"
        "                 tak, jak ji kvíz ukáže, chybějící a vadné označené\n"
        "  -h, --help     vypíše tuto nápovědu\n"
        "  --version      vypíše verzi\n"
        "\n"
        "Návratový kód:\n"
        "  0  kvíz ukáže všechny fotografie nové složky i zástupný obrázek\n"
        "  1  některá fotografie chybí, nebo se nepodařilo nic převést či zapsat\n"
        "     (ani přehled fotografií)\n"
        "  2  chybné použití: neznámý přepínač, žádný či neexistující zdroj,\n"
        "     složka obr už existuje a chybí --replace, obr je odkaz či soubor,\n"
        "     zdroj leží v nahrazované složce obr\n");
}

int RunImportCommand(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    const QString hint = QStringLiteral("Nápověda: zrnomat-import --help\n");
    auto usage = [&](const QString& message) {
        err << QStringLiteral("zrnomat-import: %1\n").arg(message) << hint;
        err.flush();
        return kCheckUsage;
    };

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption intoOption(QStringLiteral("into"), QString(), QStringLiteral("SLOŽKA"));
    const QCommandLineOption replaceOption(QStringLiteral("replace"));
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption versionOption(QStringLiteral("version"));
    const QCommandLineOption sheetOption(QStringLiteral("sheet"), QString(), QStringLiteral("SOUBOR.png"));
    parser.addOptions({intoOption, replaceOption, helpOption, versionOption, sheetOption});
    if (!parser.parse(QStringList{QStringLiteral("zrnomat-import")} + arguments)) {
        if (!parser.unknownOptionNames().isEmpty()) {
            const QString name = parser.unknownOptionNames().first();
            return usage(QStringLiteral("neznámý přepínač %1")
                             .arg(Quoted((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name)));
        }
        return usage(QStringLiteral("přepínač --into potřebuje složku a --sheet název souboru"));
    }
    if (parser.isSet(helpOption)) {
        out << ImportHelpText();
        return kCheckAllShown;
    }
    if (parser.isSet(versionOption)) {
        out << QStringLiteral("zrnomat-import %1\n").arg(QCoreApplication::applicationVersion());
        return kCheckAllShown;
    }
    const QStringList sourceArguments = parser.positionalArguments();
    if (sourceArguments.isEmpty()) {
        return usage(QStringLiteral("zadejte aspoň jeden soubor nebo složku s fotografiemi"));
    }
    const bool replace = parser.isSet(replaceOption);
    const QString into = parser.isSet(intoOption) ? parser.value(intoOption) : QStringLiteral(".");
    if (parser.values(intoOption).size() > 1 || parser.values(sheetOption).size() > 1) {
        return usage(QStringLiteral("zadejte --into i --sheet nejvýš jednou"));
    }
    const QString sheetPath = parser.value(sheetOption);
    if (parser.isSet(sheetOption) && sheetPath.isEmpty()) {
        return usage(QStringLiteral("přepínač --sheet potřebuje název souboru"));
    }

    const QFileInfo intoInfo(into);
    if (intoInfo.exists() && !intoInfo.isDir()) {
        return usage(QStringLiteral("%1 není složka").arg(Quoted(into)));
    }
    for (const QString& argument : sourceArguments) {
        const QFileInfo info(argument);
        if (!info.exists() && !info.isSymLink()) {
            return usage(QStringLiteral("%1 neexistuje").arg(Quoted(argument)));
        }
    }
    const QDir intoDir(into);
    const QString obrPath = intoDir.absoluteFilePath(kObr);
    const QFileInfo obrInfo(obrPath);
    const bool replacing = obrInfo.exists() || obrInfo.isSymLink();
    if (replacing && !replace) {
        return usage(QStringLiteral("složka %1 už existuje; nahradí ji až přepínač --replace")
                         .arg(Quoted(QDir::toNativeSeparators(obrPath))));
    }
    if (replacing && (!obrInfo.isDir() || obrInfo.isSymLink())) {
        // Replacing a link's target would delete whatever it points at, which
        // may be the teacher's only copy.
        return usage(QStringLiteral("%1 není složka, ale %2; nahraďte ho ručně")
                         .arg(Quoted(QDir::toNativeSeparators(obrPath)),
                              obrInfo.isSymLink() ? QStringLiteral("odkaz") : QStringLiteral("soubor")));
    }
    // The old set is removed at the end: photographs taken from it would go too.
    const QString oldSet = replacing ? obrInfo.canonicalFilePath() : QString();
    for (const QString& argument : sourceArguments) {
        const QString canonical = QFileInfo(argument).canonicalFilePath();
        if (!oldSet.isEmpty() && (canonical == oldSet || canonical.startsWith(oldSet + u'/'))) {
            return usage(QStringLiteral("%1 leží ve složce obr, kterou import nahrazuje; zkopírujte fotografie jinam")
                             .arg(Quoted(argument)));
        }
    }
    if (!intoInfo.exists() && !QDir().mkpath(into)) {
        return usage(QStringLiteral("složku %1 nelze vytvořit").arg(Quoted(into)));
    }

    out << QStringLiteral("Zrnomat – import fotografií\nSložka: %1\n").arg(QDir::toNativeSeparators(obrPath));
    const QStringList leftovers = intoDir.entryList({QString::fromLatin1(kImportTempPrefix) + u'*'},
                                                    QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& leftover : leftovers) {
        if (leftover.endsWith(kOldSuffix)) {
            out << QStringLiteral(
                       "Složka %1 je dosavadní sada z přerušeného importu; chybí-li obr, "
                       "přejmenujte ji zpět na obr.\n")
                       .arg(Quoted(leftover));
        } else {
            out << QStringLiteral("Složka %1 zbyla po přerušeném importu; kvíz ji nečte, můžete ji smazat.\n")
                       .arg(Quoted(leftover));
        }
    }

    std::vector<Source> sources;
    QSet<QString> seen;
    for (const QString& argument : sourceArguments) {
        Collect(argument, oldSet, seen, sources);
    }

    // Species by name first: a photograph that belongs nowhere is not read.
    std::array<std::vector<QString>, kItemCount> bySpecies;
    QStringList skipped;
    for (const Source& source : sources) {
        const QFileInfo file(source.path);
        const PhotoSpecies species = SpeciesOfPhoto(file.completeBaseName(), file.dir().dirName());
        if (species.match.kind != SpeciesMatch::Kind::Found || species.conflict) {
            skipped << QStringLiteral("  %1: %2\n").arg(source.path, SpeciesProblem(species, file));
            continue;
        }
        bySpecies[static_cast<std::size_t>(species.match.item)].push_back(source.path);
    }
    if (!skipped.isEmpty()) {
        out << QStringLiteral("\nSoubory bez druhu, přeskočeny (%1):\n").arg(skipped.size()) << skipped.join(QString());
    }
    out.flush();

    QTemporaryDir temp(intoDir.absoluteFilePath(QString::fromLatin1(kImportTempPrefix) + QStringLiteral("XXXXXX")));
    if (!temp.isValid()) {
        err << QStringLiteral("zrnomat-import: do složky %1 nelze zapisovat\n").arg(Quoted(into));
        return kCheckFaults;
    }
    // QTemporaryDir makes it private; the set gets what mkdir would give it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(QFile::encodeName(temp.path()).constData(), 0777 & ~mask);
    const QDir tempDir(temp.path());
    for (int folder = 0; folder < kFolderCount; ++folder) {
        tempDir.mkdir(QString::number(folder));
    }
    auto writeFailed = [&](const QString& path) {
        err << QStringLiteral("zrnomat-import: soubor %1 nelze zapsat (plný disk?); složka obr zůstává beze změny\n")
                   .arg(Quoted(QDir::toNativeSeparators(path)));
        return kCheckFaults;
    };

    int written = 0;
    QStringList bad;
    QStringList surplus;
    QStringList incomplete;
    out << QStringLiteral("\nPřevedené fotografie:\n");
    out.flush();
    for (int item = 0; item < kItemCount; ++item) {
        std::vector<int> places;
        for (int folder = 0; folder < kFolderCount; ++folder) {
            if (IsPictureAvailable(item, folder)) {
                places.push_back(folder);
            }
        }
        std::size_t filled = 0;
        for (const QString& path : bySpecies[static_cast<std::size_t>(item)]) {
            if (filled == places.size()) {
                surplus << QStringLiteral("  %1: všechna místa druhu %2 (%3) jsou už obsazena\n")
                               .arg(path, Quoted(SpeciesName(item)))
                               .arg(places.size());
                continue;
            }
            const ConvertedPhoto photo = ReadPhotograph(path);
            if (!photo.ok()) {
                bad << QStringLiteral("  %1: %2\n").arg(path, photo.reason);
                continue;
            }
            const int folder = places[filled];
            const QString target = ObrPath(folder, item);
            const QString file = tempDir.filePath(target.mid(kObr.size() + 1));
            if (!WriteBytes(file, EncodeForQuiz(photo.image))) {
                return writeFailed(file);
            }
            ++filled;
            ++written;
            out << QStringLiteral("  %1 ← %2 (%3, %4 × %5)\n")
                       .arg(target, path, photo.format)
                       .arg(photo.image.width())
                       .arg(photo.image.height());
            out.flush();
        }
        if (filled < places.size()) {
            QStringList missing;
            for (std::size_t slot = filled; slot < places.size(); ++slot) {
                missing << ObrPath(places[slot], item);
            }
            incomplete << QStringLiteral("  %1: %2 z %3, chybí %4\n")
                              .arg(SpeciesName(item))
                              .arg(filled)
                              .arg(places.size())
                              .arg(missing.join(QStringLiteral(", ")));
        }
    }
    if (written == 0) {
        out << QStringLiteral("  žádná\n");
    }
    if (!bad.isEmpty()) {
        out << QStringLiteral("\nSoubory, které nelze převést, přeskočeny (%1):\n").arg(bad.size())
            << bad.join(QString());
    }
    if (!surplus.isEmpty()) {
        out << QStringLiteral("\nNadbytečné fotografie, nepoužity (%1):\n").arg(surplus.size())
            << surplus.join(QString());
    }
    if (!incomplete.isEmpty()) {
        out << QStringLiteral("\nDruhy, kterým fotografie chybějí:\n") << incomplete.join(QString());
    }
    if (written == 0) {
        out << QStringLiteral("\nŽádná fotografie nebyla převedena; složka obr zůstává beze změny.\n");
        return kCheckFaults;
    }

    // A working placeholder of the old set stays; otherwise the built-in one.
    const QString placeholder = QString::fromStdString(PlaceholderPath()).mid(kObr.size() + 1);
    const QString oldPlaceholder = QDir(obrPath).filePath(placeholder);
    QByteArray placeholderBytes;
    if (replacing && LoadJpegFile(oldPlaceholder, {QSize(1, 1), ShowAs::FitInside}).ok()) {
        QFile old(oldPlaceholder);
        if (old.open(QIODevice::ReadOnly)) {
            placeholderBytes = old.readAll();
        }
    }
    if (placeholderBytes.isEmpty()) {
        QFile builtIn(kBuiltInPlaceholder);
        if (builtIn.open(QIODevice::ReadOnly)) {
            placeholderBytes = builtIn.readAll();
        }
        out << QStringLiteral("\nZástupný obrázek obr/neni.jpg: zapsán vestavěný.\n");
    } else {
        out << QStringLiteral("\nZástupný obrázek obr/neni.jpg: ponechán dosavadní.\n");
    }
    if (!WriteBytes(tempDir.filePath(placeholder), placeholderBytes)) {
        return writeFailed(tempDir.filePath(placeholder));
    }

    if (!Install(temp.path(), obrPath, replacing)) {
        err << QStringLiteral("zrnomat-import: složku %1 nelze nahradit; zůstává beze změny\n")
                   .arg(Quoted(QDir::toNativeSeparators(obrPath)));
        return kCheckFaults;
    }
    if (replacing) {
        temp.remove();  // holds the old set after the exchange
    } else {
        temp.setAutoRemove(false);
    }

    out << u'\n';
    const PhotoCheck check = CheckPhotoFolder(into);
    QString sheetWritten;
    QString sheetError;
    if (!sheetPath.isEmpty()) {
        if (WriteContactSheet(DrawContactSheet(into, check), sheetPath, &sheetError)) {
            sheetWritten = sheetPath;
        }
    }
    out << FormatCheckReport(check, into, sheetWritten);
    out.flush();
    if (!sheetError.isEmpty()) {
        err << QStringLiteral("zrnomat-import: přehled fotografií nelze uložit: %1\n").arg(sheetError);
        return kCheckFaults;
    }
    return check.quizShowsEverything() ? kCheckAllShown : kCheckFaults;
}

}  // namespace zrnomat
