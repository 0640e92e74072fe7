// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QWidget;

namespace zrnomat {

// What tests replace: the two ways out of the windows (the standard error
// box and ending the program), the clock the press guards read, and when
// the program started (nothing: when the windows are built).
struct WindowHooks {
    std::function<void(QWidget* parent, const QString& message)> showError;
    std::function<void()> terminate;
    std::function<std::chrono::steady_clock::time_point()> now;
    std::optional<std::chrono::steady_clock::time_point> startedAt;
};

WindowHooks& Hooks();

}  // namespace zrnomat
