// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The import in the order it runs: options, plan, convert into the temporary
// folder, install (the swap), report. Each stage takes what the one before
// it gave and prints nothing itself, so each can be read and tested alone.

#include "core/catalogue.h"
#include "tools/check/contactsheet.h"
#include "tools/import/importcommand.h"
#include "tools/import/photoconvert.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <array>
#include <cstddef>
#include <functional>
#include <vector>

namespace zrnomat {

QString ImportQuoted(const QString& text);

// ---- options ----

struct ImportOptions {
    QStringList sources;  // as given
    QString into;         // the folder to hold obr
    bool replace = false;
    bool force = false;            // replace even with fewer photographs than the set replaced
    bool fill = true;              // places without a photograph get a repeat or a stand-in
    bool verbose = false;          // each photograph's format and the checker's rankings
    bool forMe = false;            // into this user's own folder, with menu entries
    bool restorePrevious = false;  // the set replaced last back in place of obr
    bool backToDemo = false;       // this user's menu entries removed
    QString sheetPath;             // empty: no sheet
};

struct ParsedImportOptions {
    enum class Outcome { Run, Help, Version, Usage, Restore, BackToDemo };
    Outcome outcome = Outcome::Usage;
    ImportOptions options;
    QString usage;  // the Czech message for Outcome::Usage
};

ParsedImportOptions ParseImportOptions(const QStringList& arguments);

// The folder holding this user's own obr: $XDG_DATA_HOME/zrnomat, on Windows
// in the user's local application data.
QString UserSetRoot();

// Where the set goes, once the paths are known to be usable.
struct ImportDestination {
    QString obrPath;         // absolute
    bool replacing = false;  // an obr is there and goes at the end
    QString oldSet;          // its canonical path while replacing
};

// The paths checked before anything is read or written: empty `usage` when
// the import may go on.
struct CheckedDestination {
    ImportDestination destination;
    QString usage;
};
CheckedDestination CheckImportPaths(const ImportOptions& options);

// ---- plan ----

struct PlannedSource {
    QString path;       // as given, or below a folder that was given; decoded
    QByteArray native;  // the same path as the bytes on disk
    QString encoding;   // the code page a name on the path was decoded from, if any

    QString shown() const;  // as a report prints it
};

struct SkippedSource {
    QString path;  // as a report prints it
    QString why;   // Czech
};

// A report lists ten of a kind and counts the rest; a folder such as "/"
// holds a million, which are counted, not kept.
struct SkippedList {
    static constexpr std::size_t kKept = 10;
    std::vector<SkippedSource> first;
    std::size_t count = 0;

    void add(SkippedSource entry)
    {
        if (first.size() < kKept) {
            first.push_back(std::move(entry));
        }
        ++count;
    }
};

struct SpeciesPlan {
    std::vector<int> places;                // folders the catalogue has a photograph of it in
    std::vector<PlannedSource> candidates;  // in the order they fill the places
};

struct ImportPlan {
    QStringList leftovers;  // folders an interrupted import left beside obr
    std::array<SpeciesPlan, kItemCount> species;
    std::vector<PlannedSource> placeholders;  // "neni.jpg", "není.jpg": the first one is tried first
    SkippedList noSpecies;                    // photographs whose name gives no species
    SkippedList notPhotos;                    // files that are no photograph by name and content
    SkippedList passedOver;                   // folders not read, links to folders, the same file twice
    int junk = 0;                             // system and hidden files, not listed
};

ImportPlan PlanImport(const ImportOptions& options, const ImportDestination& destination);

// ---- convert ----

// One source into one output file; the stage's only contact with the readers.
struct ConvertJob {
    QString source;
    QString output;
};
using ConvertOneFn = std::function<PhotoFileResult(const ConvertJob&)>;
using ConvertDoneFn = std::function<void(std::size_t job, const PhotoFileResult&)>;
// Runs every job through `convert` and calls `done` on the calling thread as
// each finishes, in any order. A runner may run jobs side by side.
using ConvertRunner =
    std::function<void(const std::vector<ConvertJob>&, const ConvertOneFn& convert, const ConvertDoneFn& done)>;

void ConvertOneByOne(const std::vector<ConvertJob>& jobs, const ConvertOneFn& convert, const ConvertDoneFn& done);

struct PlacedPhoto {
    int folder = -1;
    int item = -1;
    QString target;    // "obr/0/3.jpg"
    QString source;    // as shown
    QString fileName;  // the source's name alone, escaped
    PhotoFileResult result;
};

// A photograph whose long side is shorter looks blurred in the enlarged view.
inline constexpr int kSharpLongSide = 800;

struct ConversionOutcome {
    int written = 0;
    std::vector<PlacedPhoto> placed;
    std::vector<PlacedPhoto> small;  // long side under kSharpLongSide
    std::vector<SkippedSource> bad;
    std::vector<SkippedSource> surplus;
    QStringList incomplete;           // "Oves: 3 z 5, chybí obr/3/3.jpg, obr/4/3.jpg"
    QStringList repeated;             // "Oves: 2 fotografie na 5 míst, opakují se"
    QStringList standIns;             // "Proso: žádná fotografie, místo ní ukázkový obrázek"
    std::vector<PlacedPhoto> filled;  // places given a repeat or a stand-in; source says which
    QString writeFailed;              // the file that could not be written; the import stops
    bool builtInPlaceholder = false;
    QString placeholderFrom;  // the source it was converted from, as shown; empty if none
    QString placeholderFileName;
    bool interrupted = false;  // stopped by a signal; nothing is to be installed
};

struct ConvertSettings {
    QString tempPath;                                // the temporary folder, its folders 0-6 made
    QString oldObrPath;                              // the set replaced, for its placeholder; empty if none
    ConvertRunner runner;                            // ConvertOneByOne when empty
    ConvertOneFn convert;                            // ConvertPhotoFile when empty
    std::function<void(const PlacedPhoto&)> placed;  // as each photograph gets its place
    std::function<bool()> interrupted;               // asked before each source is read
    bool fill = false;                               // repeats and stand-ins for empty places
    QString demoObrPath;                             // the demonstration set, for stand-ins; empty if none
};

// Fills the places of each species in order: a source that cannot be
// converted holds no place, the next one takes it, and a source past the
// last place is surplus and not read. Then the placeholder: a "neni.jpg" of
// the sources, else the replaced set's own, else the built-in one.
ConversionOutcome ConvertPlan(const ImportPlan& plan, const ConvertSettings& settings);

// ---- install ----

// Swaps the finished set in; see importinstall.cpp. While replacing, the old
// set ends up in `previousPath`, which replaces what was there.
bool InstallSet(const QString& tempPath, const QString& obrPath, bool replacing, const QString& previousPath = {});
// Swaps obr with the previous set, so that a second restore undoes the first.
bool ExchangeFolders(const QString& a, const QString& b);

// ---- safety ----

// The places the old set shows a photograph of its own in (not a repeat of
// another place of its species, not the demonstration set's picture) that
// the new set leaves without one; empty when it has at least as many.
QStringList PlacesLost(const QString& oldRoot, const ConversionOutcome& outcome, const QString& demoObrPath);

// ---- this user ----

// The demonstration set as installed, for stand-ins; empty where there is none.
QString DemoObrPath();
// Both editions' menu entries for this user, starting in `root`; returns the
// files written, and says in `problems` what was left alone.
QStringList WriteUserMenuEntries(const QString& root, QStringList* problems);
// Only the entries WriteUserMenuEntries wrote; returns the files removed.
QStringList RemoveUserMenuEntries();

// ---- the whole import ----

// What a caller other than the command line (the teacher's window) hooks in;
// each may be empty.
struct ImportHooks {
    std::function<bool()> cancelled;                    // asked between files
    std::function<void(int done, int total)> progress;  // from any thread
    std::function<void()> installed;                    // the set is in place
};
struct ImportSetResult {
    ConversionOutcome outcome;
};
// ImportSet's status when cancelled: nothing was changed.
inline constexpr int kImportCancelled = 3;
// From the paths' check to the report, as zrnomat-import runs it; the
// status as the command's, or kImportCancelled.
int ImportSet(const ImportOptions& options, QTextStream& out, QTextStream& err, const ImportHooks& hooks = {},
              ImportSetResult* result = nullptr);

// The set replaced last back in place of obr in `into`; empty, or why not.
QString RestorePreviousSet(const QString& into);
bool HasPreviousSet(const QString& into);

// A finished obr (the window's, made in a temporary folder) copied into
// `into` and swapped in as the import does it: the old set kept as the
// previous one, and not given up for fewer photographs unless `force`.
struct FinishedSetPlaced {
    QString problem;   // why nothing was written, Czech
    QStringList lost;  // fewer photographs: the places; nothing was written
    bool replaced = false;

    bool ok() const { return problem.isEmpty() && lost.isEmpty(); }
};
FinishedSetPlaced PlaceFinishedSet(const QString& finishedObr, const QString& into, const ConversionOutcome& outcome,
                                   bool force);

// ---- report ----

QString ImportReportHeader(const ImportDestination& destination);
QString LeftoversReport(const QStringList& leftovers);
QString PlanReport(const ImportPlan& plan);
QString PlacedLine(const PlacedPhoto& photo);
QString ConversionReport(const ConversionOutcome& outcome);
// The contact sheet's captions: each cell's source file.
ContactSheetLabels SheetLabels(const ConversionOutcome& outcome);

}  // namespace zrnomat
