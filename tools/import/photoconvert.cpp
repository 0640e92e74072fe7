// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/import/photoconvert.h"

#include "photos/dctscale.h"
#include "photos/exiforientation.h"
#include "photos/jpegloader.h"
#include "photos/jpegsource.h"
#include "photos/libjpegparts.h"
#include "photos/memorybudget.h"
#include "photos/picturefit.h"
#include "tools/import/heifcheck.h"
#include "tools/jpegwriter/jpegwriter.h"
#include "tools/import/heifthreads.h"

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
#include <mutex>
#include <optional>
#include <semaphore>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>
#include <libheif/heif.h>
#include <webp/decode.h>
#include <webp/demux.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zrnomat {

namespace {

constexpr int kQuality = 90;
// What all conversions side by side may hold. A JPEG streams through in a
// few megabytes (a turned one holds its upright copy, 33 MB at the cap), so
// they run on every core; a 12 MP HEIC's worker holds about 65 MB while it
// decodes a picture coded whole and 40 once decoded (a grid about 25 all
// along), and so few run at once (see kWorkersAlive) that only larger ones
// wait here. A photograph that needs
// more than the whole runs alone.
constexpr std::size_t kConvertMemory = 384u * 1024 * 1024;
// A worker process's own memory (the program and its libraries), beyond
// what it reports for the picture.
constexpr std::size_t kWorkerMemory = 16u * 1024 * 1024;
// A worker that takes longer than this on one file is stopped: no photograph
// a phone makes needs a tenth of it.
constexpr int kWorkerTimeoutMs = 120'000;
// The worker's address space: a 120 MP photograph decodes in less, a file
// built to exhaust memory fails there instead of taking the machine's.
constexpr rlim_t kWorkerAddressSpace = 3ULL * 1024 * 1024 * 1024;
constexpr rlim_t kWorkerCpuSeconds = 4 * kWorkerTimeoutMs / 1000;
// Once the worker knows what the file declares, its data (heap, buffers,
// thread stacks) is bounded by that: what it said it needs, twice over, and
// room for its libraries and threads. A file whose decoding makes far more
// than it declares fails there, quickly, instead of at the cap above; two
// small pictures' workers side by side stay within the import's 150 MB.
constexpr rlim_t kWorkerNeedFactor = 2;
constexpr rlim_t kWorkerAllowance = 64ULL * 1024 * 1024;
// Each thread's stack counts in that room, and a grid libheif decodes runs
// a decoder's threads for each tile side by side: libde265's and libheif's
// threads need far less than the 8 MB they would otherwise reserve (musl
// gives every thread 128 KB, and they run there).
constexpr std::size_t kWorkerThreadStack = 256u << 10;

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
    return data.size() >= 12 && StartsWith(data, "RIFF", 4) && data.mid(8, 4) == QByteArrayLiteral("WEBP");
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

// ---- to the quiz's JPEG ----

// Which source pixels, and how much of each, make one output pixel when a
// line of `from` pixels is shrunk to `to`: the area each output pixel covers,
// in 14-bit fixed point, the weights of each output pixel summing to 1.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<std::int32_t> weights;  // count[i] of them per output pixel, in order
    int most = 1;
};

constexpr int kWeightBits = 14;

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
        std::int32_t sum = 0;
        std::int32_t heaviestWeight = -1;
        std::size_t heaviest = taps.weights.size();
        for (int in = first; in <= last; ++in) {
            const double covered = std::min<double>(in + 1, end) - std::max<double>(in, begin);
            const auto weight = std::int32_t(std::lround(std::max(0.0, covered) / scale * (1 << kWeightBits)));
            if (weight > heaviestWeight) {
                heaviestWeight = weight;
                heaviest = taps.weights.size();
            }
            taps.weights.push_back(weight);
            sum += weight;
        }
        taps.weights[heaviest] += (1 << kWeightBits) - sum;
    }
    return taps;
}

// Takes a picture's rows top to bottom as they are stored (opaque RGB32),
// and writes the quiz's JPEG while they come: shrunk by area to fit the cap,
// in sRGB, turned upright. Only a turned picture is held whole, once, at the
// size written; one that needs no turning is never held at all.
class QuizJpegWriter {
public:
    explicit QuizJpegWriter(QIODevice& out) : jpeg_(out) {}

    static QSize FittedStored(QSize stored, int orientation)
    {
        const bool turned = orientation >= 5;
        QSize fit = ShownSize(turned ? stored.transposed() : stored, QSize(kMaxLongSide, kMaxLongSide), ShowAs::FitInside);
        return turned ? fit.transposed() : fit;
    }

    // What the writer holds for a picture stored at this size.
    static std::size_t Holds(QSize stored, int orientation)
    {
        const QSize fit = FittedStored(stored, orientation);
        const std::size_t row = std::size_t(std::max(fit.width(), 1)) * 3;
        std::size_t bytes = row * 16 + std::size_t(std::max(stored.width(), 1)) * 8;
        if (orientation > 2) {
            bytes += row * std::size_t(std::max(fit.height(), 1));
        }
        if (orientation >= 5) {
            bytes += std::size_t(std::max(fit.width(), 1)) * 4 * kTurnBatch;
        }
        return bytes;
    }

    bool Start(QSize stored, int orientation, const QColorSpace& space)
    {
        stored_ = stored;
        orientation_ = orientation >= 1 && orientation <= 8 ? orientation : 1;
        fit_ = FittedStored(stored, orientation_);
        size_ = orientation_ >= 5 ? fit_.transposed() : fit_;
        if (fit_.isEmpty()) {
            return false;
        }
        if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) {
            transform_ = space.transformationToColorSpace(QColorSpace::SRgb);
            recolour_ = true;
        }
        if (fit_ != stored_) {
            across_ = AreaTaps(stored_.width(), fit_.width());
            down_ = AreaTaps(stored_.height(), fit_.height());
            kept_ = down_.most + 1;
            if (across_.most <= 3) {
                const int k = across_.most <= 2 ? 2 : 3;
                std::size_t tap = 0;
                for (int x = 0; x < fit_.width(); ++x) {
                    for (int i = 0; i < k; ++i) {
                        const bool real = i < across_.count[std::size_t(x)];
                        fixedIndex_.push_back(across_.first[std::size_t(x)] + (real ? i : 0));
                        fixedWeight_.push_back(real ? across_.weights[tap++] : 0);
                    }
                }
            }
            shrunk_.assign(std::size_t(kept_) * std::size_t(fit_.width()) * 4, 0);
            shrunkRow_.assign(std::size_t(kept_), -1);
            sum_.assign(std::size_t(fit_.width()) * 4, 0);
        }
        out_.assign(std::size_t(fit_.width()), 0);
        if (orientation_ >= 5) {
            // An odd stride: rows a power of two or so apart would share
            // the few cache sets that the columns are read through.
            batchStride_ = std::size_t(fit_.width()) + 17;
            batch_.assign(std::size_t(kTurnBatch) * batchStride_, 0);
        }
        if (orientation_ > 2) {
            upright_ = QImage(size_, QImage::Format_RGB888);
            if (upright_.isNull()) {
                return false;
            }
        }
        // Rows come as RGB32 when they go straight through, as RGB when they
        // come from the turned copy.
        return jpeg_.Start(size_, orientation_ <= 2 ? JpegRows::Rgb32 : JpegRows::Rgb, kQuality);
    }

    bool Push(const QRgb* row)
    {
        const int source = next_++;
        if (source >= stored_.height()) {
            return true;
        }
        if (fit_ == stored_) {
            std::copy(row, row + fit_.width(), out_.begin());
            return Emit(source);
        }
        const int width = fit_.width();
        std::uint16_t* line = shrunk_.data() + std::size_t(source % kept_) * std::size_t(width) * 4;
        switch (across_.most) {
        case 1:
        case 2:
            ShrinkAcross<2>(row, line);
            break;
        case 3:
            ShrinkAcross<3>(row, line);
            break;
        default:
            ShrinkAcross<0>(row, line);
            break;
        }
        shrunkRow_[std::size_t(source % kept_)] = source;
        while (made_ < fit_.height()
               && down_.first[std::size_t(made_)] + down_.count[std::size_t(made_)] - 1 <= source) {
            const int first = down_.first[std::size_t(made_)];
            const int count = down_.count[std::size_t(made_)];
            std::int32_t* __restrict sum = sum_.data();
            const std::size_t n = sum_.size();
            for (int k = 0; k < count; ++k) {
                const std::int32_t w = down_.weights[downTap_++];
                const std::uint16_t* __restrict from =
                    shrunk_.data() + std::size_t((first + k) % kept_) * std::size_t(width) * 4;
                if (k == 0) {
                    for (std::size_t i = 0; i < n; ++i) {
                        sum[i] = w * std::int32_t(from[i]);
                    }
                } else {
                    for (std::size_t i = 0; i < n; ++i) {
                        sum[i] += w * std::int32_t(from[i]);
                    }
                }
            }
            QRgb* __restrict out = out_.data();
            for (int x = 0; x < width; ++x) {
                const std::int32_t* c = sum + 4 * x;
#if defined(__SSE2__)
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
                v = _mm_srai_epi32(_mm_add_epi32(v, _mm_set1_epi32(1 << 20)), 21);
                v = _mm_packs_epi32(v, v);
                v = _mm_packus_epi16(v, v);
                out[x] = static_cast<QRgb>(_mm_cvtsi128_si32(v)) | 0xFF000000u;
#else
                out[x] = qRgb(std::min((c[2] + (1 << 20)) >> 21, 255), std::min((c[1] + (1 << 20)) >> 21, 255),
                              std::min((c[0] + (1 << 20)) >> 21, 255));
#endif
            }
            if (!Emit(made_++)) {
                return false;
            }
        }
        return true;
    }

    // A decoded picture whole, of any format; transparent parts go white,
    // as a browser shows them, rather than to whatever colour the invisible
    // pixels happen to hold.
    bool PushImage(const QImage& image)
    {
        std::vector<QRgb> opaque(std::size_t(image.width()));
        for (int y = 0; y < image.height(); ++y) {
            if (image.format() == QImage::Format_RGB32) {
                if (!Push(reinterpret_cast<const QRgb*>(image.constScanLine(y)))) {
                    return false;
                }
                continue;
            }
            const QImage line =
                QImage(image.constScanLine(y), image.width(), 1, image.bytesPerLine(), image.format())
                    .convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
            const auto* in = reinterpret_cast<const QRgb*>(line.constScanLine(0));
            for (int x = 0; x < image.width(); ++x) {
                const int alpha = qAlpha(in[x]);
                const auto over = [alpha](int c) { return (c * alpha + 255 * (255 - alpha) + 127) / 255; };
                opaque[std::size_t(x)] = qRgb(over(qRed(in[x])), over(qGreen(in[x])), over(qBlue(in[x])));
            }
            if (!Push(opaque.data())) {
                return false;
            }
        }
        return true;
    }

    bool Finish()
    {
        if (next_ < stored_.height()) {
            return false;
        }
        if (orientation_ > 2) {
            for (int y = 0; y < size_.height(); ++y) {
                if (!jpeg_.WriteRow(upright_.scanLine(y))) {
                    return false;
                }
            }
        }
        return jpeg_.Finish();
    }

    bool writeFailed() const { return jpeg_.deviceFailed(); }
    QSize size() const { return size_; }

private:
    // One shrunk row, `y` counted in the stored picture, to its place.
    bool Emit(int y)
    {
        const int width = fit_.width();
        if (recolour_) {
            QImage view(reinterpret_cast<uchar*>(out_.data()), width, 1, width * 4, QImage::Format_RGB32);
            view.applyColorTransform(transform_);
        }
        const auto put = [](unsigned char* to, QRgb pixel) {
            to[0] = static_cast<unsigned char>(qRed(pixel));
            to[1] = static_cast<unsigned char>(qGreen(pixel));
            to[2] = static_cast<unsigned char>(qBlue(pixel));
        };
        const int w = fit_.width();
        const int h = fit_.height();
        switch (orientation_) {
        case 1:
            return jpeg_.WriteRow(reinterpret_cast<unsigned char*>(out_.data()));
        case 2:
            std::reverse(out_.begin(), out_.end());
            return jpeg_.WriteRow(reinterpret_cast<unsigned char*>(out_.data()));
        case 3:
        case 4: {
            unsigned char* line = upright_.scanLine(h - 1 - y);
            for (int x = 0; x < width; ++x) {
                put(line + 3 * (orientation_ == 4 ? x : w - 1 - x), out_[std::size_t(x)]);
            }
            return true;
        }
        default:
            // Turned: the stored rows become columns. They are gathered in
            // batches and written across, a run of pixels at a time, since a
            // column written pixel by pixel misses the cache at every one.
            std::copy(out_.begin(), out_.end(), batch_.begin() + std::ptrdiff_t(std::size_t(batched_) * batchStride_));
            if (++batched_ == kTurnBatch || y == h - 1) {
                FlushTurned(y - batched_ + 1);
            }
            return true;
        }
    }

    void FlushTurned(int firstRow)
    {
        const int w = fit_.width();
        const int h = fit_.height();
        const bool downwards = orientation_ == 5 || orientation_ == 6;
        // Stored row y lands in column y (5, 8) or h - 1 - y (6, 7).
        const bool mirrored = orientation_ == 6 || orientation_ == 7;
        unsigned char* bits = upright_.bits();
        const qsizetype stride = upright_.bytesPerLine();
        for (int x = 0; x < w; ++x) {
            const int at = downwards ? x : w - 1 - x;
            unsigned char* line = bits + stride * at;
            for (int i = 0; i < batched_; ++i) {
                const int y = firstRow + i;
                const QRgb pixel = batch_[std::size_t(i) * batchStride_ + std::size_t(x)];
                unsigned char* to = line + 3 * (mirrored ? h - 1 - y : y);
                to[0] = static_cast<unsigned char>(qRed(pixel));
                to[1] = static_cast<unsigned char>(qGreen(pixel));
                to[2] = static_cast<unsigned char>(qBlue(pixel));
            }
        }
        batched_ = 0;
    }

    static constexpr int kTurnBatch = 64;

    // One source row shrunk across into blue, green, red and a spare, seven
    // bits of fraction kept for the second pass; `Taps` fixed at K per pixel
    // (padded with zero weights) so the inner loop has no branches, or any
    // number when K is 0.
    template <int K>
    void ShrinkAcross(const QRgb* __restrict row, std::uint16_t* __restrict line) const
    {
        const int width = fit_.width();
        if constexpr (K == 0) {
            std::size_t tap = 0;
            for (int x = 0; x < width; ++x) {
                std::int32_t r = 0;
                std::int32_t g = 0;
                std::int32_t b = 0;
                const QRgb* in = row + across_.first[std::size_t(x)];
                for (int i = 0; i < across_.count[std::size_t(x)]; ++i) {
                    const std::int32_t w = across_.weights[tap++];
                    r += w * std::int32_t(qRed(in[i]));
                    g += w * std::int32_t(qGreen(in[i]));
                    b += w * std::int32_t(qBlue(in[i]));
                }
                line[4 * x] = std::uint16_t((b + (1 << 6)) >> 7);
                line[4 * x + 1] = std::uint16_t((g + (1 << 6)) >> 7);
                line[4 * x + 2] = std::uint16_t((r + (1 << 6)) >> 7);
                line[4 * x + 3] = 0;
            }
        } else {
            const int* __restrict index = fixedIndex_.data();
            const std::int32_t* __restrict weight = fixedWeight_.data();
#if defined(__SSE2__) && Q_BYTE_ORDER == Q_LITTLE_ENDIAN
            // A pixel's four channels side by side; two taps at a time
            // multiplied and added by one instruction.
            const __m128i zero = _mm_setzero_si128();
            for (int x = 0; x < width; ++x) {
                const int* i = index + K * x;
                const std::int32_t* w = weight + K * x;
                const auto pixel = [&](int tap) {
                    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(row[i[tap]])), zero);
                };
                __m128i sum = _mm_madd_epi16(_mm_unpacklo_epi16(pixel(0), pixel(1)),
                                             _mm_set1_epi32(static_cast<int>((std::uint32_t(w[1]) << 16) | std::uint32_t(w[0]))));
                if constexpr (K == 3) {
                    sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_unpacklo_epi16(pixel(2), zero), _mm_set1_epi32(w[2])));
                }
                sum = _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(1 << 6)), 7);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(line + 4 * x), _mm_packs_epi32(sum, sum));
            }
#else
            for (int x = 0; x < width; ++x) {
                std::int32_t r = 0;
                std::int32_t g = 0;
                std::int32_t b = 0;
                for (int i = 0; i < K; ++i) {
                    const QRgb pixel = row[index[K * x + i]];
                    const std::int32_t w = weight[K * x + i];
                    r += w * std::int32_t(qRed(pixel));
                    g += w * std::int32_t(qGreen(pixel));
                    b += w * std::int32_t(qBlue(pixel));
                }
                line[4 * x] = std::uint16_t((b + (1 << 6)) >> 7);
                line[4 * x + 1] = std::uint16_t((g + (1 << 6)) >> 7);
                line[4 * x + 2] = std::uint16_t((r + (1 << 6)) >> 7);
                line[4 * x + 3] = 0;
            }
#endif
        }
    }

    QSize stored_;
    QSize fit_;   // stored orientation
    QSize size_;  // upright, as written
    int orientation_ = 1;
    bool recolour_ = false;
    QColorTransform transform_;
    Taps across_;
    Taps down_;
    std::vector<int> fixedIndex_;
    std::vector<std::int32_t> fixedWeight_;
    int kept_ = 1;
    std::vector<std::uint16_t> shrunk_;
    std::vector<int> shrunkRow_;
    std::vector<std::int32_t> sum_;
    std::vector<QRgb> out_;
    std::vector<QRgb> batch_;  // stored rows waiting to be turned
    std::size_t batchStride_ = 0;
    int batched_ = 0;
    QImage upright_;
    int next_ = 0;
    int made_ = 0;
    std::size_t downTap_ = 0;
    JpegRowWriter jpeg_;
};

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

// What libjpeg's callbacks touch: plain data only, as they long-jump.
struct JpegReading {
    jpeg_decompress_struct cinfo{};
    JpegTrap trap;
    jpeg_progress_mgr progress{};
    JpegSource source;
};

// The steps that call into libjpeg each set their own jump target and keep
// only plain locals, so that a long jump skips no destructor.
bool JpegReadHeader(JpegReading& reading)
{
    if (setjmp(reading.trap.jump) != 0) {
        return false;
    }
    reading.progress.progress_monitor = StopPastMaxScans;
    CreateJpegDecompress(&reading.cinfo, &reading.progress, &reading.source.manager);
    jpeg_read_header(&reading.cinfo, TRUE);
    return true;
}

bool JpegStart(JpegReading& reading, int neededWidth, int neededHeight)
{
    if (setjmp(reading.trap.jump) != 0) {
        return false;
    }
    ChooseSmallestScale(&reading.cinfo, neededWidth, neededHeight);
    // Chroma is shrunk and subsampled again on the way out: smoothing it
    // on the way in would buy nothing.
    reading.cinfo.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&reading.cinfo);
    return true;
}

// -1 when the decoder stopped.
int JpegReadRows(JpegReading& reading, JSAMPROW* rows, JDIMENSION count)
{
    if (setjmp(reading.trap.jump) != 0) {
        return -1;
    }
    return static_cast<int>(jpeg_read_scanlines(&reading.cinfo, rows, count));
}

bool JpegFinish(JpegReading& reading)
{
    if (setjmp(reading.trap.jump) != 0) {
        return false;
    }
    jpeg_finish_decompress(&reading.cinfo);
    return true;
}

QString JpegFailure(const JpegReading& reading, bool header)
{
    const JpegTrouble trouble = TroubleOf(reading.trap, header);
    switch (trouble) {
    case JpegTrouble::TooManyPixels:
        return TooManyPixels("JPEG", reading.cinfo.image_width, reading.cinfo.image_height);
    case JpegTrouble::ZeroSize:
        return JpegTroubleText(header ? JpegTrouble::DamagedHeader : JpegTrouble::DamagedData);
    case JpegTrouble::Unsupported:
        return QStringLiteral("tento druh obrázku JPEG nelze převést");
    default:
        return JpegTroubleText(trouble);
    }
}

// Rows go from libjpeg, shrunk by eighths on the way in, straight to the
// writer: the photograph is never held whole unless it has to be turned.
QString DecodeJpegStream(const QByteArray& data, const Reserve& reserve, QuizJpegWriter& writer)
{
    const JpegHeader header = ReadJpegHeader(data);
    const auto window = std::make_unique_for_overwrite<JOCTET[]>(kDataWindow);
    JpegReading reading;
    UseMemory(reading.source, {reinterpret_cast<const unsigned char*>(data.constData()), std::size_t(data.size())},
              window.get());
    struct Destroy {
        JpegReading& reading;
        ~Destroy() { jpeg_destroy_decompress(&reading.cinfo); }
    } destroy{reading};
    UseJpegTrap(reinterpret_cast<j_common_ptr>(&reading.cinfo), reading.trap);
    if (!JpegReadHeader(reading)) {
        return JpegFailure(reading, true);
    }
    jpeg_decompress_struct& cinfo = reading.cinfo;
    const QSize stored(static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height));
    if (stored.isEmpty()) {
        return QStringLiteral("hlavička udává nulový rozměr obrázku");
    }
    if (static_cast<qint64>(stored.width()) * stored.height() > kMaxPixels) {
        return TooManyPixels("JPEG", stored.width(), stored.height());
    }
    bool cmyk = false;
    if (!AskRgb32Rows(&cinfo, &cmyk)) {
        return QStringLiteral("obrázek má nepodporovaný barevný prostor");
    }
    const QSize needed = QuizJpegWriter::FittedStored(stored, header.orientation);
    if (!JpegStart(reading, needed.width(), needed.height())) {
        return JpegFailure(reading, false);
    }
    const QSize decoded(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height));
    // A multi-scan file's coefficients are held whole by libjpeg.
    const std::size_t coefficients =
        jpeg_has_multiple_scans(&cinfo) ? std::size_t(stored.width()) * std::size_t(stored.height()) * 3 : 0;
    reserve(QuizJpegWriter::Holds(decoded, header.orientation) + coefficients
            + std::size_t(decoded.width()) * 4 * kJpegRowBatch);
    if (!writer.Start(decoded, header.orientation, header.colourSpace)) {
        return QStringLiteral("pro obrázek není dost paměti");
    }
    const bool inverted = cinfo.saw_Adobe_marker != FALSE;
    std::vector<unsigned char> batch(std::size_t(decoded.width()) * 4 * kJpegRowBatch);
    JSAMPROW rows[kJpegRowBatch];
    for (JDIMENSION i = 0; i < kJpegRowBatch; ++i) {
        rows[i] = batch.data() + std::size_t(i) * std::size_t(decoded.width()) * 4;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION wanted = std::min(kJpegRowBatch, cinfo.output_height - cinfo.output_scanline);
        const int got = JpegReadRows(reading, rows, wanted);
        if (got < 0) {
            return JpegFailure(reading, false);
        }
        for (int i = 0; i < got; ++i) {
            if (cmyk) {
                CmykToRgb32(rows[i], cinfo.output_width, inverted);
            }
            if (!writer.Push(reinterpret_cast<const QRgb*>(rows[i]))) {
                return QStringLiteral("pro obrázek není dost paměti");
            }
        }
    }
    if (!JpegFinish(reading)) {
        return JpegFailure(reading, false);
    }
    return QString();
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

QString DecodePng(const QByteArray& data, const Reserve& reserve, QuizJpegWriter& writer)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    // The orientation is applied by the writer, the same on every Qt version.
    reader.setAutoTransform(false);
    reader.setAllocationLimit(static_cast<int>(kMaxPixels * 8 / (1024 * 1024)));
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        return QStringLiteral("obrázek PNG je poškozený (hlavička je nečitelná)");
    }
    if (static_cast<qint64>(size.width()) * size.height() > kMaxPixels) {
        return TooManyPixels("PNG", size.width(), size.height());
    }
    const QByteArray exif = PngExif(data);
    const int orientation = exif.isEmpty() ? 1 : OrientationOfTiff(exif);
    const QImage::Format format = reader.imageFormat();
    const int depth = format == QImage::Format_Invalid ? 64 : QImage::toPixelFormat(format).bitsPerPixel();
    reserve(std::size_t(size.width()) * std::size_t(size.height()) * std::size_t(std::max(depth, 32)) / 8
            + QuizJpegWriter::Holds(size, orientation));
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        return QStringLiteral("obrázek PNG je poškozený nebo neúplný");
    }
    if (!writer.Start(image.size(), orientation, image.colorSpace()) || !writer.PushImage(image)) {
        return QStringLiteral("pro obrázek není dost paměti");
    }
    return QString();
}

// ---- GIF ----

// A GIF is a picture saved small or taken from the web; its first frame is
// the picture. Qt's GIF plugin reads it; where that is missing the reason says so.
QString DecodeGif(const QByteArray& data, const Reserve& reserve, QuizJpegWriter& writer, bool* animated)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    reader.setAllocationLimit(static_cast<int>(kMaxPixels * 8 / (1024 * 1024)));
    if (!reader.canRead()) {
        return QStringLiteral("fotografii ve formátu GIF tato instalace Qt nepřečte; uložte ji jako JPEG");
    }
    const QSize size = reader.size();
    if (size.isValid() && static_cast<qint64>(size.width()) * size.height() > kMaxPixels) {
        return TooManyPixels("GIF", size.width(), size.height());
    }
    *animated = reader.supportsAnimation() && reader.imageCount() != 1;
    if (size.isValid()) {
        reserve(std::size_t(size.width()) * std::size_t(size.height()) * 4 + QuizJpegWriter::Holds(size, 1));
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        return QStringLiteral("obrázek GIF je poškozený nebo neúplný");
    }
    image = image.convertToFormat(QImage::Format_RGB32);
    if (!writer.Start(image.size(), 1, QColorSpace()) || !writer.PushImage(image)) {
        return QStringLiteral("pro obrázek není dost paměti");
    }
    return QString();
}

// ---- WebP ----

QString DecodeWebp(const QByteArray& data, const Reserve& reserve, QuizJpegWriter& writer)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.constData());
    const auto size = static_cast<std::size_t>(data.size());
    WebPBitstreamFeatures features{};
    if (WebPGetFeatures(bytes, size, &features) != VP8_STATUS_OK || features.width <= 0 || features.height <= 0) {
        return QStringLiteral("obrázek WebP je poškozený (hlavička je nečitelná)");
    }
    if (features.has_animation) {
        return QStringLiteral("obrázek WebP je animace, ne fotografie");
    }
    if (static_cast<qint64>(features.width) * features.height > kMaxPixels) {
        return TooManyPixels("WebP", features.width, features.height);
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
    const QSize fit = QuizJpegWriter::FittedStored(stored, orientation);
    reserve(std::size_t(fit.width()) * std::size_t(fit.height()) * 4 + QuizJpegWriter::Holds(fit, orientation));
    QImage image(fit, features.has_alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
    if (image.isNull()) {
        return QStringLiteral("pro obrázek není dost paměti");
    }
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) {
        return QStringLiteral("knihovna libwebp neodpovídá té, se kterou byl import sestaven");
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
        return status == VP8_STATUS_UNSUPPORTED_FEATURE
                   ? QStringLiteral("tento druh obrázku WebP neumí knihovna libwebp dekódovat")
                   : QStringLiteral("obrázek WebP je poškozený nebo neúplný");
    }
    if (!writer.Start(image.size(), orientation, colourSpace) || !writer.PushImage(image)) {
        return QStringLiteral("pro obrázek není dost paměti");
    }
    return QString();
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

// A decoded picture's YCbCr (or grey) planes of 8 bits as opaque RGB32
// rows, the way libheif converts them: each chroma sample covering the
// pixels it was taken from.
class YCbCrRows {
public:
    // A picture libheif decoded, handed over in BT.601, full range, as it
    // converts a file tagged otherwise (1.15 and 1.23 alike); false for what
    // libheif had better convert to RGB itself.
    bool Start(const heif_image* image)
    {
        const heif_colorspace colourspace = heif_image_get_colorspace(image);
        const heif_chroma chroma = heif_image_get_chroma_format(image);
        const bool grey = colourspace == heif_colorspace_monochrome;
        if (!grey && (colourspace != heif_colorspace_YCbCr
                      || (chroma != heif_chroma_420 && chroma != heif_chroma_422 && chroma != heif_chroma_444))) {
            return false;
        }
        HevcPlanes planes;
        planes.planes = grey ? 1 : 3;
        planes.bits = 8;
        constexpr heif_channel kChannels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
        for (int c = 0; c < planes.planes; ++c) {
            if (heif_image_get_bits_per_pixel(image, kChannels[c]) != 8) {
                return false;
            }
            planes.plane[c] = heif_image_get_plane_readonly(image, kChannels[c], &planes.stride[c]);
            planes.width[c] = heif_image_get_width(image, kChannels[c]);
            planes.height[c] = heif_image_get_height(image, kChannels[c]);
        }
        heif_color_profile_nclx* nclx = nullptr;
        if (heif_image_get_nclx_color_profile(image, &nclx).code == heif_error_Ok && nclx != nullptr) {
            const bool bt601 = nclx->full_range_flag != 0
                               && (nclx->matrix_coefficients == heif_matrix_coefficients_ITU_R_BT_601_6
                                   || nclx->matrix_coefficients == heif_matrix_coefficients_ITU_R_BT_470_6_System_B_G
                                   || nclx->matrix_coefficients == heif_matrix_coefficients_unspecified);
            heif_nclx_color_profile_free(nclx);
            if (!bt601) {
                return false;
            }
        }
        return Start(planes, heif_matrix_coefficients_ITU_R_BT_601_6, true);
    }

    // Whether a matrix is one this conversion knows.
    static bool Knows(int matrix)
    {
        return matrix == heif_matrix_coefficients_ITU_R_BT_709_5 || matrix == heif_matrix_coefficients_unspecified
               || matrix == heif_matrix_coefficients_ITU_R_BT_470_6_System_B_G
               || matrix == heif_matrix_coefficients_ITU_R_BT_601_6;
    }

    // Planes of 8 bits coded with `matrix` (unknown ones taken as BT.601,
    // as libheif takes an unspecified one) in full or video range.
    bool Start(const HevcPlanes& planes, int matrix, bool fullRange)
    {
        grey_ = planes.planes == 1;
        if ((planes.planes != 1 && planes.planes != 3) || planes.bits != 8) {
            return false;
        }
        for (int c = 0; c < planes.planes; ++c) {
            plane_[c] = planes.plane[c];
            stride_[c] = planes.stride[c];
            width_[c] = planes.width[c];
            height_[c] = planes.height[c];
            if (plane_[c] == nullptr || width_[c] <= 0 || height_[c] <= 0 || stride_[c] < width_[c]) {
                return false;
            }
        }
        if (!grey_) {
            // Each chroma plane covers the picture at a half or the full size.
            const auto shift = [](int luma, int chromaSize) {
                return chromaSize == luma ? 0 : chromaSize == (luma + 1) / 2 ? 1 : -1;
            };
            shiftX_ = shift(width_[0], width_[1]);
            shiftY_ = shift(height_[0], height_[1]);
            if (shiftX_ < 0 || shiftY_ < 0 || width_[2] != width_[1] || height_[2] != height_[1]) {
                return false;
            }
        }
        const bool bt709 = matrix == heif_matrix_coefficients_ITU_R_BT_709_5;
        const double kr = bt709 ? 0.2126 : 0.299;
        const double kb = bt709 ? 0.0722 : 0.114;
        const double kg = 1.0 - kr - kb;
        const double lumaScale = fullRange ? 1.0 : 255.0 / 219.0;
        const double chromaScale = fullRange ? 1.0 : 255.0 / 224.0;
        const double lumaOffset = fullRange ? 0.0 : 16.0;
        constexpr double kOne = 1 << kBits;
        for (int v = 0; v < 256; ++v) {
            const double luma = (v - lumaOffset) * lumaScale;
            const double c = (v - 128) * chromaScale;
            luma_[v] = std::int32_t(std::lround(luma * kOne)) + (1 << (kBits - 1));
            redCr_[v] = std::int32_t(std::lround(2 * (1 - kr) * c * kOne));
            blueCb_[v] = std::int32_t(std::lround(2 * (1 - kb) * c * kOne));
            greenCb_[v] = std::int32_t(std::lround(-2 * kb * (1 - kb) / kg * c * kOne));
            greenCr_[v] = std::int32_t(std::lround(-2 * kr * (1 - kr) / kg * c * kOne));
        }
        return true;
    }

    QSize size() const { return {width_[0], height_[0]}; }

    void Row(int y, QRgb* out) const
    {
        const std::uint8_t* luma = plane_[0] + std::size_t(y) * std::size_t(stride_[0]);
        const auto clamp = [](std::int32_t v) { return std::clamp(v >> kBits, 0, 255); };
        if (grey_) {
            for (int x = 0; x < width_[0]; ++x) {
                const int v = clamp(luma_[luma[x]]);
                out[x] = qRgb(v, v, v);
            }
            return;
        }
        const std::size_t chromaRow = std::size_t(y >> shiftY_);
        const std::uint8_t* cb = plane_[1] + chromaRow * std::size_t(stride_[1]);
        const std::uint8_t* cr = plane_[2] + chromaRow * std::size_t(stride_[2]);
        for (int x = 0; x < width_[0]; ++x) {
            const std::int32_t l = luma_[luma[x]];
            const int u = cb[x >> shiftX_];
            const int v = cr[x >> shiftX_];
            out[x] = qRgb(clamp(l + redCr_[v]), clamp(l + greenCb_[u] + greenCr_[v]), clamp(l + blueCb_[u]));
        }
    }

private:
    static constexpr int kBits = 16;
    bool grey_ = false;
    const std::uint8_t* plane_[3] = {};
    int stride_[3] = {};
    int width_[3] = {};
    int height_[3] = {};
    int shiftX_ = 0;
    int shiftY_ = 0;
    std::int32_t luma_[256] = {};
    std::int32_t redCr_[256] = {};
    std::int32_t blueCb_[256] = {};
    std::int32_t greenCb_[256] = {};
    std::int32_t greenCr_[256] = {};
};

// Set by the tests to compare the two ways of decoding, and counted for them.
thread_local bool g_decodeWhole = false;
thread_local int g_decodedStraight = 0;

// A grid's tiles are decoded a row of them at a time and go to the writer
// as they come, cropped to the grid's picture: libheif (1.15) would put the
// whole picture together first and then convert it.
std::optional<QString> DecodeGridStraight(const QByteArray& data, const HevcPicture& picture,
                                          const QColorSpace& colourSpace, const Reserve& reserve,
                                          QuizJpegWriter& writer, std::unique_ptr<heif_image_handle, HeifFree>& handle,
                                          std::unique_ptr<heif_context, HeifFree>& context)
{
    if (picture.tagged && !YCbCrRows::Knows(picture.matrix)) {
        return std::nullopt;
    }
    if (static_cast<qint64>(picture.width) * static_cast<qint64>(picture.height) > kMaxPixels) {
        return TooManyPixels("HEIF", static_cast<qint64>(picture.width), static_cast<qint64>(picture.height));
    }
    const QSize stored(int(picture.width), int(picture.height));
    const int tileWidth = int(std::min<std::uint64_t>(picture.tileWidth, 1u << 16));
    const int tileHeight = int(std::min<std::uint64_t>(picture.tileHeight, 1u << 16));
    // A row of tiles decoded side by side, each tile's decoder with its
    // frame, a plane's filtered copy and what it keeps per block, then the
    // row's frames while they are written.
    const std::size_t row = std::size_t(picture.columns) * std::size_t(tileWidth) * std::size_t(tileHeight);
    QString reason = QStringLiteral("obrázek HEIF je poškozený nebo neúplný");
    int written = 0;
    std::vector<QRgb> line(std::size_t(picture.columns) * std::size_t(tileWidth));
    const auto rows = std::make_unique<std::vector<YCbCrRows>>(std::size_t(picture.columns));
    const HevcDecoded decoded = DecodeHevcGrid(
        picture, reinterpret_cast<const std::uint8_t*>(data.constData()), UsableCores(),
        [&] {
            reserve(row * 5 + QuizJpegWriter::Holds(stored, picture.orientation));
            handle.reset();
            context.reset();
        },
        [&](const std::vector<HevcPlanes>& tiles) {
            if (written == 0 && !writer.Start(stored, picture.orientation, colourSpace)) {
                reason = QStringLiteral("pro obrázek není dost paměti");
                return false;
            }
            for (std::size_t c = 0; c < tiles.size(); ++c) {
                const int matrix = picture.tagged ? picture.matrix : tiles[c].matrix;
                const bool fullRange = picture.tagged ? picture.fullRange : tiles[c].fullRange;
                if (!(*rows)[c].Start(tiles[c], YCbCrRows::Knows(matrix) ? matrix : heif_matrix_coefficients_ITU_R_BT_601_6,
                                      fullRange)
                    || (*rows)[c].size() != QSize(tileWidth, tileHeight)) {
                    return false;
                }
            }
            for (int y = 0; y < tileHeight && written < stored.height(); ++y, ++written) {
                for (std::size_t c = 0; c < tiles.size(); ++c) {
                    (*rows)[c].Row(y, line.data() + c * std::size_t(tileWidth));
                }
                if (!writer.Push(line.data())) {
                    reason = QStringLiteral("pro obrázek není dost paměti");
                    return false;
                }
            }
            if (written == stored.height()) {
                reason.clear();
                ++g_decodedStraight;
            }
            return true;
        });
    if (decoded == HevcDecoded::Unavailable) {
        return std::nullopt;
    }
    return reason;
}

// A picture coded as one HEVC image goes from libde265's frame to the
// writer a row at a time: libheif (1.15) would copy the frame, turn it into
// RGB and back, and hold the file's data twice meanwhile. Empty when it
// cannot go this way, and libheif is to decode it whole; else the reason,
// empty on success. Once taken this way, `data`, `handle` and `context` go
// as soon as the decoder has the coded data.
std::optional<QString> DecodeHevcStraight(QByteArray& data, const QColorSpace& colourSpace, const Reserve& reserve,
                                          QuizJpegWriter& writer, std::unique_ptr<heif_image_handle, HeifFree>& handle,
                                          std::unique_ptr<heif_context, HeifFree>& context)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.constData());
    const std::optional<HevcPicture> picture = FindHevcPicture(bytes, static_cast<std::size_t>(data.size()));
    if (!picture || (picture->tagged && !YCbCrRows::Knows(picture->matrix))) {
        return std::nullopt;
    }
    if (picture->columns != 0) {
        return DecodeGridStraight(data, *picture, colourSpace, reserve, writer, handle, context);
    }
    // libde265's frame, its filtered copy made while it filters (or the
    // frame's copy taken once decoded), what it keeps per block and its copy
    // of the coded data, beside the file at first; once decoded, the frame.
    const QSize coded(int(std::min<std::uint64_t>(picture->width, 1u << 20)),
                      int(std::min<std::uint64_t>(picture->height, 1u << 20)));
    const std::size_t pixels = std::size_t(coded.width()) * std::size_t(coded.height());
    QString reason = QStringLiteral("obrázek HEIF je poškozený nebo neúplný");
    const HevcDecoded decoded = DecodeHevcPicture(
        *picture, bytes, UsableCores(),
        [&] { reserve(pixels * 4 + QuizJpegWriter::Holds(coded, picture->orientation)); },
        [&] {
            handle.reset();
            context.reset();
            data = QByteArray();
        },
        [&](const HevcPlanes& planes) {
            // Turned and mirrored as libheif would turn the coded picture.
            YCbCrRows rows;
            const int matrix = picture->tagged ? picture->matrix : planes.matrix;
            const bool fullRange = picture->tagged ? picture->fullRange : planes.fullRange;
            if (!rows.Start(planes, YCbCrRows::Knows(matrix) ? matrix : heif_matrix_coefficients_ITU_R_BT_601_6,
                            fullRange)) {
                return;
            }
            const QSize stored = rows.size();
            if (static_cast<qint64>(stored.width()) * stored.height() > kMaxPixels) {
                reason = TooManyPixels("HEIF", stored.width(), stored.height());
                return;
            }
            reserve(std::size_t(stored.width()) * std::size_t(stored.height()) * 2
                    + QuizJpegWriter::Holds(stored, picture->orientation));
            if (!writer.Start(stored, picture->orientation, colourSpace)) {
                reason = QStringLiteral("pro obrázek není dost paměti");
                return;
            }
            std::vector<QRgb> line(std::size_t(stored.width()));
            for (int y = 0; y < stored.height(); ++y) {
                rows.Row(y, line.data());
                if (!writer.Push(line.data())) {
                    reason = QStringLiteral("pro obrázek není dost paměti");
                    return;
                }
            }
            reason.clear();
            ++g_decodedStraight;
        });
    if (decoded == HevcDecoded::Unavailable) {
        return std::nullopt;
    }
    return reason;
}

// `data` is let go once decoded, when nothing else holds it: a worker then
// holds little more than the picture while it writes the JPEG.
QString DecodeHeif(QByteArray& data, const Reserve& reserve, QuizJpegWriter& writer)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.constData());
    // libheif's own limit bounds each image's declared side; what decoding
    // the whole would really make is checked from the file's boxes first,
    // since libheif (1.15) believes a grid's tiles whatever their size.
    const HeifCheck check = CheckHeifBoxes(bytes, static_cast<std::size_t>(data.size()), kMaxPixels);
    if (!check.ok()) {
        return check.reason;
    }
    std::unique_ptr<heif_context, HeifFree> context(heif_context_alloc());
    if (!context) {
        return QStringLiteral("pro obrázek není dost paměti");
    }
    // Later libheif adds limits of its own and may call this one deprecated.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    heif_context_set_maximum_image_size_limit(context.get(), kMaxHeifSide);
#pragma GCC diagnostic pop
    const std::unique_ptr<heif_decoding_options, HeifFree> options(heif_decoding_options_alloc());
    DecodeHeifOnThreads(context.get(), options.get(), UsableCores());
    const heif_error read =
        heif_context_read_from_memory_without_copy(context.get(), bytes, static_cast<size_t>(data.size()), nullptr);
    if (read.code != heif_error_Ok) {
        if (read.subcode == heif_suberror_Security_limit_exceeded) {
            return QStringLiteral("obrázek HEIF udává rozměry nad %1 obrazových bodů").arg(kMaxHeifSide);
        }
        return QStringLiteral("obrázek HEIF je poškozený nebo neúplný");
    }
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok) {
        return QStringLiteral("soubor HEIF neobsahuje žádný obrázek");
    }
    std::unique_ptr<heif_image_handle, HeifFree> handle(rawHandle);
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0 || static_cast<qint64>(width) * height > kMaxPixels) {
        return TooManyPixels("HEIF", width, height);
    }
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const QSize size(width, height);
    const QColorSpace colourSpace = HeifColourSpace(handle.get());
    // libheif applies the file's rotation and mirroring (irot, imir); HEIF
    // gives those precedence over an EXIF orientation, which is not applied.
    // A phone's 8-bit picture is taken as it was coded, YCbCr, and turned
    // into RGB a row at a time on its way to the writer: libheif's own
    // conversion (1.15) makes full-size 4:4:4 planes and an RGB copy first.
    const bool asCoded = !alpha && heif_image_handle_get_luma_bits_per_pixel(handle.get()) == 8;
    if (asCoded && !g_decodeWhole) {
        if (std::optional<QString> why =
                DecodeHevcStraight(data, colourSpace, reserve, writer, handle, context)) {
            return *why;
        }
    }
    // libde265's frame, its filtered copy and what it keeps per block, then
    // libheif's copy of the coded data and of the frame, as a worker's peak
    // measures with libheif 1.15; converted by libheif, the whole picture
    // once more in RGB and three full-size planes.
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    reserve(std::size_t(check.decodedPixels) * 5 + (asCoded ? 0 : pixels * (alpha ? 7 : 6))
            + QuizJpegWriter::Holds(size, 1));
    const auto decode = [&](heif_colorspace colourspace, heif_chroma chroma, heif_image** out) {
        const heif_error decoded = heif_decode_image(handle.get(), out, colourspace, chroma, options.get());
        if (decoded.code == heif_error_Ok && *out != nullptr) {
            return QString();
        }
        if (decoded.code == heif_error_Unsupported_feature || decoded.code == heif_error_Unsupported_filetype) {
            return QStringLiteral("tento druh obrázku HEIF neumí knihovna libheif dekódovat");
        }
        return QStringLiteral("obrázek HEIF je poškozený nebo neúplný");
    };
    heif_image* rawImage = nullptr;
    if (asCoded) {
        // Asked for as it is coded: "undefined" gets planar RGB from 1.15.
        // A rare 4:4:4 file loses chroma the JPEG would not keep anyway.
        if (QString why = decode(heif_colorspace_YCbCr, heif_chroma_420, &rawImage); !why.isEmpty()) {
            return why;
        }
        const std::unique_ptr<heif_image, HeifFree> image(rawImage);
        rawImage = nullptr;
        YCbCrRows rows;
        if (rows.Start(image.get())) {
            // The picture lives on its own: the file, libheif's boxes and
            // the decoder can go, and what remains is said.
            handle.reset();
            context.reset();
            data = QByteArray();
            const std::size_t picture = std::size_t(heif_image_get_width(image.get(), heif_channel_Y))
                                        * std::size_t(heif_image_get_height(image.get(), heif_channel_Y)) * 3 / 2;
            reserve(picture + QuizJpegWriter::Holds(rows.size(), 1));
            const QSize decodedSize = rows.size();
            if (static_cast<qint64>(decodedSize.width()) * decodedSize.height() > kMaxPixels) {
                return TooManyPixels("HEIF", decodedSize.width(), decodedSize.height());
            }
            if (!writer.Start(decodedSize, 1, colourSpace)) {
                return QStringLiteral("pro obrázek není dost paměti");
            }
            std::vector<QRgb> line(std::size_t(decodedSize.width()));
            for (int y = 0; y < decodedSize.height(); ++y) {
                rows.Row(y, line.data());
                if (!writer.Push(line.data())) {
                    return QStringLiteral("pro obrázek není dost paměti");
                }
            }
            return QString();
        }
        // Coded some other way (an unusual matrix, planar RGB): libheif
        // converts it, at the cost of decoding again.
    }
    if (QString why = decode(heif_colorspace_RGB, alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                             &rawImage);
        !why.isEmpty()) {
        return why;
    }
    const std::unique_ptr<heif_image, HeifFree> image(rawImage);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int planeWidth = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int planeHeight = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (plane == nullptr || planeWidth <= 0 || planeHeight <= 0
        || static_cast<qint64>(stride) < static_cast<qint64>(planeWidth) * (alpha ? 4 : 3)) {
        return QStringLiteral("obrázek HEIF je poškozený nebo neúplný");
    }
    if (static_cast<qint64>(planeWidth) * planeHeight > kMaxPixels) {
        return TooManyPixels("HEIF", planeWidth, planeHeight);
    }
    QImage view(plane, planeWidth, planeHeight, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (!writer.Start(view.size(), 1, colourSpace) || !writer.PushImage(view)) {
        return QStringLiteral("pro obrázek není dost paměti");
    }
    return QString();
}

enum class Kind { Jpeg, Png, Gif, Webp, Heif, HeifUnsupported, Unknown };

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
    if (StartsWith(data, "GIF87a", 6) || StartsWith(data, "GIF89a", 6)) {
        return Kind::Gif;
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

// The photograph goes to `out` as it is encoded. What a conversion holds
// besides its decoder's needs: the source's bytes, already read. A decoder
// may reserve a second time, once it holds less than it first said.
ConvertedPhoto Convert(QByteArray data, const Reserve& decoderReserve, QIODevice& out)
{
    const Reserve reserve = [&](std::size_t bytes) { decoderReserve(bytes + std::size_t(data.size())); };
    QuizJpegWriter writer(out);
    QString reason;
    QString format;
    switch (KindOf(data)) {
    case Kind::Jpeg:
        reason = DecodeJpegStream(data, reserve, writer);
        format = QStringLiteral("JPEG");
        break;
    case Kind::Png:
        reason = DecodePng(data, reserve, writer);
        format = QStringLiteral("PNG");
        break;
    case Kind::Webp:
        reason = DecodeWebp(data, reserve, writer);
        format = QStringLiteral("WebP");
        break;
    case Kind::Gif: {
        bool animated = false;
        reason = DecodeGif(data, reserve, writer, &animated);
        format = animated ? QStringLiteral("GIF, animace: použit první snímek") : QStringLiteral("GIF");
        break;
    }
    case Kind::Heif:
        format = heif_read_main_brand(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                      static_cast<int>(std::min<qsizetype>(data.size(), 64)))
                         == heif_fourcc_to_brand("avif")
                     ? QStringLiteral("AVIF")
                     : QStringLiteral("HEIF");
        reason = DecodeHeif(data, reserve, writer);
        break;
    case Kind::HeifUnsupported:
        return Failure(QStringLiteral("tento druh souboru HEIF neumí knihovna libheif přečíst"));
    case Kind::Unknown:
        return Failure(QStringLiteral("soubor není obrázek JPEG, PNG, WebP, HEIC, AVIF ani GIF"));
    }
    const auto failed = [&](const QString& why) {
        ConvertedPhoto photo = Failure(why);
        photo.writeFailed = writer.writeFailed();
        return photo;
    };
    if (!reason.isEmpty()) {
        return failed(reason);
    }
    if (!writer.Finish()) {
        return failed(QStringLiteral("pro obrázek není dost paměti"));
    }
    ConvertedPhoto photo;
    photo.size = writer.size();
    photo.format = format;
    return photo;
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

// libde265 keeps about two cores busy whatever it is given, so two workers
// run at a time, each decoding on every core. A third, started to wait for
// its turn to decode while they convert, took the import past 150 MB beside
// two 12 MP decodes (65 MB each), so none waits: the turns stay apart for
// when workers hold less. A turn to run is taken before a file is read
// whole, so that files waiting hold nothing.
constexpr std::ptrdiff_t kWorkersDecoding = 2;
constexpr std::ptrdiff_t kWorkersAlive = kWorkersDecoding;
std::counting_semaphore<kWorkersAlive> g_workersAlive(kWorkersAlive);
std::counting_semaphore<kWorkersDecoding> g_workersDecoding(kWorkersDecoding);

class WorkerTurn {
public:
    WorkerTurn() { g_workersAlive.acquire(); }
    WorkerTurn(const WorkerTurn&) = delete;
    WorkerTurn& operator=(const WorkerTurn&) = delete;
    ~WorkerTurn() { g_workersAlive.release(); }
};

class DecodingTurn {
public:
    DecodingTurn() { g_workersDecoding.acquire(); }
    DecodingTurn(const DecodingTurn&) = delete;
    DecodingTurn& operator=(const DecodingTurn&) = delete;
    ~DecodingTurn() { End(); }

    void End()
    {
        if (held_) {
            held_ = false;
            g_workersDecoding.release();
        }
    }

private:
    bool held_ = true;
};

// Whether a file starts as a HEIF file does, from its first bytes only.
bool LooksLikeHeif(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char head[64];
    struct stat info {};
    ssize_t got = -1;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        do {
            got = ::read(fd, head, sizeof head);
        } while (got < 0 && errno == EINTR);
    }
    ::close(fd);
    return got > 0 && KindOf(QByteArray(head, got)) == Kind::Heif;
}

// The worker says "need N" before it decodes and again, with less, once
// decoded; then the next worker may decode.
ConvertedPhoto ConvertInWorker(const Worker& program, QByteArray data)
{
    QProcess worker;
    // What libheif says stays out of the report.
    worker.setStandardErrorFile(QProcess::nullDevice());
    worker.start(program.program, program.arguments);
    if (!worker.waitForStarted()) {
        return Failure(QStringLiteral("pomocný proces pro obrázky HEIF nelze spustit"));
    }
    DecodingTurn decoding;
    const QDeadlineTimer deadline(kWorkerTimeoutMs);
    const auto gone = [&](const QString& fallback) {
        worker.kill();
        worker.waitForFinished();
        return Failure(deadline.hasExpired() ? QStringLiteral("obrázek HEIF se převádí příliš dlouho; soubor je nejspíš poškozený")
                                             : fallback);
    };
    worker.write(QByteArray::number(data.size()) + '\n');
    worker.write(data);
    data = QByteArray();  // the process's buffer holds it until the pipe has taken it
    std::optional<MemoryBudget::Reservation> decoder;
    MemoryBudget::Reservation picture;
    int needs = 0;
    for (;;) {
        const QByteArray line = ReadLine(worker, deadline);
        const QList<QByteArray> words = line.split(' ');
        if (words.value(0) == "need" && needs < 2) {
            const std::size_t bytes = static_cast<std::size_t>(words.value(1).toULongLong()) + kWorkerMemory;
            if (needs++ == 0) {
                decoder.emplace();
                decoder->Take(ConvertMemory(), bytes);
            } else {
                // Let go first: taking the smaller share while holding the
                // larger one could wait for itself.
                decoder.reset();
                decoding.End();
                picture.Take(ConvertMemory(), bytes);
            }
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

// In this process what a conversion first says it needs is the most it holds.
Reserve TakeOnce(MemoryBudget::Reservation& reservation)
{
    return [&reservation, taken = false](std::size_t bytes) mutable {
        if (!taken) {
            taken = true;
            reservation.Take(ConvertMemory(), bytes);
        }
    };
}

ConvertedPhoto ConvertPhotoBytes(const QByteArray& data)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    MemoryBudget::Reservation reservation;
    ConvertedPhoto photo =
        Convert(data, TakeOnce(reservation), buffer);
    if (photo.ok()) {
        photo.jpeg = std::move(jpeg);
    }
    return photo;
}

ConvertedPhoto ConvertPhotoBytesDecodedWhole(const QByteArray& data)
{
    g_decodeWhole = true;
    ConvertedPhoto photo = ConvertPhotoBytes(data);
    g_decodeWhole = false;
    return photo;
}

int HeifDecodedStraight()
{
    return g_decodedStraight;
}

PhotoFileResult ConvertPhotoFile(const QString& source, const QString& output)
{
    PhotoFileResult result;
    const Worker worker = HeifWorker();
    std::optional<WorkerTurn> turn;
    if (!worker.program.isEmpty() && LooksLikeHeif(source)) {
        turn.emplace();
    }
    QString reason;
    QByteArray data = ReadWhole(source, &reason);
    if (data.isEmpty()) {
        result.reason = reason;
        return result;
    }
    QSaveFile file(output);
    if (!file.open(QIODevice::WriteOnly)) {
        result.writeFailed = true;
        return result;
    }
    ConvertedPhoto photo;
    if (KindOf(data) == Kind::Heif && !worker.program.isEmpty()) {
        photo = ConvertInWorker(worker, std::move(data));
        if (photo.ok() && file.write(photo.jpeg) != photo.jpeg.size()) {
            photo.writeFailed = true;
        }
    } else {
        // Written as it is encoded: the JPEG is never held whole.
        MemoryBudget::Reservation reservation;
        photo = Convert(std::move(data), TakeOnce(reservation), file);
    }
    if (photo.writeFailed) {
        result.writeFailed = true;
        return result;
    }
    if (!photo.ok()) {
        file.cancelWriting();
        result.reason = photo.reason;
        return result;
    }
    result.format = photo.format;
    result.size = photo.size;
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
    // Several threads decode: the whole process's time, with room for them.
    const rlimit cpu{kWorkerCpuSeconds, kWorkerCpuSeconds + 1};
    ::setrlimit(RLIMIT_CPU, &cpu);
#if !defined(__SANITIZE_ADDRESS__) && !defined(ZRNOMAT_SANITIZED)
    // The sanitizers' frames are larger, and they bound nothing here.
    pthread_attr_t threads;
    if (::pthread_attr_init(&threads) == 0) {
        ::pthread_attr_setstacksize(&threads, kWorkerThreadStack);
        ::pthread_setattr_default_np(&threads);
        ::pthread_attr_destroy(&threads);
    }
#endif
    // The decoder's large buffers go back to the system when freed, not to
    // a thread's heap, so that what the worker says it holds is what it holds.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    const qint64 size = ReadLineFromFd(STDIN_FILENO).toLongLong();
    if (size <= 0 || size > kMaxSourceBytes) {
        return 2;
    }
    QByteArray data(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (!ReadAll(STDIN_FILENO, data.data(), static_cast<std::size_t>(size))) {
        return 2;
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    bool bounded = false;
    ConvertedPhoto photo = Convert(std::move(data), [&bounded](std::size_t bytes) {
        // The first need is the most the declared picture takes.
        if (!bounded) {
            bounded = true;
#if !defined(__SANITIZE_ADDRESS__) && !defined(ZRNOMAT_SANITIZED)
            const rlim_t most = rlim_t(bytes) * kWorkerNeedFactor + kWorkerAllowance;
            const rlimit data{most, most};
            ::setrlimit(RLIMIT_DATA, &data);
#endif
        }
        const QByteArray need = "need " + QByteArray::number(static_cast<qulonglong>(bytes)) + '\n';
        if (!WriteAll(STDOUT_FILENO, need.constData(), static_cast<std::size_t>(need.size()))
            || ReadLineFromFd(STDIN_FILENO) != "go") {
            ::_exit(2);
        }
    }, buffer);
    QByteArray header;
    QByteArray body;
    if (photo.ok()) {
        body = std::move(jpeg);
        header = "ok " + photo.format.toLatin1() + ' ' + QByteArray::number(photo.size.width()) + ' '
                 + QByteArray::number(photo.size.height()) + ' ' + QByteArray::number(body.size()) + '\n';
    } else {
        body = photo.reason.toUtf8();
        header = "no " + QByteArray::number(body.size()) + '\n';
    }
    return WriteAll(STDOUT_FILENO, header.constData(), static_cast<std::size_t>(header.size()))
                   && WriteAll(STDOUT_FILENO, body.constData(), static_cast<std::size_t>(body.size()))
               ? 0
               : 1;
}

}  // namespace zrnomat
