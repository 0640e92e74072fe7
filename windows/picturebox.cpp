// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/picturebox.h"

#include "photos/picturefit.h"

#include <QMouseEvent>
#include <QPainter>

namespace zrnomat {

PictureBox::PictureBox(QWidget* parent) : QWidget(parent)
{
}

void PictureBox::SetShowAs(ShowAs showAs)
{
    showAs_ = showAs;
    // A default QSize is invalid and matches no widget size, so the next paint rescales for the
    // new mode. SetAnchor needs no such reset, as it only moves the picture.
    scaledFor_ = {};
    update();
}

void PictureBox::SetAnchor(Anchor anchor)
{
    anchor_ = anchor;
    update();
}

void PictureBox::SetPicture(const QImage& picture, const QString& source)
{
    picture_ = picture;
    source_ = source;
    scaled_ = {};
    scaledFor_ = {};
    update();
}

void PictureBox::ClearPicture()
{
    SetPicture({}, {});
}

DecodeRequest PictureBox::RequestForBox() const
{
    return {size() * devicePixelRatioF(), showAs_};
}

const QImage& PictureBox::Scaled()
{
    const qreal ratio = devicePixelRatioF();
    // The ratio is part of the key because a move to another screen can change it while the size
    // stays.
    if (scaledFor_ != size() || scaledRatio_ != ratio) {
        scaled_ = ScaledForShow(picture_, size() * ratio, showAs_);
        if (showAs_ != ShowAs::Natural) {
            // In a 100 x 100 box at ratio 2 the picture is fitted to 200 x 200 device pixels, and
            // this makes it count as 100 x 100 when drawn.
            scaled_.setDevicePixelRatio(ratio);
        }
        scaledFor_ = size();
        scaledRatio_ = ratio;
    }
    return scaled_;
}

void PictureBox::paintEvent(QPaintEvent*)
{
    if (picture_.isNull() || size().isEmpty()) {
        return;
    }
    const QImage& shown = Scaled();
    const QSize shownSize = shown.deviceIndependentSize().toSize();
    QPoint topLeft(0, 0);
    if (anchor_ == Anchor::Centre) {
        // Negative when a natural-size picture exceeds the box, which then shows its middle.
        topLeft = QPoint((width() - shownSize.width()) / 2, (height() - shownSize.height()) / 2);
    }
    QPainter painter(this);
    painter.drawImage(QRect(topLeft, shownSize), shown);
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
        // Cleared even when the release falls outside, which cancels the click.
        pressed_ = false;
        event->accept();
        if (rect().contains(event->position().toPoint())) {
            emit clicked();
        }
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

}  // namespace zrnomat
