// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/import/photoreader.h"

#include "photos/exiforientation.h"
#include "tools/import/photoconvert.h"
#include "tools/import/sourcefile.h"

namespace zrnomat {

// Gives the format readers their wording for an oversized picture and the EXIF orientation of a
// block that may lack JPEG's prefix.
QString TooManyPixels(const char* format, qint64 width, qint64 height)
{
    return QStringLiteral("obrázek %1 má rozměry %2 × %3 obrazových bodů, převést lze nejvýše %4 milionů")
        .arg(QLatin1String(format))
        .arg(width)
        .arg(height)
        .arg(kMaxPixels / 1'000'000);
}

int OrientationOfTiff(const QByteArray& block)
{
    QByteArray app1 = block;
    // ExifOrientation gets one form, prefix first; the length 6 is spelled out because the prefix
    // ends in two zero bytes.
    if (!StartsWith(block, "Exif\0\0", 6)) {
        app1.prepend(QByteArray("Exif\0\0", 6));
    }
    return ExifOrientation(
        {reinterpret_cast<const unsigned char*>(app1.constData()), static_cast<std::size_t>(app1.size())});
}

}  // namespace zrnomat
