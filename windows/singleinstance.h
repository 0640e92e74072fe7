// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>

namespace zrnomat {

// One running quiz per edition in each graphical session: a second start
// (a double double-click) brings the running one to the front and ends.
//
// The first start holds a lock file and listens on a local socket beside
// it. QLockFile tells a lock left by a crashed run (its process gone, or
// another program under its number) from a live one, so a kill -9 never
// blocks the next start; a socket alone could not: its file outlives a
// crash, and two starts at once could each take the other's for stale.
// The socket only carries the request to come to the front.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // Lock and socket are `dir`/`key`.lock and .socket; `dir` is private to
    // the user (their runtime directory), `key` names the edition and the
    // session (Key).
    SingleInstance(const QString& dir, const QString& key);

    // Whether this process is now the edition's one quiz; it then answers
    // later starts for as long as it lives.
    bool Claim();
    // Asks the running quiz to come to the front; false when none answered
    // within a few seconds.
    bool AskToRaise();
    // Gives the edition up, for an end that runs no destructors.
    void Release();

    // The user's runtime directory; empty when there is none.
    static QString UserDirectory();
    // The key of `edition` in the graphical session this process shows its
    // windows in: the X display or the Wayland socket of `platform` (Qt's
    // platform name), and the login session when the system names one.
    // Every session of one user shares the runtime directory (a class
    // account on a terminal server, a multiseat PC), and a quiz raised in
    // another session is one nobody sees. A file name; equal only for one
    // session.
    static QString Key(const QString& edition, const QString& platform, const QProcessEnvironment& environment);
    // The same for this process, once the application object exists.
    static QString Key(const QString& edition);

signals:
    void raiseRequested();

private:
    void Answer();

    QString lockPath_;
    QString socketPath_;
    QLockFile lock_;
    QLocalServer server_;
};

}  // namespace zrnomat
