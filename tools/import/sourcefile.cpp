// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/import/sourcefile.h"

#include "photos/jpegloader.h"
#include "tools/import/photoconvert.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libheif/heif.h>

namespace zrnomat {

namespace {

// Opens a source file, checks it through its open descriptor, reads it into memory and names its
// format by the bytes it starts with. ReadWhole hands back the content or a Czech reason, which
// this function words from errno when opening or fstat fails. KindOf compares the content with
// fixed signatures first and asks libheif about what is left. LooksLikeHeif puts the first 64
// bytes of a file through the same KindOf, without a reason on failure.
QString OpenFailureReason(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("soubor neexistuje");
    case ELOOP:
        return QStringLiteral("odkazy tvoří smyčku a nevedou k žádnému souboru");
    case EACCES:
    case EPERM:
        return QStringLiteral("chybí oprávnění ke čtení souboru");
    case ENXIO:
    case ENODEV:
        return QStringLiteral("nejde o běžný soubor");
    default:
        return QStringLiteral("soubor nelze otevřít (chyba systému č. %1)").arg(error);
    }
}

// RIFF is a container that other formats share, so the form name at bytes 8 to 11 has to match
// too. Bytes 4 to 7 hold a length and are skipped.
bool IsWebp(const QByteArray& data)
{
    return data.size() >= 12 && StartsWith(data, "RIFF", 4) && data.mid(8, 4) == QByteArrayLiteral("WEBP");
}

}  // namespace

QByteArray ReadWhole(const QString& path, QString* reason)
{
    const QByteArray native = QFile::encodeName(path);
    // Non-blocking, so that opening a FIFO returns at once; fstat turns it away.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *reason = OpenFailureReason(errno);
        return {};
    }
    // Closes the descriptor on each return below, whether the file was read or refused.
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } close{fd};
    struct stat info {};
    // Asks about the open descriptor, not the path, so type and size belong to the very file read
    // below even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0) {
        *reason = OpenFailureReason(errno);
        return {};
    }
    if (!S_ISREG(info.st_mode)) {
        *reason = NotAFileReason(info.st_mode);
        return {};
    }
    // The message rounds the size up to whole MB: 5 MB and one byte gives (5242881 + 1048575) >>
    // 20 = 6, not a 5 that would seem to fit a limit of 5.
    if (info.st_size > kMaxSourceBytes) {
        *reason = QStringLiteral("soubor je příliš velký (%1 MB, nejvýše %2 MB)")
                      .arg((static_cast<qint64>(info.st_size) + (1 << 20) - 1) >> 20)
                      .arg(kMaxSourceBytes >> 20);
        return {};
    }
    if (info.st_size == 0) {
        *reason = QStringLiteral("soubor je prázdný");
        return {};
    }
    QByteArray data(static_cast<qsizetype>(info.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    // One read may return less than asked, so the loop continues from `done`. A file that grows is
    // read up to the size fstat gave.
    while (done < data.size()) {
        const ssize_t got = ::read(fd, data.data() + done, static_cast<size_t>(data.size() - done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            *reason = errno == EIO ? QStringLiteral("při čtení z disku došlo k chybě")
                                   : QStringLiteral("soubor nelze přečíst (chyba systému č. %1)").arg(errno);
            return {};
        }
        if (got == 0) {
            break;  // shrank while being read: judge what there is
        }
        done += got;
    }
    // The array was allocated uninitialised, so bytes that were not read must be cut off.
    data.truncate(done);
    return data;
}

bool StartsWith(const QByteArray& data, const char* magic, qsizetype length)
{
    // The size test comes first, as std::equal would read past the end of a shorter array.
    return data.size() >= length && std::equal(magic, magic + length, data.constData());
}

SourceKind KindOf(const QByteArray& data)
{
    if (StartsWith(data, "\xFF\xD8", 2)) {
        return SourceKind::Jpeg;
    }
    if (StartsWith(data, "\x89PNG\r\n\x1A\n", 8)) {
        return SourceKind::Png;
    }
    if (IsWebp(data)) {
        return SourceKind::Webp;
    }
    if (StartsWith(data, "GIF87a", 6) || StartsWith(data, "GIF89a", 6)) {
        return SourceKind::Gif;
    }
    switch (heif_check_filetype(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                static_cast<int>(std::min<qsizetype>(data.size(), 64)))) {
    case heif_filetype_yes_supported:
        return SourceKind::Heif;
    case heif_filetype_yes_unsupported:
        return SourceKind::HeifUnsupported;
    default:
        return SourceKind::Unknown;
    }
}

bool LooksLikeHeif(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char head[64];
    struct stat info {};
    ssize_t got = -1;
    // For anything but a regular file `got` stays -1, which makes the answer false.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        do {
            got = ::read(fd, head, sizeof head);
        } while (got < 0 && errno == EINTR);
    }
    ::close(fd);
    return got > 0 && KindOf(QByteArray(head, got)) == SourceKind::Heif;
}

}  // namespace zrnomat
