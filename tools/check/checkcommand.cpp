// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/check/checkcommand.h"

#include "core/catalogue.h"
#include "tools/check/contactsheet.h"
#include "tools/check/namebytes.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace zrnomat {

namespace {

// Turns a command line into a check of a photograph folder, a Czech report and an exit code.
// RunCheckCommand settles the arguments and the folder first, then hands one PhotoCheck to the
// contact sheet, the report and the exit code, so the three describe the same result.
// FormatCheckReport builds its text section by section and closes with CheckVerdict. The small
// helpers turn enum values, sizes and names into sentence parts; Named and Quoted do the escaping,
// so they are given raw names from disk.
QString Species(int item)
{
    // Entries that stand for no single species carry -1, and a file may be numbered past the
    // catalogue. Both give an empty name here, and Named then prints the path alone.
    if (item < 0 || item >= kItemCount) {
        return {};
    }
    return QString::fromUtf8(ItemNames[item].data(), static_cast<qsizetype>(ItemNames[item].size()));
}

// "obr/0/5.jpg – Pšenice ozimá osinatá" so a teacher knows which photograph is meant.
QString Named(const QString& path, int item)
{
    const QString species = Species(item);
    const QString shown = EscapedForReport(path);
    return species.isEmpty() ? shown : shown + QStringLiteral(" – ") + species;
}

// Escapes before adding the Czech quotation marks, so callers pass the raw name.
QString Quoted(const QString& text)
{
    return QStringLiteral("„%1“").arg(EscapedForReport(text));
}

// Brings its own leading space and is empty for a UTF-8 name, so callers append it without testing
// the encoding.
QString Converted(const QString& encoding)
{
    return encoding.isEmpty() ? QString() : QStringLiteral(" (název převeden z %1)").arg(encoding);
}

// Long lists are cut here, so the verdict stays in sight.
constexpr std::size_t kListed = 10;

// The Czech locale is named outright here and in Duration, so numbers match the Czech text
// whatever the system's language is.
QString Size(qint64 bytes)
{
    return QLocale(QLocale::Czech).formattedDataSize(bytes);
}

// Nanoseconds to milliseconds with one decimal: 12345678 becomes "12,3 ms".
QString Duration(qint64 ns)
{
    return QLocale(QLocale::Czech).toString(static_cast<double>(ns) / 1e6, 'f', 1) + QStringLiteral(" ms");
}

// Gives the part after the colon on an extra's line. The same kind may need different words
// depending on where the entry lies, so folder and item are looked at as well.
QString ExtraWhy(const ExtraEntry& extra)
{
    switch (extra.kind) {
    case ExtraKind::NoPhotoExpected:
        // Two reasons share this kind. With 13 species, item 13 is a number the quiz does not know
        // and the text gives the range 0 to 12; item 5 is a real species that has no photograph in
        // this folder.
        if (extra.item >= kItemCount) {
            return QStringLiteral("druh číslo %1 kvíz nezná (druhy mají čísla 0 až %2)")
                .arg(extra.item)
                .arg(kItemCount - 1);
        }
        return QStringLiteral("ve složce %1 tento druh fotografii nemá").arg(extra.folder);
    case ExtraKind::Duplicate:
        return QStringLiteral("kvíz čte %1, tento soubor ne").arg(Quoted(extra.usedInstead));
    case ExtraKind::NotAPhotoName:
        // A negative folder means the entry lies directly in obr, where the rule for names differs
        // from the one in the numbered folders.
        if (extra.folder < 0) {
            return QStringLiteral("přímo ve složce obr kvíz čte jen neni.jpg");
        }
        return QStringLiteral("název fotografie je číslo druhu a „.jpg“");
    case ExtraKind::UnusedFolder:
        // The same sign test: negative for a folder directly in obr, otherwise a folder nested in
        // a numbered one.
        return extra.folder < 0 ? QStringLiteral("kvíz čte jen složky 0 až %1").arg(kFolderCount - 1)
                                : QStringLiteral("podsložky kvíz nečte");
    }
    // The switch has no default, so a compiler can warn when a new ExtraKind lacks a text; this
    // return serves a value outside the enum.
    return {};
}

// Takes the count as text, so a section can show a ratio such as "3 z 70"; the overload below
// serves plain counts.
void Heading(QString& text, const QString& title, const QString& count)
{
    text += QStringLiteral("\n%1 (%2):\n").arg(title, count);
}

void Heading(QString& text, const QString& title, std::size_t count)
{
    Heading(text, title, QString::number(count));
}

// Closes a list whose loop stopped at kListed, so it must be given the full size, not the number
// printed. With 14 entries it says that 4 more follow, 14 in total; with 10 or fewer it adds
// nothing.
void Rest(QString& text, std::size_t count)
{
    if (count > kListed) {
        text += QStringLiteral("  … a ještě %1, celkem %2\n").arg(count - kListed).arg(count);
    }
}

// A sentence part: „obr“ je soubor, ne složka.
QString FolderProblemText(FolderProblem problem, const QString& path)
{
    const QString quoted = Quoted(path);
    switch (problem) {
    case FolderProblem::None:
        return {};
    case FolderProblem::Missing:
        return QStringLiteral("složka %1 neexistuje").arg(quoted);
    case FolderProblem::IsFile:
        return QStringLiteral("%1 je soubor, ne složka").arg(quoted);
    case FolderProblem::NotAFolder:
        return QStringLiteral("%1 není složka ani obyčejný soubor").arg(quoted);
    case FolderProblem::DanglingLink:
        // The two-string arg() fills both marks in one pass. Chained calls would take a "%2"
        // inside the first path for a mark and put the link's target there.
        return QStringLiteral("%1 je odkaz na %2, který neexistuje")
            .arg(quoted, Quoted(QFileInfo(path).symLinkTarget()));
    case FolderProblem::LinkLoop:
        return QStringLiteral("%1 je odkaz, který vede v kruhu zpět sám na sebe").arg(quoted);
    case FolderProblem::ThroughFile:
        return QStringLiteral("cesta %1 vede přes soubor, ne přes složku").arg(quoted);
    case FolderProblem::NoAccess:
        return QStringLiteral("do složky %1 nemáte přístup").arg(quoted);
    case FolderProblem::Unreadable:
        return QStringLiteral("%1 nelze otevřít").arg(quoted);
    }
    return {};
}

// An "obr" that is there but is no folder: what it is, else empty.
QString ObrInsteadText(const PhotoCheck& check)
{
    // Missing is left out because callers have their own wording for it: they ask here first and
    // treat an empty answer with obrFound false as a folder that does not exist.
    if (check.obrFound || check.obrProblem == FolderProblem::Missing || check.obrProblem == FolderProblem::None) {
        return {};
    }
    return FolderProblemText(check.obrProblem, QStringLiteral("obr"));
}

// Makes a path fit to be pasted into a POSIX shell as one word. Anything beyond letters, digits
// and the listed marks, such as a space, puts the whole word in single quotes; empty text is
// quoted too, or the argument would vanish.
QString ShellWord(const QString& text)
{
    static const QString safe = QStringLiteral("/._-+:,@%");
    const bool plain = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.isLetterOrNumber() || safe.contains(c);
    });
    if (plain) {
        return text;
    }
    // Nothing can be escaped within single quotes, so a quote in the text closes the word, adds an
    // escaped quote and opens it again: a'b becomes 'a'\''b'.
    return u'\'' + QString(text).replace(QStringLiteral("'"), QStringLiteral("'\\''")) + u'\'';
}

// Where the missing photograph lies under a wrong name, say so on its line.
QString LookAlikeNote(const PhotoCheck& check, const PhotoFault& fault)
{
    // A photograph that is present but damaged already has its right name, so a look-alike would
    // not explain its fault.
    if (fault.error != LoadError::Missing) {
        return {};
    }
    // Searches the whole list, not just the part the report prints, so the hint also appears for
    // an entry cut from the section on wrong names. The first match wins.
    for (const MisnamedEntry& entry : check.misnamed) {
        if (entry.folder == fault.folder && entry.item == fault.item) {
            return QStringLiteral(" (leží tu jako %1, přejmenujte ho)").arg(Quoted(entry.path.section(u'/', -1)));
        }
    }
    return {};
}

// Prints the files in the order given; bySize picks the column shown and does not sort, so it has
// to match the list passed in. An empty list leaves out the title too.
void Ranking(QString& text, const QString& title, const std::vector<FileCost>& files, bool bySize)
{
    if (files.empty()) {
        return;
    }
    text += QStringLiteral("\n%1:\n").arg(title);
    int place = 0;
    for (const FileCost& file : files) {
        // The file name is filled in last, so a percent sign in it cannot be taken for a mark by a
        // later arg(). The width of 10 lines the values up on the right.
        text += QStringLiteral("  %1. %2  %3\n")
                    .arg(++place)
                    .arg(bySize ? Size(file.bytes) : Duration(file.decodeNs), 10)
                    .arg(Named(file.path, file.item));
    }
}

}  // namespace

// Collects the problems as sentence parts and joins them with semicolons, for example "CHYBA: kvíz
// nenačte 2 z 70 fotografií; chybí zástupný obrázek neni.jpg." The parts therefore carry no full
// stop of their own.
QString CheckVerdict(const PhotoCheck& check)
{
    if (check.quizShowsEverything()) {
        return QStringLiteral("V pořádku: kvíz ukáže všech %1 fotografií i zástupný obrázek.").arg(check.wantedCount);
    }
    QStringList problems;
    // At most one statement about the folder itself: something else in its place, nothing there,
    // or a wrong name.
    if (!ObrInsteadText(check).isEmpty()) {
        problems << ObrInsteadText(check);
    } else if (!check.obrFound) {
        problems << QStringLiteral("složka obr neexistuje");
    } else if (check.obrMisnamed) {
        problems << QStringLiteral("složka se jmenuje %1 místo „obr“").arg(Quoted(check.obrName));
    }
    // Without a folder, counts of photographs would only repeat that it is missing, so this part
    // and the next need obrFound. A misnamed folder passes, and its faults are reported beside the
    // wrong name.
    if (check.obrFound && !check.faults.empty()) {
        problems << QStringLiteral("kvíz nenačte %1 z %2 fotografií").arg(check.faults.size()).arg(check.wantedCount);
    }
    if (check.obrFound && !check.placeholderOk()) {
        problems << (check.placeholderError == LoadError::Missing
                         ? QStringLiteral("chybí zástupný obrázek neni.jpg")
                         : QStringLiteral("zástupný obrázek neni.jpg je vadný"));
    }
    return QStringLiteral("CHYBA: %1.").arg(problems.join(QStringLiteral("; ")));
}

// Puts the sections together from a finished check; beyond that it reads the disk just for
// leftovers of an import. Two early returns serve the cases without a folder to describe, and each
// return path adds CheckVerdict last, which a new section or return has to keep.
QString FormatCheckReport(const PhotoCheck& check, const QString& baseDir, const QString& sheetPath,
                          const QString& sheetError)
{
    const QString obrPath = QDir::toNativeSeparators(QDir(baseDir).absoluteFilePath(check.obrName));
    QString text = QStringLiteral("Zrnomat – kontrola fotografií\nSložka: %1\n").arg(EscapedForReport(obrPath));
    if (!sheetPath.isEmpty()) {
        text += QStringLiteral("Přehled fotografií: %1\n")
                    .arg(EscapedForReport(QDir::toNativeSeparators(QFileInfo(sheetPath).absoluteFilePath())));
    }
    if (!sheetError.isEmpty()) {
        text += QStringLiteral("Přehled fotografií nelze uložit: %1\n").arg(EscapedForReport(sheetError));
    }

    // What a killed zrnomat-import leaves beside obr (its temporary folders' prefix).
    const QStringList leftovers =
        QDir(baseDir).entryList({QStringLiteral(".obr-import-*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    // Comes before the early returns on purpose: an interrupted import can leave no obr at all,
    // and that is when the note about the set ending in "-old" is needed. Leftovers past the tenth
    // are dropped without a closing count.
    for (const QString& leftover : leftovers.mid(0, static_cast<qsizetype>(kListed))) {
        // The suffix decides the advice. The "-old" folder holds the previous photographs and may
        // have to be renamed back, while the others are described as something the next import
        // deletes.
        text += (leftover.endsWith(QStringLiteral("-old"))
                     ? QStringLiteral("\nSložka %1 je dosavadní sada z přerušeného importu; chybí-li obr, "
                                      "přejmenujte ji zpět na obr.\n")
                     : QStringLiteral("\nSložka %1 zbyla po přerušeném importu; kvíz ji nečte, příští import ji "
                                      "smaže.\n"))
                    .arg(Quoted(leftover));
    }

    if (!ObrInsteadText(check).isEmpty()) {
        text += QStringLiteral(
                    "\n%1, kvíz neukáže žádnou fotografii.\n"
                    "Nahraďte ho složkou obr s fotografiemi.\n")
                    .arg(ObrInsteadText(check));
        text += u'\n' + CheckVerdict(check) + u'\n';
        return text;
    }
    if (!check.obrFound) {
        text += QStringLiteral(
            "\nSložka obr neexistuje, kvíz neukáže žádnou fotografii.\n"
            "Spusťte kontrolu ve složce, která složku obr obsahuje, nebo ji zadejte jako argument.\n");
        text += u'\n' + CheckVerdict(check) + u'\n';
        return text;
    }
    // Unlike the two cases above, the report goes on, because the photographs inside were checked
    // and the teacher sees what renaming alone would not mend.
    if (check.obrMisnamed) {
        text += QStringLiteral(
                    "\nSložka se jmenuje %1, kvíz ale hledá „obr“ a nenajde žádnou fotografii.\n"
                    "Přejmenujte ji na „obr“. Dále je uvedeno, co by po přejmenování zbývalo.\n")
                    .arg(Quoted(check.obrName));
    }

    if (!check.faults.empty()) {
        Heading(text, QStringLiteral("Fotografie, které kvíz nenačte"),
                QStringLiteral("%1 z %2").arg(check.faults.size()).arg(check.wantedCount));
        // Printed in full, without the cut at kListed that the next two sections use.
        for (const PhotoFault& fault : check.faults) {
            text += QStringLiteral("  %1: %2%3\n")
                        .arg(Named(fault.path, fault.item), fault.reason, LookAlikeNote(check, fault));
        }
    }

    if (!check.misnamed.empty()) {
        Heading(text, QStringLiteral("Špatné názvy, pod kterými kvíz soubor nenajde"), check.misnamed.size());
        // min() covers lists shorter than kListed; Rest then accounts for what the loop left out.
        for (std::size_t i = 0; i < std::min(kListed, check.misnamed.size()); ++i) {
            const MisnamedEntry& entry = check.misnamed[i];
            text += QStringLiteral("  %1: přejmenujte na %2\n")
                        .arg(Named(entry.path, entry.item) + Converted(entry.encoding), Quoted(entry.renameTo));
        }
        Rest(text, check.misnamed.size());
    }

    if (!check.extras.empty()) {
        Heading(text, QStringLiteral("Soubory a složky, které kvíz nikdy neukáže"), check.extras.size());
        for (std::size_t i = 0; i < std::min(kListed, check.extras.size()); ++i) {
            const ExtraEntry& extra = check.extras[i];
            text += QStringLiteral("  %1: %2\n")
                        .arg(Named(extra.path, extra.item) + Converted(extra.encoding), ExtraWhy(extra));
        }
        Rest(text, check.extras.size());
    }
    if (!check.obrIgnored.isEmpty()) {
        text += QStringLiteral("\nSložku %1 kvíz nečte, používá „obr“.\n").arg(Quoted(check.obrIgnored));
    }

    // Uses the name of the folder actually checked, so a misnamed "Obr" appears here as it is on
    // disk.
    text += QStringLiteral("\nZástupný obrázek %1/neni.jpg (černé vydání ho ukazuje místo chybějících fotografií):\n")
                .arg(check.obrName);
    if (check.placeholderOk()) {
        text += QStringLiteral("  v pořádku\n");
    } else {
        text += QStringLiteral("  %1 – černé vydání bez něj hlásí chybu u každé otázky\n").arg(check.placeholderReason);
    }

    Ranking(text, QStringLiteral("Největší soubory"), check.largest, true);
    Ranking(text, QStringLiteral("Nejdelší dekódování"), check.slowest, false);

    text += u'\n' + CheckVerdict(check) + u'\n';
    return text;
}

// The %1 near the end is filled from kListed, so the help follows that constant. The folder range
// 0–6 and the exit codes are typed into the text and need changing by hand along with kFolderCount
// and CheckExit. A new percent sign followed by a digit would be taken for a mark.
QString CheckHelpText()
{
    return QStringLiteral(
               "Použití: zrnomat-check [--sheet SOUBOR.png] [SLOŽKA]\n"
               "\n"
               "Zkontroluje složku obr s fotografiemi pro kvíz Zrnomat. SLOŽKA je ta,\n"
               "která složku obr obsahuje; bez ní se kontroluje pracovní složka.\n"
               "\n"
               "Kontroluje se:\n"
               "  - každá fotografie, kterou kvíz ukazuje (obr/<složka 0–6>/<číslo druhu>.jpg):\n"
               "    zda existuje, dá se přečíst a je nepoškozený JPEG; posuzuje ji stejný\n"
               "    dekodér jako kvíz, důvody chyb jsou tytéž jako v jeho chybovém okně;\n"
               "  - soubory se špatným názvem, které kvíz nenajde (5.JPG, 5.jpeg, 05.jpg,\n"
               "    složka Obr místo obr), i s názvem, na který je přejmenovat;\n"
               "  - soubory, které kvíz nikdy neukáže (daný druh v té složce fotografii nemá);\n"
               "  - zástupný obrázek obr/neni.jpg, který černé vydání ukazuje ve volných\n"
               "    polích; bez něj hlásí chybu u každé otázky, proto se počítá jako chyba\n"
               "    (žluté vydání ho nepotřebuje);\n"
               "  - největší soubory a soubory, jejichž dekódování trvá nejdéle.\n"
               "Dlouhé seznamy jsou zkrácené na prvních %1 položek; výsledek je vždy\n"
               "na posledním řádku.\n"
               "\n"
               "Návratový kód:\n"
               "  0  kvíz ukáže všechny fotografie a zástupný obrázek je v pořádku\n"
               "  1  některá fotografie nebo zástupný obrázek chybí či je vadný,\n"
               "     nebo se složka obr jmenuje jinak\n"
               "  2  chybné použití: neznámý přepínač, víc než jedna složka, SLOŽKA\n"
               "     neexistuje, není složka nebo je sama složkou obr; přehled nelze uložit\n"
               "\n"
               "Přepínače:\n"
               "  --sheet SOUBOR.png  uloží přehled celé sady jako jeden obrázek PNG:\n"
               "                      řádek pro každý druh, sloupec pro každou složku,\n"
               "                      fotografie tak, jak je ukáže černé vydání, nepoužitá\n"
               "                      pole šedě, chybějící a vadné přeškrtnuté s důvodem\n"
               "  -h, --help          vypíše tuto nápovědu\n"
               "  --version           vypíše verzi\n")
        .arg(kListed);
}

// Settles everything that counts as wrong usage before the photographs are decoded. Help, version
// and the report go to out, complaints to err, and the result is a CheckExit value.
int RunCheckCommand(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    const QString hint = QStringLiteral("Nápověda: zrnomat-check --help\n");
    // Prints the message with the hint and hands back the exit code, so a caller can write "return
    // usage(…)".
    const auto usage = [&](const QString& message) {
        err << QStringLiteral("zrnomat-check: %1\n").arg(message) << hint;
        return kCheckUsage;
    };

    // Parsed here, not by process(): its messages and help are English.
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    // Naming a value is what makes --sheet take one; help and version have none and act as
    // switches.
    const QCommandLineOption sheet(QStringLiteral("sheet"), {}, QStringLiteral("SOUBOR.png"));
    parser.addOptions({help, version, sheet});
    // parse() skips the first element as the program's name, which `arguments` lacks. Without the
    // added element the user's first argument would be ignored.
    if (!parser.parse(QStringList{QStringLiteral("zrnomat-check")} + arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        // Parsing failed although the options are known, which leaves a missing value after
        // --sheet or a value given to a switch.
        if (unknown.isEmpty()) {
            return usage(QStringLiteral("přepínač --sheet potřebuje název souboru, ostatní hodnotu nemají"));
        }
        // The parser reports names without dashes. By default it reads "-xyz" as x, y and z, so a
        // name of one letter gets one dash and a longer one two.
        const QString dashes = unknown.first().size() == 1 ? QStringLiteral("-") : QStringLiteral("--");
        return usage(QStringLiteral("neznámý přepínač %1").arg(Quoted(dashes + unknown.first())));
    }
    // Answered before the folder is looked at, so help and version work from any place.
    if (parser.isSet(help)) {
        out << CheckHelpText();
        return kCheckAllShown;
    }
    if (parser.isSet(version)) {
        out << QStringLiteral("zrnomat-check %1\n").arg(QStringLiteral(ZRNOMAT_VERSION));
        return kCheckAllShown;
    }
    const QStringList folders = parser.positionalArguments();
    if (folders.size() > 1) {
        return usage(QStringLiteral("zadejte nejvýš jednu složku"));
    }
    const QString baseDir = folders.isEmpty() ? QStringLiteral(".") : folders.first();
    // A mistyped folder is a usage error with its own reason; unprobed, it would be reported as a
    // folder without obr.
    const FolderProblem problem = ProbeFolder(baseDir);
    if (problem != FolderProblem::None) {
        return usage(FolderProblemText(problem, baseDir));
    }
    // Pointing at obr itself is an easy slip. Rather than report that obr is missing inside obr,
    // this prints the command to run instead.
    if (IsPhotoFolderItself(baseDir)) {
        // cleanPath removes the ".." textually, so "/data/obr/.." is shown as "/data".
        const QString above = QDir::cleanPath(QDir(baseDir).absoluteFilePath(QStringLiteral("..")));
        err << QStringLiteral(
                   "zrnomat-check: %1 je sama složka s fotografiemi; zadejte složku, která ji obsahuje:\n"
                   "  zrnomat-check %2\n")
                   .arg(Quoted(QDir::toNativeSeparators(QDir(baseDir).absolutePath())),
                        ShellWord(QDir::toNativeSeparators(above)));
        return kCheckUsage;
    }

    const PhotoCheck check = CheckPhotoFolder(baseDir);
    const QString sheetPath = parser.value(sheet);
    if (parser.isSet(sheet)) {
        QString why;
        // An empty name, as from --sheet "", is refused before anything is drawn. When the sheet
        // cannot be written, the run ends with the usage code and no report is printed, so a
        // report that names a sheet means it was saved.
        if (sheetPath.isEmpty() || !WriteContactSheet(DrawContactSheet(baseDir, check), sheetPath, &why)) {
            return usage(QStringLiteral("přehled fotografií nelze uložit: %1")
                             .arg(sheetPath.isEmpty() ? QStringLiteral("chybí název souboru") : why));
        }
    }
    out << FormatCheckReport(check, baseDir, sheetPath);
    // The same test picks the wording in CheckVerdict, so the exit code and the last line agree.
    return check.quizShowsEverything() ? kCheckAllShown : kCheckFaults;
}

}  // namespace zrnomat
