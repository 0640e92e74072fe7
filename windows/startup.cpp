#include "startup.h"

#include "edition.h"
#include "form1.h"
#include "form2.h"

#include <QApplication>

namespace zrnomat {

int RunZrnomat(int argc, char** argv, Edition& edition)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zrnomat"));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(edition.DesktopId()));
    // Windows are hidden and shown, never closed; the program ends only
    // when asked to.
    QApplication::setQuitOnLastWindowClosed(false);

    TForm1 Form1(edition);
    TForm2 Form2(edition, Form1);
    return QApplication::exec();
}

}  // namespace zrnomat
