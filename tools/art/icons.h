#pragma once

#include <QImage>

namespace zrnomat::art {

enum class IconStyle { Yellow, Black };

QImage PaintIcon(IconStyle style, int size);

}  // namespace zrnomat::art
