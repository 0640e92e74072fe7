// SPDX-License-Identifier: GPL-3.0-or-later
#include "importcommand.h"

#include "checkcommand.h"
#include "contactsheet.h"
#include "importstages.h"
#include "photocheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace zrnomat {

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
    const auto usage = [&](const QString& message) {
        err << QStringLiteral("zrnomat-import: %1\n").arg(message)
            << QStringLiteral("Nápověda: zrnomat-import --help\n");
        err.flush();
        return kCheckUsage;
    };

    // Options.
    const ParsedImportOptions parsed = ParseImportOptions(arguments);
    switch (parsed.outcome) {
    case ParsedImportOptions::Outcome::Help:
        out << ImportHelpText();
        return kCheckAllShown;
    case ParsedImportOptions::Outcome::Version:
        out << QStringLiteral("zrnomat-import %1\n").arg(QCoreApplication::applicationVersion());
        return kCheckAllShown;
    case ParsedImportOptions::Outcome::Usage:
        return usage(parsed.usage);
    case ParsedImportOptions::Outcome::Run:
        break;
    }
    const ImportOptions& options = parsed.options;
    const CheckedDestination checked = CheckImportPaths(options);
    if (!checked.usage.isEmpty()) {
        return usage(checked.usage);
    }
    const ImportDestination& destination = checked.destination;
    if (!QFileInfo(options.into).exists() && !QDir().mkpath(options.into)) {
        return usage(QStringLiteral("složku %1 nelze vytvořit").arg(ImportQuoted(options.into)));
    }

    // Plan.
    out << ImportReportHeader(destination);
    const ImportPlan plan = PlanImport(options, destination);
    out << LeftoversReport(plan.leftovers) << NoSpeciesReport(plan);
    out.flush();

    // Convert into the temporary folder.
    const QDir intoDir(options.into);
    QTemporaryDir temp(intoDir.absoluteFilePath(QString::fromLatin1(kImportTempPrefix) + QStringLiteral("XXXXXX")));
    if (!temp.isValid()) {
        err << QStringLiteral("zrnomat-import: do složky %1 nelze zapisovat\n").arg(ImportQuoted(options.into));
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
    out << QStringLiteral("\nPřevedené fotografie:\n");
    out.flush();
    ConvertSettings settings;
    settings.tempPath = temp.path();
    settings.oldObrPath = destination.replacing ? destination.obrPath : QString();
    settings.placed = [&](const PlacedPhoto& photo) {
        out << PlacedLine(photo);
        out.flush();
    };
    const ConversionOutcome outcome = ConvertPlan(plan, settings);
    if (!outcome.writeFailed.isEmpty()) {
        err << QStringLiteral("zrnomat-import: soubor %1 nelze zapsat (plný disk?); složka obr zůstává beze změny\n")
                   .arg(ImportQuoted(QDir::toNativeSeparators(outcome.writeFailed)));
        return kCheckFaults;
    }
    out << ConversionReport(outcome);
    if (outcome.written == 0) {
        return kCheckFaults;
    }

    // Install.
    if (!InstallSet(temp.path(), destination.obrPath, destination.replacing)) {
        err << QStringLiteral("zrnomat-import: složku %1 nelze nahradit; zůstává beze změny\n")
                   .arg(ImportQuoted(QDir::toNativeSeparators(destination.obrPath)));
        return kCheckFaults;
    }
    if (destination.replacing) {
        temp.remove();  // holds the old set after the exchange
    } else {
        temp.setAutoRemove(false);
    }

    // Report: the new set as the checker sees it.
    out << u'\n';
    const PhotoCheck check = CheckPhotoFolder(options.into);
    QString sheetWritten;
    QString sheetError;
    if (!options.sheetPath.isEmpty()) {
        if (WriteContactSheet(DrawContactSheet(options.into, check), options.sheetPath, &sheetError)) {
            sheetWritten = options.sheetPath;
        }
    }
    out << FormatCheckReport(check, options.into, sheetWritten);
    out.flush();
    if (!sheetError.isEmpty()) {
        err << QStringLiteral("zrnomat-import: přehled fotografií nelze uložit: %1\n").arg(sheetError);
        return kCheckFaults;
    }
    return check.quizShowsEverything() ? kCheckAllShown : kCheckFaults;
}

}  // namespace zrnomat
