// SPDX-License-Identifier: GPL-3.0-or-later
#include "contactsheet.h"
#include "importcommand.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    const auto app = zrnomat::MakeCommandApplication(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(ZRNOMAT_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);
    return zrnomat::RunImportCommand(QCoreApplication::arguments().mid(1), out, err);
}
