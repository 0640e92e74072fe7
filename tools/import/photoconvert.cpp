// SPDX-License-Identifier: GPL-3.0-or-later
#include "photoconvert.h"

#include "exiforientation.h"
#include "heifcheck.h"
#include "jpegloader.h"
#include "memorybudget.h"
#include "picturefit.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMutex>
#include <QPainter>
#include <QProcess>
#include <QSaveFile>
#include <QTransform>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>
#include <libheif/heif.h>
#include <webp/decode.h>
#include <webp/demux.h>

namespace zrnomat {

namespace {

constexpr int kQuality = 90;
// What all conversions side by side may hold in decoded pictures. A
// photograph that needs more than the whole runs alone.
constexpr std::size_t kConvertMemory = 112u * 1024 * 1024;
// A worker that takes longer than this on one file is stopped: no photograph
// a phone makes needs a tenth of it.
constexpr int kWorkerTimeoutMs = 120'000;
// The worker's address space: a 120 MP photograph decodes in less, a file
// built to exhaust memory fails there instead of taking the machine's.
constexpr rlim_t kWorkerAddressSpace = 3ULL * 1024 * 1024 * 1024;

MemoryBudget& ConvertMemory()
{
    static MemoryBudget budget(kConvertMemory);
    return budget;
}

// Called by a decoder with what it is about to hold, before it allocates.
using Reserve = std::function<void(std::size_t bytes)>;

ConvertedPhoto Failure(const QString& reason)
{
    ConvertedPhoto photo;
    photo.reason = reason;
    return photo;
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

bool IsWebp(const QByteArray& data)
{
    return data.size() >= 12 && StartsWith(data, "RIFF", 4) && std::equal(data.constData() + 8, data.constData() + 12, "WEBP");
}

QString TooManyPixels(const char* format, qint64 width, qint64 height)
{
    return QStringLiteral("obrázek %1 má rozměry %2 × %3 obrazových bodů, převést lze nejvýše %4 milionů")
        .arg(QLatin1String(format))
        .arg(width)
        .arg(height)
        .arg(kMaxPixels / 1'000'000);
}

// The EXIF orientation of a TIFF block as PNG's eXIf and WebP's EXIF chunks
// hold it, with or without the "Exif\0\0" JPEG puts before it.
int OrientationOfTiff(const QByteArray& block)
{
    QByteArray app1 = block;
    if (!StartsWith(block, "Exif\0\0", 6)) {
        app1.prepend(QByteArray("Exif\0\0", 6));
    }
    return ExifOrientation({reinterpret_cast<const unsigned char*>(app1.constData()), static_cast<std::size_t>(app1.size())});
}

QImage Upright(QImage image, int orientation)
{
    switch (orientation) {
    case 2:
        return std::move(image).mirrored(true, false);
    case 3:
        return std::move(image).mirrored(true, true);
    case 4:
        return std::move(image).mirrored(false, true);
    case 5:
        return image.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6:
        return image.transformed(QTransform().rotate(90));
    case 7:
        return image.transformed(QTransform().rotate(90)).mirrored(false, true);
    case 8:
        return image.transformed(QTransform().rotate(270));
    default:
        return image;
    }
}

// A decoded photograph, upright, in its own colour space.
struct Decoded {
    QImage image;
    QString format;
    QString reason;
};

Decoded DecodeFailure(const QString& reason)
{
    return {QImage(), QString(), reason};
}

// ---- JPEG ----

struct JpegHeader {
    QSize size;
    bool multiScan = false;
    int orientation = 1;
    QColorSpace colourSpace;  // from the ICC profile in its APP2 chunks
};

// The markers before the first scan: the size, the EXIF orientation and the
// profile. The quiz's loader ignores colour profiles, so the import is where
// they count.
JpegHeader ReadJpegHeader(const QByteArray& data)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const qsizetype size = data.size();
    JpegHeader header;
    std::map<int, QByteArray> chunks;
    int expected = 0;
    bool exifSeen = false;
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
        const unsigned char* payload = bytes + pos + 4;
        const qsizetype payloadSize = length - 2;
        static constexpr char kIcc[] = "ICC_PROFILE";  // with its NUL: 12 bytes
        if (marker == 0xE2 && payloadSize >= 14 && std::equal(kIcc, kIcc + 12, data.constData() + pos + 4)) {
            const int sequence = payload[12];
            expected = payload[13];
            chunks[sequence] = data.mid(pos + 18, payloadSize - 14);
        } else if (marker == 0xE1 && !exifSeen
                   && IsExifSegment({payload, static_cast<std::size_t>(payloadSize)})) {
            exifSeen = true;
            header.orientation = ExifOrientation({payload, static_cast<std::size_t>(payloadSize)});
        } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC
                   && payloadSize >= 5) {
            header.size = QSize((payload[3] << 8) | payload[4], (payload[1] << 8) | payload[2]);
            header.multiScan = marker != 0xC0 && marker != 0xC1;
        }
        pos += 2 + length;
    }
    if (expected != 0 && static_cast<int>(chunks.size()) == expected) {
        QByteArray profile;
        for (int sequence = 1; sequence <= expected; ++sequence) {
            const auto chunk = chunks.find(sequence);
            if (chunk == chunks.end()) {
                return header;
            }
            profile += chunk->second;
        }
        header.colourSpace = QColorSpace::fromIccProfile(profile);
    }
    return header;
}

Decoded DecodeJpegBytes(const QByteArray& data, const Reserve& reserve)
{
    const JpegHeader header = ReadJpegHeader(data);
    // libjpeg shrinks by eighths on the way in, never below the cap; turned
    // photographs are held twice while they turn.
    const QSize fit = ShownSize(header.size, QSize(kMaxLongSide, kMaxLongSide), ShowAs::FitInside);
    int eighths = 8;
    while (eighths > 1 && std::ceil(header.size.width() * (eighths - 1) / 8.0) >= fit.width()
           && std::ceil(header.size.height() * (eighths - 1) / 8.0) >= fit.height()) {
        --eighths;
    }
    const std::size_t decoded = std::size_t(std::max(header.size.width(), 0) * eighths / 8 + 1)
                                * std::size_t(std::max(header.size.height(), 0) * eighths / 8 + 1) * 4;
    if (static_cast<qint64>(header.size.width()) * header.size.height() <= kMaxPixels) {
        reserve(decoded * (header.orientation >= 5 ? 2 : 1)
                + (header.multiScan ? std::size_t(header.size.width()) * std::size_t(header.size.height()) * 3 : 0));
    }
    // The quiz's own decoder, so that what it calls damaged is called so here.
    const LoadResult loaded = DecodeJpeg(data, QStringLiteral("import.jpg"), {QSize(kMaxLongSide, kMaxLongSide), ShowAs::FitInside});
    if (!loaded.ok()) {
        return DecodeFailure(loaded.reason);
    }
    QImage image = loaded.image;
    image.setColorSpace(header.colourSpace);
    return {image, QStringLiteral("JPEG"), QString()};
}

// ---- PNG ----

// The eXIf chunk's TIFF block, which Qt's reader (6.4) does not apply.
QByteArray PngExif(const QByteArray& data)
{
    qsizetype pos = 8;
    while (pos + 12 <= data.size()) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData()) + pos;
        const qint64 length = (qint64{bytes[0]} << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
        if (length > data.size() - pos - 12) {
            break;
        }
        const QByteArray type = data.mid(pos + 4, 4);
        if (type == "eXIf") {
            return data.mid(pos + 8, static_cast<qsizetype>(length));
        }
        if (type == "IEND") {
            break;
        }
        pos += 12 + static_cast<qsizetype>(length);
    }
    return {};
}

Decoded DecodePng(const QByteArray& data, const Reserve& reserve)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    // The orientation is applied below, the same on every Qt version.
    reader.setAutoTransform(false);
    reader.setAllocationLimit(static_cast<int>(kMaxPixels * 8 / (1024 * 1024)));
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        return DecodeFailure(QStringLiteral("obrázek PNG je poškozený (hlavička je nečitelná)"));
    }
    if (static_cast<qint64>(size.width()) * size.height() > kMaxPixels) {
        return DecodeFailure(TooManyPixels("PNG", size.width(), size.height()));
    }
    const QByteArray exif = PngExif(data);
    const int orientation = exif.isEmpty() ? 1 : OrientationOfTiff(exif);
    const QImage::Format format = reader.imageFormat();
    const int depth = format == QImage::Format_Invalid ? 64 : QImage::toPixelFormat(format).bitsPerPixel();
    const std::size_t pixels = std::size_t(size.width()) * std::size_t(size.height());
    reserve(pixels * std::size_t(std::max(depth, 32)) / 8 * (orientation >= 5 ? 2 : 1) + pixels * 4);
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        return DecodeFailure(QStringLiteral("obrázek PNG je poškozený nebo neúplný"));
    }
    return {Upright(std::move(image), orientation), QStringLiteral("PNG"), QString()};
}

// ---- WebP ----

Decoded DecodeWebp(const QByteArray& data, const Reserve& reserve)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.constData());
    const auto size = static_cast<std::size_t>(data.size());
    WebPBitstreamFeatures features{};
    if (WebPGetFeatures(bytes, size, &features) != VP8_STATUS_OK || features.width <= 0 || features.height <= 0) {
        return DecodeFailure(QStringLiteral("obrázek WebP je poškozený (hlavička je nečitelná)"));
    }
    if (features.has_animation) {
        return DecodeFailure(QStringLiteral("obrázek WebP je animace, ne fotografie"));
    }
    if (static_cast<qint64>(features.width) * features.height > kMaxPixels) {
        return DecodeFailure(TooManyPixels("WebP", features.width, features.height));
    }

    int orientation = 1;
    QColorSpace colourSpace;
    const WebPData whole{bytes, size};
    if (WebPDemuxer* demux = WebPDemux(&whole)) {
        WebPChunkIterator chunk{};
        if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
            orientation = OrientationOfTiff(QByteArray(reinterpret_cast<const char*>(chunk.chunk.bytes),
                                                       static_cast<qsizetype>(chunk.chunk.size)));
            WebPDemuxReleaseChunkIterator(&chunk);
        }
        if (WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
            colourSpace = QColorSpace::fromIccProfile(QByteArray(reinterpret_cast<const char*>(chunk.chunk.bytes),
                                                                 static_cast<qsizetype>(chunk.chunk.size)));
            WebPDemuxReleaseChunkIterator(&chunk);
        }
        WebPDemuxDelete(demux);
    }

    // libwebp shrinks while it decodes, straight to the size the quiz gets.
    const QSize stored(features.width, features.height);
    const bool turned = orientation >= 5;
    QSize fit = ShownSize(turned ? stored.transposed() : stored, QSize(kMaxLongSide, kMaxLongSide), ShowAs::FitInside);
    if (turned) {
        fit.transpose();
    }
    reserve(std::size_t(fit.width()) * std::size_t(fit.height()) * 4 * (turned ? 2 : 1));
    QImage image(fit, features.has_alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
    if (image.isNull()) {
        return DecodeFailure(QStringLiteral("pro obrázek není dost paměti"));
    }
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) {
        return DecodeFailure(QStringLiteral("knihovna libwebp neodpovídá té, se kterou byl import sestaven"));
    }
    if (fit != stored) {
        config.options.use_scaling = 1;
        config.options.scaled_width = fit.width();
        config.options.scaled_height = fit.height();
    }
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.bits();
    config.output.u.RGBA.stride = static_cast<int>(image.bytesPerLine());
    config.output.u.RGBA.size = static_cast<std::size_t>(image.sizeInBytes());
    const VP8StatusCode status = WebPDecode(bytes, size, &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        return DecodeFailure(status == VP8_STATUS_UNSUPPORTED_FEATURE
                                 ? QStringLiteral("tento druh obrázku WebP neumí knihovna libwebp dekódovat")
                                 : QStringLiteral("obrázek WebP je poškozený nebo neúplný"));
    }
    image.setColorSpace(colourSpace);
    return {Upright(std::move(image), orientation), QStringLiteral("WebP"), QString()};
}

// ---- HEIF ----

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

Decoded DecodeHeif(const QByteArray& data, const Reserve& reserve)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.constData());
    // libheif's own limit bounds each image's declared side; what decoding
    // the whole would really make is checked from the file's boxes first,
    // since libheif (1.15) believes a grid's tiles whatever their size.
    const HeifCheck check = CheckHeifBoxes(bytes, static_cast<std::size_t>(data.size()), kMaxPixels);
    if (!check.ok()) {
        return DecodeFailure(check.reason);
    }
    const std::unique_ptr<heif_context, HeifFree> context(heif_context_alloc());
    if (!context) {
        return DecodeFailure(QStringLiteral("pro obrázek není dost paměti"));
    }
    heif_context_set_maximum_image_size_limit(context.get(), kMaxHeifSide);
    heif_context_set_max_decoding_threads(context.get(), 1);
    const heif_error read =
        heif_context_read_from_memory_without_copy(context.get(), bytes, static_cast<size_t>(data.size()), nullptr);
    if (read.code != heif_error_Ok) {
        if (read.subcode == heif_suberror_Security_limit_exceeded) {
            return DecodeFailure(QStringLiteral("obrázek HEIF udává rozměry nad %1 obrazových bodů").arg(kMaxHeifSide));
        }
        return DecodeFailure(QStringLiteral("obrázek HEIF je poškozený nebo neúplný"));
    }
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok) {
        return DecodeFailure(QStringLiteral("soubor HEIF neobsahuje žádný obrázek"));
    }
    const std::unique_ptr<heif_image_handle, HeifFree> handle(rawHandle);
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0 || static_cast<qint64>(width) * height > kMaxPixels) {
        return DecodeFailure(TooManyPixels("HEIF", width, height));
    }
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    // The coded pictures, the interleaved copy, and the copy made here.
    reserve(std::size_t(check.decodedPixels) * 2 + std::size_t(width) * std::size_t(height) * (alpha ? 8 : 7));
    // libheif applies the file's rotation and mirroring (irot, imir); HEIF
    // gives those precedence over an EXIF orientation, which is not applied.
    const std::unique_ptr<heif_decoding_options, HeifFree> options(heif_decoding_options_alloc());
    heif_image* rawImage = nullptr;
    const heif_error decoded =
        heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    if (decoded.code != heif_error_Ok || rawImage == nullptr) {
        if (decoded.code == heif_error_Unsupported_feature || decoded.code == heif_error_Unsupported_filetype) {
            return DecodeFailure(QStringLiteral("tento druh obrázku HEIF neumí knihovna libheif dekódovat"));
        }
        return DecodeFailure(QStringLiteral("obrázek HEIF je poškozený nebo neúplný"));
    }
    const std::unique_ptr<heif_image, HeifFree> image(rawImage);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int planeWidth = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int planeHeight = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (plane == nullptr || planeWidth <= 0 || planeHeight <= 0
        || static_cast<qint64>(stride) < static_cast<qint64>(planeWidth) * (alpha ? 4 : 3)) {
        return DecodeFailure(QStringLiteral("obrázek HEIF je poškozený nebo neúplný"));
    }
    if (static_cast<qint64>(planeWidth) * planeHeight > kMaxPixels) {
        return DecodeFailure(TooManyPixels("HEIF", planeWidth, planeHeight));
    }
    QImage copy =
        QImage(plane, planeWidth, planeHeight, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888).copy();
    if (copy.isNull()) {
        return DecodeFailure(QStringLiteral("pro obrázek není dost paměti"));
    }
    copy.setColorSpace(HeifColourSpace(handle.get()));
    const bool avif =
        heif_read_main_brand(bytes, static_cast<int>(std::min<qsizetype>(data.size(), 64))) == heif_fourcc_to_brand("avif");
    return {copy, avif ? QStringLiteral("AVIF") : QStringLiteral("HEIF"), QString()};
}

enum class Kind { Jpeg, Png, Webp, Heif, HeifUnsupported, Unknown };

Kind KindOf(const QByteArray& data)
{
    if (StartsWith(data, "\xFF\xD8", 2)) {
        return Kind::Jpeg;
    }
    if (StartsWith(data, "\x89PNG\r\n\x1A\n", 8)) {
        return Kind::Png;
    }
    if (IsWebp(data)) {
        return Kind::Webp;
    }
    switch (heif_check_filetype(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                static_cast<int>(std::min<qsizetype>(data.size(), 64)))) {
    case heif_filetype_yes_supported:
        return Kind::Heif;
    case heif_filetype_yes_unsupported:
        return Kind::HeifUnsupported;
    default:
        return Kind::Unknown;
    }
}

// ---- to the quiz's JPEG ----

// Transparent parts go white, as a browser shows them, rather than to
// whatever colour the invisible pixels happen to hold.
QImage Opaque(QImage image)
{
    if (!image.hasAlphaChannel()) {
        return std::move(image).convertToFormat(QImage::Format_RGB32);
    }
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.setColorSpace(image.colorSpace());
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    return flat;
}

// Which source pixels, and how much of each, make one output pixel when a
// line of `from` pixels is shrunk to `to`: the area each output pixel covers.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights;  // count[i] of them per output pixel, in order
    int most = 1;
};

Taps AreaTaps(int from, int to)
{
    Taps taps;
    const double scale = double(from) / to;
    for (int out = 0; out < to; ++out) {
        const double begin = out * scale;
        const double end = std::min<double>(from, (out + 1) * scale);
        const int first = std::min(from - 1, int(begin));
        const int last = std::max(first, std::min(from - 1, int(std::ceil(end)) - 1));
        taps.first.push_back(first);
        taps.count.push_back(last - first + 1);
        taps.most = std::max(taps.most, last - first + 1);
        for (int in = first; in <= last; ++in) {
            const double covered = std::min<double>(in + 1, end) - std::max<double>(in, begin);
            taps.weights.push_back(float(std::max(0.0, covered) / scale));
        }
    }
    return taps;
}

struct JpegSink {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    std::jmp_buf jump{};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

[[noreturn]] void OnCompressError(j_common_ptr info)
{
    std::longjmp(static_cast<JpegSink*>(info->client_data)->jump, 1);
}

void SilentMessage(j_common_ptr, int) {}

bool StartCompress(JpegSink& sink, QSize size)
{
    if (setjmp(sink.jump) != 0) {
        return false;
    }
    sink.cinfo.err = jpeg_std_error(&sink.errors);
    sink.errors.error_exit = OnCompressError;
    sink.errors.emit_message = SilentMessage;
    sink.cinfo.client_data = &sink;
    jpeg_create_compress(&sink.cinfo);
    jpeg_mem_dest(&sink.cinfo, &sink.buffer, &sink.size);
    sink.cinfo.image_width = static_cast<JDIMENSION>(size.width());
    sink.cinfo.image_height = static_cast<JDIMENSION>(size.height());
    sink.cinfo.input_components = 3;
    sink.cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&sink.cinfo);
    jpeg_set_quality(&sink.cinfo, kQuality, TRUE);
    jpeg_start_compress(&sink.cinfo, TRUE);
    return true;
}

bool WriteRow(JpegSink& sink, unsigned char* row)
{
    if (setjmp(sink.jump) != 0) {
        return false;
    }
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&sink.cinfo, rows, 1);
    return true;
}

bool FinishCompress(JpegSink& sink)
{
    if (setjmp(sink.jump) != 0) {
        return false;
    }
    jpeg_finish_compress(&sink.cinfo);
    return true;
}

// Shrinks `image` (RGB32) to `size` by area while it is written as the
// quiz's JPEG, a row at a time, so the shrunk picture is never held whole.
QByteArray EncodeFitted(const QImage& image, QSize size)
{
    JpegSink sink;
    struct Destroy {
        JpegSink& sink;
        ~Destroy()
        {
            jpeg_destroy_compress(&sink.cinfo);
            std::free(sink.buffer);
        }
    } destroy{sink};
    if (!StartCompress(sink, size)) {
        return {};
    }
    const int width = size.width();
    std::vector<unsigned char> row(std::size_t(width) * 3);
    if (size == image.size()) {
        for (int y = 0; y < size.height(); ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < width; ++x) {
                row[3 * x] = static_cast<unsigned char>(qRed(in[x]));
                row[3 * x + 1] = static_cast<unsigned char>(qGreen(in[x]));
                row[3 * x + 2] = static_cast<unsigned char>(qBlue(in[x]));
            }
            if (!WriteRow(sink, row.data())) {
                return {};
            }
        }
    } else {
        const Taps across = AreaTaps(image.width(), width);
        const Taps down = AreaTaps(image.height(), size.height());
        // Source rows shrunk across, kept while the output rows that share
        // them are made.
        const int kept = down.most + 1;
        std::vector<float> shrunk(std::size_t(kept) * std::size_t(width) * 3);
        std::vector<int> shrunkRow(std::size_t(kept), -1);
        std::vector<float> sum(std::size_t(width) * 3);
        std::size_t tap = 0;
        for (int y = 0; y < size.height(); ++y) {
            std::fill(sum.begin(), sum.end(), 0.0f);
            for (int k = 0; k < down.count[y]; ++k) {
                const int source = down.first[y] + k;
                const float weight = down.weights[tap++];
                float* line = shrunk.data() + std::size_t(source % kept) * std::size_t(width) * 3;
                if (shrunkRow[std::size_t(source % kept)] != source) {
                    shrunkRow[std::size_t(source % kept)] = source;
                    const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(source));
                    std::size_t t = 0;
                    for (int x = 0; x < width; ++x) {
                        float r = 0;
                        float g = 0;
                        float b = 0;
                        const int first = across.first[x];
                        for (int i = 0; i < across.count[x]; ++i) {
                            const QRgb pixel = in[first + i];
                            const float w = across.weights[t++];
                            r += w * float(qRed(pixel));
                            g += w * float(qGreen(pixel));
                            b += w * float(qBlue(pixel));
                        }
                        line[3 * x] = r;
                        line[3 * x + 1] = g;
                        line[3 * x + 2] = b;
                    }
                }
                for (std::size_t i = 0; i < sum.size(); ++i) {
                    sum[i] += weight * line[i];
                }
            }
            for (std::size_t i = 0; i < sum.size(); ++i) {
                row[i] = static_cast<unsigned char>(std::clamp(int(sum[i] + 0.5f), 0, 255));
            }
            if (!WriteRow(sink, row.data())) {
                return {};
            }
        }
    }
    if (!FinishCompress(sink)) {
        return {};
    }
    return QByteArray(reinterpret_cast<const char*>(sink.buffer), static_cast<qsizetype>(sink.size));
}

ConvertedPhoto Finish(Decoded decoded)
{
    QImage image = Opaque(std::move(decoded.image));
    const QColorSpace space = image.colorSpace();
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) {
        image.convertToColorSpace(QColorSpace::SRgb);
    }
    const QSize size = ShownSize(image.size(), QSize(kMaxLongSide, kMaxLongSide), ShowAs::FitInside);
    ConvertedPhoto photo;
    photo.jpeg = EncodeFitted(image, size);
    if (photo.jpeg.isEmpty()) {
        return Failure(QStringLiteral("pro obrázek není dost paměti"));
    }
    photo.size = size;
    photo.format = decoded.format;
    return photo;
}

ConvertedPhoto Convert(const QByteArray& data, const Reserve& reserve)
{
    Decoded decoded;
    switch (KindOf(data)) {
    case Kind::Jpeg:
        decoded = DecodeJpegBytes(data, reserve);
        break;
    case Kind::Png:
        decoded = DecodePng(data, reserve);
        break;
    case Kind::Webp:
        decoded = DecodeWebp(data, reserve);
        break;
    case Kind::Heif:
        decoded = DecodeHeif(data, reserve);
        break;
    case Kind::HeifUnsupported:
        return Failure(QStringLiteral("tento druh souboru HEIF neumí knihovna libheif přečíst"));
    case Kind::Unknown:
        return Failure(QStringLiteral("soubor není obrázek JPEG, PNG, WebP ani HEIC"));
    }
    if (!decoded.reason.isEmpty()) {
        return Failure(decoded.reason);
    }
    return Finish(std::move(decoded));
}

// ---- the worker ----

struct Worker {
    QString program;
    QStringList arguments;
};

QMutex g_workerMutex;
Worker g_worker;

Worker HeifWorker()
{
    const QMutexLocker lock(&g_workerMutex);
    return g_worker;
}

const QString kWorkerDied = QStringLiteral("obrázek HEIF je poškozený: knihovna libheif při jeho čtení selhala");

// Reads one line ("need 123", "ok HEIF 640 480 5120", "no 40") within the
// deadline; empty when the worker ended or took too long.
QByteArray ReadLine(QProcess& worker, const QDeadlineTimer& deadline)
{
    while (!worker.canReadLine()) {
        if (worker.state() != QProcess::Running || !worker.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) {
            if (!worker.canReadLine()) {
                return {};
            }
        }
        if (deadline.hasExpired() && !worker.canReadLine()) {
            return {};
        }
    }
    return worker.readLine().trimmed();
}

QByteArray ReadExactly(QProcess& worker, qint64 size, const QDeadlineTimer& deadline)
{
    while (worker.bytesAvailable() < size) {
        if (deadline.hasExpired() || !worker.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) {
            if (worker.bytesAvailable() < size) {
                return {};
            }
        }
    }
    return worker.read(size);
}

ConvertedPhoto ConvertInWorker(const Worker& program, const QByteArray& data)
{
    QProcess worker;
    // What libheif says stays out of the report.
    worker.setStandardErrorFile(QProcess::nullDevice());
    worker.start(program.program, program.arguments);
    if (!worker.waitForStarted()) {
        return Failure(QStringLiteral("pomocný proces pro obrázky HEIF nelze spustit"));
    }
    const QDeadlineTimer deadline(kWorkerTimeoutMs);
    const auto gone = [&](const QString& fallback) {
        worker.kill();
        worker.waitForFinished();
        return Failure(deadline.hasExpired() ? QStringLiteral("obrázek HEIF se převádí příliš dlouho; soubor je nejspíš poškozený")
                                             : fallback);
    };
    worker.write(QByteArray::number(data.size()) + '\n');
    worker.write(data);
    MemoryBudget::Reservation reservation;
    for (;;) {
        const QByteArray line = ReadLine(worker, deadline);
        const QList<QByteArray> words = line.split(' ');
        if (words.value(0) == "need") {
            reservation.Take(ConvertMemory(), static_cast<std::size_t>(words.value(1).toULongLong()));
            worker.write("go\n");
            continue;
        }
        if (words.value(0) == "ok" && words.size() == 5) {
            ConvertedPhoto photo;
            photo.format = QString::fromLatin1(words[1]);
            photo.size = QSize(words[2].toInt(), words[3].toInt());
            photo.jpeg = ReadExactly(worker, words[4].toLongLong(), deadline);
            if (photo.jpeg.size() != words[4].toLongLong() || photo.jpeg.isEmpty()) {
                return gone(kWorkerDied);
            }
            worker.closeWriteChannel();
            worker.waitForFinished(1000);
            return photo;
        }
        if (words.value(0) == "no" && words.size() == 2) {
            const QByteArray reason = ReadExactly(worker, words[1].toLongLong(), deadline);
            worker.closeWriteChannel();
            worker.waitForFinished(1000);
            return Failure(reason.isEmpty() ? kWorkerDied : QString::fromUtf8(reason));
        }
        return gone(kWorkerDied);
    }
}

bool ReadAll(int fd, char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t got = ::read(fd, data, size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

QByteArray ReadLineFromFd(int fd)
{
    QByteArray line;
    char c = 0;
    while (line.size() < 64 && ReadAll(fd, &c, 1) && c != '\n') {
        line += c;
    }
    return line;
}

}  // namespace

ConvertedPhoto ConvertPhotoBytes(const QByteArray& data)
{
    MemoryBudget::Reservation reservation;
    return Convert(data, [&](std::size_t bytes) { reservation.Take(ConvertMemory(), bytes); });
}

PhotoFileResult ConvertPhotoFile(const QString& source, const QString& output)
{
    PhotoFileResult result;
    QString reason;
    QByteArray data = ReadWhole(source, &reason);
    if (data.isEmpty()) {
        result.reason = reason;
        return result;
    }
    const Worker worker = HeifWorker();
    const ConvertedPhoto photo = KindOf(data) == Kind::Heif && !worker.program.isEmpty() ? ConvertInWorker(worker, data)
                                                                                           : ConvertPhotoBytes(data);
    data.clear();
    if (!photo.ok()) {
        result.reason = photo.reason;
        return result;
    }
    result.format = photo.format;
    result.size = photo.size;
    QSaveFile file(output);
    if (!file.open(QIODevice::WriteOnly)) {
        result.writeFailed = true;
        return result;
    }
    file.write(photo.jpeg);
    result.writeFailed = !file.commit();
    return result;
}

void SetHeifWorker(const QString& program, const QStringList& arguments)
{
    const QMutexLocker lock(&g_workerMutex);
    g_worker = {program, arguments};
}

int RunHeifWorker()
{
    // Under the sanitizers the address space is theirs to lay out.
#if !defined(__SANITIZE_ADDRESS__) && !defined(ZRNOMAT_SANITIZED)
    const rlimit space{kWorkerAddressSpace, kWorkerAddressSpace};
    ::setrlimit(RLIMIT_AS, &space);
#endif
    const rlimit cpu{kWorkerTimeoutMs / 1000, kWorkerTimeoutMs / 1000 + 1};
    ::setrlimit(RLIMIT_CPU, &cpu);
    const qint64 size = ReadLineFromFd(STDIN_FILENO).toLongLong();
    if (size <= 0 || size > kMaxSourceBytes) {
        return 2;
    }
    QByteArray data(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (!ReadAll(STDIN_FILENO, data.data(), static_cast<std::size_t>(size))) {
        return 2;
    }
    const ConvertedPhoto photo = Convert(data, [](std::size_t bytes) {
        const QByteArray need = "need " + QByteArray::number(static_cast<qulonglong>(bytes)) + '\n';
        if (!WriteAll(STDOUT_FILENO, need.constData(), static_cast<std::size_t>(need.size()))
            || ReadLineFromFd(STDIN_FILENO) != "go") {
            ::_exit(2);
        }
    });
    QByteArray answer;
    if (photo.ok()) {
        answer = "ok " + photo.format.toLatin1() + ' ' + QByteArray::number(photo.size.width()) + ' '
                 + QByteArray::number(photo.size.height()) + ' ' + QByteArray::number(photo.jpeg.size()) + '\n'
                 + photo.jpeg;
    } else {
        const QByteArray reason = photo.reason.toUtf8();
        answer = "no " + QByteArray::number(reason.size()) + '\n' + reason;
    }
    return WriteAll(STDOUT_FILENO, answer.constData(), static_cast<std::size_t>(answer.size())) ? 0 : 1;
}

}  // namespace zrnomat
