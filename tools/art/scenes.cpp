#include "scenes.h"
#include "paint.h"
namespace zrnomat::art {
QImage PaintDemoPhoto(int item, int folder) { QImage i = Canvas(1200, 900, QColor(item * 10, folder * 20, 100)); AddGrain(i, 8, item * 7 + folder); return i; }
QImage PaintPlaceholder() { QImage i = Canvas(800, 600, Qt::gray); AddGrain(i, 8, 1); return i; }
}
