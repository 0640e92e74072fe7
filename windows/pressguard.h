// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <optional>

class QAbstractButton;
class QObject;

namespace zrnomat {

// Pupils press twice: the second press of a quick double Enter or double
// click lands on what the first one brought up, and answers a question
// nobody has read yet or leaves the score before it was seen. A guarded
// button lets its handler run only once a short moment has passed since the
// window armed the guard; however it was activated (a click, Space, Enter on
// it or in its window), it comes through its clicked signal, and that is
// where the guard stands.
//
// A key held down repeats, and every repeat of Enter would press the
// window's button again: a hand resting on the keyboard would race through
// the questions. So no repeated Enter reaches any widget of the program,
// nor a repeated Space a button: only a fresh press presses one. The first
// guarded button puts that rule in place for the whole application.
class PressGuard {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;

    // The default double-click interval of the X11 desktops and of Qt's
    // own platform theme, the border between one press and two: a second
    // press of one key or button by a hurrying hand comes within about
    // 100-300 ms, while a reply to what just appeared takes at least a
    // reaction time (about 250 ms) plus reading, well over a second, so
    // nothing meant as an answer is lost.
    static constexpr std::chrono::milliseconds kMoment{400};

    explicit PressGuard(Clock clock) : clock_(std::move(clock)) {}

    // What the guarded buttons answer has just changed on screen.
    void Arm() { armedAt_ = clock_(); }
    // Whether a press now can be an answer to what is on show.
    bool Settled() const;
    // Runs `handler` on each click of `button` that comes once settled;
    // the connection lives as long as `context`. Needs the application
    // object, for the rule on held keys.
    void Guard(QAbstractButton* button, QObject* context, std::function<void()> handler);

private:
    Clock clock_;
    std::optional<TimePoint> armedAt_;
};

}  // namespace zrnomat
