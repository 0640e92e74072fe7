// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/pressguard.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>

namespace zrnomat {

namespace {

class HeldKeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<const QKeyEvent*>(event);
            if (key->isAutoRepeat() && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

void IgnoreHeldEnter()
{
    const QString name = QStringLiteral("zrnomat-held-enter");
    QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && app->findChild<QObject*>(name, Qt::FindDirectChildrenOnly) == nullptr) {
        auto* filter = new HeldKeyFilter(app);
        filter->setObjectName(name);
        app->installEventFilter(filter);
    }
}

}  // namespace

bool PressGuard::Settled() const
{
    return !armedAt_ || clock_() - *armedAt_ >= kMoment;
}

void PressGuard::Guard(QAbstractButton* button, QObject* context, std::function<void()> handler)
{
    IgnoreHeldEnter();
    QObject::connect(button, &QAbstractButton::clicked, context, [this, handler = std::move(handler)] {
        if (Settled()) {
            handler();
        }
    });
}

}  // namespace zrnomat
