// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/art/artwork.h"

#include "tools/art/cereals.h"
#include "tools/art/paint.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <functional>

namespace zrnomat::art {

namespace {

// Paints three pictures wholly in code and returns each as a QImage. Two of them carry a kestrel,
// built in layers from back to front, so the order of the drawing calls decides what hides what.
// The bird painters outline a region, fill it with a gradient, then pass it to shared helpers that
// scatter strokes and marks inside it. One painter and one random generator travel by reference
// through these calls, so an added, removed or moved random draw alters what is drawn after it.
constexpr double kDeg = 180.0 / kPi;

// The two yellows of the yellow edition: the windows' own yellow and a warmer
// gold beside it.
const QColor kYellow(255, 255, 0);
const QColor kGold(255, 204, 0);

// A common kestrel (male): grey head and tail, rufous back with black spots,
// buff underparts with dark drops, black moustache, yellow eye ring and cere.
const QColor kGreyHead(112, 126, 150);
const QColor kRufous(190, 96, 48);
const QColor kBuff(238, 206, 158);
const QColor kCream(248, 238, 218);
const QColor kDarkBrown(52, 36, 28);
// Serves the feet, the eye ring and the cere of both birds, and is darkened to 0.7 for outlines,
// so a change here shows in several places.
const QColor kFeetYellow(246, 196, 40);

// Short strokes that follow the lie of the feathers, inside a region.
void FeatherStrokes(QPainter& p, const QPainterPath& region, const std::function<double(QPointF)>& flow, int count,
                    double length, double width, const QColor& a, const QColor& b, Rng& rng)
{
    // The clip narrows whatever clip the caller has set, and the matching restore gives the caller
    // back its own clip, pen and brush. Callers rely on that and go on filling with the pen they
    // had before.
    p.save();
    p.setClipPath(region, Qt::IntersectClip);
    const QRectF box = region.boundingRect();
    for (int i = 0; i < count; ++i) {
        const QPointF at(rng.Uniform(box.left(), box.right()), rng.Uniform(box.top(), box.bottom()));
        // Points are drawn from the bounding box and dropped when they miss the region, so count
        // is the number of tries, not of strokes. A triangle filling half its box gets about 300
        // strokes from 600 tries. A dropped try has still used up two random numbers, so reshaping
        // a region also changes everything painted later from the same generator.
        if (!region.contains(at)) {
            continue;
        }
        // Angles are in radians here; the spread of 0.12 is about 7 degrees, enough to break up
        // the parallel lines without losing the lie of the feathers.
        const double angle = flow(at) + rng.Normal(0, 0.12);
        const double len = length * rng.Uniform(0.6, 1.3);
        QPainterPath stroke(at);
        // The control point sits halfway along and 8% of the length to one side, which gives each
        // stroke a slight bow. For a length of 10 it is 0.8 off the line, and the curve itself
        // strays by half of that, 0.4.
        stroke.quadTo(at + Polar(angle, len * 0.5) + Polar(angle + kPi / 2, len * 0.08), at + Polar(angle, len));
        p.setPen(QPen(Mix(a, b, rng.Unit()), width * rng.Uniform(0.6, 1.2), Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(stroke);
    }
    p.restore();
}

// Dark drop or arrowhead markings scattered over a region.
void Markings(QPainter& p, const QPainterPath& region, int count, double size, double angle, const QColor& colour,
              bool arrowheads, Rng& rng)
{
    p.save();
    // Only the centre of a mark is tested against the region, so a mark near the border can hang
    // over it; the clip trims that part off.
    p.setClipPath(region, Qt::IntersectClip);
    const QRectF box = region.boundingRect();
    p.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        const QPointF at(rng.Uniform(box.left(), box.right()), rng.Uniform(box.top(), box.bottom()));
        if (!region.contains(at)) {
            continue;
        }
        const double s = size * rng.Uniform(0.6, 1.25);
        // Each mark moves and turns the painter, so the state is saved per mark. Without this the
        // shifts and turns would add up from one mark to the next.
        p.save();
        p.translate(at);
        // QPainter::rotate takes degrees while all angles in this code are radians, hence the
        // factor.
        p.rotate((angle + rng.Normal(0, 0.15)) * kDeg);
        p.setBrush(WithAlpha(colour, rng.Int(170, 235)));
        if (arrowheads) {
            QPainterPath m(QPointF(0, -s * 0.7));
            m.lineTo(s * 0.55, s * 0.35);
            m.quadTo(QPointF(0, s * 0.05), QPointF(-s * 0.55, s * 0.35));
            m.closeSubpath();
            p.drawPath(m);
        } else {
            p.drawPath(LensPath(s * 1.3, s * 0.55, 0.8));
        }
        p.restore();
    }
    p.restore();
}

// Tints a region with one colour whose opacity runs from alphaFrom at one point to alphaTo at the
// other; beyond the two points the end values carry on unchanged. Unlike the two helpers above it
// saves nothing, so the caller is left with no pen and with the gradient as its brush.
void Shade(QPainter& p, const QPainterPath& region, QPointF from, QPointF to, int alphaFrom, int alphaTo,
           const QColor& colour = Qt::black)
{
    QLinearGradient g(from, to);
    g.setColorAt(0.0, WithAlpha(colour, alphaFrom));
    g.setColorAt(1.0, WithAlpha(colour, alphaTo));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(region);
}

// ---- the kestrel in flight, seen from below --------------------------------

// One wing in bird units, reaching out along +x; `span` stretches it and
// `lift` raises the tip (dihedral).
void DrawWing(QPainter& p, double span, double lift, Rng& rng)
{
    // Maps wing units to the painter. Lift is the rise at x = 300 and grows in step with x: with
    // span 0.86 and lift 34, the point (300, 0) lands at (258, -34). Only positions pass through
    // here, so feather widths are not foreshortened.
    auto at = [&](double x, double y) { return QPointF(x * span, y - lift * x / 300.0); };

    // Primaries: long narrow feathers making the falcon's pointed hand.
    const int primaries = 8;
    // Runs from the innermost feather to the outermost, so each one overlaps its inner neighbour
    // and the long outer feather lies on top.
    for (int i = primaries - 1; i >= 0; --i) {
        // The divisor is a double on purpose: with whole numbers the result would be 0 for every
        // feather but the innermost.
        const double f = i / (primaries - 1.0);  // 0 is the outermost
        const QPointF root = at(160 + 50 * f, -44 + 44 * f);
        const QPointF tip = at(334 - 100 * f, -18 + 52 * f);
        const QPointF d = tip - root;
        // Length is measured after the mapping, so it follows span and lift. With span 1 and lift
        // 18 the outermost feather comes to about 175 units and the innermost to about 40.
        const double len = std::hypot(d.x(), d.y());
        // Swapping the arguments and negating y measures the angle clockwise from straight up,
        // which is what the rotation below needs. The outermost feather, running 174 right and
        // about 16 down, gets roughly 95 degrees.
        const double ang = std::atan2(d.x(), -d.y());
        p.save();
        p.translate((root + tip) / 2.0);
        p.rotate(ang * kDeg);
        const double w = 20 - 3 * f;
        // Tip at -len/2 (the painter points "up" along the feather).
        QPainterPath feather = LensPath(len * 1.08, w, 0.9);
        QLinearGradient g(QPointF(0, -len / 2), QPointF(0, len / 2));
        g.setColorAt(0.0, QColor(50, 42, 40));
        g.setColorAt(0.22, QColor(104, 96, 92));
        g.setColorAt(0.45, QColor(206, 202, 198));
        g.setColorAt(1.0, QColor(238, 234, 228));
        p.setPen(QPen(QColor(70, 60, 55, 90), 1.0));
        p.setBrush(g);
        p.drawPath(feather);
        p.setPen(QPen(QColor(96, 86, 80, 60), 2.0));
        // The bars are 12 units apart whatever the feather's length, so a 175 unit feather gets
        // ten and a 40 unit one gets three. They start behind the dark tip.
        for (double y = -len * 0.2; y < len * 0.45; y += 12) {
            p.drawLine(QPointF(-w * 0.4, y), QPointF(w * 0.4, y + 3));
        }
        p.restore();
    }

    // Secondaries: the broad trailing half of the arm, pale and barred, with
    // rounded tips.
    QPainterPath secondaries(at(16, -20));
    const int tips = 11;
    // The bound is inclusive because 11 tips need 12 border points; they run from x = 16, y = 30
    // to x = 220, y = 36.
    for (int i = 0; i <= tips; ++i) {
        const double x = 16 + 204.0 * i / tips;
        secondaries.lineTo(at(x, 30 + 6.0 * i / tips));
    }
    secondaries.lineTo(at(225, -30));
    secondaries.closeSubpath();
    QLinearGradient sg(at(0, -20), at(0, 40));
    sg.setColorAt(0.0, QColor(196, 192, 186));
    sg.setColorAt(1.0, QColor(236, 232, 226));
    p.setPen(Qt::NoPen);
    p.setBrush(sg);
    p.drawPath(secondaries);
    // Soft scallops along the edge and a few faint bars, light shining through.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(236, 232, 226));
    // One ellipse sits at the middle of each gap between border points, hence the half step. The
    // gaps are about 18.5 wide and the ellipses 20, so neighbours overlap, and they stick out
    // about 3 units below the straight edge to round it.
    for (int i = 0; i < tips; ++i) {
        const double x = 16 + 204.0 * (i + 0.5) / tips;
        p.drawEllipse(at(x, 28 + 6.0 * (i + 0.5) / tips), 10.0 * span, 5.0);
    }
    p.setPen(QPen(QColor(120, 110, 104, 50), 1.0));
    // Starts at 1 and stops before the last point, since the two ends of the row are borders and
    // not gaps between feathers.
    for (int i = 1; i < tips; ++i) {
        const double x = 16 + 204.0 * i / tips;
        p.drawLine(at(x - 4, -16), at(x, 30 + 6.0 * i / tips));
    }

    // Coverts: the buff, spotted lining of the inner wing.
    QPainterPath coverts(at(12, -36));
    coverts.cubicTo(at(60, -54), at(110, -70), at(156, -66));
    coverts.cubicTo(at(190, -62), at(216, -52), at(232, -40));
    coverts.cubicTo(at(210, -22), at(190, -10), at(170, -6));
    coverts.cubicTo(at(120, -2), at(60, 2), at(12, 6));
    coverts.closeSubpath();
    QLinearGradient cg(at(0, -68), at(0, 6));
    cg.setColorAt(0.0, QColor(214, 160, 108));
    cg.setColorAt(0.25, QColor(242, 224, 196));
    cg.setColorAt(1.0, QColor(232, 220, 204));
    p.setPen(QPen(QColor(150, 104, 70, 150), 1.0));
    p.setBrush(cg);
    p.drawPath(coverts);
    FeatherStrokes(
        p, coverts, [](QPointF) { return kPi / 2 + 0.35; }, 600, 10, 1.2, QColor(214, 196, 170), QColor(250, 240, 226),
        rng);
    Markings(p, coverts, 160, 4.2, kPi / 2, QColor(90, 62, 44), false, rng);
    // The greater coverts end in a row of rounded tips over the flight feathers.
    p.save();
    p.setClipPath(coverts);
    p.setPen(QPen(QColor(160, 120, 86, 150), 1.2));
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 14; ++i) {
        const double x = 20 + 200.0 * i / 13.0;
        // The row of tips follows the rear edge of the coverts, which climbs towards the wrist: y
        // goes from 4 at the body to -38 at x = 220, slowly at first because of the square.
        const double y = 4 - 42.0 * std::pow(i / 13.0, 2.0);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // Starting at 180 and sweeping 180 more draws the lower half of the ellipse, a cup shape.
        p.drawArc(QRectF(at(x - 8, y - 12), at(x + 8, y + 2)), 180 * 16, 180 * 16);
    }
    p.restore();
    // Sun on the leading edge, shade towards the trailing edge.
    QLinearGradient light(at(0, -66), at(0, 36));
    light.setColorAt(0.0, QColor(255, 240, 210, 70));
    light.setColorAt(0.4, QColor(0, 0, 0, 0));
    light.setColorAt(1.0, QColor(20, 30, 60, 40));
    p.setPen(Qt::NoPen);
    p.setBrush(light);
    // The two areas overlap, so they are joined first and tinted once. Filling them one after the
    // other would lay the translucent light twice on the overlap and show a seam.
    p.drawPath(coverts.united(secondaries));
}

// Draws the bird around its own origin, then places it: points are scaled first, turned by roll
// (radians, clockwise when positive) and moved to centre last, so roll turns the bird about its
// own middle. Tail, wings, body, feet and head follow in that order, each covering the joint of
// the one before. The painter's state is restored at the end, but the generator has moved on.
void DrawFlyingKestrel(QPainter& p, QPointF centre, double scale, double roll, Rng& rng)
{
    p.save();
    p.translate(centre);
    p.rotate(roll * kDeg);
    p.scale(scale, scale);

    // Tail: a fan of grey feathers with a black band and a pale tip.
    const QPointF tailRoot(0, 40);
    const double tailLength = 128;
    const int feathers = 12;
    for (int i = 0; i < feathers; ++i) {
        // Twelve feathers at steps of 0.07 are centred on straight down, from -0.385 to +0.385
        // radians, a fan of about 44 degrees. The count is even, so no feather lies exactly on the
        // axis.
        const double a = kPi + (i - (feathers - 1) / 2.0) * 0.07;
        const QPointF tip = tailRoot + Polar(a, tailLength);
        p.save();
        p.translate((tailRoot + tip) / 2.0);
        p.rotate(a * kDeg);
        QPainterPath f;
        f.addRoundedRect(QRectF(-10, -tailLength / 2, 20, tailLength), 10, 10);
        // The gradient runs from root to tip. Stops only 0.01 apart make near-hard edges: of the
        // 128 units, the dark band covers about 93 to 115 and the pale tip takes the rest.
        QLinearGradient g(QPointF(0, tailLength / 2), QPointF(0, -tailLength / 2));
        g.setColorAt(0.0, QColor(210, 206, 200));
        g.setColorAt(0.72, QColor(196, 194, 192));
        g.setColorAt(0.73, QColor(40, 36, 34));
        g.setColorAt(0.9, QColor(40, 36, 34));
        g.setColorAt(0.91, QColor(246, 244, 240));
        g.setColorAt(1.0, QColor(246, 244, 240));
        p.setPen(QPen(QColor(110, 104, 100, 140), 1.0));
        p.setBrush(g);
        p.drawPath(f);
        p.restore();
    }

    // Far wing first, raised and foreshortened; then the near wing.
    p.save();
    // DrawWing builds a wing towards +x only, so the axis is mirrored for the other side. Both
    // wings draw from the same generator in turn, which is why their markings are not mirror
    // images.
    p.scale(-1, 1);
    DrawWing(p, 0.86, 34, rng);
    p.restore();
    DrawWing(p, 1.0, 18, rng);

    // Body: buff underparts with dark drops.
    QPainterPath body(QPointF(0, -64));
    body.cubicTo(QPointF(34, -60), QPointF(40, 0), QPointF(16, 50));
    body.cubicTo(QPointF(6, 60), QPointF(-6, 60), QPointF(-16, 50));
    body.cubicTo(QPointF(-40, 0), QPointF(-34, -60), QPointF(0, -64));
    p.setPen(QPen(QColor(150, 110, 80, 160), 1.2));
    QLinearGradient bg(QPointF(-30, 0), QPointF(30, 0));
    bg.setColorAt(0.0, Scaled(kBuff, 1.08));
    bg.setColorAt(1.0, Scaled(kBuff, 0.85));
    p.setBrush(bg);
    p.drawPath(body);
    FeatherStrokes(
        p, body, [](QPointF) { return kPi; }, 400, 10, 1.3, Scaled(kBuff, 0.85), Scaled(kBuff, 1.1), rng);
    Markings(p, body, 55, 7, kPi, kDarkBrown, false, rng);
    // Yellow feet tucked under the tail coverts.
    p.setPen(QPen(Scaled(kFeetYellow, 0.7), 1.0));
    p.setBrush(kFeetYellow);
    p.drawEllipse(QPointF(-9, 50), 6, 9);
    p.drawEllipse(QPointF(9, 50), 6, 9);

    // Head, turned to look down and ahead (left): grey cap, pale throat.
    const QPointF head(-6, -80);
    QPainterPath skull(head + QPointF(-30, -2));
    skull.cubicTo(head + QPointF(-30, -24), head + QPointF(-10, -32), head + QPointF(6, -31));
    skull.cubicTo(head + QPointF(26, -30), head + QPointF(34, -10), head + QPointF(30, 10));
    skull.cubicTo(head + QPointF(26, 28), head + QPointF(4, 36), head + QPointF(-12, 30));
    skull.cubicTo(head + QPointF(-24, 24), head + QPointF(-30, 10), head + QPointF(-30, -2));
    QRadialGradient hg(head + QPointF(-8, -16), 44);
    hg.setColorAt(0.0, Scaled(kGreyHead, 1.25));
    hg.setColorAt(1.0, Scaled(kGreyHead, 0.78));
    p.setPen(QPen(QColor(80, 84, 96, 150), 1.0));
    p.setBrush(hg);
    p.drawPath(skull);
    QPainterPath throat(head + QPointF(-28, 0));
    throat.cubicTo(head + QPointF(-18, -2), head + QPointF(-6, 2), head + QPointF(4, 10));
    throat.cubicTo(head + QPointF(4, 24), head + QPointF(-6, 32), head + QPointF(-14, 29));
    throat.cubicTo(head + QPointF(-22, 24), head + QPointF(-29, 12), head + QPointF(-28, 0));
    // The pen stays off from here to the end of the head, so the parts below are plain fills with
    // no outline.
    p.setPen(Qt::NoPen);
    p.setBrush(kCream);
    p.drawPath(throat);
    QPainterPath moustache(head + QPointF(-12, -4));
    moustache.cubicTo(head + QPointF(-4, 2), head + QPointF(-2, 16), head + QPointF(-6, 26));
    moustache.cubicTo(head + QPointF(-12, 22), head + QPointF(-16, 8), head + QPointF(-12, -4));
    p.setBrush(QColor(28, 26, 30));
    p.drawPath(moustache);
    // The ring is painted first and the smaller dark eye over it, which leaves a yellow rim about
    // 2 units wide. The eye also covers the upper end of the moustache, so it has to come after
    // it.
    p.setBrush(kFeetYellow);
    p.drawEllipse(head + QPointF(-12, -10), 8.0, 7.5);
    p.setBrush(QColor(18, 12, 10));
    p.drawEllipse(head + QPointF(-12, -10), 5.8, 5.6);
    p.setBrush(QColor(255, 255, 255, 210));
    p.drawEllipse(head + QPointF(-14, -12), 1.8, 1.6);
    QPainterPath bill(head + QPointF(-26, -12));
    bill.cubicTo(head + QPointF(-36, -13), head + QPointF(-44, -6), head + QPointF(-43, 4));
    bill.cubicTo(head + QPointF(-42, 9), head + QPointF(-40, 11), head + QPointF(-38, 12));
    bill.cubicTo(head + QPointF(-38, 6), head + QPointF(-34, 2), head + QPointF(-26, 2));
    bill.closeSubpath();
    QLinearGradient billG(head + QPointF(-26, -6), head + QPointF(-42, 8));
    billG.setColorAt(0.0, QColor(130, 146, 170));
    billG.setColorAt(1.0, QColor(30, 30, 38));
    p.setBrush(billG);
    p.drawPath(bill);
    p.setBrush(kFeetYellow);
    p.drawEllipse(head + QPointF(-26, -5), 3.5, 6.0);

    p.restore();
}

// Builds the portrait on one closed outline: each large area is a rough shape intersected with it,
// so the rough shapes may run far outside the bird. Base colour comes first, then wing, cap, face,
// eye and bill, with light and shade over all of it. It works in the painter's current transform
// and does not restore pen or brush, so the caller should set its own before drawing anything
// more.
void DrawKestrelPortrait(QPainter& p, Rng& rng)
{
    // Canvas coordinates of the 1488 x 1984 cover; the bird faces left, head
    // and shoulders, one outline from the bill round to the back.
    QPainterPath bird(QPointF(566, 630));
    bird.cubicTo(QPointF(590, 520), QPointF(670, 440), QPointF(790, 428));
    bird.cubicTo(QPointF(910, 418), QPointF(1000, 480), QPointF(1030, 580));
    bird.cubicTo(QPointF(1050, 660), QPointF(1046, 720), QPointF(1060, 790));
    bird.cubicTo(QPointF(1110, 920), QPointF(1220, 1010), QPointF(1262, 1180));
    bird.cubicTo(QPointF(1300, 1380), QPointF(1326, 1700), QPointF(1336, 1990));
    // The base lies just below the canvas height of 1984, so no lower edge of the bird shows.
    bird.lineTo(QPointF(236, 1990));
    bird.cubicTo(QPointF(246, 1700), QPointF(270, 1450), QPointF(340, 1270));
    bird.cubicTo(QPointF(400, 1110), QPointF(470, 960), QPointF(548, 870));
    bird.cubicTo(QPointF(570, 830), QPointF(580, 790), QPointF(578, 745));
    bird.cubicTo(QPointF(574, 700), QPointF(560, 670), QPointF(566, 630));
    bird.closeSubpath();

    // Breast and underparts, the base of everything.
    QLinearGradient under(QPointF(300, 1000), QPointF(900, 1300));
    under.setColorAt(0.0, Scaled(kBuff, 1.06));
    under.setColorAt(1.0, Scaled(kBuff, 0.86));
    p.setPen(Qt::NoPen);
    p.setBrush(under);
    p.drawPath(bird);
    QPainterPath breastArea;
    breastArea.addRect(QRectF(200, 880, 900, 1110));
    // Cutting away everything above y = 880 keeps the strokes and drops off the head, and no tries
    // are wasted there.
    const QPainterPath breast = bird.intersected(breastArea);
    // The strokes point one way at x = 640 and fan out to either side; at x = 1100 the turn is
    // about 0.26 radians, or 15 degrees, which makes the breast look round.
    FeatherStrokes(
        p, breast, [](QPointF q) { return kPi + (q.x() - 640) / 1800.0; }, 6000, 30, 2.4, Scaled(kBuff, 0.84),
        Scaled(kCream, 0.98), rng);
    Markings(p, breast, 150, 22, kPi, QColor(84, 50, 30), false, rng);

    // Folded wing and mantle: rufous with black arrowheads.
    QPainterPath wingArea(QPointF(1010, 760));
    wingArea.cubicTo(QPointF(960, 900), QPointF(880, 1020), QPointF(830, 1220));
    wingArea.cubicTo(QPointF(790, 1420), QPointF(770, 1700), QPointF(770, 2000));
    wingArea.lineTo(QPointF(1400, 2000));
    wingArea.lineTo(QPointF(1400, 700));
    wingArea.closeSubpath();
    const QPainterPath wing = bird.intersected(wingArea);
    QLinearGradient wg(QPointF(860, 900), QPointF(1300, 1900));
    wg.setColorAt(0.0, Scaled(kRufous, 1.1));
    wg.setColorAt(1.0, Scaled(kRufous, 0.75));
    // No pen is set here because it is still off from the base fill; the two helper calls in
    // between put the painter back as they found it.
    p.setBrush(wg);
    p.drawPath(wing);
    // Feather rows, overlapping like tiles, each with a dark centre mark.
    p.save();
    p.setClipPath(wing);
    // Small feathers at the shoulder, growing towards the wing's end.
    double rowY = 860;
    // Each row is 4 units larger than the last, and the row moves down by 0.7 of its size before
    // it is drawn. The first row lies near y = 884. The test uses the previous position, so a last
    // row is still drawn beyond 2000: 22 rows in all, the largest feathers 118 units in size.
    for (int row = 0; rowY < 2000; ++row) {
        const double size = 34 + row * 4.0;
        rowY += size * 0.7;
        for (int col = 0; col < 16; ++col) {
            // Odd rows shift by about half a feather, like roof tiles. Feathers are 1.24 sizes
            // wide but only 1.15 apart, so no gaps open between neighbours. Sixteen columns are
            // enough even for the smallest row: 760 + 15 * 39.1 is about 1346, past the bird's
            // right edge at 1336.
            const QPointF c(760 + col * size * 1.15 + (row % 2) * size * 0.55 + rng.Normal(0, size * 0.08),
                            rowY + rng.Normal(0, size * 0.06));
            // The path is left open across the top: the fill closes it by itself, but the pen
            // draws no line there, so only the sides and the rounded end are outlined.
            QPainterPath feather(c + QPointF(-size * 0.62, -size * 0.5));
            feather.cubicTo(c + QPointF(-size * 0.66, size * 0.3), c + QPointF(-size * 0.2, size * 0.62),
                            c + QPointF(0, size * 0.62));
            feather.cubicTo(c + QPointF(size * 0.2, size * 0.62), c + QPointF(size * 0.66, size * 0.3),
                            c + QPointF(size * 0.62, -size * 0.5));
            // Two factors are combined: a random one per feather and one that falls with height on
            // the page, from 1.08 at y = 880 to 0.88 at y = 1980, so the wing darkens downwards.
            const double tone = rng.Uniform(0.9, 1.08) * (1.08 - 0.2 * (c.y() - 880) / 1100.0);
            QRadialGradient fg(c + QPointF(-size * 0.2, -size * 0.1), size);
            fg.setColorAt(0.0, Scaled(kRufous, 1.18 * tone));
            fg.setColorAt(1.0, Scaled(kRufous, 0.82 * tone));
            p.setPen(QPen(WithAlpha(Scaled(kRufous, 0.55), 160), 2.0));
            p.setBrush(fg);
            p.drawPath(feather);
            if (rng.Chance(0.3)) {
                continue;  // not every feather carries a mark
            }
            p.setPen(Qt::NoPen);
            p.setBrush(WithAlpha(QColor(34, 22, 16), 215));
            // A dark diamond in each feather: the kestrel's spotted back.
            const double d = size * rng.Uniform(0.16, 0.22);
            const QPointF m = c + QPointF(0, size * 0.12);
            QPainterPath mark(m + QPointF(0, -d * 1.1));
            mark.lineTo(m + QPointF(d, 0));
            mark.lineTo(m + QPointF(0, d * 1.1));
            mark.lineTo(m + QPointF(-d, 0));
            mark.closeSubpath();
            p.drawPath(mark);
        }
    }
    // Besides lifting the clip this brings back the switched-off pen, which the fill of the dark
    // flight feathers below depends on.
    p.restore();
    FeatherStrokes(
        p, wing, [](QPointF) { return kPi * 0.95; }, 2500, 22, 1.6, WithAlpha(Scaled(kRufous, 0.7), 120),
        WithAlpha(Scaled(kRufous, 1.3), 120), rng);
    // The dark flight feathers show below the coverts.
    QPainterPath primaries(QPointF(1000, 1560));
    primaries.cubicTo(QPointF(1120, 1600), QPointF(1250, 1720), QPointF(1320, 2000));
    primaries.lineTo(QPointF(960, 2000));
    primaries.cubicTo(QPointF(950, 1840), QPointF(965, 1680), QPointF(1000, 1560));
    primaries.closeSubpath();
    QLinearGradient pg(QPointF(1000, 1560), QPointF(1150, 2000));
    pg.setColorAt(0.0, QColor(76, 54, 42));
    pg.setColorAt(1.0, QColor(30, 24, 20));
    p.setBrush(pg);
    p.drawPath(primaries.intersected(bird));
    for (int i = 0; i < 5; ++i) {
        QPainterPath edge(QPointF(990 + i * 50, 1600 + i * 34));
        edge.cubicTo(QPointF(1040 + i * 52, 1720), QPointF(1070 + i * 50, 1860), QPointF(1080 + i * 50, 2000));
        p.setPen(QPen(QColor(150, 120, 96, 120), 3.0));
        p.setBrush(Qt::NoBrush);
        p.drawPath(edge);
    }
    // The wing's front edge throws a soft shadow on the breast.
    QPainterPath wingEdge(QPointF(1000, 790));
    wingEdge.cubicTo(QPointF(950, 920), QPointF(870, 1040), QPointF(825, 1230));
    wingEdge.cubicTo(QPointF(790, 1420), QPointF(770, 1700), QPointF(768, 2000));
    p.save();
    p.setClipPath(breast);
    p.setPen(QPen(QColor(70, 36, 20, 70), 40, Qt::SolidLine, Qt::RoundCap));
    // The brush is still off from the feather edges above; with a brush set, this open curve would
    // be filled as an area. The 40 wide pen is shifted 18 to the left, so nearly all of the shadow
    // falls on the breast side of the wing's edge.
    p.drawPath(wingEdge.translated(-18, 0));
    p.restore();

    // Grey cap: crown and nape, down the back of the neck.
    QPainterPath capArea(QPointF(540, 660));
    capArea.cubicTo(QPointF(620, 640), QPointF(700, 560), QPointF(770, 600));
    capArea.cubicTo(QPointF(850, 650), QPointF(900, 720), QPointF(960, 800));
    capArea.cubicTo(QPointF(1000, 850), QPointF(1060, 880), QPointF(1140, 900));
    // These corners lie well above the head, so the top of the cap comes from the bird's outline
    // and not from this shape.
    capArea.lineTo(QPointF(1200, 300));
    capArea.lineTo(QPointF(540, 300));
    capArea.closeSubpath();
    const QPainterPath cap = bird.intersected(capArea);
    QRadialGradient cg(QPointF(720, 480), 560);
    cg.setColorAt(0.0, Scaled(kGreyHead, 1.28));
    cg.setColorAt(0.55, kGreyHead);
    cg.setColorAt(1.0, Scaled(kGreyHead, 0.72));
    p.setBrush(cg);
    // The pen left over here is the pale one of the feather edges, so it has to be switched off or
    // the cap would get an outline.
    p.setPen(Qt::NoPen);
    p.drawPath(cap);
    // The direction turns with height, by one radian for every 700 units: about 99 degrees at y =
    // 520 and 127 at y = 870, so the strokes bend from the crown down into the nape.
    FeatherStrokes(
        p, cap, [](QPointF q) { return kPi / 2 + 0.15 + (q.y() - 520) / 700.0; }, 6000, 24, 2.0,
        Scaled(kGreyHead, 0.78), Scaled(kGreyHead, 1.32), rng);
    Markings(p, cap, 60, 11, kPi / 2 + 0.35, QColor(58, 62, 80), false, rng);

    // Pale cheek and throat below the cap, fading into the buff breast.
    QPainterPath faceArea(QPointF(540, 660));
    // This curve and the next repeat the lower border of the cap point for point, so that grey and
    // cream meet without a gap. Change them in both places together.
    faceArea.cubicTo(QPointF(620, 640), QPointF(700, 560), QPointF(770, 600));
    faceArea.cubicTo(QPointF(850, 650), QPointF(900, 720), QPointF(960, 800));
    faceArea.cubicTo(QPointF(900, 880), QPointF(760, 960), QPointF(560, 940));
    faceArea.closeSubpath();
    const QPainterPath face = bird.intersected(faceArea);
    QLinearGradient fg(QPointF(600, 640), QPointF(760, 960));
    fg.setColorAt(0.0, kCream);
    fg.setColorAt(1.0, WithAlpha(Scaled(kCream, 0.94), 0));
    p.setBrush(fg);
    p.drawPath(face);
    FeatherStrokes(
        p, face, [](QPointF) { return kPi * 0.7; }, 1800, 18, 1.6, Scaled(kCream, 0.86), kCream, rng);
    // A grey smudge over the ear.
    QRadialGradient ear(QPointF(860, 730), 90);
    ear.setColorAt(0.0, WithAlpha(kGreyHead, 120));
    ear.setColorAt(1.0, WithAlpha(kGreyHead, 0));
    p.setBrush(ear);
    // Sideways the smudge has faded to nothing at 90, before the ellipse ends at 100. Up and down
    // the ellipse ends at 80, where the opacity is down to about 13 of its 120, so the cut hardly
    // shows.
    p.drawEllipse(QPointF(860, 730), 100, 80);

    // The black moustache, dropping from below the eye.
    QPainterPath moustache(QPointF(660, 626));
    moustache.cubicTo(QPointF(712, 640), QPointF(722, 720), QPointF(712, 800));
    moustache.cubicTo(QPointF(706, 850), QPointF(694, 880), QPointF(684, 890));
    moustache.cubicTo(QPointF(666, 850), QPointF(648, 720), QPointF(660, 626));
    moustache.closeSubpath();
    QLinearGradient mg(QPointF(650, 640), QPointF(700, 880));
    mg.setColorAt(0.0, QColor(30, 30, 36));
    mg.setColorAt(1.0, QColor(30, 30, 36, 200));
    p.setBrush(mg);
    p.drawPath(moustache);
    FeatherStrokes(
        p, moustache, [](QPointF) { return kPi * 0.97; }, 260, 16, 1.4, QColor(24, 24, 28), QColor(84, 84, 96), rng);

    // Eye: bare yellow ring, a big dark iris, the sky in its highlight.
    const QPointF eye(716, 590);
    QRadialGradient ring(eye, 74);
    ring.setColorAt(0.0, Scaled(kFeetYellow, 1.1));
    ring.setColorAt(1.0, Scaled(kFeetYellow, 0.72));
    p.setBrush(ring);
    // Painted after the moustache, whose upper corner lies inside this ellipse and is hidden by
    // it. The iris on top leaves about 15 units of yellow visible all round.
    p.drawEllipse(eye, 70, 66);
    QRadialGradient iris(eye + QPointF(-12, -14), 66);
    iris.setColorAt(0.0, QColor(78, 48, 30));
    iris.setColorAt(0.5, QColor(28, 16, 12));
    iris.setColorAt(1.0, QColor(6, 4, 4));
    p.setBrush(iris);
    p.drawEllipse(eye, 54, 52);
    p.setBrush(QColor(235, 245, 255, 230));
    p.drawEllipse(eye + QPointF(-20, -20), 13, 10);
    p.setBrush(QColor(255, 255, 255, 80));
    p.drawEllipse(eye + QPointF(16, 18), 9, 6);
    // The brow overhangs the eye: the falcon's stern look.
    QPainterPath brow(eye + QPointF(-80, -40));
    brow.cubicTo(eye + QPointF(-40, -92), eye + QPointF(50, -96), eye + QPointF(96, -46));
    brow.cubicTo(eye + QPointF(50, -70), eye + QPointF(-30, -70), eye + QPointF(-80, -40));
    p.setBrush(QColor(84, 94, 116, 200));
    p.drawPath(brow);

    // Bill: yellow cere, then the short, deep, hooked beak.
    p.save();
    // Moving to a point, scaling and moving back shrinks the bill around (600, 650), which stays
    // put. The coordinates below are therefore full size: (430, 700) ends up at (464, 690). Line
    // widths shrink too, 3 becoming 2.4.
    p.translate(600, 650);
    p.scale(0.8, 0.8);
    p.translate(-600, -650);
    QPainterPath upper(QPointF(586, 600));
    upper.cubicTo(QPointF(520, 590), QPointF(450, 630), QPointF(430, 700));
    upper.cubicTo(QPointF(418, 745), QPointF(426, 790), QPointF(446, 812));
    upper.cubicTo(QPointF(452, 780), QPointF(466, 758), QPointF(490, 750));
    upper.lineTo(QPointF(500, 738));  // the falcon's tooth
    upper.cubicTo(QPointF(530, 735), QPointF(566, 728), QPointF(590, 712));
    upper.closeSubpath();
    QLinearGradient billG(QPointF(580, 640), QPointF(430, 790));
    billG.setColorAt(0.0, QColor(156, 172, 196));
    billG.setColorAt(0.55, QColor(86, 98, 122));
    billG.setColorAt(1.0, QColor(20, 20, 26));
    p.setPen(QPen(QColor(26, 26, 34, 220), 3));
    p.setBrush(billG);
    p.drawPath(upper);
    QPainterPath lower(QPointF(590, 712));
    lower.cubicTo(QPointF(560, 752), QPointF(520, 768), QPointF(490, 764));
    lower.cubicTo(QPointF(520, 790), QPointF(575, 780), QPointF(600, 750));
    lower.closeSubpath();
    p.setBrush(QColor(128, 138, 158));
    p.drawPath(lower);
    QPainterPath cere(QPointF(560, 592));
    cere.cubicTo(QPointF(600, 580), QPointF(626, 620), QPointF(622, 668));
    cere.cubicTo(QPointF(618, 706), QPointF(596, 724), QPointF(572, 716));
    cere.cubicTo(QPointF(586, 680), QPointF(584, 630), QPointF(560, 592));
    cere.closeSubpath();
    p.setPen(QPen(Scaled(kFeetYellow, 0.7), 3));
    p.setBrush(kFeetYellow);
    // Goes on after both halves of the beak so that it covers their upper ends where they join the
    // face.
    p.drawPath(cere);
    p.setPen(QPen(QColor(120, 80, 20), 3));
    p.setBrush(QColor(56, 36, 18));
    p.drawEllipse(QPointF(596, 648), 10, 10);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 130), 6, Qt::SolidLine, Qt::RoundCap));
    QPainterPath shine(QPointF(546, 610));
    shine.cubicTo(QPointF(500, 612), QPointF(462, 646), QPointF(450, 700));
    p.drawPath(shine);
    p.restore();

    // Light from the upper left: the far side falls into shade, the near
    // outline catches a rim of light.
    Shade(p, bird, QPointF(560, 560), QPointF(1320, 1800), 0, 120);
    p.save();
    // The rim curve runs only a few units inside the outline, so part of the 18 wide stroke falls
    // outside; the clip cuts that off and keeps the light on the bird.
    p.setClipPath(bird);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 250, 230, 70), 18));
    QPainterPath rim(QPointF(580, 600));
    rim.cubicTo(QPointF(600, 500), QPointF(680, 440), QPointF(790, 432));
    rim.cubicTo(QPointF(900, 424), QPointF(980, 470), QPointF(1010, 540));
    p.drawPath(rim);
    p.restore();
}

}  // namespace

// Paints the landscape and blurs it, then adds the sharp bird, the yellow panel on the right and
// at last the grain over everything. The bird has to come after the blur to stay crisp. The seeds
// are constants, so they have to be left alone if the picture is to stay the same.
QImage PaintBackground()
{
    constexpr int kW = 963;
    constexpr int kH = 584;
    Rng rng(0xba5e1);
    QImage image = Canvas(kW, kH);
    {
        // The block ends this painter before the image is blurred and replaced; an image should
        // not be reassigned while a painter is still active on it.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const double horizon = 372;
        PaintSky(p, QRectF(0, 0, kW, horizon), QColor(38, 94, 170), QColor(226, 220, 196), 4, rng);
        // Far fields under a haze, then ripe wheat.
        QLinearGradient far(QPointF(0, horizon), QPointF(0, kH));
        far.setColorAt(0.0, QColor(170, 170, 130));
        far.setColorAt(0.15, QColor(214, 180, 96));
        far.setColorAt(1.0, QColor(176, 128, 52));
        p.setPen(Qt::NoPen);
        p.setBrush(far);
        p.drawRect(QRectF(0, horizon, kW, kH - horizon));
        for (int i = 0; i < 40; ++i) {
            const double x = rng.Uniform(-20, kW);
            const double r = rng.Uniform(8, 22);
            p.setBrush(Mix(QColor(70, 96, 70), QColor(140, 150, 130), rng.Uniform(0.2, 0.8)));
            // The centre sits 0.3 r above the horizon and the height is 0.8 r each way, so a clump
            // with r = 20 rises 22 above the line and reaches 10 below it.
            p.drawEllipse(QPointF(x, horizon - r * 0.3), r * 1.5, r * 0.8);
        }
        // Rows go from far to near, so nearer wheat covers the rows behind it. Size and spacing
        // grow with k: heads go from 16 to 56.5 and the steps between them from about 11 to 17 up
        // to about 35 to 54.
        for (int k = 0; k < 10; ++k) {
            const double y = horizon + 20 + k * 22;
            for (double x = rng.Uniform(-30, 0); x < kW; x += rng.Uniform(22, 34) * (0.5 + k * 0.12)) {
                DrawStalk(p, QPointF(x, y + 40), QPointF(x, y), 2 + k * 0.3, QColor(200, 170, 96), 0);
                DrawHead(p, Head::AwnedWheat, QPointF(x, y), rng.Normal(0.08, 0.1), 16 + k * 4.5, 0.1, rng);
            }
        }
    }
    image = Blurred(image, 3);

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    {
        // The bird on its own layer, so that it can be lit as one body: the
        // sun is above it, its underside in its own soft shade.
        QImage layer(kW, kH, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it must be cleared. The transparency also
        // matters for the lighting below, which uses it to tell the bird from the empty area.
        layer.fill(Qt::transparent);
        QPainter b(&layer);
        b.setRenderHint(QPainter::Antialiasing);
        // The bird has its own generator, so changes to the wheat or the sky leave its feathers as
        // they are.
        Rng bird(0xfa1c0);
        DrawFlyingKestrel(b, QPointF(312, 168), 0.9, -0.08, bird);
        // In this mode paint lands only where the layer already has some opacity and leaves that
        // opacity unchanged. The fill of the whole rectangle therefore tints the bird and not the
        // space around it.
        b.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        QLinearGradient light(QPointF(0, 60), QPointF(0, 330));
        light.setColorAt(0.0, QColor(255, 236, 200, 40));
        light.setColorAt(0.45, QColor(0, 0, 0, 0));
        light.setColorAt(1.0, QColor(24, 36, 70, 70));
        b.fillRect(layer.rect(), light);
        // The painter has to finish before the layer is read by the next call.
        b.end();
        p.drawImage(0, 0, layer);
    }

    // The yellow part: gold below a diagonal, the windows' yellow above, where
    // the labels sit.
    QPainterPath yellow(QPointF(692, 0));
    yellow.lineTo(kW, 0);
    yellow.lineTo(kW, kH);
    yellow.lineTo(592, kH);
    yellow.closeSubpath();
    QPainterPath gold(QPointF(592, kH));
    gold.lineTo(kW, 96);
    gold.lineTo(kW, kH);
    gold.closeSubpath();
    p.setPen(Qt::NoPen);
    // A dark seam along the diagonal, like the edge of a printed card.
    p.setBrush(QColor(0, 0, 0, 60));
    // The same shape, 6 pixels to the left, is drawn first; the yellow then covers all of it but a
    // thin strip along the slanting edge.
    p.drawPath(yellow.translated(-6, 0));
    p.setBrush(kYellow);
    p.drawPath(yellow);
    p.setBrush(kGold);
    p.drawPath(gold.intersected(yellow));
    p.end();
    // Works on the finished pixels, so it comes after the painter has ended and covers the
    // landscape, the bird and the yellow panel alike.
    AddGrain(image, 3.0, 0x5eed);
    return image;
}

// Paints a heavily blurred backdrop, then the portrait in focus over it, and finishes with
// vignette and grain on the whole picture. As in the background, the first painter lives in its
// own block so that it is gone before the image is replaced.
QImage PaintCover()
{
    constexpr int kW = 1488;
    constexpr int kH = 1984;
    Rng rng(0xc0fe4);
    QImage image = Canvas(kW, kH);
    {
        // Far behind: summer sky over ripe fields, thrown out of focus.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient sky(QPointF(0, 0), QPointF(0, kH));
        sky.setColorAt(0.0, QColor(44, 100, 176));
        sky.setColorAt(0.55, QColor(140, 176, 214));
        sky.setColorAt(0.7, QColor(226, 206, 140));
        sky.setColorAt(1.0, QColor(190, 140, 60));
        p.fillRect(image.rect(), sky);
        p.setPen(Qt::NoPen);
        // The discs fall between 0.62 and 1.05 of the height, so some are centred below the frame
        // and the lower edge does not thin out. After the blur they merge into soft spots of
        // light.
        for (int i = 0; i < 90; ++i) {
            const QPointF at(rng.Uniform(0, kW), rng.Uniform(0.62, 1.05) * kH);
            const double r = rng.Uniform(20, 90);
            p.setBrush(WithAlpha(Mix(QColor(250, 220, 130), QColor(150, 110, 40), rng.Unit()), rng.Int(60, 160)));
            p.drawEllipse(at, r, r);
        }
        for (int i = 0; i < 12; ++i) {
            const QPointF at(rng.Uniform(0, kW), rng.Uniform(0.05, 0.45) * kH);
            const double r = rng.Uniform(120, 260);
            p.setBrush(QColor(255, 255, 255, rng.Int(20, 50)));
            p.drawEllipse(at, r * 1.6, r);
        }
    }
    image = Blurred(image, 40);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn a little larger than its outline so that the head fills the top
    // and the body runs out of the frame.
    p.translate(740, 560);
    p.scale(1.16, 1.16);
    p.translate(-740, -560);
    // The generator has already served the backdrop, so changing the number of discs there also
    // changes the strokes and markings of the bird.
    DrawKestrelPortrait(p, rng);
    p.end();
    AddVignette(image, 0.3);
    AddGrain(image, 4.0, 0xc0fe);
    return image;
}

// Fills a small panel with the two flat yellows, split by the diagonal from the lower left to the
// upper right corner. No random numbers, blur or grain are used, so the colours are not disturbed
// as they are in the other two pictures.
QImage PaintDecoration()
{
    constexpr int kW = 181;
    constexpr int kH = 269;
    QImage image = Canvas(kW, kH, kYellow);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Gold in the lower right, so the edges that meet a yellow window stay
    // yellow.
    QPainterPath gold(QPointF(0, kH));
    gold.lineTo(kW, 0);
    gold.lineTo(kW, kH);
    gold.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kGold);
    p.drawPath(gold);
    p.end();
    return image;
}

}  // namespace zrnomat::art
