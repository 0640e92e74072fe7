// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/formlayout.h"

#include "system/fonts.h"
#include "windows/picturebox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>

namespace zrnomat {

namespace {

// Turns a FormLayout table into live widgets and fits them to a scale. BuildForm creates, names,
// colours and sets up one control per row, then ends in ScaleForm, which does the work that
// depends on the scale and can be run again later with another one. Controls are found again by
// object name, so both calls need the same layout. Labels laid out without a size are marked with
// a dynamic property, which lets SetLabelText resize them without seeing the layout.
constexpr const char* kSizedToText = "zrnomatSizedToText";

// Gives every row of a drop-down list the same height.
class FixedRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void SetRowHeight(int rowHeight) { rowHeight_ = rowHeight; }
    // Only the height is replaced; the width still comes from the row's text and font.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize hint = QStyledItemDelegate::sizeHint(option, index);
        hint.setHeight(rowHeight_);
        return hint;
    }

private:
    // Zero until ScaleForm fills it in, so a combo box needs that pass before its list is opened.
    int rowHeight_ = 0;
};

// Fusion opens a list over the combo box and ignores the row count; a
// drop-down list that opens below with its rows is what the layouts want.
class DropDownStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == QStyle::SH_ComboBox_Popup) {
            return 0;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Halves round up for positive lengths: 5 at scale 1.5 is 7.5 and becomes 8.
int ScaledLength(int length, double scale)
{
    return qRound(length * scale);
}

// Edges, not sizes, are scaled, so controls that meet in the layout still meet.
QRect ScaledRect(const QRect& rect, double scale)
{
    // At scale 1.5 a box at 3, 3 wide, gets the edges 5 and 9, so it is 4 wide and its neighbour
    // at 6 also starts at 9. Rounding the width by itself would give 5 and an overlap of one
    // pixel.
    const int left = ScaledLength(rect.left(), scale);
    const int top = ScaledLength(rect.top(), scale);
    return {left, top, ScaledLength(rect.left() + rect.width(), scale) - left,
            ScaledLength(rect.top() + rect.height(), scale) - top};
}

void ApplyFont(QWidget* widget, const FontSpec& wanted, double scale)
{
    if (wanted.family == nullptr) {
        return;
    }
    QFont font(SystemFontFamily(QString::fromUtf8(wanted.family)));
    // Rounded down, so a text never outgrows the box scaled with it.
    font.setPixelSize(std::max(1, static_cast<int>(std::floor(wanted.pixelSize * scale + 1e-6))));
    font.setBold(wanted.bold);
    font.setItalic(wanted.italic);
    widget->setFont(font);
}

// Halfway to the background: still legible, visibly out of use.
QColor Blend(const QColor& text, const QColor& background)
{
    // Yellow (255, 255, 0) on navy (0, 0, 128) gives (127, 127, 64).
    return QColor((text.red() + background.red()) / 2, (text.green() + background.green()) / 2,
                  (text.blue() + background.blue()) / 2);
}

void ApplyColours(QWidget* widget, const ControlRow& row)
{
    // Starts from the palette the widget already has, so a colour the row leaves invalid stays as
    // inherited.
    QPalette palette = widget->palette();
    if (row.textColour.isValid()) {
        palette.setColor(QPalette::WindowText, row.textColour);
        palette.setColor(QPalette::ButtonText, row.textColour);
        // A radio button's dot is drawn in Text on Base; it keeps the
        // toolkit's dark dot on a light circle.
        palette.setColor(QPalette::Text, row.kind == ControlKind::RadioButton
                                             ? QApplication::palette().color(QPalette::Text)
                                             : row.textColour);
    }
    if (row.background.isValid()) {
        palette.setColor(QPalette::Window, row.background);
        palette.setColor(QPalette::Base, row.background);
        if (row.kind == ControlKind::ComboBox || row.kind == ControlKind::Button) {
            palette.setColor(QPalette::Button, row.background);
        }
        // Combo boxes and buttons have their background painted by the style through the Button
        // role; filling the whole rectangle as well would show behind their shape.
        widget->setAutoFillBackground(row.kind != ControlKind::ComboBox && row.kind != ControlKind::Button);
    }
    if (row.textColour.isValid() && row.background.isValid()) {
        // The layout's colours hold for every state; a disabled control
        // would then look like one that ignores its clicks.
        const QColor muted = Blend(row.textColour, row.background);
        // This has to follow the calls above: setColor without a group writes the disabled group
        // too and would overwrite the muted colour.
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
            if (role != QPalette::Text || row.kind != ControlKind::RadioButton) {
                palette.setColor(QPalette::Disabled, role, muted);
            }
        }
    }
    widget->setPalette(palette);
}

QImage LoadArtwork(const QString& resource, const PictureBox& box)
{
    // The match is case-sensitive; any other name is read by QImage's own format support.
    if (!resource.endsWith(QLatin1String(".jpg"))) {
        return QImage(resource);
    }
    QFile file(resource);
    // A null image leaves the picture box empty instead of stopping the build.
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return DecodeJpeg(file.readAll(), resource, box.RequestForBox()).image;
}

// The new control belongs to `parent`, which deletes it. Pictures, line edits and combo boxes
// ignore the row's text.
QWidget* CreateControl(const ControlRow& row, QWidget* parent)
{
    const QString text = QString::fromUtf8(row.text);
    switch (row.kind) {
    case ControlKind::Picture: {
        auto* box = new PictureBox(parent);
        box->SetShowAs(row.showAs);
        box->SetAnchor(row.anchor);
        return box;
    }
    case ControlKind::Label: {
        auto* label = new QLabel(text, parent);
        // Keeps Qt from guessing that a text containing tags is rich text.
        label->setTextFormat(Qt::PlainText);
        return label;
    }
    case ControlKind::GroupBox:
        return new QGroupBox(text, parent);
    case ControlKind::LineEdit: {
        auto* edit = new QLineEdit(parent);
        // Raises QLineEdit's default limit of 32767 characters to 33,553,408.
        edit->setMaxLength(32767 * 1024);
        return edit;
    }
    case ControlKind::ComboBox: {
        auto* combo = new QComboBox(parent);
        combo->setEditable(false);
        combo->setInsertPolicy(QComboBox::NoInsert);
        return combo;
    }
    case ControlKind::Button:
        return new QPushButton(text, parent);
    case ControlKind::RadioButton:
        return new QRadioButton(text, parent);
    }
    // Reached only by a value outside the enum, since each kind returns above.
    return nullptr;
}

}  // namespace

void BuildForm(QWidget* form, const FormLayout& layout, double scale)
{
    // The form's palette comes first because the controls created below inherit from it.
    QPalette palette = form->palette();
    palette.setColor(QPalette::Window, layout.background);
    form->setPalette(palette);
    form->setAutoFillBackground(true);

    for (const ControlRow& row : layout.rows) {
        QWidget* parent = form;
        if (row.parent != nullptr) {
            // The parent is looked up among the controls built so far, so its row must stand
            // before those of its children.
            parent = form->findChild<QWidget*>(QString::fromUtf8(row.parent));
            Q_ASSERT_X(parent != nullptr, "BuildForm", row.parent);
        }
        QWidget* control = CreateControl(row, parent);
        control->setObjectName(QString::fromUtf8(row.name));
        ApplyColours(control, row);

        // A size counts as empty when either side is zero or less. The mark must be set before
        // ScaleForm runs, as that is where the label first gets its size.
        if (auto* label = qobject_cast<QLabel*>(control); label != nullptr && row.geometry.size().isEmpty()) {
            label->setProperty(kSizedToText, true);
        }
        if (auto* button = qobject_cast<QPushButton*>(control); button != nullptr) {
            // A focused button takes Enter itself, as in a dialog; Enter
            // elsewhere reaches the window, which presses its default one.
            button->setDefault((row.options & flags::kDefault) != 0);
            // Qt turns this on by itself only for buttons inside a QDialog.
            button->setAutoDefault(true);
        }
        if (auto* radio = qobject_cast<QRadioButton*>(control); radio != nullptr) {
            radio->setChecked((row.options & flags::kChecked) != 0);
        }
        if (auto* edit = qobject_cast<QLineEdit*>(control); edit != nullptr && (row.options & flags::kFlat) != 0) {
            edit->setFrame(false);
        }
        if (auto* combo = qobject_cast<QComboBox*>(control); combo != nullptr) {
            if (row.visibleRows > 0) {
                auto* style = new DropDownStyle;
                // setStyle does not take ownership; the parent makes the style go away with its
                // combo box.
                style->setParent(combo);
                combo->setStyle(style);
                combo->setMaxVisibleItems(row.visibleRows);
            }
            if (row.rowHeight > 0) {
                combo->setItemDelegate(new FixedRowDelegate(combo));
            }
            // The list drops down in a window of its own, so it is handed the colours directly,
            // after ApplyColours has set them.
            combo->view()->setPalette(combo->palette());
        }
        // Disabling or hiding a group box also affects the controls inside it, whatever their own
        // flags say.
        control->setEnabled((row.options & flags::kDisabled) == 0);
        control->setVisible((row.options & flags::kHidden) == 0);
    }
    // Comes last because it looks up every row's control by name.
    ScaleForm(form, layout, scale);
}

void ScaleForm(QWidget* form, const FormLayout& layout, double scale)
{
    form->setFixedSize(ScaledLength(layout.clientSize.width(), scale), ScaledLength(layout.clientSize.height(), scale));
    ApplyFont(form, layout.font, scale);
    for (const ControlRow& row : layout.rows) {
        auto* control = BindControl<QWidget>(form, row.name);
        ApplyFont(control, row.font, scale);
        control->setGeometry(ScaledRect(row.geometry, scale));

        if (auto* label = qobject_cast<QLabel*>(control); label != nullptr) {
            // Setting the same text again measures it in the new font. It must follow setGeometry,
            // which has just given a label sized to its text an empty rectangle.
            SetLabelText(label, label->text());
        }
        if (auto* edit = qobject_cast<QLineEdit*>(control); edit != nullptr && (row.options & flags::kFlat) != 0) {
            // The width is part of the style sheet's text, so the sheet is rebuilt for each scale.
            // At 0.4 the line would round to 0; the minimum of 1 keeps it visible.
            edit->setStyleSheet(QStringLiteral("QLineEdit { border: %1px solid %2; }")
                                    .arg(std::max(1, ScaledLength(1, scale)))
                                    .arg(row.textColour.isValid() ? row.textColour.name() : QStringLiteral("black")));
        }
        if (auto* combo = qobject_cast<QComboBox*>(control); combo != nullptr && row.rowHeight > 0) {
            // FixedRowDelegate has no Q_OBJECT macro, so qobject_cast could not recognise it.
            if (auto* rows = dynamic_cast<FixedRowDelegate*>(combo->itemDelegate()); rows != nullptr) {
                rows->SetRowHeight(ScaledLength(row.rowHeight, scale));
            }
        }
        // Decoded for the box at its new size, so it stays sharp.
        if (auto* box = qobject_cast<PictureBox*>(control); box != nullptr && row.artwork != nullptr) {
            // Must come after setGeometry, because a JPEG is decoded for the box's current size.
            box->SetPicture(LoadArtwork(QString::fromUtf8(row.artwork), *box));
        }
    }
}

void SetLabelText(QLabel* label, const QString& text)
{
    label->setText(text);
    // The blanks that pad a text for the eye are not read out.
    label->setAccessibleName(text.trimmed());
    // An unmarked label has no such property, which reads as false, so it keeps its laid-out size.
    if (label->property(kSizedToText).toBool()) {
        label->adjustSize();
    }
}

}  // namespace zrnomat
