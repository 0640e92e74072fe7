// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/check/contactsheet.h"
#include "tools/import/importcommand.h"
#include "tools/import/photoconvert.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstring>

#include <malloc.h>

int main(int argc, char* argv[])
{
    // Not in the help: the import starts itself so for each HEIF file.
    if (argc == 2 && std::strcmp(argv[1], "--heif-worker") == 0) {
        return zrnomat::RunHeifWorker();
    }
    // Pictures are converted side by side, each thread in its own heap; a
    // fixed threshold gives every buffer of a megabyte or more back to the
    // system when it is freed, instead of keeping it in one of those heaps.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    const auto app = zrnomat::MakeCommandApplication(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(ZRNOMAT_VERSION));
    zrnomat::SetHeifWorker(QCoreApplication::applicationFilePath(), {QStringLiteral("--heif-worker")});
    QTextStream out(stdout);
    QTextStream err(stderr);
    return zrnomat::RunImportCommand(QCoreApplication::arguments().mid(1), out, err);
}
