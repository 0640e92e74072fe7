// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/import/importcommand.h"

#include "tools/check/checkcommand.h"
#include "tools/check/contactsheet.h"
#include "tools/check/namebytes.h"
#include "tools/check/photocheck.h"
#include "tools/import/importstages.h"
#include "tools/import/parallelconvert.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zrnomat {

QString ImportHelpText()
{
    return QStringLiteral(
        "Použití: zrnomat-import [--into SLOŽKA] [--replace] [--sheet SOUBOR.png] ZDROJ...\n"
        "\n"
        "Připraví z fotografií složku obr pro kvíz Zrnomat. ZDROJ je soubor nebo\n"
        "složka (i s podsložkami, i přes odkaz; systémové a skryté soubory jako\n"
        "Thumbs.db se jen spočítají). Druh se pozná z názvu souboru, jinak z názvu\n"
        "složky, ve které leží: „Oves.jpg“, „oves_2.heic“, „Ječmen dvouřadý (3).png“,\n"
        "„jecmen dvourady/IMG_4711.JPG“, „Oves - kopie (2).jpg“, „Proso seté 1.jpg“.\n"
        "Na velikosti písmen, diakritice, mezerách, podtržítkách, pomlčkách, čísle\n"
        "na konci, „- kopie“ ani zdvojené příponě nezáleží; názvy z archivu ZIP\n"
        "z Windows (CP1250, CP852) se převedou. Název, který neodpovídá žádnému\n"
        "druhu nebo odpovídá více druhům, se ohlásí a fotografie se přeskočí.\n"
        "\n"
        "Fotografie jednoho druhu zaplní jeho místa v pořadí katalogu; nadbytečné se\n"
        "ohlásí jménem, chybějící místa se vypíšou. Čtou se JPEG, PNG, WebP a HEIC;\n"
        "každá fotografie se uloží jako JPEG (základní, kvalita 90, sRGB), otočená\n"
        "podle EXIF, s delší stranou nejvýše 3840 bodů (celá šířka obrazovky 4K).\n"
        "Zástupný obrázek obr/neni.jpg se převede z neni.jpg (není.jpg) mezi zdroji;\n"
        "jinak zůstane dosavadní, nebo se zapíše vestavěný. Zdroje se jen čtou.\n"
        "Vadný, nečitelný či příliš velký soubor, roura nebo soubor, který není\n"
        "fotografií, se ohlásí jedním řádkem a přeskočí; fotografie s delší stranou\n"
        "pod 800 bodů se převede s upozorněním, že ve zvětšení bude rozmazaná.\n"
        "Seznamy se zkracují na prvních 10 položek. Ctrl-C import zastaví a dočasnou\n"
        "složku smaže.\n"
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
        "     zdroj je odkaz v kruhu, složka obr už existuje a chybí --replace,\n"
        "     obr je odkaz či soubor, zdroj leží v nahrazované složce obr, složku\n"
        "     --into nelze vytvořit nebo do ní nelze zapisovat\n");
}

namespace {

// Read by the converting threads too: a lock-free atomic, which a signal
// handler may also set.
std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnSignal(int signal)
{
    g_signal = signal;
}

// Ctrl-C, SIGTERM or a closed terminal stop the import between two files,
// so that the temporary folder goes with it; SIGKILL leaves it, and the next
// run names it.
class SignalGuard {
public:
    SignalGuard()
    {
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
            ::sigaction(kSignals[i], &action, &previous_[i]);
        }
    }
    ~SignalGuard() { Restore(); }
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;

    void Restore()
    {
        if (restored_) {
            return;
        }
        restored_ = true;
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
            ::sigaction(kSignals[i], &previous_[i], nullptr);
        }
    }

    // Ends the process as the signal would have, once the caller has tidied up.
    [[noreturn]] void Resend()
    {
        const int signal = g_signal;
        Restore();
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        std::_Exit(128 + signal);
    }

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction previous_[std::size(kSignals)]{};
    bool restored_ = false;
};

// Decoders write to stderr on their own (libpng's "libpng error: Read
// Error"), into the middle of the report; what they say is in the reason a
// file is reported with. ZRNOMAT_DEBUG_MESSAGES=1 keeps them.
class LibraryMessagesSilenced {
public:
    LibraryMessagesSilenced()
    {
        if (qEnvironmentVariableIntValue("ZRNOMAT_DEBUG_MESSAGES") != 0) {
            return;
        }
        std::fflush(stderr);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        if (null >= 0 && saved_ >= 0) {
            ::dup2(null, STDERR_FILENO);
        }
        if (null >= 0) {
            ::close(null);
        }
    }
    ~LibraryMessagesSilenced()
    {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
    }
    LibraryMessagesSilenced(const LibraryMessagesSilenced&) = delete;
    LibraryMessagesSilenced& operator=(const LibraryMessagesSilenced&) = delete;

private:
    int saved_ = -1;
};

// The folders mkpath is about to make, deepest first, to be taken back when
// the import writes nothing: an empty --into is no help to anyone.
QStringList MissingFolders(const QString& path)
{
    QStringList missing;
    QString folder = QDir::cleanPath(QDir(path).absolutePath());
    while (!QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink()) {
        missing << folder;
        const QString above = QFileInfo(folder).path();
        if (above == folder) {
            break;
        }
        folder = above;
    }
    return missing;
}

}  // namespace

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
    const QStringList madeFolders = MissingFolders(options.into);
    const auto takeBackFolders = [&] {
        for (const QString& folder : madeFolders) {
            QDir().rmdir(folder);  // only while empty
        }
    };
    if (!madeFolders.isEmpty() && !QDir().mkpath(options.into)) {
        takeBackFolders();
        return usage(QStringLiteral("složku %1 nelze vytvořit").arg(ImportQuoted(EscapedForReport(options.into))));
    }
    // Tried rather than asked (access() says yes to root on a read-only mount).
    if (!QTemporaryDir(
             QDir(options.into).absoluteFilePath(QString::fromLatin1(kImportTempPrefix) + QStringLiteral("XXXXXX")))
             .isValid()) {
        takeBackFolders();
        return usage(QStringLiteral("do složky %1 nelze zapisovat").arg(ImportQuoted(EscapedForReport(options.into))));
    }
    SignalGuard guard;
    const auto stopped = [] { return g_signal != 0; };
    const auto stop = [&] {
        out << QStringLiteral("\nImport byl přerušen; složka obr zůstává beze změny.\n");
        out.flush();
    };

    // Plan.
    out << ImportReportHeader(destination);
    const ImportPlan plan = PlanImport(options, destination);
    out << LeftoversReport(plan.leftovers) << PlanReport(plan);
    out.flush();
    if (stopped()) {
        stop();
        takeBackFolders();
        guard.Resend();
    }

    // Convert into the temporary folder.
    const QDir intoDir(options.into);
    ConversionOutcome outcome;
    {
        QTemporaryDir temp(intoDir.absoluteFilePath(QString::fromLatin1(kImportTempPrefix) + QStringLiteral("XXXXXX")));
        if (!temp.isValid()) {
            err << QStringLiteral("zrnomat-import: do složky %1 nelze zapisovat\n")
                       .arg(ImportQuoted(EscapedForReport(options.into)));
            takeBackFolders();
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
        settings.interrupted = stopped;
        settings.runner = ConvertSideBySide;
        {
            const LibraryMessagesSilenced quiet;
            outcome = ConvertPlan(plan, settings);
        }
        if (outcome.interrupted) {
            temp.remove();
            stop();
            takeBackFolders();
            guard.Resend();
        }
        if (!outcome.writeFailed.isEmpty()) {
            out.flush();
            err << QStringLiteral(
                       "zrnomat-import: soubor %1 nelze zapsat (plný disk?); složka obr zůstává beze změny\n")
                       .arg(ImportQuoted(EscapedForReport(QDir::toNativeSeparators(outcome.writeFailed))));
            temp.remove();
            takeBackFolders();
            return kCheckFaults;
        }
        out << ConversionReport(outcome);
        out.flush();
        if (outcome.written == 0) {
            temp.remove();
            takeBackFolders();
            return kCheckFaults;
        }

        // Install. A signal from here on only sets the flag: the swap is one call.
        if (!InstallSet(temp.path(), destination.obrPath, destination.replacing)) {
            err << QStringLiteral("zrnomat-import: složku %1 nelze nahradit; zůstává beze změny\n")
                       .arg(ImportQuoted(EscapedForReport(QDir::toNativeSeparators(destination.obrPath))));
            return kCheckFaults;
        }
        if (destination.replacing) {
            // Holds the old set after the exchange, perhaps with names QDir cannot remove.
            RemoveTree(QFile::encodeName(temp.path()));
            temp.remove();
        } else {
            temp.setAutoRemove(false);
        }
    }
    guard.Restore();

    // Report: the new set as the checker sees it, its verdict last.
    out << u'\n';
    const PhotoCheck check = CheckPhotoFolder(options.into);
    QString sheetWritten;
    QString sheetError;
    if (!options.sheetPath.isEmpty()) {
        const LibraryMessagesSilenced quiet;
        if (WriteContactSheet(DrawContactSheet(options.into, check, SheetLabels(outcome)), options.sheetPath,
                              &sheetError)) {
            sheetWritten = options.sheetPath;
        }
    }
    out << FormatCheckReport(check, options.into, sheetWritten, sheetError);
    out.flush();
    if (!sheetError.isEmpty()) {
        return kCheckFaults;
    }
    return check.quizShowsEverything() ? kCheckAllShown : kCheckFaults;
}

}  // namespace zrnomat
