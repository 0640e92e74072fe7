// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/check/photocheck.h"

#include "core/catalogue.h"
#include "tools/check/namebytes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentMap>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace zrnomat {

namespace {

// Compares a folder of photographs with what the quiz will ask for and records the differences in
// a PhotoCheck. CheckPhotoFolder runs one Checker over it: find the obr folder, decode the wanted
// photographs and the placeholder in parallel, go through the names in obr for misnamed and
// surplus entries, then rank the files by size and decoding time. Finding the folder has to come
// first, because the later steps build their paths from the name it stores. The small name helpers
// decide what a wrong name stands for; IsPhotoFolderItself uses them too, to recognise a
// photograph folder given in place of its parent.
const QString kObr = QStringLiteral("obr");
const QString kPlaceholderName = QStringLiteral("neni.jpg");

// Names are compared as a reader sees them: a decomposed "není", full-width
// digits and the like are the same name to a teacher, not to the quiz.
QString Folded(const QString& name)
{
    return name.normalized(QString::NormalizationForm_KC);
}

// At most four digits, so toInt cannot overflow. Leading zeros pass: "0005" is a number here,
// "00005" is not.
bool IsAsciiNumber(const QString& text)
{
    return !text.isEmpty() && text.size() <= 4
           && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool HasJpegExtension(const QString& name)
{
    return name.endsWith(QStringLiteral(".jpg"), Qt::CaseInsensitive)
           || name.endsWith(QStringLiteral(".jpeg"), Qt::CaseInsensitive)
           || name.endsWith(QStringLiteral(".jpe"), Qt::CaseInsensitive);
}

// The name without its JPEG extension(s): a file manager that hides known
// extensions readily leaves "5.jpg.jpg" behind. Empty when not a JPEG name.
QString JpegStem(const QString& name)
{
    QString stem = name;
    bool stripped = false;
    while (HasJpegExtension(stem)) {
        // Each accepted extension is a dot followed by letters, so cutting at the last dot removes
        // exactly one of them: "5.jpg.jpg" becomes "5.jpg", then "5".
        stem.truncate(stem.lastIndexOf(u'.'));
        stripped = true;
    }
    return stripped ? stem.trimmed() : QString();
}

// "05.JPG", "5.jpeg" or " 5.jpg" stand for item 5.
std::optional<int> PhotoNumber(const QString& name)
{
    // There is no upper limit by item count: "99.jpg" gives 99, and the caller asks
    // IsPictureAvailable whether such a photograph is wanted.
    const QString stem = JpegStem(Folded(name));
    if (!IsAsciiNumber(stem)) {
        return std::nullopt;
    }
    return stem.toInt();
}

// "03" and " 3 " both give 3. With seven folders "6" is the highest accepted; "7" gives nullopt
// and is then treated as an unrelated folder.
std::optional<int> FolderNumber(const QString& name)
{
    const QString trimmed = Folded(name).trimmed();
    if (!IsAsciiNumber(trimmed)) {
        return std::nullopt;
    }
    const int folder = trimmed.toInt();
    if (folder >= kFolderCount) {
        return std::nullopt;
    }
    return folder;
}

// Also true for the correct "neni.jpg", so callers have to deal with the exact name first. Folded
// composes accents, which lets a decomposed "není" match the literal.
bool IsPlaceholderLookAlike(const QString& name)
{
    const QString stem = JpegStem(Folded(name)).toLower();
    return stem == QStringLiteral("neni") || stem == QStringLiteral("není");
}

// Matches names such as "Obr" or "OBR " but not the exact name, which the quiz opens without help.
bool IsObrLookAlike(const QString& name)
{
    return name != kObr && Folded(name).trimmed().compare(kObr, Qt::CaseInsensitive) == 0;
}

struct Entry {
    QString name;      // decoded
    QString encoding;  // of a name that is not UTF-8
    QString path;      // the folder's path and the name, for names in UTF-8
    bool isDir = false;
};

// Read by bytes: QDir passes over a name that is not UTF-8 without a word.
// Dangling links and FIFOs come too, which a teacher should see as well.
std::vector<Entry> Entries(const QDir& dir)
{
    std::vector<Entry> entries;
    // A folder that cannot be read gives an empty list here; for obr itself, FindObr asks
    // ProbeFolder for the reason.
    const auto listed = ListFolder(QFile::encodeName(dir.path()));
    if (!listed) {
        return entries;
    }
    for (const FolderEntry& entry : *listed) {
        // The mode is that of a link's target, so a link to a folder counts as a folder and a
        // dangling link as a file.
        entries.push_back(
            {entry.name.text, entry.name.encoding, dir.filePath(entry.name.text), entry.statOk && S_ISDIR(entry.mode)});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
}

// A bare folder "1" is common enough; one with 3.jpg in it is a photo folder.
bool HoldsPhotoNames(const QDir& dir)
{
    const std::vector<Entry> entries = Entries(dir);
    return std::any_of(entries.begin(), entries.end(),
                       [](const Entry& entry) { return !entry.isDir && PhotoNumber(entry.name).has_value(); });
}

// One photograph as the checker decoded it; a size of -1 when it is no file.
struct Decoded {
    LoadResult result;
    qint64 elapsed = 0;
    qint64 size = -1;
};

// Does one check and adds to the caller's PhotoCheck, which must outlive it. The lists only grow,
// so a second Run on the same object would report everything twice.
class Checker {
public:
    Checker(const QString& baseDir, PhotoCheck& check) : base_(baseDir), check_(check) {}

    void Run(int topCount)
    {
        FindObr();
        // Runs even when no obr was found: the wanted photographs are then reported as faults and
        // wantedCount is still filled in.
        CheckWantedAndPlaceholder();
        if (check_.obrFound) {
            ScanObr();
        }
        Rank(topCount);
    }

private:
    // Settles which folder the rest of the check reads. An exact "obr" wins, and a look-alike
    // beside it is only noted as ignored; a look-alike alone is used in its place and reported as
    // misnamed; with neither, ProbeFolder says why.
    void FindObr()
    {
        QString lookAlike;
        for (const Entry& entry : Entries(base_)) {
            // A converted name is passed over, because the decoded text does not lead back to the
            // folder on disk. Entries come sorted, so of several look-alikes the first by name is
            // taken.
            if (entry.isDir && entry.encoding.isEmpty() && IsObrLookAlike(entry.name) && lookAlike.isEmpty()) {
                lookAlike = entry.name;
            }
        }
        check_.obrName = kObr;
        if (QFileInfo(base_.filePath(kObr)).isDir()) {
            check_.obrFound = true;
            check_.obrIgnored = lookAlike;
        } else if (!lookAlike.isEmpty()) {
            // Checked as if renamed, so one pass shows everything left to fix.
            check_.obrName = lookAlike;
            check_.obrFound = true;
            check_.obrMisnamed = true;
            check_.misnamed.push_back({lookAlike, kObr, -1, -1, {}});
        } else {
            check_.obrProblem = ProbeFolder(base_.filePath(kObr));
        }
    }

    // The quiz's own path, under the folder actually checked.
    QString Relative(const std::string& quizPath) const
    {
        // Replaces the leading "obr" with the name actually found and turns backslashes into
        // slashes: with obrName "Obr", a path obr\3\5.jpg becomes Obr/3/5.jpg.
        return check_.obrName + QString::fromStdString(quizPath).mid(kObr.size()).replace(u'\\', u'/');
    }

    // Safe to call on any thread: it reads only the folder's path.
    Decoded DecodeOne(const QString& relative) const
    {
        const QString full = base_.filePath(relative);
        QElapsedTimer timer;
        timer.start();
        // Values in braces are evaluated from left to right, so the timer is read after the decode
        // has finished. The second decode below is not counted in the time.
        Decoded decoded{LoadJpegFile(full, DecodeRequest{kCheckBox}), timer.nsecsElapsed(), -1};
        if (const QFileInfo info(full); info.isFile()) {
            decoded.size = info.size();
        }
        // A decode that stopped after the first scans says nothing about the rest of the file, so
        // the photograph is decoded once more for the detail box. A failure there replaces the
        // good result and makes it a fault.
        if (decoded.result.ok() && decoded.result.firstScansOnly) {
            LoadResult detail = LoadJpegFile(full, DecodeRequest{kCheckDetailBox});
            if (!detail.ok()) {
                // The prefix has to be added before the result is moved away.
                detail.reason = QStringLiteral("ve zvětšeném zobrazení: ") + detail.reason;
                decoded.result = std::move(detail);
            }
        }
        return decoded;
    }

    // The wanted photographs and the placeholder, decoded side by side; the
    // decoders' shared memory budget bounds what large ones hold at once.
    void CheckWantedAndPlaceholder()
    {
        struct Wanted {
            int folder = -1;
            int item = -1;
            QString relative;
        };
        std::vector<Wanted> wanted;
        for (int folder = 0; folder < kFolderCount; ++folder) {
            for (int item = 0; item < kItemCount; ++item) {
                if (IsPictureAvailable(item, folder)) {
                    wanted.push_back({folder, item, Relative(PicturePath(folder, item))});
                }
            }
        }
        // The placeholder goes last with folder and item -1, which is how the loop below
        // recognises it.
        wanted.push_back({-1, -1, Relative(PlaceholderPath())});
        // blockingMapped returns its results in the order of the input, so decoded[i] belongs to
        // wanted[i]. The worker threads only return values; check_ and costs_ are written
        // afterwards, on this thread.
        const std::vector<Decoded> decoded = QtConcurrent::blockingMapped<std::vector<Decoded>>(
            wanted, [this](const Wanted& one) { return DecodeOne(one.relative); });

        for (std::size_t i = 0; i < wanted.size(); ++i) {
            const Wanted& one = wanted[i];
            const LoadResult& result = decoded[i].result;
            // Missing files have no size and stay out of the ranking; damaged ones and the
            // placeholder take part.
            if (decoded[i].size >= 0) {
                costs_.push_back({one.relative, one.folder, one.item, decoded[i].size, decoded[i].elapsed});
            }
            if (one.item < 0) {
                check_.placeholderError = result.error;
                check_.placeholderReason = result.reason;
                // The placeholder has its own fields in the check and counts neither as a wanted
                // photograph nor among the faults.
                continue;
            }
            ++check_.wantedCount;
            if (!result.ok()) {
                check_.faults.push_back({one.folder, one.item, one.relative, result.error, result.reason});
            }
        }
    }

    // Judges names only, since the wanted files were decoded before. For a folder standing for 3,
    // "3" is scanned, "03" beside it is a duplicate, and "03" alone is misnamed, with its contents
    // left unread.
    void ScanObr()
    {
        const QDir obr(base_.filePath(check_.obrName));
        for (const Entry& entry : Entries(obr)) {
            const QString& name = entry.name;
            const QString relative = check_.obrName + u'/' + name;
            // AddExtra and AddMisnamed read the encoding from this member, so it must be set
            // before either is called.
            encoding_ = entry.encoding;
            if (name == kPlaceholderName && entry.encoding.isEmpty()) {
                continue;  // checked as the placeholder, whatever it is
            }
            if (entry.isDir) {
                const std::optional<int> folder = FolderNumber(name);
                if (!folder) {
                    AddExtra(relative, ExtraKind::UnusedFolder);
                } else if (name == QString::number(*folder)) {
                    ScanPhotoFolder(obr, *folder);
                } else if (obr.exists(QString::number(*folder))) {
                    AddExtra(relative, ExtraKind::Duplicate, *folder, -1, QString::number(*folder));
                } else {
                    AddMisnamed(relative, QString::number(*folder), *folder, -1);
                }
            } else if (IsPlaceholderLookAlike(name)) {
                if (obr.exists(kPlaceholderName)) {
                    AddExtra(relative, ExtraKind::Duplicate, -1, -1, kPlaceholderName);
                } else {
                    AddMisnamed(relative, kPlaceholderName);
                }
            } else {
                AddExtra(relative, ExtraKind::NotAPhotoName);
            }
        }
        encoding_.clear();
    }

    void ScanPhotoFolder(const QDir& obr, int folder)
    {
        const QDir dir(obr.filePath(QString::number(folder)));
        // The loop overwrites encoding_ for its own entries; the old value is put back at the end
        // for the entry ScanObr is still on.
        const QString saved = encoding_;
        for (const Entry& entry : Entries(dir)) {
            const QString& name = entry.name;
            const QString relative = check_.obrName + u'/' + QString::number(folder) + u'/' + name;
            encoding_ = entry.encoding;
            const std::optional<int> item = PhotoNumber(name);
            // The name the quiz would open: "05.JPG" gives "5.jpg". Empty when the entry does not
            // stand for a number.
            const QString proper = item ? QString::number(*item) + QStringLiteral(".jpg") : QString();
            if (item && name == proper && IsPictureAvailable(*item, folder)) {
                continue;  // checked as a wanted photograph, a folder of that name too
            }
            if (!item || entry.isDir) {
                AddExtra(relative, entry.isDir ? ExtraKind::UnusedFolder : ExtraKind::NotAPhotoName, folder);
                continue;
            }
            // Asked before the name is looked at, so nobody is told to rename a file for a slot
            // the quiz does not use.
            if (!IsPictureAvailable(*item, folder)) {
                AddExtra(relative, ExtraKind::NoPhotoExpected, folder, *item);
            } else if (dir.exists(proper)) {
                // The correctly named file exists as well, so renaming this one would collide with
                // it; the report names the one in use.
                AddExtra(relative, ExtraKind::Duplicate, folder, *item, proper);
            } else {
                AddMisnamed(relative, proper, folder, *item);
            }
        }
        encoding_ = saved;
    }

    // folder and item say which photograph the file stands for, and the contact sheet looks it up
    // by them. Both stay -1 for the placeholder; a misnamed folder sets only folder.
    void AddMisnamed(const QString& path, const QString& renameTo, int folder = -1, int item = -1)
    {
        check_.misnamed.push_back({path, renameTo, folder, item, encoding_});
    }

    void AddExtra(const QString& path, ExtraKind kind, int folder = -1, int item = -1, const QString& usedInstead = {})
    {
        check_.extras.push_back(ExtraEntry{path, kind, folder, item, usedInstead, encoding_});
    }

    void Rank(int topCount)
    {
        // Sorts a fresh copy each time, so both rankings start from the full list. Equal values
        // keep the order in which the files were checked. A negative topCount counts as 0, and one
        // above the number of files returns them all.
        const auto take = [this, topCount](auto longer) {
            std::vector<FileCost> ranked = costs_;
            std::stable_sort(ranked.begin(), ranked.end(), longer);
            ranked.resize(std::min<std::size_t>(ranked.size(), static_cast<std::size_t>(std::max(topCount, 0))));
            return ranked;
        };
        check_.largest = take([](const FileCost& a, const FileCost& b) { return a.bytes > b.bytes; });
        check_.slowest = take([](const FileCost& a, const FileCost& b) { return a.decodeNs > b.decodeNs; });
    }

    QDir base_;
    PhotoCheck& check_;
    // Filled by CheckWantedAndPlaceholder and read by Rank, so it has to be complete before the
    // ranking starts.
    std::vector<FileCost> costs_;
    QString encoding_;  // of the entry being judged
};

}  // namespace

FolderProblem ProbeFolder(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return FolderProblem::None;
        }
        // A regular file gets its own answer; NotAFolder covers the rest, such as a pipe, a socket
        // or a device.
        return S_ISREG(info.st_mode) ? FolderProblem::IsFile : FolderProblem::NotAFolder;
    }
    switch (errno) {
    case ENOENT:
        // stat follows links and lstat does not, so when only lstat succeeds the name exists as a
        // link whose target is gone.
        return ::lstat(name.constData(), &info) == 0 ? FolderProblem::DanglingLink : FolderProblem::Missing;
    case ELOOP:
        return FolderProblem::LinkLoop;
    case ENOTDIR:
        return FolderProblem::ThroughFile;
    case EACCES:
        return FolderProblem::NoAccess;
    default:
        return FolderProblem::Unreadable;
    }
}

// Tells whether the user pointed at the photograph folder and not at the one that holds it. Its
// own name, a placeholder, or a numbered folder with photograph names inside each count as a sign.
bool IsPhotoFolderItself(const QString& dir)
{
    const QDir base(QDir(dir).absolutePath());  // "." has a name too
    bool photoLike = IsObrLookAlike(base.dirName()) || base.dirName() == kObr;
    for (const Entry& entry : Entries(base)) {
        const QString& name = entry.name;
        // An obr folder inside settles it at once, whatever signs were found before: this is the
        // parent, as it should be.
        if (entry.isDir && (name == kObr || IsObrLookAlike(name))) {
            return false;
        }
        // The folder contents are read last, and only for a folder whose name is a valid number,
        // which keeps the search short in a large unrelated folder.
        photoLike = photoLike || name == kPlaceholderName || IsPlaceholderLookAlike(name)
                    || (entry.isDir && FolderNumber(name) && HoldsPhotoNames(QDir(entry.path)));
    }
    return photoLike;
}

// Misnamed photographs need no test of their own, since the quiz's path for them is then missing
// and stands among the faults. Surplus files do not spoil the result. A misnamed obr does, even
// when everything in it decodes, because the quiz looks for the exact name.
bool PhotoCheck::quizShowsEverything() const
{
    return obrFound && !obrMisnamed && faults.empty() && placeholderOk();
}

PhotoCheck CheckPhotoFolder(const QString& baseDir, int topCount)
{
    PhotoCheck check;
    Checker(baseDir, check).Run(topCount);
    return check;
}

}  // namespace zrnomat
