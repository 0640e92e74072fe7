// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/hooks.h"

#include "windows/placement.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace zrnomat {

namespace {

void ShowErrorBox(QWidget* parent, const QString& message)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Zrnomat"), message, QMessageBox::Ok, parent);
    // A box without a parent is placed by the toolkit before its text is
    // laid out and before the window manager has framed it; it is centred
    // as the windows are.
    if (parent == nullptr) {
        new WindowPlacer(&box);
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
        std::nullopt,
    };
    return hooks;
}

}  // namespace zrnomat
