// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/pressguard.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>

#include <optional>
#include <utility>

namespace zrnomat {

namespace {

class HeldKeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) {
            return QObject::eventFilter(watched, event);
        }
        const auto* key = static_cast<const QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Space presses the focused button on its release, and takes no
        // press Qt marks a repeat; one it fails to mark would press again.
        const bool space = key->key() == Qt::Key_Space && qobject_cast<QAbstractButton*>(watched) != nullptr;
        if (!enter && !space) {
            return QObject::eventFilter(watched, event);
        }
        if (event->type() == QEvent::KeyRelease) {
            // Events made by the program itself carry no time.
            released_ = key->timestamp() != 0 ? std::optional(std::pair(key->key(), key->timestamp())) : std::nullopt;
            return QObject::eventFilter(watched, event);
        }
        // X repeats a key as a release and a press of the same moment; Qt
        // marks the press a repeat only when both were read at once, which
        // a busy program does not always manage. No hand releases and
        // presses a key within one millisecond.
        return key->isAutoRepeat() || released_ == std::pair(key->key(), key->timestamp());
    }

private:
    std::optional<std::pair<int, quint64>> released_;
};

void IgnoreHeldKeys()
{
    const QString name = QStringLiteral("zrnomat-held-keys");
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
    // Never armed counts as settled; armed at 1000 ms, a press at 1399 is dropped, one at 1400
    // passes.
    return !armedAt_ || clock_() - *armedAt_ >= kMoment;
}

void PressGuard::Guard(QAbstractButton* button, QObject* context, std::function<void()> handler)
{
    IgnoreHeldKeys();
    QObject::connect(button, &QAbstractButton::clicked, context, [this, handler = std::move(handler)] {
        if (Settled()) {
            handler();
        }
    });
}

}  // namespace zrnomat
