// SPDX-License-Identifier: GPL-3.0-or-later
// The public entry points: the checks on the path, opening and fstat, the
// size limit, and the file's stamp around the decode.
#include "photos/jpegloader.h"

#include "photos/filestamp.h"
#include "photos/jpegdecode.h"
#include "photos/jpegsource.h"
#include "system/files.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace zrnomat {

namespace {

// Inclusive, as the check is a strict greater-than: exactly 64 MB still loads. It holds only for
// files; DecodeJpeg applies no size limit.
constexpr qint64 kMaxFileBytes = 64LL * 1024 * 1024;

// Closes the descriptor on each return path of LoadJpegFile; -1 means nothing is held. Don't copy
// it, or both copies would close the same number.
struct FileDescriptor {
    int fd = -1;

    ~FileDescriptor()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

LoadResult OpenFailure(const QString& path, int error)
{
    switch (error) {
    case ENOENT: {
        if (IsLink(path)) {
            return Failure(path, LoadError::Missing, QStringLiteral("odkaz vede na soubor, který neexistuje"));
        }
        return Failure(path, LoadError::Missing, QStringLiteral("soubor neexistuje"));
    }
    case ENOTDIR:
        return Failure(path, LoadError::Missing, QStringLiteral("soubor neexistuje"));
    case ELOOP:
        return Failure(path, LoadError::Missing, QStringLiteral("odkazy tvoří smyčku a nevedou k žádnému souboru"));
    case EACCES:
    case EPERM:
        return Failure(path, LoadError::Unreadable, QStringLiteral("chybí oprávnění ke čtení souboru"));
    case EIO:
        return Failure(path, LoadError::Unreadable, QStringLiteral("při čtení z disku došlo k chybě"));
    case ENXIO:
    case ENODEV:
        return Failure(path, LoadError::NotAFile, QStringLiteral("nejde o běžný soubor"));
    default:
        return Failure(path, LoadError::Unreadable,
                       QStringLiteral("soubor nelze otevřít (chyba systému č. %1)").arg(error));
    }
}

// Only the part after the last dot counts: "a.b.JPG" passes, "a.jpg.png" does not.
bool HasJpegExtension(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix();
    return suffix.compare(QLatin1String("jpg"), Qt::CaseInsensitive) == 0
           || suffix.compare(QLatin1String("jpeg"), Qt::CaseInsensitive) == 0;
}

LoadResult LoadOpenFile(int fd, const struct stat& info, const QString& path, const DecodeRequest& request,
                        const LoadControl& control)
{
    if (!S_ISREG(info.st_mode)) {
        return Failure(path, LoadError::NotAFile, NotAFileReason(info.st_mode));
    }
    if (info.st_size > kMaxFileBytes) {
        // Rounded up, so that a file one byte over the limit is reported as 65 MB and not as 64,
        // which would seem to be allowed.
        const qint64 megabytes = (static_cast<qint64>(info.st_size) + (1 << 20) - 1) >> 20;
        return Failure(
            path, LoadError::TooLarge,
            QStringLiteral("soubor je příliš velký (%1 MB, nejvýše %2 MB)").arg(megabytes).arg(kMaxFileBytes >> 20));
    }

    // The source gets a bare pointer into this buffer, so the buffer must live until DecodeInput
    // returns.
    const auto buffer = std::make_unique_for_overwrite<JOCTET[]>(kFileBuffers);
    JpegSource source;
    UseFile(source, fd, static_cast<qint64>(info.st_size), buffer.get());
    // The first chunk is read before a decompressor exists, so that StartFailure can judge the
    // opening bytes. Negative means a read error; 0 goes on to StartFailure, which reports an
    // empty file.
    const qint64 first = ReadChunk(source);
    if (first < 0) {
        return ReadFailure(path);
    }
    if (std::optional<LoadResult> failure = StartFailure({buffer.get(), static_cast<std::size_t>(first)}, path)) {
        return *failure;
    }
    JpegInput input;
    input.source = &source;
    input.cancel = control.cancel;
    input.yieldMemory = control.yieldMemory;
    return DecodeInput(input, path, request);
}

}  // namespace

// Expects a mode already known not to be a regular file; one would get the last reason.
QString NotAFileReason(mode_t mode)
{
    if (S_ISDIR(mode)) {
        return QStringLiteral("jde o složku, ne o soubor");
    }
    if (S_ISFIFO(mode)) {
        return QStringLiteral("jde o rouru, ne o běžný soubor");
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return QStringLiteral("jde o zařízení, ne o běžný soubor");
    }
    if (S_ISSOCK(mode)) {
        return QStringLiteral("jde o soket, ne o běžný soubor");
    }
    return QStringLiteral("nejde o běžný soubor");
}

QString LoadResult::message() const
{
    if (ok()) {
        return QString();
    }
    // The two-argument arg fills both places in one pass, so a file name containing "%2" is not
    // taken for a placeholder.
    return QStringLiteral("Soubor „%1“ nelze načíst: %2.").arg(path, reason);
}

LoadResult DecodeJpeg(const QByteArray& data, const QString& path, const DecodeRequest& request)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const std::size_t size = static_cast<std::size_t>(data.size());
    return DecodeBytes({bytes, size}, path, request);
}

LoadResult LoadJpegFile(const QString& path, const DecodeRequest& request)
{
    // Without a cancel flag this load runs to its end, and the stamp is dropped with the control.
    LoadControl control;
    return LoadJpegFile(path, request, control);
}

LoadResult LoadJpegFile(const QString& path, const DecodeRequest& request, LoadControl& control)
{
    control.stamp.reset();
    control.racyUntilNs = 0;
    if (!HasJpegExtension(path)) {
        const QString suffix = QFileInfo(path).suffix();
        return Failure(path, LoadError::WrongType,
                       suffix.isEmpty()
                           ? QStringLiteral("soubor nemá příponu .jpg ani .jpeg, obrázek JPEG nelze poznat")
                           : QStringLiteral("přípona „.%1“ neoznačuje obrázek JPEG").arg(suffix));
    }
    // Non-blocking, so that opening a FIFO returns at once instead of waiting
    // for a writer; fstat then turns it away.
    const qint64 openedNs = WallClockNs();
    FileDescriptor file;
    file.fd = OpenForReading(path);
    if (file.fd < 0) {
        return OpenFailure(path, errno);
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        return OpenFailure(path, errno);
    }
    const FileStamp before = StampFrom(file.fd, info);
    LoadResult result = LoadOpenFile(file.fd, info, path, request, control);
    // A file rewritten while it was read may have given a mixture of two
    // versions; such a result belongs to neither.
    struct stat after {};
    if (result.error != LoadError::Cancelled && ::fstat(file.fd, &after) == 0 && StampFrom(file.fd, after) == before) {
        control.stamp = before;
        control.racyUntilNs = StampRacyUntil(file.fd, info, openedNs);
    }
    return result;
}

}  // namespace zrnomat
