// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/preloadorder.h"

#include <algorithm>

#include "core/catalogue.h"

namespace zrnomat {

// Gives each item a rank from the game's state, then sorts by rank and, within a rank, by the size
// bytesOf reported.
std::vector<int> PreloadOrder(const TGameState& game, const std::function<std::int64_t(int item)>& bytesOf)
{
    struct Entry {
        int item = 0;
        int rank = 0;
        std::int64_t bytes = 0;
    };
    std::vector<Entry> entries;
    entries.reserve(kItemCount);
    for (int item = 0; item < kItemCount; ++item) {
        // WasAsked() also holds for the item on show, so that one is tested first. On the last
        // question NextItem() is -1 and no item gets rank 0.
        const int rank = item == game.NextItem() ? 0 : item == game.CurrentItem() ? 3 : game.WasAsked(item) ? 2 : 1;
        entries.push_back({item, rank, bytesOf(item)});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.bytes < b.bytes;
    });
    std::vector<int> order;
    order.reserve(entries.size());
    for (const Entry& entry : entries) {
        order.push_back(entry.item);
    }
    return order;
}

}  // namespace zrnomat
