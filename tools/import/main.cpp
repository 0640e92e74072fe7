#include "importcommand.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(ZRNOMAT_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);
    return zrnomat::RunImportCommand(app.arguments().mid(1), out, err);
}
