// SPDX-License-Identifier: GPL-3.0-or-later
// The report stage: what the plan and the conversion did, in Czech.
#include "tools/import/importstages.h"

#include "tools/check/namebytes.h"

#include <QDir>

#include <algorithm>

namespace zrnomat {

namespace {

// A leftover whose name ends this way holds the set that was in use, so LeftoversReport tells the
// user how to get it back instead of reporting it deleted.
const QString kOldSuffix = QStringLiteral("-old");

// As the checker's lists: the first ten, then how many more.
constexpr std::size_t kListed = SkippedList::kKept;

// Expects the full total, not the number of lines printed, and relies on the caller having listed
// the first kListed entries. Ten entries give an empty string; 13 give "a ještě 3, celkem 13".
QString Rest(std::size_t count)
{
    // The early return also keeps the unsigned subtraction below from wrapping round for a short
    // list.
    if (count <= kListed) {
        return {};
    }
    return QStringLiteral("  … a ještě %1, celkem %2\n").arg(count - kListed).arg(count);
}

// These vectors hold every entry, so the cut to ten is made here; the smaller of the two bounds
// keeps the index inside a shorter list.
QString Lines(const std::vector<SkippedSource>& list)
{
    QString text;
    for (std::size_t i = 0; i < std::min(kListed, list.size()); ++i) {
        // Both strings go into one arg call, which fills the markers in a single pass. With two
        // chained calls, a file name containing "%2" would be taken for a marker and swallow the
        // reason.
        text += QStringLiteral("  %1: %2\n").arg(list[i].path, list[i].why);
    }
    return text + Rest(list.size());
}

QString Section(const QString& title, const std::vector<SkippedSource>& list)
{
    if (list.empty()) {
        return {};
    }
    return QStringLiteral("\n%1 (%2):\n").arg(title).arg(list.size()) + Lines(list);
}

// A SkippedList was already cut to ten while it was filled, so the loop needs no bound. The
// heading and the rest line must use count, since first.size() stops at ten: 250 skipped files
// print ten lines, then "a ještě 240, celkem 250".
QString Section(const QString& title, const SkippedList& list)
{
    if (list.count == 0) {
        return {};
    }
    QString text = QStringLiteral("\n%1 (%2):\n").arg(title).arg(list.count);
    for (const SkippedSource& entry : list.first) {
        text += QStringLiteral("  %1: %2\n").arg(entry.path, entry.why);
    }
    return text + Rest(list.count);
}

}  // namespace

QString ImportReportHeader(const ImportDestination& destination)
{
    return QStringLiteral("Zrnomat – import fotografií\nSložka: %1\n")
        .arg(EscapedForReport(QDir::toNativeSeparators(destination.obrPath)));
}

QString LeftoversReport(const QStringList& all)
{
    QString text;
    // mid stops at the end of a shorter list, so fewer than ten leftovers need no check.
    const QStringList leftovers = all.mid(0, static_cast<qsizetype>(kListed));
    for (const QString& any : leftovers) {
        const QString leftover = EscapedForReport(any);
        if (leftover.endsWith(kOldSuffix)) {
            text += QStringLiteral(
                        "Složka %1 je dosavadní sada z přerušeného importu; chybí-li obr, "
                        "přejmenujte ji zpět na obr.\n")
                        .arg(ImportQuoted(leftover));
        } else {
            // Nothing is deleted here; the sentence is true only if the caller's import removes
            // the folder.
            text += QStringLiteral("Složka %1 zbyla po přerušeném importu; smazána.\n").arg(ImportQuoted(leftover));
        }
    }
    return text + Rest(static_cast<std::size_t>(all.size()));
}

QString PlanReport(const ImportPlan& plan)
{
    QString text = Section(QStringLiteral("Soubory bez druhu, přeskočeny"), plan.noSpecies);
    // Section is empty for a count of zero, so the advice needs the same condition or it would
    // stand without its list.
    if (plan.noSpecies.count > 0) {
        text += QStringLiteral(
            "Pojmenujte je podle druhu nebo je dejte do složky toho jména, např. „Oves 2.jpg“, "
            "„Oves/IMG_4711.jpg“.\n");
    }
    text += Section(QStringLiteral("Soubory, které nejsou fotografie, přeskočeny"), plan.notPhotos)
            + Section(QStringLiteral("Složky a soubory, které se nečtou"), plan.passedOver);
    if (plan.junk > 0) {
        text += QStringLiteral(
                    "\nSystémové a skryté soubory (Thumbs.db, desktop.ini, .DS_Store a podobné) a soubory, které "
                    "provázejí fotografie (.json, .aae, .xmp, video Live Photo .mov či .mp4), přeskočeny: %1\n")
                    .arg(plan.junk);
    }
    return text;
}

QString PlacedLine(const PlacedPhoto& photo)
{
    const QSize size = photo.result.size;
    return QStringLiteral("  %1 ← %2 (%3, %4 × %5)%6\n")
        .arg(photo.target, photo.source, photo.result.format)
        .arg(size.width())
        .arg(size.height())
        .arg(std::max(size.width(), size.height()) < kSharpLongSide ? QStringLiteral(" – malá") : QString());
}

// Continues a list the caller has begun: the lines from PlacedLine belong before this text,
// because "žádná" stands in for them when nothing was written and the paragraph on small
// photographs refers to marks "výše".
QString ConversionReport(const ConversionOutcome& outcome)
{
    QString text;
    if (outcome.written == 0) {
        text += QStringLiteral("  žádná\n");
    }
    text += Section(QStringLiteral("Soubory, které nelze převést, přeskočeny"), outcome.bad)
            + Section(QStringLiteral("Nadbytečné fotografie, nepoužity"), outcome.surplus);
    if (!outcome.small.empty()) {
        text += QStringLiteral(
                    "\nMalé fotografie (%1), výše označené „malá“: převedeny, ale ve zvětšeném zobrazení "
                    "budou rozmazané; delší strana má mít aspoň %2 bodů.\n")
                    .arg(outcome.small.size())
                    .arg(kSharpLongSide);
    }
    if (!outcome.repeated.isEmpty() || !outcome.standIns.isEmpty()) {
        text += QStringLiteral("\nDruhy s méně fotografiemi, než má míst (kvíz přesto hraje bez chyby):\n");
        for (const QString& line : outcome.repeated + outcome.standIns) {
            text += QStringLiteral("  %1\n").arg(line);
        }
    }
    if (!outcome.incomplete.isEmpty()) {
        text += QStringLiteral("\nDruhy, kterým fotografie chybějí:\n");
        for (const QString& line : outcome.incomplete) {
            text += QStringLiteral("  %1\n").arg(line);
        }
    }
    // Comes after the skipped files, so the user still sees why nothing was converted, and before
    // the placeholder, which would be misleading when obr stays as it was.
    if (outcome.written == 0) {
        text += QStringLiteral("\nŽádná fotografie nebyla převedena; složka obr zůstává beze změny.\n");
        return text;
    }
    // The order matters: a converted source is named first, then the built-in picture; with
    // neither recorded, the existing placeholder is reported as kept.
    if (!outcome.placeholderFrom.isEmpty()) {
        text += QStringLiteral("\nZástupný obrázek obr/neni.jpg: převeden z %1.\n").arg(outcome.placeholderFrom);
    } else if (outcome.builtInPlaceholder) {
        text += QStringLiteral("\nZástupný obrázek obr/neni.jpg: použit obecný obrázek Zrnomatu.\n");
    } else {
        text += QStringLiteral("\nZástupný obrázek obr/neni.jpg: ponechán dosavadní.\n");
    }
    return text;
}

// Cells are addressed by item first, then folder. Both fields start at -1, which the cast would
// turn into a huge index, so every entry in placed and filled must have been given its place.
ContactSheetLabels SheetLabels(const ConversionOutcome& outcome)
{
    ContactSheetLabels labels;
    for (const PlacedPhoto& photo : outcome.placed) {
        labels[static_cast<std::size_t>(photo.item)][static_cast<std::size_t>(photo.folder)] = photo.fileName;
    }
    // Runs second, so a filled entry would win over a placed one for the same cell.
    for (const PlacedPhoto& photo : outcome.filled) {
        labels[static_cast<std::size_t>(photo.item)][static_cast<std::size_t>(photo.folder)] = photo.fileName;
    }
    // One placeholder picture serves the whole row, so each of its cells carries the same file
    // name.
    for (QString& label : labels[kSheetPlaceholderRow]) {
        label = outcome.placeholderFileName;
    }
    return labels;
}

}  // namespace zrnomat
