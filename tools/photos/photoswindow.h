// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tools/import/importstages.h"

#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include <atomic>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QThread;

namespace zrnomat {

class WindowPlacer;

// The teacher's way to the lesson without a terminal: a folder of
// photographs in, the import's own stages run on a worker thread, then the
// contact sheet and the verdict, and the set into the quiz for this user.
class PhotosWindow final : public QWidget {
    Q_OBJECT

public:
    explicit PhotosWindow(QWidget* parent = nullptr);
    ~PhotosWindow() override;

    // Imports `folder` as if chosen in the dialog.
    void ImportFolder(const QString& folder);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Finished;

    QWidget* BuildStart();
    QWidget* BuildProgress();
    QWidget* BuildResult();
    void ChooseFolder();
    void Progress(int done, int total);
    void ShowFinished(const std::shared_ptr<Finished>& finished);
    void Cancel();
    void UseForMe();
    void SaveElsewhere();
    void BackToDemo();
    void RestorePrevious();
    void Zoom(double factor);
    void ShowSheet();
    void UpdateStartButtons();
    void SetTitle(const QString& stage);
    bool Place(const QString& into, bool forMe);

    QStackedWidget* pages_ = nullptr;
    QWidget* start_ = nullptr;
    QWidget* progress_ = nullptr;
    QWidget* result_ = nullptr;
    QPushButton* choose_ = nullptr;
    QPushButton* restore_ = nullptr;
    QPushButton* demo_ = nullptr;
    QLabel* startNote_ = nullptr;
    QLabel* progressText_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QLabel* verdict_ = nullptr;
    QScrollArea* sheetArea_ = nullptr;
    QLabel* sheet_ = nullptr;
    QPlainTextEdit* report_ = nullptr;
    QPushButton* use_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* resultDemo_ = nullptr;
    QPushButton* again_ = nullptr;
    WindowPlacer* placer_ = nullptr;

    QThread* worker_ = nullptr;
    std::atomic<bool> cancelled_{false};
    std::unique_ptr<QTemporaryDir> staging_;
    std::shared_ptr<Finished> finished_;
    QImage sheetImage_;
    double zoom_ = 1.0;
};

}  // namespace zrnomat
