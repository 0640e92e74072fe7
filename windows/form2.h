// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/engine.h"
#include "photos/jpegloader.h"
#include "windows/pressguard.h"

#include <QWidget>

#include <functional>
#include <memory>

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace zrnomat {

class Edition;
class PictureBox;
class TForm1;
class WindowPlacer;

// The start window: difficulty, result and detail views of one window.
class TForm2 : public QWidget {
    Q_OBJECT

public:
    enum class View { Difficulty, Result, Detail };

    struct Controls {
        QGroupBox* GroupBox1 = nullptr;        // the difficulty view
        QRadioButton* RadioButton1 = nullptr;  // "Začátečník": the name picked from a list
        QRadioButton* RadioButton2 = nullptr;  // "Pokročilý": the name typed
        QPushButton* Button1 = nullptr;        // "OK": on to the quiz window
        QGroupBox* GroupBox2 = nullptr;        // the result view
        QLabel* Label1 = nullptr;              // the score
        QPushButton* Button2 = nullptr;        // "Konec": ends the program
        QPushButton* Button3 = nullptr;        // "Znovu": back to the difficulty view
        PictureBox* Image1 = nullptr;          // the detail view's enlarged photograph
    };

    static constexpr QSize kResultOuterSize{392, 183};

    TForm2(Edition& edition, TForm1& form1);
    // Owns the quiz window `makeQuizWindow` builds: first when
    // `quizWindowFirst`, else once this window has first been painted, or
    // sooner when it is needed.
    TForm2(Edition& edition, std::function<std::unique_ptr<TForm1>()> makeQuizWindow, bool quizWindowFirst);
    ~TForm2() override;

    // Steps 1-8 of the result view; the quiz window then hides itself and
    // writes the score with SetScoreText.
    void ShowResult();
    void SetScoreText(const QString& scoreText);
    void ShowDetail(const QImage& picture);
    void HideWindow();
    TDifficulty Difficulty() const;

    // What a picture decoded for the detail view must cover.
    DecodeRequest DetailRequest() const;

    const Controls& controls() const { return controls_; }
    // The quiz window, built now if it is not yet; not while its build
    // shows an error box.
    TForm1& QuizWindow();
    bool HasQuizWindow() const { return form1_ != nullptr; }
    View view() const { return view_; }
    // Whether the detail view has been the active window since it was
    // shown: only then can the user have left it for the quiz window.
    bool DetailWasActive() const { return view_ == View::Detail && detailWasActive_; }

signals:
    // Once, just after this window's first paint.
    void firstPainted();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    TForm2(Edition& edition, TForm1* form1, std::function<std::unique_ptr<TForm1>()> makeQuizWindow,
           bool quizWindowFirst);
    void BuildQuizWindow();
    void FormCreate();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Image1Click();
    void FormClose();

    void FocusView();
    void SetNormalFrame();

    Edition& edition_;
    TForm1* form1_ = nullptr;
    std::unique_ptr<TForm1> ownedForm1_;
    std::function<std::unique_ptr<TForm1>()> makeQuizWindow_;
    bool buildingQuizWindow_ = false;
    bool painted_ = false;
    Controls controls_;
    // "Znovu" waits a moment after the result view appears.
    PressGuard resultGuard_;
    View view_ = View::Difficulty;
    QSize designedClientSize_;
    bool detailWasActive_ = false;
    WindowPlacer* placer_ = nullptr;  // centres the window and keeps the result view's outer size
};

}  // namespace zrnomat
