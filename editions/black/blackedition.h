// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "windows/edition.h"

namespace zrnomat {

// White on black; a slot without a photograph shows the placeholder.
class BlackEdition final : public Edition {
public:
    const FormLayout& QuizLayout() const override;
    const FormLayout& StartLayout() const override;
    std::array<const char*, kSlotCount> SlotNames() const override;
    MissingPhotoPolicy Policy() const override { return MissingPhotoPolicy::Placeholder; }
    FocusColours Focus() const override { return {colours::kWhite, colours::kBlack}; }
    const char* DesktopId() const override { return "cz.zrnomat.Black"; }
    void StartWindowCreated(QWidget* form2) override;
};

}  // namespace zrnomat
