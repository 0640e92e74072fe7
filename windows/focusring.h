// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>

class QWidget;

namespace zrnomat {

// Draws the keyboard focus of one window where everyone can see it: a band
// around the focused control, two pixels of the window's ink next to it and
// two of its paper outside those (so that where two controls' bands would
// meet, the ink of each stays its own). On any background one of the two
// stands out from what was there by at least 3.8:1 (the worst case for
// navy and yellow; white and black give 4.6:1), and the toolkit's own
// focus marks, a pixel wide and a shade off, do not. A photograph's band
// goes round the picture, not its box. The band lies over later controls
// that let what is beneath show through (the overlapping photographs) and
// under the panels that cover the control.
class FocusRing : public QObject {
    Q_OBJECT

public:
    static constexpr int kBand = 2;  // each colour's width, in pixels

    FocusRing(QWidget* window, QColor ink, QColor paper);

    // Whether `object` is one of the bands, which is no control of its own.
    static bool IsBand(const QObject* object);
    // The control whose focus is drawn now, if any.
    QWidget* Target() const { return target_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Follow(QWidget* focused);
    void Place();

    QWidget* window_;
    QColor ink_;
    QColor paper_;
    QPointer<QWidget> target_;
    QPointer<QWidget> band_;
};

}  // namespace zrnomat
