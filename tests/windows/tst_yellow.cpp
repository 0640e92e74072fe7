// SPDX-License-Identifier: GPL-3.0-or-later
// What only the yellow edition has: hidden slots, the cover and its timer,
// the decoration and the artwork.
#include "editions/yellow/yellowedition.h"
#include "tests/windows/windowsfixture.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QSignalSpy>
#include <QTimer>

using namespace zrnomat;
using namespace zrnomat::testing;

namespace {

// Drives the yellow edition's quiz window and start window through Run and checks what they show.
// Each test gets a fresh folder of photographs, builds a Run and usually calls Play(). The cover
// keeps the answer button disabled until its timer has fired once, so tests that answer call
// Tick() first, before or after Play(), while those about the cover leave it up. Controls are
// looked up by object name, so the names are part of what the tests rely on.
QTimer* CoverTimer(const Run& run)
{
    return run.form1->findChild<QTimer*>(QStringLiteral("Timer1"));
}

// Fires the cover timer now instead of in five seconds.
void Tick(const Run& run)
{
    QTimer* timer = CoverTimer(run);
    // The spy has to exist before the timer is restarted, or the tick could go uncounted.
    QSignalSpy ticks(timer, &QTimer::timeout);
    // An interval of 0 fires on the next pass of the event loop.
    timer->start(0);
    QVERIFY(ticks.wait(2000));
    // start(0) also replaced the interval, and the timer would go on firing at every pass; this
    // puts the usual one back.
    timer->start(YellowEdition::kCoverMilliseconds);
}

// Searches the quiz window only and gives null when no widget has that name.
QWidget* Control(const Run& run, const char* name)
{
    return run.form1->findChild<QWidget*>(QString::fromUtf8(name));
}

}  // namespace

class TestYellow : public QObject {
    Q_OBJECT

private slots:
    // Made anew for every test function and data row, since a test may delete a photograph.
    void init() { photos_ = std::make_unique<PhotoFolder>(); }
    void cleanup() { photos_.reset(); }

    void hiddenSlots_data();
    void hiddenSlots();
    void failedSlotStaysVisibleAndEmpty();
    void coverBlocksTheFirstAnswer();
    void coverCountsFromStartUp_data();
    void coverCountsFromStartUp();
    void keyboardOrderAndReadingOrder();
    void timeInTheStartWindowCounts();
    void decorationInEachView();
    void geometryAndArtwork();
    void pixels();
    void texts();
    void disabledFieldLooksMuted_data();
    void disabledFieldLooksMuted();

private:
    std::unique_ptr<PhotoFolder> photos_;
    YellowEdition edition_;
};

// Each row names the slots that must be visible for one species; the slots left out must be
// hidden.
void TestYellow::hiddenSlots_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("sorghum") << 0 << QStringList{"Image1", "Image2", "Image3"};
    QTest::newRow("rye") << 7 << QStringList{"Image1", "Image2", "Image3", "Image4", "Image9", "Image10"};
    QTest::newRow("awned wheat") << 5 << QStringList{"Image1", "Image2", "Image4", "Image9"};
    QTest::newRow("popcorn maize") << 12 << QStringList{"Image11"};
}

void TestYellow::hiddenSlots()
{
    QFETCH(int, item);
    QFETCH(QStringList, shown);

    // The list sets the draws after the first question, which is item 0. Row 7 therefore needs one
    // answer to reach its species, while row 0 needs none and its 1 is only a filler.
    Run run(edition_, {item == 0 ? 1 : item});
    Tick(run);
    QVERIFY(run.Play());
    if (item != 0) {
        QVERIFY(run.Answer(run.CurrentName()));
    }
    QCOMPARE(run.form1->game().CurrentItem(), item);
    const std::array<const char*, 7> names = edition_.SlotNames();
    for (int folder = 0; folder < kFolderCount; ++folder) {
        // slotBoxes and SlotNames() are both indexed by folder, so the same index must lead to the
        // same slot in each.
        const PictureBox* slot = run.quiz().slotBoxes[folder];
        QCOMPARE(slot->objectName(), QString::fromUtf8(names[folder]));
        QCOMPARE(slot->isVisible(), shown.contains(slot->objectName()));
        if (slot->isVisible()) {
            QVERIFY(Near(CentreOf(slot->Picture()), PhotoColour(folder, item)));
        }
    }
    QVERIFY(run.errors.isEmpty());
}

void TestYellow::failedSlotStaysVisibleAndEmpty()
{
    // Folder 2, item 1: the photograph belongs to the second question, so the first one still
    // shows normally.
    QVERIFY(QFile::remove(QStringLiteral("obr/2/1.jpg")));
    Run run(edition_);
    Tick(run);
    QVERIFY(run.Play());
    QVERIFY(run.Answer(run.CurrentName()));
    QCOMPARE(run.errors.size(), 1);
    const PictureBox* slot = run.quiz().slotBoxes[2];
    // Unlike a species without a photograph in this folder, whose slot is hidden, a photograph
    // that fails to load leaves its slot on show.
    QVERIFY(slot->isVisible());
    QVERIFY(slot->Picture().isNull());  // not item 0's photograph

    // Nothing to enlarge: no detail view, and the quiz goes on.
    QTest::mouseClick(run.quiz().slotBoxes[2], Qt::LeftButton);
    QVERIFY(!run.form2->isVisible());
    // A detail view would have changed the start window's view, which still stands where it was
    // before the game.
    QCOMPARE(run.form2->view(), TForm2::View::Difficulty);
    QVERIFY(run.form1->isVisible());
}

void TestYellow::coverBlocksTheFirstAnswer()
{
    Run run(edition_);
    QTimer* timer = CoverTimer(run);
    QVERIFY(timer != nullptr);
    // The timer already runs before Play(), as soon as the windows are built.
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 5000);
    QCOMPARE(timer->timerType(), Qt::PreciseTimer);

    QVERIFY(run.Play());
    QWidget* cover = Control(run, "GroupBox1");
    QVERIFY(cover->isVisible());
    // The cover reaches from 8 above the window's top edge to 601, past the window's height of
    // 579.
    QCOMPARE(cover->geometry(), QRect(-2, -8, 960, 609));
    QVERIFY(!run.quiz().BitBtn1->isEnabled());

    // The list has the focus under the cover; Enter reaches the button.
    QVERIFY(run.Choose(QStringLiteral("Čirok")));
    run.Key(Qt::Key_Return);
    QTest::mouseClick(run.quiz().BitBtn1, Qt::LeftButton);
    // The question on show counts as asked, so 1 means that neither Enter nor the click was taken
    // as an answer.
    QCOMPARE(run.form1->game().AskedCount(), 1);

    Tick(run);
    QVERIFY(!cover->isVisible());
    QVERIFY(run.quiz().BitBtn1->isEnabled());
    QVERIFY(timer->isActive());  // never stopped
    // No new choice is made here: the click that had no effect under the cover now answers.
    QTest::mouseClick(run.quiz().BitBtn1, Qt::LeftButton);
    QCOMPARE(run.form1->game().AskedCount(), 2);

    // A later tick changes nothing.
    Tick(run);
    QVERIFY(!cover->isVisible());
    QVERIFY(run.quiz().BitBtn1->isEnabled());
}

// mostLeft is what remains of 5000 ms: 5000 - 3000 = 2000, and 7000 ms ago leaves nothing, so 0.
void TestYellow::coverCountsFromStartUp_data()
{
    QTest::addColumn<int>("startedAgo");
    QTest::addColumn<int>("mostLeft");
    QTest::newRow("the quiz window built at start-up") << 0 << 5000;
    QTest::newRow("built a while after start-up") << 3000 << 2000;
    QTest::newRow("built after five seconds") << 7000 << 0;
}

// The quiz window may be built well after the program started (after the
// start window's first paint); the cover's five seconds count from the start.
void TestYellow::coverCountsFromStartUp()
{
    QFETCH(int, startedAgo);
    QFETCH(int, mostLeft);

    // Must be set before Run builds the quiz window, so that the timer starts with the shifted
    // time.
    Hooks().startedAt = std::chrono::steady_clock::now() - std::chrono::milliseconds(startedAgo);
    Run run(edition_);
    // Cleared before the first check, so a failing one cannot leave the shifted start to later
    // tests.
    Hooks().startedAt.reset();
    QTimer* timer = CoverTimer(run);
    QVERIFY(timer->isActive());
    // Only an upper limit can be checked, since building the windows uses up some of the time as
    // well.
    QVERIFY2(timer->remainingTime() <= mostLeft, qPrintable(QString::number(timer->remainingTime())));
    if (mostLeft == 0) {
        // The quiz window has not been shown, so isVisible() would be false for the cover in
        // either case; isHidden() tells whether the cover itself was hidden.
        QVERIFY(QTest::qWaitFor([&run] { return Control(run, "GroupBox1")->isHidden(); }));
        QVERIFY(run.quiz().BitBtn1->isEnabled());
        // Then every five seconds, as ever.
        QVERIFY(timer->isActive());
        // The shortened first wait must not stay on as the interval.
        QCOMPARE(timer->interval(), 5000);
    }
}

void TestYellow::keyboardOrderAndReadingOrder()
{
    Run run(edition_);
    QVERIFY(run.Play());
    // Under the cover no photograph is a Tab stop.
    for (int step = 0; step < 10; ++step) {
        run.Key(Qt::Key_Tab);
        // Focus may rest on other controls or on none; only a picture box would fail here.
        QVERIFY(qobject_cast<PictureBox*>(QApplication::focusWidget()) == nullptr);
    }
    Tick(run);
    QVERIFY(run.TabTo(run.quiz().ComboBox1));
    // Then the answer button and the photographs on show as they stand,
    // the hidden ones left out, and round to the list again.
    QList<QWidget*> chain;
    // Five steps cover the button, the three photographs of item 0 and the return to the list.
    for (int step = 0; step < 5; ++step) {
        run.Key(Qt::Key_Tab);
        chain << QApplication::focusWidget();
    }
    // The trailing underscore avoids Qt's slots macro.
    const auto& slots_ = run.quiz().slotBoxes;
    QCOMPARE(chain, QList<QWidget*>({run.quiz().BitBtn1, slots_[2], slots_[0], slots_[1], run.quiz().ComboBox1}));

    // Read top to bottom and left to right: the upper two photographs, the
    // right one stacked first, come left one first.
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(run.form1.get());
    QStringList order;
    // Image11 starts at x 610 and Image10 at 805, so Image11 is read first although Image10 comes
    // first in the stacking.
    const QStringList wanted{QStringLiteral("Label6"),  QStringLiteral("BitBtn1"), QStringLiteral("Image11"),
                             QStringLiteral("Image10"), QStringLiteral("Image3"),  QStringLiteral("Image1")};
    for (int index = 0; index < window->childCount(); ++index) {
        const QString name = window->child(index)->object()->objectName();
        // Other children are passed over, so the comparison concerns only the relative order of
        // these six.
        if (wanted.contains(name)) {
            order << name;
        }
    }
    QCOMPARE(order, wanted);
}

// The cover's time runs from the building of the quiz window and not from Play(), so a tick before
// the game leaves no cover to wait for.
void TestYellow::timeInTheStartWindowCounts()
{
    Run run(edition_);
    Tick(run);  // while only the start window is on screen
    QVERIFY(run.Play());
    QVERIFY(!Control(run, "GroupBox1")->isVisible());
    QVERIFY(run.quiz().BitBtn1->isEnabled());
}

void TestYellow::decorationInEachView()
{
    Run run(edition_);
    QWidget* decoration = run.form2->findChild<QWidget*>(QStringLiteral("Image6"));
    QVERIFY(decoration->isVisible());
    Tick(run);
    QVERIFY(run.Play());

    // The enlarged photograph appears in the start window, which switches to its detail view and
    // must hide the decoration there.
    QTest::mouseClick(run.quiz().slotBoxes[0], Qt::LeftButton);
    QCOMPARE(run.form2->view(), TForm2::View::Detail);
    QVERIFY(!decoration->isVisible());
    // A click on the enlarged picture leads back to the quiz, which has to be in front again
    // before the answers below.
    QTest::mouseClick(run.start().Image1, Qt::LeftButton);

    // There are 13 species, items 0 to 12, and the first is already on show, so the thirteenth
    // answer ends the game.
    for (int question = 1; question <= 13; ++question) {
        QVERIFY(run.Answer(run.CurrentName()));
    }
    QCOMPARE(run.form2->view(), TForm2::View::Result);
    QVERIFY(decoration->isVisible());
}

void TestYellow::geometryAndArtwork()
{
    // Neither Play() nor Tick() is needed: sizes, positions and artwork are in place once the
    // windows are built.
    Run run(edition_);
    QCOMPARE(run.form1->size(), QSize(966, 579));
    QCOMPARE(run.form2->size(), QSize(411, 178));
    QCOMPARE(Control(run, "Image10")->geometry(), QRect(805, 105, 153, 233));
    QCOMPARE(Control(run, "Image11")->geometry(), QRect(610, 123, 209, 209));
    QCOMPARE(run.quiz().ComboBox1->maxVisibleItems(), 30);
    // The height of one row in the open list, which together with the 30 visible rows decides how
    // tall the list becomes.
    QCOMPARE(run.quiz().ComboBox1->view()->sizeHintForRow(0), 19);

    const auto* background = run.form1->findChild<PictureBox*>(QStringLiteral("Image5"));
    const auto* cover = run.form1->findChild<PictureBox*>(QStringLiteral("Image7"));
    const auto* decoration = run.form2->findChild<PictureBox*>(QStringLiteral("Image6"));
    QVERIFY(!background->Picture().isNull());
    QVERIFY(!cover->Picture().isNull());
    QCOMPARE(decoration->Picture().size(), QSize(181, 269));
    // The cover photograph is portrait, as its box is.
    QVERIFY(cover->Picture().height() > cover->Picture().width());

    // Background and cover pictures are decoration only, not slots.
    for (const PictureBox* slot : run.quiz().slotBoxes) {
        // Were one of them a slot, a refresh would replace the artwork with a photograph.
        QVERIFY(slot != background && slot != cover);
    }
}

void TestYellow::texts()
{
    Run run(edition_);
    // These are the texts before the game starts; Label6 already carries the number of the first
    // question.
    const QMap<QString, QString> quiz = Texts({
        {"title", "Zrnomat"},
        {"Label1", "Název"},
        {"Label6", "1. "},
        {"GroupBox3", ""},
        {"Label7", "  Chyb: "},
        {"Label3", ""},
        {"BitBtn1", "OK"},
        {"GroupBox1", ""},
        {"Label2", "Pro detejl klikněte na fotku"},
    });
    // Whole maps are compared, so an additional or missing entry fails as much as a wrong text.
    QCOMPARE(ControlTexts(run.form1.get()), quiz);
    QCOMPARE(ControlTexts(run.form2.get()), StartWindowTexts());
}

void TestYellow::pixels()
{
    Run run(edition_);
    // Without the tick the cover would lie over the window in the grabbed picture.
    Tick(run);
    QVERIFY(run.Play());
    const QImage shot = run.form1->grab().toImage();
    // Label1 "Název": yellow under it, navy in its text.
    QCOMPARE(shot.pixelColor(787 + 39, 8 + 1), QColor(255, 255, 0));
    // Smoothed letters blend navy with yellow, so one pixel near navy is enough. The limits accept
    // (0, 0, 128) and reject the background (255, 255, 0); the search covers the 40 by 19 area of
    // the label.
    bool navy = false;
    for (int x = 787; x < 787 + 40 && !navy; ++x) {
        for (int y = 8; y < 8 + 19 && !navy; ++y) {
            const QColor c = shot.pixelColor(x, y);
            navy = c.red() < 60 && c.green() < 60 && c.blue() > 90;
        }
    }
    QVERIFY(navy);
    // The background picture shows where no control lies over it.
    const QColor behind = shot.pixelColor(300, 200);
    // Only black is ruled out, as a sign that something was painted here; the exact colour is left
    // open.
    QVERIFY(behind != QColor(0, 0, 0));
    // Slot 0 shows item 0's photograph.
    QVERIFY(Near(shot.pixelColor(192 + 116, 338 + 116), PhotoColour(0, 0)));
}

// The advanced flag selects the kind of answer field, and the two colours are those of its normal
// look, from which the muted one is judged.
void TestYellow::disabledFieldLooksMuted_data()
{
    QTest::addColumn<bool>("advanced");
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("background");
    QTest::newRow("list: navy on yellow") << false << QColor(0, 0, 128) << QColor(255, 255, 0);
    QTest::newRow("text field: black on white") << true << QColor(0, 0, 0) << QColor(255, 255, 255);
}

void TestYellow::disabledFieldLooksMuted()
{
    QFETCH(bool, advanced);
    QFETCH(QColor, text);
    QFETCH(QColor, background);

    Run run(edition_);
    // Takes the cover away first, so that it cannot affect how the field looks.
    Tick(run);
    QVERIFY(run.Play(advanced));
    // Returns a description of what is wrong, or an empty string when the look is right, so the
    // text also serves as the failure message.
    const QString fault = MutedLookFault(run, text, background);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

// Widgets are shown and grabbed here, so the tests need a full GUI application.
QTEST_MAIN(TestYellow)
#include "tst_yellow.moc"
