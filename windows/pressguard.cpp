// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/pressguard.h"

#include <QAbstractButton>

namespace zrnomat {

bool PressGuard::Settled() const
{
    // Never armed counts as settled; armed at 1000 ms, a press at 1399 is dropped, one at 1400
    // passes.
    return !armedAt_ || clock_() - *armedAt_ >= kMoment;
}

void PressGuard::Guard(QAbstractButton* button, QObject* context, std::function<void()> handler)
{
    // The connection holds `this`, so the guard must outlive `button` or `context`.
    QObject::connect(button, &QAbstractButton::clicked, context, [this, handler = std::move(handler)] {
        if (Settled()) {
            handler();
        }
    });
}

}  // namespace zrnomat
