// SPDX-License-Identifier: GPL-3.0-or-later
// The options stage: the command line, then the paths it names.
#include "tools/import/importstages.h"

#include "tools/check/namebytes.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>

namespace zrnomat {

QString ImportQuoted(const QString& text)
{
    // Czech quotation marks, low before and high after. The text is escaped first, so an odd file
    // name can be put into a message.
    return QStringLiteral("„%1“").arg(EscapedForReport(text));
}

// Checks in order: flags given a value, an option left without one, the parser itself, then
// combinations that exclude each other. The first fault found is the one reported. Help and
// version are answered before the combinations are looked at.
ParsedImportOptions ParseImportOptions(const QStringList& arguments)
{
    ParsedImportOptions parsed;
    // Returns a copy of parsed with the message set, so that "return usage(...)" both records the
    // fault and leaves the function.
    const auto usage = [&](const QString& message) {
        parsed.outcome = ParsedImportOptions::Outcome::Usage;
        parsed.usage = message;
        return parsed;
    };

    // QCommandLineParser's own complaint names no option, and a teacher
    // writing --replace=yes would be told about --into.
    for (const QString& argument : arguments) {
        // Everything after "--" is a source, so a file really named "--replace=1" can still be
        // given there.
        if (argument == QLatin1String("--")) {
            break;
        }
        for (const char* flag : {"replace", "help", "version", "force", "no-fill", "verbose", "for-me",
                                 "restore-previous", "back-to-demo"}) {
            const QString name = QStringLiteral("--") + QLatin1String(flag);
            // Both spellings are tested, --replace= and -replace=, because the parser below is set
            // to read a single dash as a long option too.
            if (argument.startsWith(name + u'=') || argument.startsWith(name.mid(1) + u'=')) {
                return usage(QStringLiteral("přepínač %1 nemá hodnotu; napište jen %1").arg(name));
            }
        }
    }
    if (!arguments.isEmpty()) {
        const QString& last = arguments.last();
        // As the last argument the option has nothing after it to be its value. Caught here, the
        // message can name the one option at fault; the parser's failure further down has to name
        // both.
        if (last == QLatin1String("--into") || last == QLatin1String("-into")) {
            return usage(QStringLiteral("přepínač --into potřebuje složku"));
        }
        if (last == QLatin1String("--sheet") || last == QLatin1String("-sheet")) {
            return usage(QStringLiteral("přepínač --sheet potřebuje název souboru"));
        }
    }

    QCommandLineParser parser;
    // Makes -into mean --into. By default Qt would read it as the separate letters i, n, t and o.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption intoOption(QStringLiteral("into"), QString(), QStringLiteral("SLOŽKA"));
    const QCommandLineOption replaceOption(QStringLiteral("replace"));
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption versionOption(QStringLiteral("version"));
    const QCommandLineOption sheetOption(QStringLiteral("sheet"), QString(), QStringLiteral("SOUBOR.png"));
    const QCommandLineOption forceOption(QStringLiteral("force"));
    const QCommandLineOption noFillOption(QStringLiteral("no-fill"));
    const QCommandLineOption verboseOption(QStringLiteral("verbose"));
    const QCommandLineOption forMeOption(QStringLiteral("for-me"));
    const QCommandLineOption restoreOption(QStringLiteral("restore-previous"));
    const QCommandLineOption demoOption(QStringLiteral("back-to-demo"));
    parser.addOptions({intoOption, replaceOption, helpOption, versionOption, sheetOption, forceOption, noFillOption,
                       verboseOption, forMeOption, restoreOption, demoOption});
    // parse() takes the program's name as its first entry, and the arguments here come without it.
    // Unlike process(), it returns on a fault instead of ending the program.
    if (!parser.parse(QStringList{QStringLiteral("zrnomat-import")} + arguments)) {
        if (!parser.unknownOptionNames().isEmpty()) {
            // Qt gives the unknown name without its dashes. They are put back by length: "x" is
            // shown as -x, "foo" as --foo.
            const QString name = parser.unknownOptionNames().first();
            return usage(
                QStringLiteral("neznámý přepínač %1")
                    .arg(ImportQuoted((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name)));
        }
        return usage(QStringLiteral("přepínač --into potřebuje složku a --sheet název souboru"));
    }
    if (parser.isSet(helpOption)) {
        parsed.outcome = ParsedImportOptions::Outcome::Help;
        return parsed;
    }
    if (parser.isSet(versionOption)) {
        parsed.outcome = ParsedImportOptions::Outcome::Version;
        return parsed;
    }
    ImportOptions& options = parsed.options;
    options.sources = parser.positionalArguments();
    options.forMe = parser.isSet(forMeOption);
    options.restorePrevious = parser.isSet(restoreOption);
    options.backToDemo = parser.isSet(demoOption);
    options.force = parser.isSet(forceOption);
    options.fill = !parser.isSet(noFillOption);
    options.verbose = parser.isSet(verboseOption);
    if (options.forMe && parser.isSet(intoOption)) {
        return usage(QStringLiteral("přepínač --for-me zapisuje do vaší vlastní složky; vynechte --into"));
    }
    if (options.restorePrevious && options.backToDemo) {
        return usage(QStringLiteral("zadejte jen jeden z přepínačů --restore-previous a --back-to-demo"));
    }
    // The two modes that bring a set back take no source; an import needs at least one.
    if (options.restorePrevious || options.backToDemo) {
        if (!options.sources.isEmpty()) {
            return usage(QStringLiteral("přepínače --restore-previous a --back-to-demo neberou žádný ZDROJ"));
        }
        // --restore-previous may be combined with --into, --back-to-demo may not, as its folder is
        // fixed below.
        if (options.backToDemo && parser.isSet(intoOption)) {
            return usage(QStringLiteral("přepínač --back-to-demo se týká jen vaší nabídky; vynechte --into"));
        }
    } else if (options.sources.isEmpty()) {
        return usage(QStringLiteral("zadejte aspoň jeden soubor nebo složku s fotografiemi"));
    }
    // --for-me implies --replace, so an existing set in the user's own folder does not stop the
    // import.
    options.replace = parser.isSet(replaceOption) || options.forMe;
    // --for-me and --back-to-demo both work on the user's own root. Otherwise --into decides, and
    // without it the current folder.
    options.into = options.forMe || options.backToDemo ? UserSetRoot()
                   : parser.isSet(intoOption)          ? parser.value(intoOption)
                                                       : QStringLiteral(".");
    // value() gives the last of several values, so a repeated option would quietly drop the
    // earlier ones.
    if (parser.values(intoOption).size() > 1 || parser.values(sheetOption).size() > 1) {
        return usage(QStringLiteral("zadejte --into i --sheet nejvýš jednou"));
    }
    options.sheetPath = parser.value(sheetOption);
    // "--sheet=" counts as set but carries an empty value, which the check of the last argument
    // does not see.
    if (parser.isSet(sheetOption) && options.sheetPath.isEmpty()) {
        return usage(QStringLiteral("přepínač --sheet potřebuje název souboru"));
    }
    parsed.outcome = options.restorePrevious ? ParsedImportOptions::Outcome::Restore
                     : options.backToDemo    ? ParsedImportOptions::Outcome::BackToDemo
                                             : ParsedImportOptions::Outcome::Run;
    return parsed;
}

// Only looks at the disk and changes nothing. On a fault usage holds the message and the
// destination may be half filled, so callers must look at usage first.
CheckedDestination CheckImportPaths(const ImportOptions& options)
{
    CheckedDestination checked;
    const auto usage = [&](const QString& message) {
        checked.usage = message;
        return checked;
    };
    const QFileInfo intoInfo(options.into);
    // A folder that does not exist yet passes; only something else standing under that name is
    // refused.
    if (intoInfo.exists() && !intoInfo.isDir()) {
        return usage(QStringLiteral("%1 není složka").arg(ImportQuoted(options.into)));
    }
    for (const QString& argument : options.sources) {
        const QFileInfo info(argument);
        struct stat status {};
        // stat is asked directly because QFileInfo cannot tell a circle of links from a missing
        // file. errno counts only when stat has just failed, hence the order of the two
        // conditions.
        if (::stat(QFile::encodeName(argument).constData(), &status) != 0 && errno == ELOOP) {
            return usage(QStringLiteral("%1 je odkaz, který vede v kruhu zpět sám na sebe; zadejte složku nebo soubor")
                             .arg(ImportQuoted(argument)));
        }
        // exists() follows links and is false for a dangling one. Such a link passes here and goes
        // on to the planning.
        if (!info.exists() && !info.isSymLink()) {
            return usage(QStringLiteral("%1 neexistuje").arg(ImportQuoted(argument)));
        }
    }
    ImportDestination& destination = checked.destination;
    destination.obrPath = QDir(options.into).absoluteFilePath(QStringLiteral("obr"));
    const QFileInfo obrInfo(destination.obrPath);
    // A dangling link named obr does not "exist" to Qt but still occupies the name, so it counts
    // as something to replace.
    destination.replacing = obrInfo.exists() || obrInfo.isSymLink();
    if (destination.replacing && !options.replace) {
        return usage(QStringLiteral("složka %1 už existuje; nahradí ji až přepínač --replace")
                         .arg(ImportQuoted(QDir::toNativeSeparators(destination.obrPath))));
    }
    if (destination.replacing && (!obrInfo.isDir() || obrInfo.isSymLink())) {
        // Replacing a link's target would delete whatever it points at, which
        // may be the teacher's only copy.
        return usage(QStringLiteral("%1 není složka, ale %2; nahraďte ho ručně")
                         .arg(ImportQuoted(QDir::toNativeSeparators(destination.obrPath)),
                              obrInfo.isSymLink() ? QStringLiteral("odkaz") : QStringLiteral("soubor")));
    }
    // The old set is removed at the end: photographs taken from it would go too.
    destination.oldSet = destination.replacing ? obrInfo.canonicalFilePath() : QString();
    for (const QString& argument : options.sources) {
        // The canonical path sees through links, so a link leading into obr is caught as well. The
        // slash added in the comparison keeps a neighbour such as /a/obr2 from passing for a part
        // of /a/obr. A folder that contains obr is allowed, since the walk leaves the old set out.
        const QString canonical = QFileInfo(argument).canonicalFilePath();
        if (!destination.oldSet.isEmpty()
            && (canonical == destination.oldSet || canonical.startsWith(destination.oldSet + u'/'))) {
            return usage(QStringLiteral("%1 leží ve složce obr, kterou import nahrazuje; zkopírujte fotografie jinam")
                             .arg(ImportQuoted(argument)));
        }
    }
    return checked;
}

}  // namespace zrnomat
