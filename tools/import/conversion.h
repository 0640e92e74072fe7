// SPDX-License-Identifier: GPL-3.0-or-later
// What the public entry points and the HEIF worker share: the memory budget
// of all conversions and one conversion in this process.
#pragma once

#include "tools/import/photoconvert.h"
#include "tools/import/photoreader.h"

#include <QByteArray>
#include <QString>

class QIODevice;

namespace zrnomat {

class MemoryBudget;

MemoryBudget& ConvertMemory();

ConvertedPhoto ConvertFailure(const QString& reason);

// The photograph goes to `out` as it is encoded. What a conversion holds
// besides its decoder's needs: the source's bytes, already read. A decoder
// may reserve a second time, once it holds less than it first said.
ConvertedPhoto Convert(QByteArray data, const Reserve& decoderReserve, QIODevice& out);

}  // namespace zrnomat
