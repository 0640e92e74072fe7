#include "artwork.h"
#include "paint.h"
namespace zrnomat::art {
QImage PaintBackground() { QImage i = Canvas(963, 584, Qt::yellow); AddGrain(i, 8, 1); return i; }
QImage PaintCover() { QImage i = Canvas(1488, 1984, Qt::yellow); AddGrain(i, 8, 2); return i; }
QImage PaintDecoration() { return Canvas(181, 269, Qt::yellow); }
}
