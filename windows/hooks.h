// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace zrnomat {

// The two ways out of the windows that tests replace: the standard error
// box and ending the program.
struct WindowHooks {
    std::function<void(QWidget* parent, const QString& message)> showError;
    std::function<void()> terminate;
};

WindowHooks& Hooks();

}  // namespace zrnomat
