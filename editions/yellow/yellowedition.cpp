// SPDX-License-Identifier: GPL-3.0-or-later
#include "editions/yellow/yellowedition.h"

#include "windows/hooks.h"

#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace zrnomat {

namespace {

using namespace colours;
using enum ControlKind;

// Describes the yellow edition's two windows as constant tables and runs the cover that hides the
// quiz at first. QuizLayout and StartLayout hand out the tables; the other methods find controls
// again by the names given in the rows, so renaming a row means changing the strings below too.
// QuizWindowCreated sets a timer that lifts the cover and enables the answer button, which the
// table starts disabled. ResultShown and DetailShown switch one picture of the start window on and
// off.
constexpr FontSpec kTimes16{"Times New Roman", 16, true, true};
constexpr FontSpec kArial21{"Arial", 21, true, true};
constexpr FontSpec kSansSerif11{"MS Sans Serif", 11, false, false};

constexpr const char* kEightBlanks = "        ";

// Bottom to top: a later row is drawn over an earlier one.
// The layout tables keep a control to a row or two, in the order the
// controls are stacked; a formatter would put every field on a line.
// clang-format off
const ControlRow kQuizRows[] = {
    {.kind = Picture, .name = "Image5", .geometry = {0, 0, 969, 585}, .showAs = ShowAs::Fill,
     .artwork = ":/artwork/background.jpg"},
    {.kind = Picture, .name = "Image3", .geometry = {8, 338, 178, 233}},
    {.kind = Picture, .name = "Image1", .geometry = {192, 338, 233, 233}},
    {.kind = Label, .name = "Label1", .geometry = {787, 8, 40, 19}, .text = "Název", .textColour = kNavy,
     .background = kYellow},
    {.kind = Label, .name = "Label6", .geometry = {787, 66, 0, 0}, .textColour = kNavy, .background = kYellow},
    {.kind = Picture, .name = "Image2", .geometry = {392, 338, 233, 233}},
    {.kind = Picture, .name = "Image4", .geometry = {535, 338, 210, 233}},
    {.kind = Picture, .name = "Image9", .geometry = {711, 338, 186, 233}},
    {.kind = Picture, .name = "Image10", .geometry = {805, 105, 153, 233}},
    {.kind = Picture, .name = "Image11", .geometry = {610, 123, 209, 209}},
    {.kind = GroupBox, .name = "GroupBox3", .geometry = {8, 0, 761, 89}, .textColour = kNavy,
     .background = kYellow, .options = flags::kHidden},
    {.kind = Label, .name = "Label7", .parent = "GroupBox3", .geometry = {8, 0, 0, 0}, .text = "  Chyb: ",
     .textColour = kNavy, .background = kYellow},
    {.kind = Label, .name = "Label3", .parent = "GroupBox3", .geometry = {8, 24, 0, 0}, .textColour = kNavy,
     .background = kYellow},
    {.kind = LineEdit, .name = "Edit1", .geometry = {787, 32, 169, 25}, .textColour = kBlack,
     .background = kWhite, .options = flags::kHidden | flags::kFlat},
    {.kind = ComboBox, .name = "ComboBox1", .geometry = {787, 33, 169, 27}, .textColour = kNavy,
     .background = kYellow, .options = flags::kHidden, .rowHeight = 19, .visibleRows = 30},
    {.kind = Button, .name = "BitBtn1", .geometry = {881, 66, 75, 25}, .text = "OK", .textColour = kNavy,
     .options = flags::kDefault | flags::kDisabled},
    {.kind = GroupBox, .name = "GroupBox1", .geometry = {-2, -8, 960, 609}, .background = kYellow},
    {.kind = Picture, .name = "Image8", .parent = "GroupBox1", .geometry = {464, 8, 496, 585},
     .showAs = ShowAs::Fill, .artwork = ":/artwork/decoration.bmp"},
    {.kind = Picture, .name = "Image7", .parent = "GroupBox1", .geometry = {160, 0, 449, 601},
     .anchor = Anchor::TopLeft, .artwork = ":/artwork/cover.jpg"},
    {.kind = Label, .name = "Label2", .parent = "GroupBox1", .geometry = {753, 520, 0, 0},
     .text = "Pro detejl klikněte na fotku"},
};
// clang-format on

// White text needs a dark button face to be read; navy keeps to the edition.
// clang-format off
const ControlRow kStartRows[] = {
    {.kind = Picture, .name = "Image6", .geometry = {289, -20, 121, 201}, .showAs = ShowAs::Natural,
     .anchor = Anchor::TopLeft, .artwork = ":/artwork/decoration.bmp"},
    {.kind = Picture, .name = "Image1", .geometry = {0, 0, 105, 105}, .options = flags::kHidden},
    {.kind = GroupBox, .name = "GroupBox1", .geometry = {24, 24, 337, 105}, .text = "   Obtížnost   ",
     .textColour = kNavy, .font = kTimes16},
    {.kind = RadioButton, .name = "RadioButton1", .parent = "GroupBox1", .geometry = {16, 32, 113, 17},
     .text = "Začátečník", .textColour = kNavy, .options = flags::kChecked},
    {.kind = RadioButton, .name = "RadioButton2", .parent = "GroupBox1", .geometry = {16, 72, 113, 17},
     .text = "Pokročilý", .textColour = kNavy},
    {.kind = Button, .name = "Button1", .parent = "GroupBox1", .geometry = {248, 72, 75, 25}, .text = "OK",
     .textColour = kWhite, .background = kNavy, .font = kTimes16, .options = flags::kDefault},
    {.kind = GroupBox, .name = "GroupBox2", .geometry = {24, 24, 337, 105}, .text = kEightBlanks,
     .textColour = kNavy, .options = flags::kHidden},
    {.kind = Label, .name = "Label1", .parent = "GroupBox2", .geometry = {24, 32, 0, 0}, .textColour = kRed,
     .font = kArial21},
    {.kind = Button, .name = "Button2", .parent = "GroupBox2", .geometry = {248, 72, 75, 25}, .text = "Konec",
     .textColour = kWhite, .background = kNavy, .font = kTimes16},
    {.kind = Button, .name = "Button3", .parent = "GroupBox2", .geometry = {160, 72, 75, 25}, .text = "Znovu",
     .textColour = kWhite, .background = kNavy, .font = kTimes16, .options = flags::kDefault},
};
// clang-format on

const FormLayout kQuizLayout{{966, 579}, kBlack, kTimes16, kQuizRows};
// GroupBox1 and GroupBox2 share one rectangle in these rows, the second hidden at first. Showing
// both would put the later one over the earlier.
const FormLayout kStartLayout{{411, 178}, kYellow, kSansSerif11, kStartRows};

}  // namespace

// The reference is to a constant that lasts as long as the program, so callers may keep it.
const FormLayout& YellowEdition::QuizLayout() const
{
    return kQuizLayout;
}

const FormLayout& YellowEdition::StartLayout() const
{
    return kStartLayout;
}

// The position in this list is the slot number, which is neither the number in the name nor the
// order on screen: slot 0 is Image1 at x 192, slot 2 is Image3 at x 8. Image5, Image7 and Image8
// are left out because they carry artwork, not photographs.
std::array<const char*, kSlotCount> YellowEdition::SlotNames() const
{
    return {"Image1", "Image2", "Image3", "Image4", "Image9", "Image10", "Image11"};
}

// Call it once for each quiz window, after its controls exist, since it looks them up at once.
void YellowEdition::QuizWindowCreated(QWidget* form1)
{
    // Nearly the last row at top level, this box lies over the quiz controls. Its pictures and the
    // hint label are its children, so hiding the box removes them with it.
    QWidget* cover = BindControl<QWidget>(form1, "GroupBox1");
    auto* answer = BindControl<QPushButton>(form1, "BitBtn1");
    // Runs from start-up, so time in the start window counts, also while
    // the quiz window is built after it: its first tick comes five seconds
    // after the start. Never stopped: later ticks find nothing left to do.
    auto* Timer1 = new QTimer(form1);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // A coarse timer may slip by 5 %; the cover lifts at five seconds.
    Timer1->setTimerType(Qt::PreciseTimer);
    const auto now = std::chrono::steady_clock::now();
    // Without a recorded start the difference is zero and the cover stays for its full time.
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - Hooks().startedAt.value_or(now));
    // With five seconds of cover, a start 1200 ms ago leaves 3800 ms. A start 7 seconds ago would
    // give a negative interval; the clamp makes it 0, and the cover goes as soon as the event loop
    // runs.
    const int first = static_cast<int>(
        std::clamp<std::chrono::milliseconds::rep>(kCoverMilliseconds - since.count(), 0, kCoverMilliseconds));
    Timer1->setInterval(first);
    // Passing form1 as context ends the connection when the window is destroyed, so the captured
    // pointers are not used after it.
    QObject::connect(Timer1, &QTimer::timeout, form1, [Timer1, cover, answer] {
        // Timer1Timer
        cover->hide();
        answer->setEnabled(true);
        // The first interval is only what was left of the wait. Kept at 0, the timer would fire on
        // every pass of the event loop. The test avoids setting the interval again on each tick,
        // which would restart the running timer.
        if (Timer1->interval() != kCoverMilliseconds) {
            Timer1->setInterval(kCoverMilliseconds);
        }
    });
    Timer1->start();
}

// Expects the start window: Image6 exists only in its table. This brings back what DetailShown
// hid, so a result shown without this call after a detail would lack the picture.
void YellowEdition::ResultShown(QWidget* form2)
{
    BindControl<QWidget>(form2, "Image6")->show();
}

// The counterpart of ResultShown. The picture is only hidden, not deleted, so it can be shown
// again.
void YellowEdition::DetailShown(QWidget* form2)
{
    BindControl<QWidget>(form2, "Image6")->hide();
}

}  // namespace zrnomat
