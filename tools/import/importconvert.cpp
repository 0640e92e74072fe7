// SPDX-License-Identifier: GPL-3.0-or-later
// The convert stage: every planned source through ConvertPhotoFile into the
// temporary folder, then each photograph into its place.
#include "tools/import/importstages.h"

#include "photos/jpegloader.h"
#include "tools/check/namebytes.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <map>

#include <unistd.h>

namespace zrnomat {

namespace {

// The leading ":/" makes this a path into Qt's resources, so the picture can be opened or copied
// even when no set exists on disk.
const QString kBuiltInPlaceholder = QStringLiteral(":/zrnomat-import/neni.jpg");
// Inside the temporary folder, removed before the swap: a photograph is
// written here under its job's number and moved to its place once the
// sources before it have kept or lost theirs.
const QString kStaging = QStringLiteral(".converting");

// Always gives forward slashes. Callers build on that: mid(4) cuts the leading "obr/" to get the
// same place inside the temporary folder, so a change to the prefix must be made at each mid(4) as
// well.
QString ObrPath(int folder, int item)
{
    return QDir::fromNativeSeparators(QString::fromStdString(PicturePath(folder, item)));
}

bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    // QSaveFile writes beside the target and renames on commit, so a half-written file never
    // stands at the path. The result of write() need not be looked at, since commit() fails after
    // any earlier write error.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write(bytes);
    return file.commit();
}

// Qt's paths are text, and a name that is not UTF-8 does not survive the
// trip; such a source is handed to the reader through a link of a plain name.
QString Readable(const PlannedSource& source, const QDir& staging, std::size_t job)
{
    if (source.encoding.isEmpty()) {
        return source.path;
    }
    // A relative link target is resolved from the folder the link lies in, here the staging
    // folder, and not from the current one. A relative name is therefore made absolute before it
    // is linked.
    QByteArray target = source.native;
    if (!target.startsWith('/')) {
        target = QFile::encodeName(QDir::currentPath()) + '/' + target;
    }
    // The job number keeps link names apart: job 7 gets 7.source beside its output 7.jpg.
    const QString link = staging.filePath(QStringLiteral("%1.source").arg(job));
    if (::symlink(target.constData(), QFile::encodeName(link).constData()) != 0) {
        return source.path;  // and the reader says it does not exist
    }
    return link;
}

// A skipped source with its position in the plan. Failures are collected round by round, so their
// order of arrival is not the plan's; item and index are what bring it back.
struct Ordered {
    int item;
    std::size_t index;
    SkippedSource entry;
};

std::vector<SkippedSource> InPlanOrder(std::vector<Ordered> list)
{
    // Species first, then the candidate's index. If species 5 fails in round one and species 2 in
    // round two, species 2 is still listed first. Failed placeholders carry kItemCount as their
    // item and so come after every species.
    std::stable_sort(list.begin(), list.end(), [](const Ordered& a, const Ordered& b) {
        return a.item != b.item ? a.item < b.item : a.index < b.index;
    });
    std::vector<SkippedSource> result;
    for (Ordered& entry : list) {
        result.push_back(std::move(entry.entry));
    }
    return result;
}

QString Count(std::size_t n, const char* one, const char* few, const char* many)
{
    // Czech counts in three forms: 1 fotografie, 2 to 4 fotografie, 5 and more fotografií. Zero
    // would take the middle form, but both callers pass at least 1.
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(n == 1 ? one : n < 5 ? few : many));
}

QString ItemName(int item)
{
    return QString::fromUtf8(ItemNames[item].data(), static_cast<qsizetype>(ItemNames[item].size()));
}

// A species with fewer photographs than places repeats its own in order; one
// with none takes the demonstration set's pictures, else the placeholder, so
// that the quiz asks no question over an empty slot.
void Fill(const ImportPlan& plan, const ConvertSettings& settings, const std::array<std::size_t, kItemCount>& filled,
          ConversionOutcome& outcome)
{
    const QDir temp(settings.tempPath);
    const QDir demo(settings.demoObrPath);
    for (int item = 0; item < kItemCount; ++item) {
        const auto at = static_cast<std::size_t>(item);
        const SpeciesPlan& species = plan.species[at];
        // filled[at] is both the number of places taken and the index of the first free one, so
        // equality means there is nothing to fill.
        if (filled[at] >= species.places.size()) {
            continue;
        }
        // These pointers lead into outcome.placed. They stay valid because this function appends
        // only to outcome.filled; adding to placed here would leave them dangling.
        std::vector<const PlacedPhoto*> own;
        for (const PlacedPhoto& photo : outcome.placed) {
            if (photo.item == item) {
                own.push_back(&photo);
            }
        }
        for (std::size_t slot = filled[at]; slot < species.places.size(); ++slot) {
            PlacedPhoto photo;
            photo.folder = species.places[slot];
            photo.item = item;
            photo.target = ObrPath(photo.folder, item);
            QString from;
            if (!own.empty()) {
                // Goes round the species' own photographs: with 5 places and 2 photographs, slots
                // 2, 3 and 4 repeat numbers 0, 1 and 0.
                const PlacedPhoto& repeated = *own[(slot - filled[at]) % own.size()];
                from = temp.filePath(repeated.target.mid(4));
                photo.source = repeated.target;
                photo.fileName = QStringLiteral("%1 (znovu)").arg(repeated.fileName);
            } else {
                const QString picture = demo.filePath(photo.target.mid(4));
                // The demonstration picture must really decode before it is used; only the success
                // matters here, hence the size of one pixel.
                const bool demoHasIt =
                    !settings.demoObrPath.isEmpty() && LoadJpegFile(picture, {QSize(1, 1), ShowAs::FitInside}).ok();
                from = demoHasIt ? picture : kBuiltInPlaceholder;
                photo.fileName = QStringLiteral("ukázkový obrázek");
            }
            const QString file = temp.filePath(photo.target.mid(4));
            // QFile::copy refuses to overwrite, so whatever stands at the place goes first.
            QFile::remove(file);
            if (!QFile::copy(from, file)) {
                outcome.writeFailed = file;
                return;
            }
            // Qt's copy keeps a resource's read-only mode.
            QFile::setPermissions(file, QFile::permissions(file) | QFile::WriteOwner);
            // Kept apart from outcome.placed, which counts only photographs that were converted;
            // PlacesLost compares the old set against that list.
            outcome.filled.push_back(photo);
        }
        const QString name = ItemName(item);
        if (own.empty()) {
            outcome.standIns << QStringLiteral("%1: žádná fotografie, místo ní ukázkový obrázek").arg(name);
        } else {
            outcome.repeated << QStringLiteral("%1: %2 na %3, opakují se")
                                    .arg(name, Count(own.size(), "fotografie", "fotografie", "fotografií"),
                                         Count(species.places.size(), "místo", "místa", "míst"));
        }
    }
}

}  // namespace

// The default runner, which works in the calling thread. Any other runner has to keep the same
// contract: done is called once for each job, with the job's index in the vector, and all calls
// are over before the runner returns.
void ConvertOneByOne(const std::vector<ConvertJob>& jobs, const ConvertOneFn& convert, const ConvertDoneFn& done)
{
    for (std::size_t job = 0; job < jobs.size(); ++job) {
        done(job, convert(jobs[job]));
    }
}

// Works in rounds: each queues as many untried candidates as there are free places, runs them, and
// moves the successes from staging into their places. Then come the report of surplus and missing
// places, the optional filling, and last the placeholder. A failed write ends the work early with
// writeFailed set; the staging folder is removed on every way out.
ConversionOutcome ConvertPlan(const ImportPlan& plan, const ConvertSettings& settings)
{
    ConversionOutcome outcome;
    const ConvertRunner runner = settings.runner ? settings.runner : ConvertRunner(ConvertOneByOne);
    const ConvertOneFn convertFile = settings.convert ? settings.convert : [](const ConvertJob& job) {
        return ConvertPhotoFile(job.source, job.output);
    };
    // Once interrupted, no further source is read; the runner still hears of each.
    const ConvertOneFn convert = [&](const ConvertJob& job) {
        // An interrupted job comes back as an ordinary failure with a reason, so the runner can
        // finish its batch without special handling.
        if (settings.interrupted && settings.interrupted()) {
            PhotoFileResult stopped;
            stopped.reason = QStringLiteral("import byl přerušen");
            return stopped;
        }
        return convertFile(job);
    };
    QDir temp(settings.tempPath);
    temp.mkdir(kStaging);
    QDir staging(temp.filePath(kStaging));

    std::array<std::size_t, kItemCount> filled{};
    std::array<std::size_t, kItemCount> next{};  // the first candidate not yet tried
    std::vector<Ordered> bad;
    // Counts jobs over all rounds and the placeholders too, so no name in the staging folder is
    // used twice.
    std::size_t made = 0;
    // Each round tries as many sources of a species as it has places left, so
    // a surplus photograph is never read unless one before it failed.
    for (;;) {
        struct Slot {
            int item;
            std::size_t index;  // among the species' candidates
        };
        std::vector<ConvertJob> jobs;
        std::vector<Slot> tries;
        for (int item = 0; item < kItemCount; ++item) {
            const SpeciesPlan& species = plan.species[static_cast<std::size_t>(item)];
            const auto at = static_cast<std::size_t>(item);
            // The subtraction is unsigned. It cannot wrap, because a round queues at most this
            // many jobs and each adds at most one to filled.
            const std::size_t free = species.places.size() - filled[at];
            // With 3 places and 5 candidates the first round tries 0, 1 and 2. If 1 fails, the
            // second round has one free place and tries 3; candidate 4 is never read and ends up
            // as surplus.
            for (std::size_t taken = 0; taken < free && next[at] < species.candidates.size(); ++taken) {
                jobs.push_back({Readable(species.candidates[next[at]], staging, made),
                                staging.filePath(QStringLiteral("%1.jpg").arg(made))});
                ++made;
                // next moves on when the job is queued, not when it succeeds, so a failed
                // candidate is not tried again and the rounds come to an end.
                tries.push_back({item, next[at]++});
            }
        }
        if (jobs.empty() || !outcome.writeFailed.isEmpty() || outcome.interrupted) {
            break;
        }
        // Results may come in any order; a species' places go in its order.
        std::map<std::size_t, PhotoFileResult> waiting;
        // For each species its job numbers in candidate order; cursor marks the first of them not
        // yet handled.
        std::array<std::vector<std::size_t>, kItemCount> order;
        std::array<std::size_t, kItemCount> cursor{};
        for (std::size_t job = 0; job < jobs.size(); ++job) {
            order[static_cast<std::size_t>(tries[job].item)].push_back(job);
        }
        // Settles one result. It must be called in candidate order within a species, because the
        // place is picked by how many came before.
        const auto place = [&](std::size_t job, const PhotoFileResult& result) {
            const Slot slot = tries[job];
            const auto at = static_cast<std::size_t>(slot.item);
            const SpeciesPlan& species = plan.species[at];
            const QString source = species.candidates[slot.index].shown();
            // After the first failed write the remaining results of the round are dropped, and the
            // first path stays the one reported.
            if (!outcome.writeFailed.isEmpty()) {
                return;
            }
            if (result.writeFailed) {
                outcome.writeFailed = jobs[job].output;
                return;
            }
            // filled is left as it was, so the next good photograph takes this place and no gap
            // arises.
            if (!result.ok()) {
                bad.push_back({slot.item, slot.index, {source, result.reason}});
                return;
            }
            PlacedPhoto photo;
            photo.folder = species.places[filled[at]];
            photo.item = slot.item;
            photo.target = ObrPath(photo.folder, photo.item);
            photo.source = source;
            photo.fileName = EscapedForReport(species.candidates[slot.index].path.section(u'/', -1));
            photo.result = result;
            const QString file = temp.filePath(photo.target.mid(4));  // without "obr/"
            // QFile::rename does not overwrite an existing file, so the place is emptied first.
            QFile::remove(file);
            if (!QFile::rename(jobs[job].output, file)) {
                outcome.writeFailed = file;
                return;
            }
            ++filled[at];
            ++outcome.written;
            outcome.placed.push_back(photo);
            if (std::max(result.size.width(), result.size.height()) < kSharpLongSide) {
                outcome.small.push_back(photo);
            }
            if (settings.placed) {
                settings.placed(photo);
            }
        };
        // Results wait until those before them in the same species are in. For jobs 4, 5 and 6
        // arriving as 5, 6, 4, the first two are held and the arrival of 4 releases all three in
        // order. Nothing here is locked, so a runner with several threads must still deliver its
        // results one at a time.
        runner(jobs, convert, [&](std::size_t job, const PhotoFileResult& result) {
            waiting.emplace(job, result);
            const auto at = static_cast<std::size_t>(tries[job].item);
            while (cursor[at] < order[at].size() && waiting.count(order[at][cursor[at]]) != 0) {
                const std::size_t ready = order[at][cursor[at]++];
                place(ready, waiting[ready]);
                waiting.erase(ready);
            }
        });
    }
    outcome.interrupted = settings.interrupted && settings.interrupted();
    if (!outcome.writeFailed.isEmpty() || outcome.interrupted) {
        staging.removeRecursively();
        return outcome;
    }

    std::vector<Ordered> surplus;
    for (int item = 0; item < kItemCount; ++item) {
        const auto at = static_cast<std::size_t>(item);
        const SpeciesPlan& species = plan.species[at];
        // Candidates from next onwards were never tried. The rounds stop queueing for a species
        // only when its places are full or its candidates have run out, so any left over mean full
        // places.
        for (std::size_t index = next[at]; index < species.candidates.size(); ++index) {
            surplus.push_back({item,
                               index,
                               {species.candidates[index].shown(),
                                QStringLiteral("všechna místa druhu %1 (%2) jsou už obsazena")
                                    .arg(ImportQuoted(QString::fromUtf8(
                                        ItemNames[item].data(), static_cast<qsizetype>(ItemNames[item].size()))))
                                    .arg(species.places.size())}});
        }
        // Missing places are not reported when Fill is going to close them. With no photograph
        // written at all, Fill does not run, so they are listed even though filling was asked for.
        if (filled[at] < species.places.size() && !(settings.fill && outcome.written > 0)) {
            QStringList missing;
            for (std::size_t slot = filled[at]; slot < species.places.size(); ++slot) {
                missing << ObrPath(species.places[slot], item);
            }
            outcome.incomplete << QStringLiteral("%1: %2 z %3, chybí %4")
                                      .arg(QString::fromUtf8(ItemNames[item].data(),
                                                             static_cast<qsizetype>(ItemNames[item].size())))
                                      .arg(filled[at])
                                      .arg(species.places.size())
                                      .arg(missing.join(QStringLiteral(", ")));
        }
    }
    outcome.surplus = InPlanOrder(std::move(surplus));
    // Without a single photograph there is no set to finish, so neither the filling nor the
    // placeholder is attempted.
    if (outcome.written == 0) {
        staging.removeRecursively();
        outcome.bad = InPlanOrder(std::move(bad));
        return outcome;
    }

    if (settings.fill) {
        Fill(plan, settings, filled, outcome);
        if (!outcome.writeFailed.isEmpty()) {
            staging.removeRecursively();
            outcome.bad = InPlanOrder(std::move(bad));
            return outcome;
        }
    }

    // The teacher's own placeholder comes first, then the replaced set's.
    const QString placeholder = QString::fromStdString(PlaceholderPath()).mid(4);
    std::size_t tried = 0;
    for (const PlannedSource& source : plan.placeholders) {
        // The placeholder goes straight to its place, without staging, since just one is tried at
        // a time. It still passes through the runner and convert, so an interruption stops it too.
        const std::vector<ConvertJob> job{{Readable(source, staging, made), temp.filePath(placeholder)}};
        ++made;
        PhotoFileResult result;
        runner(job, convert, [&](std::size_t, const PhotoFileResult& done) { result = done; });
        if (result.writeFailed) {
            outcome.writeFailed = temp.filePath(placeholder);
            break;
        }
        if (result.ok()) {
            // tried rises only on failure, so here it is the index of the source that succeeded,
            // and everything after it is surplus.
            for (std::size_t later = tried + 1; later < plan.placeholders.size(); ++later) {
                outcome.surplus.push_back(
                    {plan.placeholders[later].shown(),
                     QStringLiteral("zástupný obrázek je už převeden z %1").arg(ImportQuoted(source.shown()))});
            }
            outcome.placeholderFrom = source.shown();
            outcome.placeholderFileName = EscapedForReport(source.path.section(u'/', -1));
            break;
        }
        // kItemCount lies one past the last species, which puts failed placeholders at the end of
        // the sorted list.
        bad.push_back({kItemCount, tried++, {source.shown(), result.reason}});
    }
    staging.removeRecursively();
    outcome.bad = InPlanOrder(std::move(bad));
    outcome.interrupted = settings.interrupted && settings.interrupted();
    if (!outcome.placeholderFrom.isEmpty() || !outcome.writeFailed.isEmpty() || outcome.interrupted) {
        return outcome;
    }
    const QString oldPlaceholder = QDir(settings.oldObrPath).filePath(placeholder);
    QByteArray placeholderBytes;
    // The old set's placeholder is reused only if it decodes, and is then copied byte for byte
    // instead of being converted again.
    if (!settings.oldObrPath.isEmpty() && LoadJpegFile(oldPlaceholder, {QSize(1, 1), ShowAs::FitInside}).ok()) {
        QFile old(oldPlaceholder);
        if (old.open(QIODevice::ReadOnly)) {
            placeholderBytes = old.readAll();
        }
    }
    // Empty covers each way of having no old placeholder: no old set, a picture that does not
    // decode, or a file that could not be read.
    if (placeholderBytes.isEmpty()) {
        QFile builtIn(kBuiltInPlaceholder);
        if (builtIn.open(QIODevice::ReadOnly)) {
            placeholderBytes = builtIn.readAll();
        }
        outcome.builtInPlaceholder = true;
    }
    if (!WriteBytes(temp.filePath(placeholder), placeholderBytes)) {
        outcome.writeFailed = temp.filePath(placeholder);
    }
    return outcome;
}

}  // namespace zrnomat
