// SPDX-License-Identifier: GPL-3.0-or-later
#include "placement.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace zrnomat {

QPoint PlacedFrameTopLeft(const QRect& available, const QSize& frameSize)
{
    const auto place = [](int start, int room, int length) {
        return length <= room ? start + (room - length) / 2 : start;
    };
    return {place(available.left(), available.width(), frameSize.width()),
            place(available.top(), available.height(), frameSize.height())};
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
        PlaceWindow(window_);
    }
}

void WindowPlacer::ApplyOuterSize()
{
    // The frame PlaceWindow centres by, so the size it centres is final.
    const QSize client = outerSize_.shrunkBy(WindowFrame(window_));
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
    }
    // The frame's size is known only once the window manager has framed the
    // window; what was asked for earlier is applied again then.
    const bool frameMayHaveChanged = type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize
                                     || type == QEvent::WindowStateChange || type == QEvent::WindowActivate
                                     || type == QEvent::Paint;
    if (!frameMayHaveChanged) {
        return false;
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
