// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "windows/formlayout.h"

#include <array>

class QWidget;

namespace zrnomat {

inline constexpr int kSlotCount = 7;

enum class MissingPhotoPolicy {
    Hide,         // a slot without a photograph is hidden
    Placeholder,  // a slot without a photograph shows the placeholder
};

// The two colours of the focus band (see FocusRing).
struct FocusColours {
    QColor ink;
    QColor paper;
};

// Everything that makes one edition differ from the other. The windows read
// it; they never ask which edition they run in.
class Edition {
public:
    virtual ~Edition() = default;

    virtual const FormLayout& QuizLayout() const = 0;
    virtual const FormLayout& StartLayout() const = 0;
    // Control name of the slot fed by each picture folder 0-6.
    virtual std::array<const char*, kSlotCount> SlotNames() const = 0;
    virtual MissingPhotoPolicy Policy() const = 0;
    virtual FocusColours Focus() const = 0;

    // Desktop id, so the window system can match the menu entry and icon.
    virtual const char* DesktopId() const = 0;

    // Extras: called once each window's controls exist, and at the end of
    // the start window's result and detail views.
    virtual void QuizWindowCreated(QWidget* /*form1*/) {}
    virtual void StartWindowCreated(QWidget* /*form2*/) {}
    virtual void ResultShown(QWidget* /*form2*/) {}
    virtual void DetailShown(QWidget* /*form2*/) {}
};

}  // namespace zrnomat
