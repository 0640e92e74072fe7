// SPDX-License-Identifier: GPL-3.0-or-later
// The row sink every reader writes to: the quiz's JPEG, written while the
// rows come.
#pragma once

#include "tools/import/areashrink.h"
#include "tools/jpegwriter/jpegwriter.h"

#include <QColorSpace>
#include <QColorTransform>
#include <QImage>
#include <QRgb>
#include <QSize>

#include <cstddef>
#include <vector>

class QIODevice;

namespace zrnomat {

// Takes a picture's rows top to bottom as they are stored (opaque RGB32),
// and writes the quiz's JPEG while they come: shrunk by area to fit the cap,
// in sRGB, turned upright. Only a turned picture is held whole, once, at the
// size written; one that needs no turning is never held at all.
class QuizJpegWriter {
public:
    explicit QuizJpegWriter(QIODevice& out) : jpeg_(out) {}

    // The size a picture stored at `stored` is shrunk to, still stored.
    static QSize FittedStored(QSize stored, int orientation);
    // What the writer holds for a picture stored at this size.
    static std::size_t Holds(QSize stored, int orientation);

    bool Start(QSize stored, int orientation, const QColorSpace& space);
    bool Push(const QRgb* row);
    // A decoded picture whole, of any format; transparent parts go white,
    // as a browser shows them, rather than to whatever colour the invisible
    // pixels happen to hold.
    bool PushImage(const QImage& image);
    bool Finish();

    bool writeFailed() const { return jpeg_.deviceFailed(); }
    QSize size() const { return size_; }

private:
    // One shrunk row, `y` counted in the stored picture, to its place.
    bool Emit(int y);
    void FlushTurned(int firstRow);

    static constexpr int kTurnBatch = 64;

    QSize stored_;
    QSize fit_;   // stored orientation
    QSize size_;  // upright, as written
    int orientation_ = 1;
    bool recolour_ = false;
    QColorTransform transform_;
    AreaShrinker shrinker_;
    std::vector<QRgb> out_;
    std::vector<QRgb> batch_;  // stored rows waiting to be turned
    std::size_t batchStride_ = 0;
    int batched_ = 0;
    QImage upright_;
    int next_ = 0;
    JpegRowWriter jpeg_;
};

}  // namespace zrnomat
