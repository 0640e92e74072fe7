// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

namespace zrnomat {

struct SpeciesMatch {
    enum class Kind {
        Found,      // exactly one species
        Unknown,    // no species; candidates: species whose names begin so, as a hint
        Ambiguous,  // the name begins more than one species' name; candidates lists them
    };
    Kind kind = Kind::Unknown;
    int item = -1;
    QList<int> candidates;
    bool nearMiss = false;  // Unknown, one or two letters off the one candidate
};

// The name as compared: case, diacritics, blanks, '_' and '-' dropped, and a
// trailing number ("Oves_2", "Oves (2)", "oves02") and a Windows copy's
// suffix ("Oves - kopie", "Oves - kopie (2)") taken off.
QString SpeciesKey(const QString& name);

// A file's name without its extension, and without the photo extensions a
// file manager that hides known ones leaves behind ("Oves 2.jpg.jpg").
QString PhotoStem(const QString& fileName);

// Which copy a name is: 0 for none, 1 for "Oves - kopie", n for
// "Oves - kopie (n)"; copies come after their original.
int CopyNumber(const QString& name);

// The number SpeciesKey takes off, -1 when there is none: photographs of a
// species are taken in this order, so "Oves" comes before "Oves_2" and
// "Oves 9" before "Oves 10".
qint64 TrailingNumber(const QString& name);

// Matches a file's or a folder's name, without its extension, against the
// catalogue's names, the drop-down's entries and a few full botanical and
// common names ("Oves setý", "Avena sativa"). An abbreviation or a near miss
// is never taken for a species, even one that only one species begins with
// or nearly spells: a wrong guess puts a photograph under another species
// without anyone noticing. Both only give a hint.
SpeciesMatch MatchSpecies(const QString& name);

// A photograph's species from its file's name (without the extension) or,
// when that names none, from its folder's name. A file and a folder that name
// two different species are a conflict, reported rather than decided.
struct PhotoSpecies {
    enum class Source { None, File, Folder };
    SpeciesMatch match;
    Source source = Source::None;  // which name was ambiguous or unknown, or gave the species
    bool conflict = false;         // file and folder name different species
    int folderItem = -1;           // the folder's species in a conflict
};
PhotoSpecies SpeciesOfPhoto(const QString& fileBaseName, const QString& folderName);

QString SpeciesName(int item);

}  // namespace zrnomat
