// SPDX-License-Identifier: GPL-3.0-or-later
// The plan stage: which source goes to which species' places, and what is
// skipped and why. Nothing is decoded here; a file of an unknown extension
// is only sniffed for a photograph's first bytes.
#include "tools/check/namebytes.h"
#include "tools/import/importcommand.h"
#include "tools/import/importstages.h"
#include "tools/import/namematch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace zrnomat {

namespace {

using FileId = std::pair<dev_t, ino_t>;

// What Windows, macOS and office programs leave in a folder of photographs.
bool IsJunk(const QString& name)
{
    // The leading dot also covers what the import itself leaves behind, the folders beginning
    // .obr-import- and the kept set .obr-predchozi. Walk asks this before it looks at the type, so
    // such folders are not entered.
    return name.startsWith(u'.') || name.startsWith(QStringLiteral("~$"))
           || name.compare(QStringLiteral("Thumbs.db"), Qt::CaseInsensitive) == 0
           || name.compare(QStringLiteral("desktop.ini"), Qt::CaseInsensitive) == 0
           || name.compare(QStringLiteral("ehthumbs.db"), Qt::CaseInsensitive) == 0;
}

// What a phone or a photo service puts beside a photograph: Google Takeout's
// .json, an iPhone's edits (.aae) and the video half of a Live Photo, a raw
// developer's .xmp. Counted with the system files, not listed one by one.
bool IsCompanion(const QString& name)
{
    // Only the last extension counts, so "IMG_1.jpg.json" is a companion although it has .jpg
    // inside. Being static, the pattern is compiled once and not for each file.
    static const QRegularExpression pattern(QStringLiteral("\\.(?:json|aae|mov|mp4|xmp)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(name).hasMatch();
}

// A picture in a format the import does not take, and what the teacher can do.
QString OtherPictureFormat(const QString& name)
{
    // The one group captures the extension, which becomes the format's name in the message. An
    // empty result means the name is none of these, and Walk then says only that it is not a
    // photograph.
    static const QRegularExpression pattern(
        QStringLiteral("\\.(bmp|tiff?|jxl|jp2|svg|psd|dng|cr2|cr3|nef|arw|orf|rw2|raf|ico|pcx|tga)$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch()) {
        return {};
    }
    QString format = match.captured(1).toUpper();
    // .tif and .tiff are one format and are reported under one name.
    if (format == QLatin1String("TIF")) {
        format = QStringLiteral("TIFF");
    }
    return QStringLiteral("fotografie ve formátu %1, který import nepřevádí; uložte ji jako JPEG").arg(format);
}

// Judges the name alone. A broken file with a fitting extension passes and fails only when it is
// converted.
bool HasPhotoExtension(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("\\.(?:jpe?g|jpe|jfif|png|heic|heif|hif|avif|webp|gif)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(name).hasMatch();
}

// A photograph saved without its extension still begins as one.
bool BeginsAsPhoto(const QByteArray& path)
{
    // O_NONBLOCK keeps open() from waiting for a writer, should the path be a FIFO by now.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char head[16] = {};
    const ssize_t got = ::read(fd, head, sizeof head);
    ::close(fd);
    // The WEBP test needs bytes 8 to 11, so fewer than 12 are not enough to judge by. A failed
    // read gives -1 and ends here too.
    if (got < 12) {
        return false;
    }
    // The length is passed because a header may contain zero bytes, at which a plain C string
    // would end.
    const QByteArray bytes(head, static_cast<qsizetype>(got));
    // JPEG, PNG, WebP, then "ftyp" at byte 4, with which HEIC and AVIF files begin, and GIF. The
    // brand after "ftyp" is not read, so it does not tell which of the formats built that way it
    // is.
    return bytes.startsWith("\xFF\xD8\xFF") || bytes.startsWith("\x89PNG\r\n\x1A\n")
           || (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP") || bytes.mid(4, 4) == "ftyp"
           || bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a");
}

bool IsPlaceholderName(const QString& fileName)
{
    // Both parts are needed: the stem must reduce to "neni" and the extension must be a
    // photograph's, so neni.txt is no placeholder.
    return SpeciesKey(PhotoStem(fileName)) == QStringLiteral("neni") && HasPhotoExtension(fileName);
}

// The kernel's own folders hold no photographs, only files that may block,
// change while read or never end.
bool IsSystemFileSystem(const QByteArray& path)
{
    struct statfs info {};
    // A path that cannot be asked about is not held to be a system one; the steps after this one
    // get to report what is wrong with it.
    if (::statfs(path.constData(), &info) != 0) {
        return false;
    }
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x9fa0:      // proc
    case 0x62656572:  // sysfs
    case 0x1cd1:      // devpts
    case 0x27e0eb:    // cgroup
    case 0x63677270:  // cgroup2
    case 0x64626720:  // debugfs
    case 0x74726163:  // tracefs
    case 0x73636673:  // securityfs
        return true;
    default:
        return false;
    }
}

QString FolderError(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("složku nelze přečíst, chybí oprávnění; fotografie v ní se nepřevedou");
    case ELOOP:
        return QStringLiteral("odkazy tvoří smyčku; nečte se");
    default:
        return QStringLiteral("složku nelze přečíst (chyba systému č. %1); fotografie v ní se nepřevedou").arg(error);
    }
}

// Turns the sources into the plan, one argument after another. A folder is walked into found_,
// sorted, and handed file by file to Take; a single file goes to Take directly. Take alone decides
// where a source ends up. seen_ lasts over all arguments, found_ for one only. The plan is held by
// reference and must outlive the collector.
class Collector {
public:
    Collector(ImportPlan& plan, const QString& oldSet) : plan_(plan)
    {
        // The old set is known by device and inode and not by its path, so it is recognised by
        // whatever way the walk reaches it.
        struct stat info {};
        if (!oldSet.isEmpty() && ::stat(QFile::encodeName(oldSet).constData(), &info) == 0) {
            oldSet_ = FileId{info.st_dev, info.st_ino};
        }
    }

    void Argument(const QString& argument)
    {
        const QByteArray native = QFile::encodeName(argument);
        struct stat info {};
        if (IsSystemFileSystem(native)) {
            plan_.passedOver.add(
                {EscapedForReport(argument), QStringLiteral("systémová složka, fotografie v ní nejsou; nečte se")});
            return;
        }
        // A link to a folder given here is the folder, with or without "/".
        if (::stat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode)) {
            // Sorting is done within one argument, so photographs of the folder named first come
            // before those of the next, whatever their names.
            found_.clear();
            Walk(native, argument, QString());
            Sort();
            for (const Found& file : found_) {
                Take(file);
            }
            return;
        }
        // A file named outright skips the filters for junk, companions and extensions that Walk
        // applies; only its species and repetition are checked.
        Found file;
        file.source = {argument, native, QString()};
        file.name = argument.section(u'/', -1);
        // The absolute path is used so that a bare "1.jpg" still gets a folder name, that of the
        // current folder, from which the species may be told.
        file.folder = QFileInfo(argument).absoluteDir().dirName();
        // Without an identity, as for a dangling link, the source is still taken, but Take cannot
        // tell whether it came before.
        if (::stat(native.constData(), &info) == 0) {
            file.id = FileId{info.st_dev, info.st_ino};
        }
        Take(file);
    }

private:
    struct Found {
        PlannedSource source;
        QString name;    // the file's, decoded
        QString folder;  // its folder's, decoded
        std::optional<FileId> id;
    };

    // Goes down through the folders and only collects; nothing is assigned until the whole tree is
    // in found_ and sorted. A folder that cannot be read is reported and the rest of the walk goes
    // on.
    void Walk(const QByteArray& native, const QString& path, const QString& encoding)
    {
        int error = 0;
        const auto entries = ListFolder(native, &error);
        if (!entries) {
            plan_.passedOver.add({ShownName(path, encoding), FolderError(error)});
            return;
        }
        // Made absolute and cleaned first, so that ".", ".." or a trailing slash still gives a
        // real name: "foto/Oves/" yields "Oves".
        const QString folderName = QDir(QDir::cleanPath(QDir(path).absolutePath())).dirName();
        for (const FolderEntry& entry : *entries) {
            const QString name = entry.name.text;
            // A path that ends in a slash, such as "/", must not get a second one.
            const QString childPath = path.endsWith(u'/') ? QString(path + name) : QString(path + u'/' + name);
            const QByteArray childNative = JoinPath(native, entry.bytes);
            // One undecodable folder name makes each path below it unusable as text, so its
            // encoding is handed down even to children whose own names are fine.
            const QString childEncoding = entry.name.encoding.isEmpty() ? encoding : entry.name.encoding;
            if (IsJunk(name) || IsCompanion(name)) {
                ++plan_.junk;
                continue;
            }
            if (entry.statOk && S_ISDIR(entry.mode)) {
                // Asked before the test for links, so that a link to the old set is reported as
                // the old set and the teacher is not advised to add it as a source.
                if (oldSet_ && *oldSet_ == FileId{entry.device, entry.inode}) {
                    plan_.passedOver.add({ShownName(childPath, childEncoding),
                                          QStringLiteral("složka obr, kterou import nahrazuje; nečte se")});
                } else if (IsSystemFileSystem(childNative)) {
                    plan_.passedOver.add({ShownName(childPath, childEncoding),
                                          QStringLiteral("systémová složka, fotografie v ní nejsou; nečte se")});
                } else if (entry.isLink) {
                    // Followed, links could walk in a circle or out of the folder given.
                    plan_.passedOver.add({ShownName(childPath, childEncoding),
                                          QStringLiteral("odkaz na složku; nečte se, zadejte ji jako další ZDROJ")});
                } else {
                    Walk(childNative, childPath, childEncoding);
                }
                continue;
            }
            const bool regular = entry.statOk && S_ISREG(entry.mode);
            // Dangling links, FIFOs and devices named as photographs reach
            // the reader, which says what they are.
            if (!HasPhotoExtension(name) && !(regular && BeginsAsPhoto(childNative))) {
                const QString other = OtherPictureFormat(name);
                plan_.notPhotos.add(
                    {ShownName(childPath, childEncoding), other.isEmpty() ? QStringLiteral("není fotografie") : other});
                continue;
            }
            Found file;
            file.source = {childPath, childNative, childEncoding};
            file.name = name;
            file.folder = folderName;
            if (entry.statOk) {
                file.id = FileId{entry.device, entry.inode};
            }
            found_.push_back(std::move(file));
        }
    }

    // "Oves", "Oves_2", "Oves (3)", "Oves 10", "Oves 10 - kopie": by folder,
    // then by name, its number counted as a number; the same on every
    // machine, whatever its locale.
    void Sort()
    {
        // Cuts the last part off the path, leaving the folder the file lies in.
        const auto folderOf = [](const Found& file) { return file.source.path.section(u'/', 0, -2); };
        std::stable_sort(found_.begin(), found_.end(), [&](const Found& a, const Found& b) {
            const QString leftFolder = folderOf(a);
            const QString rightFolder = folderOf(b);
            if (leftFolder != rightFolder) {
                return leftFolder < rightFolder;
            }
            const QString leftStem = PhotoStem(a.name);
            const QString rightStem = PhotoStem(b.name);
            const QString leftKey = SpeciesKey(leftStem);
            const QString rightKey = SpeciesKey(rightStem);
            // Plain comparison of QStrings goes by code units and ignores the locale. Equal keys
            // bring the files of one species together before their numbers are compared.
            if (leftKey != rightKey) {
                return leftKey < rightKey;
            }
            const qint64 leftNumber = TrailingNumber(leftStem);
            const qint64 rightNumber = TrailingNumber(rightStem);
            // Compared as numbers, 2 comes before 10; as text "10" would come first.
            if (leftNumber != rightNumber) {
                return leftNumber < rightNumber;
            }
            const int leftCopy = CopyNumber(leftStem);
            const int rightCopy = CopyNumber(rightStem);
            if (leftCopy != rightCopy) {
                return leftCopy < rightCopy;
            }
            // The raw bytes settle what is left. Paths within one walk differ, so the result does
            // not depend on the order in which the system lists a folder.
            return a.source.native < b.source.native;
        });
    }

    // A file reached twice fills one place only; reached under another name
    // (a link beside its file), the second name is reported.
    void Take(const Found& file)
    {
        if (file.id) {
            // emplace leaves an entry already there alone, so the first name a file is reached
            // under stays the one that counts.
            const auto [seen, first] = seen_.emplace(*file.id, file.source);
            if (!first) {
                const PlannedSource& earlier = seen->second;
                // The same path given twice, as "a.jpg" and "./a.jpg", is dropped without a word.
                // A different path to the same file, a hard link included, is reported.
                if (QDir::cleanPath(earlier.path) != QDir::cleanPath(file.source.path)) {
                    plan_.passedOver.add(
                        {file.source.shown(), QStringLiteral("týž soubor jako %1 (odkaz); použije se jen jednou")
                                                  .arg(ImportQuoted(earlier.shown()))});
                }
                return;
            }
        }
        // Tested before the species, so a placeholder never becomes a candidate for a place.
        if (IsPlaceholderName(file.name)) {
            plan_.placeholders.push_back(file.source);
            return;
        }
        const PhotoSpecies species = SpeciesOfPhoto(PhotoStem(file.name), file.folder);
        // A conflict refuses the source even though a species was found: file and folder name
        // different ones, and neither is preferred.
        if (species.match.kind != SpeciesMatch::Kind::Found || species.conflict) {
            plan_.noSpecies.add({file.source.shown(), SpeciesProblem(species, file.folder)});
            return;
        }
        // The order of these calls is the order of preference: ConvertPlan tries candidates from
        // the front and leaves the rest as surplus.
        plan_.species[static_cast<std::size_t>(species.match.item)].candidates.push_back(file.source);
    }

    static QString Candidates(const QList<int>& items)
    {
        QStringList names;
        for (int item : items) {
            names << SpeciesName(item);
        }
        return names.join(QStringLiteral(", "));
    }

    static QString SpeciesProblem(const PhotoSpecies& species, const QString& folder)
    {
        // The conflict comes first because it can occur together with a found species, which the
        // tests below would not explain.
        if (species.conflict) {
            return QStringLiteral("název souboru udává druh %1, název složky %2; přejmenujte jedno z nich")
                .arg(ImportQuoted(SpeciesName(species.match.item)), ImportQuoted(SpeciesName(species.folderItem)));
        }
        const QString which = species.source == PhotoSpecies::Source::Folder
                                  ? QStringLiteral("název složky %1").arg(ImportQuoted(EscapedForReport(folder)))
                                  : QStringLiteral("název souboru");
        if (species.match.kind == SpeciesMatch::Kind::Ambiguous) {
            return QStringLiteral("%1 odpovídá více druhům (%2); uveďte celý název druhu")
                .arg(which, Candidates(species.match.candidates));
        }
        // first() needs a list that is not empty, so a match marked as a near miss must carry at
        // least one candidate.
        if (species.match.nearMiss) {
            return QStringLiteral("%1 se od názvu druhu liší o písmeno či dvě (myslíte %2?)")
                .arg(which, ImportQuoted(SpeciesName(species.match.candidates.first())));
        }
        if (!species.match.candidates.isEmpty()) {
            return QStringLiteral("%1 neudává druh celým názvem (myslíte %2?)")
                .arg(which, ImportQuoted(SpeciesName(species.match.candidates.first())));
        }
        return QStringLiteral("druh nelze poznat z názvu souboru ani složky");
    }

    ImportPlan& plan_;
    // Empty when nothing is being replaced; the walk then has no folder to leave out on that
    // account.
    std::optional<FileId> oldSet_;
    std::vector<Found> found_;
    // The first source seen for each file. It has to last over all arguments, since a folder and a
    // file inside it may both be given.
    std::map<FileId, PlannedSource> seen_;
};

}  // namespace

QString PlannedSource::shown() const
{
    return ShownName(path, encoding);
}

// Sets out the places of each species first, by rising folder number, which is also the order in
// which they are filled. Then one collector takes all the sources, so that a file reached through
// two arguments is recognised as the same.
ImportPlan PlanImport(const ImportOptions& options, const ImportDestination& destination)
{
    ImportPlan plan;
    // Unfinished folders of earlier imports, by name. QDir::Hidden is needed because the prefix
    // begins with a dot.
    plan.leftovers = QDir(options.into)
                         .entryList({QString::fromLatin1(kImportTempPrefix) + u'*'},
                                    QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (int item = 0; item < kItemCount; ++item) {
        for (int folder = 0; folder < kFolderCount; ++folder) {
            if (IsPictureAvailable(item, folder)) {
                plan.species[static_cast<std::size_t>(item)].places.push_back(folder);
            }
        }
    }
    Collector collector(plan, destination.oldSet);
    for (const QString& argument : options.sources) {
        collector.Argument(argument);
    }
    return plan;
}

}  // namespace zrnomat
