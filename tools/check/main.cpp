// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/check/checkcommand.h"
#include "tools/check/contactsheet.h"

#include <QCoreApplication>
#include <QTextStream>

// Creates the application object first, because QCoreApplication::arguments() needs it, then
// returns RunCheckCommand's result as the exit status.
int main(int argc, char* argv[])
{
    const auto app = zrnomat::MakeCommandApplication(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return zrnomat::RunCheckCommand(QCoreApplication::arguments().mid(1), out, err);
}
