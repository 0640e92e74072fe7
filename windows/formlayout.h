// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "photos/jpegloader.h"

#include <QColor>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <span>

class QLabel;

namespace zrnomat {

// The named colours the layouts use.
namespace colours {
inline constexpr QColor kBlack{0, 0, 0};
inline constexpr QColor kWhite{255, 255, 255};
inline constexpr QColor kYellow{255, 255, 0};
inline constexpr QColor kNavy{0, 0, 128};
inline constexpr QColor kRed{255, 0, 0};
}  // namespace colours

struct FontSpec {
    const char* family = nullptr;  // nullptr: inherit from the parent
    int pixelSize = 0;
    bool bold = false;
    bool italic = false;
};

enum class ControlKind { Picture, Label, GroupBox, LineEdit, ComboBox, Button, RadioButton };

enum class Anchor { Centre, TopLeft };

namespace flags {
inline constexpr unsigned kHidden = 1U << 0;
inline constexpr unsigned kDisabled = 1U << 1;
inline constexpr unsigned kChecked = 1U << 2;
inline constexpr unsigned kDefault = 1U << 3;  // pressed by Enter in its window
inline constexpr unsigned kFlat = 1U << 4;     // single-line border
}  // namespace flags

// One control of a window. Rows are created in table order, so a later row
// is drawn over an earlier one.
struct ControlRow {
    ControlKind kind = ControlKind::Label;
    const char* name = "";
    const char* parent = nullptr;  // nullptr: the window itself
    QRect geometry{};              // relative to the parent; empty size: sized to its text
    const char* text = "";
    QColor textColour{};  // invalid: inherit
    QColor background{};  // invalid: transparent, or the toolkit's own
    FontSpec font{};
    unsigned options = 0;               // flags::
    ShowAs showAs = ShowAs::FitInside;  // pictures
    Anchor anchor = Anchor::Centre;     // pictures
    const char* artwork = nullptr;      // pictures: a resource carried by the program
    int rowHeight = 0;                  // combo boxes: height of a list row
    int visibleRows = 0;                // combo boxes: rows shown when dropped down
};

struct FormLayout {
    QSize clientSize;
    QColor background;
    FontSpec font{};
    std::span<const ControlRow> rows;
};

// Builds the controls of `layout` on `form` (size, colours, font and rows),
// every length and font size of the layout times `scale`.
void BuildForm(QWidget* form, const FormLayout& layout, double scale = 1.0);

// Brings a form built from `layout` to another scale: its size, the
// controls' geometry, font pixel sizes, list row heights and border widths,
// and artwork decoded anew for its box.
void ScaleForm(QWidget* form, const FormLayout& layout, double scale);

// The control `name` built from a layout; a layout without it is a
// programming error, caught once when the window is built.
template <typename T>
T* BindControl(QWidget* form, const char* name)
{
    T* control = form->findChild<T*>(QString::fromUtf8(name));
    if (control == nullptr) {
        qFatal("%s: control %s missing from the layout", qPrintable(form->objectName()), name);
    }
    return control;
}

// Labels laid out "sized to text" grow and shrink with their text, as a
// label without a layout would not do by itself.
void SetLabelText(QLabel* label, const QString& text);

}  // namespace zrnomat
