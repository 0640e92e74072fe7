// SPDX-License-Identifier: GPL-3.0-or-later
// Helper of the desktop tests: writes plain-colour photographs and renders
// reference texts, so the tests can tell photographs and texts apart by
// their pixels alone.
//
//   desktop-fixture photos            lines "PATH RRGGBB WIDTH HEIGHT" on stdin
//   desktop-fixture text FAMILY PX STYLE RRGGBB RRGGBB TEXT...
//                                     one binary PPM per TEXT on stdout, in
//                                     colour on background; FAMILY and PX
//                                     "default" take the application's font,
//                                     STYLE is "plain" or "bolditalic", with
//                                     "+quarters" four images per TEXT, moved
//                                     right by 0, 1/4, 1/2 and 3/4 pixel

#include "system/fonts.h"
#include "tools/jpegwriter/jpegwriter.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QTextStream>

#include <cstdio>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

namespace {

int WritePhotos()
{
    QTextStream in(stdin);
    int written = 0;
    while (!in.atEnd()) {
        const QStringList fields = in.readLine().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.isEmpty()) {
            continue;
        }
        if (fields.size() != 4) {
            std::fprintf(stderr, "photos: expected PATH RRGGBB WIDTH HEIGHT\n");
            return 2;
        }
        QImage image(fields[2].toInt(), fields[3].toInt(), QImage::Format_RGB32);
        image.fill(QColor(QLatin1Char('#') + fields[1]));
        QDir().mkpath(QFileInfo(fields[0]).path());
        if (!zrnomat::WriteJpegFile(image, fields[0])) {
            std::fprintf(stderr, "photos: cannot write %s\n", qPrintable(fields[0]));
            return 1;
        }
        ++written;
    }
    return written > 0 ? 0 : 2;
}

// Drawn the way a label sized to its text draws it; the tests compare ink
// shapes, not positions.
int RenderTexts(int argc, char** argv)
{
    QFont font = QGuiApplication::font();
    if (QByteArray(argv[2]) != "default") {
        font.setFamily(QString::fromUtf8(argv[2]));
    }
    if (QByteArray(argv[3]) != "default") {
        font.setPixelSize(QByteArray(argv[3]).toInt());
    }
    const QByteArray style(argv[4]);
    const bool boldItalic = style.startsWith("bolditalic");
    // A text inside a line starts where the glyphs before it end, between
    // pixels; these shifts draw it the same way at such a place.
    const int shifts = style.endsWith("+quarters") ? 4 : 1;
    font.setBold(boldItalic);
    font.setItalic(boldItalic);
    const QColor ink(QLatin1Char('#') + QString::fromUtf8(argv[5]));
    const QColor paper(QLatin1Char('#') + QString::fromUtf8(argv[6]));
    const QFontMetrics metrics(font);
    for (int index = 7; index < argc; ++index) {
        // Windows hands main() its arguments in the ANSI code page.
        const QString text = QCoreApplication::arguments().value(index);
        for (int shift = 0; shift < shifts; ++shift) {
            QImage image(metrics.horizontalAdvance(text) + 2 * metrics.height(), 3 * metrics.height(),
                         QImage::Format_RGB32);
            image.fill(paper);
            {
                QPainter painter(&image);
                painter.setFont(font);
                painter.setPen(ink);
                painter.drawText(QPointF(metrics.height() + shift / 4.0, metrics.height() + metrics.ascent()), text);
            }
            std::printf("P6\n%d %d\n255\n", image.width(), image.height());
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb pixel = image.pixel(x, y);
                    std::putchar(qRed(pixel));
                    std::putchar(qGreen(pixel));
                    std::putchar(qBlue(pixel));
                }
            }
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const QByteArray command = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (command == "photos" && argc == 2) {
        return WritePhotos();
    }
    if (command == "text" && argc >= 8) {
        // The texts are drawn on the display the programs use, with its fonts
        // and its rendering settings.
        QGuiApplication app(argc, argv);
        zrnomat::AddStandInFonts();  // as the programs do at start
#ifdef Q_OS_WIN
        _setmode(_fileno(stdout), _O_BINARY);  // the pictures' bytes as they are
#endif
        return RenderTexts(argc, argv);
    }
    std::fprintf(stderr, "usage: desktop-fixture photos | text FAMILY PX STYLE RRGGBB RRGGBB TEXT...\n");
    return 2;
}
