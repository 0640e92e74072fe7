// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/import/photoconvert.h"
#include "tools/photos/photoswindow.h"

#include <QApplication>
#include <QDir>

#include <cstring>

#include <malloc.h>

int main(int argc, char* argv[])
{
    // The import starts this program so for each HEIF file, as zrnomat-import.
    if (argc == 2 && std::strcmp(argv[1], "--heif-worker") == 0) {
        return zrnomat::RunHeifWorker();
    }
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zrnomat-photos"));
    QApplication::setApplicationVersion(QStringLiteral(ZRNOMAT_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("cz.zrnomat.Photos"));
    zrnomat::SetHeifWorker(QApplication::applicationFilePath(), {QStringLiteral("--heif-worker")});
    zrnomat::PhotosWindow window;
    window.show();
    // A folder given (a file manager's "open with") is imported at once.
    const QStringList arguments = QApplication::arguments().mid(1);
    if (arguments.size() == 1 && QDir(arguments.first()).exists()) {
        window.ImportFolder(arguments.first());
    }
    return QApplication::exec();
}
