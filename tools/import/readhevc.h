// SPDX-License-Identifier: GPL-3.0-or-later
// The direct HEVC reader: a HEIC picture's coded data straight to the row
// sink, libde265's frame a row at a time, without libheif's whole-picture
// copies. The HEIF reader tries it first for an 8-bit picture without alpha.
#pragma once

#include "tools/import/photoreader.h"

#include <QByteArray>
#include <QColorSpace>
#include <QString>

#include <functional>
#include <optional>

namespace zrnomat {

// A picture coded as one HEVC image goes from libde265's frame to the
// writer a row at a time: libheif (1.15) would copy the frame, turn it into
// RGB and back, and hold the file's data twice meanwhile. Empty when it
// cannot go this way, and libheif is to decode it whole; else the reason,
// empty on success. Once taken this way, `letGo` drops libheif's handle
// and context as soon as the decoder has the coded data, and a picture coded
// whole lets go of `data` then too.
std::optional<QString> ReadHevcStraight(QByteArray& data, const QColorSpace& colourSpace, const Reserve& reserve,
                                        QuizJpegWriter& sink, const std::function<void()>& letGo);

// Counted for the tests: how many pictures this thread read this way.
extern thread_local int g_decodedStraight;

}  // namespace zrnomat
