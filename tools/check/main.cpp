// SPDX-License-Identifier: GPL-3.0-or-later
#include "checkcommand.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstring>
#include <memory>

int main(int argc, char* argv[])
{
    // Only the contact sheet draws text, which needs a platform; offscreen,
    // because the checker never shows a window and must run without a display.
    const bool drawing =
        std::any_of(argv + 1, argv + argc, [](const char* arg) { return std::strncmp(arg, "--sheet", 7) == 0; });
    std::unique_ptr<QCoreApplication> app;
    if (drawing) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QTextStream out(stdout);
    QTextStream err(stderr);
    return zrnomat::RunCheckCommand(QCoreApplication::arguments().mid(1), out, err);
}
