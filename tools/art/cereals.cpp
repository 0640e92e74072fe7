// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/art/cereals.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace zrnomat::art {

namespace {

// Paints heads of cereals, whole plants, heaps of loose grain and corn cobs with QPainter.
// DrawPlant lays down leaves with DrawLeaf, then DrawStalk and DrawHead for each stem, and
// DrawHead hands over to the spike, oat, millet or sorghum painter. Crowded subjects are built in
// two passes: pieces are collected with their random variation, then painted back to front,
// because QPainter has no depth of its own. Angles run in radians clockwise from straight up, so
// kPi hangs down and a shape's local -y points along its angle. Randomness comes from the caller's
// Rng, so adding, dropping or reordering draws changes the pictures that follow.
constexpr double kDeg = 180.0 / kPi;

// Light falls from the upper left in every scene.
const QPointF kLight(-0.6, -0.8);

double Dot(QPointF a, QPointF b)
{
    return a.x() * b.x() + a.y() * b.y();
}

// A head's axis, sampled: where it is and which way it points at t in [0, 1].
struct Axis {
    // Both lists are filled in step, one angle per point, at even steps along the length, so the
    // same t addresses both. Angles are kept as accumulated, not wrapped to one turn, which lets
    // AngleAt interpolate them without a jump.
    std::vector<QPointF> points;
    std::vector<double> angles;

    // Interpolates between the two nearest samples; t outside [0, 1] sticks to the ends. There
    // must be at least two points, since with fewer the unsigned size() - 2 wraps round.
    QPointF At(double t) const
    {
        const double f = std::clamp(t, 0.0, 1.0) * static_cast<double>(points.size() - 1);
        // Stopping at the last but one sample keeps i + 1 in range. With 65 points and t = 1, f is
        // 64, i is 63 and r is 1, which gives exactly the last point.
        const auto i = static_cast<size_t>(std::min(f, static_cast<double>(points.size() - 2)));
        const double r = f - static_cast<double>(i);
        return points[i] * (1.0 - r) + points[i + 1] * r;
    }
    double AngleAt(double t) const
    {
        const double f = std::clamp(t, 0.0, 1.0) * static_cast<double>(angles.size() - 1);
        const auto i = static_cast<size_t>(std::min(f, static_cast<double>(angles.size() - 2)));
        const double r = f - static_cast<double>(i);
        return angles[i] * (1.0 - r) + angles[i + 1] * r;
    }
    QPointF End() const { return points.back(); }
};

// The bend grows towards the tip, as a ripe ear nods.
Axis MakeAxis(QPointF base, double angle, double length, double bend, double power = 2.0)
{
    // Walks from the base in 64 equal steps, turning as it goes, so the curve keeps the asked
    // length however strong the bend. A higher power saves the bend for the tip: halfway up, power
    // 2 has applied a quarter of it and power 1.3 about 0.41.
    Axis axis;
    constexpr int kSteps = 64;
    QPointF at = base;
    for (int i = 0; i <= kSteps; ++i) {
        const double t = static_cast<double>(i) / kSteps;
        const double theta = angle + bend * std::pow(t, power);
        // Storing before stepping makes the first point the base itself, and pairs each point with
        // the direction in which the curve leaves it. The step after the last sample is discarded.
        axis.points.push_back(at);
        axis.angles.push_back(theta);
        at += Polar(theta, length / kSteps);
    }
    return axis;
}

// A thin branch that gravity pulls towards the ground as it goes.
Axis MakeHanging(QPointF base, double angle, double length, double gravity)
{
    // Unlike MakeAxis, the turn at each step depends on the current direction: sideways branches
    // turn fastest, and the turning fades as they near the vertical. Left-leaning branches have a
    // negative angle and fall towards -kPi rather than kPi, which DrawOats has to allow for.
    Axis axis;
    constexpr int kSteps = 32;
    QPointF at = base;
    double theta = angle;
    for (int i = 0; i <= kSteps; ++i) {
        axis.points.push_back(at);
        axis.angles.push_back(theta);
        at += Polar(theta, length / kSteps);
        // A branch pointing straight up has sine 0 and would never begin to fall, so a small push
        // is added near the vertical. It is positive, so such a branch tips clockwise. Elsewhere
        // the sine alone counts: at 0.5 rad with gravity 1.3, one step turns it by 1.3 * 0.479 /
        // 32, about 0.019 rad.
        const double pull = std::sin(theta) + (std::abs(std::sin(theta)) < 0.05 ? 0.05 : 0.0);
        theta += gravity * pull / kSteps;
    }
    return axis;
}

void StrokeAxis(QPainter& p, const Axis& axis, double width, const QColor& colour, double until = 1.0)
{
    QPainterPath path(axis.points.front());
    // Rounds down to a whole sample: until = 0.97 on a 65-point axis gives 62, so the line stops
    // two segments short of the tip. A value above 1 would index past the end.
    const auto last = static_cast<size_t>(until * static_cast<double>(axis.points.size() - 1));
    for (size_t i = 1; i <= last; ++i) {
        path.lineTo(axis.points[i]);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
}

// A tapering hair (awn, bristle) along a gently curving path.
void DrawAwn(QPainter& p, QPointF from, double angle, double length, double curve, double width, const QColor& colour)
{
    // Built as a filled outline because a pen has one width along its whole path. The curve
    // argument is the total turn in radians, spread evenly over the steps.
    constexpr int kSteps = 10;
    std::vector<QPointF> left;
    std::vector<QPointF> right;
    QPointF at = from;
    double theta = angle;
    for (int i = 0; i <= kSteps; ++i) {
        const double t = static_cast<double>(i) / kSteps;
        // The hair narrows to 15% of its width at the tip, but not below 0.15 px a side, so it
        // doesn't vanish when antialiased. A width of 1 starts at 0.5 a side and would end at
        // 0.075, so its last part stays at the floor.
        const double half = std::max(0.15, width * 0.5 * (1.0 - 0.85 * t));
        const QPointF normal = Polar(theta + kPi / 2, half);
        left.push_back(at - normal);
        right.push_back(at + normal);
        at += Polar(theta, length / kSteps);
        theta += curve / kSteps;
    }
    QPolygonF polygon;
    for (const QPointF& q : left) {
        polygon << q;
    }
    // The second side is added backwards so that the outline runs up one edge and down the other.
    // In forward order the polygon would cross itself.
    for (auto it = right.rbegin(); it != right.rend(); ++it) {
        polygon << *it;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(polygon);
}

// One floret or grain seen side on: a lens shaded across its width.
void DrawLens(QPainter& p, QPointF centre, double angle, double length, double width, const Palette& pal,
              double bluntness, double tone, bool veins)
{
    // The lens is drawn about its own centre, length along local y and width along local x, so
    // gradient, keel and gloss can be written without trigonometry. rotate() wants degrees, hence
    // kDeg. The restore at the end undoes the transform for the next lens.
    p.save();
    p.translate(centre);
    p.rotate(angle * kDeg);
    const QPainterPath path = LensPath(length, width, bluntness);
    const bool plusSideLit = Dot(Polar(angle + kPi / 2, 1.0), kLight) < 0.0;
    const QColor lit = Scaled(pal.light, tone);
    const QColor mid = Scaled(pal.base, tone);
    const QColor shade = Scaled(pal.dark, tone);
    QLinearGradient g(QPointF(-width / 2, 0), QPointF(width / 2, 0));
    g.setColorAt(0.0, plusSideLit ? shade : lit);
    g.setColorAt(0.45, mid);
    g.setColorAt(1.0, plusSideLit ? lit : shade);
    // Outline width follows the size of the lens but is held at 0.5 px or more, so that small
    // heads still show separate grains.
    p.setPen(QPen(WithAlpha(Scaled(pal.dark, 0.7), 120), std::max(0.5, width * 0.03)));
    p.setBrush(g);
    p.drawPath(path);
    if (veins) {
        p.setPen(QPen(WithAlpha(Scaled(pal.dark, 0.8), 80), std::max(0.4, width * 0.03)));
        // The glume's keel, off centre towards the shaded side.
        const double side = plusSideLit ? -1.0 : 1.0;
        QPainterPath keel(QPointF(0, -length * 0.45));
        keel.quadTo(QPointF(side * width * 0.18, 0), QPointF(side * width * 0.05, length * 0.4));
        p.setBrush(Qt::NoBrush);
        p.drawPath(keel);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(WithAlpha(Scaled(pal.light, 1.25), 70));
    const double hx = (plusSideLit ? 1.0 : -1.0) * width * 0.18;
    p.drawEllipse(QPointF(hx, -length * 0.08), width * 0.1, length * 0.22);
    p.restore();
}

// A round glossy grain.
void DrawSphere(QPainter& p, QPointF centre, double radius, const QColor& colour, double gloss)
{
    // The gradient is centred on the highlight, not on the grain. The far rim lies about 1.53
    // radii from there, beyond the gradient's 1.35, so the lower right edge gets the darkest
    // colour, while the near rim is only a third of the way along.
    QRadialGradient g(centre + QPointF(-radius * 0.35, -radius * 0.4), radius * 1.35);
    g.setColorAt(0.0, Scaled(colour, 1.0 + 0.45 * gloss));
    g.setColorAt(0.25, Scaled(colour, 1.05));
    g.setColorAt(0.75, colour);
    g.setColorAt(1.0, Scaled(colour, 0.55));
    p.setPen(QPen(WithAlpha(Scaled(colour, 0.45), 150), std::max(0.4, radius * 0.06)));
    p.setBrush(g);
    p.drawEllipse(centre, radius, radius);
    // Gloss is meant to run from 0 to 1: it sets both the brightness of the gradient's centre and
    // the opacity of the white spot. At 0.75 the centre is scaled by about 1.34 and the spot has
    // alpha 150; at 0 there is no spot.
    if (gloss > 0.0) {
        p.setPen(Qt::NoPen);
        p.setBrush(WithAlpha(QColor(255, 255, 245), static_cast<int>(200 * gloss)));
        p.drawEllipse(centre + QPointF(-radius * 0.35, -radius * 0.4), radius * 0.22, radius * 0.16);
    }
}

// ---- spikes: barley, wheat, triticale, rye --------------------------------

struct SpikeShape {
    // Spikelet positions along the axis, placed on alternate sides. It must be at least 2, because
    // DrawSpike divides by nodes - 1.
    int nodes = 20;
    double floretLength = 0.16;  // relative to the head's length
    // Relative to the head's length as well, as are offset, awn and awnWidth, so one shape serves
    // at any size.
    double floretWidth = 0.07;
    int florets = 1;           // per spikelet, fanned out
    double fan = 0.0;          // radians between florets
    double divergence = 0.3;   // spikelet off the axis
    double offset = 0.02;      // spikelet base off the axis
    double awn = 0.0;          // awn length; 0 is awnless
    // At 0 the awn would carry on in its floret's own direction; values between blend the two
    // angles.
    double awnConverge = 0.7;  // 1 is parallel to the axis
    double awnWidth = 0.007;
    double bluntness = 0.55;
    // Gives each node two placings on its side instead of one, the extra one set farther out.
    bool sixRow = false;
    double topSwell = 0.0;  // club-shaped ears fatten towards the top
};

// Holds the proportions that tell the spikes apart. A head without a case here gets the defaults
// above: one floret per spikelet and no awns.
SpikeShape ShapeOf(Head head)
{
    SpikeShape s;
    switch (head) {
    case Head::TwoRowBarley:
        s.nodes = 26;
        s.floretLength = 0.15;
        s.floretWidth = 0.062;
        s.divergence = 0.2;
        s.offset = 0.016;
        s.awn = 1.9;
        s.awnConverge = 0.92;
        s.awnWidth = 0.0065;
        s.bluntness = 0.45;
        break;
    case Head::SixRowBarley:
        s.nodes = 22;
        s.floretLength = 0.15;
        s.floretWidth = 0.062;
        s.divergence = 0.16;
        s.offset = 0.02;
        s.awn = 1.45;
        s.awnConverge = 0.72;
        s.awnWidth = 0.006;
        s.bluntness = 0.45;
        s.sixRow = true;
        break;
    case Head::AwnedWheat:
        s.nodes = 18;
        s.floretLength = 0.165;
        s.floretWidth = 0.082;
        s.florets = 3;
        s.fan = 0.26;
        s.divergence = 0.46;
        s.offset = 0.025;
        s.awn = 0.85;
        s.awnConverge = 0.5;
        s.awnWidth = 0.0055;
        s.bluntness = 0.5;
        break;
    case Head::Triticale:
        s.nodes = 22;
        s.floretLength = 0.16;
        s.floretWidth = 0.078;
        s.florets = 3;
        s.fan = 0.28;
        s.divergence = 0.44;
        s.offset = 0.03;
        s.awn = 0.8;
        s.awnConverge = 0.55;
        s.awnWidth = 0.005;
        s.bluntness = 0.5;
        break;
    case Head::Rye:
        s.nodes = 36;
        s.floretLength = 0.095;
        s.floretWidth = 0.04;
        s.florets = 2;
        s.fan = 0.22;
        s.divergence = 0.34;
        s.offset = 0.014;
        s.awn = 0.7;
        s.awnConverge = 0.82;
        s.awnWidth = 0.0045;
        s.bluntness = 0.5;
        break;
    case Head::AwnlessWheat:
        s.nodes = 17;
        s.floretLength = 0.18;
        s.floretWidth = 0.095;
        s.florets = 3;
        s.fan = 0.27;
        s.divergence = 0.5;
        s.offset = 0.03;
        // Exactly zero matters: DrawSpike compares with 0.0 to leave out the awns and to add the
        // short points at the top.
        s.awn = 0.0;
        s.bluntness = 0.62;
        s.topSwell = 0.18;
        break;
    default:
        break;
    }
    return s;
}

// First works out every floret and awn, drawing on rng, and only then paints: awns, the stem
// through the ear, florets from the top down, and last the short points of awnless ears. Because
// painting uses no random numbers, the paint order can be changed without altering the shapes.
void DrawSpike(QPainter& p, Head head, QPointF base, double angle, double length, double bend, Rng& rng)
{
    const SpikeShape s = ShapeOf(head);
    const Palette pal = PaletteOf(head);
    const Axis axis = MakeAxis(base, angle, length, bend);

    struct Floret {
        QPointF centre;
        double angle;
        double length;
        double width;
        double tone;
        int order;
    };
    std::vector<Floret> florets;
    struct Awn {
        QPointF from;
        double angle;
        double length;
        double curve;
        double tone;
    };
    std::vector<Awn> awns;

    for (int i = 0; i < s.nodes; ++i) {
        // Runs from 0.02 to 0.97, which matches the point where the stem line is cut off below, so
        // the line doesn't stick out past the top spikelets.
        const double t = 0.02 + 0.95 * i / (s.nodes - 1.0);
        const double side = (i % 2 == 0) ? -1.0 : 1.0;
        // Spikelets are smaller at both ends of the ear.
        double size = std::min(1.0, 0.62 + t * 2.2) * (1.0 - 0.38 * std::pow(t, 3.0)) + s.topSwell * std::pow(t, 1.5);
        // Before this jitter the size is about 0.66 at the lowest node, reaches nearly 1 around t
        // = 0.17 and falls to about 0.65 at the top. Awnless wheat's topSwell of 0.18 lifts that
        // last value to about 0.83, which gives the club shape.
        size *= rng.Uniform(0.94, 1.05);
        const double axisAngle = axis.AngleAt(t);
        const QPointF at = axis.At(t);

        struct Place {
            double offset;
            double divergence;
            double size;
        };
        std::vector<Place> places;
        if (s.sixRow) {
            // The outer floret comes first, so the inner one is painted over it. With an offset of
            // 0.02 it sits at 0.068 of the head's length from the axis and leans out by 0.5 rad
            // instead of 0.16.
            places = {{s.offset * 3.4, s.divergence + 0.34, 0.9}, {s.offset, s.divergence, 1.0}};
        } else {
            places = {{s.offset, s.divergence, 1.0}};
        }
        for (const Place& place : places) {
            const double dir = axisAngle + side * place.divergence + rng.Normal(0, 0.03);
            // Moves sideways, at right angles to the axis, so that spikelets sit on the surface of
            // the stem and follow it where the ear bends.
            const QPointF root = at + Polar(axisAngle + kPi / 2, side * place.offset * length);
            const double fl = s.floretLength * length * size * place.size;
            const double fw = s.floretWidth * length * size * place.size;
            for (int f = 0; f < s.florets; ++f) {
                // Outer florets first so the middle one lies on top.
                const int k = (f % 2 == 0) ? f / 2 : s.florets - 1 - f / 2;
                // Spreads the florets evenly about dir. With three florets and a fan of 0.26 they
                // point at -0.26, 0 and +0.26 from it, and the loop visits them as k = 0, 2, 1.
                const double fanAngle = dir + (k - (s.florets - 1) / 2.0) * s.fan;
                // The middle floret is larger and pushed farther out. With two florets the integer
                // division picks k = 0, so rye's pair is uneven: one is scaled by 1.06 and the
                // other by 0.95.
                const bool middle = k == (s.florets - 1) / 2 && s.florets > 1;
                const double reach = middle ? 0.6 : 0.48;
                // The lens is placed by its centre, so a reach of 0.48 puts its lower end close to
                // the root, while 0.6 lets the middle floret stand out beyond its neighbours.
                const QPointF centre = root + Polar(fanAngle, fl * reach);
                const double tone = rng.Uniform(0.93, 1.06) * (0.96 + 0.06 * t);
                const double grow = s.florets > 1 ? (middle ? 1.06 : 0.95) : 1.0;
                florets.push_back({centre, fanAngle, fl * grow, fw * grow, tone, i});
                // In three-floret spikelets only the two outer ones carry awns; with one or two
                // florets, each does.
                const bool awned = s.awn > 0.0 && (s.florets < 3 || k != 1);
                if (awned) {
                    // For two-row barley, with 0.92, a floret leaning 0.2 rad off the axis gets an
                    // awn only 0.016 rad off it, before the jitter, so the awns form a narrow
                    // brush. Awned wheat's 0.5 lets them spread.
                    const double awnAngle =
                        fanAngle * (1.0 - s.awnConverge) + axisAngle * s.awnConverge + rng.Normal(0, 0.025);
                    // Awns of the lowest spikelets stay shorter.
                    const double awnLength = s.awn * length * rng.Uniform(0.82, 1.05) * std::min(1.0, 0.55 + t * 1.5);
                    // The awn starts just inside the floret's tip, and the floret painted later
                    // hides the joint. The length factor grows from 0.58 at the lowest node to 1
                    // at t = 0.3. A share of the ear's bend is passed on, so the awns curve with
                    // it.
                    awns.push_back({centre + Polar(fanAngle, fl * 0.45), awnAngle, awnLength,
                                    bend * 0.35 + rng.Normal(0, 0.03), tone});
                }
            }
        }
    }

    // Awns go down first so that the florets cover their lower ends.
    for (const Awn& a : awns) {
        DrawAwn(p, a.from, a.angle, a.length, a.curve, std::max(0.7, s.awnWidth * length),
                WithAlpha(Scaled(pal.awn, a.tone), 225));
    }
    StrokeAxis(p, axis, std::max(1.0, length * 0.008), Scaled(pal.dark, 0.9), 0.97);
    // Higher spikelets sit behind the lower ones.
    std::stable_sort(florets.begin(), florets.end(),
                     [](const Floret& a, const Floret& b) { return a.order > b.order; });
    // The sort placed the highest node first, so lower florets overlap the bases of those above.
    // It has to be a stable sort: florets of one node share the same order value and must keep the
    // outer-before-middle sequence in which they were added.
    for (const Floret& f : florets) {
        // The keel line is left out on florets of 12 px or less, where it would only muddy the
        // shading.
        DrawLens(p, f.centre, f.angle, f.length, f.width, pal, s.bluntness, f.tone, f.length > 12.0);
    }
    if (s.awn == 0.0) {
        // Awnless wheat still ends its top spikelets in short points.
        for (size_t i = 0; i < florets.size(); ++i) {
            const Floret& f = florets[i];
            // Covers the top four nodes, 13 to 16 of awnless wheat's 17. These points are painted
            // over the finished florets, starting near each one's tip.
            if (f.order >= s.nodes - 4) {
                DrawAwn(p, f.centre + Polar(f.angle, f.length * 0.45), f.angle, f.length * 0.18, 0.0,
                        std::max(0.6, f.width * 0.09), Scaled(pal.awn, f.tone));
            }
        }
    }
}

// ---- panicles: oats, millet, sorghum ------------------------------------------

void DrawOatSpikelet(QPainter& p, QPointF hang, double angle, double length, const Palette& pal, Rng& rng)
{
    // Two papery glumes hanging like a lantern, the grain showing through.
    const double width = length * 0.36;
    // The two glumes share the hanging point and open by this angle to either side. The second is
    // painted over the first, and both are slightly transparent so that the overlap shows.
    const double spread = rng.Uniform(0.08, 0.2);
    for (const double side : {-1.0, 1.0}) {
        const double a = angle + side * spread;
        const QPointF centre = hang + Polar(a, length * 0.5);
        p.save();
        p.translate(centre);
        p.rotate(a * kDeg);
        const QPainterPath glume = LensPath(length, width, 0.42);
        QLinearGradient g(QPointF(-width / 2, 0), QPointF(width / 2, 0));
        const double tone = rng.Uniform(0.92, 1.05);
        g.setColorAt(0.0, WithAlpha(Scaled(pal.light, tone), 225));
        g.setColorAt(0.6, WithAlpha(Scaled(pal.base, tone), 215));
        g.setColorAt(1.0, WithAlpha(Scaled(pal.dark, tone), 225));
        p.setPen(QPen(WithAlpha(Scaled(pal.dark, 0.8), 180), std::max(0.5, width * 0.04)));
        p.setBrush(g);
        p.drawPath(glume);
        p.setPen(Qt::NoPen);
        p.setBrush(WithAlpha(Scaled(pal.dark, 0.85), 70));
        // The grain is a faint dark lens laid over the glume. Local +y points back to the stalk,
        // so the shift puts the grain nearer to where the spikelet hangs.
        p.drawPath(LensPath(length * 0.6, width * 0.45, 0.6).translated(0, length * 0.12));
        p.setPen(QPen(WithAlpha(Scaled(pal.dark, 0.75), 90), std::max(0.4, width * 0.03)));
        for (const double vx : {-0.22, 0.0, 0.22}) {
            p.drawLine(QPointF(vx * width, -length * 0.35), QPointF(vx * width * 0.6, length * 0.4));
        }
        p.restore();
    }
    if (rng.Chance(0.35)) {
        // A dark, kneed awn sticks out of some spikelets.
        const QPointF from = hang + Polar(angle, length * 0.55);
        const double a1 = angle + rng.Uniform(0.5, 0.9) * (rng.Chance(0.5) ? 1 : -1);
        DrawAwn(p, from, a1, length * 0.35, 0.0, std::max(0.6, length * 0.025), WithAlpha(QColor(95, 75, 45), 200));
        // The second piece starts where the first ends and turns by 0.9 rad, which makes the knee.
        // It is thinner, so the awn still seems to taper.
        DrawAwn(p, from + Polar(a1, length * 0.35), a1 + 0.9, length * 0.4, 0.0, std::max(0.5, length * 0.018),
                WithAlpha(QColor(110, 90, 55), 190));
    }
}

// Stalks are painted as soon as they are worked out, but spikelets are only noted down and painted
// at the end, so that no later branch crosses over them.
void DrawOats(QPainter& p, QPointF base, double angle, double length, double bend, Rng& rng)
{
    const Palette pal = PaletteOf(Head::Oats);
    const Axis axis = MakeAxis(base, angle, length, bend, 1.5);
    const double stem = std::max(0.8, length * 0.008);
    StrokeAxis(p, axis, stem * 1.6, pal.stalk);

    // The three tables belong together, one entry per whorl from the bottom up, and the loop's 7
    // is their length. A whorl's height is a fraction of the axis and a branch's length a fraction
    // of the head, shrinking upwards for the pyramid outline.
    const double whorls[] = {0.08, 0.26, 0.43, 0.58, 0.72, 0.84, 0.93};
    const int branchCounts[] = {4, 4, 3, 3, 3, 2, 2};
    const double branchLengths[] = {0.5, 0.46, 0.4, 0.34, 0.26, 0.18, 0.11};
    struct Hanging {
        QPointF at;
        double angle;
    };
    std::vector<Hanging> spikelets;
    for (int w = 0; w < 7; ++w) {
        const QPointF node = axis.At(whorls[w]);
        const double axisAngle = axis.AngleAt(whorls[w]);
        for (int b = 0; b < branchCounts[w]; ++b) {
            // Adding w makes successive whorls begin on opposite sides, so the odd branch of a
            // three-branch whorl doesn't fall on the same side each time.
            const double side = (b + w) % 2 == 0 ? 1.0 : -1.0;
            const double out = rng.Uniform(0.45, 1.05);
            const double bl = branchLengths[w] * length * rng.Uniform(0.75, 1.1);
            const Axis branch = MakeHanging(node, axisAngle + side * out, bl, 1.3);
            StrokeAxis(p, branch, stem, pal.stalk);
            spikelets.push_back({branch.End(), branch.AngleAt(1.0) + side * 0.6});
            // Side branchlets carry further spikelets on short stalks.
            const int twigs = bl > length * 0.2 ? 3 : 1;
            // Long branches, over a fifth of the head's length, get three twigs and shorter ones
            // get one, so that the crowded top isn't overfilled. Twigs start between 0.35 and 0.85
            // of the branch, leaving its base bare.
            for (int k = 0; k < twigs; ++k) {
                const double t = rng.Uniform(0.35, 0.85);
                const double twigAngle = branch.AngleAt(t) + side * rng.Uniform(0.3, 0.8);
                const Axis twig = MakeHanging(branch.At(t), twigAngle, length * rng.Uniform(0.05, 0.1), 2.0);
                StrokeAxis(p, twig, stem * 0.8, pal.stalk);
                spikelets.push_back({twig.End(), kPi + side * rng.Uniform(0.05, 0.45)});
            }
        }
    }
    spikelets.push_back({axis.End(), axis.AngleAt(1.0) + kPi * 0.85});
    for (const Hanging& h : spikelets) {
        // Spikelets hang from their stalks: mostly downwards.
        double a = h.angle;
        // Branches on the left arrive with negative angles and must be brought round before the
        // blend with kPi below. For example -2.5 becomes 3.78 and blends to 3.40, close to
        // straight down; unwrapped it would give 0.88, pointing up and to the right.
        while (a > kPi * 1.5) {
            a -= 2 * kPi;
        }
        while (a < -kPi * 0.5) {
            a += 2 * kPi;
        }
        // Takes 40% of the stalk's direction and 60% of straight down. After the wrapping above,
        // the result lies between 0.4 and 1.2 times kPi, before the small jitter.
        a = a * 0.4 + kPi * 0.6;
        DrawOatSpikelet(p, h.at, a + rng.Normal(0, 0.12), length * rng.Uniform(0.085, 0.105), pal, rng);
    }
}

void DrawMillet(QPainter& p, QPointF base, double angle, double length, double bend, Rng& rng)
{
    const Palette pal = PaletteOf(Head::Millet);
    // The panicle rises, then arches over and its branches hang like a tail.
    const double arch = bend == 0.0 ? 2.0 : bend;
    // The main axis takes only half of the asked length, and the drooping branches fill out the
    // rest. A bend of 0 is replaced by 2.0 above, so this head can't be drawn straight.
    const Axis axis = MakeAxis(base, angle, length * 0.5, arch, 1.3);
    const double stem = std::max(0.8, length * 0.006);
    StrokeAxis(p, axis, stem * 2.2, pal.stalk);

    struct Branch {
        Axis axis;
        double depth;
    };
    std::vector<Branch> branches;
    const int count = 30;
    // Branches lean mostly to the side towards which the axis arches: out runs from -0.25 to 0.55
    // rad, mirrored when the arch is negative.
    const double side = arch >= 0 ? 1.0 : -1.0;
    for (int b = 0; b < count; ++b) {
        const double t = 0.25 + 0.75 * b / (count - 1.0);
        const double axisAngle = axis.AngleAt(t);
        const double out = rng.Uniform(-0.25, 0.55) * side;
        // Branches shorten towards the tip, from a factor of about 1.04 at the lowest to 0.7 at
        // the last, which draws the tail together.
        const double bl = length * rng.Uniform(0.3, 0.5) * (1.15 - 0.45 * t);
        branches.push_back({MakeHanging(axis.At(t), axisAngle + out, bl, 1.7), rng.Unit()});
    }
    // Depth is a random number, not a position. It fixes the paint order and the shading together,
    // so branches that end up behind are also the darker ones.
    std::stable_sort(branches.begin(), branches.end(),
                     [](const Branch& a, const Branch& b) { return a.depth < b.depth; });
    const double radius = length * 0.0105;
    for (const Branch& branch : branches) {
        StrokeAxis(p, branch.axis, stem * 0.8, Scaled(pal.stalk, 0.8));
        // Grains sit on short stalks along each branch, sparse near its base;
        // the far branches are in shade.
        for (double u = 0.2; u <= 1.0; u += 0.035) {
            const QPointF at = branch.axis.At(u);
            const double a = branch.axis.AngleAt(u);
            // One grain per step up to 0.45 of the branch and two beyond, one on either side,
            // which thickens the outer part.
            const int pair = u > 0.45 ? 2 : 1;
            for (int k = 0; k < pair; ++k) {
                const double s = (k == 0 ? 1.0 : -1.0) * rng.Uniform(0.8, 1.6);
                const double tone = rng.Uniform(0.85, 1.1);
                // The weight runs from 0.45 for the farthest branch to almost 1 for the nearest,
                // moving from the dark tone to the grain's own colour.
                const QColor c = Mix(Scaled(pal.dark, 1.2), Scaled(pal.base, tone), 0.45 + 0.55 * branch.depth);
                DrawSphere(p, at + Polar(a + kPi / 2, s * radius) + Polar(a, rng.Normal(0, radius * 0.4)),
                           radius * rng.Uniform(0.85, 1.1), c, 0.75);
            }
        }
    }
}

void DrawSorghum(QPainter& p, QPointF base, double angle, double length, Rng& rng)
{
    const Palette pal = PaletteOf(Head::Sorghum);
    // The two unit vectors form the head's own frame. Positions below are written in it, so a
    // leaning head needs no painter transform, and the grains' highlights stay at the upper left.
    const QPointF up = Polar(angle, 1.0);
    const QPointF across = Polar(angle + kPi / 2, 1.0);
    const QPointF centre = base + up * (length * 0.5);
    const double a = length * 0.26;  // half width
    const double b = length * 0.5;   // half height

    // The short branches show only at the base of the head.
    p.setPen(QPen(pal.stalk, std::max(1.0, length * 0.02), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(base - up * (length * 0.02), base + up * (length * 0.3));
    for (int i = 0; i < 9; ++i) {
        const double t = rng.Uniform(0.02, 0.3);
        const double s = rng.Uniform(-1, 1);
        p.setPen(QPen(Scaled(pal.stalk, 0.9), std::max(0.7, length * 0.008), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(base + up * (length * t), base + up * (length * (t + 0.12)) + across * (s * a * 0.8));
    }

    struct Grain {
        QPointF at;
        double z;
        double lit;
        double radius;
        double tone;
    };
    std::vector<Grain> grains;
    const double r = length * 0.028;
    // Grains crowd in clusters at the branch ends: a lumpy but closed surface.
    std::vector<std::array<double, 3>> lumps;
    // Picks 40 random directions spread evenly over a sphere. A uniform height v with a ring of
    // radius sqrt(1 - v * v) does this; two uniform angles would crowd the poles.
    for (int i = 0; i < 40; ++i) {
        const double v = rng.Uniform(-1, 1);
        const double theta = rng.Uniform(0, 2 * kPi);
        const double ring = std::sqrt(1.0 - v * v);
        lumps.push_back({std::cos(theta) * ring, v, std::sin(theta) * ring});
    }
    // Finds the cosine of the angle to the nearest lump; the high power keeps each bump narrow. On
    // a lump the factor is 1.04, at 20 degrees from it about 0.97, and far from any it settles at
    // 0.9.
    auto lumpiness = [&](double x, double y, double z) {
        double best = 0.0;
        for (const auto& l : lumps) {
            best = std::max(best, x * l[0] + y * l[1] + z * l[2]);
        }
        return 0.9 + 0.14 * std::pow(best, 12.0);
    };
    // Enough grain discs to cover the outline 2.6 times, which closes the surface despite random
    // placing. The head's length cancels out, so the count is 431 at any size.
    const int count = static_cast<int>(2.6 * a * b / (r * r));
    for (int k = 0; k < count; ++k) {
        // Uniform over the visible half of the ellipsoid's outline.
        double x = 0.0;
        double y = 0.0;
        // Draws again until the point falls inside the unit circle, which about 79% of tries do.
        // That gives an even spread with no crowding at the centre.
        do {
            x = rng.Uniform(-1, 1);
            y = rng.Uniform(-1, 1);
        } while (x * x + y * y > 1.0);
        // Lifts the point onto the front of a unit sphere, so (x, y, z) is also the surface normal
        // used for the light. The back half is not generated.
        const double z = std::sqrt(std::max(0.0, 1.0 - x * x - y * y));
        const double bump = lumpiness(x, y, z);
        // Dot product with a unit vector pointing left, up and towards the viewer; y grows
        // downwards here, hence the minus sign.
        const double lit = std::clamp(-0.45 * x - 0.5 * y + 0.74 * z, -1.0, 1.0);
        // An egg rather than a ball: narrower at the top.
        const double narrowing = 1.0 - 0.2 * std::max(0.0, y);
        // The bump scales the depth as well as the position, so grains on a lump also come forward
        // in the sort and cover those in the hollows.
        grains.push_back({centre + across * (x * a * narrowing * bump) - up * (y * b * bump), z * bump, lit,
                          r * rng.Uniform(0.82, 1.1), rng.Uniform(0.85, 1.12)});
    }
    // Dark depths between the grains.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(64, 30, 18));
    p.drawEllipse(centre, a * 0.95, b * 0.95);
    // Deepest first, so that grains nearer the viewer overlap those towards the rim.
    std::stable_sort(grains.begin(), grains.end(), [](const Grain& g1, const Grain& g2) { return g1.z < g2.z; });
    for (const Grain& g : grains) {
        // Brightness combines the light with a little for depth: an edge grain with lit = 0 and z
        // = 0 gets 0.775, and one fully lit at z = 1 gets 1.15.
        const double shade = 0.5 + 0.55 * (g.lit + 1.0) / 2.0 + 0.1 * g.z;
        const QColor c = Scaled(Mix(pal.base, pal.dark, 0.6 - 0.5 * g.tone), shade * g.tone);
        // The dark glumes peek out from under each grain.
        p.setPen(Qt::NoPen);
        p.setBrush(WithAlpha(QColor(56, 32, 18), 170));
        p.drawEllipse(g.at + QPointF(g.radius * 0.35, g.radius * 0.6), g.radius * 0.75, g.radius * 0.5);
        DrawSphere(p, g.at, g.radius, c, 0.5);
    }
}

// ---- grains ---------------------------------------------------------------

struct GrainLook {
    // Round grains use length as their diameter, and DrawLooseGrain skips the crease, skew and
    // wrinkles for them.
    bool round = false;
    double length = 50;  // px at scale 1
    double width = 24;
    double pointiness = 0.3;
    QColor light;
    QColor base;
    QColor dark;
    bool crease = true;
    double gloss = 0.2;
    // Greatest skew, halved when it is applied; each grain draws its own amount to either side.
    double crooked = 0.0;
    // Multiplied by 4 and cut to a whole number of lines, so 0.8 gives 3 and anything below 0.25
    // gives none.
    double wrinkles = 0.0;
};

// The colours here are separate from PaletteOf, which describes the growing head. Lengths and
// widths are pixels at scale 1, and DrawGrainHeap also works out from them how many grains it
// needs.
GrainLook GrainOf(Head head)
{
    GrainLook g;
    switch (head) {
    case Head::Sorghum:
        g.round = true;
        g.length = g.width = 30;
        g.light = QColor(214, 128, 82);
        g.base = QColor(168, 78, 42);
        g.dark = QColor(96, 40, 22);
        g.gloss = 0.6;
        break;
    case Head::TwoRowBarley:
        g.length = 62;
        g.width = 25;
        g.pointiness = 0.55;
        g.light = QColor(246, 226, 170);
        g.base = QColor(222, 190, 118);
        g.dark = QColor(150, 116, 60);
        break;
    case Head::SixRowBarley:
        g.length = 56;
        g.width = 22;
        g.pointiness = 0.55;
        g.light = QColor(238, 214, 150);
        g.base = QColor(210, 176, 104);
        g.dark = QColor(138, 104, 52);
        g.crooked = 0.35;
        break;
    case Head::Oats:
        g.length = 72;
        g.width = 19;
        g.pointiness = 0.7;
        g.light = QColor(250, 244, 214);
        g.base = QColor(228, 214, 164);
        g.dark = QColor(160, 146, 96);
        g.crease = false;
        break;
    case Head::Millet:
        g.round = true;
        g.length = g.width = 17;
        g.light = QColor(255, 238, 170);
        g.base = QColor(236, 196, 98);
        g.dark = QColor(170, 120, 40);
        g.gloss = 0.85;
        break;
    case Head::AwnedWheat:
    case Head::AwnlessWheat:
        g.length = 48;
        g.width = 30;
        g.pointiness = 0.15;
        g.light = QColor(234, 178, 112);
        g.base = QColor(196, 130, 64);
        g.dark = QColor(124, 72, 30);
        g.gloss = 0.3;
        break;
    case Head::Triticale:
        g.length = 62;
        g.width = 27;
        g.pointiness = 0.3;
        g.light = QColor(222, 172, 118);
        g.base = QColor(180, 124, 72);
        g.dark = QColor(110, 70, 36);
        g.wrinkles = 0.8;
        break;
    case Head::Rye:
        g.length = 58;
        g.width = 18;
        g.pointiness = 0.35;
        g.light = QColor(190, 188, 150);
        g.base = QColor(142, 140, 102);
        g.dark = QColor(86, 84, 60);
        g.gloss = 0.25;
        break;
    }
    return g;
}

void DrawLooseGrain(QPainter& p, const GrainLook& g, QPointF at, double angle, double scale, double tone, Rng& rng)
{
    const double length = g.length * scale;
    const double width = g.width * scale;
    // A soft shadow on whatever the grain lies on.
    p.setPen(Qt::NoPen);
    QRadialGradient shadow(at + QPointF(width * 0.25, width * 0.3), length * 0.6);
    shadow.setColorAt(0.0, QColor(0, 0, 0, 90));
    shadow.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.setBrush(shadow);
    p.drawEllipse(at + QPointF(width * 0.25, width * 0.3), length * 0.6, length * 0.6);

    const QColor base = Scaled(g.base, tone);
    // Round grains are painted in the caller's coordinates and return before the save() below, so
    // there is nothing to restore on this path.
    if (g.round) {
        DrawSphere(p, at, length / 2, base, g.gloss);
        // A small pale germ scar.
        p.setPen(Qt::NoPen);
        p.setBrush(WithAlpha(Scaled(g.light, tone), 120));
        p.drawEllipse(at + Polar(angle, length * 0.22), length * 0.12, length * 0.08);
        return;
    }
    p.save();
    p.translate(at);
    p.rotate(angle * kDeg);
    if (g.crooked > 0.0) {
        // Slides the grain's ends sideways in opposite directions. For six-row barley the factor
        // lies within 0.175 either way; the other grains have crooked = 0 and take no random
        // number here.
        p.shear(rng.Uniform(-g.crooked, g.crooked) * 0.5, 0);
    }
    const QPainterPath path = GrainPath(length, width, g.pointiness);
    QRadialGradient fill(QPointF(-width * 0.2, -length * 0.15), length * 0.75);
    fill.setColorAt(0.0, Scaled(g.light, tone));
    fill.setColorAt(0.45, base);
    fill.setColorAt(1.0, Scaled(g.dark, tone));
    p.setPen(QPen(WithAlpha(Scaled(g.dark, 0.75), 180), std::max(0.5, width * 0.04)));
    p.setBrush(fill);
    p.drawPath(path);
    // Shows which way up the grain landed: just over half show the creased side and the others the
    // germ. Grains without a crease, such as oats, show the germ each time.
    if (g.crease && rng.Chance(0.55)) {
        p.setPen(QPen(WithAlpha(Scaled(g.dark, 0.7), 170), std::max(0.6, width * 0.07), Qt::SolidLine, Qt::RoundCap));
        QPainterPath crease(QPointF(0, -length * 0.4));
        crease.quadTo(QPointF(width * 0.06, 0), QPointF(0, length * 0.42));
        p.drawPath(crease);
    } else {
        // The germ at the grain's base.
        p.setPen(QPen(WithAlpha(Scaled(g.dark, 0.8), 120), std::max(0.4, width * 0.03)));
        p.setBrush(WithAlpha(Scaled(g.light, 1.05 * tone), 170));
        p.drawEllipse(QPointF(0, length * 0.3), width * 0.22, length * 0.14);
    }
    for (int w = 0; w < static_cast<int>(g.wrinkles * 4); ++w) {
        const double y = rng.Uniform(-0.35, 0.3) * length;
        p.setPen(QPen(WithAlpha(Scaled(g.dark, 0.8), 90), std::max(0.4, width * 0.03)));
        p.drawLine(QPointF(-width * 0.3, y), QPointF(width * 0.3, y + rng.Uniform(-0.05, 0.05) * length));
    }
    p.setPen(Qt::NoPen);
    // Alpha grows with gloss from a base of 40: the default gloss of 0.2 gives 64.
    p.setBrush(WithAlpha(QColor(255, 250, 235), static_cast<int>(40 + 120 * g.gloss)));
    p.drawEllipse(QPointF(-width * 0.18, -length * 0.12), width * 0.1, length * 0.16);
    p.restore();
}

}  // namespace

// The colours are given by position: light, base and dark for the grain, then awn, stalk and leaf.
// A change to the order of Palette's fields must be carried through every row.
Palette PaletteOf(Head head)
{
    switch (head) {
    case Head::Sorghum:
        return {QColor(214, 122, 72), QColor(164, 74, 40),  QColor(92, 38, 20),
                QColor(140, 80, 50),  QColor(150, 150, 80), QColor(96, 128, 62)};
    case Head::TwoRowBarley:
        return {QColor(250, 236, 180), QColor(226, 198, 128), QColor(160, 126, 66),
                QColor(236, 214, 150), QColor(214, 194, 124), QColor(200, 186, 110)};
    case Head::SixRowBarley:
        return {QColor(244, 226, 164), QColor(216, 186, 112), QColor(150, 114, 56),
                QColor(226, 200, 134), QColor(206, 184, 114), QColor(192, 176, 100)};
    case Head::Oats:
        return {QColor(246, 244, 212), QColor(222, 220, 170), QColor(150, 152, 100),
                QColor(120, 100, 60),  QColor(176, 172, 112), QColor(170, 170, 96)};
    case Head::Millet:
        return {QColor(255, 236, 170), QColor(238, 192, 96), QColor(160, 110, 40),
                QColor(200, 170, 100), QColor(172, 160, 90), QColor(130, 150, 70)};
    case Head::AwnedWheat:
        return {QColor(246, 214, 140), QColor(214, 164, 86),  QColor(142, 96, 44),
                QColor(220, 180, 110), QColor(212, 178, 104), QColor(198, 170, 96)};
    case Head::Triticale:
        return {QColor(232, 212, 160), QColor(196, 172, 112), QColor(120, 104, 66),
                QColor(208, 188, 136), QColor(190, 178, 118), QColor(168, 168, 106)};
    case Head::Rye:
        return {QColor(206, 218, 190), QColor(160, 178, 150), QColor(90, 110, 92),
                QColor(188, 198, 168), QColor(112, 152, 142), QColor(104, 146, 136)};
    case Head::AwnlessWheat:
        return {QColor(246, 206, 134), QColor(210, 150, 76),  QColor(136, 86, 38),
                QColor(220, 170, 100), QColor(214, 180, 106), QColor(200, 172, 98)};
    }
    // Reached only by a value without a case above; it returns a value-initialised Palette.
    return {};
}

// The base is the lower end of the head, which grows from there along angle. The save and restore
// let the painters below change pen, brush and hints freely. Sorghum takes no bend, because its
// head is stiff.
void DrawHead(QPainter& p, Head head, QPointF base, double angle, double length, double bend, Rng& rng)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    switch (head) {
    case Head::Sorghum:
        DrawSorghum(p, base, angle, length, rng);
        break;
    case Head::Oats:
        DrawOats(p, base, angle, length, bend, rng);
        break;
    case Head::Millet:
        DrawMillet(p, base, angle, length, bend, rng);
        break;
    default:
        DrawSpike(p, head, base, angle, length, bend, rng);
        break;
    }
    p.restore();
}

void DrawStalk(QPainter& p, QPointF from, QPointF to, double width, const QColor& colour, double bow)
{
    const QPointF mid = (from + to) / 2.0;
    const QPointF d = to - from;
    // The floor of 1 avoids dividing by zero when both ends coincide. The normal is then zero as
    // well, and the bow has no effect.
    const double len = std::max(1.0, std::hypot(d.x(), d.y()));
    // For a stalk going straight up this points right, so a positive bow bulges to the right. It
    // moves the curve's control point, and the curve itself moves by half as much: a bow of 10
    // shifts the middle by 5 px.
    const QPointF normal(-d.y() / len, d.x() / len);
    QPainterPath path(from);
    path.quadTo(mid + normal * bow, to);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Scaled(colour, 0.62), width, Qt::SolidLine, Qt::FlatCap));
    p.drawPath(path);
    // A lit strip on the side facing the light makes it round.
    p.translate(-width * 0.16, -width * 0.05);
    p.setPen(QPen(colour, width * 0.6, Qt::SolidLine, Qt::FlatCap));
    p.drawPath(path);
    // Adds to the earlier shift, so the brightest strip lies 0.24 widths left of the centre line.
    // The three strokes go from wide and dark to narrow and light over the same path.
    p.translate(-width * 0.08, 0);
    p.setPen(QPen(WithAlpha(Scaled(colour, 1.3), 160), std::max(0.5, width * 0.18), Qt::SolidLine, Qt::FlatCap));
    p.drawPath(path);
    p.restore();
}

void DrawLeaf(QPainter& p, QPointF attach, double angle, double length, double width, double droop,
              const QColor& colour)
{
    constexpr int kSteps = 24;
    std::vector<QPointF> centre;
    std::vector<double> angles;
    QPointF at = attach;
    for (int i = 0; i <= kSteps; ++i) {
        const double t = static_cast<double>(i) / kSteps;
        // The droop is the total turn at the tip, and its sign gives the side. The power 1.5 keeps
        // the blade fairly straight near the stem.
        const double theta = angle + droop * std::pow(t, 1.5);
        centre.push_back(at);
        angles.push_back(theta);
        at += Polar(theta, length / kSteps);
    }
    QPolygonF blade;
    std::vector<QPointF> other;
    for (int i = 0; i <= kSteps; ++i) {
        const double t = static_cast<double>(i) / kSteps;
        // The blade starts at 0.45 of its width, reaches the full factor at t = 0.14 and narrows
        // by the power term, to about 0.62 halfway. At the tip it is exactly 0, so both edges meet
        // in a point.
        const double half = width * 0.5 * std::min(1.0, 0.45 + t * 4.0) * std::pow(1.0 - t, 0.7);
        const QPointF n = Polar(angles[static_cast<size_t>(i)] + kPi / 2, half);
        blade << centre[static_cast<size_t>(i)] + n;
        other.push_back(centre[static_cast<size_t>(i)] - n);
    }
    // The far edge is walked backwards to close the outline without crossing it.
    for (auto it = other.rbegin(); it != other.rend(); ++it) {
        blade << *it;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(attach, centre.back());
    g.setColorAt(0.0, Scaled(colour, 0.85));
    g.setColorAt(0.5, colour);
    g.setColorAt(1.0, Scaled(colour, 1.1));
    p.setPen(QPen(WithAlpha(Scaled(colour, 0.6), 160), std::max(0.5, width * 0.05)));
    p.setBrush(g);
    p.drawPolygon(blade);
    QPainterPath rib(centre.front());
    // Stops the rib three samples short of the tip, where the blade is too narrow for it. Writing
    // i + 3 on the left avoids subtracting from an unsigned size.
    for (size_t i = 1; i + 3 < centre.size(); ++i) {
        rib.lineTo(centre[i]);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(WithAlpha(Scaled(colour, 1.3), 150), std::max(0.5, width * 0.09)));
    p.drawPath(rib);
    p.restore();
}

// Tillers share one root at ground and fan out from it; the other measures are fractions of
// height. The stem nodes are drawn straight on the caller's painter, so they use its render hints
// and leave its pen and brush changed.
void DrawPlant(QPainter& p, Head head, QPointF ground, double height, Rng& rng)
{
    const Palette pal = PaletteOf(head);
    int tillers = 5;
    double leafWidth = 0.03;
    double headLength = 0.2;
    // Only the strength of the nod; its side is chosen for each stem when the head is drawn.
    double bend = 0.0;
    switch (head) {
    case Head::Sorghum:
        tillers = 1;
        leafWidth = 0.055;
        headLength = 0.22;
        break;
    case Head::Millet:
        tillers = 3;
        leafWidth = 0.04;
        headLength = 0.34;
        bend = 1.9;
        break;
    case Head::Oats:
        tillers = 4;
        headLength = 0.36;
        bend = 0.3;
        break;
    case Head::TwoRowBarley:
    case Head::SixRowBarley:
        tillers = 6;
        headLength = 0.19;
        bend = 0.9;
        break;
    case Head::Rye:
        tillers = 5;
        headLength = 0.24;
        bend = 0.8;
        leafWidth = 0.024;
        break;
    case Head::Triticale:
        tillers = 5;
        headLength = 0.26;
        bend = 0.25;
        break;
    // Serves both wheats, which differ in their heads rather than in how the plant stands.
    default:
        tillers = 6;
        headLength = 0.2;
        bend = 0.15;
        break;
    }
    struct Tiller {
        QPointF top;
        double angle;
        double bow;
    };
    std::vector<Tiller> stems;
    for (int i = 0; i < tillers; ++i) {
        // Fans the stems evenly from -0.21 to +0.21 rad. A single stem stands at 0, which also
        // avoids dividing by tillers - 1 = 0.
        const double spread = tillers == 1 ? 0.0 : (i / (tillers - 1.0) - 0.5) * 0.42;
        const double lean = spread + rng.Normal(0, 0.04);
        // Takes off only half of the head's length. With height 100 and a head of 0.2 the stem is
        // at most 90 and the head adds 20, so an upright plant can reach 110.
        const double h = height * rng.Uniform(0.82, 1.0) * (1.0 - 0.5 * headLength);
        stems.push_back({ground + Polar(lean, h), lean, rng.Uniform(-0.04, 0.04) * h});
    }
    // Leaves first, so the stems and heads stand in front of them.
    for (const Tiller& s : stems) {
        const int leaves = head == Head::Sorghum ? 6 : 4;
        for (int l = 0; l < leaves; ++l) {
            // Spreads the leaves over the lower part of the stem: four of them sit at 0.08, 0.26,
            // 0.45 and 0.63 of its height.
            const double t = 0.08 + 0.55 * l / std::max(1, leaves - 1);
            const QPointF at = ground + (s.top - ground) * t;
            const double side = (l % 2 == 0) ? 1.0 : -1.0;
            const double len = height * rng.Uniform(0.22, 0.34) * (head == Head::Sorghum ? 1.5 : 1.0);
            // Lower leaves may wither more: the share of straw colour reaches up to 0.32 at the
            // lowest and 0.13 at the highest.
            const QColor colour = Mix(pal.leaf, QColor(200, 180, 110), rng.Uniform(0.0, 0.35) * (1.0 - t));
            DrawLeaf(p, at, s.angle + side * rng.Uniform(0.35, 0.7), len, height * leafWidth,
                     side * rng.Uniform(0.8, 1.6), colour);
        }
    }
    for (const Tiller& s : stems) {
        const double width = height * (head == Head::Sorghum ? 0.018 : 0.0095);
        DrawStalk(p, ground, s.top, width, pal.stalk, s.bow);
        // Nodes: darker swellings.
        for (const double t : {0.15, 0.38, 0.62}) {
            const QPointF at = ground + (s.top - ground) * t;
            p.setPen(Qt::NoPen);
            p.setBrush(Scaled(pal.stalk, 0.7));
            p.drawEllipse(at, width * 0.75, width * 0.45);
        }
        const double topAngle = s.angle + rng.Normal(0, 0.05);
        // The bend takes the sign of the stem's lean, so heads nod outwards from the middle of the
        // plant and not across each other.
        DrawHead(p, head, s.top, topAngle, height * headLength, bend * (s.angle >= 0 ? 1.0 : -1.0), rng);
    }
}

void DrawGrainHeap(QPainter& p, Head head, const QRectF& area, Rng& rng)
{
    const GrainLook g = GrainOf(head);
    // Scale 1 belongs to an area of 1200 by 900, and the tighter side decides. The heap itself is
    // measured from the area directly.
    const double scale = std::min(area.width() / 1200.0, area.height() / 900.0);
    const double cx = area.center().x();
    const double groundY = area.top() + area.height() * 0.7;
    const double radius = area.width() * 0.36;
    const double peak = area.height() * 0.36;

    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient shadow(QPointF(cx + radius * 0.08, groundY + radius * 0.08), radius * 1.15);
    shadow.setColorAt(0.0, QColor(0, 0, 0, 140));
    shadow.setColorAt(0.7, QColor(0, 0, 0, 60));
    shadow.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shadow);
    p.drawEllipse(QPointF(cx + radius * 0.08, groundY + radius * 0.08), radius * 1.2, radius * 0.5);

    // The heap's body, so gaps between grains show more grain, not table.
    QPainterPath mound(QPointF(cx - radius, groundY));
    // Traces the skyline from left to right. The grains below use the same curve without the 0.92,
    // so the body stays just beneath them at the top and works as a backing. Clamping at 0 keeps
    // pow from a negative base, which would give NaN.
    for (int i = 0; i <= 40; ++i) {
        const double x = -1.0 + 2.0 * i / 40.0;
        mound.lineTo(cx + x * radius, groundY - peak * std::pow(std::max(0.0, 1.0 - x * x), 0.85) * 0.92);
    }
    // Closes the mound along the front: starting at the right, a sweep of -180 runs clockwise
    // through the bottom to the left end. The half height of 0.35 radii matches the squeeze
    // applied to the grains' depth.
    mound.arcTo(QRectF(cx - radius, groundY - radius * 0.35, radius * 2, radius * 0.7), 0, -180);
    p.setBrush(Scaled(g.dark, 0.95));
    p.drawPath(mound);

    struct Placed {
        QPointF at;
        double key;
        double angle;
        double tone;
    };
    std::vector<Placed> placed;
    const double grainArea = g.length * g.width * scale * scale * 0.7;
    const double heapArea = kPi * radius * (radius * 0.35 + peak * 0.7);
    // Enough grains for 2.2 layers over a rough estimate of the visible surface. For wheat in a
    // 1200 by 900 area that is 513009 / 1008 * 2.2, or 1119, before the extra copies.
    const int count = static_cast<int>(heapArea / grainArea * 2.2);
    for (int i = 0; i < count; ++i) {
        // The square root makes the spread even over the ground circle. A quarter of the area lies
        // within half the radius, and u = 0.25 gives just that half; without the root, grains
        // would pile up in the centre.
        const double r0 = radius * std::sqrt(rng.Unit());
        const double phi = rng.Uniform(0, 2 * kPi);
        // Seen from the front the near slope is stretched on screen and the
        // far one squeezed: grains on the near side need company.
        const int copies = 1 + (rng.Chance(std::max(0.0, std::sin(phi)) * 0.9) ? 1 : 0)
                           + (std::sin(phi) > 0.5 && rng.Chance(0.6) ? 1 : 0);
        // One to three grains per position. The first keeps its exact place and the others are
        // scattered around it. Straight towards the viewer, where sin(phi) = 1, the second comes
        // with a chance of 0.9 and the third with 0.6.
        for (int c = 0; c < copies; ++c) {
            // The clamp keeps scattered copies within the heap, where the height formula below
            // holds.
            const double r = std::clamp(r0 + (c == 0 ? 0.0 : rng.Normal(0, g.length * scale * 0.8)), 0.0, radius);
            const double x = r * std::cos(phi) + (c == 0 ? 0.0 : rng.Normal(0, g.length * scale * 0.5));
            const double z = r * std::sin(phi) * 0.35;
            const double surface = peak * std::pow(std::max(0.0, 1.0 - (r / radius) * (r / radius)), 0.85);
            // Sinks the grain by up to 1.2 of its widths below the surface to build depth, but not
            // below the ground.
            const double h = std::max(0.0, surface - rng.Uniform(0, g.width * scale * 1.2));
            // Deeper in the heap is darker: less light reaches between grains.
            const double tone = rng.Uniform(0.88, 1.08)
                                * (0.72 + 0.28 * (surface > 0 ? h / std::max(1.0, surface) : 1.0))
                                * (1.02 - 0.12 * (x / radius));
            // The key rises with nearness and height, so grains in front or higher up are painted
            // later. The tone falls from left to right as well, from a factor of 1.14 at the left
            // rim to 0.90 at the right.
            placed.push_back({QPointF(cx + x, groundY + z - h), z + h * 0.6, rng.Uniform(-kPi, kPi), tone});
        }
    }
    // A few grains rolled away from the heap.
    for (int i = 0; i < 30; ++i) {
        const double x = rng.Uniform(-1.0, 1.0) * area.width() * 0.48;
        const double z = rng.Uniform(-0.05, 0.26) * area.height();
        // Skips spots that would fall on the heap, so 30 is the number of tries and fewer grains
        // usually appear. Strays lie at ground level, which is why their key is z alone.
        if (std::abs(x) < radius * 1.05 && z < radius * 0.3) {
            continue;
        }
        placed.push_back({QPointF(cx + x, groundY + z), z, rng.Uniform(-kPi, kPi), rng.Uniform(0.9, 1.05)});
    }
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.key < b.key; });
    for (const Placed& q : placed) {
        // Size and the details inside DrawLooseGrain are drawn from rng here, in sorted order. The
        // stable sort therefore matters for repeatable pictures, not only for overlap.
        DrawLooseGrain(p, g, q.at, q.angle, scale * rng.Uniform(0.9, 1.1), q.tone, rng);
    }
    p.restore();
}

void DrawCob(QPainter& p, Kernel kernel, QPointF centre, double angle, double length, Rng& rng)
{
    // Cob along local x, tip at +x; kernels in rows around it, seen side on.
    int rows = 16;
    // These are only starting values: each kernel kind sets its own rows, radius, colours and gap.
    double radius = length * 0.12;
    double pitchAlong = 0.0;
    QColor light;
    QColor base;
    QColor dark;
    // The share of the pitch left free between neighbouring kernels, through which the dark core
    // shows.
    double gap = 0.08;
    switch (kernel) {
    case Kernel::Dent:
        rows = 18;
        radius = length * 0.14;
        light = QColor(255, 236, 150);
        base = QColor(240, 190, 52);
        dark = QColor(170, 110, 20);
        gap = 0.03;
        break;
    case Kernel::Sweet:
        rows = 16;
        radius = length * 0.13;
        light = QColor(255, 248, 206);
        base = QColor(238, 222, 150);
        dark = QColor(176, 150, 80);
        gap = 0.04;
        break;
    case Kernel::Flint:
        rows = 14;
        radius = length * 0.13;
        light = QColor(255, 210, 110);
        base = QColor(240, 148, 28);
        dark = QColor(160, 80, 10);
        gap = 0.03;
        break;
    case Kernel::Popcorn:
        rows = 18;
        radius = length * 0.12;
        light = QColor(255, 244, 200);
        base = QColor(236, 210, 130);
        dark = QColor(160, 130, 60);
        gap = 0.04;
        break;
    }
    const double circumferencePitch = 2 * kPi * radius / rows;
    // Kernel spacing along the cob follows from the spacing around it, so each kind keeps its
    // proportions at any size. Popcorn of length 100 has a pitch of 4.19 around and 3.77 along,
    // which makes 26 kernels per row.
    pitchAlong = circumferencePitch * (kernel == Kernel::Dent ? 0.62 : kernel == Kernel::Popcorn ? 0.9 : 0.78);

    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(centre);
    // Turns local +x onto the asked direction, so an angle of 0 stands the cob upright with its
    // tip at the top and kPi / 2 lays it down with the tip to the right.
    p.rotate((angle - kPi / 2) * kDeg);

    // Gives the cob's half thickness and is used for both the core and the kernels, so the two
    // stay in step. At u = 0 the butt factor is 0.55, and it is full from 0.035 on; the taper
    // begins halfway, with 0.82 left at u = 0.75 and 0.38 at the tip.
    auto radiusAt = [&](double u) {
        // u from 0 (butt) to 1 (tip): a flat butt, a long rounded taper.
        const double butt = std::sqrt(std::min(1.0, (u + 0.015) / 0.05));
        const double taper = u > 0.5 ? 1.0 - 0.62 * std::pow((u - 0.5) / 0.5, 1.8) : 1.0;
        // Rounds off the last 6% as a quarter ellipse. The inner clamp guards the root against
        // rounding just past the tip, and the floor of 0.05 used below keeps the radius above
        // zero.
        const double end = u > 0.94 ? std::sqrt(std::max(0.0, 1.0 - std::pow((u - 0.94) / 0.06, 2.0))) : 1.0;
        return radius * butt * taper * std::max(end, 0.05) * (1.0 + 0.025 * std::sin(u * 7.0));
    };

    // The cob's core, dark chaff between the kernels.
    QPainterPath body;
    constexpr int kOutline = 60;
    for (int i = 0; i <= kOutline; ++i) {
        const double u = static_cast<double>(i) / kOutline;
        const QPointF q(-length / 2 + u * length, -radiusAt(u) * 0.97);
        i == 0 ? body.moveTo(q) : body.lineTo(q);
    }
    // Returns along the lower edge from tip to butt. The 0.97 keeps the core slightly inside the
    // kernels' reach. The path is used again at the end for the overall shading.
    for (int i = kOutline; i >= 0; --i) {
        const double u = static_cast<double>(i) / kOutline;
        body.lineTo(-length / 2 + u * length, radiusAt(u) * 0.97);
    }
    body.closeSubpath();
    QLinearGradient core(QPointF(0, -radius), QPointF(0, radius));
    core.setColorAt(0.0, QColor(96, 62, 40));
    core.setColorAt(1.0, QColor(40, 24, 14));
    p.setPen(Qt::NoPen);
    p.setBrush(core);
    p.drawPath(body);

    struct Piece {
        QPointF at;
        double w;
        double h;
        double facing;  // cosine towards the viewer
        double lit;
        double tone;
        double tilt;
    };
    std::vector<Piece> pieces;
    const int along = static_cast<int>(length / pitchAlong);
    // Turns the whole cob by up to one row, so that cobs don't all show a row exactly in the
    // middle.
    const double rowOffset = rng.Uniform(0, 2 * kPi / rows);
    for (int j = 0; j < rows; ++j) {
        const double phi = rowOffset + 2 * kPi * j / rows;  // 0 faces the viewer
        const double facing = std::cos(phi);
        // Leaves out rows on the back and those seen so nearly edge on that their kernels would be
        // slivers.
        if (facing < 0.02) {
            continue;
        }
        // Shifts every other row by half a kernel, so that kernels interlock like bricks.
        const double stagger = (j % 2) * 0.5;
        for (int k = 0; k < along; ++k) {
            const double u = (k + 0.5 + stagger + rng.Normal(0, 0.06)) / along;
            // Leaves the very tip bare so that the core shows there. It also drops the last kernel
            // of shifted rows, whose u comes out near 1.
            if (u > 0.975) {
                continue;
            }
            const double r = radiusAt(u);
            // Rows get irregular towards the tip, popcorn everywhere.
            const double jitter = kernel == Kernel::Popcorn ? 0.08 : (u > 0.8 ? 0.05 : 0.015);
            const double phiK = phi + rng.Normal(0, jitter);
            const double f = std::cos(phiK);
            // Tested again because the jitter may have turned this kernel past the edge; h below
            // is multiplied by f and must stay positive.
            if (f < 0.02) {
                continue;
            }
            const double y = r * std::sin(phiK);
            const double x = -length / 2 + u * length;
            const double w = pitchAlong * (1.0 - gap) * (r / radius);
            // Kernels shrink with the cob's thickness and are foreshortened around it: at 60
            // degrees from the viewer f is 0.5, and the kernel appears half as tall.
            const double h = circumferencePitch * (r / radius) * f * (1.0 - gap);
            // Light from above and a little from the front.
            const double lit = std::clamp(0.35 * f - 0.65 * std::sin(phiK) + 0.45, 0.0, 1.2);
            // The light is worked out in the cob's own frame, where negative y is above. Facing
            // the viewer gives 0.8, the upper edge nearly 1.1, and the lower edge is clamped to 0.
            pieces.push_back({QPointF(x, y), w, h, f, lit, rng.Uniform(0.9, 1.08), rng.Normal(0, 0.08)});
        }
    }
    // Kernels at the edges first, so that those facing the viewer overlap them.
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.facing < b.facing; });
    for (const Piece& k : pieces) {
        // Ranges from 0.45 to about 1.17 before the kernel's own tone, so even the unlit side
        // keeps some colour. The light colour is capped at 1.15 to keep highlights from washing
        // out.
        const double shade = (0.45 + 0.6 * k.lit) * k.tone;
        const QColor cLight = Scaled(light, std::min(1.15, shade));
        const QColor cBase = Scaled(base, shade);
        const QColor cDark = Scaled(dark, shade);
        p.save();
        p.translate(k.at);
        p.rotate(k.tilt * kDeg);
        const QRectF box(-k.w / 2, -k.h / 2, k.w, k.h);
        // The gradient reaches well beyond the kernel, so the darkest stop isn't met inside it: on
        // a square kernel the far corner lies at about 0.64 of the way.
        QRadialGradient g(QPointF(-k.w * 0.1, -k.h * 0.25), std::max(k.w, k.h) * 1.5);
        QPainterPath shape;
        switch (kernel) {
        case Kernel::Dent: {
            // Wedge-shaped kernels packed tight, each crown pinched into a
            // dent: a pale cap around a dark groove.
            shape.addRoundedRect(box, k.w * 0.18, k.h * 0.2);
            g.setColorAt(0.0, cLight);
            g.setColorAt(0.55, cBase);
            g.setColorAt(1.0, cDark);
            p.setPen(QPen(WithAlpha(Scaled(cDark, 0.6), 130), std::max(0.4, k.w * 0.04)));
            p.setBrush(g);
            p.drawPath(shape);
            // The pale cap fades to transparent and is filled through the kernel's own outline, so
            // it can't spill onto its neighbours.
            QRadialGradient cap(QPointF(0, -k.h * 0.05), std::max(k.w, k.h) * 0.45);
            cap.setColorAt(0.0, WithAlpha(Scaled(QColor(255, 246, 200), shade), 200));
            cap.setColorAt(1.0, WithAlpha(Scaled(QColor(255, 246, 200), shade), 0));
            p.setPen(Qt::NoPen);
            p.setBrush(cap);
            p.drawPath(shape);
            p.setPen(QPen(WithAlpha(Scaled(cDark, 0.55), 190), std::max(0.6, k.w * 0.13), Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(0, -k.h * 0.22), QPointF(0, k.h * 0.12));
            p.setPen(
                QPen(WithAlpha(QColor(255, 250, 220), 120), std::max(0.4, k.w * 0.06), Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(-k.w * 0.1, -k.h * 0.22), QPointF(-k.w * 0.1, k.h * 0.1));
            break;
        }
        case Kernel::Sweet: {
            // Shrivelled: an uneven outline and creases, pale and glassy.
            constexpr int kPoints = 28;
            for (int i = 0; i <= kPoints; ++i) {
                const double a = 2 * kPi * i / kPoints;
                // Whole multiples of the angle make the wobble the same at both ends, so the
                // outline closes without a step. Tone and tilt serve as phases, which varies the
                // kernels without further random numbers.
                const double wobble =
                    1.0 + 0.09 * std::sin(a * 3.0 + k.tone * 20.0) + 0.05 * std::sin(a * 5.0 + k.tilt * 40);
                // A squarish outline: kernels crowd each other on the cob.
                const double cx = std::cos(a);
                const double sy = std::sin(a);
                // The power 0.6 pushes the corners outwards: at 45 degrees 0.71 becomes 0.81. It
                // is applied to the absolute value and the sign put back afterwards, since pow of
                // a negative number with a fractional exponent is NaN.
                const QPointF q(std::copysign(std::pow(std::abs(cx), 0.6), cx) * k.w * 0.5 * wobble,
                                std::copysign(std::pow(std::abs(sy), 0.6), sy) * k.h * 0.5 * wobble);
                i == 0 ? shape.moveTo(q) : shape.lineTo(q);
            }
            shape.closeSubpath();
            g.setColorAt(0.0, WithAlpha(cLight, 235));
            g.setColorAt(0.55, WithAlpha(cBase, 215));
            g.setColorAt(1.0, WithAlpha(cDark, 235));
            p.setPen(QPen(WithAlpha(Scaled(cDark, 0.7), 200), std::max(0.4, k.w * 0.05)));
            p.setBrush(g);
            p.drawPath(shape);
            p.setPen(QPen(WithAlpha(Scaled(cDark, 0.8), 150), std::max(0.4, k.w * 0.05), Qt::SolidLine, Qt::RoundCap));
            for (int c = 0; c < 3; ++c) {
                const double y = (c - 1) * k.h * 0.22;
                QPainterPath crease(QPointF(-k.w * 0.32, y));
                crease.cubicTo(QPointF(-k.w * 0.1, y - k.h * 0.12), QPointF(k.w * 0.1, y + k.h * 0.12),
                               QPointF(k.w * 0.3, y + k.h * 0.02));
                p.setBrush(Qt::NoBrush);
                p.drawPath(crease);
            }
            p.setPen(Qt::NoPen);
            p.setBrush(WithAlpha(QColor(255, 255, 240), 120));
            p.drawEllipse(QPointF(-k.w * 0.15, -k.h * 0.2), k.w * 0.12, k.h * 0.12);
            break;
        }
        case Kernel::Flint: {
            // The larger corner radius, 0.34 against the dent kernel's 0.18 and 0.2, makes the
            // kernel rounder, and a single hard highlight makes it glassy.
            shape.addRoundedRect(box, k.w * 0.34, k.h * 0.34);
            g.setColorAt(0.0, cLight);
            g.setColorAt(0.45, cBase);
            g.setColorAt(1.0, cDark);
            p.setPen(QPen(WithAlpha(Scaled(cDark, 0.6), 200), std::max(0.4, k.w * 0.04)));
            p.setBrush(g);
            p.drawPath(shape);
            p.setPen(Qt::NoPen);
            p.setBrush(WithAlpha(QColor(255, 252, 235), 190));
            p.drawEllipse(QPointF(-k.w * 0.14, -k.h * 0.2), k.w * 0.13, k.h * 0.11);
            break;
        }
        case Kernel::Popcorn: {
            // Pointed, beak-like kernels leaning towards the tip.
            const double w = k.w * 1.05;
            const double h = k.h;
            shape.moveTo(-w * 0.5, 0);
            // The beak ends at 0.62 w, beyond the half width at which the back of the kernel sits,
            // so it reaches over the edge of the next kernel towards the tip.
            shape.cubicTo(QPointF(-w * 0.5, -h * 0.55), QPointF(w * 0.05, -h * 0.5), QPointF(w * 0.62, -h * 0.05));
            shape.cubicTo(QPointF(w * 0.1, h * 0.5), QPointF(-w * 0.5, h * 0.55), QPointF(-w * 0.5, 0));
            shape.closeSubpath();
            g.setColorAt(0.0, cLight);
            g.setColorAt(0.5, cBase);
            g.setColorAt(1.0, cDark);
            p.setPen(QPen(WithAlpha(Scaled(cDark, 0.6), 200), std::max(0.4, k.w * 0.04)));
            p.setBrush(g);
            p.drawPath(shape);
            p.setPen(Qt::NoPen);
            p.setBrush(WithAlpha(QColor(255, 255, 245), 170));
            p.drawEllipse(QPointF(-w * 0.1, -h * 0.18), w * 0.14, h * 0.1);
            break;
        }
        }
        p.restore();
    }
    // Round the cob off: darker towards its lower edge.
    QLinearGradient roundness(QPointF(0, -radius), QPointF(0, radius));
    // Clear down to just below the middle and then darkening to alpha 110. It lies over the
    // finished kernels, so the rows read as one round body.
    roundness.setColorAt(0.0, QColor(0, 0, 0, 0));
    roundness.setColorAt(0.55, QColor(0, 0, 0, 0));
    roundness.setColorAt(1.0, QColor(0, 0, 0, 110));
    p.setPen(Qt::NoPen);
    p.setBrush(roundness);
    p.drawPath(body);
    p.restore();
}

}  // namespace zrnomat::art
