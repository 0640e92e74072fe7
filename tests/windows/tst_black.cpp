// SPDX-License-Identifier: GPL-3.0-or-later
// What only the black edition has: its layout and its colours.
#include "editions/black/blackedition.h"
#include "tests/windows/windowsfixture.h"

#include <QStyleOptionButton>

using namespace zrnomat;
using namespace zrnomat::testing;

// Starts the quiz with a BlackEdition and compares the live windows with fixed expectations:
// rectangles, parents, sibling order, texts and single pixels of grabbed images. Each test body
// builds its own Run from the shared edition_ and reaches the widgets by object name or through
// quiz() and start(). init() and cleanup() run around the body for each data row, and the Run is a
// local, so it is gone before its PhotoFolder is. Tests that look at a game in progress call
// Play() first; the others judge the windows as built.
class TestBlack : public QObject {
    Q_OBJECT

private slots:
    void init() { photos_ = std::make_unique<PhotoFolder>(); }
    void cleanup() { photos_.reset(); }

    void geometry_data();
    void geometry();
    void stackingOrder();
    void answerButtonWorksFromTheStart();
    void pixels();
    void radioButtonsAtAGlance();
    void texts();
    void disabledFieldLooksMuted_data();
    void disabledFieldLooksMuted();

private:
    std::unique_ptr<PhotoFolder> photos_;
    BlackEdition edition_;
};

// Rows of test data stay a row a line.
// clang-format off
void TestBlack::geometry_data()
{
    QTest::addColumn<bool>("quizWindow");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");

    QTest::newRow("photograph area") << true << "GroupBox1" << "Form1" << QRect(26, 32, 689, 737);
    QTest::newRow("wide slot 2") << true << "Image3" << "GroupBox1" << QRect(16, 233, 460, 260);
    QTest::newRow("slot 6") << true << "Image7" << "GroupBox1" << QRect(464, 499, 177, 206);
    QTest::newRow("answer area") << true << "GroupBox2" << "Form1" << QRect(728, 32, 185, 177);
    QTest::newRow("list over the text field") << true << "ComboBox1" << "GroupBox2" << QRect(8, 40, 169, 24);
    QTest::newRow("answer button") << true << "BitBtn1" << "GroupBox2" << QRect(96, 128, 75, 25);
    // Its right edge is 8 + 905 = 913, the same as the answer area's (728 + 185) and the hint's
    // (792 + 121).
    QTest::newRow("wrong-answer panel across the photographs")
        << true << "GroupBox3" << "Form1" << QRect(8, 328, 905, 89);
    QTest::newRow("hint") << true << "Label2" << "Form1" << QRect(792, 750, 121, 19);
    QTest::newRow("quit") << false << "Button2" << "GroupBox2" << QRect(241, 72, 75, 25);
    // The picture is 161 high in a window 157 high, so its last four rows are cut off.
    QTest::newRow("detail picture") << false << "Image1" << "Form2" << QRect(0, 0, 361, 161);
}
// clang-format on

void TestBlack::geometry()
{
    QFETCH(bool, quizWindow);
    QFETCH(QString, control);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);

    Run run(edition_);
    QWidget* form = quizWindow ? static_cast<QWidget*>(run.form1.get()) : run.form2.get();
    // The search goes down through nested children, so a control inside a group box is found from
    // its form. The form has to be picked first because both windows have a GroupBox2.
    QWidget* widget = form->findChild<QWidget*>(control);
    QVERIFY(widget != nullptr);
    // The rectangle is relative to the parent, not the window, so it means little without the
    // parent check below.
    QCOMPARE(widget->geometry(), geometry);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(run.form1->size(), QSize(935, 793));
    QCOMPARE(run.form2->size(), QSize(386, 157));
}

void TestBlack::stackingOrder()
{
    Run run(edition_);
    // Siblings are drawn in creation order: the panel lies over both group
    // boxes and the list over the text field.
    const QObjectList top = run.form1->children();
    // Looks at direct children only and gives the position of the first match, or -1 if there is
    // none. A higher position is drawn later, thus on top.
    const auto indexOf = [&top](const char* name) {
        for (int i = 0; i < top.size(); ++i) {
            if (top[i]->objectName() == QLatin1String(name)) {
                return i;
            }
        }
        return -1;
    };
    QVERIFY(indexOf("Label2") < indexOf("GroupBox1"));
    QVERIFY(indexOf("GroupBox1") < indexOf("GroupBox2"));
    QVERIFY(indexOf("GroupBox2") < indexOf("GroupBox3"));
    const QObjectList answer = run.quiz().ComboBox1->parentWidget()->children();
    QVERIFY(answer.indexOf(run.quiz().ComboBox1) < answer.indexOf(run.quiz().Edit1));
}

void TestBlack::answerButtonWorksFromTheStart()
{
    Run run(edition_);
    // Checked before Play(), as the button has to be enabled before a game begins.
    QVERIFY(run.quiz().BitBtn1->isEnabled());
    QVERIFY(run.Play());
    QVERIFY(run.Answer(run.CurrentName()));
    QCOMPARE(run.quiz().Label6->text(), QStringLiteral("2. "));
}

void TestBlack::pixels()
{
    Run run(edition_);
    QVERIFY(run.Play());
    // The points below are widget coordinates used as image pixels, which agree only at a device
    // pixel ratio of 1. The first, (5, 5), lies left of and above the group boxes, on the form
    // itself.
    const QImage shot = run.form1->grab().toImage();
    QCOMPARE(shot.pixelColor(5, 5), QColor(0, 0, 0));
    // The hint: white background.
    QCOMPARE(shot.pixelColor(792 + 118, 750 + 2), QColor(255, 255, 255));
    // Slot 0 (in the photograph area at 26+16, 32+16) shows item 0, folder 0.
    QVERIFY(Near(shot.pixelColor(26 + 16 + 116, 32 + 16 + 116), PhotoColour(0, 0)));
    // Slot 3 shows the placeholder.
    QVERIFY(Near(shot.pixelColor(26 + 480 + 80, 32 + 40 + 105), kPlaceholderColour));
}

void TestBlack::radioButtonsAtAGlance()
{
    Run run(edition_);
    // Waits for the focus to arrive, since the arrow key at the end of each round acts on the
    // focused button.
    QTRY_COMPARE(QApplication::focusWidget(), run.start().RadioButton1);
    // Values from 50 to 200 count as neither light nor dark, so a blurred grey such as (128, 128,
    // 128) fails both.
    const auto light = [](const QColor& c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; };
    const auto dark = [](const QColor& c) { return c.red() < 50 && c.green() < 50 && c.blue() < 50; };
    // Both choices are a white ring on black; the checked one alone has a
    // white dot inside, apart from the ring. Checked first the one, then,
    // by the arrow key, the other.
    for (int round = 0; round < 2; ++round) {
        for (QRadioButton* radio : {run.start().RadioButton1, run.start().RadioButton2}) {
            QStyleOptionButton option;
            option.initFrom(radio);
            const QRect indicator = radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio);
            // At a width of 14 the centre is left + 6, which keeps the three samples apart: ring
            // at +1, gap at +3, middle at +6.
            QVERIFY(indicator.width() >= 14);
            const QImage shot = radio->grab().toImage();
            const QPoint centre = indicator.center();
            const QString which =
                radio->objectName() + (radio->isChecked() ? QStringLiteral(" checked") : QStringLiteral(" unchecked"));
            QVERIFY2(light(shot.pixelColor(indicator.left() + 1, centre.y())),
                     qPrintable(which + QStringLiteral(": ring")));
            QVERIFY2(dark(shot.pixelColor(indicator.left() + 3, centre.y())),
                     qPrintable(which + QStringLiteral(": gap")));
            const QColor middle = shot.pixelColor(centre);
            QVERIFY2(radio->isChecked() ? light(middle) : dark(middle), qPrintable(which + QStringLiteral(": middle")));
        }
        // The second press finds RadioButton2 already checked and must leave it so.
        run.Key(Qt::Key_Down);
        QVERIFY(run.start().RadioButton2->isChecked());
    }
}

void TestBlack::texts()
{
    Run run(edition_);
    const QMap<QString, QString> quiz = Texts({
        {"title", "Zrnomat"},
        {"Label2", "Kliknutim zvětšíte"},
        {"GroupBox1", "        "},
        {"GroupBox2", "        "},
        {"Label1", "Název"},
        {"Label6", "1. "},
        {"BitBtn1", "OK"},
        {"GroupBox3", ""},
        {"Label7", "  Chyb: "},
        {"Label3", ""},
    });
    // The maps must be equal, so a missing or extra entry fails as a changed text does. No game
    // has begun, hence "1. " in Label6.
    QCOMPARE(ControlTexts(run.form1.get()), quiz);
    QCOMPARE(ControlTexts(run.form2.get()), StartWindowTexts());
}

// clang-format off
void TestBlack::disabledFieldLooksMuted_data()
{
    QTest::addColumn<bool>("advanced");
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("background");
    QTest::newRow("list: white on black") << false << QColor(255, 255, 255) << QColor(0, 0, 0);
    QTest::newRow("text field: black on white") << true << QColor(0, 0, 0) << QColor(255, 255, 255);
}
// clang-format on

void TestBlack::disabledFieldLooksMuted()
{
    QFETCH(bool, advanced);
    QFETCH(QColor, text);
    QFETCH(QColor, background);

    Run run(edition_);
    QVERIFY(run.Play(advanced));
    // An empty string is a pass; otherwise it serves as the failure message.
    const QString fault = MutedLookFault(run, text, background);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

// Creates the QApplication before the test object, so edition_ and the widgets have one to work
// with.
QTEST_MAIN(TestBlack)
#include "tst_black.moc"
