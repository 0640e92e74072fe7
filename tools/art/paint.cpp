// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/art/paint.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zrnomat::art {

// Small painting toolkit under the scenes: random numbers, colour arithmetic, whole-image filters,
// outlines and textured backgrounds. The Paint functions take the caller's Rng by reference, so
// each draw moves the same stream on and shifts what later calls with that Rng produce. AddGrain
// alone runs its own generator from a plain seed. Filters work on 32-bit premultiplied pixels and
// may replace the QImage they are given, so no QPainter may still be active on that image when
// they run. Textures that set a clip save and restore the painter around it.
double Rng::Normal(double mean, double sd)
{
    // Box-Muller; Unit() can return 0, so shift it off the log's pole.
    const double u1 = (engine_() + 1.0) / 4294967297.0;
    // Both draws are separate statements, so their order is fixed: one call always takes exactly
    // two engine steps, u1 first.
    const double u2 = Unit();
    // Only the cosine half of the pair is used and the sine half is dropped, so no spare value has
    // to be kept between calls. The smallest u1 is 1/2^32, which limits the result to about 6.7 sd
    // either side of the mean.
    return mean + sd * std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2);
}

// Straight interpolation per channel, alpha included: t = 0 gives a and t = 1 gives b.
QColor Mix(const QColor& a, const QColor& b, double t)
{
    // Callers may pass a t outside the range; Scaled does so for factors below 0 or above 2.
    // Without the clamp the channels could leave the 0 to 1 that fromRgbF accepts.
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t),
                            static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// This is a blend, not a multiplication: 0.85 goes 15% of the way to black, 1.08 goes 8% of the
// way to white, and 2 or more is plain white. The blend target carries the alpha of c, so
// transparency stays as it was.
QColor Scaled(const QColor& c, double factor)
{
    if (factor < 1.0) {
        return Mix(c, QColor(0, 0, 0, c.alpha()), 1.0 - factor);
    }
    return Mix(c, QColor(255, 255, 255, c.alpha()), factor - 1.0);
}

// Replaces the alpha rather than multiplying it, so a translucent input does not become fainter
// still. The colour comes by value and the caller's copy is untouched.
QColor WithAlpha(QColor c, int alpha)
{
    c.setAlpha(std::clamp(alpha, 0, 255));
    return c;
}

// Image y grows downwards, hence the minus on the cosine: angle 0 gives (0, -length) and pi/2
// gives (length, 0).
QPointF Polar(double angle, double length)
{
    return {std::sin(angle) * length, -std::cos(angle) * length};
}

// A new QImage holds uninitialised pixels, so the fill is what makes its content defined. The
// format is the one Blurred and AddGrain work in.
QImage Canvas(int width, int height, const QColor& fill)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

namespace {

// Running-sum box filter, so the cost per sample does not grow with the radius. in and out must be
// different buffers, because the sample leaving the window lies at or behind the one just written.
// count must be at least 1.
void BoxPass(const std::vector<float>& in, std::vector<float>& out, int count, int stride, int radius)
{
    // One line of samples; edges are clamped so borders do not darken.
    const float scale = 1.0f / static_cast<float>(2 * radius + 1);
    float sum = 0.0f;
    for (int i = -radius; i <= radius; ++i) {
        sum += in[static_cast<size_t>(std::clamp(i, 0, count - 1) * stride)];
    }
    // For 10, 20, 30, 40 with radius 1 the sum starts at 10 + 10 + 20 = 40, the border sample
    // counted twice. After writing 13.3 it gains 30 and loses 10, so the second output is 60 / 3 =
    // 20.
    for (int i = 0; i < count; ++i) {
        out[static_cast<size_t>(i * stride)] = sum * scale;
        const int add = std::min(i + radius + 1, count - 1);
        const int drop = std::max(i - radius, 0);
        sum += in[static_cast<size_t>(add * stride)] - in[static_cast<size_t>(drop * stride)];
    }
}

}  // namespace

// Each of the three rounds blurs rows and then columns, which equals a square box at far less
// cost. A radius of 0 or less returns the source in its own format; otherwise the result is
// premultiplied ARGB32.
QImage Blurred(const QImage& source, int radius)
{
    if (radius <= 0) {
        return source;
    }
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width();
    const int h = image.height();
    // Each pass uses half the radius, as three of them add up: 40 gives 20, a window of 41
    // samples, and 7 gives 3. The lower limit of 1 keeps a radius of 1 from doing nothing.
    const int passRadius = std::max(1, radius / 2);
    // One byte of the pixel at a time, from blue in the low byte up to alpha. Writing a finished
    // channel back leaves the other bytes alone, so later channels still read unblurred data. With
    // premultiplied colour, transparent pixels add no colour of their own to their neighbours.
    for (int channel = 0; channel < 4; ++channel) {
        std::vector<float> a(static_cast<size_t>(w) * static_cast<size_t>(h));
        std::vector<float> b(a.size());
        for (int y = 0; y < h; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                a[static_cast<size_t>(y * w + x)] = static_cast<float>((line[x] >> (8 * channel)) & 0xff);
            }
        }
        // Rows go from a to b and columns from b back to a, so the result of each round is in a
        // again. Samples stay float throughout and are rounded once at the end.
        for (int pass = 0; pass < 3; ++pass) {
            for (int y = 0; y < h; ++y) {
                std::vector<float> row(a.begin() + y * w, a.begin() + (y + 1) * w);
                std::vector<float> res(static_cast<size_t>(w));
                BoxPass(row, res, w, 1, passRadius);
                std::copy(res.begin(), res.end(), b.begin() + y * w);
            }
            for (int x = 0; x < w; ++x) {
                std::vector<float> col(static_cast<size_t>(h));
                for (int y = 0; y < h; ++y) {
                    col[static_cast<size_t>(y)] = b[static_cast<size_t>(y * w + x)];
                }
                std::vector<float> res(static_cast<size_t>(h));
                BoxPass(col, res, h, 1, passRadius);
                for (int y = 0; y < h; ++y) {
                    a[static_cast<size_t>(y * w + x)] = res[static_cast<size_t>(y)];
                }
            }
        }
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const auto v = static_cast<QRgb>(std::clamp(std::lround(a[static_cast<size_t>(y * w + x)]), 0L, 255L));
                // Clears just this channel's byte before inserting the new one; for channel 2 the
                // cleared bits are 0x00ff0000.
                line[x] = (line[x] & ~(0xffu << (8 * channel))) | (v << (8 * channel));
            }
        }
    }
    return image;
}

// Meant for opaque pictures: qRgb below writes every pixel back with alpha 255. The same image,
// amount and seed give the same noise.
void AddGrain(QImage& image, double amount, std::uint32_t seed)
{
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Xorshift state, one stream for the whole image in row order. The multiplication, which wraps
    // at 32 bits, moves neighbouring seeds apart so that their noise does not start out alike.
    std::uint32_t state = seed * 2654435761u + 12345u;
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Sum of two uniforms: a soft triangular distribution.
            const double n = ((next() & 0xffff) + (next() & 0xffff)) / 65535.0 - 1.0;
            // A tint of at most 0.175 either way, added to red and taken from blue while green
            // stays, so the noise is not purely grey.
            const double chroma = ((next() & 0xff) / 255.0 - 0.5) * 0.35;
            const int r = qRed(line[x]);
            const int g = qGreen(line[x]);
            const int b = qBlue(line[x]);
            // Darker areas get more noise, as on a real sensor.
            const double lum = (0.3 * r + 0.59 * g + 0.11 * b) / 255.0;
            // Black gets 1.25 times the amount and white 0.65 times: for an amount of 7 that is
            // 8.75 and 4.55 levels.
            const double k = amount * (1.25 - 0.6 * lum);
            auto clamp8 = [](double v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 255); };
            line[x] = qRgb(clamp8(r + k * (n + chroma)), clamp8(g + k * n), clamp8(b + k * (n - chroma)));
        }
    }
}

// Darkens in place with a translucent black gradient. strength should lie between 0 and 1, as it
// becomes an alpha value: 0.28 gives 71 in the corners.
void AddVignette(QImage& image, double strength)
{
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(image.width() / 2.0, image.height() / 2.0);
    // Half the diagonal, so the gradient reaches full strength exactly in the corners. At 1200 by
    // 900 that is 750 pixels, and nothing darkens within 412 pixels of the centre.
    const double radius = std::hypot(image.width(), image.height()) / 2.0;
    QRadialGradient g(centre, radius);
    g.setColorAt(0.0, QColor(0, 0, 0, 0));
    g.setColorAt(0.55, QColor(0, 0, 0, 0));
    g.setColorAt(1.0, QColor(0, 0, 0, static_cast<int>(255 * strength)));
    p.fillRect(image.rect(), g);
}

// Four curves run clockwise from the top and mirror each other left and right. bluntness moves the
// control points sideways at the tips: 0 leaves sharp points, larger values round them. Above the
// middle the sides bulge past the nominal width, by about a tenth at the default bluntness.
QPainterPath LensPath(double length, double width, double bluntness)
{
    const double h = length / 2.0;
    const double w = width / 2.0;
    QPainterPath path(QPointF(0, -h));
    path.cubicTo(QPointF(w * bluntness * 1.6, -h), QPointF(w * 1.33, -h * 0.35), QPointF(w, 0));
    path.cubicTo(QPointF(w * 0.7, h * 0.6), QPointF(w * bluntness * 1.2, h), QPointF(0, h));
    path.cubicTo(QPointF(-w * bluntness * 1.2, h), QPointF(-w * 0.7, h * 0.6), QPointF(-w, 0));
    path.cubicTo(QPointF(-w * 1.33, -h * 0.35), QPointF(-w * bluntness * 1.6, -h), QPointF(0, -h));
    path.closeSubpath();
    return path;
}

// Pointiness pulls in the control points at the top: 1 puts them on the tip and makes it sharp, 0
// leaves it broad. The widest place is a tenth of the half length below the centre, where the
// controls above and below share the same x, so the curves join without a kink.
QPainterPath GrainPath(double length, double width, double pointiness)
{
    const double h = length / 2.0;
    const double w = width / 2.0;
    const double top = w * (1.0 - pointiness);
    QPainterPath path(QPointF(0, -h));
    path.cubicTo(QPointF(top * 0.9, -h), QPointF(w, -h * 0.45), QPointF(w, h * 0.1));
    path.cubicTo(QPointF(w, h * 0.75), QPointF(w * 0.55, h), QPointF(0, h));
    path.cubicTo(QPointF(-w * 0.55, h), QPointF(-w, h * 0.75), QPointF(-w, h * 0.1));
    path.cubicTo(QPointF(-w, -h * 0.45), QPointF(-top * 0.9, -h), QPointF(0, -h));
    path.closeSubpath();
    return path;
}

// With no clouds asked for, it returns before touching rng. The clouds go on a transparent layer
// of their own, so the blur softens them without touching whatever else the painter's image holds.
void PaintSky(QPainter& p, const QRectF& rect, const QColor& top, const QColor& horizon, int clouds, Rng& rng)
{
    QLinearGradient g(rect.topLeft(), rect.bottomLeft());
    g.setColorAt(0.0, top);
    g.setColorAt(0.65, Mix(top, horizon, 0.6));
    g.setColorAt(1.0, horizon);
    p.fillRect(rect, g);

    if (clouds <= 0) {
        return;
    }
    // Cumulus: puffs heaped on a flat, greyer base, drawn sharp and then
    // softened together so they merge into one body.
    QImage layer(rect.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the layer is blurred and reassigned.
        // Coordinates here are local to the layer; the rect's offset comes in only at the final
        // drawImage.
        QPainter c(&layer);
        c.setRenderHint(QPainter::Antialiasing);
        c.setPen(Qt::NoPen);
        const double w = rect.width();
        const double h = rect.height();
        for (int k = 0; k < clouds; ++k) {
            const double baseY = rng.Uniform(0.15, 0.8) * h;
            // Nearer the horizon clouds are further away: smaller and flatter.
            const double size = w * rng.Uniform(0.12, 0.28) * (1.15 - 0.6 * baseY / h);
            const double cx = rng.Uniform(-0.05, 1.05) * w;
            c.save();
            // Cuts the puffs off just below the base line, which gives the cloud its flat
            // underside.
            c.setClipRect(QRectF(0, 0, w, baseY + size * 0.04));
            const int puffs = rng.Int(14, 22);
            for (int i = 0; i < puffs; ++i) {
                const double dx = rng.Normal(0, size * 0.28);
                // Puffs shrink and sink towards the ends of the cloud, down to a quarter, so the
                // heap is highest in the middle.
                const double falloff = std::max(0.25, 1.0 - std::abs(dx) / size);
                const double r = size * rng.Uniform(0.09, 0.2) * falloff;
                const double y = baseY - std::abs(rng.Normal(0, size * 0.12)) * falloff - r * 0.35;
                QLinearGradient g(QPointF(0, y - r), QPointF(0, y + r));
                g.setColorAt(0.0, QColor(255, 255, 255, 235));
                g.setColorAt(0.6, QColor(246, 248, 252, 225));
                g.setColorAt(1.0, QColor(196, 204, 220, 215));
                c.setBrush(g);
                c.drawEllipse(QPointF(cx + dx, y), r * 1.25, r);
            }
            c.restore();
        }
    }
    layer = Blurred(layer, 7);
    p.drawImage(rect.topLeft(), layer);
}

// Takes only its size from image and then covers it completely, since the layer starts from base.
// An opaque base therefore leaves nothing of the old content. A count of 60 gives 60 spots, 30
// strokes and 20 highlights.
void PaintBokeh(QImage& image, const QColor& base, const QColor& spots, const QColor& highlight, int count, Rng& rng,
                int blur)
{
    QImage layer = Canvas(image.width(), image.height(), base);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const double w = image.width();
        const double h = image.height();
        for (int i = 0; i < count; ++i) {
            const QPointF at(rng.Uniform(-0.1, 1.1) * w, rng.Uniform(-0.1, 1.1) * h);
            const double r = rng.Uniform(0.02, 0.12) * w;
            p.setBrush(Mix(base, spots, rng.Uniform(0.2, 1.0)));
            p.drawEllipse(at, r * rng.Uniform(0.5, 1.6), r);
        }
        // Out-of-focus stalks: long soft strokes.
        for (int i = 0; i < count / 2; ++i) {
            const double x = rng.Uniform(0, w);
            QPen pen(Mix(base, spots, rng.Uniform(0.3, 0.9)), rng.Uniform(4, 18));
            p.setPen(pen);
            p.drawLine(QPointF(x, h * 1.1), QPointF(x + rng.Uniform(-0.15, 0.15) * w, rng.Uniform(0.0, 0.6) * h));
        }
        // The strokes left a wide pen behind; without this reset the highlights would be outlined
        // with it.
        p.setPen(Qt::NoPen);
        for (int i = 0; i < count / 3; ++i) {
            const QPointF at(rng.Uniform(0, w), rng.Uniform(0, h));
            const double r = rng.Uniform(0.01, 0.035) * w;
            p.setBrush(WithAlpha(highlight, rng.Int(40, 120)));
            p.drawEllipse(at, r, r);
        }
    }
    layer = Blurred(layer, blur);
    QPainter p(&image);
    p.drawImage(0, 0, layer);
}

// rect must have a height above zero, because depth divides by it. Specks follow the area and
// pebbles the width: 1200 by 120 gives 2400 and 48.
void PaintSoil(QPainter& p, const QRectF& rect, const QColor& base, Rng& rng)
{
    QLinearGradient g(rect.topLeft(), rect.bottomLeft());
    g.setColorAt(0.0, Scaled(base, 0.85));
    g.setColorAt(1.0, Scaled(base, 1.08));
    p.fillRect(rect, g);
    p.save();
    p.setClipRect(rect);
    p.setPen(Qt::NoPen);
    const int specks = static_cast<int>(rect.width() * rect.height() / 60.0);
    for (int i = 0; i < specks; ++i) {
        const QPointF at(rng.Uniform(rect.left(), rect.right()), rng.Uniform(rect.top(), rect.bottom()));
        // 0 at the top edge and 1 at the bottom; things lower down are drawn larger, so the ground
        // seems to come nearer.
        const double depth = (at.y() - rect.top()) / rect.height();
        const double r = rng.Uniform(0.4, 2.2) * (0.4 + depth);
        p.setBrush(Scaled(base, rng.Uniform(0.6, 1.35)));
        p.drawEllipse(at, r * 1.3, r);
    }
    // A few pebbles and clods with a lit top.
    const int pebbles = static_cast<int>(rect.width() / 25.0);
    for (int i = 0; i < pebbles; ++i) {
        const QPointF at(rng.Uniform(rect.left(), rect.right()), rng.Uniform(rect.top(), rect.bottom()));
        const double depth = (at.y() - rect.top()) / rect.height();
        const double r = rng.Uniform(2.0, 7.0) * (0.3 + depth);
        // The bright centre sits up and to the left of the stone, so the light appears to come
        // from there.
        QRadialGradient s(at - QPointF(r * 0.3, r * 0.4), r * 1.4);
        const QColor stone = Mix(base, QColor(150, 140, 125), rng.Uniform(0.2, 0.8));
        s.setColorAt(0.0, Scaled(stone, 1.25));
        s.setColorAt(1.0, Scaled(stone, 0.6));
        p.setBrush(s);
        p.drawEllipse(at, r * 1.4, r);
    }
    p.restore();
}

// Three to five planks share the height, and each draws its own tone, knot and grain from rng. At
// a height of 900 with three planks, each is 300 high and gets 100 grain lines.
void PaintWood(QPainter& p, const QRectF& rect, const QColor& base, Rng& rng)
{
    p.save();
    p.setClipRect(rect);
    const double plank = rect.height() / rng.Int(3, 5);
    for (double top = rect.top(); top < rect.bottom(); top += plank) {
        const QColor tone = Scaled(base, rng.Uniform(0.85, 1.12));
        const QRectF board(rect.left(), top, rect.width(), plank);
        QLinearGradient g(board.topLeft(), board.bottomLeft());
        g.setColorAt(0.0, Scaled(tone, 1.05));
        g.setColorAt(1.0, Scaled(tone, 0.9));
        p.fillRect(board, g);
        // Grain: long wavy lines, denser around an occasional knot.
        const int lines = static_cast<int>(plank / 3.0);
        const double knotX = rng.Uniform(rect.left(), rect.right());
        const double knotY = rng.Uniform(top, top + plank);
        for (int i = 0; i < lines; ++i) {
            const double y0 = top + rng.Uniform(0, plank);
            QPainterPath line(QPointF(rect.left(), y0));
            const double phase = rng.Uniform(0, 2 * kPi);
            for (double x = rect.left(); x <= rect.right() + 20; x += 20) {
                // Lines above the knot are pushed up and those below it down, by up to 30 pixels,
                // so they part around it. The push dies away within a few dozen pixels vertically
                // and rather further along the board.
                const double bulge = 30.0 * std::exp(-std::pow((x - knotX) / 60.0, 2)) * (y0 < knotY ? -1 : 1)
                                     * std::exp(-std::abs(y0 - knotY) / 20.0);
                line.lineTo(x, y0 + std::sin(x / 140.0 + phase) * 2.5 + bulge);
            }
            p.setPen(QPen(WithAlpha(Scaled(tone, rng.Uniform(0.6, 0.85)), rng.Int(40, 110)), rng.Uniform(0.6, 2.0)));
            p.setBrush(Qt::NoBrush);
            p.drawPath(line);
        }
        // The dark seam comes after the grain, so no line of this board crosses over it.
        p.setPen(QPen(Scaled(tone, 0.45), 2.0));
        p.drawLine(QPointF(rect.left(), top), QPointF(rect.right(), top));
    }
    p.restore();
}

// Horizontal threads darken the base and vertical ones lighten it, both translucent, so crossings
// blend. Both ends of a thread shift on their own by up to half a pixel, which keeps the weave
// from looking ruled.
void PaintLinen(QPainter& p, const QRectF& rect, const QColor& base, Rng& rng)
{
    p.fillRect(rect, base);
    p.save();
    p.setClipRect(rect);
    // Coarse weave: crossing threads with slightly uneven thickness.
    for (double y = rect.top(); y < rect.bottom(); y += 4.0) {
        p.setPen(QPen(WithAlpha(Scaled(base, rng.Uniform(0.75, 0.95)), 90), rng.Uniform(1.0, 2.2)));
        p.drawLine(QPointF(rect.left(), y + rng.Uniform(-0.5, 0.5)), QPointF(rect.right(), y + rng.Uniform(-0.5, 0.5)));
    }
    for (double x = rect.left(); x < rect.right(); x += 4.0) {
        p.setPen(QPen(WithAlpha(Scaled(base, rng.Uniform(1.02, 1.12)), 80), rng.Uniform(1.0, 2.0)));
        p.drawLine(QPointF(x + rng.Uniform(-0.5, 0.5), rect.top()), QPointF(x + rng.Uniform(-0.5, 0.5), rect.bottom()));
    }
    p.restore();
}

}  // namespace zrnomat::art
