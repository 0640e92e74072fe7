#include "icons.h"
#include "paint.h"
namespace zrnomat::art {
QImage PaintIcon(IconStyle style, int size) { return Canvas(size, size, style == IconStyle::Yellow ? Qt::yellow : Qt::black); }
}
