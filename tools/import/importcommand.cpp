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

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zrnomat {

// Runs the import command from its arguments to its exit code. RunImportCommand parses the
// options, answers help, version, menu reset and restore itself, and hands a real import to
// ImportSet with hooks that tie it to the signal flag. ImportSet checks and locks the destination,
// plans, converts into a temporary folder beside obr and swaps that in, refusing a set with fewer
// photographs unless forced. PlaceFinishedSet does such a swap for a set converted elsewhere.
// These paths share the folder lock and the previous set, which RestorePreviousSet swaps back.
QString ImportHelpText()
{
    return QStringLiteral(
        "Použití: zrnomat-import [--into SLOŽKA | --for-me] [--replace] [--force] [--no-fill]\n"
        "                        [--sheet SOUBOR.png] [--verbose] ZDROJ...\n"
        "         zrnomat-import --restore-previous [--into SLOŽKA | --for-me]\n"
        "         zrnomat-import --back-to-demo\n"
        "\n"
        "Připraví z fotografií složku obr pro kvíz Zrnomat. ZDROJ je soubor nebo\n"
        "složka (i s podsložkami, i přes odkaz; systémové a skryté soubory jako\n"
        "Thumbs.db se jen spočítají, stejně jako soubory, které fotografie provázejí:\n"
        "JSON z Google Takeout, AAE a video .MOV/.mp4 z iPhonu, XMP). Druh se pozná z názvu souboru, jinak z názvu\n"
        "složky, ve které leží: „Oves.jpg“, „oves_2.heic“, „Ječmen dvouřadý (3).png“,\n"
        "„jecmen dvourady/IMG_4711.JPG“, „Oves - kopie (2).jpg“, „Proso seté 1.jpg“.\n"
        "Na velikosti písmen, diakritice, mezerách, podtržítkách, pomlčkách, čísle\n"
        "na konci, „- kopie“ ani zdvojené příponě nezáleží; názvy z archivu ZIP\n"
        "z Windows (CP1250, CP852) se převedou. Název, který neodpovídá žádnému\n"
        "druhu nebo odpovídá více druhům, se ohlásí a fotografie se přeskočí.\n"
        "\n"
        "Fotografie jednoho druhu zaplní jeho místa v pořadí katalogu; nadbytečné se\n"
        "ohlásí jménem. Čtou se JPEG, PNG, WebP, HEIC/HEIF, AVIF a GIF (u animace\n"
        "první snímek); jiný formát (TIFF, BMP, RAW…) se ohlásí, uložte ho jako JPEG.\n"
        "Druh s méně fotografiemi, než má míst, je na zbylých místech zopakuje\n"
        "v pořadí; druh bez fotografie dostane obrázek z ukázkové sady. Kvíz tak\n"
        "hraje bez chybových hlášení; --no-fill nechá místa prázdná a vypíše je.\n"
        "každá fotografie se uloží jako JPEG (základní, kvalita 90, sRGB), otočená\n"
        "podle EXIF, s delší stranou nejvýše 3840 bodů (celá šířka obrazovky 4K).\n"
        "Zástupný obrázek obr/neni.jpg se převede z neni.jpg (není.jpg) mezi zdroji;\n"
        "jinak zůstane dosavadní, nebo se zapíše vestavěný. Zdroje se jen čtou.\n"
        "Vadný, nečitelný či příliš velký soubor, roura nebo soubor, který není\n"
        "fotografií, se ohlásí jedním řádkem a přeskočí; fotografie s delší stranou\n"
        "pod 800 bodů se převede s upozorněním, že ve zvětšení bude rozmazaná.\n"
        "Seznamy se zkracují na prvních 10 položek. Ctrl-C import zastaví a dočasnou\n"
        "složku smaže; složku, kterou zanechal násilně ukončený import, smaže příští.\n"
        "\n"
        "Nahrazovaná sada se nikdy neztratí: zůstane vedle nové jako předchozí\n"
        "(skrytá složka .obr-predchozi) a --restore-previous ji vrátí. Import, po\n"
        "kterém by kvíz ukázal méně vašich fotografií než dosud, nic nezapíše\n"
        "a vypíše místa, která by o fotografii přišla; zapíše ho až --force.\n"
        "\n"
        "Nakonec se nová složka zkontroluje stejně jako příkazem zrnomat-check.\n"
        "\n"
        "Přepínače:\n"
        "  --into SLOŽKA  kam složku obr zapsat (výchozí je pracovní složka)\n"
        "  --for-me       sada jen pro vás: do vaší datové složky (~/.local/share/\n"
        "                 zrnomat), a položky nabídky obou vydání pro vás spustí kvíz\n"
        "                 s ní; dosavadní vaše sada zůstane jako předchozí\n"
        "  --replace      nahradit existující složku obr; vymění se celá až na\n"
        "                 konci, přerušený import ji nechá beze změny\n"
        "  --force        nahradit ji, i když nová sada má méně fotografií\n"
        "  --no-fill      chybějící místa nevyplňovat\n"
        "  --restore-previous\n"
        "                 vrátit předchozí sadu; ta nahrazená se stane předchozí\n"
        "  --back-to-demo odstranit vaše položky nabídky, kvíz z nabídky opět\n"
        "                 ukazuje ukázkové fotografie\n"
        "  --sheet SOUBOR.png\n"
        "                 nakonec uloží přehled nové sady jako jeden obrázek PNG:\n"
        "                 druhy v řádcích, složky ve sloupcích, každá fotografie\n"
        "                 tak, jak ji kvíz ukáže, chybějící a vadné označené\n"
        "  --verbose      vypíše i největší soubory a nejdelší dekódování\n"
        "  -h, --help     vypíše tuto nápovědu\n"
        "  --version      vypíše verzi\n"
        "\n"
        "Návratový kód:\n"
        "  0  kvíz ukáže všechny fotografie nové složky i zástupný obrázek\n"
        "  1  některá fotografie chybí (s --no-fill), nová sada má méně fotografií\n"
        "     a chybí --force, nebo se nepodařilo nic převést či zapsat (i když\n"
        "     je složka jen pro čtení; ani přehled fotografií)\n"
        "  2  chybné použití: neznámý přepínač, žádný či neexistující zdroj,\n"
        "     zdroj je odkaz v kruhu, složka obr už existuje a chybí --replace,\n"
        "     obr je odkaz či soubor, zdroj leží v nahrazované složce obr\n");
}

namespace {

// Read by the converting threads too: a lock-free atomic, which a signal
// handler may also set.
std::atomic<int> g_signal{0};
// A signal handler may touch an atomic only if it takes no lock; a platform where it would is
// refused at build time.
static_assert(std::atomic<int>::is_always_lock_free);

// Just records the number. ImportSet polls it through hooks.cancelled, and the tidying up happens
// in ordinary code, where files and streams may be used.
void OnSignal(int signal)
{
    g_signal = signal;
}

// Ctrl-C, SIGTERM or a closed terminal stop the import between two files,
// so that the temporary folder goes with it; SIGKILL leaves it, and the next
// run names it.
class SignalGuard {
public:
    // sa_flags stays 0, so the handler is not reset after its first use: a second Ctrl-C sets the
    // flag again and does not cut the tidying up short. What was installed before goes to
    // previous_ for Restore.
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
    // A copy would put the old handlers back a second time, at its own end.
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;

    // Can be called from the installed hook, from Resend and from the destructor. restored_ lets
    // only the first call act, so handlers set later are not overwritten.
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
        // Whatever handling was there before, the default action has to run here, so that the
        // parent process sees a death by signal. _Exit is reached only if raise did not end the
        // process: SIGINT, number 2, then gives 130.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        std::_Exit(128 + signal);
    }

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    // Same order as kSignals: entry i belongs to signal i of that list.
    struct sigaction previous_[std::size(kSignals)]{};
    bool restored_ = false;
};

// Decoders write to stderr on their own (libpng's "libpng error: Read
// Error"), into the middle of the report; what they say is in the reason a
// file is reported with. ZRNOMAT_DEBUG_MESSAGES=1 keeps them.
class LibraryMessagesSilenced {
public:
    // Points descriptor 2 itself at /dev/null, which silences the whole process, its other threads
    // included. Anything the program sends to stderr while such an object lives is lost too, so
    // its scope must stay close around the decoding calls.
    LibraryMessagesSilenced()
    {
        if (qEnvironmentVariableIntValue("ZRNOMAT_DEBUG_MESSAGES") != 0) {
            return;
        }
        // Text already buffered must reach the real stderr before the descriptor changes.
        std::fflush(stderr);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        // The copy is numbered 3 or higher, clear of the standard streams, and close-on-exec keeps
        // it from child processes.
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
        // -1 means nothing was redirected, either because of the variable or because the copy
        // failed.
        if (saved_ >= 0) {
            // Drains what the decoders left in the buffer before the real stderr is back;
            // otherwise it would turn up in the report after all.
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
    // With only /a there, /a/b/c gives /a/b/c and then /a/b. A dangling link does not exist for
    // exists(), hence the second test: it is no folder to be made or taken back.
    while (!QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink()) {
        missing << folder;
        const QString above = QFileInfo(folder).path();
        // The root is its own parent; without this the loop could not end if even the root were
        // reported missing.
        if (above == folder) {
            break;
        }
        folder = above;
    }
    return missing;
}

// Why a folder cannot be written, as a teacher can act on it.
QString WriteError(int error)
{
    // Takes the number instead of reading errno itself, so a caller has to save errno before any
    // call that may change it.
    switch (error) {
    case EROFS:
        return QStringLiteral("je jen pro čtení");
    case EACCES:
    case EPERM:
        return QStringLiteral("chybí oprávnění k zápisu");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("na disku není místo");
    default:
        return QStringLiteral("chyba systému č. %1").arg(error);
    }
}

// One import or restore at a time in a folder: the one holding the lock
// knows that any temporary folder there is a dead import's.
class FolderLock {
public:
    explicit FolderLock(const QString& folder)
        : fd_(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        // Locks the folder itself, so no lock file is left behind, and the system drops the lock
        // when the process dies. LOCK_NB refuses at once and does not wait. A folder that cannot
        // be opened also counts as not locked.
        locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    // Closing the descriptor releases the lock, so the object must live as long as the work it
    // covers.
    ~FolderLock()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool locked() const { return locked_; }

private:
    int fd_;
    bool locked_ = false;
};

// The previous set lies beside obr in the same folder, so the two can trade places without
// copying. Nothing here tests whether it exists; HasPreviousSet does.
QString PreviousPath(const QString& into)
{
    return QDir(into).absoluteFilePath(QString::fromLatin1(kPreviousSetName));
}

// With --for-me the option itself determines the folder; otherwise the command has to carry the
// path.
QString RestoreHint(const ImportOptions& options)
{
    if (options.forMe) {
        return QStringLiteral("zrnomat-import --for-me --restore-previous");
    }
    return QStringLiteral("zrnomat-import --restore-previous --into %1")
        .arg(ImportQuoted(QDir::toNativeSeparators(options.into)));
}

// Three outcomes: entries were written (one counts as one edition, more as both); no entry and no
// problem, which is taken as not installed; or problems alone. Problems are listed after a success
// too.
QString MenuReport(const QString& root, const QStringList& written, const QStringList& problems)
{
    QString text;
    if (!written.isEmpty()) {
        text += QStringLiteral("\nNabídka: Zrnomat teď pro vás spouští kvíz s těmito fotografiemi (%1).\n")
                    .arg(written.size() == 1 ? QStringLiteral("jedno vydání") : QStringLiteral("obě vydání"));
    } else if (problems.isEmpty()) {
        text += QStringLiteral("\nNabídka: Zrnomat tu není nainstalován; spusťte kvíz ve složce %1.\n")
                    .arg(ImportQuoted(QDir::toNativeSeparators(root)));
    }
    for (const QString& problem : problems) {
        text += QStringLiteral("Nabídka: %1.\n").arg(problem);
    }
    return text;
}

// The check report, then the import's own word on the set.
int FinalReport(const ImportOptions& options, const ContactSheetLabels& labels, QTextStream& out)
{
    out << u'\n';
    // Reads the folder that is now in place and not what the import believes it wrote, so an
    // imported and a restored set are judged alike.
    const PhotoCheck check = CheckPhotoFolder(options.into, options.verbose ? 5 : 0);
    QString sheetWritten;
    QString sheetError;
    if (!options.sheetPath.isEmpty()) {
        // Lives only while the sheet is drawn and saved; the report below is printed with stderr
        // back.
        const LibraryMessagesSilenced quiet;
        if (WriteContactSheet(DrawContactSheet(options.into, check, labels), options.sheetPath, &sheetError)) {
            sheetWritten = options.sheetPath;
        }
    }
    out << FormatCheckReport(check, options.into, sheetWritten, sheetError);
    out.flush();
    // A requested sheet that failed makes the exit code a fault even when every photograph shows.
    // The set itself stays installed.
    if (!sheetError.isEmpty()) {
        return kCheckFaults;
    }
    if (!check.quizShowsEverything()) {
        return kCheckFaults;
    }
    out << QStringLiteral("Připraveno: sadu můžete hned použít v kvízu.\n");
    out.flush();
    return kCheckAllShown;
}

}  // namespace

// isDir follows links, so a link to a folder has to be ruled out separately.
bool HasPreviousSet(const QString& into)
{
    const QFileInfo previous(PreviousPath(into));
    return previous.isDir() && !previous.isSymLink();
}

// Returns an empty string on success, otherwise the reason. With an obr in place the two folders
// are exchanged, so a second call undoes the first; with none, the previous set is renamed and no
// previous one is left.
QString RestorePreviousSet(const QString& into)
{
    const QString obr = QDir(into).absoluteFilePath(QStringLiteral("obr"));
    const QString previous = PreviousPath(into);
    if (!HasPreviousSet(into)) {
        return QStringLiteral("ve složce %1 není žádná předchozí sada")
            .arg(ImportQuoted(QDir::toNativeSeparators(into)));
    }
    const FolderLock lock(into);
    if (!lock.locked()) {
        return QStringLiteral("do složky %1 právě zapisuje jiný import")
            .arg(ImportQuoted(QDir::toNativeSeparators(into)));
    }
    const QFileInfo obrInfo(obr);
    // A link or a plain file named obr is refused, not replaced. isSymLink is asked as well
    // because exists() is false for a dangling link.
    const bool exchanged = obrInfo.exists() || obrInfo.isSymLink()
                               ? (obrInfo.isDir() && !obrInfo.isSymLink() && ExchangeFolders(previous, obr))
                               : QDir().rename(previous, obr);
    if (!exchanged) {
        return QStringLiteral("předchozí sadu nelze vrátit: %1").arg(WriteError(errno));
    }
    return {};
}

// Has three ends: problem is set; or lost is filled and nothing was placed; or both are empty and
// the set is in place. A caller must look at lost too, since problem stays empty in that case.
FinishedSetPlaced PlaceFinishedSet(const QString& finishedObr, const QString& into, const ConversionOutcome& outcome,
                                   bool force)
{
    FinishedSetPlaced placed;
    const auto failed = [&](const QString& problem) {
        placed.problem = problem;
        return placed;
    };
    const QString shownInto = ImportQuoted(QDir::toNativeSeparators(into));
    // Must come before the lock, which opens the folder.
    if (!QDir().mkpath(into)) {
        return failed(QStringLiteral("složku %1 nelze vytvořit: %2").arg(shownInto, WriteError(errno)));
    }
    const QString obr = QDir(into).absoluteFilePath(QStringLiteral("obr"));
    const QFileInfo obrInfo(obr);
    const bool replacing = obrInfo.exists() || obrInfo.isSymLink();
    if (replacing && (!obrInfo.isDir() || obrInfo.isSymLink())) {
        return failed(
            QStringLiteral("%1 není složka; nahraďte ji ručně").arg(ImportQuoted(QDir::toNativeSeparators(obr))));
    }
    const FolderLock lock(into);
    if (!lock.locked()) {
        return failed(QStringLiteral("do složky %1 právě zapisuje jiný import").arg(shownInto));
    }
    // Asked under the lock and before any copying, so a refusal leaves the folder as it was. force
    // skips the question altogether.
    if (replacing && !force) {
        placed.lost = PlacesLost(into, outcome, DemoObrPath());
        if (!placed.lost.isEmpty()) {
            return placed;
        }
    }
    // mkdtemp writes the final name over the six X, in this very buffer, which is why the path is
    // decoded from it again afterwards.
    QByteArray name = QFile::encodeName(
        QDir(into).absoluteFilePath(QString::fromLatin1(kImportTempPrefix) + QStringLiteral("XXXXXX")));
    if (::mkdtemp(name.data()) == nullptr) {
        return failed(QStringLiteral("do složky %1 nelze zapisovat: %2").arg(shownInto, WriteError(errno)));
    }
    const QString temp = QFile::decodeName(name);
    // The mask can only be read by setting it, hence the two calls. mkdtemp makes the folder 0700;
    // a mask of 022 turns that into 0755, as for an ordinary new folder.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(name.constData(), 0777 & ~mask);
    // Copied whole before the exchange: the finished set may lie on another file system.
    bool copied = QFile::copy(QDir(finishedObr).filePath(QStringLiteral("neni.jpg")),
                              QDir(temp).filePath(QStringLiteral("neni.jpg")));
    // Each numbered folder is made even if it has no files to hold. The first failure clears
    // copied, which skips the remaining copies.
    for (int folder = 0; folder < kFolderCount && copied; ++folder) {
        const QDir from(QDir(finishedObr).filePath(QString::number(folder)));
        const QDir to(QDir(temp).filePath(QString::number(folder)));
        copied = QDir().mkpath(to.path());
        for (const QString& file : from.entryList(QDir::Files)) {
            copied = copied && QFile::copy(from.filePath(file), to.filePath(file));
        }
    }
    // InstallSet runs only for a complete copy. After a failed copy obr is untouched, and the
    // temporary folder is all there is to remove.
    if (!copied || !InstallSet(temp, obr, replacing, PreviousPath(into))) {
        // Saved first, as RemoveTree makes system calls of its own that may overwrite errno.
        const int error = errno;
        RemoveTree(name);
        return failed(QStringLiteral("sadu nelze zapsat do složky %1: %2").arg(shownInto, WriteError(error)));
    }
    placed.replaced = replacing;
    return placed;
}

// Returns the exit code. Only a plain import installs signal handlers; restore and back-to-demo
// run with the usual ones, so Ctrl-C ends them at once.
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
    // These three need the parsed options and are dealt with below.
    case ParsedImportOptions::Outcome::Run:
    case ParsedImportOptions::Outcome::Restore:
    case ParsedImportOptions::Outcome::BackToDemo:
        break;
    }
    const ImportOptions& options = parsed.options;
    const auto failure = [&](const QString& message) {
        out.flush();
        err << QStringLiteral("zrnomat-import: %1\n").arg(message);
        err.flush();
        return kCheckFaults;
    };
    if (parsed.outcome == ParsedImportOptions::Outcome::BackToDemo) {
        // An empty list means there was no entry to remove, which is not an error.
        const QStringList removed = RemoveUserMenuEntries();
        out << (removed.isEmpty()
                    ? QStringLiteral("Nabídka už spouští kvíz s ukázkovými fotografiemi.\n")
                    : QStringLiteral("Nabídka opět spouští kvíz s ukázkovými fotografiemi; vaše sada zůstává "
                                     "ve složce %1.\n")
                          .arg(ImportQuoted(QDir::toNativeSeparators(options.into))));
        out.flush();
        return kCheckAllShown;
    }
    if (parsed.outcome == ParsedImportOptions::Outcome::Restore) {
        const QString problem = RestorePreviousSet(options.into);
        if (!problem.isEmpty()) {
            return failure(problem);
        }
        out << QStringLiteral(
                   "Předchozí sada je zpět ve složce %1; ta, kterou nahradila, je teď předchozí "
                   "(vrátí ji %2).\n")
                   .arg(ImportQuoted(
                            QDir::toNativeSeparators(QDir(options.into).absoluteFilePath(QStringLiteral("obr")))),
                        RestoreHint(options));
        if (options.forMe) {
            QStringList problems;
            const QString root = QDir(options.into).absolutePath();
            // problems goes to MenuReport by reference, so it sees what WriteUserMenuEntries
            // added, whichever argument is evaluated first.
            out << MenuReport(root, WriteUserMenuEntries(root, &problems), problems);
        }
        // No conversion took place, so there are no labels for the sheet. A restored set with
        // faults still gives a fault code, although the swap was done.
        return FinalReport(options, {}, out);
    }

    // Has to exist before ImportSet makes its temporary folder, so that from then on a signal is
    // noted and does not kill the process.
    SignalGuard guard;
    ImportHooks hooks;
    hooks.cancelled = [] { return g_signal != 0; };
    // A signal during the final report ends the process at once again.
    hooks.installed = [&] { guard.Restore(); };
    const int code = ImportSet(options, out, err, hooks);
    // ImportSet has returned, so its temporary folder and its lock are released by now. Resend
    // never returns, and calling it any earlier would skip their destructors.
    if (code == kImportCancelled) {
        guard.Resend();
    }
    return code;
}

// Gives back the exit code, or kImportCancelled when the cancelled hook stopped it. result is
// filled only once the set is in place; on an earlier return it stays as the caller passed it.
int ImportSet(const ImportOptions& options, QTextStream& out, QTextStream& err, const ImportHooks& hooks,
              ImportSetResult* result)
{
    const auto usage = [&](const QString& message) {
        err << QStringLiteral("zrnomat-import: %1\n").arg(message)
            << QStringLiteral("Nápověda: zrnomat-import --help\n");
        err.flush();
        return kCheckUsage;
    };
    const auto failure = [&](const QString& message) {
        out.flush();
        err << QStringLiteral("zrnomat-import: %1\n").arg(message);
        err.flush();
        return kCheckFaults;
    };
    const CheckedDestination checked = CheckImportPaths(options);
    if (!checked.usage.isEmpty()) {
        return usage(checked.usage);
    }
    const ImportDestination& destination = checked.destination;
    // Noted before mkpath, since afterwards nothing would be missing.
    const QStringList madeFolders = MissingFolders(options.into);
    const auto takeBackFolders = [&] {
        // Goes deepest first, so a folder is empty once the one below it has gone. rmdir refuses a
        // folder that holds something, which keeps files that others have put there meanwhile.
        for (const QString& folder : madeFolders) {
            QDir().rmdir(folder);  // only while empty
        }
    };
    if (!madeFolders.isEmpty() && !QDir().mkpath(options.into)) {
        // Kept for the message, before takeBackFolders makes further system calls.
        const int error = errno;
        takeBackFolders();
        return failure(QStringLiteral("složku %1 nelze vytvořit: %2")
                           .arg(ImportQuoted(EscapedForReport(options.into)), WriteError(error)));
    }
    // Tried rather than asked (access() says yes to root on a read-only mount).
    {
        const QByteArray probe = QFile::encodeName(
            QDir(options.into).absoluteFilePath(QString::fromLatin1(kImportTempPrefix) + QStringLiteral("XXXXXX")));
        QByteArray name = probe;
        // FolderLock opens the folder for reading only and can succeed where nothing can be
        // written, so writing is tested with a folder made and removed at once.
        if (::mkdtemp(name.data()) == nullptr) {
            const int error = errno;
            takeBackFolders();
            return failure(QStringLiteral("do složky %1 nelze zapisovat: %2; nic se nezměnilo")
                               .arg(ImportQuoted(EscapedForReport(options.into)), WriteError(error)));
        }
        ::rmdir(name.constData());
    }
    // Held to the end of the function, so also while the final report reads the set.
    const FolderLock lock(options.into);
    if (!lock.locked()) {
        takeBackFolders();
        return failure(QStringLiteral("do složky %1 právě zapisuje jiný import; nic se nezměnilo")
                           .arg(ImportQuoted(EscapedForReport(options.into))));
    }
    // A caller may leave the hook unset; then nothing counts as cancelled.
    const auto stopped = [&] { return hooks.cancelled && hooks.cancelled(); };
    // Only reports. Removing the temporary folder and the folders made is left to the place that
    // calls it.
    const auto stop = [&] {
        out << QStringLiteral("\nImport byl přerušen; složka obr zůstává beze změny.\n");
        out.flush();
    };

    // Plan.
    out << ImportReportHeader(destination);
    const ImportPlan plan = PlanImport(options, destination);
    // Under the lock no other import is at work here: what a killed one left goes.
    for (const QString& leftover : plan.leftovers) {
        // Folders ending in -old stay on disk, though the report is still given their names.
        if (!leftover.endsWith(QStringLiteral("-old"))) {
            RemoveTree(QFile::encodeName(QDir(options.into).absoluteFilePath(leftover)));
        }
    }
    out << LeftoversReport(plan.leftovers) << PlanReport(plan);
    out.flush();
    if (stopped()) {
        stop();
        takeBackFolders();
        return kImportCancelled;
    }

    // Convert into the temporary folder.
    const QDir intoDir(options.into);
    // Declared outside the block, as it is needed after the temporary folder's object has gone.
    ConversionOutcome outcome;
    {
        // Made inside the destination, beside obr, so that installing needs no copying between
        // file systems. On a return before the swap its destructor removes it.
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
        // Flushed line by line, so that each photograph shows up as soon as it is placed.
        settings.placed = [&](const PlacedPhoto& photo) {
            out << PlacedLine(photo);
            out.flush();
        };
        settings.interrupted = stopped;
        settings.runner = ConvertSideBySide;
        settings.fill = options.fill;
        // Photographs done of all: one per place a source is there for, and the placeholder.
        int total = plan.placeholders.empty() ? 0 : 1;
        for (const SpeciesPlan& species : plan.species) {
            // Five places and three photographs add 3; five places and eight photographs add 5.
            // Repeats and spare photographs are not counted.
            total += static_cast<int>(std::min(species.places.size(), species.candidates.size()));
        }
        // Atomic because jobs may run side by side on several threads.
        std::atomic<int> done{0};
        if (hooks.progress) {
            hooks.progress(0, total);
        }
        settings.convert = [&](const ConvertJob& job) {
            PhotoFileResult converted = ConvertPhotoFile(job.source, job.output);
            if (hooks.progress) {
                // A failed conversion counts as done too, since converted is not looked at. min
                // holds the figure at total if more jobs run than were counted. The hook may be
                // called from a converting thread.
                hooks.progress(std::min(++done, total), total);
            }
            return converted;
        };
        settings.demoObrPath = DemoObrPath();
        {
            // Covers only the decoding; the messages to err further down must come through.
            const LibraryMessagesSilenced quiet;
            outcome = ConvertPlan(plan, settings);
        }
        // Looked at before the rest of outcome, so an interrupted run gets the short notice and no
        // conversion report.
        if (outcome.interrupted) {
            // Must go before takeBackFolders, whose rmdir works only on an empty folder.
            temp.remove();
            stop();
            takeBackFolders();
            return kImportCancelled;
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
        // Without a single photograph written there is nothing to install. The conversion report
        // has already been printed, so no further message follows.
        if (outcome.written == 0) {
            temp.remove();
            takeBackFolders();
            return kCheckFaults;
        }

        // A working set is not given up for one with fewer photographs of the teacher's own.
        if (destination.replacing && !options.force) {
            // Compared before the swap, while the old set is still in obr.
            const QStringList lost = PlacesLost(options.into, outcome, settings.demoObrPath);
            if (!lost.isEmpty()) {
                temp.remove();
                // The first number is the full count; the names stop after SkippedList::kKept, and
                // an ellipsis stands for the rest.
                out << QStringLiteral(
                           "\nNová sada by měla méně fotografií než dosavadní; nic se nezapsalo. "
                           "O vlastní fotografii by přišla místa (%1): %2\n"
                           "Doplňte je, nebo sadu přesto použijte s přepínačem --force "
                           "(dosavadní se uloží jako předchozí).\n")
                           .arg(lost.size())
                           .arg(lost.mid(0, static_cast<qsizetype>(SkippedList::kKept)).join(QStringLiteral(", "))
                                + (lost.size() > static_cast<qsizetype>(SkippedList::kKept) ? QStringLiteral(", …")
                                                                                            : QString()));
                out.flush();
                return kCheckFaults;
            }
        }

        // Install. A signal from here on only sets the flag: the swap is one call.
        if (!InstallSet(temp.path(), destination.obrPath, destination.replacing, PreviousPath(options.into))) {
            return failure(QStringLiteral("složku %1 nelze nahradit: %2; zůstává beze změny")
                               .arg(ImportQuoted(EscapedForReport(QDir::toNativeSeparators(destination.obrPath))),
                                    WriteError(errno)));
        }
        // Its folder is obr now, or the previous set.
        temp.setAutoRemove(false);
    }
    // From here on the import can no longer be cancelled: RunImportCommand's hook puts the former
    // signal handling back.
    if (hooks.installed) {
        hooks.installed();
    }
    if (destination.replacing) {
        out << QStringLiteral("\nDosavadní sada je uložena jako předchozí ve složce %1; zpět ji vrátí %2.\n")
                   .arg(ImportQuoted(EscapedForReport(QDir::toNativeSeparators(PreviousPath(options.into)))),
                        RestoreHint(options));
    }
    // Comes after the swap, so an import that was refused or failed leaves the menu entries alone.
    if (options.forMe) {
        QStringList problems;
        const QString root = QDir(options.into).absolutePath();
        out << MenuReport(root, WriteUserMenuEntries(root, &problems), problems);
    }

    // Report: the new set as the checker sees it, its verdict last.
    if (result != nullptr) {
        result->outcome = outcome;
    }
    // The exit code is the checker's: an installed set can still end in kCheckFaults, for example
    // with places left empty by --no-fill.
    return FinalReport(options, SheetLabels(outcome), out);
}

}  // namespace zrnomat
