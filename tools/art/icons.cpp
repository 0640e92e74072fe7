// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/art/icons.h"

#include "tools/art/paint.h"

#include <QBuffer>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSvgGenerator>

#include <cmath>

namespace zrnomat::art {

namespace {

// A stylised ear of wheat in a unit square: grains in pairs up a slightly
// bowed stalk, short awns, a grain on top. Bold enough to read at 48 px.
void DrawEmblem(QPainter& p, const QColor& ink, const QColor& highlight, const QColor& gap, double size)
{
    const double unit = size;
    // Positions are fractions of the tile with y growing downwards, so the stalk runs from 0.9
    // near the bottom to 0.24 near the top.
    auto at = [unit](double x, double y) { return QPointF(x * unit, y * unit); };

    p.setPen(QPen(ink, unit * 0.045, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath stalk(at(0.44, 0.9));
    stalk.quadTo(at(0.5, 0.6), at(0.52, 0.24));
    p.drawPath(stalk);

    const int pairs = 5;
    for (int i = 0; i < pairs; ++i) {
        // Runs from 0 at the lowest pair to 1 at the highest, which needs at least two pairs to
        // avoid dividing by zero. The roots climb from y 0.72 to 0.30 while x drifts from 0.475 to
        // 0.515 to follow the bowed stalk, and the scale falls from 1.0 to 0.82.
        const double t = i / (pairs - 1.0);
        const QPointF root = at(0.475 + 0.04 * t, 0.72 - 0.42 * t);
        const double scale = 1.0 - 0.18 * t;
        for (const double side : {-1.0, 1.0}) {
            const double angle = side * 0.68;
            const double length = 0.2 * scale * unit;
            const double width = 0.1 * scale * unit;
            const QPointF centre = root + Polar(angle, length * 0.5);
            p.save();
            p.translate(centre);
            // QPainter rotates in degrees, whereas the angles here are radians: 0.68 becomes about
            // 39 degrees.
            p.rotate(angle * 180.0 / kPi);
            // Outlined in the tile's colour so neighbouring grains stay apart.
            p.setPen(QPen(gap, unit * 0.022));
            p.setBrush(ink);
            p.drawPath(LensPath(length, width, 0.7));
            p.setPen(Qt::NoPen);
            p.setBrush(highlight);
            p.drawPath(LensPath(length * 0.55, width * 0.28, 0.7).translated(-width * 0.14, -length * 0.06));
            p.restore();
            // The awn is drawn after the restore because its end points are in tile coordinates,
            // not in the grain's rotated frame.
            p.setPen(QPen(ink, unit * 0.018, Qt::SolidLine, Qt::RoundCap));
            const QPointF tip = root + Polar(angle, length * 0.98);
            // The awn keeps only 0.35 of the grain's lean, about 14 degrees, so it stands more
            // upright than the grain.
            p.drawLine(tip, tip + Polar(angle * 0.35, 0.13 * unit * scale));
        }
    }
    const QPointF top = at(0.525, 0.19);
    p.setPen(QPen(ink, unit * 0.018, Qt::SolidLine, Qt::RoundCap));
    // Painted before the top grain, so the grain covers the awn where they overlap.
    p.drawLine(top, top + QPointF(0.005 * unit, -0.13 * unit));
    p.save();
    p.translate(top + QPointF(0, 0.05 * unit));
    p.setPen(QPen(gap, unit * 0.022));
    p.setBrush(ink);
    p.drawPath(LensPath(0.17 * unit, 0.085 * unit, 0.7));
    p.restore();
}

// Shared by the bitmaps and the scalable icon, so they cannot drift apart.
void DrawIcon(QPainter& p, IconStyle style, double s)
{
    const QRectF tile(s * 0.04, s * 0.04, s * 0.92, s * 0.92);
    QLinearGradient fill(tile.topLeft(), tile.bottomRight());
    QColor ink;
    QColor highlight;
    QColor gap;
    if (style == IconStyle::Yellow) {
        fill.setColorAt(0.0, QColor(255, 255, 0));
        fill.setColorAt(1.0, QColor(255, 214, 0));
        ink = QColor(0, 0, 128);
        highlight = QColor(70, 90, 200);
        // One flat colour close to the middle of the gradient, since the outlines cross the whole
        // tile.
        gap = QColor(255, 236, 0);
    } else {
        fill.setColorAt(0.0, QColor(34, 34, 34));
        fill.setColorAt(1.0, QColor(0, 0, 0));
        ink = QColor(236, 190, 70);
        highlight = QColor(255, 246, 214);
        gap = QColor(18, 18, 18);
    }
    // The border never gets thinner than one unit: at size 48 the factor would give 0.58, at 256
    // it gives about 3.07.
    p.setPen(style == IconStyle::Yellow ? QPen(QColor(0, 0, 128, 90), std::max(1.0, s * 0.012))
                                        : QPen(QColor(255, 255, 255, 60), std::max(1.0, s * 0.012)));
    p.setBrush(fill);
    p.drawRoundedRect(tile, s * 0.18, s * 0.18);
    DrawEmblem(p, ink, highlight, gap, s);
}

}  // namespace

QImage PaintIcon(IconStyle style, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and the margin and rounded corners are never
    // painted over.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    DrawIcon(p, style, size);
    p.end();
    return image;
}

QByteArray IconSvg(IconStyle style)
{
    constexpr int kViewBox = 256;
    QBuffer buffer;
    QSvgGenerator svg;
    // The generator's settings have to be in place before the painter starts on it.
    svg.setOutputDevice(&buffer);
    svg.setSize(QSize(kViewBox, kViewBox));
    svg.setViewBox(QRect(0, 0, kViewBox, kViewBox));
    // At CSS's 96 dpi the millimetres QSvgGenerator writes come to 256 px.
    svg.setResolution(96);
    svg.setTitle(style == IconStyle::Yellow ? QStringLiteral("Zrnomat (yellow)") : QStringLiteral("Zrnomat (black)"));
    svg.setDescription(QStringLiteral("Application icon, drawn by zrnomat-art"));
    QPainter p(&svg);
    p.setRenderHint(QPainter::Antialiasing);
    DrawIcon(p, style, kViewBox);
    // Ending the painter is what writes the finished SVG to the buffer, so it must come before the
    // data is read.
    p.end();
    return buffer.data();
}

}  // namespace zrnomat::art
