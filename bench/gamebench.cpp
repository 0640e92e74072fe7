// SPDX-License-Identifier: GPL-3.0-or-later
// The quiz program itself, driven in child processes of the benchmark on the
// offscreen platform: what a pupil waits for between questions, what the
// process holds, how soon it is up and how soon it is gone.
#include "bench/gamebench.h"

#include "core/catalogue.h"
#include "editions/black/blackedition.h"
#include "windows/form1.h"
#include "windows/form2.h"
#include "windows/hooks.h"
#include "windows/pressguard.h"
#include "windows/startup.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

namespace zrnomat::bench {

namespace {

// Each mode word is the first argument of a process started from this same executable: RunChild or
// UnderLoad launches it, RunGameChild recognises it, and Driver plays the mode's script after the
// first paint. A measuring child answers with tagged lines on standard output (SHOWN, REST,
// CLOSING, or NEXT with SWALLOWED and HWM), which the parent finds with Line. Two more arguments
// follow the word, a processor or thread count and an extra whose meaning depends on the mode.
const char* const kGameMode = "--child-game";
const char* const kRestMode = "--child-rest";
const char* const kStartupMode = "--child-startup";
const char* const kExitMode = "--child-exit";
const char* const kSpinMode = "--child-spin";

// The parent holds a game to this number: a NEXT line must split into kQuestions + 1 = 13 words,
// the tag and twelve times, or the run counts as failed.
constexpr int kQuestions = 12;  // the presses after the first question
constexpr int kFastPaceMs = 300;
// The fastest pace at which every press is an answer: just past the
// double-press guard's moment. At 0.3 s every other press falls within it.
constexpr int kBriskPaceMs = static_cast<int>(PressGuard::kMoment.count()) + 50;
// Twelve questions at this pace take over 24 s a game, which is why RunGameBenchmarks plays half
// as many games at it.
constexpr int kCalmPaceMs = 2000;

// Parent and child subtract each other's readings, so the clock must be one that every process on
// the machine shares and that no change of the wall time moves.
qint64 MonotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // The seconds are widened before the multiplication: 3 s is already 3,000,000,000 ns, more
    // than a signed 32-bit number holds.
    return qint64{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

QTextStream& Out()
{
    // One buffered stream serves the whole process. What it still holds is lost at std::_Exit, so
    // Finish has to flush it first.
    static QTextStream out(stdout);
    return out;
}

// `field` includes its colon. For "VmHWM:" and a line "VmHWM:   51200 kB", cutting six characters,
// trimming and splitting at the space leaves 51200. The result is -1 when the file cannot be
// opened or has no such field.
qint64 StatusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(int(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

[[noreturn]] void Spin()
{
    // Volatile makes every turn a real memory access. Without it the loop would have no side
    // effect, and the compiler could assume that it ends.
    volatile unsigned spin = 0;
    for (;;) {
        spin = spin + 1;
    }
}

// The first `cpus` processors this process may run on; 0 leaves them all.
void KeepToCpus(int cpus)
{
    if (cpus <= 0) {
        return;
    }
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // When the current mask cannot be read the process keeps the processors it has, and the
    // measurement goes on with them.
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        return;
    }
    cpu_set_t kept;
    CPU_ZERO(&kept);
    int count = 0;
    // Counts allowed processors, not numbers from zero, because the process may itself be
    // confined. With 1, 3 and 5 allowed and `cpus` 2, the loop keeps 1 and 3; with fewer allowed
    // than asked for, it keeps them all.
    for (int cpu = 0; cpu < CPU_SETSIZE && count < cpus; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &kept);
            ++count;
        }
    }
    ::sched_setaffinity(0, sizeof kept, &kept);
}

// Gives nullptr while no window of that name exists. WaitForRest relies on this to see whether the
// quiz window has been built yet.
QWidget* TopLevel(const char* name)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String(name)) {
            return widget;
        }
    }
    return nullptr;
}

// Ends the process from inside the event loop without destructors or exit handlers, for modes
// whose figures are complete. The exit mode must not come through here, since the ordinary
// shutdown is what it times.
void Finish()
{
    // The order matters: the first flush moves the text from Qt's buffer into stdout, the second
    // from stdout into the pipe. _Exit does neither.
    Out().flush();
    std::fflush(nullptr);
    std::_Exit(0);
}

// Waits for the first paint of the window named `window`, then runs the
// mode's script. Installed while the application object is being made.
class Driver : public QObject {
public:
    QString mode;
    // The object name of the window whose paint starts the script. RunGameChild changes it to
    // "Bare" for the start-up runs with an empty window.
    const char* window = "Form2";
    // The pause before each press in a game. It and delayMs are filled from the same argument, and
    // Begin uses the one that belongs to the mode.
    int paceMs = 0;
    // The time from the first paint to closing the start window, in the exit mode.
    int delayMs = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // started_ is tested first, so after the start every later event costs one comparison.
        // isWidgetType has to come before the cast, and window() lets a paint of any widget inside
        // the awaited window count.
        if (!started_ && event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->window()->objectName() == QLatin1String(window)) {
            started_ = true;
            // An event filter runs before the widget receives the event, so this is the moment the
            // first paint arrives, not the moment it is finished.
            const qint64 shown = MonotonicNs();
            // The zero timer lets the paint in progress finish: Begin runs from the event loop,
            // where it may close windows or end the process.
            QTimer::singleShot(0, this, [this, shown] { Begin(shown); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // RunGameChild admits four modes, so the last branch is the game.
    void Begin(qint64 shownNs)
    {
        if (mode == QLatin1String(kStartupMode)) {
            Out() << "SHOWN " << shownNs << Qt::endl;
            Finish();
        } else if (mode == QLatin1String(kRestMode)) {
            // The drain time counts from here, just after the start window's first paint, not from
            // the start of the process.
            rest_.start();
            WaitForRest();
        } else if (mode == QLatin1String(kExitMode)) {
            QTimer::singleShot(delayMs, Qt::PreciseTimer, this, [] {
                auto* form1 = qobject_cast<TForm1*>(TopLevel("Form1"));
                // The clock is read before close() is called, so the whole shutdown falls after
                // it. The truth value prints as 0 or 1 and becomes the fourth word, which the
                // parent adds up as runs with decodes in flight.
                Out() << "CLOSING " << MonotonicNs() << " busy " << (form1 != nullptr && form1->PreloadBusy())
                      << Qt::endl;
                TopLevel("Form2")->close();
            });
        } else {
            // The start window is answered one pace after its paint. Next then schedules the first
            // timed press, which therefore comes a full pace after this click.
            QTimer::singleShot(paceMs, Qt::PreciseTimer, this, [this] {
                auto* form2 = qobject_cast<TForm2*>(TopLevel("Form2"));
                form2->controls().RadioButton1->setChecked(true);
                form2->controls().Button1->click();
                Next();
            });
        }
    }

    // Polls with a 10 ms timer in place of a loop, so that the event loop keeps running and the
    // quiz can go on building its window and receiving pictures.
    void WaitForRest()
    {
        auto* form1 = qobject_cast<TForm1*>(TopLevel("Form1"));
        // The quiz window is built just after the start window's first paint.
        if (form1 == nullptr) {
            QTimer::singleShot(10, this, [this] { WaitForRest(); });
            return;
        }
        const Preloader::Status status = form1->preloadStatus();
        // A preload starved by a busy machine is reported as it stands.
        constexpr qint64 kLongestRestMs = 90'000;
        // All three have to hold: nothing busy, nothing queued and nothing being decoded.
        // Otherwise the memory would be read before the catalogue is complete.
        const bool drained = !form1->PreloadBusy() && status.waiting == 0 && status.running == 0;
        if (!drained && rest_.elapsed() < kLongestRestMs) {
            QTimer::singleShot(10, this, [this] { WaitForRest(); });
            return;
        }
        // Peak, held memory and drain time, in this order, make four words with the tag. A drain
        // time of -1 says the wait was given up, which the parent prints as "> 90".
        Out() << "REST " << StatusKb("VmHWM:") << ' ' << StatusKb("VmRSS:") << ' ' << (drained ? rest_.elapsed() : -1)
              << Qt::endl;
        Finish();
    }

    // Makes one press per timer and calls itself for the following one. The pace is thus the pause
    // between the end of one press and the start of the next, so a slow press does not shorten the
    // pause after it.
    void Next()
    {
        QTimer::singleShot(paceMs, Qt::PreciseTimer, this, [this] {
            auto* form1 = qobject_cast<TForm1*>(TopLevel("Form1"));
            QComboBox* list = form1->controls().ComboBox1;
            // Chooses the right answer by its name before the stopwatch starts, so looking it up
            // is not part of the measured press.
            list->setCurrentIndex(list->findText(QString::fromUtf8(ItemNames[form1->game().CurrentItem()].data())));
            // The count from before the press tells whether the press worked: 5 before and 6 after
            // is an answer, 5 and 5 is a swallowed press.
            const int asked = form1->game().AskedCount();
            QElapsedTimer press;
            press.start();
            form1->controls().BitBtn1->click();
            const double ms = double(press.nsecsElapsed()) / 1e6;
            // A press within the double-press guard's moment is not an
            // answer: it brings no question, so it is counted apart.
            if (form1->game().AskedCount() != asked) {
                pressMs_.push_back(ms);
            } else {
                ++swallowed_;
            }
            // The second limit, 48 swallowed presses, ends a game that gets nowhere. Its NEXT line
            // is then too short and the parent counts a failure. At the 0.3 s pace, with every
            // other press swallowed, about twelve are expected.
            if (int(pressMs_.size()) < kQuestions && swallowed_ < 4 * kQuestions) {
                Next();
                return;
            }
            Out() << "NEXT";
            for (double pressed : pressMs_) {
                Out() << ' ' << pressed;
            }
            Out() << "\nSWALLOWED " << swallowed_;
            Out() << "\nHWM " << StatusKb("VmHWM:") << Qt::endl;
            Finish();
        });
    }

    bool started_ = false;
    QElapsedTimer rest_;
    std::vector<double> pressMs_;
    int swallowed_ = 0;
};

// A routine given to qAddPreRoutine takes no arguments, so the driver has to reach InstallDriver
// through a global.
Driver* theDriver = nullptr;

void InstallDriver()
{
    // Filtering at the application catches the events of windows that do not exist yet. RunZrnomat
    // builds the application itself, so the filter cannot be installed from RunGameChild.
    QCoreApplication::instance()->installEventFilter(theDriver);
}

// ---- the parent side --------------------------------------------------------

struct ChildRun {
    QList<QByteArray> lines;
    qint64 startedNs = 0;
    qint64 endedNs = 0;
    // False when the process did not start or did not finish in time. The exit code is not
    // included, so callers also check that the reply line has enough words.
    bool ok = false;
};

ChildRun RunChild(const QStringList& arguments, const QString& workDir)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // ZRNOMAT_BENCH_PLATFORM=xcb measures on a real X server instead.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                       qEnvironmentVariable("ZRNOMAT_BENCH_PLATFORM", QStringLiteral("offscreen")));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("default.warning=false;qt.*.warning=false"));
    // A session's runtime directory: private, on tmpfs where there is one,
    // and without the lock the previous child's quick end left behind.
    const QString shm = QStringLiteral("/dev/shm");
    QTemporaryDir runtime((QFileInfo(shm).isDir() ? shm : QDir::tempPath()) + QStringLiteral("/zrnomat-bench-XXXXXX"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(workDir);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ChildRun run;
    // Read before the start, so that creating the process and loading its libraries belong to the
    // start-up time.
    run.startedNs = MonotonicNs();
    child.start(QCoreApplication::applicationFilePath(), arguments);
    // Five minutes is far above the longest planned child, a rest run that gives up after 90 s, so
    // reaching it means the child hangs.
    run.ok = child.waitForFinished(300'000);
    run.endedNs = MonotonicNs();
    if (!run.ok) {
        child.kill();
        // The second wait collects the killed process before its output is read.
        child.waitForFinished();
    }
    run.lines = child.readAllStandardOutput().split('\n');
    return run;
}

// Returns the first line that begins with `tag`, split into words, the tag being word 0. Without
// such a line the list is empty, and value(1) on it converts to 0.
QList<QByteArray> Line(const ChildRun& run, const char* tag)
{
    for (const QByteArray& line : run.lines) {
        if (line.startsWith(tag)) {
            return line.split(' ');
        }
    }
    return {};
}

// The catalogue's folder made of hard links to the set's seven photographs
// (folder k's photograph for every species in it), and the placeholder, a
// small picture as a real one is: 44 paths, 44 decodes, seven files' worth
// of disk.
QString MakeCatalogue(const QDir& dir, const GameSet& set, const QString& placeholder, int index)
{
    const QString root = dir.filePath(QStringLiteral("game-%1").arg(index));
    // The folders are made first, since link() does not create them. Where a hard link is
    // impossible, as between two file systems, the picture is copied.
    const auto link = [](const QString& from, const QString& to) {
        QDir().mkpath(QFileInfo(to).absolutePath());
        if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
            QFile::copy(from, to);
        }
    };
    for (int folder = 0; folder < kFolderCount; ++folder) {
        for (int item = 0; item < kItemCount; ++item) {
            if (IsPictureAvailable(item, folder)) {
                link(set.photos[folder], root + u'/' + QString::fromStdString(PicturePath(folder, item)));
            }
        }
    }
    link(placeholder, root + u'/' + QString::fromStdString(PlaceholderPath()));
    return root;
}

double Percentile(std::vector<double> values, double share)
{
    if (values.empty()) {
        // Zero stands for "no measurement". The callers test for it before they divide.
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t rank = std::size_t(std::ceil(share * double(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

QString Fixed(double value, int decimals = 2)
{
    return QString::number(value, 'f', decimals);
}

// The verdict uses the unrounded value, so 1.504 against 1.5 prints "1.50 MISSED". A value equal
// to the limit passes.
QString Mark(double value, double limit)
{
    return Fixed(value) + (value <= limit ? QStringLiteral(" ok") : QStringLiteral(" MISSED"));
}

QString Pad(const QString& text, int width)
{
    return text.leftJustified(width);
}

// How busy the machine is beside the quiz.
enum class Load {
    None,
    OtherSession,  // another program busy on every core, in a session of its own
    SameSession,   // the same, started from the quiz's own session
};

// Another program busy on every core, at ordinary priority, while `run`
// runs: a school computer doing something else. The scheduler weighs
// sessions against each other first (autogroups), so a program of another
// session leaves the quiz's threads a share however low their priority;
// one of the same session competes with each of them on its own weight.
template <typename Run>
auto UnderLoad(Load load, Run run)
{
    if (load == Load::None) {
        return run();
    }
    QProcess spinner;
    spinner.start(QCoreApplication::applicationFilePath(),
                  {QString::fromLatin1(kSpinMode), QString::number(QThread::idealThreadCount()),
                   load == Load::OtherSession ? QStringLiteral("own") : QStringLiteral("shared")});
    spinner.waitForStarted();
    // Gives the spinning threads time to start and occupy the cores before the measured run
    // begins.
    QThread::msleep(200);
    auto result = run();
    // The spinner has no end of its own. It is stopped before the result is returned, so that it
    // cannot load the next measurement.
    spinner.kill();
    spinner.waitForFinished();
    return result;
}

}  // namespace

bool RunGameChild(int argc, char** argv, int& status)
{
    // A child's command line is the program, the mode, a number and an extra. Anything shorter, or
    // with another first word, is left for main to read as ordinary options.
    if (argc < 4) {
        return false;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    if (mode == QLatin1String(kSpinMode)) {
        if (std::strcmp(argv[3], "own") == 0) {
            ::setsid();
        }
        std::vector<std::thread> spinners;
        // Counts from 1 because this thread spins as well: for 8, seven threads are started. Spin
        // does not return, so the vector of running threads is never destroyed.
        for (int i = 1; i < std::atoi(argv[2]); ++i) {
            spinners.emplace_back(Spin);
        }
        Spin();
    }
    if (mode != QLatin1String(kGameMode) && mode != QLatin1String(kRestMode) && mode != QLatin1String(kStartupMode)
        && mode != QLatin1String(kExitMode)) {
        return false;
    }
    // Must come before the application is made: the call acts on this thread, and threads created
    // later inherit its processors.
    KeepToCpus(std::atoi(argv[2]));
    static Driver driver;
    theDriver = &driver;
    driver.mode = mode;
    const QString extra = QString::fromLocal8Bit(argv[3]);
    // A word such as "bare" or "quiz" converts to 0 here, which does no harm because the start-up
    // mode uses neither number.
    driver.paceMs = extra.toInt();
    driver.delayMs = extra.toInt();
    // Errors go to standard error, which RunChild passes on to the benchmark's own, so they cannot
    // mix with the reply lines on standard output.
    Hooks().showError = [](QWidget*, const QString& message) {
        std::fprintf(stderr, "error box: %s\n", qPrintable(message));
    };
    // Has to be registered before either application object below is constructed, because its
    // constructor is what runs the routine.
    qAddPreRoutine(InstallDriver);
    // The application sees the program name alone, so the mode words are not taken for its own
    // arguments.
    int childArgc = 1;
    if (mode == QLatin1String(kStartupMode) && (extra == QLatin1String("bare") || extra == QLatin1String("text"))) {
        // The same program, libraries and platform, with one empty window,
        // or one that shows a line in the start window's typeface: what
        // the first text costs in Qt.
        QApplication app(childArgc, argv);
        QWidget window;
        // Driver compares this name with its `window`, so both are set before the window is shown.
        window.setObjectName(QStringLiteral("Bare"));
        driver.window = "Bare";
        window.resize(640, 480);
        if (extra == QLatin1String("text")) {
            auto* label = new QLabel(QStringLiteral("Obtížnost"), &window);
            QFont font(QStringLiteral("Times New Roman"));
            font.setPixelSize(16);
            font.setBold(true);
            font.setItalic(true);
            label->setFont(font);
            label->adjustSize();
        }
        window.show();
        status = QApplication::exec();
        return true;
    }
    BlackEdition edition;
    status = RunZrnomat(childArgc, argv, edition);
    return true;
}

// Returns 1 when a child run failed and 0 otherwise; a missed goal is printed but does not change
// the result. The first entry of `sets` is the reference of the question and memory ratios, so
// `sets` must not be empty.
int RunGameBenchmarks(const QDir& dir, const std::vector<GameSet>& sets, int games, GameTables tables)
{
    std::vector<QString> roots;
    for (const GameSet& set : sets) {
        // Every set gets the first set's small picture as its placeholder, so the sets differ in
        // their photographs alone. The size of `roots` before the push numbers the folder.
        roots.push_back(MakeCatalogue(dir, set, sets.front().photos[2], int(roots.size())));
    }
    const int machineThreads = QThread::idealThreadCount();
    int failures = 0;

    if (tables == GameTables::All) {
        Out() << "\nNext question in the quiz program (black edition, offscreen), two cores, ms: the press of \"OK\""
                 " with the right\n"
                 "  answer until the next question's slots are filled (the refresh; painting comes after). A fresh"
                 " process per game:\n"
                 "  start window, "
              << kQuestions << " questions, a press every pace; " << games
              << " games per set, every press that brought a question counted; swallowed = presses within\n"
                 "  the double-press guard's "
              << PressGuard::kMoment.count()
              << " ms, which bring none.\n"
                 "  Goals against tiny: median <= 1.5, p90 <= 2 at both paces with 24 MP baseline and progressive.\n"
                 "  peak: VmHWM at the game's end.\n\n";
        Out() << Pad(QStringLiteral("set"), 22) << Pad(QStringLiteral("pace"), 7) << Pad(QStringLiteral("median"), 9)
              << Pad(QStringLiteral("p90"), 9) << Pad(QStringLiteral("worst"), 9)
              << Pad(QStringLiteral("median/tiny"), 14) << Pad(QStringLiteral("p90/tiny"), 14)
              << Pad(QStringLiteral("peak MiB"), 10) << "swallowed\n";
        for (int pace : {kFastPaceMs, kBriskPaceMs, kCalmPaceMs}) {
            double tinyMedian = 0;
            double tinyP90 = 0;
            // Five games become two at the calm pace, and one stays one.
            const int rounds = pace == kCalmPaceMs ? std::max(1, games / 2) : games;
            for (std::size_t s = 0; s < sets.size(); ++s) {
                std::vector<double> presses;
                qint64 peakKb = 0;
                int swallowed = 0;
                for (int game = 0; game < rounds; ++game) {
                    // The sets share the same command line: the working directory decides whose
                    // catalogue the child reads.
                    const ChildRun run = RunChild(
                        {QString::fromLatin1(kGameMode), QStringLiteral("2"), QString::number(pace)}, roots[s]);
                    const QList<QByteArray> next = Line(run, "NEXT");
                    if (!run.ok || next.size() != kQuestions + 1) {
                        ++failures;
                        continue;
                    }
                    for (int i = 1; i < next.size(); ++i) {
                        presses.push_back(next[i].toDouble());
                    }
                    peakKb = std::max(peakKb, Line(run, "HWM").value(1).toLongLong());
                    swallowed += Line(run, "SWALLOWED").value(1).toInt();
                }
                const double median = Percentile(presses, 0.5);
                const double p90 = Percentile(presses, 0.9);
                // The loop must reach the first set before the others, at each pace anew, because
                // their ratios divide by its figures. Its own ratios come out as 1.00.
                if (s == 0) {
                    tinyMedian = median;
                    tinyP90 = p90;
                }
                const bool goal = sets[s].label.startsWith(QLatin1String("24 MP"));
                const double medianRatio = tinyMedian > 0 ? median / tinyMedian : 0;
                const double p90Ratio = tinyP90 > 0 ? p90 / tinyP90 : 0;
                Out() << Pad(sets[s].label, 22) << Pad(Fixed(pace / 1000.0, 2) + u's', 7) << Pad(Fixed(median), 9)
                      << Pad(Fixed(p90), 9) << Pad(Fixed(Percentile(presses, 1.0)), 9)
                      << Pad(goal ? Mark(medianRatio, 1.5) : Fixed(medianRatio), 14)
                      << Pad(goal ? Mark(p90Ratio, 2.0) : Fixed(p90Ratio), 14)
                      << Pad(Fixed(double(peakKb) / 1024.0, 1), 10) << swallowed << Qt::endl;
            }
        }

        Out() << "\nPeak memory at rest: the program started, the whole catalogue preloaded, nothing pressed; VmHWM"
                 " (peak) and\n"
                 "  VmRSS (held once the preload drained, or after 90 s), MiB, with the time to drain. Goals: peak <= "
                 "3 x tiny with"
                 " 24 MP progressive\n"
                 "  on two cores and on all; <= 1.5 x tiny with 12 MP baseline.\n\n";
        Out() << Pad(QStringLiteral("set"), 22) << Pad(QStringLiteral("cores"), 7) << Pad(QStringLiteral("peak"), 9)
              << Pad(QStringLiteral("held"), 9) << Pad(QStringLiteral("drained s"), 11) << "peak/tiny\n";
        for (int cores : {2, machineThreads}) {
            double tinyPeak = 0;
            for (std::size_t s = 0; s < sets.size(); ++s) {
                qint64 peak = 0;
                qint64 held = 0;
                qint64 drainedMs = 0;
                // The trailing "0" is not used in this mode. It fills the place of the extra,
                // without which RunGameChild would not accept the command line.
                const ChildRun run =
                    RunChild({QString::fromLatin1(kRestMode), QString::number(cores), QStringLiteral("0")}, roots[s]);
                const QList<QByteArray> rest = Line(run, "REST");
                if (!run.ok || rest.size() < 4) {
                    ++failures;
                    continue;
                }
                peak = rest[1].toLongLong();
                held = rest[2].toLongLong();
                drainedMs = rest[3].toLongLong();
                if (s == 0) {
                    tinyPeak = double(peak);
                }
                const double ratio = tinyPeak > 0 ? double(peak) / tinyPeak : 0;
                QString mark = Fixed(ratio);
                if (sets[s].label == QLatin1String("24 MP progressive")) {
                    mark = Mark(ratio, 3.0);
                } else if (sets[s].label == QLatin1String("12 MP baseline")) {
                    mark = Mark(ratio, 1.5);
                }
                Out() << Pad(sets[s].label, 22) << Pad(QString::number(cores), 7)
                      << Pad(Fixed(double(peak) / 1024.0, 1), 9) << Pad(Fixed(double(held) / 1024.0, 1), 9)
                      << Pad(drainedMs < 0 ? QStringLiteral("> 90") : Fixed(double(drainedMs) / 1000.0, 1), 11) << mark
                      << Qt::endl;
            }
        }
    }

    if (tables != GameTables::ExitOnly) {
        Out() << "\nStart-up: from starting the process to the first paint of its window, ms (median of " << games
              << "), two cores;\n"
                 "  bare = the same program showing one empty QWidget; bare + one label = the same with one\n"
                 "  line of text in the start window's typeface. Goal: 12 MP baseline <= 1.1 x bare.\n\n";
        std::map<QString, std::vector<double>> startup;
        struct Way {
            QString label;
            QString root;
            QString window;
        };
        std::vector<Way> ways{{QStringLiteral("bare"), roots.front(), QStringLiteral("bare")},
                              {QStringLiteral("bare + one label"), roots.front(), QStringLiteral("text")}};
        for (std::size_t s = 0; s < sets.size(); ++s) {
            ways.push_back({sets[s].label, roots[s], QStringLiteral("quiz")});
        }
        // Each round runs every way once, so a spell of load on the machine spreads over all of
        // them and does not fall on one.
        for (int round = 0; round < games; ++round) {
            for (const auto& [label, root, window] : ways) {
                const ChildRun run = RunChild({QString::fromLatin1(kStartupMode), QStringLiteral("2"), window}, root);
                const QList<QByteArray> shown = Line(run, "SHOWN");
                if (!run.ok || shown.size() < 2) {
                    ++failures;
                    continue;
                }
                // The child's clock less the parent's: started at 5,000,000,000 ns and shown at
                // 5,180,000,000 ns makes 180 ms.
                startup[label].push_back(double(shown[1].toLongLong() - run.startedNs) / 1e6);
            }
        }
        const double bare = Percentile(startup[QStringLiteral("bare")], 0.5);
        Out() << Pad(QStringLiteral("way"), 22) << Pad(QStringLiteral("ms"), 9) << "x bare\n";
        for (const auto& [label, root, window] : ways) {
            const double ms = Percentile(startup[label], 0.5);
            const double ratio = bare > 0 ? ms / bare : 0;
            Out() << Pad(label, 22) << Pad(Fixed(ms, 1), 9)
                  << (label == QLatin1String("12 MP baseline") ? Mark(ratio, 1.1) : Fixed(ratio)) << Qt::endl;
        }
    }

    if (tables == GameTables::StartupOnly) {
        return failures > 0 ? 1 : 0;
    }
    Out() << "\nExit: the start window closed 0.3 s after it was shown, while the catalogue's preload decodes,"
             " until the\n"
             "  process is gone, ms (median and worst of "
          << games
          << "), all cores; loaded = every core also busy with ordinary work\n"
             "  of another session (own) or of the quiz's session (shared). Goal: <= 150 ms.\n\n";
    Out() << Pad(QStringLiteral("set"), 22) << Pad(QStringLiteral("machine"), 16) << Pad(QStringLiteral("median"), 9)
          << Pad(QStringLiteral("worst"), 15) << "decodes in flight\n";
    for (std::size_t s = 0; s < sets.size(); ++s) {
        // The exit is measured with the reference set and the 24 MP ones; sets between them are
        // left out.
        if (s != 0 && !sets[s].label.startsWith(QLatin1String("24 MP"))) {
            continue;
        }
        for (Load load : {Load::None, Load::OtherSession, Load::SameSession}) {
            std::vector<double> ms;
            int busy = 0;
            for (int round = 0; round < games; ++round) {
                const auto measure = [&] {
                    // "0" leaves the child all processors, and "300" is the delay in milliseconds
                    // between the first paint and the closing.
                    return RunChild({QString::fromLatin1(kExitMode), QStringLiteral("0"), QStringLiteral("300")},
                                    roots[s]);
                };
                const ChildRun run = UnderLoad(load, measure);
                const QList<QByteArray> closing = Line(run, "CLOSING");
                if (!run.ok || closing.size() < 4) {
                    ++failures;
                    continue;
                }
                // From the child's stamp just before close() until the parent saw the process end,
                // so the teardown after main returns is included.
                ms.push_back(double(run.endedNs - closing[1].toLongLong()) / 1e6);
                busy += closing[3].toInt();
            }
            const double worst = Percentile(ms, 1.0);
            const QString machine = load == Load::None           ? QStringLiteral("as is")
                                    : load == Load::OtherSession ? QStringLiteral("loaded (own)")
                                                                 : QStringLiteral("loaded (shared)");
            // The goal is judged on the worst run, not the median. The last column, such as 4/5,
            // tells in how many runs the preload was still decoding when the window closed.
            Out() << Pad(sets[s].label, 22) << Pad(machine, 16) << Pad(Fixed(Percentile(ms, 0.5), 1), 9)
                  << Pad(Mark(worst, 150), 15) << busy << '/' << ms.size() << Qt::endl;
        }
    }
    if (failures > 0) {
        Out() << "\n" << failures << " child runs failed or timed out; their figures are missing above.\n";
    }
    return failures > 0 ? 1 : 0;
}

}  // namespace zrnomat::bench
