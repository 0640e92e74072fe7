#include "startup.h"

#include "edition.h"
#include "form1.h"
#include "form2.h"

#include <QApplication>
#include <QIcon>

namespace zrnomat {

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
    QApplication app(argc, argv);
    ApplyDesktopIdentity(edition);
    // Windows are hidden and shown, never closed; the program ends only
    // when asked to.
    QApplication::setQuitOnLastWindowClosed(false);

    TForm1 Form1(edition);
    TForm2 Form2(edition, Form1);
    return QApplication::exec();
}

}  // namespace zrnomat
