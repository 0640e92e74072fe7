// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/import/quizjpegwriter.h"

#include "photos/jpegloader.h"
#include "photos/picturefit.h"
#include "tools/import/photoconvert.h"

#include <algorithm>

namespace zrnomat {

namespace {

// Turns a stream of stored rows into a finished JPEG. Start fixes the sizes and buffers and has to
// succeed before rows come; Push, directly or through PushImage, brings each row to its final
// width in out_, and Emit recolours it and sends it on by orientation. Orientations 1 and 2 go
// straight to the encoder, 3 and 4 into upright_, and 5 to 8 through batch_, which FlushTurned
// empties into upright_. Finish encodes upright_ where there is one and closes the JPEG.
constexpr int kQuality = 90;

}  // namespace

// Fits the upright shape and transposes the result back, so that it compares with stored rows:
// 7680 × 5760 with orientation 6 is fitted as 5760 × 7680, giving 2880 × 3840, and returned as
// 3840 × 2880.
QSize QuizJpegWriter::FittedStored(QSize stored, int orientation)
{
    const bool turned = orientation >= 5;
    QSize fit = ShownSize(turned ? stored.transposed() : stored, QSize(kMaxLongSide, kMaxLongSide), ShowAs::FitInside);
    return turned ? fit.transposed() : fit;
}

// Mirrors what Start allocates, so a change to the buffers there belongs here too. For a fitted
// 3840 × 2880 with orientation 6 the upright copy counts 33,177,600 bytes and the turning batch
// 983,040.
std::size_t QuizJpegWriter::Holds(QSize stored, int orientation)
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

bool QuizJpegWriter::Start(QSize stored, int orientation, const QColorSpace& space)
{
    stored_ = stored;
    // A value outside EXIF's 1 to 8 counts as upright.
    orientation_ = orientation >= 1 && orientation <= 8 ? orientation : 1;
    fit_ = FittedStored(stored, orientation_);
    size_ = orientation_ >= 5 ? fit_.transposed() : fit_;
    if (fit_.isEmpty()) {
        return false;
    }
    // A picture without a valid colour space is taken as sRGB already and its pixels stay as they
    // are.
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) {
        transform_ = space.transformationToColorSpace(QColorSpace::SRgb);
        recolour_ = true;
    }
    if (fit_ != stored_) {
        shrinker_.Start(stored_, fit_);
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

bool QuizJpegWriter::Push(const QRgb* row)
{
    const int source = next_++;
    // Rows beyond the stored height are dropped without an error.
    if (source >= stored_.height()) {
        return true;
    }
    if (fit_ == stored_) {
        std::copy(row, row + fit_.width(), out_.begin());
        return Emit(source);
    }
    shrinker_.Add(source, row);
    // One stored row may complete no output row or several, so everything ready is drained before
    // the next is added.
    while (shrinker_.Ready(source)) {
        const int y = shrinker_.Make(out_.data());
        if (!Emit(y)) {
            return false;
        }
    }
    return true;
}

bool QuizJpegWriter::PushImage(const QImage& image)
{
    std::vector<QRgb> opaque(std::size_t(image.width()));
    for (int y = 0; y < image.height(); ++y) {
        if (image.format() == QImage::Format_RGB32) {
            if (!Push(reinterpret_cast<const QRgb*>(image.constScanLine(y)))) {
                return false;
            }
            continue;
        }
        // Wraps a single line without copying it, so that just one row at a time is held
        // converted.
        const QImage line =
            QImage(image.constScanLine(y), image.width(), 1, image.bytesPerLine(), image.format())
                .convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        const auto* in = reinterpret_cast<const QRgb*>(line.constScanLine(0));
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(in[x]);
            // Blends over white, with 127 added to round to nearest: black at alpha 128 gives
            // 32512 / 255 = 127, and alpha 0 gives 255 whatever the colour.
            const auto over = [alpha](int c) { return (c * alpha + 255 * (255 - alpha) + 127) / 255; };
            opaque[std::size_t(x)] = qRgb(over(qRed(in[x])), over(qGreen(in[x])), over(qBlue(in[x])));
        }
        if (!Push(opaque.data())) {
            return false;
        }
    }
    return true;
}

bool QuizJpegWriter::Finish()
{
    // Too few rows is a failure, so a picture cut short is not finished as if it were whole.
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

bool QuizJpegWriter::Emit(int y)
{
    const int width = fit_.width();
    if (recolour_) {
        // The view shares out_'s memory, so the transform changes the row in place.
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
        // The last batch may be short: with 100 rows, y = 99 flushes 36 rows starting at 99 - 36 +
        // 1 = 64. This relies on rows arriving in order without gaps.
        if (++batched_ == kTurnBatch || y == h - 1) {
            FlushTurned(y - batched_ + 1);
        }
        return true;
    }
}

void QuizJpegWriter::FlushTurned(int firstRow)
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
    // The next stored row starts again at the front of batch_.
    batched_ = 0;
}

}  // namespace zrnomat
