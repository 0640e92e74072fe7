// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/catalogue.h"
#include "core/engine.h"
#include "system/fonts.h"
#include "tests/support/scriptedsource.h"
#include "tools/jpegwriter/jpegwriter.h"
#include "windows/edition.h"
#include "windows/form1.h"
#include "windows/form2.h"
#include "windows/hooks.h"
#include "windows/picturebox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <deque>
#include <initializer_list>
#include <memory>
#include <utility>

namespace zrnomat::testing {

// One flat colour per photograph file, so a slot's centre pixel tells which
// file it shows.
inline QColor PhotoColour(int folder, int item)
{
    return QColor(20 + item * 17, 30 + folder * 30, 100);
}
inline const QColor kPlaceholderColour{250, 10, 250};

inline bool Near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8
           && std::abs(a.blue() - b.blue()) <= 8;
}

inline QColor CentreOf(const QImage& image)
{
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

inline int Distance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// How far the text of an answer field stands out from the field: the
// largest colour distance from the field's background inside its text
// area, which keeps clear of the frame and the list's arrow.
inline int TextContrast(QWidget* field, const QColor& background)
{
    const QImage shot = field->grab().toImage();
    int largest = 0;
    for (int y = 5; y < shot.height() - 5; ++y) {
        for (int x = 5; x < shot.width() - 30; ++x) {
            largest = std::max(largest, Distance(shot.pixelColor(x, y), background));
        }
    }
    return largest;
}

inline void WriteFlatJpeg(const QString& path, const QColor& colour, QSize size = {40, 30})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QVERIFY(WriteJpegFile(image, path));
}

// A working directory holding a complete `obr` folder, made current for the
// life of the fixture.
class PhotoFolder {
public:
    PhotoFolder()
    {
        previous_ = QDir::currentPath();
        for (int item = 0; item < kItemCount; ++item) {
            for (int folder = 0; folder < kFolderCount; ++folder) {
                if (IsPictureAvailable(item, folder)) {
                    WriteFlatJpeg(Path(PicturePath(folder, item)), PhotoColour(folder, item));
                }
            }
        }
        WriteFlatJpeg(Path(PlaceholderPath()), kPlaceholderColour);
        QDir::setCurrent(dir_.path());
    }
    ~PhotoFolder() { QDir::setCurrent(previous_); }

    QString Path(const std::string& relative) const { return dir_.filePath(QString::fromStdString(relative)); }

private:
    QTemporaryDir dir_;
    QString previous_;
};

// The windows' clock in a test: a second passes at each reading, as for a
// user who never hurries. A test of quick presses sets `step` to zero and
// moves `now` itself.
struct TestClock {
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    std::chrono::milliseconds step{1000};

    std::chrono::steady_clock::time_point Read()
    {
        now += step;
        return now;
    }
};

// Both windows of one run, with the error box, the exit and the clock
// replaced.
struct Run {
    TestClock clock;
    QStringList errors;
    QList<QWidget*> errorParents;  // what each box would be placed over
    int terminations = 0;
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm2> form2;

    Run(Edition& edition, std::deque<int> draws = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})
    {
        AddStandInFonts();  // as the programs do at start
        Hooks().showError = [this](QWidget* parent, const QString& message) {
            errors << message;
            errorParents << parent;
        };
        Hooks().terminate = [this] { ++terminations; };
        Hooks().now = [this] { return clock.Read(); };
        form1 = std::make_unique<TForm1>(edition, std::make_unique<ScriptedSource>(std::move(draws)));
        form2 = std::make_unique<TForm2>(edition, *form1);
    }
    ~Run()
    {
        form2.reset();
        form1.reset();
        Hooks().showError = [](QWidget*, const QString&) {};
        Hooks().terminate = [] {};
        Hooks().now = [] { return std::chrono::steady_clock::now(); };
    }

    const TForm1::Controls& quiz() const { return form1->controls(); }
    const TForm2::Controls& start() const { return form2->controls(); }

    // The difficulty chosen and "OK" pressed from the keyboard alone, as the
    // start window opens with the focus on the checked choice; then wait
    // until the quiz window has been activated (activation arrives
    // asynchronously, as from a window manager).
    bool Play(bool advanced = false)
    {
        QRadioButton* wanted = advanced ? start().RadioButton2 : start().RadioButton1;
        if (!QTest::qWaitFor([this] { return form2->isActiveWindow(); })) {
            return false;
        }
        if (!wanted->isChecked()) {
            Key(advanced ? Qt::Key_Down : Qt::Key_Up);
        }
        if (!wanted->isChecked() || QApplication::focusWidget() != wanted) {
            return false;
        }
        Key(Qt::Key_Return);
        return WaitForActivation();
    }

    bool WaitForActivation()
    {
        return QTest::qWaitFor([this] { return form1->isActiveWindow(); });
    }

    // A key as the user presses it: to whatever has the focus.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target != nullptr ? target : QApplication::activeWindow(), key, modifiers);
    }

    // Tab until `widget` has the focus; false when the focus chain never
    // reaches it.
    bool TabTo(QWidget* widget)
    {
        for (int step = 0; step < 8 && QApplication::focusWidget() != widget; ++step) {
            Key(Qt::Key_Tab);
        }
        return QApplication::focusWidget() == widget;
    }

    // The answer field a user can reach now: visible, enabled, focused, in
    // the active window; nullptr when there is none.
    QWidget* ReachableField() const
    {
        QWidget* field = quiz().ComboBox1->isVisible() ? static_cast<QWidget*>(quiz().ComboBox1) : quiz().Edit1;
        if (!field->isVisible() || !field->isEnabled() || QApplication::focusWidget() != field
            || QApplication::activeWindow() != form1.get()) {
            return nullptr;
        }
        return field;
    }

    // Types the answer, or picks it in the closed list with the arrow keys.
    bool Choose(const QString& text)
    {
        QWidget* field = ReachableField();
        if (field == nullptr) {
            return false;
        }
        if (field == quiz().Edit1) {
            for (const QChar letter : text) {
                if (letter.unicode() < 0x80) {
                    QTest::keyClick(field, letter.toLatin1());
                } else {
                    // No key of the test's keymap: the letter comes as text,
                    // as from an input method.
                    QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(letter), Qt::NoModifier);
                }
            }
            return quiz().Edit1->text() == text;
        }
        QComboBox* list = quiz().ComboBox1;
        const int wanted = list->findText(text);
        for (int step = 0; step < 2 * kItemCount && wanted >= 0 && list->currentIndex() != wanted; ++step) {
            QTest::keyClick(field, list->currentIndex() < wanted ? Qt::Key_Down : Qt::Key_Up);
        }
        return wanted >= 0 && list->currentIndex() == wanted;
    }

    // Chooses the answer, then Enter.
    bool Answer(const QString& text)
    {
        if (!Choose(text)) {
            return false;
        }
        Key(Qt::Key_Return);
        return true;
    }

    // What a user must see as a question starts; empty when all is well.
    QString QuestionStartFault() const
    {
        if (!quiz().ComboBox1->isEnabled() || !quiz().Edit1->isEnabled()) {
            return QStringLiteral("a field is disabled");
        }
        if (!quiz().Edit1->text().isEmpty()) {
            return QStringLiteral("text field holds ") + quiz().Edit1->text();
        }
        if (quiz().ComboBox1->currentIndex() != -1) {
            return QStringLiteral("list selects ") + quiz().ComboBox1->currentText();
        }
        if (quiz().GroupBox3->isVisible()) {
            return QStringLiteral("wrong-answer panel shown");
        }
        if (ReachableField() == nullptr) {
            const QWidget* focus = QApplication::focusWidget();
            return QStringLiteral("focus on ") + (focus != nullptr ? focus->objectName() : QStringLiteral("nothing"));
        }
        return {};
    }

    QString CurrentName() const { return QString::fromUtf8(ItemNames[form1->game().CurrentItem()].data()); }
};

// Every text a window's controls can show, by control name: a label's or
// button's text, a group box's caption; "title" is the window's caption.
inline QMap<QString, QString> ControlTexts(const QWidget* form)
{
    QMap<QString, QString> texts{{QStringLiteral("title"), form->windowTitle()}};
    for (const QWidget* control : form->findChildren<QWidget*>()) {
        if (const auto* label = qobject_cast<const QLabel*>(control); label != nullptr) {
            texts.insert(label->objectName(), label->text());
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(control); button != nullptr) {
            texts.insert(button->objectName(), button->text());
        } else if (const auto* box = qobject_cast<const QGroupBox*>(control); box != nullptr) {
            texts.insert(box->objectName(), box->title());
        }
    }
    return texts;
}

// Control names and texts written as literals.
inline QMap<QString, QString> Texts(std::initializer_list<std::pair<const char*, const char*>> rows)
{
    QMap<QString, QString> texts;
    for (const auto& [name, text] : rows) {
        texts.insert(QString::fromUtf8(name), QString::fromUtf8(text));
    }
    return texts;
}

// The start window's texts, the same in both editions; Label1 holds the
// score once a game has ended.
inline QMap<QString, QString> StartWindowTexts()
{
    return Texts({{"title", "Start page"},
                  {"GroupBox1", "   Obtížnost   "},
                  {"RadioButton1", "Začátečník"},
                  {"RadioButton2", "Pokročilý"},
                  {"Button1", "OK"},
                  {"GroupBox2", "        "},
                  {"Label1", ""},
                  {"Button2", "Konec"},
                  {"Button3", "Znovu"}});
}

// Picks a wrong answer for item 0 in the reachable field, presses Enter and
// says what is wrong with how the field looks: the layout's colours at full
// contrast while enabled, still legible but plainly muted once disabled.
inline QString MutedLookFault(Run& run, const QColor& text, const QColor& background)
{
    QWidget* field = run.ReachableField();
    if (field == nullptr) {
        return QStringLiteral("no answer field to reach");
    }
    if (!run.Choose(QStringLiteral("Proso"))) {
        return QStringLiteral("could not answer in the field");
    }
    const int enabled = TextContrast(field, background);
    if (enabled < Distance(text, background) * 8 / 10) {
        return QStringLiteral("enabled field at contrast %1 only").arg(enabled);
    }
    run.Key(Qt::Key_Return);
    if (field->isEnabled()) {
        return QStringLiteral("the field is still enabled after a wrong answer");
    }
    const int disabled = TextContrast(field, background);
    if (disabled > enabled * 6 / 10 || disabled < enabled / 4) {
        return QStringLiteral("disabled contrast %1 against %2 enabled").arg(disabled).arg(enabled);
    }
    return {};
}

}  // namespace zrnomat::testing
