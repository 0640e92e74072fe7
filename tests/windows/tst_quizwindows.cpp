// SPDX-License-Identifier: GPL-3.0-or-later
// The shared windows, driven through the black edition's layouts.
#include "editions/black/blackedition.h"
#include "photos/picturefit.h"
#include "tests/windows/windowsfixture.h"
#include "windows/pressguard.h"
#include "windows/startup.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zrnomat;
using namespace zrnomat::testing;

// Drives the start window and the quiz window with real key, mouse and activation events, then
// compares the controls, the game's counters and the recorded error messages with what a player
// should see. init() gives each test, and each row of a test's data, a fresh set of photographs.
// The tests then build their windows as locals, through Run or LateRun. Building the windows
// already loads the first question, so a test about faulty files at the start has to damage them
// before that. Time comes from a test clock, which the tests of double presses stop and move by
// hand.
class TestQuizWindows : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsWithTheStartWindowAlone();
    void quizWindowBuiltLateOpensAtOnce_data();
    void quizWindowBuiltLateOpensAtOnce();
    void quizWindowBuiltLateReportsItsPhotographsAlone();
    void firstQuestionLooksWhole_data();
    void firstQuestionLooksWhole();
    void slotsOfAnItem_data();
    void slotsOfAnItem();
    void wholeGame_data();
    void wholeGame();
    void correctionKeepsTheWrongAnswer();
    void resultView();
    void detailViewOpensAndEnds();
    void detailThenResultIsNormalAgain();
    void detailDecodesAgainAtScreenSize();
    void failedRereadEnlargesTheSlotsPicture_data();
    void failedRereadEnlargesTheSlotsPicture();
    void damageAfterTheFirstScansShowsWhenEnlarged();
    void programsOwnActivationKeepsTheDetailView();
    void againThenOkResumesAtItemZero();
    void difficultyChangeTakesEffectOnActivation();
    void activatingTheQuizWindowEndsTheDetailView();
    void enterPressesTheAnswerButton_data();
    void enterPressesTheAnswerButton();
    void startWindowButtonsByKeyboard_data();
    void startWindowButtonsByKeyboard();
    void doublePressIsIgnored_data();
    void doublePressIsIgnored();
    void heldKeyPressesNothing_data();
    void heldKeyPressesNothing();
    void blankAroundTheNameIsWrong_data();
    void blankAroundTheNameIsWrong();
    void escapeEndsOnlyTheDetailView();
    void photographsByKeyboard_data();
    void photographsByKeyboard();
    void correctionAndScoreAreSaid();
    void decomposedTypingIsRight();
    void missingPlaceholderGivesOneErrorPerRefresh();
    void errorBoxLiesOverAVisibleWindow();
    void damagedPhotographIsReportedAndTheGameGoesOn();
    void noPhotoFolderIsSaidInOneSentence_data();
    void noPhotoFolderIsSaidInOneSentence();
    void closingEitherWindowEnds();
    void captionsAndAccessibleNames();

private:
    // Held by pointer so that its life is one test row, from init() to cleanup(), and not that of
    // the whole test object. Files that a row removes or cuts short are therefore back for the
    // next one.
    std::unique_ptr<PhotoFolder> photos_;
    // One edition serves every test. The windows refer to it, and as they are locals of the tests
    // they are gone before it is.
    BlackEdition edition_;
};

void TestQuizWindows::init()
{
    // The tests name files as obr/..., relative to the working folder, so this has to be in place
    // before a test changes a file or builds its windows.
    photos_ = std::make_unique<PhotoFolder>();
}

void TestQuizWindows::cleanup()
{
    // Let go here and not by the assignment in init(): that would build the new folder before
    // destroying the old one, and the two would overlap.
    photos_.reset();
}

// Checks the state before any press: the start window alone, with the beginner's choice made, and
// the quiz window hidden but already prepared. Then a beginner's game is begun, which has to swap
// the two windows and show the list instead of the text field.
void TestQuizWindows::startsWithTheStartWindowAlone()
{
    Run run(edition_);
    QVERIFY(run.errors.isEmpty());
    QVERIFY(run.form2->isVisible());
    QVERIFY(!run.form1->isVisible());
    QVERIFY(run.start().RadioButton1->isChecked());
    QVERIFY(run.start().GroupBox1->isVisible());
    QVERIFY(!run.start().GroupBox2->isVisible());
    QVERIFY(!run.start().Image1->isVisible());
    QCOMPARE(run.form2->windowTitle(), QStringLiteral("Start page"));
    // Question 1 is prepared before anything is shown.
    QCOMPARE(run.quiz().Label6->text(), QStringLiteral("1. "));
    QStringList entries;
    for (int row = 0; row < run.quiz().ComboBox1->count(); ++row) {
        entries << run.quiz().ComboBox1->itemText(row);
    }
    // The lists are compared whole, so the order counts as well as the names. It is the Czech
    // alphabet's: Čirok comes first and Žito last, while a plain sort by code point would put Č
    // (U+010C) after Tritikale.
    const QStringList choiceList{"Čirok",
                                 "Ječmen dvouřadý",
                                 "Ječmen víceřadý",
                                 "Kukuřice cukrová",
                                 "Kukuřice koňský zub",
                                 "Kukuřice obecná",
                                 "Kukuřice pukancová",
                                 "Oves",
                                 "Proso",
                                 "Pšenice bezosinatá",
                                 "Pšenice ozimá osinatá",
                                 "Tritikale",
                                 "Žito seté"};
    QCOMPARE(entries, choiceList);
    // No row is chosen beforehand; with row 0 chosen, Čirok, the right answer to the first
    // question, would be given away.
    QCOMPARE(run.quiz().ComboBox1->currentIndex(), -1);

    QVERIFY(run.Play());
    QVERIFY(!run.form2->isVisible());
    QVERIFY(run.quiz().ComboBox1->isVisible());
    QVERIFY(!run.quiz().Edit1->isVisible());
    QVERIFY(run.quiz().BitBtn1->isEnabled());
}

namespace {

// The windows as a start makes them: the start window first, the quiz
// window built by it after its first paint or on the first need.
struct LateRun {
    TestClock clock;
    QStringList errors;
    // Runs parallel to errors: one entry for each message, saying whether the start window was on
    // screen when it came.
    QList<bool> startWindowShownAtError;
    // Stays null until TForm2's constructor has returned, because the pointer is assigned only
    // then. The error hook can run before that and has to test for it.
    std::unique_ptr<TForm2> form2;

    explicit LateRun(Edition& edition)
    {
        // The hooks are set before the window is made, since its construction may already report
        // an error or read the time. They capture this object's address, so a LateRun must stay
        // where it was built.
        Hooks().showError = [this](QWidget* parent, const QString& message) {
            errors << message;
            startWindowShownAtError << (form2 != nullptr && form2->isVisible());
            // A real box, closed by Enter once it is up: the windows' focus
            // moves to it and back, as on a desktop.
            QMessageBox box(QMessageBox::Critical, QStringLiteral("Zrnomat"), message, QMessageBox::Ok, parent);
            // exec() does not return until the box closes, so the key has to come from inside its
            // own event loop. The timer looks every 10 ms and presses Enter only when the box is
            // active; being a local, it stops when the hook returns.
            QTimer closer;
            QObject::connect(&closer, &QTimer::timeout, &box, [&box] {
                if (box.isActiveWindow()) {
                    QTest::keyClick(&box, Qt::Key_Return);
                }
            });
            closer.start(10);
            box.exec();
        };
        Hooks().terminate = [] {};
        Hooks().now = [this] { return clock.Read(); };
        // The quiz window is not made here: the start window gets a function that makes it later.
        // That function keeps a reference to the edition, which must therefore outlive this
        // object. The scripted 1 makes item 1 the second question, as the test below checks after
        // its first answer.
        form2 = std::make_unique<TForm2>(
            edition,
            [&edition] {
                return std::make_unique<TForm1>(edition, std::make_unique<ScriptedSource>(std::deque<int>{1}));
            },
            false);
    }
    ~LateRun()
    {
        // The windows go first, while the hooks still lead to living members. Then the two hooks
        // that captured this object are replaced, because Hooks() outlives it and a later call
        // would reach freed memory. The terminate hook captured nothing and can stay.
        form2.reset();
        Hooks().showError = [](QWidget*, const QString&) {};
        Hooks().now = [] { return std::chrono::steady_clock::now(); };
    }
};

}  // namespace

void TestQuizWindows::quizWindowBuiltLateOpensAtOnce_data()
{
    QTest::addColumn<bool>("beforeFirstPaint");
    QTest::newRow("Enter before the start window has painted") << true;
    QTest::newRow("Enter once the quiz window was built") << false;
}

// Takes both ways to a quiz window that did not exist at the start: Enter pressed while it is
// still unbuilt, so that the press itself has to bring it about, and Enter after it was built in
// the background. From there on the two must look alike: active, focused, with the first
// question's pictures and no error.
void TestQuizWindows::quizWindowBuiltLateOpensAtOnce()
{
    QFETCH(bool, beforeFirstPaint);

    LateRun run(edition_);
    QVERIFY(run.form2->isVisible());
    QWidget* choice = run.form2->controls().RadioButton1;
    if (beforeFirstPaint) {
        // Sooner than any user: no event handled yet, the window not even
        // active; the key goes where the focus will be.
        QVERIFY(!run.form2->HasQuizWindow());
        QCOMPARE(run.form2->focusWidget(), choice);
        QTest::keyClick(choice, Qt::Key_Return);
    } else {
        // Waits for both conditions: the window may be built before the start window is active,
        // and the focus check below needs an active window.
        QVERIFY(QTest::qWaitFor([&run] { return run.form2->HasQuizWindow() && run.form2->isActiveWindow(); }));
        QVERIFY(!run.form2->QuizWindow().isVisible());
        QCOMPARE(QApplication::focusWidget(), choice);
        QTest::keyClick(choice, Qt::Key_Return);
    }
    TForm1& quiz = run.form2->QuizWindow();
    QVERIFY(QTest::qWaitFor([&quiz] { return quiz.isActiveWindow(); }));
    QVERIFY(!run.form2->isVisible());
    QCOMPARE(quiz.controls().Label6->text(), QStringLiteral("1. "));
    for (int folder = 0; folder < kFolderCount; ++folder) {
        // The first question is item 0. Folders without a photograph of it must show the
        // placeholder, so a slot left empty by the late start fails here too.
        const QColor expected = IsPictureAvailable(0, folder) ? PhotoColour(folder, 0) : kPlaceholderColour;
        QVERIFY2(Near(CentreOf(quiz.controls().slotBoxes[folder]->Picture()), expected),
                 qPrintable(QStringLiteral("folder %1").arg(folder)));
    }
    // The list has the focus, so the first keys answer.
    QComboBox* list = quiz.controls().ComboBox1;
    QCOMPARE(QApplication::focusWidget(), list);
    // Nothing is chosen yet, so Down moves from index -1 to row 0, which is Čirok, the right name
    // for item 0. Return then answers with it, and the game goes on to item 1.
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentText(), QStringLiteral("Čirok"));
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(quiz.controls().Label6->text(), QStringLiteral("2. "));
    QCOMPARE(quiz.game().CurrentItem(), 1);
    QVERIFY(run.errors.isEmpty());
}

// A fault only a decode finds (the file's ends look whole) is reported as
// at a start that built the quiz window first: the box alone, then the
// start window as it was.
void TestQuizWindows::quizWindowBuiltLateReportsItsPhotographsAlone()
{
    {
        // The content starts with the JPEG start marker FF D8 and ends with the end marker FF D9,
        // but nothing between them can be decoded. The inner block closes the file, so the bytes
        // are written out before the windows read it.
        QFile file(QStringLiteral("obr/2/0.jpg"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArrayLiteral("\xff\xd8 no picture in here \xff\xd9"));
    }
    LateRun run(edition_);
    QVERIFY(QTest::qWaitFor([&run] { return run.form2->HasQuizWindow(); }));
    QCOMPARE(run.errors.size(), 1);
    QVERIFY(run.errors.first().contains(QDir::toNativeSeparators(QStringLiteral("obr/2/0.jpg"))));
    // Compared as a list, this says two things: there was one message, and the start window was
    // not yet visible when it came.
    QCOMPARE(run.startWindowShownAtError, QList<bool>{false});
    QVERIFY(run.form2->isVisible());
    QVERIFY(QTest::qWaitFor([&run] { return run.form2->isActiveWindow(); }));
    QCOMPARE(QApplication::focusWidget(), run.form2->controls().RadioButton1);
    QVERIFY(!run.form2->QuizWindow().isVisible());
}

// Each row names a file, the change made to it and the verdict expected. Item 0 has photographs in
// folders 0 to 2 only, so the other slots need the placeholder, and damage to that counts as well.
// The last row damages a photograph of item 1, which must not hold up the start.
void TestQuizWindows::firstQuestionLooksWhole_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("whole");
    QTest::newRow("every file whole") << ""
                                      << "" << true;
    QTest::newRow("padding after the end marker") << "obr/1/0.jpg"
                                                  << "pad" << true;
    QTest::newRow("a photograph cut short") << "obr/1/0.jpg"
                                            << "cut" << false;
    QTest::newRow("a photograph missing") << "obr/2/0.jpg"
                                          << "remove" << false;
    QTest::newRow("no JPEG start") << "obr/0/0.jpg"
                                   << "head" << false;
    QTest::newRow("the placeholder cut short") << "obr/neni.jpg"
                                               << "cut" << false;
    QTest::newRow("no obr at all") << "obr"
                                   << "remove" << false;
    QTest::newRow("a FIFO in place of a photograph") << "obr/1/0.jpg"
                                                     << "fifo" << false;
    QTest::newRow("a FIFO in place of the placeholder") << "obr/neni.jpg"
                                                        << "fifo" << false;
    QTest::newRow("a later question's photograph cut short") << "obr/3/1.jpg"
                                                             << "cut" << true;
}

// Decides whether the start window may come up before the first question's
// photographs are decoded; a wrong yes shows it beside the error box.
void TestQuizWindows::firstQuestionLooksWhole()
{
    QFETCH(QString, path);
    QFETCH(QString, change);
    QFETCH(bool, whole);

    if (change == QLatin1String("remove")) {
        // The path may be the whole obr folder or a single file, and the two are removed by
        // different calls.
        QVERIFY(QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path));
    } else if (change == QLatin1String("fifo")) {
#ifdef Q_OS_WIN
        QSKIP("Windows has no FIFOs in its folders");
#else
        QVERIFY(QFile::remove(path));
        // Opening a FIFO for reading blocks until somebody opens it for writing, and nobody does
        // here. A check that simply opened the file would never come back.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#endif
    } else if (!change.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QByteArray data = file.readAll();
        if (change == QLatin1String("cut")) {
            // Half of the file keeps the start marker but loses the end marker.
            QVERIFY(file.resize(data.size() / 2));
        } else if (change == QLatin1String("pad")) {
            // readAll() has left the position at the end of the file, so the zeros are added after
            // the end marker and overwrite nothing.
            file.write(QByteArray(1000, '\0'));
        } else if (change == QLatin1String("head")) {
            // Back to the start, so that the two letters replace the start marker instead of being
            // added at the end.
            QVERIFY(file.seek(0));
            file.write("xx");
        }
    }
    // Beside this thread, which must not be held by a file nobody writes.
    std::atomic<int> verdict{-1};
    // The verdict is -1 until the check has returned, then 0 or 1. That lets the wait below tell a
    // check that said no from one that is still blocked. It is atomic because the thread writes it
    // while this one reads it.
    std::unique_ptr<QThread> check(QThread::create([this, &verdict] { verdict = FirstQuestionLooksWhole(edition_); }));
    check->start();
    const bool returned = QTest::qWaitFor([&verdict] { return verdict >= 0; }, 30000);
#ifndef Q_OS_WIN
    if (!returned) {
        // A writer that comes and goes lets a blocked open return.
        const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) {
            ::close(writer);
        }
    }
#endif
    // The thread has to end before anything can leave this function: it writes to the local
    // verdict, and a QThread must not be destroyed while it runs. That is why the time-out is only
    // reported after this line.
    check->wait();
    QVERIFY2(returned, "blocked on a file");
    QCOMPARE(verdict == 1, whole);
}

void TestQuizWindows::slotsOfAnItem_data()
{
    QTest::addColumn<int>("item");
    QTest::newRow("sorghum: folders 0-2") << 0;
    QTest::newRow("two-row barley: folders 0-5") << 1;
    QTest::newRow("awned wheat: no folder 2") << 5;
    QTest::newRow("dent maize: folder 6 only") << 9;
}

// Item 0 comes first in every game, and the scripted number is the item asked second. For item 9
// the first question is answered, and then folder 6 alone may show a photograph; a picture of item
// 0 left in any other slot has the wrong colour and fails.
void TestQuizWindows::slotsOfAnItem()
{
    QFETCH(int, item);
    // Reach the item as question 2, after item 0 filled every slot.
    Run run(edition_, {item == 0 ? 1 : item});
    QVERIFY(run.Play());
    if (item != 0) {
        QVERIFY(run.Answer(run.CurrentName()));
    }
    QCOMPARE(run.form1->game().CurrentItem(), item);
    for (int folder = 0; folder < kFolderCount; ++folder) {
        const PictureBox* slot = run.quiz().slotBoxes[folder];
        QVERIFY(slot->isVisible());
        const QColor expected = IsPictureAvailable(item, folder) ? PhotoColour(folder, item) : kPlaceholderColour;
        QVERIFY2(Near(CentreOf(slot->Picture()), expected), qPrintable(QStringLiteral("folder %1").arg(folder)));
    }
    QVERIFY(run.errors.isEmpty());
}

void TestQuizWindows::wholeGame_data()
{
    QTest::addColumn<bool>("advanced");
    QTest::addColumn<QString>("score");
    QTest::newRow("beginner") << false << "Začátečník: Skore: 2 / 13";
    QTest::newRow("advanced") << true << "Pokročilý: Skore: 2 / 13";
}

// Plays all 13 questions with wrong answers at the 3rd and the 13th. The 3rd shows a correction in
// the middle of a game, where the button says NEXT; the 13th shows one at the end, where it leads
// to the start page. The score counts errors and not right answers, hence 2 / 13.
void TestQuizWindows::wholeGame()
{
    QFETCH(bool, advanced);
    QFETCH(QString, score);

    Run run(edition_);
    QVERIFY(run.Play(advanced));
    QCOMPARE(run.quiz().Edit1->isVisible(), advanced);
    QCOMPARE(run.quiz().ComboBox1->isVisible(), !advanced);

    // The keyboard alone: the field has the focus at every question.
    for (int question = 1; question <= 13; ++question) {
        QCOMPARE(run.quiz().Label6->text(), QStringLiteral("%1. ").arg(question));
        QCOMPARE(run.form1->game().CurrentItem(), question - 1);
        QCOMPARE(run.quiz().BitBtn1->text(), QStringLiteral("OK"));
        // Empty when the question began as it should; compared as a string so that a failure
        // prints what was wrong.
        QCOMPARE(run.QuestionStartFault(), QString());
        if (question == 3 || question == 13) {
            // Proso is a wrong answer to every item but its own; for that one Oves is given
            // instead.
            QVERIFY(run.Answer(QStringLiteral("Proso") == run.CurrentName() ? QStringLiteral("Oves")
                                                                            : QStringLiteral("Proso")));
            QVERIFY(run.quiz().GroupBox3->isVisible());
            QCOMPARE(run.quiz().BitBtn1->text(), question == 3 ? QStringLiteral("NEXT") : QStringLiteral("Start page"));
            // Errors so far over questions asked so far: 1/3 after the first mistake, 2/13 after
            // the second.
            QCOMPARE(run.quiz().Label7->text(),
                     question == 3 ? QStringLiteral(" Chyb: 1/3 ") : QStringLiteral(" Chyb: 2/13 "));
            if (question == 3) {
                run.Key(Qt::Key_Return);
                QVERIFY(!run.quiz().GroupBox3->isVisible());
            }
        } else {
            QVERIFY(run.Answer(run.CurrentName()));
        }
    }
    // "Start page" ends the game.
    run.Key(Qt::Key_Return);
    // The last question was answered wrongly, so the quiz window had stayed open for the
    // correction; only this second press ends the game. After a right last answer the result comes
    // up without it, as resultView() shows.
    QVERIFY(!run.form1->isVisible());
    QVERIFY(run.form2->isVisible());
    QCOMPARE(run.start().Label1->text(), score);
    QVERIFY(run.start().GroupBox2->isVisible());
    QVERIFY(!run.start().GroupBox1->isVisible());

    // The next game is ready out of sight.
    QCOMPARE(run.quiz().Label6->text(), QStringLiteral("1. "));
    QCOMPARE(run.quiz().BitBtn1->text(), QStringLiteral("OK"));
    QVERIFY(!run.quiz().GroupBox3->isVisible());
    QVERIFY(run.quiz().Edit1->isEnabled());
    QVERIFY(run.quiz().ComboBox1->isEnabled());
    QVERIFY(run.quiz().Edit1->text().isEmpty());
    QCOMPARE(run.quiz().ComboBox1->currentIndex(), -1);
    QVERIFY(Near(CentreOf(run.quiz().slotBoxes[0]->Picture()), PhotoColour(0, 0)));
    QVERIFY(run.errors.isEmpty());
}

// The scripted 3 makes item 3, Oves, the second question. The answer "oves" is wrong by its
// capital alone, so the test also holds the comparison to upper and lower case. The typed text
// stays in the disabled field beside the right name until NEXT is pressed.
void TestQuizWindows::correctionKeepsTheWrongAnswer()
{
    Run run(edition_, {3});
    QVERIFY(run.Play(true));
    QVERIFY(run.Answer(run.CurrentName()));
    QCOMPARE(run.form1->game().CurrentItem(), 3);

    QVERIFY(run.Answer(QStringLiteral("oves")));
    QVERIFY(run.quiz().GroupBox3->isVisible());
    QCOMPARE(run.quiz().Label3->text(), QStringLiteral("Oves"));
    // The first question was right and the second wrong: one error in two questions.
    QCOMPARE(run.quiz().Label7->text(), QStringLiteral(" Chyb: 1/2 "));
    QCOMPARE(run.quiz().BitBtn1->text(), QStringLiteral("NEXT"));
    QVERIFY(!run.quiz().Edit1->isEnabled());
    QVERIFY(!run.quiz().ComboBox1->isEnabled());
    QCOMPARE(run.quiz().Edit1->text(), QStringLiteral("oves"));
    // The labels grow with their text.
    QVERIFY(run.quiz().Label3->width() >= run.quiz().Label3->sizeHint().width());

    QTest::mouseClick(run.quiz().BitBtn1, Qt::LeftButton);
    QCOMPARE(run.quiz().Label6->text(), QStringLiteral("3. "));
    QCOMPARE(run.quiz().BitBtn1->text(), QStringLiteral("OK"));
    QVERIFY(run.quiz().Edit1->isEnabled());
    QVERIFY(run.quiz().Edit1->text().isEmpty());
    QVERIFY(!run.quiz().GroupBox3->isVisible());
    QCOMPARE(run.form1->game().ErrorCount(), 1);
}

void TestQuizWindows::resultView()
{
    Run run(edition_);
    QVERIFY(run.Play());
    for (int question = 1; question <= 13; ++question) {
        QVERIFY(run.Answer(run.CurrentName()));
    }
    QVERIFY(QTest::qWaitForWindowExposed(run.form2.get()));
    QCOMPARE(run.form2->view(), TForm2::View::Result);
    QCOMPARE(run.form2->windowTitle(), QStringLiteral("Start page"));
    QCOMPARE(run.start().Label1->text(), QStringLiteral("Začátečník: Skore: 0 / 13"));
    // Tried again until it holds, because the frame can take its final size some time after the
    // window is shown.
    QTRY_COMPARE(run.form2->frameGeometry().size(), QSize(392, 183));
    QVERIFY(!run.start().Image1->isVisible());
    // The enlarged picture must take up no room in this view, besides being hidden.
    QCOMPARE(run.start().Image1->size(), QSize(0, 0));
    QVERIFY(!(run.form2->windowState() & Qt::WindowMaximized));
}

void TestQuizWindows::detailViewOpensAndEnds()
{
    Run run(edition_);
    QVERIFY(run.Play());
    const PictureBox* slot = run.quiz().slotBoxes[2];
    QTest::mouseClick(run.quiz().slotBoxes[2], Qt::LeftButton);

    QVERIFY(run.form2->isVisible());
    QCOMPARE(run.form2->view(), TForm2::View::Detail);
    QCOMPARE(run.form2->windowTitle(), QStringLiteral("Detajl"));
    QVERIFY(run.form2->windowState() & Qt::WindowMaximized);
    QVERIFY(!run.start().GroupBox1->isVisible());
    QVERIFY(!run.start().GroupBox2->isVisible());
    QVERIFY(run.start().Image1->isVisible());
    QTRY_COMPARE(run.start().Image1->geometry(), run.form2->rect());
    // Slot 2 shows folder 2, and the first question is item 0, so this colour proves that the
    // picture clicked is the one enlarged.
    QVERIFY(Near(CentreOf(run.start().Image1->Picture()), PhotoColour(2, 0)));
    // Its own copy: the slot's picture is untouched by what the view holds.
    QVERIFY(run.start().Image1->Picture().constBits() != slot->Picture().constBits());

    // A press alone does nothing: pictures click on release.
    QTest::mousePress(run.start().Image1, Qt::LeftButton);
    QVERIFY(run.form2->isVisible());
    QTest::mouseRelease(run.start().Image1, Qt::LeftButton);
    QVERIFY(!run.form2->isVisible());

    // A slot showing the placeholder enlarges the placeholder.
    QTest::mouseClick(run.quiz().slotBoxes[5], Qt::LeftButton);
    QVERIFY(Near(CentreOf(run.start().Image1->Picture()), kPlaceholderColour));
    QVERIFY(run.errors.isEmpty());
}

// The same window serves as the detail view and as the result view. Closing the detail view only
// hides it, with its title unchanged, so the result view has to undo the title, the maximised
// state and the picture by itself.
void TestQuizWindows::detailThenResultIsNormalAgain()
{
    Run run(edition_);
    QVERIFY(run.Play());
    QTest::mouseClick(run.quiz().slotBoxes[0], Qt::LeftButton);
    QTest::mouseClick(run.start().Image1, Qt::LeftButton);
    QVERIFY(!run.form2->isVisible());
    QCOMPARE(run.form2->windowTitle(), QStringLiteral("Detajl"));

    for (int question = 1; question <= 13; ++question) {
        QVERIFY(run.Answer(run.CurrentName()));
    }
    QCOMPARE(run.form2->view(), TForm2::View::Result);
    QCOMPARE(run.form2->windowTitle(), QStringLiteral("Start page"));
    QVERIFY(!(run.form2->windowState() & Qt::WindowMaximized));
    QTRY_COMPARE(run.form2->frameGeometry().size(), QSize(392, 183));
    QVERIFY(!run.start().Image1->isVisible());
}

void TestQuizWindows::detailDecodesAgainAtScreenSize()
{
    // A photograph larger than its slot: the slot holds it at the size it is
    // shown, the detail view a decode that covers the screen.
    WriteFlatJpeg(QStringLiteral("obr/2/0.jpg"), PhotoColour(2, 0), QSize(3000, 2000));
    Run run(edition_);
    QVERIFY(run.Play());
    const PictureBox* slot = run.quiz().slotBoxes[2];
    const DecodeRequest request = slot->RequestForBox();
    // The slot's decode is checked against the size that ShownSize works out from the slot's own
    // request, not against fixed numbers, so the test holds when the layout changes.
    QCOMPARE(slot->Picture().size(), ShownSize(QSize(3000, 2000), request.box, request.showAs));

    QTest::mouseClick(run.quiz().slotBoxes[2], Qt::LeftButton);
    const QSize screen = run.form2->screen()->geometry().size();
    const QSize detail = run.start().Image1->Picture().size();
    // Covering the screen in one direction is enough, as the picture keeps its proportions. On a
    // screen larger than the photograph the full 3000 pixels of width are accepted, because there
    // is nothing more to decode.
    QVERIFY2(detail.width() >= screen.width() || detail.height() >= screen.height() || detail.width() == 3000,
             qPrintable(QStringLiteral("%1x%2").arg(detail.width()).arg(detail.height())));
    QTest::mouseClick(run.start().Image1, Qt::LeftButton);
}

void TestQuizWindows::failedRereadEnlargesTheSlotsPicture_data()
{
    QTest::addColumn<bool>("removed");
    QTest::newRow("file removed") << true;
    QTest::newRow("file cut short") << false;
}

// The file is spoilt only after the slot has decoded it. Reading it again for the enlarged view
// then fails, and the picture the slot still holds has to serve. The second half makes sure that
// this leaves the windows in working order.
void TestQuizWindows::failedRereadEnlargesTheSlotsPicture()
{
    QFETCH(bool, removed);
    WriteFlatJpeg(QStringLiteral("obr/2/0.jpg"), PhotoColour(2, 0), QSize(600, 400));
    Run run(edition_);
    QVERIFY(run.Play());
    if (removed) {
        QVERIFY(QFile::remove(QStringLiteral("obr/2/0.jpg")));
    } else {
        QFile file(QStringLiteral("obr/2/0.jpg"));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(file.size() / 3));
    }

    // No box: the view opens with what the slot shows, and stays open.
    QTest::mouseClick(run.quiz().slotBoxes[2], Qt::LeftButton);
    QCOMPARE(run.errors, QStringList());
    QTRY_VERIFY(run.form2->isActiveWindow());
    QVERIFY(run.form2->isVisible());
    QCOMPARE(run.form2->view(), TForm2::View::Detail);
    QVERIFY(Near(CentreOf(run.start().Image1->Picture()), PhotoColour(2, 0)));

    // Every later click works: end the view, enlarge a good photograph.
    QTest::mouseClick(run.start().Image1, Qt::LeftButton);
    QVERIFY(!run.form2->isVisible());
    // The click lands on the quiz window, which the window manager activates.
    run.form1->activateWindow();
    QVERIFY(run.WaitForActivation());
    QTest::mouseClick(run.quiz().slotBoxes[0], Qt::LeftButton);
    QTRY_VERIFY(run.form2->isActiveWindow());
    QVERIFY(run.form2->isVisible());
    QVERIFY(Near(CentreOf(run.start().Image1->Picture()), PhotoColour(0, 0)));
}

// A large progressive file cut short after its first scans: its slot reads
// no further and shows it; the enlarged view reads it all and says so.
void TestQuizWindows::damageAfterTheFirstScansShowsWhenEnlarged()
{
    QImage image(3200, 2400, QImage::Format_RGB32);
    image.fill(PhotoColour(2, 0));
    JpegWriteOptions progressive;
    progressive.progressive = true;
    const QByteArray bytes = EncodeJpeg(image, progressive);
    QFile file(QStringLiteral("obr/2/0.jpg"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The last two bytes are the end marker. Without them the data of the scans is still there, so
    // the slot can show the picture and no error comes at the start.
    QCOMPARE(file.write(bytes.left(bytes.size() - 2)), bytes.size() - 2);  // no end marker
    file.close();
    Run run(edition_);
    QVERIFY(run.Play());
    QCOMPARE(run.errors, QStringList());
    QVERIFY(Near(CentreOf(run.quiz().slotBoxes[2]->Picture()), PhotoColour(2, 0)));

    QTest::mouseClick(run.quiz().slotBoxes[2], Qt::LeftButton);
    // Here the view does not fall back on the slot's picture, as it does in
    // failedRereadEnlargesTheSlotsPicture(): the fault is reported once, naming the file, and the
    // view stays closed.
    QCOMPARE(run.errors.size(), 1);
    QVERIFY2(run.errors.front().contains(QDir::toNativeSeparators(QStringLiteral("obr/2/0.jpg"))),
             qPrintable(run.errors.front()));
    QVERIFY2(run.errors.front().contains(QStringLiteral("neúplný")), qPrintable(run.errors.front()));
    QVERIFY(!run.form2->isVisible());
}

// The counterpart of activatingTheQuizWindowEndsTheDetailView(): the same event arrives, but
// before the detail view was ever active, and must not close it.
void TestQuizWindows::programsOwnActivationKeepsTheDetailView()
{
    Run run(edition_);
    QVERIFY(run.Play());
    QTest::mouseClick(run.quiz().slotBoxes[1], Qt::LeftButton);
    // The window manager's activation of the quiz window arrives after the
    // detail view was shown but before the view itself is active, as when
    // a box closes or a request of the program's own is answered late.
    QVERIFY(!run.form2->isActiveWindow());
    // Sent straight to the window, so it is handled before the next line and does not depend on
    // when the platform would deliver it.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(run.form1.get(), &activate);
    QTRY_VERIFY(run.form2->isActiveWindow());
    QVERIFY(run.form2->isVisible());
    QCOMPARE(run.form2->view(), TForm2::View::Detail);
}

void TestQuizWindows::againThenOkResumesAtItemZero()
{
    Run run(edition_);
    QVERIFY(run.Play());
    for (int question = 1; question <= 13; ++question) {
        QVERIFY(run.Answer(run.CurrentName()));
    }
    QTest::mouseClick(run.start().Button3, Qt::LeftButton);
    QVERIFY(run.start().GroupBox1->isVisible());
    QVERIFY(!run.start().GroupBox2->isVisible());
    QCOMPARE(run.form2->windowTitle(), QStringLiteral("Start page"));

    QVERIFY(run.Play());
    // A new game begins again with item 0 and with one question asked; nothing of the 13 answers
    // before may be left in the counters or the slots.
    QCOMPARE(run.form1->game().CurrentItem(), 0);
    QCOMPARE(run.form1->game().AskedCount(), 1);
    QCOMPARE(run.quiz().Label6->text(), QStringLiteral("1. "));
    QVERIFY(Near(CentreOf(run.quiz().slotBoxes[0]->Picture()), PhotoColour(0, 0)));
}

// The next game is prepared as soon as the last one ends, while the beginner's choice still
// stands. The new choice can therefore take effect only when the quiz window is activated, and the
// second game's score must carry the advanced name.
void TestQuizWindows::difficultyChangeTakesEffectOnActivation()
{
    Run run(edition_);
    QVERIFY(run.Play(false));
    for (int question = 1; question <= 13; ++question) {
        QVERIFY(run.Answer(run.CurrentName()));
    }
    QTest::mouseClick(run.start().Button3, Qt::LeftButton);
    QVERIFY(run.Play(true));
    QVERIFY(run.quiz().Edit1->isVisible());
    QVERIFY(!run.quiz().ComboBox1->isVisible());
    QCOMPARE(run.form1->game().Difficulty(), TDifficulty::dfAdvanced);
    for (int question = 1; question <= 13; ++question) {
        QVERIFY(run.Answer(run.CurrentName()));
    }
    QCOMPARE(run.start().Label1->text(), QStringLiteral("Pokročilý: Skore: 0 / 13"));
}

void TestQuizWindows::activatingTheQuizWindowEndsTheDetailView()
{
    Run run(edition_);
    QVERIFY(run.Play());
    QTest::mouseClick(run.quiz().slotBoxes[0], Qt::LeftButton);
    // The detail view has to be active first. An activation of the quiz window that comes sooner
    // is taken for the program's own and leaves the view open.
    QTRY_VERIFY(run.form2->isActiveWindow());
    QVERIFY(run.form2->isVisible());

    // A click on the quiz window activates it, which hides the start window
    // and reads the difficulty again.
    run.form1->activateWindow();
    QVERIFY(run.WaitForActivation());
    QVERIFY(!run.form2->isVisible());
    QVERIFY(run.quiz().ComboBox1->isVisible());
    QVERIFY(!run.quiz().Edit1->isVisible());
    QCOMPARE(run.QuestionStartFault(), QString());
}

void TestQuizWindows::enterPressesTheAnswerButton_data()
{
    QTest::addColumn<bool>("advanced");
    QTest::addColumn<bool>("tabToTheButton");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    const int none = Qt::NoModifier;
    const int keypad = Qt::KeypadModifier;
    QTest::newRow("Return in the text field") << true << false << int(Qt::Key_Return) << none;
    QTest::newRow("keypad Enter in the text field") << true << false << int(Qt::Key_Enter) << keypad;
    QTest::newRow("Return in the closed list") << false << false << int(Qt::Key_Return) << none;
    QTest::newRow("keypad Enter in the closed list") << false << false << int(Qt::Key_Enter) << keypad;
    QTest::newRow("Return on the answer button") << false << true << int(Qt::Key_Return) << none;
    QTest::newRow("Space on the answer button") << true << true << int(Qt::Key_Space) << none;
}

void TestQuizWindows::enterPressesTheAnswerButton()
{
    QFETCH(bool, advanced);
    QFETCH(bool, tabToTheButton);
    QFETCH(int, key);
    QFETCH(int, modifiers);

    Run run(edition_);
    QVERIFY(run.Play(advanced));
    // Only enters the answer; pressing the button is left to the key under test.
    QVERIFY(run.Choose(run.CurrentName()));
    if (tabToTheButton) {
        QVERIFY(run.TabTo(run.quiz().BitBtn1));
    }
    run.Key(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Exactly one press: the next question, not the one after.
    QCOMPARE(run.form1->game().AskedCount(), 2);
    // This is the line that finds a second press. It would hand in the empty answer to question 2,
    // which is counted as an error but leaves the number of questions asked at 2.
    QCOMPARE(run.form1->game().ErrorCount(), 0);
    QCOMPARE(run.quiz().Label6->text(), QStringLiteral("2. "));
}

void TestQuizWindows::startWindowButtonsByKeyboard_data()
{
    QTest::addColumn<bool>("resultView");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("outcome");
    const int none = Qt::NoModifier;
    const int keypad = Qt::KeypadModifier;
    const int enter = Qt::Key_Return;
    const int space = Qt::Key_Space;
    // A focused push button takes Enter and Space; Enter on anything else
    // presses the view's default button.
    QTest::newRow("Enter on the choice: OK") << false << "RadioButton1" << enter << none << "quiz";
    QTest::newRow("keypad Enter on the choice: OK")
        << false << "RadioButton1" << int(Qt::Key_Enter) << keypad << "quiz";
    QTest::newRow("Enter on OK") << false << "Button1" << enter << none << "quiz";
    QTest::newRow("Space on OK") << false << "Button1" << space << none << "quiz";
    QTest::newRow("Enter on Znovu") << true << "Button3" << enter << none << "difficulty";
    QTest::newRow("Space on Znovu") << true << "Button3" << space << none << "difficulty";
    QTest::newRow("Enter on Konec") << true << "Button2" << enter << none << "end";
    QTest::newRow("keypad Enter on Konec") << true << "Button2" << int(Qt::Key_Enter) << keypad << "end";
    QTest::newRow("Space on Konec") << true << "Button2" << space << none << "end";
}

// Brings up the view that the row asks for, moves the focus to the named control with the Tab key
// as a user would, and presses one key. The outcome is read from the windows and from the count of
// terminations.
void TestQuizWindows::startWindowButtonsByKeyboard()
{
    QFETCH(bool, resultView);
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, outcome);

    Run run(edition_);
    if (resultView) {
        QVERIFY(run.Play());
        for (int question = 1; question <= 13; ++question) {
            QVERIFY(run.Answer(run.CurrentName()));
        }
        QCOMPARE(run.form2->view(), TForm2::View::Result);
        // The view opens with the focus on its default button.
        QTRY_COMPARE(QApplication::focusWidget(), run.start().Button3);
    } else {
        QTRY_COMPARE(QApplication::focusWidget(), run.start().RadioButton1);
    }
    // Looked up by object name, since the row's data holds only text.
    auto* target = run.form2->findChild<QWidget*>(focus);
    QVERIFY(target != nullptr);
    QVERIFY(run.TabTo(target));
    run.Key(Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    if (outcome == QLatin1String("quiz")) {
        QVERIFY(run.WaitForActivation());
        QVERIFY(!run.form2->isVisible());
    } else if (outcome == QLatin1String("difficulty")) {
        QCOMPARE(run.form2->view(), TForm2::View::Difficulty);
        QVERIFY(run.start().GroupBox1->isVisible());
        QCOMPARE(QApplication::focusWidget(), run.start().RadioButton1);
    } else {
        // Ending the program is only counted here, so the windows are still there to be examined,
        // and the result view must be unchanged.
        QCOMPARE(run.terminations, 1);
        QCOMPARE(run.form2->view(), TForm2::View::Result);
        QVERIFY(run.start().GroupBox2->isVisible());
    }
    QCOMPARE(run.terminations, outcome == QLatin1String("end") ? 1 : 0);
}

// Gives 4 moments times 3 kinds of press times 3 intervals, 36 rows. One millisecond less than
// kMoment is ignored and kMoment itself is taken, which fixes the limit to the millisecond. The
// 150 ms rows do not follow the constant: setting it to 150 or less makes them fail.
void TestQuizWindows::doublePressIsIgnored_data()
{
    QTest::addColumn<QString>("moment");
    QTest::addColumn<QString>("press");
    QTest::addColumn<int>("after");
    QTest::addColumn<bool>("taken");
    const int moment = static_cast<int>(PressGuard::kMoment.count());
    for (const char* what : {"next question", "quiz window shown", "result view", "correction"}) {
        for (const char* press : {"Enter", "click", "Space"}) {
            QTest::addRow("%s, %s just inside", what, press) << what << press << moment - 1 << false;
            QTest::addRow("%s, %s just outside", what, press) << what << press << moment << true;
            // A hurrying hand's second press, whatever the interval is set to.
            QTest::addRow("%s, %s 150 ms after", what, press) << what << press << 150 << false;
        }
    }
}

// The press that brings something up, then a second one `after` ms later.
void TestQuizWindows::doublePressIsIgnored()
{
    QFETCH(QString, moment);
    QFETCH(QString, press);
    QFETCH(int, after);
    QFETCH(bool, taken);
    using std::chrono::milliseconds;

    Run run(edition_);
    const bool result = moment == QLatin1String("result view");
    const bool correction = moment == QLatin1String("correction");
    if (moment == QLatin1String("quiz window shown")) {
        // Stops the clock, which otherwise moves on at every reading. From here the time between
        // two presses is exactly what the test adds.
        run.clock.step = milliseconds(0);
        QVERIFY(run.Play());
    } else {
        QVERIFY(run.Play());
        // For the result view 12 questions are answered beforehand, so that the 13th answer is the
        // press that brings it up.
        const int answers = result ? 12 : 0;
        for (int question = 1; question <= answers; ++question) {
            QVERIFY(run.Answer(run.CurrentName()));
        }
        if (!result && !correction) {
            QVERIFY(run.Answer(QStringLiteral("Proso")));  // wrong for Čirok: "NEXT" comes
        }
        run.clock.step = milliseconds(0);
        // Sets the coming press well apart from the one before, so that it is taken itself and
        // only the second press is on trial.
        run.clock.now += milliseconds(1000);
        if (result) {
            QVERIFY(run.Answer(run.CurrentName()));
            QCOMPARE(run.form2->view(), TForm2::View::Result);
            QTRY_COMPARE(QApplication::focusWidget(), run.start().Button3);
        } else if (correction) {
            QVERIFY(run.Answer(QStringLiteral("Proso")));
            QVERIFY(run.quiz().GroupBox3->isVisible());
        } else {
            run.Key(Qt::Key_Return);
            QCOMPARE(run.quiz().Label6->text(), QStringLiteral("2. "));
        }
    }
    // Read after the first press, so the checks below see only what the second one did. For "next
    // question" there is already one error here; a second press that is taken makes it two.
    const int errors = run.form1->game().ErrorCount();
    const int asked = run.form1->game().AskedCount();

    run.clock.now += milliseconds(after);
    QPushButton* button = result ? run.start().Button3 : run.quiz().BitBtn1;
    if (press == QLatin1String("Enter")) {
        run.Key(Qt::Key_Return);
    } else if (press == QLatin1String("click")) {
        QTest::mouseClick(button, Qt::LeftButton);
    } else {
        // Moving the focus takes no time on the stopped clock, so the interval stays as the row
        // gives it.
        QVERIFY(run.TabTo(button));
        run.Key(Qt::Key_Space);
    }

    if (result) {
        QCOMPARE(run.form2->view(), taken ? TForm2::View::Difficulty : TForm2::View::Result);
        QCOMPARE(run.start().GroupBox2->isVisible(), !taken);
        return;
    }
    if (correction) {
        // Ignored, the right name stays on show.
        QCOMPARE(run.quiz().GroupBox3->isVisible(), !taken);
        // A press that is taken here works NEXT: the correction goes away and question 2 is asked.
        // One that is ignored leaves question 1 and its correction.
        QCOMPARE(run.form1->game().AskedCount(), taken ? asked + 1 : asked);
        QCOMPARE(run.quiz().Label6->text(), taken ? QStringLiteral("2. ") : QStringLiteral("1. "));
        return;
    }
    // Taken, the empty answer is wrong as ever; ignored, nothing happened.
    QCOMPARE(run.form1->game().ErrorCount(), taken ? errors + 1 : errors);
    QCOMPARE(run.quiz().GroupBox3->isVisible(), taken);
    QCOMPARE(run.form1->game().AskedCount(), asked);
}

// Space presses only buttons, so the list, the text field and the choice get rows for Enter alone.
// That makes 8 rows for Enter and 5 for Space, each once with marked and once with unmarked
// repeats, 26 in all.
void TestQuizWindows::heldKeyPressesNothing_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("marked");
    const struct {
        const char* name;
        const char* where;
        bool button;
    } places[] = {
        {"the list", "list", false},
        {"the text field", "text", false},
        {"the answer button", "answer", true},
        {"NEXT after a wrong answer", "next", true},
        {"the start window's choice", "choice", false},
        {"OK", "ok", true},
        {"Znovu", "again", true},
        {"Konec", "end", true},
    };
    for (const auto& place : places) {
        for (const bool marked : {true, false}) {
            // Unmarked: Qt read the repeat's release before its press came.
            const char* how = marked ? "repeats" : "repeats Qt did not mark";
            QTest::addRow("%s, Enter %s", place.name, how) << place.where << int(Qt::Key_Return) << marked;
            if (place.button) {
                QTest::addRow("%s, Space %s", place.name, how) << place.where << int(Qt::Key_Space) << marked;
            }
        }
    }
}

// A key held down: the repeats the system sends to the focused control
// press nothing; a fresh press still does.
void TestQuizWindows::heldKeyPressesNothing()
{
    QFETCH(QString, where);
    QFETCH(int, key);
    QFETCH(bool, marked);

    Run run(edition_);
    if (where == QLatin1String("choice") || where == QLatin1String("ok")) {
        QTRY_COMPARE(QApplication::focusWidget(), run.start().RadioButton1);
        if (where == QLatin1String("ok")) {
            QVERIFY(run.TabTo(run.start().Button1));
        }
    } else if (where == QLatin1String("again") || where == QLatin1String("end")) {
        QVERIFY(run.Play());
        for (int question = 1; question <= 13; ++question) {
            QVERIFY(run.Answer(run.CurrentName()));
        }
        QTRY_COMPARE(QApplication::focusWidget(), run.start().Button3);
        if (where == QLatin1String("end")) {
            QVERIFY(run.TabTo(run.start().Button2));
        }
    } else {
        // Only the text field needs the advanced game; the other places in this branch are reached
        // in a beginner's game.
        QVERIFY(run.Play(where == QLatin1String("text")));
        if (where == QLatin1String("next")) {
            QVERIFY(run.Answer(QStringLiteral("Proso")));
            QVERIFY(run.quiz().GroupBox3->isVisible());
        } else {
            // The right answer is entered but not handed in, so a repeat that got through would
            // move the game on and show in the state.
            QVERIFY(run.Choose(run.CurrentName()));
        }
        if (where == QLatin1String("answer")) {
            QVERIFY(run.TabTo(run.quiz().BitBtn1));
        }
    }
    // Gathers what a press in any of the places could change: which windows are visible, the view,
    // the question, the correction and the terminations. One comparison then covers all the rows.
    const auto state = [&run] {
        return std::make_tuple(run.form2->isVisible(), run.form2->view(), run.form1->isVisible(),
                               run.form1->game().AskedCount(), run.quiz().GroupBox3->isVisible(), run.terminations);
    };
    const auto before = state();
    // The test clock moves a second at every reading: the double-press
    // guard alone would let each repeat through.
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r");
    for (quint64 moment = 7'000'001; moment <= 7'000'010; ++moment) {
        // Asked for anew each time, as the system sends a repeat to whatever has the focus at that
        // moment.
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus != nullptr);
        // Marked, as repeats without releases between them come; unmarked,
        // a release and a press of one moment.
        if (!marked) {
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
            release.setTimestamp(moment);
            QApplication::sendEvent(focus, &release);
        }
        // The last argument is Qt's own mark for a repeat. Without it, all that tells the press
        // from a fresh one is that it carries the same time stamp as the release just before it.
        QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, text, marked);
        repeat.setTimestamp(moment);
        QApplication::sendEvent(focus, &repeat);
    }
    QVERIFY(state() == before);
    // The cross-check: the same key pressed afresh must change the state, or the loop above would
    // have passed on a control that answers to nothing.
    run.Key(Qt::Key(key));
    QVERIFY(state() != before);
}

void TestQuizWindows::blankAroundTheNameIsWrong_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("errors");
    QTest::newRow("the name alone") << "Čirok" << 0;
    QTest::newRow("a blank before") << " Čirok" << 1;
    QTest::newRow("a blank after") << "Čirok " << 1;
}

// The typed text is compared as it stands, without trimming. A wrong answer also stays in the
// field with its blank, where the player can compare it with the right name.
void TestQuizWindows::blankAroundTheNameIsWrong()
{
    QFETCH(QString, typed);
    QFETCH(int, errors);

    Run run(edition_);
    QVERIFY(run.Play(true));
    QVERIFY(run.Answer(typed));
    QCOMPARE(run.form1->game().ErrorCount(), errors);
    QCOMPARE(run.quiz().GroupBox3->isVisible(), errors == 1);
    if (errors == 1) {
        QCOMPARE(run.quiz().Label3->text(), QStringLiteral("Čirok"));
        QCOMPARE(run.quiz().Edit1->text(), typed);
    }
}

void TestQuizWindows::escapeEndsOnlyTheDetailView()
{
    Run run(edition_);
    // Escape must neither close the start window in its difficulty view nor, further down, the
    // quiz window. Only the detail view gives way to it, and no press here may count as ending the
    // program.
    QTest::keyClick(run.form2.get(), Qt::Key_Escape);
    QVERIFY(run.form2->isVisible());
    QVERIFY(run.Play());
    QTest::keyClick(run.form1.get(), Qt::Key_Escape);
    QVERIFY(run.form1->isVisible());

    QTest::mouseClick(run.quiz().slotBoxes[1], Qt::LeftButton);
    QVERIFY(run.form2->isVisible());
    QTest::keyClick(run.form2.get(), Qt::Key_Escape);
    QVERIFY(!run.form2->isVisible());
    QCOMPARE(run.terminations, 0);
}

void TestQuizWindows::photographsByKeyboard_data()
{
    QTest::addColumn<Qt::Key>("open");
    QTest::addColumn<Qt::Key>("close");
    QTest::newRow("Enter, then Escape") << Qt::Key_Return << Qt::Key_Escape;
    QTest::newRow("Space, then Enter") << Qt::Key_Space << Qt::Key_Return;
}

void TestQuizWindows::photographsByKeyboard()
{
    QFETCH(Qt::Key, open);
    QFETCH(Qt::Key, close);
    Run run(edition_);
    QVERIFY(run.Play());
    // After the answer button, in the order they are read; the
    // placeholders are shown and enlarged like photographs.
    for (int folder : {0, 1, 3, 2, 4}) {
        PictureBox* slot = run.quiz().slotBoxes[folder];
        QVERIFY2(run.TabTo(slot), qPrintable(QStringLiteral("slot %1").arg(folder)));
        run.Key(open);
        QVERIFY(run.form2->isVisible());
        QCOMPARE(run.form2->view(), TForm2::View::Detail);
        // Compared with the slot's own picture and not with a fixed colour, because folders 3 and
        // 4 have no photograph of item 0 and show the placeholder.
        QVERIFY(Near(CentreOf(run.start().Image1->Picture()), CentreOf(slot->Picture())));
        // The closing key goes to the control with the focus, so the view has to be active before
        // it is sent.
        QVERIFY(QTest::qWaitFor([&] { return run.form2->isActiveWindow(); }));
        run.Key(close);
        QVERIFY(!run.form2->isVisible());
        QVERIFY(run.WaitForActivation());
        QTRY_COMPARE(QApplication::focusWidget(), slot);
    }
    // A key held down opens the view once.
    QTest::keyClick(run.quiz().slotBoxes[4], open, Qt::NoModifier);
    QVERIFY(QTest::qWaitFor([&] { return run.form2->isActiveWindow(); }));
    // A repeat of the key that closes the view, marked as such, must leave it open; the fresh
    // press after it closes it.
    QKeyEvent repeat(QEvent::KeyPress, close, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(QApplication::focusWidget(), &repeat);
    QVERIFY(run.form2->isVisible());
    run.Key(close);
    QVERIFY(run.WaitForActivation());
    // A click leaves the focus in the answer field, as before.
    QTest::mouseClick(run.quiz().slotBoxes[1], Qt::LeftButton);
    QVERIFY(run.form2->isVisible());
    QTest::mouseClick(run.start().Image1, Qt::LeftButton);
    run.form1->activateWindow();
    QVERIFY(run.WaitForActivation());
    // The rounds by keyboard left the focus on a picture, so this shows that a mouse click gives
    // it back to the list. The cast makes both sides the same pointer type, which the macro needs.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(run.quiz().ComboBox1));
    // Enter in the field still answers.
    QVERIFY(run.Answer(run.CurrentName()));
    QCOMPARE(run.quiz().Label6->text(), QStringLiteral("2. "));
}

// Offscreen there is no screen reader to hear the announcements (the
// desktop tests listen to them); what the focused button says is here.
void TestQuizWindows::correctionAndScoreAreSaid()
{
    // The script gives the 12 items after item 0. It starts with 3, so Oves is the second question
    // and the expected text can name it.
    Run run(edition_, {3, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    QVERIFY(run.Play());
    QVERIFY(run.Answer(run.CurrentName()));
    QVERIFY(run.Answer(QStringLiteral("Proso")));
    // Where the focus went when the field was disabled.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(run.quiz().BitBtn1));
    // Read through the accessibility interface, as a screen reader would, and not from the
    // widget's property.
    QCOMPARE(QAccessible::queryAccessibleInterface(run.quiz().BitBtn1)->text(QAccessible::Description),
             QStringLiteral("Správná odpověď: Oves. Chyb: 1/2"));
    run.Key(Qt::Key_Return);  // "NEXT"
    QCOMPARE(run.quiz().Label6->text(), QStringLiteral("3. "));
    QVERIFY(run.quiz().BitBtn1->accessibleDescription().isEmpty());
    // Answers what is left of the game. The quiz window hides after the last right answer, which
    // ends the loop; an answer that fails ends it as well, so it cannot run for ever.
    while (run.form1->isVisible() && run.Answer(run.CurrentName())) {
    }
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(run.start().Button3));
    QCOMPARE(QAccessible::queryAccessibleInterface(run.start().Button3)->text(QAccessible::Description),
             QStringLiteral("Začátečník: Skore: 1 / 13"));
}

void TestQuizWindows::decomposedTypingIsRight()
{
    Run run(edition_);
    QVERIFY(run.Play(true));
    // A plain C followed by the combining caron U+030C, which is the same letter as the single
    // character Č (U+010C) in the list of names. The answer is right only if the two forms are
    // compared as equal.
    QVERIFY(run.Answer(QString::fromUtf8("C\u030Cirok")));
    QCOMPARE(run.form1->game().ErrorCount(), 0);
    QCOMPARE(run.form1->game().AskedCount(), 2);
}

void TestQuizWindows::missingPlaceholderGivesOneErrorPerRefresh()
{
    QVERIFY(QFile::remove(QStringLiteral("obr/neni.jpg")));
    Run run(edition_);
    // Several slots lack a photograph of item 0 and want the placeholder, yet its absence is
    // reported in one message that names the file once.
    QCOMPARE(run.errors.size(), 1);
    QVERIFY(run.errors.first().contains(QDir::toNativeSeparators(QStringLiteral("obr/neni.jpg"))));
    QCOMPARE(run.errors.first().count(QDir::toNativeSeparators(QStringLiteral("obr/neni.jpg"))), 1);
    // Photographs that exist are still shown; the others show nothing.
    QVERIFY(Near(CentreOf(run.quiz().slotBoxes[0]->Picture()), PhotoColour(0, 0)));
    QVERIFY(run.quiz().slotBoxes[3]->Picture().isNull());

    QVERIFY(run.Play());
    // An empty slot has nothing to enlarge: the click must open no window and must not switch the
    // view either.
    QTest::mouseClick(run.quiz().slotBoxes[3], Qt::LeftButton);
    QVERIFY(!run.form2->isVisible());
    QCOMPARE(run.form2->view(), TForm2::View::Difficulty);
    QVERIFY(run.Answer(run.CurrentName()));
    // Item 1 has no photograph in folder 6, so the second question needs the placeholder again and
    // brings the second message.
    QCOMPARE(run.errors.size(), 2);
    QCOMPARE(run.quiz().Label6->text(), QStringLiteral("2. "));
}

void TestQuizWindows::errorBoxLiesOverAVisibleWindow()
{
    QVERIFY(QFile::remove(QStringLiteral("obr/neni.jpg")));
    Run run(edition_);
    // At start-up nothing is on screen yet: the box is centred on the screen.
    QCOMPARE(run.errorParents, QList<QWidget*>{nullptr});
    QVERIFY(run.Play());
    QVERIFY(run.Answer(run.CurrentName()));
    QCOMPARE(run.errorParents.last(), run.form1.get());
    for (int question = 2; question <= 13; ++question) {
        QVERIFY(run.Answer(run.CurrentName()));
    }
    // The refresh for the next game runs once the quiz window is hidden.
    QCOMPARE(run.form2->view(), TForm2::View::Result);
    // One message when the windows were built, twelve for questions 2 to 13 and one for the first
    // question of the next game make 14.
    QCOMPARE(run.errorParents.size(), 14);
    QCOMPARE(run.errorParents.last(), run.form2.get());
}

void TestQuizWindows::damagedPhotographIsReportedAndTheGameGoesOn()
{
    {
        QFile file(QStringLiteral("obr/1/1.jpg"));
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QByteArray whole = file.readAll();
        // Half a file for folder 1 and, below, none at all for folder 3: two different faults in
        // the pictures of item 1. Item 0 is left whole, so the windows come up without a message.
        file.resize(whole.size() / 2);
    }
    QVERIFY(QFile::remove(QStringLiteral("obr/3/1.jpg")));
    Run run(edition_);
    QVERIFY(run.Play());
    QVERIFY(run.Answer(run.CurrentName()));
    QCOMPARE(run.form1->game().CurrentItem(), 1);

    // One box naming both files; the state moved on regardless.
    QCOMPARE(run.errors.size(), 1);
    QVERIFY(run.errors.first().contains(QDir::toNativeSeparators(QStringLiteral("obr/1/1.jpg"))));
    QVERIFY(run.errors.first().contains(QDir::toNativeSeparators(QStringLiteral("obr/3/1.jpg"))));
    QCOMPARE(run.quiz().Label6->text(), QStringLiteral("2. "));
    // The failed slots show the placeholder, never item 0's photograph.
    QVERIFY(Near(CentreOf(run.quiz().slotBoxes[1]->Picture()), kPlaceholderColour));
    QVERIFY(Near(CentreOf(run.quiz().slotBoxes[3]->Picture()), kPlaceholderColour));
    QVERIFY(Near(CentreOf(run.quiz().slotBoxes[0]->Picture()), PhotoColour(0, 1)));

    QVERIFY(run.Answer(run.CurrentName()));
    QCOMPARE(run.quiz().Label6->text(), QStringLiteral("3. "));
    // Still one message: the third question's files are whole, and the earlier fault must not be
    // reported again.
    QCOMPARE(run.errors.size(), 1);
}

void TestQuizWindows::noPhotoFolderIsSaidInOneSentence_data()
{
    QTest::addColumn<bool>("fileInItsPlace");
    QTest::newRow("no obr") << false;
    QTest::newRow("obr is a file") << true;
}

void TestQuizWindows::noPhotoFolderIsSaidInOneSentence()
{
    QFETCH(bool, fileInItsPlace);
    QVERIFY(QDir(QStringLiteral("obr")).removeRecursively());
    if (fileInItsPlace) {
        QFile file(QStringLiteral("obr"));
        // Opening for writing creates an empty file named obr, so the name exists but is not a
        // folder.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString expected = QStringLiteral(
                                 "Pracovní adresář %1 neobsahuje složku obr s fotografiemi; spusťte v "
                                 "něm zrnomat-check, který vypíše, co chybí.")
                                 .arg(QDir::toNativeSeparators(QDir::currentPath()));
    Run run(edition_);
    // The whole list is compared, so the sentence must stand alone, without further messages for
    // the single photographs that cannot be found either.
    QCOMPARE(run.errors, QStringList{expected});

    // One box per refresh, and the game goes on.
    QVERIFY(run.Play());
    QVERIFY(run.Answer(run.CurrentName()));
    QCOMPARE(run.quiz().Label6->text(), QStringLiteral("2. "));
    QCOMPARE(run.errors, QStringList({expected, expected}));
}

// Ending is only counted here, so the same windows can be closed in turn: the start window in its
// first view, the quiz window, and the start window as a detail view. Closing that last one ends
// the program too, whereas Escape would only return to the quiz.
void TestQuizWindows::closingEitherWindowEnds()
{
    Run run(edition_);
    run.form2->close();
    QCOMPARE(run.terminations, 1);
    QVERIFY(run.Play());
    run.form1->close();
    QCOMPARE(run.terminations, 2);
    QTest::mouseClick(run.quiz().slotBoxes[0], Qt::LeftButton);
    run.form2->close();
    QCOMPARE(run.terminations, 3);
}

void TestQuizWindows::captionsAndAccessibleNames()
{
    Run run(edition_);
    QCOMPARE(run.form1->windowTitle(), QStringLiteral("Zrnomat"));
    QVERIFY(!(run.form1->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(run.form1->windowFlags() & Qt::WindowMinimizeButtonHint);
    // Equal limits mean that the window cannot be resized by dragging, which goes with the missing
    // maximise button.
    QCOMPARE(run.form1->minimumSize(), run.form1->maximumSize());
    // Counted among the photographs on show, as they are read; the
    // placeholders say what they are.
    const QStringList names{QStringLiteral("Fotografie 1 ze 3"), QStringLiteral("Fotografie 2 ze 3"),
                            QStringLiteral("Fotografie 3 ze 3")};
    for (int folder = 0; folder < kFolderCount; ++folder) {
        // Item 0 has photographs in folders 0 to 2, so the count runs to 3 and not to the number
        // of slots.
        QCOMPARE(run.quiz().slotBoxes[folder]->accessibleName(),
                 folder < 3 ? names[folder] : QStringLiteral("Fotografie není k dispozici"));
    }
    // Panels by their captions, without the blanks that pad them.
    QCOMPARE(QAccessible::queryAccessibleInterface(run.start().GroupBox1)->text(QAccessible::Name),
             QStringLiteral("Obtížnost"));
    QCOMPARE(QAccessible::queryAccessibleInterface(run.quiz().GroupBox3)->text(QAccessible::Name),
             QStringLiteral("Oprava"));
    // The photographs are read in rows: the one right of the first two
    // comes before the wide one below them.
    QAccessibleInterface* photos = QAccessible::queryAccessibleInterface(run.quiz().slotBoxes[0])->parent();
    QStringList order;
    for (int index = 0; index < photos->childCount(); ++index) {
        order << photos->child(index)->object()->objectName();
    }
    QCOMPARE(order, QStringList({QStringLiteral("Image1"), QStringLiteral("Image2"), QStringLiteral("Image4"),
                                 QStringLiteral("Image3"), QStringLiteral("Image5"), QStringLiteral("Image6"),
                                 QStringLiteral("Image7")}));
}

QTEST_MAIN(TestQuizWindows)
#include "tst_quizwindows.moc"
