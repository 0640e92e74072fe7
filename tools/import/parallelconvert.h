// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tools/import/hevcdecoder.h"
#include "tools/import/importstages.h"

namespace zrnomat {

// A ConvertRunner that converts on every core this process may use, one
// thread each; what the conversions hold side by side is bounded by the
// readers' memory budget, not by the number of threads.
void ConvertSideBySide(const std::vector<ConvertJob>& jobs, const ConvertOneFn& convert, const ConvertDoneFn& done);

}  // namespace zrnomat
