// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/placement.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace zrnomat {

QPoint PlacedFrameTopLeft(const QRect& available, const QSize& frameSize)
{
    const auto place = [](int start, int room, int length) {
        return length <= room ? start + (room - length) / 2 : start;
    };
    return {place(available.left(), available.width(), frameSize.width()),
            place(available.top(), available.height(), frameSize.height())};
}

double FitScale(const QRect& available, const QSize& clientSize, const QMargins& frame)
{
    if (clientSize.isEmpty()) {
        return 1.0;
    }
    const QSize room = available.size().shrunkBy(frame);
    const double scale = std::min({1.0, static_cast<double>(room.width()) / clientSize.width(),
                                   static_cast<double>(room.height()) / clientSize.height()});
    return std::max(scale, kSmallestScale);
}

namespace {

// One window manager frames every window alike.
QMargins lastFrame;

// Whether `window`'s frame is known, and then keeps it in lastFrame.
bool ReadFrame(const QWidget* window)
{
    // A frame read while the window manager is still building it (not yet
    // reparented, a frame of 1 x 1, the client not yet at its offset) is
    // kept: by the widget until the window next moves or resizes, by the
    // window until the window manager next configures it. Once the window is
    // active it is framed, and the window's frame is read again after the
    // window manager's answer to the raise that came with the show.
    if (!window->isActiveWindow() || window->windowHandle() == nullptr) {
        return false;
    }
    const QMargins frame = window->windowHandle()->frameMargins();
    if (frame.isNull() || frame.left() < 0 || frame.top() < 0 || frame.right() < 0 || frame.bottom() < 0) {
        return false;
    }
    lastFrame = frame;
    return true;
}

bool LeftToWindowManager(const QWidget* window)
{
    return (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0;
}

// The frame around `window`: its own once it is active and framed, until
// then the frame last seen around any window (none yet: no frame).
QMargins WindowFrame(const QWidget* window)
{
    ReadFrame(window);
    return lastFrame;
}

// Places a window at its current size by PlacedFrameTopLeft, with the
// frame last seen until its own is known. Returns whether the window stands
// framed where it belongs.
bool PlaceWindow(QWidget* window)
{
    const QRect client = window->geometry();
    const bool framed = ReadFrame(window);
    QScreen* screen = window->screen();
    if (screen == nullptr) {
        return framed;
    }
    const QSize frameSize = client.size().grownBy(lastFrame);
    const QPoint topLeft =
        PlacedFrameTopLeft(screen->availableGeometry(), frameSize) + QPoint(lastFrame.left(), lastFrame.top());
    // The client area's position, not move(): move() counts a frame that a
    // recreated window does not have yet, and each time that happens the
    // window lands one title bar higher.
    if (topLeft != client.topLeft()) {
        window->setGeometry(QRect(topLeft, client.size()));
        return false;
    }
    return framed;
}

}  // namespace

WindowPlacer::WindowPlacer(QWidget* window) : QObject(window), window_(window)
{
    window->installEventFilter(this);
}

void WindowPlacer::SetFit(QSize layoutSize, std::function<void(double)> applyScale)
{
    layoutSize_ = layoutSize;
    applyScale_ = std::move(applyScale);
    Fit();
}

void WindowPlacer::Fit()
{
    QScreen* screen = window_->screen();
    if (!applyScale_ || scaling_ || screen == nullptr) {
        return;
    }
    const double wanted = FitScale(screen->availableGeometry(), layoutSize_, WindowFrame(window_));
    if (std::abs(wanted - scale_) < 1e-9) {
        return;
    }
    scale_ = wanted;
    // Resizing sends events back here; they find the scale settled.
    scaling_ = true;
    applyScale_(wanted);
    scaling_ = false;
}

void WindowPlacer::SetOuterSize(QSize outerSize)
{
    outerSize_ = outerSize;
    if (!outerSize_.isEmpty()) {
        ApplyOuterSize();
    }
}

void WindowPlacer::Place()
{
    placing_ = !LeftToWindowManager(window_);
    if (placing_) {
        Fit();
        if (!outerSize_.isEmpty()) {
            ApplyOuterSize();
        }
        PlaceWindow(window_);
    }
}

void WindowPlacer::WatchScreen()
{
    QScreen* screen = window_->screen();
    if (screen == watched_) {
        return;
    }
    if (watched_ != nullptr) {
        disconnect(watched_, nullptr, this, nullptr);
    }
    watched_ = screen;
    if (screen != nullptr) {
        // A panel that comes or goes, or a projector that takes the screen
        // to its resolution, changes the room of a window on show.
        connect(screen, &QScreen::availableGeometryChanged, this, [this] {
            if (window_->isVisible()) {
                Place();
            }
        });
    }
}

void WindowPlacer::ApplyOuterSize()
{
    // The frame PlaceWindow centres by, so the size it centres is final.
    const QSize client = (QSizeF(outerSize_.shrunkBy(WindowFrame(window_))) * scale_).toSize();
    if (window_->size() != client || window_->minimumSize() != client || window_->maximumSize() != client) {
        window_->setFixedSize(client);
    }
}

bool WindowPlacer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window_) {
        return false;
    }
    const QEvent::Type type = event->type();
    if (type == QEvent::Show) {
        placing_ = !LeftToWindowManager(window_);
        WatchScreen();
    }
    if (type == QEvent::ScreenChangeInternal) {
        // Moved there by the user: fitted to it when next shown.
        WatchScreen();
        return false;
    }
    // The frame's size is known only once the window manager has framed the
    // window; what was asked for earlier is applied again then.
    const bool frameMayHaveChanged = type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize
                                     || type == QEvent::WindowStateChange || type == QEvent::WindowActivate
                                     || type == QEvent::Paint;
    if (!frameMayHaveChanged) {
        return false;
    }
    if (placing_ && !LeftToWindowManager(window_)) {
        Fit();
    }
    if (!outerSize_.isEmpty()) {
        ApplyOuterSize();
    }
    if (placing_ && !LeftToWindowManager(window_)) {
        // Framed and active: the window manager has done with it.
        if (PlaceWindow(window_) && window_->isActiveWindow()) {
            placing_ = false;
        }
    }
    return false;
}

}  // namespace zrnomat
