// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/import/namematch.h"

#include "core/catalogue.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <vector>

namespace zrnomat {

namespace {

// Works out which catalogue species a photograph shows from its file name and its folder's name.
// SpeciesOfPhoto runs MatchSpecies on both names and weighs the two results; MatchSpecies folds a
// name with SpeciesKey and compares it with the list from Keys, whose entries were folded the same
// way. A change to the folding therefore reaches both sides at once. The photograph's number and
// the copy's number, which the folding throws away, are read separately by TrailingNumber and
// CopyNumber.
QString FromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Shorter keys can still match a whole name exactly, but not as the beginning of one.
constexpr qsizetype kShortestAbbreviation = 3;
constexpr qsizetype kShortestNearMiss = 4;

// Full names a teacher copies from a book or a seed bag, each sure of its
// species. A name that could mean several (Triticum aestivum is both
// wheats, Zea mays all four maizes) is left out rather than guessed.
struct Synonym {
    // An index into ItemNames, so reordering the catalogue means renumbering this table.
    int item;
    const char* name;
};
constexpr Synonym kSynonyms[] = {
    {0, "Čirok obecný"},
    {0, "Čirok zrnový"},
    {0, "Sorghum bicolor"},
    {1, "Ječmen setý dvouřadý"},
    {1, "Hordeum distichon"},
    {2, "Ječmen setý víceřadý"},
    {2, "Ječmen šestiřadý"},
    {2, "Ječmen setý šestiřadý"},
    {2, "Hordeum hexastichon"},
    {3, "Oves setý"},
    {3, "Avena sativa"},
    {4, "Proso seté"},
    {4, "Proso obecné"},
    {4, "Panicum miliaceum"},
    {5, "Pšenice osinatá"},
    {5, "Pšenice setá osinatá"},
    {6, "Triticale"},
    {6, "Triticosecale"},
    {7, "Secale cereale"},
    {8, "Pšenice setá bezosinatá"},
    {9, "Kukuřice setá koňský zub"},
    {9, "Zea mays indentata"},
    {10, "Kukuřice setá cukrová"},
    {10, "Zea mays saccharata"},
    {11, "Kukuřice setá obecná"},
    {12, "Kukuřice setá pukancová"},
    {12, "Zea mays everta"},
};

struct Known {
    QString key;
    int item = -1;
};

// Both tables name the same species; the drop-down's order differs, so an
// entry is tied to its species by its name.
const QList<Known>& Keys()
{
    // Built once, on first use. The same key may appear more than once without harm, because
    // MatchSpecies takes the first exact hit and collects each item only once.
    static const QList<Known> keys = [] {
        QList<Known> result;
        for (int item = 0; item < kItemCount; ++item) {
            result.append({SpeciesKey(FromUtf8(ItemNames[item])), item});
        }
        for (std::string_view entry : ChoiceList) {
            const QString key = SpeciesKey(FromUtf8(entry));
            for (int item = 0; item < kItemCount; ++item) {
                if (SpeciesKey(FromUtf8(ItemNames[item])) == key) {
                    result.append({key, item});
                }
            }
        }
        for (const Synonym& synonym : kSynonyms) {
            result.append({SpeciesKey(QString::fromUtf8(synonym.name)), synonym.item});
        }
        return result;
    }();
    return keys;
}

// " - kopie", " – kopie (2)", " - Copy (3)", as Windows names a copy.
const QRegularExpression& CopyPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("\\s*[-\u2013\u2014]\\s*(?:kopie|copy)(?:\\s*\\(\\s*(\\d+)\\s*\\))?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

QString WithoutCopy(const QString& name)
{
    QString stripped = name;
    stripped.remove(CopyPattern());
    return stripped;
}

// Counts the single-letter insertions, deletions and replacements that turn a into b, so two
// swapped letters cost 2. One row of the table is kept; diagonal saves the value from the previous
// row that the step before has just overwritten.
qsizetype Distance(const QString& a, const QString& b)
{
    std::vector<qsizetype> row(static_cast<std::size_t>(b.size()) + 1);
    for (qsizetype j = 0; j <= b.size(); ++j) {
        row[static_cast<std::size_t>(j)] = j;
    }
    for (qsizetype i = 1; i <= a.size(); ++i) {
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const auto at = static_cast<std::size_t>(j);
            const qsizetype above = row[at];
            row[at] = std::min({row[at] + 1, row[at - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

// "(4)", "[4]", "_04", " 4", "-4", "4" at the end.
const QRegularExpression& TrailingNumberPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("[\\s_-]*(?:\\(\\s*(\\d+)\\s*\\)|\\[\\s*(\\d+)\\s*\\]|(\\d+))\\s*$"));
    return pattern;
}

}  // namespace

qint64 TrailingNumber(const QString& name)
{
    // The copy ending goes first, or "Oves 2 - kopie (3)" would give the copy's 3 instead of the
    // photograph's 2.
    const QRegularExpressionMatch match = TrailingNumberPattern().match(WithoutCopy(name));
    if (!match.hasMatch()) {
        return -1;
    }
    for (int group = 1; group <= 3; ++group) {
        if (match.hasCaptured(group)) {
            // Fifteen digits fit a qint64; a longer run is read by its first fifteen.
            return match.captured(group).left(15).toLongLong();
        }
    }
    return -1;
}

QString SpeciesKey(const QString& name)
{
    QString folded;
    // Decomposition splits "Č" into "C" and a combining mark, and the loop drops the mark, so
    // names typed without accents match too.
    const QString decomposed = name.normalized(QString::NormalizationForm_KD);
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing || c.category() == QChar::Mark_SpacingCombining
            || c.category() == QChar::Mark_Enclosing) {
            continue;
        }
        folded += c;
    }
    folded = folded.toCaseFolded();
    // "Oves 2 - kopie (2)": the copy's number, the copy, then the photograph's number.
    for (qsizetype before = -1; before != folded.size();) {
        before = folded.size();
        folded.remove(TrailingNumberPattern());
        folded.remove(CopyPattern());
    }
    static const QRegularExpression separators(QStringLiteral("[\\s_-]+"));
    // Has to follow the loop, since CopyPattern needs the dash before "kopie" to recognise a copy.
    folded.remove(separators);
    return folded;
}

// Returns 0 for a name that is no copy, 1 for a plain " - kopie" and the number in brackets
// otherwise, cut to six digits so that it fits an int.
int CopyNumber(const QString& name)
{
    const QRegularExpressionMatch match = CopyPattern().match(name);
    if (!match.hasMatch()) {
        return 0;
    }
    return match.hasCaptured(1) ? static_cast<int>(std::min<qint64>(match.captured(1).left(6).toLongLong(), 999999))
                                : 1;
}

QString PhotoStem(const QString& fileName)
{
    static const QRegularExpression photoExtension(QStringLiteral("\\.(?:jpe?g|jpe|jfif|png|heic|heif|hif|avif|webp)$"),
                                                   QRegularExpression::CaseInsensitiveOption);
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // The last extension goes whatever it is, then the loop takes photo extensions left beneath
    // it: "Oves.jpg.jpeg" becomes "Oves.jpg", then "Oves".
    QString stem = dot > 0 ? fileName.left(dot) : fileName;
    for (qsizetype before = -1; before != stem.size();) {
        before = stem.size();
        stem.remove(photoExtension);
    }
    return stem;
}

// Tries an exact key, then the beginning of a known key, then a typing slip. Only an exact key
// gives Found. A single species reached by abbreviation or slip is left in candidates as a hint
// with the kind unchanged, and several sharing a beginning give Ambiguous.
SpeciesMatch MatchSpecies(const QString& name)
{
    SpeciesMatch match;
    const QString key = SpeciesKey(name);
    if (key.isEmpty()) {
        return match;
    }
    for (const Known& known : Keys()) {
        if (known.key == key) {
            match.kind = SpeciesMatch::Kind::Found;
            match.item = known.item;
            return match;
        }
    }
    // Camera names such as "P1000123" leave one or two letters, which begin
    // several species by chance rather than by intent.
    if (key.size() < kShortestAbbreviation) {
        return match;
    }
    for (const Known& known : Keys()) {
        if (known.key.startsWith(key) && !match.candidates.contains(known.item)) {
            match.candidates.append(known.item);
        }
    }
    if (match.candidates.size() > 1) {
        match.kind = SpeciesMatch::Kind::Ambiguous;
    }
    if (!match.candidates.isEmpty() || key.size() < kShortestNearMiss) {
        return match;
    }
    // "Ovess", "Prosso": a typing slip, one letter off (two in a long name);
    // a slip that comes as near to two species says nothing.
    QList<int> near;
    for (const Known& known : Keys()) {
        // The shorter key sets the limit: "triticael" and "triticale" have nine letters each, so
        // their distance of 2 is still accepted.
        const qsizetype allowed = std::min(key.size(), known.key.size()) >= 8 ? 2 : 1;
        if (Distance(key, known.key) <= allowed && !near.contains(known.item)) {
            near.append(known.item);
        }
    }
    if (near.size() == 1) {
        match.candidates = near;
        match.nearMiss = true;
    }
    return match;
}

// The file name wins over the folder: "Triticale 2" in a folder "Avena sativa" is item 6, with
// conflict set and folderItem 3. The folder decides only when the file name is not Found.
PhotoSpecies SpeciesOfPhoto(const QString& fileBaseName, const QString& folderName)
{
    PhotoSpecies photo;
    const SpeciesMatch file = MatchSpecies(fileBaseName);
    const SpeciesMatch folder = MatchSpecies(folderName);
    if (file.kind == SpeciesMatch::Kind::Found) {
        photo.match = file;
        photo.source = PhotoSpecies::Source::File;
        if (folder.kind == SpeciesMatch::Kind::Found && folder.item != file.item) {
            photo.conflict = true;
            photo.folderItem = folder.item;
        }
        return photo;
    }
    if (folder.kind == SpeciesMatch::Kind::Found) {
        photo.match = folder;
        photo.source = PhotoSpecies::Source::Folder;
        return photo;
    }
    // Neither names a species: say what went wrong with the more telling name.
    if (file.kind == SpeciesMatch::Kind::Ambiguous
        || (folder.kind != SpeciesMatch::Kind::Ambiguous && !file.candidates.isEmpty())) {
        photo.match = file;
        photo.source = PhotoSpecies::Source::File;
    } else if (folder.kind == SpeciesMatch::Kind::Ambiguous || !folder.candidates.isEmpty()) {
        photo.match = folder;
        photo.source = PhotoSpecies::Source::Folder;
    }
    return photo;
}

QString SpeciesName(int item)
{
    if (item < 0 || item >= kItemCount) {
        return {};
    }
    return FromUtf8(ItemNames[item]);
}

}  // namespace zrnomat
