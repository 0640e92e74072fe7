// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/focusring.h"

#include "windows/picturebox.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QRegion>
#include <QWidget>

namespace zrnomat {

namespace {

// Keeps one overlay widget round whichever control of a window has the keyboard focus. A focus
// change reaches Follow, which moves the event filter and the picture connection from the old
// target to the new; after that, changes to the target's geometry, visibility, parent or picture
// lead straight to Place, which parents, sizes and stacks the band. Target and band are guarded
// pointers, because either may be destroyed with its parent while the ring lives on.
constexpr const char* kBandName = "zrnomatFocusRing";
// Both colours together: 4 pixels on each side.
constexpr int kWidth = 2 * FocusRing::kBand;

class Band final : public QWidget {
public:
    Band(QColor ink, QColor paper) : ink_(ink), paper_(paper)
    {
        setObjectName(QString::fromLatin1(kBandName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // Cuts the middle out so the control shows through. A control of 100 by 20 has a band of
        // 108 by 28 with a 100 by 20 hole at (4, 4).
        setMask(QRegion(rect()) - QRegion(rect().adjusted(kWidth, kWidth, -kWidth, -kWidth)));
    }

    void paintEvent(QPaintEvent*) override
    {
        const QRect outer = rect();
        const QRect middle = outer.adjusted(FocusRing::kBand, FocusRing::kBand, -FocusRing::kBand, -FocusRing::kBand);
        const QRect inner = outer.adjusted(kWidth, kWidth, -kWidth, -kWidth);
        QPainter painter(this);
        painter.setClipRegion(QRegion(outer) - QRegion(middle));
        painter.fillRect(outer, paper_);
        // Replaces the first clip, so the same full fill now colours the inner frame alone.
        painter.setClipRegion(QRegion(middle) - QRegion(inner));
        painter.fillRect(outer, ink_);
    }

private:
    QColor ink_;
    QColor paper_;
};

// What the band goes round, in the control's parent's coordinates.
QRect Outline(QWidget* control)
{
    if (auto* box = qobject_cast<PictureBox*>(control); box != nullptr && !box->Picture().isNull()) {
        // The move by pos() takes the picture's rectangle from the box's coordinates to the
        // parent's.
        return box->ShownRect().translated(box->pos());
    }
    return control->geometry();
}

}  // namespace

FocusRing::FocusRing(QWidget* window, QColor ink, QColor paper)
    : QObject(window), window_(window), ink_(ink), paper_(paper)
{
    // When the application loses focus, now is null and the target stays as it was.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // A drop-down's open list is a window of its own: the band stays on
        // the list's field meanwhile.
        if (now != nullptr && now->window() == window_) {
            Follow(now);
        }
    });
}

bool FocusRing::IsBand(const QObject* object)
{
    return object != nullptr && object->objectName() == QLatin1String(kBandName);
}

void FocusRing::Follow(QWidget* focused)
{
    // Focus returning to the same control needs no new filter or connection, just a fresh
    // placement.
    if (focused == target_) {
        Place();
        return;
    }
    if (target_ != nullptr) {
        // Without this the old control would go on sending its events and picture changes here.
        target_->removeEventFilter(this);
        if (auto* box = qobject_cast<PictureBox*>(target_.data()); box != nullptr) {
            disconnect(box, &PictureBox::pictureChanged, this, nullptr);
        }
    }
    // Only what Tab reaches: the window itself and its panels show no band.
    target_ = (focused != window_ && (focused->focusPolicy() & Qt::TabFocus) != 0) ? focused : nullptr;
    if (target_ != nullptr) {
        target_->installEventFilter(this);
        if (auto* box = qobject_cast<PictureBox*>(target_.data()); box != nullptr) {
            connect(box, &PictureBox::pictureChanged, this, &FocusRing::Place);
        }
    }
    Place();
}

void FocusRing::Place()
{
    if (target_ == nullptr || target_->isHidden() || target_->parentWidget() == nullptr) {
        if (band_ != nullptr) {
            band_->hide();
        }
        return;
    }
    QWidget* parent = target_->parentWidget();
    if (band_ == nullptr) {
        band_ = new Band(ink_, paper_);
    }
    if (band_->parentWidget() != parent) {
        // Stacking works among siblings, so the band moves to the target's parent. setParent hides
        // a widget, which is why show() follows below.
        band_->setParent(parent);
    }
    const QRect geometry = Outline(target_).adjusted(-kWidth, -kWidth, kWidth, kWidth);
    band_->setGeometry(geometry);
    // Over the controls stacked later that let what lies beneath show
    // through, under the first one that covers its place.
    band_->raise();
    // Children are listed from bottom to top, so the search begins just above the target. This is
    // the live list and stackUnder reorders it, so the loop must end there.
    const QObjectList& siblings = parent->children();
    for (qsizetype index = siblings.indexOf(target_.data()) + 1; index < siblings.size(); ++index) {
        auto* sibling = qobject_cast<QWidget*>(siblings[index]);
        if (sibling != nullptr && sibling != band_ && !sibling->isWindow() && sibling->autoFillBackground()
            && sibling->geometry().intersects(geometry)) {
            band_->stackUnder(sibling);
            break;
        }
    }
    band_->show();
    band_->update();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == target_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
            Place();
            break;
        default:
            break;
        }
    }
    // The event is watched, not consumed, and still reaches the control.
    return QObject::eventFilter(watched, event);
}

}  // namespace zrnomat
