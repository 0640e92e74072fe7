// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/startup.h"

#include "windows/edition.h"
#include "windows/form1.h"
#include "windows/form2.h"
#include "windows/singleinstance.h"
#include "windows/testhook.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>

#include <cstdio>
#include <cstdlib>

#include <xcb/xcb.h>

namespace zrnomat {

namespace {

// Qt aborts with a core dump when no platform plugin starts. Checked first,
// a start outside a desktop session ends with one sentence instead.
bool CanOpenDisplay()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb")) {
        return true;  // offscreen for the tests, or one chosen on purpose: Qt's to judge
    }
    // Qt prefers its native Wayland plugin in a Wayland session when it is
    // installed; without it, it goes through XWayland's DISPLAY like on X11.
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (platform.isEmpty() && qgetenv("XDG_SESSION_TYPE") == "wayland" && !wayland.isEmpty()
        && QFileInfo::exists(QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath(wayland))
        && !QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"))
                .entryList({QStringLiteral("libqwayland*")}, QDir::Files)
                .isEmpty()) {
        return true;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool opened = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return opened;
}

}  // namespace

void ApplyDesktopIdentity(const Edition& edition)
{
    const QString id = QString::fromUtf8(edition.DesktopId());
    // The xcb plugin takes WM_CLASS's class from the application name; the
    // menu entry's StartupWMClass= names the same id, so a taskbar puts the
    // window under its entry, and the two editions apart.
    QApplication::setApplicationName(id);
    QGuiApplication::setDesktopFileName(id);
    // The installed theme icon, else the copy built into the program.
    QApplication::setWindowIcon(QIcon::fromTheme(id, QIcon(QStringLiteral(":/icons/%1.png").arg(id))));
}

int RunZrnomat(int argc, char** argv, Edition& edition)
{
    if (!CanOpenDisplay()) {
        std::fputs(
            "Zrnomat potřebuje grafické prostředí (X11 nebo Wayland), ale žádné se nepodařilo otevřít: "
            "spusťte ho z pracovní plochy.\n",
            stderr);
        return 1;
    }

    QApplication app(argc, argv);
    ApplyDesktopIdentity(edition);
    // Windows are hidden and shown, never closed; the program ends only
    // when asked to.
    QApplication::setQuitOnLastWindowClosed(false);

    // Without a runtime directory there is nowhere private to meet; every
    // start then runs, as it would without this check. A running quiz
    // that holds the lock but never answers is hung: one that answers
    // beats none.
    const QString directory = SingleInstance::UserDirectory();
    SingleInstance instance(directory, QString::fromUtf8(edition.DesktopId()));
    if (!directory.isEmpty() && !instance.Claim() && instance.AskToRaise()) {
        return 0;
    }

    TForm1 Form1(edition);
    TForm2 Form2(edition, Form1);
    QObject::connect(&instance, &SingleInstance::raiseRequested, &Form2, [&Form1, &Form2] {
        // The start window lies over the quiz window whenever it is shown;
        // activating the quiz window would end a detail view.
        QWidget* front = Form2.isVisible() ? static_cast<QWidget*>(&Form2) : &Form1;
        front->setWindowState(front->windowState() & ~Qt::WindowMinimized);
        front->raise();
        front->activateWindow();
    });
    InstallTestHook();
    const int status = QApplication::exec();
    // Nothing is left to save, and tearing down would wait for the
    // background decodes' low-priority threads to finish their row batch,
    // for which a busy machine gives them little time: the process ends
    // here instead, and they with it once each has had a core to die on.
    instance.Release();
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace zrnomat
