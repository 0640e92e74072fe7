// SPDX-License-Identifier: GPL-3.0-or-later
#include "contactsheet.h"
#include "importcommand.h"
#include "photoconvert.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstring>

int main(int argc, char* argv[])
{
    // Not in the help: the import starts itself so for each HEIF file.
    if (argc == 2 && std::strcmp(argv[1], "--heif-worker") == 0) {
        return zrnomat::RunHeifWorker();
    }
    const auto app = zrnomat::MakeCommandApplication(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(ZRNOMAT_VERSION));
    zrnomat::SetHeifWorker(QCoreApplication::applicationFilePath(), {QStringLiteral("--heif-worker")});
    QTextStream out(stdout);
    QTextStream err(stderr);
    return zrnomat::RunImportCommand(QCoreApplication::arguments().mid(1), out, err);
}
