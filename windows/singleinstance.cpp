// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/singleinstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

namespace zrnomat {

namespace {

constexpr char kRaise[] = "raise\n";
constexpr char kRaised[] = "raised\n";

}  // namespace

SingleInstance::SingleInstance(const QString& dir, const QString& key)
    : lockPath_(QDir(dir).filePath(key + QStringLiteral(".lock"))),
      socketPath_(QDir(dir).filePath(key + QStringLiteral(".socket"))), lock_(lockPath_)
{
    // A quiz runs for hours: a lock is stale only when its process is gone,
    // never by its age.
    lock_.setStaleLockTime(0);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::Answer);
}

bool SingleInstance::Claim()
{
    if (!lock_.tryLock(0)) {
        return false;
    }
    // Whatever socket file is left is a crashed run's: the lock is ours.
    // Should listening fail, later starts wait for an answer in vain and
    // then run beside this one.
    QLocalServer::removeServer(socketPath_);
    server_.listen(socketPath_);
    return true;
}

bool SingleInstance::AskToRaise()
{
    // The running quiz listens a moment after it took the lock; a busy one
    // reads the request once its event loop turns again.
    const QDeadlineTimer deadline(3000);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(socketPath_);
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
            break;
        }
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(50);
    }
    socket.write(kRaise);
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
        return false;
    }
    // Its answer, so it is in front before this start ends; the request
    // stands even when the answer comes late.
    while (!socket.canReadLine() && socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
    }
    return true;
}

QString SingleInstance::UserDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString SingleInstance::Key(const QString& edition, const QString& platform, const QProcessEnvironment& environment)
{
    QString session;
    if (platform.startsWith(QLatin1String("wayland"))) {
        // Relative to the runtime directory, where the lock lies too.
        const QString socket = environment.value(QStringLiteral("WAYLAND_DISPLAY"));
        session = QStringLiteral("wayland ") + (socket.isEmpty() ? QStringLiteral("wayland-0") : socket);
    } else if (platform == QLatin1String("xcb")) {
        // host:display.screen; the screens of one display are one session.
        QString display = environment.value(QStringLiteral("DISPLAY"));
        const qsizetype colon = display.lastIndexOf(QLatin1Char(':'));
        const qsizetype dot = display.indexOf(QLatin1Char('.'), colon + 1);
        if (colon >= 0 && dot > colon) {
            display.truncate(dot);
        }
        session = QStringLiteral("x11 ") + display;
    } else {
        session = platform;
    }
    const QString login = environment.value(QStringLiteral("XDG_SESSION_ID"));
    if (!login.isEmpty()) {
        session += QStringLiteral(" session ") + login;
    }
    // Escaped, so that no two sessions share a name and none leaves the
    // directory.
    return edition + QLatin1Char('@') + QString::fromLatin1(QUrl::toPercentEncoding(session));
}

QString SingleInstance::Key(const QString& edition)
{
    return Key(edition, QGuiApplication::platformName(), QProcessEnvironment::systemEnvironment());
}

void SingleInstance::Answer()
{
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                if (socket->readLine() == kRaise) {
                    emit raiseRequested();
                    socket->write(kRaised);
                }
            }
        });
    }
}

void SingleInstance::Release()
{
    server_.close();
    lock_.unlock();
}

}  // namespace zrnomat
