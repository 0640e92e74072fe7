// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tools/art/paint.h"

#include <QColor>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace zrnomat::art {

// The heads of the small-grain cereals, in catalogue order (items 0-8).
enum class Head { Sorghum, TwoRowBarley, SixRowBarley, Oats, Millet, AwnedWheat, Triticale, Rye, AwnlessWheat };
// The maize kinds (items 9-12).
enum class Kernel { Dent, Sweet, Flint, Popcorn };

struct Palette {
    QColor light;
    QColor base;
    QColor dark;
    QColor awn;
    QColor stalk;
    QColor leaf;
};

Palette PaletteOf(Head head);

// Angles: 0 points up, positive turns clockwise, in radians.
// `length` is the head's own length in pixels (awns and branches come on top);
// `bend` turns the head's axis by that much over its length (nodding).
void DrawHead(QPainter& p, Head head, QPointF base, double angle, double length, double bend, Rng& rng);

// A round stalk from `from` to `to`, bowed sideways by `bow` pixels.
void DrawStalk(QPainter& p, QPointF from, QPointF to, double width, const QColor& colour, double bow);
// A grass leaf from its node, curving by `droop` radians towards the tip.
void DrawLeaf(QPainter& p, QPointF attach, double angle, double length, double width, double droop,
              const QColor& colour);

// Several tillers from one crown on the ground, each with leaves and a head.
void DrawPlant(QPainter& p, Head head, QPointF ground, double height, Rng& rng);

// A heap of threshed grains on a surface seen from above at an angle.
void DrawGrainHeap(QPainter& p, Head head, const QRectF& area, Rng& rng);

// A maize cob lying along `angle` (its tip that way), centred at `centre`.
void DrawCob(QPainter& p, Kernel kernel, QPointF centre, double angle, double length, Rng& rng);

}  // namespace zrnomat::art
