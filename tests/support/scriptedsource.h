// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/engine.h"

#include <deque>

namespace zrnomat::testing {

// Plays back a fixed list of draws; once the script runs out it counts
// upwards so a game can always finish.
class ScriptedSource final : public TItemSource {
public:
    explicit ScriptedSource(std::deque<int> draws, int* reseeds = nullptr) : draws_(std::move(draws)), reseeds_(reseeds)
    {
    }
    void Reseed() override
    {
        if (reseeds_ != nullptr) {
            ++*reseeds_;
        }
    }
    int Next() override
    {
        if (draws_.empty()) {
            return fallback_++ % 13;
        }
        const int draw = draws_.front();
        draws_.pop_front();
        return draw;
    }

private:
    std::deque<int> draws_;
    int* reseeds_ = nullptr;
    int fallback_ = 0;
};

}  // namespace zrnomat::testing
