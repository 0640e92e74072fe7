// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>

namespace zrnomat::art {

// The yellow edition's built-in pictures.
QImage PaintBackground();  // 963 x 584: kestrel over fields, yellow diagonal on the right
QImage PaintCover();       // 1488 x 1984: portrait of the same kestrel
QImage PaintDecoration();  // 181 x 269: the two yellows split by a diagonal

}  // namespace zrnomat::art
