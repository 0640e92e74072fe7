// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>

namespace zrnomat::art {

enum class IconStyle { Yellow, Black };

// The hicolor sizes menus and panels ask for.
inline constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

QImage PaintIcon(IconStyle style, int size);
// The same drawing as an SVG document, for hicolor/scalable.
QByteArray IconSvg(IconStyle style);

}  // namespace zrnomat::art
