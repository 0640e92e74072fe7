// SPDX-License-Identifier: GPL-3.0-or-later
// Helper of the Wayland desktop test: the compositor's screenshots are PNG,
// the tests read binary PPM.   desktop-pngtoppm IN.png OUT.ppm
#include <QImage>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: desktop-pngtoppm IN.png OUT.ppm\n", stderr);
        return 2;
    }
    QImage image(QString::fromLocal8Bit(argv[1]));
    if (image.isNull() || !image.convertToFormat(QImage::Format_RGB888).save(QString::fromLocal8Bit(argv[2]), "PPM")) {
        std::fprintf(stderr, "desktop-pngtoppm: cannot convert %s\n", argv[1]);
        return 1;
    }
    return 0;
}
