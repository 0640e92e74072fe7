// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

namespace zrnomat {

// What a camera can make, with room to spare: the most pixels the loader and
// the import decode. It holds for what a file claims and for what its
// decoder would really make.
inline constexpr qint64 kMaxPicturePixels = 120'000'000;

}  // namespace zrnomat
