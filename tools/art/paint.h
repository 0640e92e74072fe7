// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <random>

class QPainter;

namespace zrnomat::art {

// Our own distributions on top of mt19937: the standard ones differ between
// library implementations, and the pictures must come out byte for byte the
// same wherever they are built.
class Rng {
public:
    explicit Rng(std::uint32_t seed) : engine_(seed) {}

    double Unit() { return static_cast<double>(engine_()) / 4294967296.0; }
    double Uniform(double lo, double hi) { return lo + (hi - lo) * Unit(); }
    int Int(int lo, int hi) { return lo + static_cast<int>(Unit() * (hi - lo + 1)); }
    bool Chance(double p) { return Unit() < p; }
    double Normal(double mean, double sd);

private:
    std::mt19937 engine_;
};

inline constexpr double kPi = 3.14159265358979323846;

QColor Mix(const QColor& a, const QColor& b, double t);
QColor Scaled(const QColor& c, double factor);  // darker below 1, lighter above
QColor WithAlpha(QColor c, int alpha);
QPointF Polar(double angle, double length);  // angle 0 points up, clockwise positive

// A fresh opaque canvas.
QImage Canvas(int width, int height, const QColor& fill = Qt::black);

// Three box passes approximate a Gaussian; used for depth of field.
QImage Blurred(const QImage& image, int radius);

// Sensor-like luminance noise, so the pictures compress like photographs.
void AddGrain(QImage& image, double amount, std::uint32_t seed);
void AddVignette(QImage& image, double strength);

// Lens-shaped outline (pointed at both ends), along the y axis, centred at 0.
QPainterPath LensPath(double length, double width, double bluntness = 0.55);
// Egg-like outline: rounded at the bottom, narrowing to the top.
QPainterPath GrainPath(double length, double width, double pointiness = 0.3);

// Backgrounds.
void PaintSky(QPainter& p, const QRectF& rect, const QColor& top, const QColor& horizon, int clouds, Rng& rng);
void PaintBokeh(QImage& image, const QColor& base, const QColor& spots, const QColor& highlight, int count, Rng& rng,
                int blur);
void PaintSoil(QPainter& p, const QRectF& rect, const QColor& base, Rng& rng);
void PaintWood(QPainter& p, const QRectF& rect, const QColor& base, Rng& rng);
void PaintLinen(QPainter& p, const QRectF& rect, const QColor& base, Rng& rng);

}  // namespace zrnomat::art
