// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/photos/photoswindow.h"

#include "tools/check/checkcommand.h"
#include "tools/check/contactsheet.h"
#include "tools/check/photocheck.h"
#include "windows/placement.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QThread>
#include <QWheelEvent>

#include <algorithm>

namespace zrnomat {

namespace {

// Lets a teacher pick or drop a folder, converts its photographs in a worker thread and shows the
// outcome, which can then be put into use or saved elsewhere. One window switches between a start,
// a progress and a result page. ImportFolder fills a temporary folder in the worker, which reaches
// the window through queued calls to Progress and ShowFinished. A non-null worker_ marks a running
// import and blocks another; cancelled_ is the flag that asks it to stop. Place later takes the
// set out of the temporary folder, so that folder and finished_ have to last together.
const QString kTitle = QStringLiteral("Zrnomat – vlastní fotografie");
constexpr double kZoomStep = 1.25;
constexpr double kSmallestZoom = 0.1;
constexpr double kLargestZoom = 4.0;

// The report without the line per photograph: what is left is what the
// teacher can do something about.
QString Problems(const QString& report)
{
    // Matches the line of a photograph that was placed, such as "  obr/1/12.jpg ← " and what
    // follows.
    static const QRegularExpression placed(QStringLiteral("^  obr/\\d/\\d+\\.jpg ← "));
    QStringList kept;
    for (const QString& line : report.split(u'\n')) {
        // The headers name the window's temporary folder; the verdict stands above.
        const bool header =
            line == QStringLiteral("Převedené fotografie:") || line.startsWith(QStringLiteral("Zrnomat – "))
            || line.startsWith(QStringLiteral("Složka: ")) || line.startsWith(QStringLiteral("V pořádku: "))
            || line.startsWith(QStringLiteral("Připraveno: "));
        if (!placed.match(line).hasMatch() && !header) {
            kept << line;
        }
    }
    // Dropped lines can leave several empty ones in a row; three or more line breaks shrink to
    // two, which is one empty line.
    static const QRegularExpression blank(QStringLiteral("\n{3,}"));
    return kept.join(u'\n').replace(blank, QStringLiteral("\n\n")).trimmed();
}

// Accepts exactly one dragged item, and only a folder. A URL that is not a local file gives an
// empty path, which is no folder, so the result is empty too.
QString FolderOf(const QMimeData* data)
{
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) {
        return {};
    }
    const QString path = data->urls().first().toLocalFile();
    return QFileInfo(path).isDir() ? path : QString();
}

// One of the two menu entries carrying the mark is enough. An entry that is missing or cannot be
// read counts as not carrying it.
bool HasOwnMenuEntries()
{
    const QString applications = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                                     .filePath(QStringLiteral("applications"));
    for (const char* id : {"cz.zrnomat.Yellow", "cz.zrnomat.Black"}) {
        QFile file(QDir(applications).filePath(QStringLiteral("%1.desktop").arg(QLatin1String(id))));
        // The leading line break makes the key match only at the start of a line.
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains("\nX-Zrnomat-Own-Photos=true")) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Filled by the worker thread and then handed to the window by shared pointer, so the two do not
// use it at the same time. The sheet is a QImage because pixmaps belong to the GUI thread. A null
// sheet means that there was no set to show.
struct PhotosWindow::Finished {
    int code = -1;
    QString report;
    QString verdict;
    bool ready = false;
    QImage sheet;
    ConversionOutcome outcome;
};

PhotosWindow::PhotosWindow(QWidget* parent) : QWidget(parent)
{
    setAcceptDrops(true);
    pages_ = new QStackedWidget(this);
    start_ = BuildStart();
    progress_ = BuildProgress();
    result_ = BuildResult();
    pages_->addWidget(start_);
    pages_->addWidget(progress_);
    pages_->addWidget(result_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    SetTitle({});
    // Needs all three pages built: it sets restore_ and demo_ from the start page and resultDemo_
    // from the result page.
    UpdateStartButtons();

    // As large as a quiz window, within the screen's work area.
    const QRect available = screen() != nullptr ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    // On a work area of 1024 × 768 this gives 984 × 708; on a large screen 1000 × 720.
    resize(std::min(1000, available.width() - 40), std::min(720, available.height() - 60));
    placer_ = new WindowPlacer(this);
}

PhotosWindow::~PhotosWindow()
{
    // The worker's code uses `this`, so the window may not go before the thread has ended. The
    // flag comes first, or the wait would last for the whole import.
    cancelled_ = true;
    if (worker_ != nullptr) {
        worker_->wait();
    }
}

QWidget* PhotosWindow::BuildStart()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* heading = new QLabel(QStringLiteral("<h2>Vlastní fotografie pro kvíz Zrnomat</h2>"));
    auto* text = new QLabel(
        QStringLiteral("Vyberte složku s fotografiemi obilnin, nebo ji sem přetáhněte myší. Druh se pozná z názvu "
                       "souboru nebo složky („Oves 2.jpg“, „Žito seté/IMG_4711.JPG“). Převedou se fotografie JPEG, "
                       "PNG, WebP, HEIC/HEIF, AVIF a GIF; vaše složka se jen čte."));
    text->setWordWrap(true);
    choose_ = new QPushButton(QStringLiteral("&Vybrat složku s fotografiemi…"));
    choose_->setDefault(true);
    connect(choose_, &QPushButton::clicked, this, &PhotosWindow::ChooseFolder);
    // Empty at first; ShowFinished writes here why an import led back to this page.
    startNote_ = new QLabel;
    startNote_->setWordWrap(true);
    restore_ = new QPushButton(QStringLiteral("Vrátit &předchozí sadu"));
    connect(restore_, &QPushButton::clicked, this, &PhotosWindow::RestorePrevious);
    demo_ = new QPushButton(QStringLiteral("Zpět na &ukázkové fotografie"));
    connect(demo_, &QPushButton::clicked, this, &PhotosWindow::BackToDemo);
    layout->addWidget(heading);
    layout->addWidget(text);
    layout->addSpacing(12);
    layout->addWidget(choose_, 0, Qt::AlignLeft);
    layout->addWidget(startNote_);
    layout->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addWidget(restore_);
    row->addWidget(demo_);
    row->addStretch(1);
    layout->addLayout(row);
    return page;
}

QWidget* PhotosWindow::BuildProgress()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    progressText_ = new QLabel;
    progressText_->setWordWrap(true);
    bar_ = new QProgressBar;
    bar_->setFormat(QStringLiteral("%v z %m fotografií"));
    cancel_ = new QPushButton(QStringLiteral("&Zrušit"));
    cancel_->setToolTip(QStringLiteral("Zastaví převod; nic se nezmění (Esc)"));
    connect(cancel_, &QPushButton::clicked, this, &PhotosWindow::Cancel);
    // A shortcut works only while its parent widget is visible, so Escape cancels on the progress
    // page and does nothing on the others.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), page);
    connect(escape, &QShortcut::activated, this, &PhotosWindow::Cancel);
    layout->addStretch(1);
    layout->addWidget(progressText_);
    layout->addWidget(bar_);
    layout->addWidget(cancel_, 0, Qt::AlignRight);
    layout->addStretch(1);
    return page;
}

QWidget* PhotosWindow::BuildResult()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    verdict_ = new QLabel;
    verdict_->setWordWrap(true);
    QFont bold = verdict_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    verdict_->setFont(bold);
    sheet_ = new QLabel;
    sheet_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    sheetArea_ = new QScrollArea;
    sheetArea_->setWidget(sheet_);
    sheetArea_->setAlignment(Qt::AlignCenter);
    sheetArea_->setFocusPolicy(Qt::StrongFocus);
    sheetArea_->setAccessibleName(QStringLiteral("Přehled fotografií"));
    sheetArea_->setToolTip(QStringLiteral("Ctrl + plus a Ctrl + minus přibližují, Ctrl + 0 ukáže celý přehled"));
    // Wheel events arrive at the viewport, not at the scroll area. The filter sees them first and
    // can zoom before the area scrolls.
    sheetArea_->viewport()->installEventFilter(this);
    report_ = new QPlainTextEdit;
    report_->setReadOnly(true);
    report_->setAccessibleName(QStringLiteral("Co s fotografiemi udělat"));
    // Tab moves on to the buttons instead of staying in the text, so the page can be used from the
    // keyboard.
    report_->setTabChangesFocus(true);
    use_ = new QPushButton(QStringLiteral("&Použít v kvízu pro mě"));
    use_->setDefault(true);
    connect(use_, &QPushButton::clicked, this, &PhotosWindow::UseForMe);
    save_ = new QPushButton(QStringLiteral("&Uložit složku jinam…"));
    connect(save_, &QPushButton::clicked, this, &PhotosWindow::SaveElsewhere);
    resultDemo_ = new QPushButton(QStringLiteral("Zpět na u&kázkové fotografie"));
    connect(resultDemo_, &QPushButton::clicked, this, &PhotosWindow::BackToDemo);
    again_ = new QPushButton(QStringLiteral("&Jiná složka…"));
    connect(again_, &QPushButton::clicked, this, &PhotosWindow::ChooseFolder);
    layout->addWidget(verdict_);
    layout->addWidget(sheetArea_, 3);
    layout->addWidget(report_, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(use_);
    row->addWidget(save_);
    row->addWidget(resultDemo_);
    row->addStretch(1);
    row->addWidget(again_);
    layout->addLayout(row);

    // The inner handler copies `factor`, because it runs long after this helper and its arguments
    // are gone.
    const auto shortcut = [&](const QKeySequence& keys, double factor) {
        auto* action = new QShortcut(keys, page);
        connect(action, &QShortcut::activated, this, [this, factor] { Zoom(factor); });
    };
    shortcut(QKeySequence::ZoomIn, kZoomStep);
    // On many keyboards plus shares its key with the equals sign, so this works without Shift.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), kZoomStep);
    shortcut(QKeySequence::ZoomOut, 1 / kZoomStep);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_0), 0);  // the whole sheet in view
    return page;
}

void PhotosWindow::SetTitle(const QString& stage)
{
    setWindowTitle(stage.isEmpty() ? kTitle : QStringLiteral("%1 – %2").arg(kTitle, stage));
}

// Looks at the disk anew each time, so it is called after each step that may change the menu
// entries or the previous set.
void PhotosWindow::UpdateStartButtons()
{
    restore_->setEnabled(HasPreviousSet(UserSetRoot()));
    const bool own = HasOwnMenuEntries();
    demo_->setEnabled(own);
    resultDemo_->setEnabled(own);
}

void PhotosWindow::ChooseFolder()
{
    const QString folder =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Složka s fotografiemi"),
                                          QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    if (!folder.isEmpty()) {
        ImportFolder(folder);
    }
}

void PhotosWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (worker_ == nullptr && !FolderOf(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void PhotosWindow::dropEvent(QDropEvent* event)
{
    const QString folder = FolderOf(event->mimeData());
    // Tests the same conditions as dragEnterEvent again, as the import may have started since the
    // drag entered the window.
    if (worker_ == nullptr && !folder.isEmpty()) {
        event->acceptProposedAction();
        ImportFolder(folder);
    }
}

void PhotosWindow::ImportFolder(const QString& folder)
{
    if (worker_ != nullptr) {
        return;
    }
    // Replacing the pointer deletes the former temporary folder with the set converted into it, so
    // an earlier result that was not placed is gone from here on.
    staging_ = std::make_unique<QTemporaryDir>();
    if (!staging_->isValid()) {
        QMessageBox::warning(this, kTitle, QStringLiteral("Dočasnou složku nelze vytvořit; je disk plný?"));
        return;
    }
    // Has to be cleared before the thread starts, or an earlier cancellation would stop this
    // import at its first check.
    cancelled_ = false;
    finished_.reset();
    progressText_->setText(
        QStringLiteral("Převádím fotografie ze složky %1…").arg(ImportQuoted(QDir::toNativeSeparators(folder))));
    // A range of 0 to 0 shows a busy bar until the first Progress call brings the total.
    bar_->setRange(0, 0);
    bar_->setValue(0);
    pages_->setCurrentWidget(progress_);
    cancel_->setFocus();
    SetTitle(QStringLiteral("převádím"));

    ImportOptions options;
    options.sources = {folder};
    options.into = staging_->path();
    // From here the code runs in the worker thread, on its own copy of the options. It must not
    // touch widgets; what it has to show goes through queued calls, which run in the window's
    // thread.
    worker_ = QThread::create([this, options] {
        auto finished = std::make_shared<Finished>();
        QString text;
        QString errors;
        {
            QTextStream out(&text);
            QTextStream err(&errors);
            ImportHooks hooks;
            // Cancelling is cooperative: ImportSet asks through this hook, and the window sets the
            // flag from its own thread.
            hooks.cancelled = [this] { return cancelled_.load(); };
            hooks.progress = [this](int done, int total) {
                QMetaObject::invokeMethod(
                    this, [this, done, total] { Progress(done, total); }, Qt::QueuedConnection);
            };
            ImportSetResult result;
            finished->code = ImportSet(options, out, err, hooks, &result);
            finished->outcome = result.outcome;
        }
        finished->report = Problems(errors.isEmpty() ? text : QString(text + u'\n' + errors));
        // Without the obr folder there is nothing to check or draw. The sheet then stays null,
        // which ShowFinished takes as no photograph converted.
        if (finished->code != kImportCancelled
            && QFileInfo(QDir(options.into).filePath(QStringLiteral("obr"))).isDir()) {
            const PhotoCheck check = CheckPhotoFolder(options.into, 0);
            finished->ready = check.quizShowsEverything();
            finished->verdict =
                finished->ready ? QStringLiteral("Připraveno: kvíz ukáže všech %1 fotografií bez chybového hlášení.")
                                      .arg(check.wantedCount)
                                : CheckVerdict(check);
            finished->sheet = DrawContactSheet(options.into, check, SheetLabels(finished->outcome));
        }
        // The last step of the thread. The queued call holds its own share of `finished`, so the
        // result outlives the thread.
        QMetaObject::invokeMethod(
            this, [this, finished] { ShowFinished(finished); }, Qt::QueuedConnection);
    });
    worker_->start();
}

void PhotosWindow::Progress(int done, int total)
{
    // Calls queued before a cancellation still arrive after it and would overwrite the title that
    // Cancel has set.
    if (worker_ == nullptr || cancelled_) {
        return;
    }
    // The maximum is kept at 1 or more, because a total of 0 would turn the bar back into a busy
    // one.
    bar_->setRange(0, std::max(total, 1));
    bar_->setValue(done);
    SetTitle(QStringLiteral("převádím %1 z %2").arg(done).arg(total));
}

// Raises the flag and returns at once, so the window stays responsive. The thread ends later, and
// ShowFinished then tidies up and enables the button again.
void PhotosWindow::Cancel()
{
    if (worker_ == nullptr) {
        return;
    }
    cancelled_ = true;
    cancel_->setEnabled(false);
    progressText_->setText(QStringLiteral("Zastavuji; nic se nemění…"));
    SetTitle(QStringLiteral("zastavuji"));
}

void PhotosWindow::ShowFinished(const std::shared_ptr<Finished>& finished)
{
    // The thread queued this call just before its end and may still be running, so it is waited
    // for before it is deleted. Clearing worker_ is what allows the next import.
    worker_->wait();
    worker_->deleteLater();
    worker_ = nullptr;
    cancel_->setEnabled(true);
    // The import's own code decides, not cancelled_: if it finished before noticing the flag, the
    // result is shown as usual.
    if (finished->code == kImportCancelled) {
        staging_.reset();
        startNote_->setText(QStringLiteral("Převod byl zrušen; nic se nezměnilo."));
        pages_->setCurrentWidget(start_);
        UpdateStartButtons();
        choose_->setFocus();
        SetTitle({});
        return;
    }
    // Nothing can be placed, so the temporary folder goes and the report moves to the start page,
    // where another folder can be chosen.
    if (finished->sheet.isNull()) {
        staging_.reset();
        startNote_->setText(
            QStringLiteral("Ze složky se nepodařilo převést žádnou fotografii:\n\n%1").arg(finished->report));
        pages_->setCurrentWidget(start_);
        UpdateStartButtons();
        choose_->setFocus();
        SetTitle(QStringLiteral("žádná fotografie"));
        return;
    }
    // From here UseForMe and SaveElsewhere work, with staging_ still holding the files they need.
    finished_ = finished;
    verdict_->setText(finished->verdict);
    report_->setPlainText(finished->report);
    sheetImage_ = finished->sheet;
    // Zero asks ShowSheet to fit the sheet into view. The page is made current first, as the fit
    // is measured on the viewport.
    zoom_ = 0;
    pages_->setCurrentWidget(result_);
    ShowSheet();
    UpdateStartButtons();
    use_->setEnabled(true);
    use_->setFocus();
    SetTitle(finished->ready ? QStringLiteral("připraveno") : QStringLiteral("přehled"));
}

void PhotosWindow::ShowSheet()
{
    if (sheetImage_.isNull()) {
        return;
    }
    // Takes the tighter direction: a viewport of 804 × 404 leaves 800 × 400, and a sheet of 1600 ×
    // 1000 gets min(0.5, 0.4) = 0.4. A small sheet is not enlarged past 1. The result is stored,
    // so the next zoom step starts from it.
    if (zoom_ <= 0) {
        const QSize room = sheetArea_->viewport()->size() - QSize(4, 4);
        zoom_ = std::clamp(
            std::min(double(room.width()) / sheetImage_.width(), double(room.height()) / sheetImage_.height()),
            kSmallestZoom, 1.0);
    }
    const qreal ratio = devicePixelRatioF();
    // `shown` is in logical pixels and the pixmap in device pixels: at a ratio of 2, a sheet shown
    // as 800 × 500 is drawn from 1600 × 1000. Scaling starts from sheetImage_ each time, so
    // repeated zooming does not blur it.
    const QSize shown = (QSizeF(sheetImage_.size()) * zoom_).toSize();
    QPixmap pixmap =
        QPixmap::fromImage(sheetImage_.scaled(shown * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    sheet_->setPixmap(pixmap);
    sheet_->resize(shown);
}

void PhotosWindow::Zoom(double factor)
{
    if (pages_->currentWidget() != result_) {
        return;
    }
    // A factor of 0 goes back to fitting the sheet. Other steps stop at the limits: 3.5 * 1.25 =
    // 4.375 becomes 4.
    zoom_ = factor <= 0 ? 0 : std::clamp(zoom_ * factor, kSmallestZoom, kLargestZoom);
    ShowSheet();
}

bool PhotosWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == sheetArea_->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            Zoom(wheel->angleDelta().y() > 0 ? kZoomStep : 1 / kZoomStep);
            // Consumes the event, so that the area does not scroll while it zooms. A wheel turn
            // without Ctrl passes on and scrolls.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Moves the finished set under `into`, asking first if photographs would be lost. Returns false
// when the teacher declines or the set cannot be placed; trouble with the menu entries changes the
// message but not the result.
bool PhotosWindow::Place(const QString& into, bool forMe)
{
    const QString obr = QDir(staging_->path()).filePath(QStringLiteral("obr"));
    // The first try does not allow losses. If `lost` comes back filled, the teacher is asked and
    // the call is repeated with true.
    FinishedSetPlaced placed = PlaceFinishedSet(obr, into, finished_->outcome, false);
    if (!placed.lost.isEmpty()) {
        const auto answer = QMessageBox::question(
            this, kTitle,
            QStringLiteral("Nová sada má méně vašich fotografií než ta, kterou by nahradila; o fotografii by "
                           "přišla tato místa (%1): %2.\n\nDosavadní sada se uloží jako předchozí a půjde vrátit. "
                           "Nahradit ji přesto?")
                .arg(placed.lost.size())
                .arg(placed.lost.join(QStringLiteral(", "))),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        // No is the default button, so Enter or closing the question leaves the present set as it
        // is.
        if (answer != QMessageBox::Yes) {
            return false;
        }
        // Overwrites the first answer, so the check for a problem and the message below speak of
        // the second try.
        placed = PlaceFinishedSet(obr, into, finished_->outcome, true);
    }
    if (!placed.ok()) {
        QMessageBox::warning(this, kTitle, QStringLiteral("Sadu nelze uložit: %1.").arg(placed.problem));
        return false;
    }
    QString message = forMe
                          ? QStringLiteral("Hotovo: Zrnomat z nabídky teď pro vás spouští kvíz s těmito fotografiemi.")
                          : QStringLiteral("Hotovo: složka obr je ve složce %1; spusťte v ní kvíz.")
                                .arg(ImportQuoted(QDir::toNativeSeparators(into)));
    if (forMe) {
        // The menu entries are written only once the set is in place, so they do not point to a
        // folder that failed to be saved.
        QStringList problems;
        const QStringList written = WriteUserMenuEntries(QDir(into).absolutePath(), &problems);
        // No entry written and no problem given is reported as Zrnomat not being installed;
        // otherwise the problems are listed.
        if (written.isEmpty()) {
            message = QStringLiteral("Sada je ve složce %1, ale nabídka ji nespouští: %2.")
                          .arg(ImportQuoted(QDir::toNativeSeparators(into)),
                               problems.isEmpty() ? QStringLiteral("Zrnomat tu není nainstalován")
                                                  : problems.join(QStringLiteral("; ")));
        }
    }
    if (placed.replaced) {
        message += QStringLiteral(
            "\n\nDosavadní sada je uložena jako předchozí; vrátí ji tlačítko "
            "„Vrátit předchozí sadu“.");
    }
    QMessageBox::information(this, kTitle, message);
    UpdateStartButtons();
    SetTitle(forMe ? QStringLiteral("použito") : QStringLiteral("uloženo"));
    return true;
}

void PhotosWindow::UseForMe()
{
    if (finished_ != nullptr) {
        // finished_ is null until an import succeeds, and again once a new one has started.
        Place(UserSetRoot(), true);
    }
}

void PhotosWindow::SaveElsewhere()
{
    if (finished_ == nullptr) {
        return;
    }
    const QString into =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Kam složku obr uložit"), QDir::homePath());
    if (!into.isEmpty()) {
        Place(into, false);
    }
}

void PhotosWindow::BackToDemo()
{
    // Takes away the menu entries alone and leaves the teacher's set on disk. An empty list means
    // that there were none to remove.
    const QStringList removed = RemoveUserMenuEntries();
    QMessageBox::information(this, kTitle,
                             removed.isEmpty()
                                 ? QStringLiteral("Zrnomat z nabídky už spouští kvíz s ukázkovými fotografiemi.")
                                 : QStringLiteral("Zrnomat z nabídky opět spouští kvíz s ukázkovými fotografiemi. "
                                                  "Vaše sada zůstává uložená."));
    UpdateStartButtons();
    SetTitle(QStringLiteral("ukázkové fotografie"));
}

void PhotosWindow::RestorePrevious()
{
    const QString problem = RestorePreviousSet(UserSetRoot());
    // An empty string means success. After a failure the menu entries are left as they were.
    if (!problem.isEmpty()) {
        QMessageBox::warning(this, kTitle, QStringLiteral("Předchozí sadu nelze vrátit: %1.").arg(problem));
        return;
    }
    QStringList problems;
    // The entries may be missing, for instance after BackToDemo, so they are written again for the
    // restored set.
    WriteUserMenuEntries(UserSetRoot(), &problems);
    QMessageBox::information(this, kTitle,
                             QStringLiteral("Předchozí sada je zpět a kvíz z nabídky ji ukazuje. Ta, kterou "
                                            "nahradila, je teď předchozí."));
    UpdateStartButtons();
    SetTitle(QStringLiteral("předchozí sada"));
}

void PhotosWindow::closeEvent(QCloseEvent* event)
{
    if (worker_ != nullptr) {
        Cancel();
        // Closing waits until the import has noticed the flag, so the window may stand still for a
        // moment. worker_ stays set, and the destructor's own wait then returns at once.
        worker_->wait();
    }
    event->accept();
}

}  // namespace zrnomat
