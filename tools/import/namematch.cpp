// SPDX-License-Identifier: GPL-3.0-or-later
#include "namematch.h"

#include "catalogue.h"

#include <QRegularExpression>

#include <array>

namespace zrnomat {

namespace {

QString FromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

constexpr qsizetype kShortestAbbreviation = 3;

struct Key {
    QString key;
    int item = -1;
};

// Both tables name the same species; the drop-down's order differs, so an
// entry is tied to its species by its name.
const QList<Key>& Keys()
{
    static const QList<Key> keys = [] {
        QList<Key> result;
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
        return result;
    }();
    return keys;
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
    const QRegularExpressionMatch match = TrailingNumberPattern().match(name);
    if (!match.hasMatch()) {
        return -1;
    }
    for (int group = 1; group <= 3; ++group) {
        if (match.hasCaptured(group)) {
            return match.captured(group).left(15).toLongLong();
        }
    }
    return -1;
}

QString SpeciesKey(const QString& name)
{
    QString folded;
    const QString decomposed = name.normalized(QString::NormalizationForm_KD);
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing || c.category() == QChar::Mark_SpacingCombining
            || c.category() == QChar::Mark_Enclosing) {
            continue;
        }
        folded += c;
    }
    folded = folded.toCaseFolded();
    folded.remove(TrailingNumberPattern());
    static const QRegularExpression separators(QStringLiteral("[\\s_-]+"));
    folded.remove(separators);
    return folded;
}

SpeciesMatch MatchSpecies(const QString& name)
{
    SpeciesMatch match;
    const QString key = SpeciesKey(name);
    if (key.isEmpty()) {
        return match;
    }
    for (const Key& known : Keys()) {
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
    for (const Key& known : Keys()) {
        if (known.key.startsWith(key) && !match.candidates.contains(known.item)) {
            match.candidates.append(known.item);
        }
    }
    if (match.candidates.size() > 1) {
        match.kind = SpeciesMatch::Kind::Ambiguous;
    }
    return match;
}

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
