// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/form1.h"

#include "core/catalogue.h"
#include "core/preloadorder.h"
#include "photos/parallelload.h"
#include "windows/accessibility.h"
#include "windows/focusring.h"
#include "windows/form2.h"
#include "windows/formlayout.h"
#include "windows/hooks.h"
#include "windows/picturebox.h"
#include "windows/placement.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPushButton>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

namespace zrnomat {

namespace {

QString FromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

// The core compares UTF-8 byte for byte. Text typed or pasted with a
// combining caron is brought to NFC here so it equals the precomposed name.
std::string ToCore(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C).toStdString();
}

// Which slot shows which file for `item`; empty where it has no photograph.
std::array<QString, kSlotCount> PathsOf(int item)
{
    std::array<QString, kSlotCount> paths;
    for (int folder = 0; folder < kSlotCount; ++folder) {
        if (IsPictureAvailable(item, folder)) {
            paths[folder] = QString::fromStdString(PicturePath(folder, item));
        }
    }
    return paths;
}

}  // namespace

TForm1::TForm1(Edition& edition, std::unique_ptr<TItemSource> source)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      edition_(edition), game_(std::move(source)), answerGuard_([] { return Hooks().now(); })
{
    accessibility::ReadInScreenOrder(this);
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Zrnomat"));
    BuildForm(this, edition.QuizLayout());

    slotNames_ = edition.SlotNames();
    for (int folder = 0; folder < kSlotCount; ++folder) {
        PictureBox* slot = BindControl<PictureBox>(this, slotNames_[folder]);
        const QByteArray handler = QByteArray(slotNames_[folder]) + "Click()";
        const int index = metaObject()->indexOfSlot(handler.constData());
        if (index < 0) {
            qFatal("quiz window: no handler %s", handler.constData());
        }
        connect(slot, QMetaMethod::fromSignal(&PictureBox::clicked), this, metaObject()->method(index));
        controls_.slotBoxes[folder] = slot;
    }
    controls_.Label1 = BindControl<QLabel>(this, "Label1");
    controls_.Label2 = BindControl<QLabel>(this, "Label2");
    controls_.Label3 = BindControl<QLabel>(this, "Label3");
    controls_.Label6 = BindControl<QLabel>(this, "Label6");
    controls_.Label7 = BindControl<QLabel>(this, "Label7");
    controls_.GroupBox3 = BindControl<QGroupBox>(this, "GroupBox3");
    controls_.ComboBox1 = BindControl<QComboBox>(this, "ComboBox1");
    controls_.Edit1 = BindControl<QLineEdit>(this, "Edit1");
    controls_.BitBtn1 = BindControl<QPushButton>(this, "BitBtn1");
    controls_.ComboBox1->setAccessibleName(QStringLiteral("Název"));
    controls_.Edit1->setAccessibleName(QStringLiteral("Název"));
    SetUpKeyboardAndReader();

    answerGuard_.Guard(controls_.BitBtn1, this, [this] { BitBtn1Click(); });
    detailDue_.setSingleShot(true);
    connect(&detailDue_, &QTimer::timeout, this, &TForm1::StartDetailPreloadWhenDue);
    // However the event loop ends, nothing more is decoded for it.
    connect(qGuiApp, &QGuiApplication::aboutToQuit, this, &TForm1::CancelPreload);

    placer_ = new WindowPlacer(this);
    placer_->SetFit(edition.QuizLayout().clientSize, [this](double scale) { ApplyScale(scale); });
    edition_.QuizWindowCreated(this);
    FormCreate();
}

void TForm1::SetUpKeyboardAndReader()
{
    for (QGroupBox* panel : findChildren<QGroupBox*>()) {
        // A panel over the photographs takes them out of the Tab order
        // while it covers them.
        panel->installEventFilter(this);
    }
    controls_.GroupBox3->setAccessibleName(QStringLiteral("Oprava"));
    const FocusColours focus = edition_.Focus();
    new FocusRing(this, focus.ink, focus.paper);
    // The open list's highlighted entry in the band's colours.
    QAbstractItemView* list = controls_.ComboBox1->view();
    QPalette palette = list->palette();
    palette.setColor(QPalette::Highlight, focus.ink);
    palette.setColor(QPalette::HighlightedText, focus.paper);
    list->setPalette(palette);

    // The photographs come after the answer button, as they are read.
    const std::vector<QWidget*> boxes(controls_.slotBoxes.begin(), controls_.slotBoxes.end());
    QWidget* previous = controls_.BitBtn1;
    for (QWidget* slot : accessibility::InScreenOrder(boxes)) {
        slot->setFocusPolicy(Qt::TabFocus);
        setTabOrder(previous, slot);
        previous = slot;
    }
}

void TForm1::UpdateSlotsForReader()
{
    accessibility::NameSlots(controls_.slotBoxes, QString::fromStdString(PlaceholderPath()));
    for (PictureBox* slot : controls_.slotBoxes) {
        bool covered = false;
        const QRect onParent = slot->geometry();
        const QObjectList& siblings = slot->parentWidget()->children();
        for (qsizetype index = siblings.indexOf(slot) + 1; index < siblings.size() && !covered; ++index) {
            const auto* panel = qobject_cast<QGroupBox*>(siblings[index]);
            covered = panel != nullptr && !panel->isHidden() && panel->geometry().contains(onParent);
        }
        // Nothing to enlarge, or nothing to see: not a Tab stop.
        const bool reachable = !slot->Picture().isNull() && !covered;
        slot->setFocusPolicy(reachable ? Qt::TabFocus : Qt::NoFocus);
        if (!reachable && slot->hasFocus()) {
            FocusAnswerField();
        }
    }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && qobject_cast<QGroupBox*>(watched)) {
        UpdateSlotsForReader();
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::FormCreate()
{
    for (std::string_view entry : ChoiceList) {
        controls_.ComboBox1->addItem(QString::fromUtf8(entry.data(), static_cast<qsizetype>(entry.size())));
    }
    controls_.ComboBox1->setCurrentIndex(-1);
    SetLabelText(controls_.Label6, FromStd(game_.NewGame()));
    RefreshSlots(game_.CurrentItem());
    // Queued, so the first refresh and its error box stay as they are and
    // the start window comes up no later than without a preload.
    QMetaObject::invokeMethod(this, &TForm1::StartPreload, Qt::QueuedConnection);
}

void TForm1::ApplyScale(double scale)
{
    ScaleForm(this, edition_.QuizLayout(), scale);
    // The photographs on show are decoded again for their slots' new size,
    // so they stay sharp; a failure was reported when they were first shown.
    std::vector<LoadJob> jobs;
    std::vector<PictureBox*> shownIn;
    for (PictureBox* slot : controls_.slotBoxes) {
        if (!slot->Source().isEmpty()) {
            jobs.push_back({slot->Source(), slot->RequestForBox()});
            shownIn.push_back(slot);
        }
    }
    const std::vector<LoadResult> results = LoadAll(jobs, &preload_);
    for (size_t index = 0; index < results.size(); ++index) {
        if (results[index].ok()) {
            shownIn[index]->SetPicture(results[index].image, results[index].path);
        }
    }
    // What was preloaded is of the old size.
    const Preloader::Status preloaded = preload_.status();
    if (preloaded.waiting + preloaded.running + preloaded.ready + preloaded.calledOff > 0) {
        StartPreload();
    }
}

void TForm1::FormActivate()
{
    if (form2_ == nullptr) {
        return;
    }
    // Only the user's return ends the detail view: the window manager may
    // also activate this window late, after the program's own show of the
    // detail view and before that view was ever active.
    if (form2_->view() != TForm2::View::Detail || form2_->DetailWasActive()) {
        form2_->HideWindow();
    }
    const TDifficulty difficulty = form2_->Difficulty();
    game_.SetDifficulty(difficulty);
    const bool beginner = difficulty == TDifficulty::dfBeginner;
    controls_.ComboBox1->setVisible(beginner);
    controls_.Edit1->setVisible(!beginner);
    // Back from an enlarged view the keyboard opened, on its photograph.
    PictureBox* enlarged = std::exchange(enlargedByKey_, nullptr);
    if (enlarged != nullptr && form2_->isHidden() && enlarged->isVisible()
        && (enlarged->focusPolicy() & Qt::TabFocus) != 0) {
        enlarged->setFocus(Qt::OtherFocusReason);
        return;
    }
    FocusAnswerField();
}

void TForm1::FocusAnswerField()
{
    // Disabling or hiding the focused field hands the focus to the answer
    // button, and showing a field does not take it back: typed letters
    // would go nowhere and Enter would press the button with an empty field.
    QWidget* field =
        game_.Difficulty() == TDifficulty::dfBeginner ? static_cast<QWidget*>(controls_.ComboBox1) : controls_.Edit1;
    if (!field->isHidden() && field->isEnabled()) {
        field->setFocus(Qt::OtherFocusReason);
    }
}

void TForm1::BitBtn1Click()
{
    if (game_.Phase() != TGamePhase::gpGameOver) {
        controls_.Edit1->setEnabled(false);
        controls_.ComboBox1->setEnabled(false);
    }
    const QString listText = controls_.ComboBox1->currentIndex() >= 0 ? controls_.ComboBox1->currentText() : QString();
    ApplyOutcome(game_.Press(ToCore(listText), ToCore(controls_.Edit1->text())));
}

void TForm1::ApplyOutcome(const TPressOutcome& outcome)
{
    const QString caption = QString::fromUtf8(PhaseCaption(game_.Phase()));
    switch (outcome.kind) {
    case TPressOutcome::Kind::NextQuestion:
        controls_.Edit1->setEnabled(true);
        controls_.ComboBox1->setEnabled(true);
        controls_.ComboBox1->setCurrentIndex(-1);
        controls_.Edit1->clear();
        controls_.BitBtn1->setText(caption);
        controls_.GroupBox3->hide();
        controls_.BitBtn1->setAccessibleDescription(QString());
        SetLabelText(controls_.Label6, FromStd(outcome.questionText));
        FocusAnswerField();
        RefreshSlots(game_.CurrentItem());
        // Counted from the new photographs, however long they took: a
        // second press read meanwhile waits in the queue.
        answerGuard_.Arm();
        break;
    case TPressOutcome::Kind::Corrected:
        controls_.GroupBox3->show();
        SetLabelText(controls_.Label3, FromStd(outcome.correctName));
        controls_.BitBtn1->setText(caption);
        SetLabelText(controls_.Label7, FromStd(outcome.tallyText));
        // The right name must be seen: a second press of the one that was
        // wrong would skip it.
        answerGuard_.Arm();
        {
            // The panel appears where the focus is not, and the button
            // under the focus only changes its caption.
            const QString correction = QStringLiteral("Správná odpověď: %1. %2")
                                           .arg(controls_.Label3->text(), controls_.Label7->text().trimmed());
            controls_.BitBtn1->setAccessibleDescription(correction);
            accessibility::Announce(this, correction);
        }
        break;
    case TPressOutcome::Kind::GameOver:
        if (form2_ != nullptr) {
            form2_->ShowResult();
        }
        hide();
        if (form2_ != nullptr) {
            form2_->SetScoreText(FromStd(outcome.scoreText));
        }
        controls_.BitBtn1->setText(caption);
        SetLabelText(controls_.Label6, FromStd(outcome.questionText));
        controls_.GroupBox3->hide();
        controls_.BitBtn1->setAccessibleDescription(QString());
        controls_.Edit1->clear();
        controls_.ComboBox1->setCurrentIndex(-1);
        controls_.Edit1->setEnabled(true);
        controls_.ComboBox1->setEnabled(true);
        RefreshSlots(game_.CurrentItem());
        break;
    }
}

void TForm1::RefreshSlots(int item)
{
    const bool placeholder = edition_.Policy() == MissingPhotoPolicy::Placeholder;

    // Visibility is settled before any load.
    const std::array<QString, kSlotCount> paths = PathsOf(item);
    if (!placeholder) {
        for (int folder = 0; folder < kSlotCount; ++folder) {
            controls_.slotBoxes[folder]->setVisible(!paths[folder].isEmpty());
        }
    }

    const auto [jobs, jobOfSlot, placeholderJob] = JobsFor(paths);
    const std::vector<LoadResult> results = LoadSlots(jobs);

    std::vector<LoadResult> failures;
    const LoadResult* placeholderResult = placeholderJob >= 0 ? &results[static_cast<size_t>(placeholderJob)] : nullptr;
    if (placeholderResult != nullptr && !placeholderResult->ok()) {
        failures.push_back(*placeholderResult);
    }
    for (int folder = 0; folder < kSlotCount; ++folder) {
        PictureBox* slot = controls_.slotBoxes[folder];
        const LoadResult* result = jobOfSlot[folder] >= 0 ? &results[static_cast<size_t>(jobOfSlot[folder])] : nullptr;
        if (result != nullptr && result->ok()) {
            slot->SetPicture(result->image, result->path);
            continue;
        }
        if (result != nullptr) {
            failures.push_back(*result);
        }
        if (placeholder && placeholderResult != nullptr && placeholderResult->ok()) {
            slot->SetPicture(placeholderResult->image, placeholderResult->path);
        } else if (result != nullptr || placeholder) {
            // Never leave the previous species' photograph on show.
            slot->ClearPicture();
        }
    }
    UpdateSlotsForReader();
    ReportFailures(failures);
}

TForm1::SlotJobs TForm1::JobsFor(const std::array<QString, kSlotCount>& paths) const
{
    SlotJobs planned;
    planned.jobOfSlot.fill(-1);
    for (int folder = 0; folder < kSlotCount; ++folder) {
        if (!paths[folder].isEmpty()) {
            planned.jobOfSlot[folder] = static_cast<int>(planned.jobs.size());
            planned.jobs.push_back({paths[folder], controls_.slotBoxes[folder]->RequestForBox()});
        }
    }
    // The placeholder is decoded once, for the largest slot that needs it,
    // and shared by every slot without a photograph.
    if (edition_.Policy() == MissingPhotoPolicy::Placeholder) {
        QSize largest;
        for (int folder = 0; folder < kSlotCount; ++folder) {
            if (paths[folder].isEmpty()) {
                largest = largest.expandedTo(controls_.slotBoxes[folder]->RequestForBox().box);
            }
        }
        if (!largest.isEmpty()) {
            planned.placeholderJob = static_cast<int>(planned.jobs.size());
            planned.jobs.push_back({QString::fromStdString(PlaceholderPath()), {largest, ShowAs::FitInside}});
        }
    }
    return planned;
}

std::vector<LoadResult> TForm1::LoadSlots(const std::vector<LoadJob>& jobs)
{
    // The last question's pictures for the enlarged view are of no use now,
    // and must not hold memory or threads the refresh could want.
    detailPreload_.Start({});
    std::vector<LoadResult> results = LoadAll(jobs, &preload_);
    shownStamps_.clear();
    for (const LoadResult& result : results) {
        shownStamps_[result.path] = result.stamp;
    }
    PreloadForGame();
    StartDetailPreload(jobs);
    return results;
}

void TForm1::StartDetailPreload(const std::vector<LoadJob>& jobs)
{
    heldDetailJobs_.clear();
    detailDue_.stop();
    if (form2_ == nullptr || preloadCancelled_) {
        return;
    }
    // The enlarged view decodes on the click; its pictures are decoded
    // ahead only while that stays cheap: seven screen-sized pictures of a
    // 1920 x 1080 screen.
    constexpr qint64 kMaxDetailBytes = 60LL * 1000 * 1000;
    const DecodeRequest detail = form2_->DetailRequest();
    const QString placeholderPath = QString::fromStdString(PlaceholderPath());
    std::vector<LoadJob> detailJobs;
    for (const LoadJob& job : jobs) {
        if (job.path != placeholderPath) {
            detailJobs.push_back({job.path, detail});
        }
    }
    const qint64 detailBytes =
        static_cast<qint64>(detailJobs.size()) * detail.box.width() * detail.box.height() * qint64{4};
    if (detail.box.isEmpty() || detailBytes > kMaxDetailBytes) {
        return;
    }
    // After the next question's photographs: screen-sized decodes beside
    // them held the next question back for a pupil answering every half
    // second, with 24 MP photographs on two cores.
    heldDetailJobs_ = std::move(detailJobs);
    detailHeld_.start();
    StartDetailPreloadWhenDue();
}

void TForm1::StartDetailPreloadWhenDue()
{
    // Bounded: a next question whose files keep changing does not hold
    // the enlarged views back for good.
    constexpr int kLookAgainMs = 10;
    constexpr qint64 kLongestHoldMs = 5000;
    if (heldDetailJobs_.empty() || preloadCancelled_) {
        return;
    }
    if (preload_.UrgentPending() && detailHeld_.elapsed() < kLongestHoldMs) {
        detailDue_.start(kLookAgainMs);
        return;
    }
    detailPreload_.Start(std::exchange(heldDetailJobs_, {}));
}

void TForm1::StartPreload()
{
    if (preloadCancelled_) {
        return;
    }
    preloadStarted_ = true;
    PreloadForGame();
    // The first question was shown before the start window existed.
    StartDetailPreload(JobsFor(PathsOf(game_.CurrentItem())).jobs);
}

void TForm1::PreloadForGame()
{
    // Every photograph of the catalogue at the size of its slot, and the
    // placeholder at each size a question asks of it, in the order the game
    // is likely to want them.
    if (!preloadStarted_ || preloadCancelled_) {
        return;
    }
    std::array<std::vector<LoadJob>, kItemCount> jobsOf;
    for (int item = 0; item < kItemCount; ++item) {
        jobsOf[item] = JobsFor(PathsOf(item)).jobs;
    }
    const auto bytesOf = [this, &jobsOf](int item) {
        qint64 bytes = 0;
        for (const LoadJob& job : jobsOf[item]) {
            const auto [known, added] = fileBytes_.try_emplace(job.path, 0);
            if (added) {
                known->second = QFileInfo(job.path).size();
            }
            bytes += known->second;
        }
        return bytes;
    };
    const std::vector<int> order = PreloadOrder(game_, bytesOf);
    // The next question is wanted within seconds, busy machine or not.
    const int urgent = game_.NextItem() >= 0 ? static_cast<int>(jobsOf[order.front()].size()) : 0;
    std::vector<LoadJob> jobs;
    for (const int item : order) {
        std::move(jobsOf[item].begin(), jobsOf[item].end(), std::back_inserter(jobs));
    }
    preload_.Start(std::move(jobs), urgent);
}

Preloader::Status TForm1::preloadStatus() const
{
    const Preloader::Status photos = preload_.status();
    const Preloader::Status detail = detailPreload_.status();
    const int held = static_cast<int>(heldDetailJobs_.size());
    return {photos.waiting + detail.waiting + held, photos.running + detail.running, photos.ready + detail.ready,
            photos.calledOff + detail.calledOff,    photos.gaveWay + detail.gaveWay, photos.taken + detail.taken,
            photos.settling + detail.settling};
}

bool TForm1::PreloadBusy() const
{
    return preload_.Busy() || detailPreload_.Busy();
}

void TForm1::CancelPreload()
{
    // Called on the way out: nothing is started again after it.
    preloadCancelled_ = true;
    heldDetailJobs_.clear();
    detailDue_.stop();
    preload_.Cancel();
    detailPreload_.Cancel();
}

void TForm1::ReportFailures(const std::vector<LoadResult>& failures)
{
    if (failures.empty()) {
        return;
    }
    // Without the folder every file is missing; the list of them would not
    // say why.
    if (!QFileInfo(QStringLiteral("obr")).isDir()) {
        ShowError(MissingFolderMessage());
        return;
    }
    QStringList messages;
    QStringList named;
    for (const LoadResult& failure : failures) {
        if (!named.contains(failure.path)) {
            named << failure.path;
            messages << failure.message();
        }
    }
    if (messages.isEmpty()) {
        return;
    }
    QString text = messages.first();
    if (messages.size() > 1) {
        text = QStringLiteral("Některé fotografie nelze zobrazit:\n\n") + messages.join(QLatin1Char('\n'));
    }
    ShowError(text);
}

void TForm1::ShowError(const QString& text)
{
    // A box is placed over its parent, even a hidden one: at start-up and at
    // the end of a game it belongs over the start window, or the screen.
    QWidget* parent = nullptr;
    if (isVisible()) {
        parent = this;
    } else if (form2_ != nullptr && form2_->isVisible()) {
        parent = form2_;
    }
    Hooks().showError(parent, text);
}

QString TForm1::MissingFolderMessage()
{
    return QStringLiteral(
               "Pracovní adresář %1 neobsahuje složku obr s fotografiemi; spusťte v něm zrnomat-check, "
               "který vypíše, co chybí.")
        .arg(QDir::toNativeSeparators(QDir::currentPath()));
}

void TForm1::SlotClick(const char* controlName)
{
    const auto found = std::find_if(slotNames_.begin(), slotNames_.end(),
                                    [controlName](const char* name) { return std::strcmp(name, controlName) == 0; });
    if (found == slotNames_.end() || form2_ == nullptr) {
        return;
    }
    PictureBox* slot = controls_.slotBoxes[static_cast<size_t>(found - slotNames_.begin())];
    // An empty slot would open a full screen of nothing but background.
    if (slot->Picture().isNull()) {
        return;
    }
    // A click leaves the focus where it was; Enter came from the photograph.
    enlargedByKey_ = slot->hasFocus() ? slot : nullptr;
    // The slot holds a picture decoded for its own box; the full screen gets
    // the same file decoded at screen size, ahead of the click if it was
    // cheap enough.
    QImage picture = slot->Picture();
    if (!slot->Source().isEmpty()) {
        const LoadResult result = LoadAll({{slot->Source(), form2_->DetailRequest()}}, &detailPreload_).front();
        // Only the version of the file the slot shows: one changed since
        // the refresh is enlarged from the slot's picture until the next.
        const auto shown = shownStamps_.find(slot->Source());
        const bool sameVersion = result.stamp && shown != shownStamps_.end() && shown->second == result.stamp;
        if (result.ok() && sameVersion) {
            picture = result.image;
        }
        // A slot reads a large progressive file only up to its first scans;
        // damage after them shows first here, in the very file the slot
        // shows, and is reported as the refresh would have.
        if (result.error == LoadError::Damaged && sameVersion) {
            ReportFailures({result});
            return;
        }
    }
    // A file gone or spoilt since the refresh still leaves the slot's own
    // picture to enlarge: nothing to report, and no box to re-activate
    // this window under the view.
    form2_->ShowDetail(picture);
}

// One handler a line, as the slots stand in the window.
// clang-format off
void TForm1::Image1Click() { SlotClick("Image1"); }
void TForm1::Image2Click() { SlotClick("Image2"); }
void TForm1::Image3Click() { SlotClick("Image3"); }
void TForm1::Image4Click() { SlotClick("Image4"); }
void TForm1::Image5Click() { SlotClick("Image5"); }
void TForm1::Image6Click() { SlotClick("Image6"); }
void TForm1::Image7Click() { SlotClick("Image7"); }
void TForm1::Image8Click() { SlotClick("Image8"); }
void TForm1::Image9Click() { SlotClick("Image9"); }
void TForm1::Image10Click() { SlotClick("Image10"); }
void TForm1::Image11Click() { SlotClick("Image11"); }
// clang-format on

bool TForm1::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate) {
        FormActivate();
    }
    if (event->type() == QEvent::Show) {
        FocusAnswerField();
        // The window comes up with a question: "OK" pressed twice must not
        // answer it.
        answerGuard_.Arm();
    }
    return QWidget::event(event);
}

void TForm1::keyPressEvent(QKeyEvent* event)
{
    // Enter in the answer field, in the closed list or on the window presses
    // the answer button, as a dialog's default button would be.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (controls_.BitBtn1->isVisible() && controls_.BitBtn1->isEnabled()) {
            controls_.BitBtn1->click();
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    event->ignore();
    CancelPreload();
    Hooks().terminate();
}

}  // namespace zrnomat
