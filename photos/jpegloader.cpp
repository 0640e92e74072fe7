// SPDX-License-Identifier: GPL-3.0-or-later
#include "jpegloader.h"

#include "exiforientation.h"
#include "memorybudget.h"
#include "picturefit.h"

#include <QFile>
#include <QFileInfo>
#include <QTransform>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jerror.h>
#include <jpeglib.h>

namespace zrnomat {

namespace {

constexpr qint64 kMaxFileBytes = 64LL * 1024 * 1024;
constexpr std::uint64_t kMaxPixels = 120'000'000;
// Caps libjpeg's whole-image buffers (progressive and multi-scan files).
// Debian's libjpeg has no backing store, so a file that needs more fails
// instead of taking the machine's memory: a 17 KB file can claim gigabytes.
// The same sum bounds all decodes of a refresh together, or seven such files
// side by side would take seven times as much.
constexpr long kMaxDecoderMemory = 512L * 1024 * 1024;
// Real progressive files have about ten scans. Every scan walks the whole
// image, so a few bytes per scan would otherwise buy minutes of work.
constexpr int kMaxScans = 100;
constexpr JDIMENSION kRowBatch = 16;
// Files are streamed in chunks rather than read whole, so what a decode holds
// is set by the decoder, not by the photograph's size (seven 24 MP files in
// one refresh would otherwise hold 60 MB of compressed bytes). A read error
// still fails the load as unreadable; only a real end of file reads as a
// photograph cut short.
constexpr std::size_t kReadChunk = 64 * 1024;

// Writing Format_RGB32 pixels straight from libjpeg saves a copy; the X byte
// comes out as 0xFF, which RGB32 requires.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr J_COLOR_SPACE kRgb32Space = JCS_EXT_BGRX;
#else
constexpr J_COLOR_SPACE kRgb32Space = JCS_EXT_XRGB;
#endif

enum class Stop {
    None,
    Error,    // error_exit; the code is in messageCode
    Warning,  // corrupt data
    TooManyScans,
    Cancelled,
};

// libjpeg's source for an open file. The first member is what libjpeg sees,
// so the callbacks get back to the rest through cinfo->src.
struct FileSource {
    jpeg_source_mgr manager{};
    int fd = -1;
    qint64 left = 0;  // bytes up to the size fstat gave; a file that grows is cut there
    bool readFailed = false;
    JOCTET* buffer = nullptr;  // kReadChunk bytes, owned by the caller
};

// Everything libjpeg's callbacks touch. Plain data only: the callbacks
// long-jump, so nothing here may need a destructor.
struct Decoder {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    Stop stop = Stop::None;
    int messageCode = 0;
    int warnings = 0;
    bool exifDone = false;
    int orientation = 1;
    // Where the bytes come from: the file when set, otherwise memory.
    FileSource* file = nullptr;
    const unsigned char* memory = nullptr;
    unsigned long memorySize = 0;
    std::atomic<bool>* cancel = nullptr;
    bool yieldMemory = false;
};

Decoder& DecoderOf(j_common_ptr info)
{
    return *static_cast<Decoder*>(info->client_data);
}

[[noreturn]] void JumpOut(j_common_ptr info, Stop stop)
{
    Decoder& decoder = DecoderOf(info);
    decoder.stop = stop;
    decoder.messageCode = info->err->msg_code;
    std::longjmp(decoder.jump, 1);
}

[[noreturn]] void OnError(j_common_ptr info)
{
    JumpOut(info, Stop::Error);
}

void OnMessage(j_common_ptr info, int level)
{
    if (level >= 0) {
        return;  // trace output
    }
    ++DecoderOf(info).warnings;
    // One warning already makes the file damaged; decoding on would only
    // spend time on a picture that will not be shown.
    JumpOut(info, Stop::Warning);
}

void OnOutput(j_common_ptr)
{
    // The verdict reaches the user through LoadResult, never stderr.
}

bool Cancelled(const Decoder& decoder)
{
    return decoder.cancel != nullptr && decoder.cancel->load(std::memory_order_relaxed);
}

// libjpeg calls this for every row of blocks it reads while it gathers the
// scans of a multi-scan file, and for every batch of output rows.
void OnProgress(j_common_ptr info)
{
    Decoder& decoder = DecoderOf(info);
    if (decoder.cinfo.input_scan_number > kMaxScans) {
        JumpOut(info, Stop::TooManyScans);
    }
    if (Cancelled(decoder)) {
        JumpOut(info, Stop::Cancelled);
    }
}

// Reads until the buffer is full or the file ends; -1 with errno on an I/O
// error. Only an interrupted call is retried.
qint64 ReadChunk(FileSource& source)
{
    const std::size_t wanted = static_cast<std::size_t>(std::min<qint64>(source.left, kReadChunk));
    std::size_t done = 0;
    while (done < wanted) {
        const ssize_t count = ::read(source.fd, source.buffer + done, wanted - done);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (count == 0) {
            break;  // the file shrank since fstat
        }
        done += static_cast<std::size_t>(count);
    }
    source.left -= static_cast<qint64>(done);
    source.manager.next_input_byte = source.buffer;
    source.manager.bytes_in_buffer = done;
    return static_cast<qint64>(done);
}

FileSource& FileSourceOf(j_decompress_ptr cinfo)
{
    return *reinterpret_cast<FileSource*>(cinfo->src);
}

void InitFileSource(j_decompress_ptr)
{
    // The first chunk is already in the buffer: the caller read it to check
    // the start marker.
}

boolean FillFromFile(j_decompress_ptr cinfo)
{
    FileSource& source = FileSourceOf(cinfo);
    const qint64 count = ReadChunk(source);
    if (count < 0) {
        // A failing disk is not a damaged photograph.
        source.readFailed = true;
        ERREXIT(cinfo, JERR_FILE_READ);
    }
    if (count == 0) {
        // As jpeg_stdio_src does; the warning marks the file damaged.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        source.buffer[0] = 0xFF;
        source.buffer[1] = JPEG_EOI;
        source.manager.next_input_byte = source.buffer;
        source.manager.bytes_in_buffer = 2;
    }
    return TRUE;
}

void SkipInFile(j_decompress_ptr cinfo, long count)
{
    if (count <= 0) {
        return;
    }
    jpeg_source_mgr* src = cinfo->src;
    while (static_cast<unsigned long>(count) > src->bytes_in_buffer) {
        count -= static_cast<long>(src->bytes_in_buffer);
        FillFromFile(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

void TermFileSource(j_decompress_ptr)
{
}

void InstallFileSource(FileSource& source)
{
    source.manager.init_source = InitFileSource;
    source.manager.fill_input_buffer = FillFromFile;
    source.manager.skip_input_data = SkipInFile;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = TermFileSource;
}

// Copies the next `count` bytes of the stream, across refills.
void ReadBytes(j_decompress_ptr cinfo, JOCTET* out, std::size_t count)
{
    jpeg_source_mgr* src = cinfo->src;
    while (count > 0) {
        // Both sources warn at the end of the data, which jumps out; neither
        // suspends.
        if (src->bytes_in_buffer == 0 && !(*src->fill_input_buffer)(cinfo)) {
            ERREXIT(cinfo, JERR_CANT_SUSPEND);
        }
        const std::size_t part = std::min(count, src->bytes_in_buffer);
        std::memcpy(out, src->next_input_byte, part);
        src->next_input_byte += part;
        src->bytes_in_buffer -= part;
        out += part;
        count -= part;
    }
}

// Takes the orientation from the first EXIF segment of the header and skips
// every other APP1 segment without copying it. jpeg_save_markers would keep
// them all and is quadratic in their number.
boolean ReadApp1(j_decompress_ptr cinfo)
{
    JOCTET lengthBytes[2];
    ReadBytes(cinfo, lengthBytes, sizeof lengthBytes);
    long length = static_cast<long>((lengthBytes[0] << 8) | lengthBytes[1]) - 2;
    if (length < 0) {
        ERREXIT(cinfo, JERR_BAD_LENGTH);
    }
    Decoder& decoder = DecoderOf(reinterpret_cast<j_common_ptr>(cinfo));
    if (!decoder.exifDone && length >= static_cast<long>(kExifSignatureSize)) {
        JOCTET signature[kExifSignatureSize];
        ReadBytes(cinfo, signature, sizeof signature);
        length -= static_cast<long>(sizeof signature);
        if (IsExifSegment(signature)) {
            decoder.exifDone = true;
            // A streamed segment may straddle refills, so it is copied whole;
            // the pool goes with the decompressor, whichever way it ends.
            const std::size_t size = sizeof signature + static_cast<std::size_t>(length);
            auto* payload = static_cast<JOCTET*>(
                (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, size));
            std::memcpy(payload, signature, sizeof signature);
            ReadBytes(cinfo, payload + sizeof signature, static_cast<std::size_t>(length));
            decoder.orientation = ExifOrientation({payload, size});
            return TRUE;
        }
    }
    if (length > 0) {
        (*cinfo->src->skip_input_data)(cinfo, length);
    }
    return TRUE;
}

// The three steps that call into libjpeg each set their own jump target and
// keep only plain locals, so a long jump skips no destructor. The QImage
// lives in the caller, between the steps.

bool ReadHeader(Decoder& decoder)
{
    if (setjmp(decoder.jump) != 0) {
        return false;
    }
    jpeg_create_decompress(&decoder.cinfo);
    decoder.cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
    decoder.progress.progress_monitor = OnProgress;
    decoder.cinfo.progress = &decoder.progress;
    jpeg_set_marker_processor(&decoder.cinfo, JPEG_APP0 + 1, ReadApp1);
    if (decoder.file != nullptr) {
        decoder.cinfo.src = &decoder.file->manager;
    } else {
        jpeg_mem_src(&decoder.cinfo, decoder.memory, decoder.memorySize);
    }
    jpeg_read_header(&decoder.cinfo, TRUE);
    return true;
}

// Smallest DCT scale whose output covers `needed` (in stored orientation),
// then the start, which for a progressive file reads every scan.
bool Start(Decoder& decoder, int neededWidth, int neededHeight)
{
    if (setjmp(decoder.jump) != 0) {
        return false;
    }
    jpeg_decompress_struct& cinfo = decoder.cinfo;
    cinfo.scale_denom = 8;
    for (unsigned num = 1; num <= 8; ++num) {
        cinfo.scale_num = num;
        jpeg_calc_output_dimensions(&cinfo);
        if (static_cast<qint64>(cinfo.output_width) >= neededWidth
            && static_cast<qint64>(cinfo.output_height) >= neededHeight) {
            break;
        }
    }
    jpeg_start_decompress(&cinfo);
    return true;
}

// The coefficient arrays libjpeg keeps for the whole picture when it cannot
// decode in one pass, as its coefficient controller sizes them.
std::size_t WholeImageBytes(j_decompress_ptr cinfo)
{
    if (!jpeg_has_multiple_scans(cinfo)) {
        return 0;
    }
    const auto roundUp = [](std::size_t value, int factor) {
        const auto step = static_cast<std::size_t>(std::max(factor, 1));
        return (value + step - 1) / step * step;
    };
    std::size_t bytes = 0;
    for (int ci = 0; ci < cinfo->num_components; ++ci) {
        const jpeg_component_info& component = cinfo->comp_info[ci];
        bytes += roundUp(component.width_in_blocks, component.h_samp_factor)
                 * roundUp(component.height_in_blocks, component.v_samp_factor) * sizeof(JBLOCK);
    }
    return bytes;
}

// Adobe writes CMYK inverted (0 = full ink) and says so with its marker.
void CmykToRgb32(unsigned char* row, JDIMENSION width, bool inverted)
{
    for (JDIMENSION x = 0; x < width; ++x) {
        unsigned char* pixel = row + 4 * static_cast<std::size_t>(x);
        unsigned c = pixel[0];
        unsigned m = pixel[1];
        unsigned y = pixel[2];
        unsigned k = pixel[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        const std::uint32_t r = (c * k + 127) / 255;
        const std::uint32_t g = (m * k + 127) / 255;
        const std::uint32_t b = (y * k + 127) / 255;
        const std::uint32_t rgb32 = 0xFF000000u | (r << 16) | (g << 8) | b;
        std::memcpy(pixel, &rgb32, sizeof rgb32);
    }
}

bool ReadPixels(Decoder& decoder, unsigned char* bits, std::size_t stride, bool cmyk)
{
    if (setjmp(decoder.jump) != 0) {
        return false;
    }
    jpeg_decompress_struct& cinfo = decoder.cinfo;
    const bool inverted = cinfo.saw_Adobe_marker != FALSE;
    JSAMPROW rows[kRowBatch];
    while (cinfo.output_scanline < cinfo.output_height) {
        if (Cancelled(decoder)) {
            decoder.stop = Stop::Cancelled;
            return false;
        }
        const JDIMENSION first = cinfo.output_scanline;
        const JDIMENSION wanted = std::min(kRowBatch, cinfo.output_height - first);
        for (JDIMENSION i = 0; i < wanted; ++i) {
            rows[i] = bits + static_cast<std::size_t>(first + i) * stride;
        }
        const JDIMENSION got = jpeg_read_scanlines(&cinfo, rows, wanted);
        if (cmyk) {
            for (JDIMENSION i = 0; i < got; ++i) {
                CmykToRgb32(rows[i], cinfo.output_width, inverted);
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

LoadResult Failure(const QString& path, LoadError error, const QString& reason)
{
    return {QImage(), error, path, reason};
}

QString Dimensions(const jpeg_decompress_struct& cinfo)
{
    return QStringLiteral("%1 × %2").arg(cinfo.image_width).arg(cinfo.image_height);
}

enum class Stage { Header, Data };

LoadResult CancelledFailure(const QString& path)
{
    return Failure(path, LoadError::Cancelled, QStringLiteral("načítání bylo přerušeno"));
}

LoadResult ReadFailure(const QString& path)
{
    return Failure(path, LoadError::Unreadable, QStringLiteral("při čtení souboru došlo k chybě"));
}

LoadResult DecoderFailure(const Decoder& decoder, Stage stage, const QString& path)
{
    if (decoder.file != nullptr && decoder.file->readFailed) {
        return ReadFailure(path);
    }
    switch (decoder.stop) {
    case Stop::Cancelled:
        return CancelledFailure(path);
    case Stop::TooManyScans:
        return Failure(path, LoadError::Damaged,
                       QStringLiteral("progresivní obrázek má příliš mnoho průchodů (víc než %1)").arg(kMaxScans));
    case Stop::Warning:
        if (decoder.messageCode == JWRN_JPEG_EOF) {
            return Failure(path, LoadError::Damaged, QStringLiteral("soubor je neúplný, končí předčasně"));
        }
        return Failure(path, LoadError::Damaged, QStringLiteral("obrazová data jsou poškozená"));
    case Stop::Error:
    case Stop::None:
        break;
    }
    switch (decoder.messageCode) {
    case JERR_IMAGE_TOO_BIG:
        return Failure(path, LoadError::TooManyPixels,
                       QStringLiteral("hlavička udává rozměry %1 obrazových bodů, víc, než lze načíst")
                           .arg(Dimensions(decoder.cinfo)));
    case JERR_EMPTY_IMAGE:
        return Failure(
            path, LoadError::Damaged,
            QStringLiteral("hlavička udává nulový rozměr obrázku (%1 obrazových bodů)").arg(Dimensions(decoder.cinfo)));
    case JERR_OUT_OF_MEMORY:
    case JERR_NO_BACKING_STORE:
    case JERR_TFILE_CREATE:
        return Failure(path, LoadError::Damaged,
                       QStringLiteral("dekódování by potřebovalo víc paměti, než je povoleno"));
    case JERR_BAD_PRECISION:
    case JERR_NOT_COMPILED:
    case JERR_ARITH_NOTIMPL:
    case JERR_CONVERSION_NOTIMPL:
        return Failure(path, LoadError::Damaged, QStringLiteral("tento druh obrázku JPEG nelze zobrazit"));
    case JERR_INPUT_EOF:
        return Failure(path, LoadError::Damaged, QStringLiteral("soubor je neúplný, končí předčasně"));
    default:
        break;
    }
    return Failure(path, LoadError::Damaged,
                   stage == Stage::Header ? QStringLiteral("hlavička obrázku je poškozená")
                                          : QStringLiteral("obrazová data jsou poškozená"));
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

LoadResult Decode(Decoder& decoder, const QString& path, const DecodeRequest& request,
                  MemoryBudget::Reservation& reservation)
{
    decoder.cinfo.err = jpeg_std_error(&decoder.errors);
    decoder.errors.error_exit = OnError;
    decoder.errors.emit_message = OnMessage;
    decoder.errors.output_message = OnOutput;
    decoder.cinfo.client_data = &decoder;

    if (!ReadHeader(decoder)) {
        return DecoderFailure(decoder, Stage::Header, path);
    }
    // An EXIF block after the first scan would turn the picture after its
    // size was chosen.
    decoder.exifDone = true;

    jpeg_decompress_struct& cinfo = decoder.cinfo;
    const std::uint64_t pixels = std::uint64_t{cinfo.image_width} * cinfo.image_height;
    if (pixels == 0) {
        return Failure(
            path, LoadError::Damaged,
            QStringLiteral("hlavička udává nulový rozměr obrázku (%1 obrazových bodů)").arg(Dimensions(cinfo)));
    }
    if (pixels > kMaxPixels) {
        return Failure(path, LoadError::TooManyPixels,
                       QStringLiteral("hlavička udává rozměry %1 obrazových bodů, načíst lze nejvýše %2 milionů")
                           .arg(Dimensions(cinfo))
                           .arg(kMaxPixels / 1'000'000));
    }

    bool cmyk = false;
    switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
        cinfo.out_color_space = kRgb32Space;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        cinfo.out_color_space = JCS_CMYK;
        cmyk = true;
        break;
    default:
        return Failure(path, LoadError::Damaged, QStringLiteral("obrázek má nepodporovaný barevný prostor"));
    }

    // What is shown is measured upright; libjpeg scales the stored picture.
    const bool turned = decoder.orientation >= 5;
    const QSize stored(static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height));
    QSize needed = ShownSize(turned ? stored.transposed() : stored, request.box, request.showAs);
    if (turned) {
        needed.transpose();
    }
    // Held until the decompressor is destroyed, which frees those arrays.
    if (decoder.yieldMemory && decoder.cancel != nullptr) {
        if (!reservation.TakeYielding(DecoderMemory(), WholeImageBytes(&cinfo), *decoder.cancel)) {
            return CancelledFailure(path);
        }
    } else {
        reservation.Take(DecoderMemory(), WholeImageBytes(&cinfo));
    }
    if (!Start(decoder, needed.width(), needed.height())) {
        return DecoderFailure(decoder, Stage::Data, path);
    }

    QImage image(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height), QImage::Format_RGB32);
    if (image.isNull()) {
        return Failure(path, LoadError::Damaged, QStringLiteral("pro obrázek není dost paměti"));
    }
    if (!ReadPixels(decoder, image.bits(), static_cast<std::size_t>(image.bytesPerLine()), cmyk)) {
        return DecoderFailure(decoder, Stage::Data, path);
    }
    return {Upright(std::move(image), decoder.orientation), LoadError::None, path, QString()};
}

// Destroying a decompressor that was never created, or that failed half-way,
// is safe; skipping it would leak its memory pools.
LoadResult DecodeAndDestroy(Decoder& decoder, const QString& path, const DecodeRequest& request)
{
    if (Cancelled(decoder)) {
        return CancelledFailure(path);
    }
    MemoryBudget::Reservation reservation;  // outlives the decompressor
    struct Destroy {
        Decoder& decoder;
        ~Destroy() { jpeg_destroy_decompress(&decoder.cinfo); }
    } destroy{decoder};
    return Decode(decoder, path, request, reservation);
}

// Checked before libjpeg sees the bytes, so that an empty file or a PNG is
// named as such rather than as a damaged JPEG.
std::optional<LoadResult> StartFailure(std::span<const unsigned char> head, const QString& path)
{
    if (head.empty()) {
        return Failure(path, LoadError::NotJpeg, QStringLiteral("soubor je prázdný"));
    }
    if (head.size() < 2 || head[0] != 0xFF || head[1] != 0xD8) {
        return Failure(path, LoadError::NotJpeg, QStringLiteral("soubor není obrázek JPEG"));
    }
    return std::nullopt;
}

struct FileDescriptor {
    int fd = -1;

    ~FileDescriptor()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

LoadResult OpenFailure(const QString& path, const QByteArray& nativePath, int error)
{
    switch (error) {
    case ENOENT: {
        struct stat link {};
        if (::lstat(nativePath.constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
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

FileStamp StampFrom(const struct stat& info)
{
    return {static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino), static_cast<qint64>(info.st_size),
            static_cast<qint64>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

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
        const qint64 megabytes = (static_cast<qint64>(info.st_size) + (1 << 20) - 1) >> 20;
        return Failure(
            path, LoadError::TooLarge,
            QStringLiteral("soubor je příliš velký (%1 MB, nejvýše %2 MB)").arg(megabytes).arg(kMaxFileBytes >> 20));
    }

    const auto buffer = std::make_unique_for_overwrite<JOCTET[]>(kReadChunk);
    FileSource source;
    source.fd = fd;
    source.left = static_cast<qint64>(info.st_size);
    source.buffer = buffer.get();
    InstallFileSource(source);
    const qint64 first = ReadChunk(source);
    if (first < 0) {
        return ReadFailure(path);
    }
    if (std::optional<LoadResult> failure = StartFailure({buffer.get(), static_cast<std::size_t>(first)}, path)) {
        return *failure;
    }
    Decoder decoder;
    decoder.file = &source;
    decoder.cancel = control.cancel;
    decoder.yieldMemory = control.yieldMemory;
    return DecodeAndDestroy(decoder, path, request);
}

}  // namespace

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

MemoryBudget& DecoderMemory()
{
    static MemoryBudget budget(static_cast<std::size_t>(kMaxDecoderMemory));
    return budget;
}

QString LoadResult::message() const
{
    if (ok()) {
        return QString();
    }
    return QStringLiteral("Soubor „%1“ nelze načíst: %2.").arg(path, reason);
}

LoadResult DecodeJpeg(const QByteArray& data, const QString& path, const DecodeRequest& request)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const std::size_t size = static_cast<std::size_t>(data.size());
    if (std::optional<LoadResult> failure = StartFailure({bytes, size}, path)) {
        return *failure;
    }
    Decoder decoder;
    decoder.memory = bytes;
    decoder.memorySize = static_cast<unsigned long>(size);
    return DecodeAndDestroy(decoder, path, request);
}

std::optional<FileStamp> StampOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return std::nullopt;
    }
    return StampFrom(info);
}

LoadResult LoadJpegFile(const QString& path, const DecodeRequest& request)
{
    LoadControl control;
    return LoadJpegFile(path, request, control);
}

LoadResult LoadJpegFile(const QString& path, const DecodeRequest& request, LoadControl& control)
{
    control.stamp.reset();
    if (!HasJpegExtension(path)) {
        const QString suffix = QFileInfo(path).suffix();
        return Failure(path, LoadError::WrongType,
                       suffix.isEmpty()
                           ? QStringLiteral("soubor nemá příponu .jpg ani .jpeg, obrázek JPEG nelze poznat")
                           : QStringLiteral("přípona „.%1“ neoznačuje obrázek JPEG").arg(suffix));
    }
    const QByteArray nativePath = QFile::encodeName(path);
    // Non-blocking, so that opening a FIFO returns at once instead of waiting
    // for a writer; fstat then turns it away.
    FileDescriptor file;
    file.fd = ::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file.fd < 0) {
        return OpenFailure(path, nativePath, errno);
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        return OpenFailure(path, nativePath, errno);
    }
    LoadResult result = LoadOpenFile(file.fd, info, path, request, control);
    // A file rewritten while it was read may have given a mixture of two
    // versions; such a result belongs to neither.
    struct stat after {};
    if (result.error != LoadError::Cancelled && ::fstat(file.fd, &after) == 0 && StampFrom(after) == StampFrom(info)) {
        control.stamp = StampFrom(info);
    }
    return result;
}

}  // namespace zrnomat
