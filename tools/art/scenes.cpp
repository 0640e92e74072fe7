// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/art/scenes.h"

#include "tools/art/cereals.h"
#include "tools/art/paint.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zrnomat::art {

namespace {

// Composes the demonstration photographs and the placeholder shown in place of a picture.
// PaintDemoPhoto seeds one Rng from item and folder, lets a single scene function paint with it
// and finishes with vignette and grain. Most scenes paint a backdrop, blur it and then draw a
// sharp subject on top, so the order of steps decides what is in focus. The Rng is shared by
// everything in a picture: one draw more or less changes all that follows in it, but no other
// picture. Positions are plain pixels of a 1200 by 900 frame, so these two sizes cannot change
// alone.
constexpr int kWidth = 1200;
constexpr int kHeight = 900;

// A bare cast, so the numbers of the Head enumerators must match the item numbers. PaintDemoPhoto
// comes here only for items below 9.
Head HeadOf(int item)
{
    return static_cast<Head>(item);
}

// Called for items from 9 up; whatever is not 9, 10 or 11 becomes popcorn.
Kernel KernelOf(int item)
{
    switch (item) {
    case 9:
        return Kernel::Dent;
    case 10:
        return Kernel::Sweet;
    case 11:
        return Kernel::Flint;
    default:
        return Kernel::Popcorn;
    }
}

// Awn length relative to the head. CloseUp and AgainstSky divide by 1 + 0.8 times this to shorten
// heads with long awns; 0 leaves the divisor at 1.
double AwnOf(Head head)
{
    switch (head) {
    case Head::TwoRowBarley:
        return 1.9;
    case Head::SixRowBarley:
        return 1.45;
    case Head::AwnedWheat:
        return 0.85;
    case Head::Triticale:
        return 0.8;
    case Head::Rye:
        return 0.7;
    default:
        return 0.0;
    }
}

// How big each head is next to the others: triticale outgrows wheat, rye is
// long and slender, the panicles spread wide.
double SizeOf(Head head)
{
    switch (head) {
    case Head::Sorghum:
        return 0.95;
    case Head::TwoRowBarley:
        return 0.85;
    case Head::SixRowBarley:
        return 0.88;
    case Head::Oats:
        return 1.7;
    case Head::Millet:
        return 1.6;
    case Head::AwnedWheat:
        return 1.0;
    case Head::Triticale:
        return 1.3;
    case Head::Rye:
        return 1.3;
    case Head::AwnlessWheat:
        return 0.95;
    }
    // Reached only by a value without a case above. As the switch has no default label, compilers
    // that warn about unhandled enumerators can point here when a Head is added.
    return 1.0;
}

// Nodding: ripe barley and rye bow their heads, wheat stands up.
double BendOf(Head head)
{
    // These are magnitudes, all positive. Scenes with heads leaning both ways, such as AgainstSky
    // and Sheaf, add the sign themselves.
    switch (head) {
    case Head::TwoRowBarley:
        return 0.35;
    case Head::SixRowBarley:
        return 0.3;
    case Head::Rye:
        return 0.55;
    case Head::Oats:
        return 0.25;
    case Head::Millet:
        return 2.0;
    case Head::Triticale:
        return 0.12;
    default:
        return 0.05;
    }
}

// Replaces the whole content of image, so it has to come before anything else in the scene. The
// backdrop is blurred twice and the neighbouring heads only once, which leaves them recognisable
// in front of it.
void DrawFieldBokeh(QImage& image, Head head, Rng& rng, bool green)
{
    const QColor base = green ? QColor(62, 84, 40) : QColor(120, 104, 58);
    const QColor spots = green ? QColor(150, 160, 80) : QColor(214, 184, 110);
    PaintBokeh(image, base, spots, QColor(255, 244, 200), 60, rng, 40);
    // Out-of-focus neighbours of the subject.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 4; ++i) {
        const double x = rng.Uniform(0.05, 0.95) * kWidth;
        const double y = rng.Uniform(0.35, 0.75) * kHeight;
        const double len = rng.Uniform(120, 220) * SizeOf(head);
        // The stalk starts 20 pixels below the frame so that its cut end never shows.
        DrawStalk(p, QPointF(x + rng.Uniform(-40, 40), kHeight + 20), QPointF(x, y), 8, PaletteOf(head).stalk, 10);
        DrawHead(p, head, QPointF(x, y), rng.Uniform(-0.4, 0.4), len, BendOf(head) * rng.Uniform(0.5, 1.2), rng);
    }
    // The painter must let go of the image before the next line replaces it.
    p.end();
    image = Blurred(image, 14);
}

// Last step of every demonstration photo. Grain follows the vignette so that the darkening does
// not weaken the noise in the corners.
void Finish(QImage& image, std::uint32_t seed, double vignette = 0.28)
{
    AddVignette(image, vignette);
    AddGrain(image, 7.0, seed);
}

// Folder 0: the head filling the frame in front of a blurred field.
QImage CloseUp(Head head, Rng& rng)
{
    QImage image = Canvas(kWidth, kHeight);
    // Sorghum and rye stand before a straw-coloured field, the others before a green one.
    DrawFieldBokeh(image, head, rng, head != Head::Sorghum && head != Head::Rye);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette pal = PaletteOf(head);
    const double awn = AwnOf(head);
    const double bend = BendOf(head);
    // Oats, millet and sorghum have hand-placed positions and lengths; the rest share the default,
    // which leans them to the right from the lower left. In each case the stalk is drawn first, so
    // the head covers the joint.
    switch (head) {
    case Head::Oats:
        DrawStalk(p, QPointF(600, kHeight + 10), QPointF(590, 820), 9, pal.stalk, 0);
        DrawHead(p, head, QPointF(590, 830), 0.05, 760, bend, rng);
        break;
    case Head::Millet:
        DrawStalk(p, QPointF(330, kHeight + 10), QPointF(360, 760), 10, pal.stalk, 5);
        DrawHead(p, head, QPointF(360, 770), 0.25, 820, 2.1, rng);
        break;
    case Head::Sorghum:
        DrawStalk(p, QPointF(620, kHeight + 10), QPointF(600, 760), 22, pal.stalk, 4);
        DrawHead(p, head, QPointF(600, 790), -0.08, 640, 0, rng);
        break;
    default: {
        // Long awns may run out of the frame, as in any close-up.
        const double angle = 0.5;
        // The smallest of three limits: a fixed maximum, the relative size of the head, and room
        // for its awns. Two-row barley gets min(720, 544, 1250 / 2.52) = 496, held back by its
        // awns; rye gets min(720, 832, 801) = 720.
        const double length = std::min({720.0, 640.0 * SizeOf(head), 1250.0 / (1.0 + awn * 0.8)});
        const QPointF base(300, 880);
        DrawStalk(p, QPointF(240, kHeight + 20), base, 13, pal.stalk, -6);
        DrawHead(p, head, base, angle, length, bend * 0.6, rng);
        break;
    }
    }
    p.end();
    return image;
}

// Folder 1: heads from below against the sky, another light.
QImage AgainstSky(Head head, Rng& rng)
{
    QImage image = Canvas(kWidth, kHeight);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    PaintSky(p, QRectF(0, 0, kWidth, kHeight), QColor(52, 110, 190), QColor(190, 214, 236), 7, rng);
    const Palette pal = PaletteOf(head);
    const double awn = AwnOf(head);
    const double bend = BendOf(head);
    struct Stem {
        double x;
        double y;
        double angle;
        double scale;
    };
    // Each entry is the base of a head, its lean in radians (negative to the left) and a scale.
    // The wide or heavy heads get two stems, the others three.
    std::vector<Stem> stems;
    switch (head) {
    case Head::Oats:
        stems = {{360, 880, -0.22, 0.95}, {820, 900, 0.16, 1.1}};
        break;
    case Head::Millet:
        stems = {{240, 700, 0.3, 1.0}, {760, 620, 0.45, 0.9}};
        break;
    case Head::Sorghum:
        stems = {{360, 600, -0.12, 0.8}, {840, 500, 0.1, 0.95}};
        break;
    default:
        stems = {{300, 760, -0.32, 0.85}, {640, 840, 0.04, 1.0}, {960, 780, 0.34, 0.8}};
        break;
    }
    for (const Stem& s : stems) {
        // As in CloseUp, long awns shorten the head: two-row barley gets min(408, 1000 / 2.52) =
        // 397 before the stem's own scale.
        const double length = std::min(480.0 * SizeOf(head), 1000.0 / (1.0 + awn * 0.8)) * s.scale;
        const QPointF base(s.x, s.y);
        // The foot moves against the lean, so stalk and head form one line. An angle of -0.32 puts
        // it about 157 pixels to the right of the base, below the frame.
        DrawStalk(p, QPointF(s.x - std::sin(s.angle) * 500, kHeight + 30), base, head == Head::Sorghum ? 20 : 9,
                  pal.stalk, 8);
        // The bend follows the lean, so heads droop outwards, away from the middle. Millet takes a
        // fixed bend instead; both its stems lean right.
        const double sideBend = (s.angle < 0 ? -1.0 : 1.0) * bend;
        DrawHead(p, head, base, s.angle, length, head == Head::Millet ? 2.0 : sideBend, rng);
    }
    p.end();
    return image;
}

// Folder 2: threshed grains on a table.
QImage Grains(Head head, Rng& rng)
{
    QImage image = Canvas(kWidth, kHeight);
    {
        // The scope ends this painter before the table is blurred. The second painter then draws
        // the heap on the softened table, so only the grains are sharp.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const bool linen = head == Head::Oats || head == Head::Sorghum || head == Head::Rye;
        if (linen) {
            PaintLinen(p, QRectF(0, 0, kWidth, kHeight), QColor(120, 112, 100), rng);
        } else {
            PaintWood(p, QRectF(0, 0, kWidth, kHeight), QColor(112, 72, 44), rng);
        }
        // Warm window light from the upper left.
        QRadialGradient light(QPointF(200, 100), 1200);
        light.setColorAt(0.0, QColor(255, 240, 210, 70));
        // Past the gradient's radius the last colour continues, so the far lower right corner,
        // about 1280 pixels away, gets this full shade.
        light.setColorAt(1.0, QColor(0, 0, 0, 90));
        p.fillRect(image.rect(), light);
    }
    image = Blurred(image, 2);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    DrawGrainHeap(p, head, QRectF(0, 60, kWidth, kHeight - 60), rng);
    p.end();
    return image;
}

// Paints from the tree line down to the bottom of the frame and leaves the sky to the caller. It
// changes the painter's pen and brush without restoring them.
void PaintDistantField(QPainter& p, double horizon, const QColor& crop, Rng& rng)
{
    // Tree line and a far field, soft with distance.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 80; ++i) {
        const double x = rng.Uniform(-50, kWidth + 50);
        const double r = rng.Uniform(14, 40);
        p.setBrush(Mix(QColor(60, 86, 62), QColor(120, 144, 130), rng.Uniform(0, 0.6)));
        p.drawEllipse(QPointF(x, horizon - r * 0.4), r * 1.4, r);
    }
    QLinearGradient g(QPointF(0, horizon - 4), QPointF(0, kHeight));
    g.setColorAt(0.0, Mix(crop, QColor(200, 210, 200), 0.25));
    g.setColorAt(0.3, crop);
    g.setColorAt(1.0, Scaled(crop, 0.75));
    p.setBrush(g);
    // Drawn after the trees and starting 4 pixels above the horizon, the field hides the lower
    // part of their ellipses, so they seem to stand behind it.
    p.drawRect(QRectF(0, horizon - 4, kWidth, kHeight - horizon + 4));
    // Rows of the crop, coarser towards us; the caller blurs them.
    for (int i = 0; i < 5000; ++i) {
        // The power crowds the dabs towards the horizon: half of them fall in the upper third of
        // the field, since 0.5^1.6 is 0.33. There they are also smallest, from 1 pixel up to 10 at
        // the bottom.
        const double depth = std::pow(rng.Unit(), 1.6);
        const double y = horizon + depth * (kHeight - horizon);
        const double x = rng.Uniform(0, kWidth);
        const double size = 1.0 + depth * 9.0;
        p.setBrush(Scaled(crop, rng.Uniform(0.7, 1.25)));
        p.drawEllipse(QPointF(x, y), size * 0.5, size * 1.4);
    }
}

// Folder 3: the whole plant at the edge of a field.
QImage WholePlant(Head head, Rng& rng)
{
    QImage image = Canvas(kWidth, kHeight);
    const Palette pal = PaletteOf(head);
    const double horizon = 520;
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        PaintSky(p, QRectF(0, 0, kWidth, horizon), QColor(70, 126, 200), QColor(206, 222, 236), 5, rng);
        PaintDistantField(p, horizon, Mix(pal.leaf, pal.base, 0.5), rng);
    }
    // Sky and distant field go soft here; soil and plant are drawn afterwards and stay sharp.
    image = Blurred(image, 6);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    PaintSoil(p, QRectF(0, 780, kWidth, 120), QColor(104, 78, 54), rng);
    // Soil edge, softly irregular.
    QPainterPath edge(QPointF(0, 790));
    // The uneven outline runs between 778 and 790, so it breaks up the straight top of the soil at
    // 780. It goes on before the plant, whose foot at 840 lies inside the soil.
    for (int x = 0; x <= kWidth; x += 40) {
        edge.lineTo(x, 784 + rng.Uniform(-6, 6));
    }
    edge.lineTo(kWidth, 800);
    edge.lineTo(0, 800);
    edge.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(92, 70, 48));
    p.drawPath(edge);
    DrawPlant(p, head, QPointF(600, 840), 700, rng);
    p.end();
    return image;
}

// Folder 4: a field of the crop, receding to the horizon.
QImage Field(Head head, Rng& rng)
{
    QImage image = Canvas(kWidth, kHeight);
    const Palette pal = PaletteOf(head);
    const double horizon = 300;
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        PaintSky(p, QRectF(0, 0, kWidth, horizon), QColor(60, 118, 196), QColor(214, 226, 236), 6, rng);
        PaintDistantField(p, horizon, pal.base, rng);
    }
    QImage far = image;
    const int layers = 26;
    // Paints rows from to - 1 in rising order, far to near, so that nearer rows cover farther
    // ones. It draws from the shared rng, so the far call must stay before the near one for the
    // picture to remain the same.
    auto drawLayers = [&](QImage& target, int from, int to) {
        // Lives only for this call; once the lambda returns, the target is free for another
        // painter or a blur.
        QPainter p(&target);
        p.setRenderHint(QPainter::Antialiasing);
        for (int k = from; k < to; ++k) {
            const double f = (k + 1.0) / layers;
            // The power packs rows together near the horizon. Row 0 lies at about 303 and row 25
            // at 1060, below the frame, so the nearest heads rise into view from under the lower
            // edge.
            const double y = horizon + (kHeight + 160 - horizon) * std::pow(f, 1.7);
            // Perspective scale: about 0.016 in the first row and 1.36 in the last. For a head of
            // size 1 that means lengths of roughly 2 and 204 pixels.
            const double s = 0.015 + std::pow((y - horizon) / (kHeight - horizon), 1.25);
            const double length = 150.0 * s * SizeOf(head);
            // The minimum of 4 pixels limits how many heads a far row can hold; by scale alone the
            // first row would be spaced below 1 pixel.
            const double spacing = std::max(4.0, 46.0 * s);
            // The random start left of the frame keeps neighbouring rows from lining up, and
            // running one spacing past the right edge leaves no gap there.
            for (double x = rng.Uniform(-spacing, 0); x < kWidth + spacing; x += spacing * rng.Uniform(0.7, 1.3)) {
                const QPointF base(x, y + rng.Uniform(-0.3, 0.3) * spacing);
                const double angle = rng.Normal(0.06, 0.12);
                if (length < 16.0) {
                    // Far away, a head is a dab of colour on a stroke of stalk,
                    // some in the shade of their neighbours.
                    const QColor c = Scaled(pal.base, rng.Uniform(0.62, 1.12));
                    p.setPen(QPen(Scaled(pal.stalk, rng.Uniform(0.55, 0.9)), std::max(0.6, length * 0.08)));
                    p.drawLine(base, base + QPointF(0, length * 1.6));
                    p.setPen(Qt::NoPen);
                    p.setBrush(c);
                    const QPointF centre = base + Polar(angle, length * 0.5);
                    p.drawEllipse(centre, std::max(0.8, length * 0.2), std::max(1.0, length * 0.5));
                    continue;
                }
                DrawStalk(p, base + QPointF(0, length * 2.0), base, std::max(1.0, length * 0.04), pal.stalk, 0);
                DrawHead(p, head, base, angle, length, BendOf(head) * rng.Uniform(0.6, 1.3), rng);
            }
        }
    };
    // 17 of the 26 rows. Multiplying first matters, as 2 / 3 on its own is 0 in integers.
    const int split = layers * 2 / 3;
    drawLayers(far, 0, split);
    {
        // Air between us and the far rows.
        QPainter p(&far);
        QLinearGradient haze(QPointF(0, horizon - 10), QPointF(0, horizon + 200));
        haze.setColorAt(0.0, QColor(210, 218, 224, 110));
        haze.setColorAt(1.0, QColor(210, 218, 224, 0));
        p.fillRect(QRectF(0, horizon - 10, kWidth, 210), haze);
    }
    // Only sky, distant field and the far rows are blurred. The near rows then go straight onto
    // the result, so they stay sharp and free of haze.
    image = Blurred(far, 2);
    drawLayers(image, split, layers);
    return image;
}

// Folder 5: a sheaf standing in the stubble.
QImage Sheaf(Head head, Rng& rng)
{
    QImage image = Canvas(kWidth, kHeight);
    const Palette pal = PaletteOf(head);
    const double horizon = 540;
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        PaintSky(p, QRectF(0, 0, kWidth, horizon), QColor(86, 132, 196), QColor(232, 222, 200), 6, rng);
        PaintDistantField(p, horizon, QColor(196, 172, 110), rng);
        // Stubble rows.
        for (int i = 0; i < 2600; ++i) {
            const double y = rng.Uniform(horizon, kHeight);
            const double s = (y - horizon) / (kHeight - horizon);
            const double x = rng.Uniform(0, kWidth);
            p.setPen(QPen(Mix(QColor(214, 190, 120), QColor(130, 104, 60), rng.Unit()), 1.0 + 2.5 * s));
            // Stubble grows with nearness, from 4 pixels high at the horizon to 26 at the bottom
            // edge.
            p.drawLine(QPointF(x, y), QPointF(x + rng.Uniform(-3, 3) * s, y - 4 - 22 * s));
        }
    }
    image = Blurred(image, 4);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    const QPointF band(600, 560);
    const double groundY = 850;
    QRadialGradient shadow(QPointF(640, groundY), 300);
    shadow.setColorAt(0.0, QColor(0, 0, 0, 110));
    shadow.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shadow);
    p.drawEllipse(QPointF(640, groundY), 320, 60);

    struct Straw {
        QPointF foot;
        QPointF top;
        double angle;
        double depth;
    };
    std::vector<Straw> straws;
    const int count = 70;
    // u is the place of a straw across the sheaf, from -1 to 1. It spreads the feet by 170 pixels
    // but the waist by only 32, which draws the sheaf in at the band.
    for (int i = 0; i < count; ++i) {
        const double u = rng.Uniform(-1, 1);
        const double depth = rng.Unit();
        const QPointF foot(band.x() + u * 170 + rng.Normal(0, 12), groundY - depth * 30 + rng.Uniform(-6, 6));
        const double spread = u * 0.55 + rng.Normal(0, 0.08);
        const QPointF atBand = band + QPointF(u * 32, 0);
        const QPointF dir = atBand - foot;
        const double len = rng.Uniform(150, 230);
        // The angle is measured as in Polar, 0 up and clockwise positive. For u = 1 without noise,
        // the line from foot to band leans -0.44; 0.3 of that plus 0.55 gives 0.42, so the straw
        // opens outwards again above the band.
        const double a = std::atan2(dir.x(), -dir.y()) * 0.3 + spread;
        straws.push_back({foot, atBand + Polar(a, len), a, depth});
    }
    // Deepest straws first, so nearer ones cover them. The stable sort keeps ties in creation
    // order, where std::sort could order them differently in each library.
    std::stable_sort(straws.begin(), straws.end(), [](const Straw& a, const Straw& b) { return a.depth > b.depth; });
    for (const Straw& s : straws) {
        const QColor c = Scaled(Mix(pal.stalk, QColor(222, 196, 120), 0.45), 0.8 + 0.3 * (1.0 - s.depth));
        QPainterPath path(s.foot);
        // The control point lies at band height with only 12% of the foot's sideways offset, which
        // bends each straw in towards the waist.
        path.quadTo(band + QPointF((s.foot.x() - band.x()) * 0.12, 0), s.top);
        // A wide dark stroke under a narrower light one leaves a rim of 1.25 pixels on either
        // side, so straws stay apart in the bundle.
        p.setPen(QPen(Scaled(c, 0.7), 6.5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        p.setPen(QPen(c, 4.0, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(path);
    }
    // Heads crowd at the top, the back ones first.
    std::vector<size_t> order(straws.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return straws[a].top.y() < straws[b].top.y(); });
    for (const size_t i : order) {
        const Straw& s = straws[i];
        DrawHead(p, head, s.top, s.angle * 1.1, 130 * SizeOf(head), BendOf(head) * (s.angle < 0 ? -1 : 1), rng);
    }
    // The binding: a few twisted straws wound round the waist.
    for (int k = 0; k < 7; ++k) {
        // Offsets from -14 to 13 around the band. These strands come after the straws and heads,
        // so they lie on top of the bundle.
        const double y = -14 + k * 4.5;
        QPainterPath tie(band + QPointF(-46, y - 3));
        tie.cubicTo(band + QPointF(-20, y + 5), band + QPointF(20, y + 5), band + QPointF(48, y - 2));
        p.setPen(QPen(Scaled(QColor(150, 116, 56), 0.75 + 0.07 * (k % 3)), 5, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(tie);
        // Short slanted light strokes along each strand make it look twisted.
        for (double x = -40; x < 44; x += 11) {
            p.setPen(QPen(QColor(230, 200, 130, 120), 1.5));
            p.drawLine(band + QPointF(x, y + 1), band + QPointF(x + 6, y - 2));
        }
    }
    p.end();
    return image;
}

// Folder 6: a maize cob, husks pulled back.
QImage Cob(Kernel kernel, Rng& rng)
{
    QImage image = Canvas(kWidth, kHeight);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        switch (kernel) {
        case Kernel::Dent:
            PaintWood(p, QRectF(0, 0, kWidth, kHeight), QColor(120, 84, 54), rng);
            break;
        case Kernel::Sweet:
            PaintLinen(p, QRectF(0, 0, kWidth, kHeight), QColor(96, 110, 96), rng);
            break;
        case Kernel::Flint:
            PaintWood(p, QRectF(0, 0, kWidth, kHeight), QColor(84, 60, 44), rng);
            break;
        case Kernel::Popcorn:
            PaintLinen(p, QRectF(0, 0, kWidth, kHeight), QColor(132, 92, 72), rng);
            break;
        }
        QRadialGradient light(QPointF(300, 150), 1300);
        light.setColorAt(0.0, QColor(255, 240, 215, 60));
        light.setColorAt(1.0, QColor(0, 0, 0, 110));
        p.fillRect(image.rect(), light);
    }
    image = Blurred(image, 3);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double length = kernel == Kernel::Popcorn ? 760 : 960;
    // Just short of a quarter turn, so the cob points right and slightly upwards. The butt is then
    // the left, lower end: for a length of 960 it lies near (148, 556).
    const double angle = kPi / 2 - 0.18;
    const QPointF centre(620, 470);
    const QPointF axis = Polar(angle, 1.0);
    const QPointF butt = centre - axis * (length / 2);
    // Shadow under the cob.
    QPainterPath shadowPath;
    shadowPath.addEllipse(QPointF(0, 0), length * 0.52, length * 0.13);
    p.save();
    p.translate(centre + QPointF(18, 40));
    // Turns the local x axis onto the cob's axis. QPainter wants degrees and counts from the
    // horizontal, so -0.18 radians becomes about -10 degrees.
    p.rotate((angle - kPi / 2) * 180.0 / kPi);
    QRadialGradient sg(QPointF(0, 0), length * 0.52);
    sg.setColorAt(0.0, QColor(0, 0, 0, 130));
    sg.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(sg);
    p.drawPath(shadowPath);
    p.restore();
    // Husks, peeled back past the butt.
    const QColor husk = kernel == Kernel::Sweet ? QColor(150, 176, 96) : QColor(224, 206, 160);
    for (int i = 0; i < 5; ++i) {
        // Adding pi turns the leaves back past the butt. The five fan out from -0.44 to 0.44
        // radians around that direction, each with a little noise.
        const double a = angle + kPi + (i - 2) * 0.22 + rng.Normal(0, 0.05);
        DrawLeaf(p, butt + axis * 30, a, length * rng.Uniform(0.45, 0.6), length * rng.Uniform(0.13, 0.18),
                 (i - 2) * 0.25, Scaled(husk, rng.Uniform(0.85, 1.05)));
    }
    // The stub of the shank.
    p.setPen(QPen(QColor(120, 100, 66), length * 0.07, Qt::SolidLine, Qt::RoundCap));
    // Husks and shank start 30 pixels inside the butt, and the cob is drawn after them, so their
    // ends are hidden beneath it.
    p.drawLine(butt + axis * 30, butt - axis * (length * 0.05));
    DrawCob(p, kernel, centre, angle, length, rng);
    p.end();
    return image;
}

}  // namespace

// Items from 9 up are always painted as a cob, whatever the folder, which then only affects the
// seeds. For the others, any folder outside 0 to 4 gives the sheaf.
QImage PaintDemoPhoto(int item, int folder)
{
    // Item 3 in folder 5 adds 291 + 65 = 356. Two pictures could share a seed only if their items
    // were at least 13 apart, so widening the item range needs another look at these factors.
    Rng rng(0x7a6e0000u + static_cast<std::uint32_t>(item * 97 + folder * 13));
    QImage image;
    if (item >= 9) {
        image = Cob(KernelOf(item), rng);
    } else {
        const Head head = HeadOf(item);
        switch (folder) {
        case 0:
            image = CloseUp(head, rng);
            break;
        case 1:
            image = AgainstSky(head, rng);
            break;
        case 2:
            image = Grains(head, rng);
            break;
        case 3:
            image = WholePlant(head, rng);
            break;
        case 4:
            image = Field(head, rng);
            break;
        default:
            image = Sheaf(head, rng);
            break;
        }
    }
    // The grain has a seed of its own, so extra draws inside a scene do not change the noise
    // pattern.
    Finish(image, static_cast<std::uint32_t>(item * 31 + folder * 7 + 1));
    return image;
}

// Uses no Rng at all: everything is at fixed places, and the grain seed is constant. Text drawing
// needs a running QGuiApplication.
QImage PaintPlaceholder()
{
    constexpr int kW = 800;
    constexpr int kH = 600;
    QImage image = Canvas(kW, kH);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QRadialGradient bg(QPointF(kW / 2.0, kH * 0.4), kW * 0.75);
    bg.setColorAt(0.0, QColor(84, 86, 90));
    bg.setColorAt(1.0, QColor(36, 37, 40));
    p.fillRect(image.rect(), bg);

    // A camera, crossed out.
    const QColor ink(214, 216, 220);
    const QPointF c(kW / 2.0, 150);
    // Scales the camera and slash around c; the text below does not follow it.
    const double s = 1.0;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ink, 14 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath body;
    body.addRoundedRect(QRectF(c.x() - 130 * s, c.y() - 70 * s, 260 * s, 165 * s), 26 * s, 26 * s);
    QPainterPath hump;
    hump.moveTo(c.x() - 60 * s, c.y() - 70 * s);
    hump.lineTo(c.x() - 40 * s, c.y() - 100 * s);
    hump.lineTo(c.x() + 40 * s, c.y() - 100 * s);
    hump.lineTo(c.x() + 60 * s, c.y() - 70 * s);
    p.drawPath(body);
    p.drawPath(hump);
    p.drawEllipse(QPointF(c.x(), c.y() + 12 * s), 50 * s, 50 * s);
    p.setBrush(ink);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(c.x() + 92 * s, c.y() - 40 * s), 10 * s, 10 * s);
    // The slash has a dark rim so it reads over the outline it crosses.
    const QPointF a(c.x() - 160 * s, c.y() + 130 * s);
    const QPointF b(c.x() + 160 * s, c.y() - 130 * s);
    // The dark stroke is 20 pixels wider than the light one over it, which leaves a rim of 10 on
    // each side.
    p.setPen(QPen(QColor(50, 51, 55), 36 * s, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(a, b);
    p.setPen(QPen(ink, 16 * s, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(a, b);

    // The largest bold type that fits, so it stays legible shrunk to a thumbnail.
    const QStringList lines = {QStringLiteral("Fotografie"), QStringLiteral("není k dispozici")};
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    int pixels = 110;
    // Tries sizes from 110 downwards until the second, longer line is narrower than 740 pixels. If
    // none fits, the font keeps the last size tried, 22.
    for (; pixels > 20; pixels -= 2) {
        font.setPixelSize(pixels);
        const QFontMetricsF m(font);
        if (m.horizontalAdvance(lines[1]) < kW - 60) {
            break;
        }
    }
    p.setFont(font);
    p.setPen(ink);
    const QFontMetricsF m(font);
    double y = 330;
    for (const QString& line : lines) {
        p.drawText(QRectF(0, y, kW, m.height()), Qt::AlignHCenter | Qt::AlignTop, line);
        y += m.height() * 1.02;
    }
    // AddGrain reassigns the image, so painting has to be finished first.
    p.end();
    AddGrain(image, 3.0, 4242);
    return image;
}

}  // namespace zrnomat::art
