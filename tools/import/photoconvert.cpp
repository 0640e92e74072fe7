// SPDX-License-Identifier: GPL-3.0-or-later
#include "photoconvert.h"

#include "jpegloader.h"
#include "jpegwriter.h"
#include "picturefit.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QSaveFile>

#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libheif/heif.h>

namespace zrnomat {

namespace {

// As in the quiz's loader: what a camera can make, with room to spare.
constexpr qint64 kMaxPixels = 120'000'000;
constexpr int kQuality = 90;

ConvertedPhoto Failure(const QString& reason)
{
    return {QImage(), QString(), reason};
}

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

// The whole file, or an empty array and the reason in *reason.
QByteArray ReadWhole(const QString& path, QString* reason)
{
    const QByteArray native = QFile::encodeName(path);
    // Non-blocking, so that opening a FIFO returns at once; fstat turns it away.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *reason = OpenFailureReason(errno);
        return {};
    }
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } close{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        *reason = OpenFailureReason(errno);
        return {};
    }
    if (!S_ISREG(info.st_mode)) {
        *reason = NotAFileReason(info.st_mode);
        return {};
    }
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
    data.truncate(done);
    return data;
}

bool StartsWith(const QByteArray& data, const char* magic, qsizetype length)
{
    return data.size() >= length && std::equal(magic, magic + length, data.constData());
}

// Assembles the ICC profile from its APP2 chunks; the quiz's loader ignores
// colour profiles, so the import is where they count.
QColorSpace JpegColourSpace(const QByteArray& data)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const qsizetype size = data.size();
    std::map<int, QByteArray> chunks;
    int expected = 0;
    qsizetype pos = 2;
    while (pos + 4 <= size && bytes[pos] == 0xFF) {
        const unsigned char marker = bytes[pos + 1];
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) {
            break;
        }
        const qsizetype length = (bytes[pos + 2] << 8) | bytes[pos + 3];
        if (length < 2 || pos + 2 + length > size) {
            break;
        }
        static constexpr char kIcc[] = "ICC_PROFILE";  // with its NUL: 12 bytes
        if (marker == 0xE2 && length >= 16 && std::equal(kIcc, kIcc + 12, data.constData() + pos + 4)) {
            const int sequence = bytes[pos + 16];
            expected = bytes[pos + 17];
            chunks[sequence] = data.mid(pos + 18, length - 16);
        }
        pos += 2 + length;
    }
    if (expected == 0 || static_cast<int>(chunks.size()) != expected) {
        return {};
    }
    QByteArray profile;
    for (int sequence = 1; sequence <= expected; ++sequence) {
        const auto chunk = chunks.find(sequence);
        if (chunk == chunks.end()) {
            return {};
        }
        profile += chunk->second;
    }
    return QColorSpace::fromIccProfile(profile);
}

ConvertedPhoto ReadJpeg(const QByteArray& data, const QString& path)
{
    // The loader turns the picture upright and lets libjpeg shrink it on the
    // way in; the exact fit follows with the other formats.
    const LoadResult loaded = DecodeJpeg(data, path, {QSize(kMaxLongSide, kMaxLongSide), ShowAs::FitInside});
    if (!loaded.ok()) {
        return Failure(loaded.reason);
    }
    QImage image = loaded.image;
    image.setColorSpace(JpegColourSpace(data));
    return {image, QStringLiteral("JPEG"), QString()};
}

ConvertedPhoto ReadPng(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setAutoTransform(true);
    reader.setAllocationLimit(static_cast<int>(kMaxPixels * 4 / (1024 * 1024)));
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        return Failure(QStringLiteral("obrázek PNG je poškozený (hlavička je nečitelná)"));
    }
    if (static_cast<qint64>(size.width()) * size.height() > kMaxPixels) {
        return Failure(QStringLiteral("obrázek PNG má rozměry %1 × %2 obrazových bodů, převést lze nejvýše %3 milionů")
                           .arg(size.width())
                           .arg(size.height())
                           .arg(kMaxPixels / 1'000'000));
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        return Failure(QStringLiteral("obrázek PNG je poškozený nebo neúplný"));
    }
    return {image, QStringLiteral("PNG"), QString()};
}

struct HeifFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
    void operator()(heif_image* image) const { heif_image_release(image); }
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

QColorSpace HeifColourSpace(const heif_image_handle* handle)
{
    switch (heif_image_handle_get_color_profile_type(handle)) {
    case heif_color_profile_type_prof:
    case heif_color_profile_type_rICC: {
        QByteArray icc(static_cast<qsizetype>(heif_image_handle_get_raw_color_profile_size(handle)), Qt::Uninitialized);
        if (icc.isEmpty() || heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok) {
            return {};
        }
        return QColorSpace::fromIccProfile(icc);
    }
    case heif_color_profile_type_nclx: {
        heif_color_profile_nclx* nclx = nullptr;
        if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok || nclx == nullptr) {
            return {};
        }
        // Phones that tag instead of embedding a profile use Display P3.
        const bool p3 = nclx->color_primaries == heif_color_primaries_SMPTE_EG_432_1;
        heif_nclx_color_profile_free(nclx);
        return p3 ? QColorSpace(QColorSpace::DisplayP3) : QColorSpace();
    }
    default:
        return {};
    }
}

ConvertedPhoto ReadHeif(const QByteArray& data)
{
    const std::unique_ptr<heif_context, HeifFree> context(heif_context_alloc());
    if (!context) {
        return Failure(QStringLiteral("pro obrázek není dost paměti"));
    }
    const heif_error read = heif_context_read_from_memory_without_copy(context.get(), data.constData(),
                                                                       static_cast<size_t>(data.size()), nullptr);
    if (read.code != heif_error_Ok) {
        return Failure(QStringLiteral("obrázek HEIF je poškozený nebo neúplný"));
    }
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok) {
        return Failure(QStringLiteral("soubor HEIF neobsahuje žádný obrázek"));
    }
    const std::unique_ptr<heif_image_handle, HeifFree> handle(rawHandle);
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0 || static_cast<qint64>(width) * height > kMaxPixels) {
        return Failure(QStringLiteral("obrázek HEIF má rozměry %1 × %2 obrazových bodů, převést lze nejvýše %3 milionů")
                           .arg(width)
                           .arg(height)
                           .arg(kMaxPixels / 1'000'000));
    }
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    // libheif applies the file's rotation and mirroring (irot, imir); HEIF
    // gives those precedence over an EXIF orientation, which is not applied.
    const std::unique_ptr<heif_decoding_options, HeifFree> options(heif_decoding_options_alloc());
    heif_image* rawImage = nullptr;
    const heif_error decoded =
        heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    if (decoded.code != heif_error_Ok || rawImage == nullptr) {
        if (decoded.code == heif_error_Unsupported_feature || decoded.code == heif_error_Unsupported_filetype) {
            return Failure(QStringLiteral("tento druh obrázku HEIF neumí knihovna libheif dekódovat"));
        }
        return Failure(QStringLiteral("obrázek HEIF je poškozený nebo neúplný"));
    }
    const std::unique_ptr<heif_image, HeifFree> image(rawImage);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int planeWidth = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int planeHeight = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (plane == nullptr || planeWidth <= 0 || planeHeight <= 0) {
        return Failure(QStringLiteral("obrázek HEIF je poškozený nebo neúplný"));
    }
    QImage copy =
        QImage(plane, planeWidth, planeHeight, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888).copy();
    if (copy.isNull()) {
        return Failure(QStringLiteral("pro obrázek není dost paměti"));
    }
    copy.setColorSpace(HeifColourSpace(handle.get()));
    return {copy, QStringLiteral("HEIF"), QString()};
}

// Transparent parts go white, as a browser shows them, rather than to
// whatever colour the invisible pixels happen to hold.
QImage Opaque(const QImage& image)
{
    if (!image.hasAlphaChannel()) {
        return image.convertToFormat(QImage::Format_RGB32);
    }
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.setColorSpace(image.colorSpace());
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    return flat;
}

}  // namespace

ConvertedPhoto ReadPhotograph(const QString& path)
{
    QString reason;
    const QByteArray data = ReadWhole(path, &reason);
    if (data.isEmpty()) {
        return Failure(reason);
    }

    ConvertedPhoto photo;
    if (StartsWith(data, "\xFF\xD8", 2)) {
        photo = ReadJpeg(data, path);
    } else if (StartsWith(data, "\x89PNG\r\n\x1A\n", 8)) {
        photo = ReadPng(data);
    } else {
        switch (heif_check_filetype(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                    static_cast<int>(std::min<qsizetype>(data.size(), 64)))) {
        case heif_filetype_yes_supported:
            photo = ReadHeif(data);
            if (photo.ok()
                && heif_read_main_brand(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                        static_cast<int>(std::min<qsizetype>(data.size(), 64)))
                       == heif_fourcc_to_brand("avif")) {
                photo.format = QStringLiteral("AVIF");
            }
            break;
        case heif_filetype_yes_unsupported:
            return Failure(QStringLiteral("tento druh souboru HEIF neumí knihovna libheif přečíst"));
        default:
            return Failure(QStringLiteral("soubor není obrázek JPEG, PNG ani HEIC"));
        }
    }
    if (!photo.ok()) {
        return photo;
    }

    QImage image = Opaque(photo.image);
    const QColorSpace space = image.colorSpace();
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) {
        image.convertToColorSpace(QColorSpace::SRgb);
    }
    image = ScaledForShow(image, QSize(kMaxLongSide, kMaxLongSide), ShowAs::FitInside);
    image.setColorSpace(QColorSpace());
    photo.image = image;
    return photo;
}

QByteArray EncodeForQuiz(const QImage& image)
{
    JpegWriteOptions options;
    options.quality = kQuality;
    options.progressive = false;
    return EncodeJpeg(image, options);
}

PhotoFileResult ConvertPhotoFile(const QString& source, const QString& output)
{
    PhotoFileResult result;
    const ConvertedPhoto photo = ReadPhotograph(source);
    if (!photo.ok()) {
        result.reason = photo.reason;
        return result;
    }
    result.format = photo.format;
    result.size = photo.image.size();
    QSaveFile file(output);
    if (!file.open(QIODevice::WriteOnly)) {
        result.writeFailed = true;
        return result;
    }
    file.write(EncodeForQuiz(photo.image));
    result.writeFailed = !file.commit();
    return result;
}

}  // namespace zrnomat
