// SPDX-License-Identifier: GPL-3.0-or-later
#include "hooks.h"

#include "formlayout.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>

namespace zrnomat {

namespace {

// A box without a parent is placed by the toolkit before its text is laid
// out and before the window manager has framed it; it is centred again, as
// the windows are, until it stands framed where it belongs.
class CentreOnScreen : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (placing_ && watched->isWidgetType()
            && (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize || type == QEvent::WindowActivate
                || type == QEvent::Paint)) {
            auto* box = static_cast<QWidget*>(watched);
            if (PlaceWindow(box) && box->isActiveWindow()) {
                placing_ = false;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool placing_ = true;
};

void ShowErrorBox(QWidget* parent, const QString& message)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Zrnomat"), message, QMessageBox::Ok, parent);
    CentreOnScreen placer(&box);
    if (parent == nullptr) {
        box.installEventFilter(&placer);
    }
    box.exec();
}

}  // namespace

WindowHooks& Hooks()
{
    static WindowHooks hooks{
        ShowErrorBox,
        [] { QCoreApplication::quit(); },
        [] { return std::chrono::steady_clock::now(); },
    };
    return hooks;
}

}  // namespace zrnomat
