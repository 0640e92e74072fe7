// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "windows/edition.h"

namespace zrnomat {

// Navy on yellow over a photographic background; a cover panel lies over
// the quiz for the first five seconds, and slots without a photograph are
// hidden.
class YellowEdition final : public Edition {
public:
    static constexpr int kCoverMilliseconds = 5000;

    const FormLayout& QuizLayout() const override;
    const FormLayout& StartLayout() const override;
    std::array<const char*, kSlotCount> SlotNames() const override;
    MissingPhotoPolicy Policy() const override { return MissingPhotoPolicy::Hide; }
    FocusColours Focus() const override { return {colours::kNavy, colours::kYellow}; }
    const char* DesktopId() const override { return "cz.zrnomat.Yellow"; }

    void QuizWindowCreated(QWidget* form1) override;
    void ResultShown(QWidget* form2) override;
    void DetailShown(QWidget* form2) override;
};

}  // namespace zrnomat
