// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace zrnomat {

// Where a window's frame goes in a screen's available area: centred on each
// axis where it fits, else against the area's left or top edge, so the
// title bar and the controls near the top left stay on screen.
QPoint PlacedFrameTopLeft(const QRect& available, const QSize& frameSize);

// Places its window each time it is shown, again and again as the window
// manager moves and frames it (a window manager may place a new window
// after the toolkit has asked for a place), until it stands framed where it
// belongs and is active: from then on a move is the user's. A maximised or
// full-screen window is the window manager's to place.
class WindowPlacer final : public QObject {
public:
    explicit WindowPlacer(QWidget* window);

    // An outer size, frame included, the window keeps while one is set;
    // applied again whenever the frame may have changed, before placing.
    void SetOuterSize(QSize outerSize);
    // Places the window now and until it is framed and active.
    void Place();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ApplyOuterSize();

    QWidget* window_;
    QSize outerSize_;
    bool placing_ = false;
};

}  // namespace zrnomat
