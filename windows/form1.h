// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/engine.h"
#include "photos/jpegloader.h"
#include "photos/preloader.h"
#include "windows/edition.h"
#include "windows/pressguard.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zrnomat {

class PictureBox;
class TForm2;
class WindowPlacer;

// The quiz window: photographs of the current species, the answer field and
// button, the question number and the wrong-answer panel.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    struct Controls {
        std::array<PictureBox*, kSlotCount> slotBoxes{};  // by picture folder
        QLabel* Label1 = nullptr;                         // "Název", over the answer field
        QLabel* Label2 = nullptr;                         // the hint that a photograph can be enlarged
        QLabel* Label3 = nullptr;                         // the correct name, after a wrong answer
        QLabel* Label6 = nullptr;                         // the question number
        QLabel* Label7 = nullptr;                         // the error tally
        QGroupBox* GroupBox3 = nullptr;                   // the wrong-answer panel
        QComboBox* ComboBox1 = nullptr;                   // the beginner's answer field: the list
        QLineEdit* Edit1 = nullptr;                       // the advanced player's answer field: typed
        QPushButton* BitBtn1 = nullptr;                   // the answer button: "OK", "NEXT", "Start page"
    };

    explicit TForm1(Edition& edition, std::unique_ptr<TItemSource> source = std::make_unique<TClockItemSource>());

    void AttachStartWindow(TForm2* form2) { form2_ = form2; }

    const Controls& controls() const { return controls_; }
    const TGameState& game() const { return game_; }
    // What the error box says when the working directory has no `obr`.
    static QString MissingFolderMessage();

    // Loads the photographs of `item` into the slots under the edition's
    // missing-photograph policy.
    void RefreshSlots(int item);

    // Calls off every background decode at once; the next refreshes decode
    // what they need themselves.
    void CancelPreload();
    // Both background sets together: the photo set and the enlarged view's.
    Preloader::Status preloadStatus() const;
    // The photo set's preload, in the order it is decoded.
    std::vector<LoadJob> preloadOrder() const { return preload_.jobs(); }
    // A background decode still runs, called off or not.
    bool PreloadBusy() const;

public slots:
    // One handler per slot control; the edition's slot names pick which.
    void Image1Click();
    void Image2Click();
    void Image3Click();
    void Image4Click();
    void Image5Click();
    void Image6Click();
    void Image7Click();
    void Image8Click();
    void Image9Click();
    void Image10Click();
    void Image11Click();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormActivate();
    void ApplyScale(double scale);
    void FocusAnswerField();
    void SetUpKeyboardAndReader();
    void UpdateSlotsForReader();
    void BitBtn1Click();
    void SlotClick(const char* controlName);
    void ApplyOutcome(const TPressOutcome& outcome);
    void ReportFailures(const std::vector<LoadResult>& failures);
    void ShowError(const QString& text);

    // What a refresh decodes: the photographs, then the placeholder, and
    // which of them each slot shows (-1: none).
    struct SlotJobs {
        std::vector<LoadJob> jobs;
        std::array<int, kSlotCount> jobOfSlot{};
        int placeholderJob = -1;
    };
    SlotJobs JobsFor(const std::array<QString, kSlotCount>& paths) const;
    std::vector<LoadResult> LoadSlots(const std::vector<LoadJob>& jobs);
    void StartPreload();
    void PreloadForGame();
    void StartDetailPreload(const std::vector<LoadJob>& jobs);
    void StartDetailPreloadWhenDue();

    Edition& edition_;
    TGameState game_;
    // The whole photo set at slot size, and the current question's
    // photographs at screen size for the enlarged view.
    Preloader preload_;
    Preloader detailPreload_{1};
    // The enlarged views' jobs, held back while the next question's
    // photographs are still to be decoded.
    std::vector<LoadJob> heldDetailJobs_;
    QElapsedTimer detailHeld_;
    QTimer detailDue_;
    bool preloadCancelled_ = false;
    bool preloadStarted_ = false;
    // The version of each file the slots show.
    std::map<QString, std::optional<FileStamp>> shownStamps_;
    // The photographs' sizes for the preload's order, looked up once: on a
    // network share every stat is a round trip, and a press made 44 of them.
    std::map<QString, qint64> fileBytes_;
    TForm2* form2_ = nullptr;
    Controls controls_;
    // The answer button waits a moment after a new question or the
    // correction appears.
    PressGuard answerGuard_;
    std::array<const char*, kSlotCount> slotNames_{};
    // The photograph whose enlarged view was opened from the keyboard: the
    // focus goes back to it when the view ends.
    QPointer<PictureBox> enlargedByKey_;
    WindowPlacer* placer_ = nullptr;  // centres the window each time it is shown
};

}  // namespace zrnomat
