// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/picturebox.h"

#include "photos/picturefit.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace zrnomat {

// Shows one picture in a box, scaled by its ShowAs mode and placed by its anchor, and reports a
// mouse click or an activating key as clicked(). The setters only store values and ask for a
// repaint; scaling waits until Scaled is called, which keeps its result until the picture, mode,
// box size or pixel ratio changes.
PictureBox::PictureBox(QWidget* parent) : QWidget(parent)
{
}

void PictureBox::SetShowAs(ShowAs showAs)
{
    showAs_ = showAs;
    // A default QSize is -1 by -1, which no widget has, so the next Scaled call must scale again.
    scaledFor_ = {};
    update();
    emit pictureChanged();
}

void PictureBox::SetAnchor(Anchor anchor)
{
    // The anchor only moves the picture, so the scaled copy stays valid.
    anchor_ = anchor;
    update();
    emit pictureChanged();
}

void PictureBox::SetPicture(const QImage& picture, const QString& source)
{
    picture_ = picture;
    source_ = source;
    scaled_ = {};
    scaledFor_ = {};
    update();
    emit pictureChanged();
}

void PictureBox::ClearPicture()
{
    SetPicture({}, {});
}

DecodeRequest PictureBox::RequestForBox() const
{
    // In device pixels: a 200 by 100 box at ratio 2 asks for 400 by 200.
    return {size() * devicePixelRatioF(), showAs_};
}

const QImage& PictureBox::Scaled()
{
    const qreal ratio = devicePixelRatioF();
    if (scaledFor_ != size() || scaledRatio_ != ratio) {
        scaled_ = ScaledForShow(picture_, size() * ratio, showAs_);
        if (showAs_ != ShowAs::Natural) {
            scaled_.setDevicePixelRatio(ratio);
        }
        scaledFor_ = size();
        scaledRatio_ = ratio;
    }
    return scaled_;
}

QRect PictureBox::ShownRect()
{
    if (picture_.isNull() || size().isEmpty()) {
        return {};
    }
    const QSize shownSize = Scaled().deviceIndependentSize().toSize();
    QPoint topLeft(0, 0);
    if (anchor_ == Anchor::Centre) {
        // A picture larger than the box gets a negative offset and is cropped evenly: 160 in 100
        // starts at -30.
        topLeft = QPoint((width() - shownSize.width()) / 2, (height() - shownSize.height()) / 2);
    }
    return {topLeft, shownSize};
}

void PictureBox::paintEvent(QPaintEvent*)
{
    if (picture_.isNull() || size().isEmpty()) {
        return;
    }
    const QRect shownRect = ShownRect();
    QPainter painter(this);
    painter.drawImage(shownRect, Scaled());
}

void PictureBox::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool activates = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    // A box outside the tab order leaves these keys to the default handling.
    if (activates && (focusPolicy() & Qt::TabFocus) != 0) {
        event->accept();
        // A key held down would open and close the enlarged view by turns.
        if (!event->isAutoRepeat()) {
            emit clicked();
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

void PictureBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && pressed_) {
        pressed_ = false;
        event->accept();
        // Releasing outside the box cancels the click.
        if (rect().contains(event->position().toPoint())) {
            emit clicked();
        }
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

}  // namespace zrnomat
