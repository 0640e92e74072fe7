#include "checkcommand.h"

#include <QGuiApplication>

int main(int argc, char* argv[])
{
    // Never shows a window; the contact sheet's text still needs a platform,
    // and the check must run where there is no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return zrnomat::RunCheckCommand(app.arguments().mid(1), out, err);
}
