// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <core/engine.h>

namespace zrnomat {

// The species in the order the preload should decode their photographs:
// the next question's (drawn already, kept from the player), then those not
// yet asked, the fewest bytes first, so that the most questions are ready
// soonest; those asked come after, the one on show at the very end, since
// its slots are filled already.
std::vector<int> PreloadOrder(const TGameState& game, const std::function<std::int64_t(int item)>& bytesOf);

}  // namespace zrnomat
