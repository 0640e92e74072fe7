// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QSize>

#include <functional>

class QWidget;

namespace zrnomat {

// Where a window's frame goes in a screen's available area: centred on each
// axis where it fits, else against the area's left or top edge, so the
// title bar and the controls near the top left stay on screen.
QPoint PlacedFrameTopLeft(const QRect& available, const QSize& frameSize);

// Below this a window is not scaled further: its smallest texts, 13 px in
// the quiz window, would fall under 10 px.
inline constexpr double kSmallestScale = 0.8;

// The scale a window whose layout gives it `clientSize` is shown at: the
// largest at which it fits `available` with `frame` around it, never above 1
// and never below kSmallestScale (there it is placed by the fallback).
double FitScale(const QRect& available, const QSize& clientSize, const QMargins& frame);

// Places its window each time it is shown, again and again as the window
// manager moves and frames it (a window manager may place a new window
// after the toolkit has asked for a place), until it stands framed where it
// belongs and is active: from then on a move is the user's. A maximised or
// full-screen window is the window manager's to place.
//
// A window given a fit is brought to its FitScale each time it is placed,
// against the screen it is on and the frame last seen. A window on show is
// placed again when its screen's available area changes.
class WindowPlacer final : public QObject {
public:
    explicit WindowPlacer(QWidget* window);

    // `applyScale` brings the window to a scale of its layout, whose client
    // size is `layoutSize`; called at once when the window does not fit as
    // it is, and again whenever the fit changes.
    void SetFit(QSize layoutSize, std::function<void(double)> applyScale);

    // An outer size, frame included, the window keeps while one is set (its
    // client area times the scale); applied again whenever the frame may
    // have changed, before placing.
    void SetOuterSize(QSize outerSize);
    // Places the window now and until it is framed and active.
    void Place();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Fit();
    void ApplyOuterSize();
    void WatchScreen();

    QWidget* window_;
    QSize outerSize_;
    bool placing_ = false;
    QSize layoutSize_;
    std::function<void(double)> applyScale_;
    double scale_ = 1.0;
    bool scaling_ = false;
    QPointer<QScreen> watched_;
};

}  // namespace zrnomat
