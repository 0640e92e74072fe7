// SPDX-License-Identifier: GPL-3.0-or-later
// Where the windows land: on a small screen, with a frame, and game after
// game with many enlarged views in between.
#include "blackedition.h"
#include "placement.h"
#include "windowsfixture.h"
#include "yellowedition.h"

#include <QScreen>

#include <cstdio>

using namespace zrnomat;
using namespace zrnomat::testing;

namespace {

// Where PlacedFrameTopLeft puts a window's frame on its screen now.
QPoint Expected(const QWidget* window)
{
    return PlacedFrameTopLeft(window->screen()->availableGeometry(), window->frameGeometry().size());
}

}  // namespace

class TestPlacement : public QObject {
    Q_OBJECT

private slots:
    void init() { photos_ = std::make_unique<PhotoFolder>(); }
    void cleanup() { photos_.reset(); }

    void placedFrame_data();
    void placedFrame();
    void placer_data();
    void placer();
    void windowsOnASmallScreen_data();
    void windowsOnASmallScreen();
    void sameCentreGameAfterGame();

private:
    std::unique_ptr<PhotoFolder> photos_;
};

void TestPlacement::placedFrame_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QPoint>("topLeft");

    QTest::newRow("result view, centred") << QRect(0, 0, 1280, 1024) << QSize(392, 183) << QPoint(444, 420);
    QTest::newRow("panel on top: centred in what is left")
        << QRect(0, 30, 1280, 994) << QSize(392, 183) << QPoint(444, 435);
    QTest::newRow("yellow quiz on 1366 x 768") << QRect(0, 0, 1366, 768) << QSize(968, 600) << QPoint(199, 84);
    QTest::newRow("black quiz on 1366 x 768: too tall, title bar at the top")
        << QRect(0, 0, 1366, 768) << QSize(937, 815) << QPoint(214, 0);
    QTest::newRow("yellow quiz on 800 x 600: too wide, left edge, exactly as tall")
        << QRect(0, 0, 800, 600) << QSize(968, 600) << QPoint(0, 0);
    QTest::newRow("second screen, both too large") << QRect(1280, 24, 800, 576) << QSize(937, 815) << QPoint(1280, 24);
}

void TestPlacement::placedFrame()
{
    QFETCH(QRect, available);
    QFETCH(QSize, frame);
    QFETCH(QPoint, topLeft);
    QCOMPARE(PlacedFrameTopLeft(available, frame), topLeft);
}

// A plain window with a placer, as the error box has one.
void TestPlacement::placer_data()
{
    QTest::addColumn<QSize>("outerSize");  // empty: none kept

    QTest::newRow("centred at its own size") << QSize();
    QTest::newRow("centred at the outer size it keeps") << QSize(392, 183);
}

void TestPlacement::placer()
{
    QFETCH(QSize, outerSize);
    QWidget window;
    window.resize(500, 300);
    auto* placer = new WindowPlacer(&window);
    placer->SetOuterSize(outerSize);
    window.show();
    window.activateWindow();
    QTRY_VERIFY(window.isActiveWindow());
    QVERIFY(window.frameGeometry() != window.geometry());  // framed
    if (!outerSize.isEmpty()) {
        QTRY_COMPARE(window.frameGeometry().size(), outerSize);
    }
    QTRY_COMPARE(window.frameGeometry().topLeft(), Expected(&window));

    // Placed and active: a move from here on is the user's, until the next show.
    window.move(10, 20);
    QTest::qWait(50);
    QCOMPARE(window.pos(), QPoint(10, 20));
    window.hide();
    window.show();
    window.activateWindow();
    QTRY_COMPARE(window.frameGeometry().topLeft(), Expected(&window));
}

void TestPlacement::windowsOnASmallScreen_data()
{
    QTest::addColumn<bool>("yellow");
    QTest::newRow("black") << false;
    QTest::newRow("yellow") << true;
}

void TestPlacement::windowsOnASmallScreen()
{
    QFETCH(bool, yellow);
    BlackEdition black;
    YellowEdition yellowEdition;
    Run run(yellow ? static_cast<Edition&>(yellowEdition) : black);
    const QRect available = run.form2->screen()->availableGeometry();
    QCOMPARE(available.size(), QSize(1366, 768));

    QVERIFY(QTest::qWaitForWindowExposed(run.form2.get()));
    QVERIFY(run.form2->frameGeometry() != run.form2->geometry());  // framed
    QTRY_COMPARE(run.form2->frameGeometry().topLeft(), Expected(run.form2.get()));

    QVERIFY(run.Play());
    const QRect frame = run.form1->frameGeometry();
    QTRY_COMPARE(run.form1->frameGeometry().topLeft(), Expected(run.form1.get()));
    // The title bar and the answer area are on the screen.
    QVERIFY(available.contains(frame.topLeft()));
    const QPushButton* answer = run.quiz().BitBtn1;
    QVERIFY(available.contains(answer->mapToGlobal(answer->rect().bottomRight())));
}

void TestPlacement::sameCentreGameAfterGame()
{
    BlackEdition edition;
    Run run(edition);
    QVERIFY(QTest::qWaitForWindowExposed(run.form2.get()));
    QTRY_COMPARE(run.form2->frameGeometry().topLeft(), Expected(run.form2.get()));
    const QPoint difficultyAt = run.form2->frameGeometry().topLeft();

    // Hundreds of enlarged views over a row of games.
    int views = 0;
    for (int game = 1; game <= 8; ++game) {
        // By mouse: the offscreen platform hands the activation back and
        // forth after so many views, which no window manager does.
        QTRY_VERIFY(run.form2->isActiveWindow());
        QTest::mouseClick(run.start().Button1, Qt::LeftButton);
        QVERIFY(run.WaitForActivation());
        QTRY_COMPARE(run.form1->frameGeometry().topLeft(), Expected(run.form1.get()));
        for (int question = 1; question <= 13; ++question) {
            if (question <= 5) {
                for (int view = 0; view < 8; ++view, ++views) {
                    QTest::mouseClick(run.quiz().slotBoxes[(question + view) % kSlotCount], Qt::LeftButton);
                    QVERIFY(run.form2->windowState() & Qt::WindowMaximized);
                    QTest::mouseClick(run.start().Image1, Qt::LeftButton);
                    QVERIFY(!run.form2->isVisible());
                    run.form1->activateWindow();
                    QVERIFY(run.WaitForActivation());
                }
            }
            QVERIFY(run.Answer(run.CurrentName()));
        }
        QCOMPARE(run.form2->view(), TForm2::View::Result);
        QTRY_COMPARE(run.form2->frameGeometry().size(), QSize(392, 183));
        QTRY_COMPARE(run.form2->frameGeometry().topLeft(), Expected(run.form2.get()));
        QVERIFY2(run.form2->frameGeometry().top() >= difficultyAt.y() - 20,
                 qPrintable(QStringLiteral("game %1, after %2 views").arg(game).arg(views)));
        QTRY_VERIFY(run.form2->isActiveWindow());
        QTest::mouseClick(run.start().Button3, Qt::LeftButton);  // "Znovu"
        QCOMPARE(run.form2->view(), TForm2::View::Difficulty);
    }
    QCOMPARE(views, 320);
}

// A small screen whose windows get a frame, as under a window manager.
int main(int argc, char** argv)
{
    QTemporaryDir dir;
    QFile config(dir.filePath(QStringLiteral("screen.json")));
    if (!config.open(QIODevice::WriteOnly)) {
        std::fputs("cannot write the screen configuration\n", stderr);
        return 1;
    }
    config.write(R"({"windowFrameMargins": true,
        "screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1366, "height": 768,
                     "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));

    QApplication app(argc, argv);
    TestPlacement test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_placement.moc"
