// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "photos/jpegloader.h"

#include <QImage>
#include <QSize>

namespace zrnomat {

// Size a picture is shown at in a box: shrunk proportionally to fit (never
// enlarged), stretched to the box, or left at its own size.
QSize ShownSize(QSize picture, QSize box, ShowAs showAs);

// The picture smoothly scaled to ShownSize; the picture itself when no
// scaling is needed.
QImage ScaledForShow(const QImage& picture, QSize box, ShowAs showAs);

}  // namespace zrnomat
