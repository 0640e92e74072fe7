// SPDX-License-Identifier: GPL-3.0-or-later
#include "editions/black/blackedition.h"

#include <QPainter>
#include <QProxyStyle>
#include <QRadioButton>
#include <QStyleOption>

#include <algorithm>

namespace zrnomat {

namespace {

using namespace colours;
using enum ControlKind;

// Describes the quiz and start windows as tables of control rows and gives the start window's
// radio buttons a style that can be read on black. The layout methods return references to
// constants built once at namespace scope, so a caller may hold them without copying or freeing. A
// row's parent names a group box listed earlier in the same table, and a child's position counts
// from that box. The radio style needs real widgets, so it is applied through the hook that
// receives the built start window.
constexpr FontSpec kTimes16{"Times New Roman", 16, true, true};
constexpr FontSpec kTimes13{"Times New Roman", 13, true, true};
constexpr FontSpec kArial21{"Arial", 21, true, true};
constexpr FontSpec kSansSerif11{"MS Sans Serif", 11, false, false};

// White text needs a dark button face to be read.
constexpr QColor kButtonFace{64, 64, 64};

// A title that draws no letters yet is not an empty string. GroupBox3 of the quiz leaves its text
// out altogether.
constexpr const char* kEightBlanks = "        ";

// Bottom to top: a later row is drawn over an earlier one.
// The layout tables keep a control to a row or two, in the order the
// controls are stacked; a formatter would put every field on a line.
// clang-format off
const ControlRow kQuizRows[] = {
    {.kind = Label, .name = "Label2", .geometry = {792, 750, 121, 19}, .text = "Kliknutim zvětšíte",
     .textColour = kBlack, .background = kWhite},
    {.kind = GroupBox, .name = "GroupBox1", .geometry = {26, 32, 689, 737}, .text = kEightBlanks,
     .textColour = kWhite, .background = kBlack},
    {.kind = Picture, .name = "Image1", .parent = "GroupBox1", .geometry = {16, 16, 233, 233}},
    {.kind = Picture, .name = "Image2", .parent = "GroupBox1", .geometry = {255, 16, 219, 233}},
    {.kind = Picture, .name = "Image3", .parent = "GroupBox1", .geometry = {16, 233, 460, 260}},
    {.kind = Picture, .name = "Image4", .parent = "GroupBox1", .geometry = {480, 40, 161, 211}},
    {.kind = Picture, .name = "Image5", .parent = "GroupBox1", .geometry = {16, 499, 209, 206}},
    {.kind = Picture, .name = "Image6", .parent = "GroupBox1", .geometry = {264, 499, 194, 206}},
    {.kind = Picture, .name = "Image7", .parent = "GroupBox1", .geometry = {464, 499, 177, 206}},
    {.kind = GroupBox, .name = "GroupBox2", .geometry = {728, 32, 185, 177}, .text = kEightBlanks,
     .textColour = kWhite},
    {.kind = Label, .name = "Label1", .parent = "GroupBox2", .geometry = {16, 16, 40, 19}, .text = "Název",
     .textColour = kWhite, .background = kBlack},
    {.kind = Label, .name = "Label6", .parent = "GroupBox2", .geometry = {16, 136, 0, 0},
     .textColour = kWhite, .background = kBlack},
    {.kind = ComboBox, .name = "ComboBox1", .parent = "GroupBox2", .geometry = {8, 40, 169, 24},
     .textColour = kWhite, .background = kBlack, .font = kTimes13, .options = flags::kHidden,
     .rowHeight = 16, .visibleRows = 30},
    {.kind = LineEdit, .name = "Edit1", .parent = "GroupBox2", .geometry = {8, 40, 169, 24},
     .textColour = kBlack, .background = kWhite, .font = kTimes13, .options = flags::kHidden},
    {.kind = Button, .name = "BitBtn1", .parent = "GroupBox2", .geometry = {96, 128, 75, 25}, .text = "OK",
     .textColour = kWhite, .background = kButtonFace, .options = flags::kDefault},
    {.kind = GroupBox, .name = "GroupBox3", .geometry = {8, 328, 905, 89}, .textColour = kWhite,
     .background = kBlack, .options = flags::kHidden},
    {.kind = Label, .name = "Label7", .parent = "GroupBox3", .geometry = {8, 0, 0, 0}, .text = "  Chyb: ",
     .textColour = kWhite, .background = kBlack},
    {.kind = Label, .name = "Label3", .parent = "GroupBox3", .geometry = {8, 24, 0, 0},
     .textColour = kWhite, .background = kBlack},
};
// clang-format on

// clang-format off
const ControlRow kStartRows[] = {
    {.kind = Picture, .name = "Image1", .geometry = {0, 0, 361, 161}, .options = flags::kHidden},
    {.kind = GroupBox, .name = "GroupBox1", .geometry = {24, 24, 337, 105}, .text = "   Obtížnost   ",
     .textColour = kWhite, .font = kTimes16},
    {.kind = RadioButton, .name = "RadioButton1", .parent = "GroupBox1", .geometry = {16, 32, 113, 17},
     .text = "Začátečník", .textColour = kWhite, .options = flags::kChecked},
    {.kind = RadioButton, .name = "RadioButton2", .parent = "GroupBox1", .geometry = {16, 72, 113, 17},
     .text = "Pokročilý", .textColour = kWhite},
    {.kind = Button, .name = "Button1", .parent = "GroupBox1", .geometry = {248, 72, 75, 25}, .text = "OK",
     .textColour = kWhite, .background = kButtonFace, .font = kTimes16, .options = flags::kDefault},
    {.kind = GroupBox, .name = "GroupBox2", .geometry = {24, 24, 337, 105}, .text = kEightBlanks,
     .textColour = kWhite, .options = flags::kHidden},
    {.kind = Label, .name = "Label1", .parent = "GroupBox2", .geometry = {24, 32, 0, 0}, .textColour = kRed,
     .font = kArial21},
    {.kind = Button, .name = "Button2", .parent = "GroupBox2", .geometry = {241, 72, 75, 25}, .text = "Konec",
     .textColour = kWhite, .background = kButtonFace, .font = kTimes16},
    {.kind = Button, .name = "Button3", .parent = "GroupBox2", .geometry = {160, 72, 75, 25}, .text = "Znovu",
     .textColour = kWhite, .background = kButtonFace, .font = kTimes16, .options = flags::kDefault},
};
// clang-format on

// The toolkit's indicator is a light disc that a dark dot marks as
// checked: on black, the unchecked one reads as the filled, chosen one.
// Here both are a ring in the text colour, and the checked one alone is
// filled with a large dot, the ring's gap between them.
class ClearRadioStyle : public QProxyStyle {
public:
    // Width and height get the same answer, so the indicator is square, and the base style places
    // the label beside it from the same figure. Every other metric goes to the base style.
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_ExclusiveIndicatorWidth || metric == PM_ExclusiveIndicatorHeight) {
            return kIndicator;
        }
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    // Takes over the radio indicator alone; other elements keep the base style's drawing. The
    // shapes are sized from the rectangle in the option, so they still fit if it differs from
    // kIndicator.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element != PE_IndicatorRadioButton) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        // Any enabled button uses the active colours, so the indicator looks the same when its
        // window loses focus.
        const QPalette::ColorGroup group = (option->state & State_Enabled) ? QPalette::Active : QPalette::Disabled;
        const QColor ink = option->palette.color(group, QPalette::WindowText);
        // Half a pixel comes off each side to keep the smoothed edge within the rectangle: 16 by
        // 16 becomes 15 by 15.
        const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal side = std::min(box.width(), box.height());
        // The largest square that fits, centred, so a rectangle that is not square still gives a
        // circle.
        const QRectF ring(box.center() - QPointF(side, side) / 2, QSizeF(side, side));
        // The painter belongs to the caller, who goes on drawing with it; the pen, brush and
        // smoothing set below must not leak out.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(ink, kRingWidth));
        painter->setBrush(option->palette.color(group, QPalette::Window));
        // A pen draws half its width on each side of the outline. Moving the outline in by 1 puts
        // the outer edge of the stroke exactly on the 15 pixel square.
        painter->drawEllipse(ring.adjusted(kRingWidth / 2, kRingWidth / 2, -kRingWidth / 2, -kRingWidth / 2));
        if ((option->state & State_On) != 0) {
            // This is a radius: 15 / 2 - 2 - 2 = 3.5, a dot 7 pixels across. The ring's inner edge
            // has radius 5.5, which leaves the gap of 2. A side of 8 or less would leave no dot.
            const qreal dot = side / 2 - kRingWidth - kGap;
            // An outline would make the dot larger than the radius just worked out and eat into
            // the gap.
            painter->setPen(Qt::NoPen);
            painter->setBrush(ink);
            painter->drawEllipse(ring.center(), dot, dot);
        }
        painter->restore();
    }

private:
    // With a larger ring or gap the dot shrinks, as all three share this size.
    static constexpr int kIndicator = 16;  // the row is 17 px high
    static constexpr qreal kRingWidth = 2;
    static constexpr qreal kGap = 2;
};

// The size must hold the outermost rows: GroupBox2 and GroupBox3 both end at x = 913, and
// GroupBox1 ends at y = 769.
const FormLayout kQuizLayout{{935, 793}, kBlack, kTimes16, kQuizRows};
// Both group boxes take the same place, 24, 24, 337 by 105, so they are alternatives: GroupBox2
// starts hidden and lies over GroupBox1 when shown.
const FormLayout kStartLayout{{386, 157}, kBlack, kSansSerif11, kStartRows};

}  // namespace

const FormLayout& BlackEdition::QuizLayout() const
{
    return kQuizLayout;
}

const FormLayout& BlackEdition::StartLayout() const
{
    return kStartLayout;
}

// Must run after the start window's controls exist, since it styles the radio buttons it finds at
// that moment; one added later would keep the toolkit's look.
void BlackEdition::StartWindowCreated(QWidget* form2)
{
    auto* style = new ClearRadioStyle;
    // A widget does not take ownership of a style set on it. As a child of the window, the one
    // style shared by the buttons is deleted with it.
    style->setParent(form2);
    // The search goes through all levels, which it must, as the radio buttons sit inside
    // GroupBox1.
    for (QRadioButton* radio : form2->findChildren<QRadioButton*>()) {
        radio->setStyle(style);
    }
}

// The position in the list is the slot number, and each name must match a Picture row of
// kQuizRows. Too few names would still compile and leave null pointers at the end.
std::array<const char*, kSlotCount> BlackEdition::SlotNames() const
{
    return {"Image1", "Image2", "Image3", "Image4", "Image5", "Image6", "Image7"};
}

}  // namespace zrnomat
