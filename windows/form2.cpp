// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/form2.h"

#include "windows/accessibility.h"
#include "windows/edition.h"
#include "windows/focusring.h"
#include "windows/form1.h"
#include "windows/hooks.h"
#include "windows/picturebox.h"
#include "windows/placement.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>

namespace zrnomat {

namespace {

// Without CustomizeWindowHint the window manager is offered every button.
constexpr Qt::WindowFlags kNormalFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                         | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                                         | Qt::WindowCloseButtonHint;

}  // namespace

TForm2::TForm2(Edition& edition, TForm1& form1) : TForm2(edition, &form1, nullptr, true)
{
}

TForm2::TForm2(Edition& edition, std::function<std::unique_ptr<TForm1>()> makeQuizWindow, bool quizWindowFirst)
    : TForm2(edition, nullptr, std::move(makeQuizWindow), quizWindowFirst)
{
}

TForm2::TForm2(Edition& edition, TForm1* form1, std::function<std::unique_ptr<TForm1>()> makeQuizWindow,
               bool quizWindowFirst)
    : QWidget(nullptr, kNormalFlags), edition_(edition), form1_(form1), makeQuizWindow_(std::move(makeQuizWindow)),
      resultGuard_([] { return Hooks().now(); })
{
    if (form1_ != nullptr) {
        form1_->AttachStartWindow(this);
    } else if (quizWindowFirst) {
        // Its first question's error box then comes before this window.
        BuildQuizWindow();
    }
    accessibility::ReadInScreenOrder(this);
    setObjectName(QStringLiteral("Form2"));
    BuildForm(this, edition.StartLayout());
    designedClientSize_ = edition.StartLayout().clientSize;
    controls_ = {
        .GroupBox1 = BindControl<QGroupBox>(this, "GroupBox1"),
        .RadioButton1 = BindControl<QRadioButton>(this, "RadioButton1"),
        .RadioButton2 = BindControl<QRadioButton>(this, "RadioButton2"),
        .Button1 = BindControl<QPushButton>(this, "Button1"),
        .GroupBox2 = BindControl<QGroupBox>(this, "GroupBox2"),
        .Label1 = BindControl<QLabel>(this, "Label1"),
        .Button2 = BindControl<QPushButton>(this, "Button2"),
        .Button3 = BindControl<QPushButton>(this, "Button3"),
        .Image1 = BindControl<PictureBox>(this, "Image1"),
    };
    setWindowTitle(QStringLiteral("Start page"));
    placer_ = new WindowPlacer(this);
    placer_->SetFit(edition.StartLayout().clientSize,
                    [this](double scale) { ScaleForm(this, edition_.StartLayout(), scale); });
    controls_.Image1->setAccessibleName(QStringLiteral("Zvětšená fotografie"));
    controls_.Image1->setAccessibleDescription(QStringLiteral("Escape nebo Enter zavře zvětšení"));
    controls_.GroupBox2->setAccessibleName(QStringLiteral("Výsledek"));
    const FocusColours focus = edition.Focus();
    new FocusRing(this, focus.ink, focus.paper);

    connect(controls_.Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
    connect(controls_.Button2, &QPushButton::clicked, this, &TForm2::Button2Click);
    resultGuard_.Guard(controls_.Button3, this, [this] { Button3Click(); });
    connect(controls_.Image1, &PictureBox::clicked, this, &TForm2::Image1Click);

    edition_.StartWindowCreated(this);
    FormCreate();
}

TForm2::~TForm2() = default;

TForm1& TForm2::QuizWindow()
{
    BuildQuizWindow();
    return *form1_;
}

void TForm2::BuildQuizWindow()
{
    // Its error box runs an event loop of its own, in which the build
    // asked for after the first paint may come due.
    if (form1_ != nullptr || buildingQuizWindow_) {
        return;
    }
    buildingQuizWindow_ = true;
    // The quiz window reports its first question's photographs as it is
    // built. Their box stands alone, as at a start that builds the quiz
    // window first, and this window comes back after it.
    WindowHooks& hooks = Hooks();
    const auto showError = hooks.showError;
    const bool wasVisible = isVisible();
    hooks.showError = [this, &showError](QWidget* parent, const QString& message) {
        hide();
        showError(parent, message);
    };
    ownedForm1_ = makeQuizWindow_();
    hooks.showError = showError;
    form1_ = ownedForm1_.get();
    form1_->AttachStartWindow(this);
    buildingQuizWindow_ = false;
    if (wasVisible && !isVisible()) {
        FocusView();
        show();
        raise();
        activateWindow();
    }
}

void TForm2::FormCreate()
{
    // The start window is shown alone; from here on neither window blocks
    // the other, so an ordinary show gives what a modal display would.
    FocusView();
    show();
    raise();
    activateWindow();
}

void TForm2::FocusView()
{
    // A hidden group box takes its focused button with it; what a keyboard
    // user needs next is the choice or the default button of the view shown.
    QWidget* target = nullptr;
    if (view_ == View::Difficulty) {
        target = controls_.RadioButton1->isChecked() ? controls_.RadioButton1 : controls_.RadioButton2;
    } else if (view_ == View::Result) {
        target = controls_.Button3;
    } else if (controls_.Image1->isVisible()) {
        // A screen reader then names the enlarged photograph and how to
        // leave it.
        target = controls_.Image1;
    }
    if (target != nullptr) {
        target->setFocus(Qt::OtherFocusReason);
    }
}

void TForm2::ShowResult()
{
    // Normal state and frame first, so a window left maximised by the detail
    // view never flashes up maximised.
    SetNormalFrame();
    setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
    // Fixed before it is mapped: a window manager frames a resizable window
    // with a grip, and when the grip goes later the toolkit keeps the old
    // frame's height, and the outer size comes out short.
    placer_->SetOuterSize(kResultOuterSize);
    show();
    controls_.Image1->resize(0, 0);
    controls_.Image1->hide();
    placer_->SetOuterSize(kResultOuterSize);
    placer_->Place();
    controls_.GroupBox1->hide();
    controls_.GroupBox2->show();
    setWindowTitle(QStringLiteral("Start page"));
    view_ = View::Result;
    FocusView();
    show();
    raise();
    activateWindow();
    edition_.ResultShown(this);
    resultGuard_.Arm();
}

void TForm2::SetScoreText(const QString& scoreText)
{
    SetLabelText(controls_.Label1, scoreText);
    // The focus is on "Znovu", not on the score beside it.
    controls_.Button3->setAccessibleDescription(scoreText);
    accessibility::Announce(this, scoreText);
}

void TForm2::ShowDetail(const QImage& picture)
{
    // A maximised window needs room to grow and a frame that allows it;
    // changing the frame hides the window, so it comes first.
    if (windowFlags() != (kNormalFlags | Qt::WindowMaximizeButtonHint)) {
        setWindowFlags(kNormalFlags | Qt::WindowMaximizeButtonHint);
    }
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    placer_->SetOuterSize({});
    view_ = View::Detail;
    detailWasActive_ = false;

    controls_.Image1->SetPicture(picture.copy());
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    show();
    // The client area, not the outer size: the frame would hide part of the
    // photograph. Maximising is asynchronous; resizeEvent follows it.
    controls_.Image1->setGeometry(rect());
    controls_.GroupBox1->hide();
    controls_.GroupBox2->hide();
    controls_.Image1->show();
    setWindowTitle(QStringLiteral("Detajl"));
    raise();
    activateWindow();
    edition_.DetailShown(this);
}

void TForm2::HideWindow()
{
    hide();
}

TDifficulty TForm2::Difficulty() const
{
    if (controls_.RadioButton1->isChecked()) {
        return TDifficulty::dfBeginner;
    }
    return TDifficulty::dfAdvanced;
}

DecodeRequest TForm2::DetailRequest() const
{
    QScreen* screen = this->screen();
    if (screen == nullptr) {
        return {};
    }
    return {screen->geometry().size() * screen->devicePixelRatio(), ShowAs::FitInside};
}

void TForm2::Button1Click()
{
    TForm1& form1 = QuizWindow();
    form1.show();
    form1.raise();
    form1.activateWindow();
    hide();
}

void TForm2::Button2Click()
{
    if (form1_ != nullptr) {
        form1_->CancelPreload();
    }
    Hooks().terminate();
}

void TForm2::Button3Click()
{
    controls_.GroupBox2->hide();
    controls_.GroupBox1->show();
    view_ = View::Difficulty;
    FocusView();
}

void TForm2::Image1Click()
{
    hide();
}

void TForm2::FormClose()
{
    if (form1_ != nullptr) {
        form1_->CancelPreload();
    }
    Hooks().terminate();
}

void TForm2::closeEvent(QCloseEvent* event)
{
    // Windows are hidden, never destroyed; closing one ends the program.
    event->ignore();
    FormClose();
}

void TForm2::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (view_ == View::Detail && (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        // A key held down on a photograph opens its view once, not by turns.
        if (controls_.Image1->isVisible() && !event->isAutoRepeat()) {
            Image1Click();
            // Where the keyboard came from, whatever the window manager
            // would activate next.
            if (form1_ != nullptr && form1_->isVisible()) {
                form1_->raise();
                form1_->activateWindow();
            }
        }
        return;
    }
    // Only what no focused push button took comes here: Enter on a choice
    // or on the window presses the view's default button.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        QPushButton* button = nullptr;
        if (controls_.GroupBox1->isVisible()) {
            button = controls_.Button1;
        } else if (controls_.GroupBox2->isVisible()) {
            button = controls_.Button3;
        }
        if (button != nullptr && button->isEnabled()) {
            button->click();
        }
        return;
    }
    if (key == Qt::Key_Escape) {
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm2::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (view_ == View::Detail) {
        controls_.Image1->setGeometry(rect());
    }
}

bool TForm2::event(QEvent* event)
{
    if (event->type() == QEvent::Paint && !painted_) {
        painted_ = true;
        // This window is up first: what else the start needs (the quiz
        // window, its photographs, the catalogue's preload) comes once it is
        // on the screen.
        QTimer::singleShot(0, this, [this] {
            emit firstPainted();
            BuildQuizWindow();
        });
    }
    if (event->type() == QEvent::WindowActivate) {
        FocusView();
        detailWasActive_ = view_ == View::Detail && isVisible();
    }
    return QWidget::event(event);
}

void TForm2::SetNormalFrame()
{
    if (windowFlags() != kNormalFlags) {
        const bool wasVisible = isVisible();
        setWindowFlags(kNormalFlags);
        if (wasVisible) {
            show();
        }
    }
}

}  // namespace zrnomat
