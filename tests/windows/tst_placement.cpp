// SPDX-License-Identifier: GPL-3.0-or-later
// Where the windows land: on a small screen, with a frame, and game after
// game with many enlarged views in between.
#include "editions/black/blackedition.h"
#include "editions/yellow/yellowedition.h"
#include "tests/windows/windowsfixture.h"
#include "windows/placement.h"

#include <QRegularExpression>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace zrnomat;
using namespace zrnomat::testing;

namespace {

// The screen the windows are shown on, in logical pixels, and its device
// pixel ratio: ZRNOMAT_TEST_SCREEN=WIDTHxHEIGHT[@RATIO], a laptop's unless given.
QSize screenSize{1366, 768};
// main sets this together with screenSize before the application exists, and writes both into the
// screen description the platform plugin reads.
double screenRatio = 1.0;

// Where PlacedFrameTopLeft puts a window's frame on its screen now.
QPoint Expected(const QWidget* window)
{
    // The whole frame is placed, title bar included, not the client area. Its size is read anew at
    // each call, so a retrying comparison follows a frame that is still changing.
    return PlacedFrameTopLeft(window->screen()->availableGeometry(), window->frameGeometry().size());
}

}  // namespace

// Tables check the pure geometry functions, and real windows are then compared with them on the
// screen that main describes. Qt Test runs the slots in the order they are declared here, so
// moving one changes which windows were shown before it.
class TestPlacement : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test row, so photographs overwritten by one row are not what the next one
    // starts with.
    void init() { photos_ = std::make_unique<PhotoFolder>(); }
    void cleanup() { photos_.reset(); }

    // First: the quiz window is built before any frame was seen.
    void windowsOnASmallScreen_data();
    void windowsOnASmallScreen();
    void placedFrame_data();
    void placedFrame();
    void fitScale_data();
    void fitScale();
    void placer_data();
    void placer();
    void sameCentreGameAfterGame();

private:
    // Made in init and destroyed in cleanup, so it outlives the windows a test builds as locals.
    std::unique_ptr<PhotoFolder> photos_;
};

void TestPlacement::placedFrame_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QPoint>("topLeft");

    // Centring drops the half pixel: (1280 - 392) / 2 is 444 and (1024 - 183) / 2 is 420.5, giving
    // 420.
    QTest::newRow("result view, centred") << QRect(0, 0, 1280, 1024) << QSize(392, 183) << QPoint(444, 420);
    // The panel's height is added back after centring: 30 + (994 - 183) / 2 is 435.5, giving 435.
    QTest::newRow("panel on top: centred in what is left")
        << QRect(0, 30, 1280, 994) << QSize(392, 183) << QPoint(444, 435);
    QTest::newRow("yellow quiz on 1366 x 768") << QRect(0, 0, 1366, 768) << QSize(968, 600) << QPoint(199, 84);
    // Centring alone would give y = (768 - 815) / 2, a negative value that hides the title bar.
    // The top is held at 0, while x is still centred at 214.
    QTest::newRow("black quiz on 1366 x 768: too tall, title bar at the top")
        << QRect(0, 0, 1366, 768) << QSize(937, 815) << QPoint(214, 0);
    QTest::newRow("yellow quiz on 800 x 600: too wide, left edge, exactly as tall")
        << QRect(0, 0, 800, 600) << QSize(968, 600) << QPoint(0, 0);
    // A frame too large both ways goes to the corner of its own screen's available area, not to
    // (0, 0) of the desktop.
    QTest::newRow("second screen, both too large") << QRect(1280, 24, 800, 576) << QSize(937, 815) << QPoint(1280, 24);
}

void TestPlacement::placedFrame()
{
    QFETCH(QRect, available);
    QFETCH(QSize, frame);
    QFETCH(QPoint, topLeft);
    QCOMPARE(PlacedFrameTopLeft(available, frame), topLeft);
}

void TestPlacement::fitScale_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("client");
    QTest::addColumn<double>("scale");

    // The frame is openbox's: 1 px at the sides and bottom, a 20 px title.
    const QSize black(935, 793);
    QTest::newRow("fits: as laid out") << QRect(0, 0, 1920, 1080) << black << 1.0;
    QTest::newRow("fits exactly, frame included") << QRect(0, 0, 937, 814) << black << 1.0;
    QTest::newRow("one pixel short") << QRect(0, 0, 937, 813) << black << 792.0 / 793;
    QTest::newRow("1024 x 768: by the height") << QRect(0, 0, 1024, 768) << black << 747.0 / 793;
    QTest::newRow("1280 x 720") << QRect(0, 0, 1280, 720) << black << 699.0 / 793;
    QTest::newRow("a panel's strut takes 40 px") << QRect(0, 0, 1366, 728) << black << 707.0 / 793;
    QTest::newRow("narrow: by the width") << QRect(0, 0, 800, 1000) << black << 798.0 / 935;
    QTest::newRow("second screen, panel on top") << QRect(1366, 30, 1280, 690) << black << 669.0 / 793;
    QTest::newRow("1024 x 600: no smaller than legible") << QRect(0, 0, 1024, 600) << black << kSmallestScale;
    QTest::newRow("yellow quiz on 1280 x 720") << QRect(0, 0, 1280, 720) << QSize(966, 579) << 1.0;
    QTest::newRow("no layout size") << QRect(0, 0, 640, 480) << QSize() << 1.0;
}

void TestPlacement::fitScale()
{
    QFETCH(QRect, available);
    QFETCH(QSize, client);
    QFETCH(double, scale);
    // These margins must stay the ones the rows were worked out with. QCOMPARE compares doubles
    // with a tolerance, so the quotients need not match to the last bit.
    QCOMPARE(FitScale(available, client, QMargins(1, 20, 1, 1)), scale);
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
    // Placing goes on until the window is active, so the later checks on a user's move make sense
    // only after this wait.
    QTRY_VERIFY(window.isActiveWindow());
    QVERIFY(window.frameGeometry() != window.geometry());  // framed
    if (!outerSize.isEmpty()) {
        QTRY_COMPARE(window.frameGeometry().size(), outerSize);
    }
    QTRY_COMPARE(window.frameGeometry().topLeft(), Expected(&window));

    // Placed and active: a move from here on is the user's, until the next show.
    window.move(10, 20);
    // Gives a late placement time to arrive; it would pull the window back from (10, 20) and fail
    // the next check.
    QTest::qWait(50);
    QCOMPARE(window.pos(), QPoint(10, 20));
    // Hiding and showing starts the placing afresh, so the user's position must not survive it.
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
    // The cast gives both branches the type Edition&, so the reference binds to one of the two
    // locals without a copy.
    Edition& edition = yellow ? static_cast<Edition&>(yellowEdition) : black;
    // The first question's photographs larger than any slot, so each slot
    // shows one decoded for it.
    for (int folder = 0; folder < kFolderCount; ++folder) {
        if (IsPictureAvailable(0, folder)) {
            // Written before the Run is built, because the first question's pictures are already
            // decoded while it is being made.
            WriteFlatJpeg(photos_->Path(PicturePath(folder, 0)), PhotoColour(folder, 0), QSize(1600, 1200));
        }
    }
    Run run(edition);
    const QRect available = run.form2->screen()->availableGeometry();
    // Proves that the configuration from main took effect; the later size checks would mean little
    // on another screen.
    QCOMPARE(available.size(), screenSize);

    // The start window fits every screen: as its layout gives it.
    QVERIFY(QTest::qWaitForWindowExposed(run.form2.get()));
    QVERIFY(run.form2->frameGeometry() != run.form2->geometry());  // framed
    QTRY_COMPARE(run.form2->frameGeometry().topLeft(), Expected(run.form2.get()));
    QCOMPARE(run.form2->size(), edition.StartLayout().clientSize);
    QVERIFY(available.contains(run.form2->frameGeometry()));

    QVERIFY(run.Play());
    QTRY_COMPARE(run.form1->frameGeometry().topLeft(), Expected(run.form1.get()));
    const QRect frame = run.form1->frameGeometry();
    const QRect client = run.form1->geometry();
    // The largest scale at which the layout fits in its frame, never above 1.
    const QSize layout = edition.QuizLayout().clientSize;
    // Frame minus client is what the window frame adds. With 21 pixels of it, a layout 793 high on
    // a screen 768 high gets 747 / 793, about 0.94. The scale is worked out here without FitScale,
    // so a mistake there shows.
    const double scale = std::min({1.0, double(available.width() - (frame.width() - client.width())) / layout.width(),
                                   double(available.height() - (frame.height() - client.height())) / layout.height()});
    QCOMPARE(client.size(), QSize(qRound(layout.width() * scale), qRound(layout.height() * scale)));
    QVERIFY2(available.contains(frame), qPrintable(QStringLiteral("frame %1,%2 %3 x %4 at scale %5")
                                                       .arg(frame.x())
                                                       .arg(frame.y())
                                                       .arg(frame.width())
                                                       .arg(frame.height())
                                                       .arg(scale)));

    const qreal ratio = run.form1->devicePixelRatioF();
    // The decode sizes below depend on this ratio. Skipping ends the row here, so the result view
    // is not checked in that case either.
    if (!qFuzzyCompare(ratio, run.form1->screen()->devicePixelRatio())) {
        // Qt 6.8's offscreen windows take their screen's ratio only at times;
        // the desktop suite decodes at 150 % and 200 % on a real X server.
        QSKIP("this Qt's offscreen windows do not take their screen's device pixel ratio");
    }
    for (int folder = 0; folder < kSlotCount; ++folder) {
        const PictureBox* slot = run.quiz().slotBoxes[folder];
        if (!slot->isVisible()) {
            continue;
        }
        // The available area is in screen coordinates, so the slot's rectangle has to be mapped
        // before the two are compared.
        const QRect onScreen(slot->mapToGlobal(QPoint(0, 0)), slot->size());
        QVERIFY2(available.contains(onScreen), qPrintable(slot->objectName()));
        if (!IsPictureAvailable(0, folder)) {
            continue;  // the placeholder, decoded once for the largest slot
        }
        // Decoded for the slot at its scaled size, in device pixels.
        const QSize box = (QSizeF(slot->size()) * ratio).toSize();
        const QSize picture = slot->Picture().size();
        // A picture fitted to its box exceeds neither side and touches at least one. Being smaller
        // on both would mean it was decoded for another size.
        QVERIFY2(picture.width() <= box.width() && picture.height() <= box.height()
                     && (picture.width() == box.width() || picture.height() == box.height()),
                 qPrintable(QStringLiteral("%1: %2 x %3 for a box of %4 x %5")
                                .arg(slot->objectName())
                                .arg(picture.width())
                                .arg(picture.height())
                                .arg(box.width())
                                .arg(box.height())));
    }
    const auto* hint = run.form1->findChild<QLabel*>(QStringLiteral("Label2"));
    if (!yellow) {  // the yellow hint lies on the cover
        QVERIFY(hint->isVisible());
        QVERIFY(available.contains(QRect(hint->mapToGlobal(QPoint(0, 0)), hint->size())));
        // The small addition keeps a product that should be a whole number from falling to the one
        // below. At a scale of 0.942 the product is 15.07 and the font gets 15 pixels.
        QCOMPARE(hint->font().pixelSize(), int(std::floor(16 * scale + 1e-6)));
        QVERIFY(hint->fontMetrics().horizontalAdvance(hint->text()) <= hint->width());
    }
    const QPushButton* answer = run.quiz().BitBtn1;
    QVERIFY(available.contains(QRect(answer->mapToGlobal(QPoint(0, 0)), answer->size())));

    // The result view, at the end of the game.
    QTRY_VERIFY_WITH_TIMEOUT(answer->isEnabled(), 2 * YellowEdition::kCoverMilliseconds);
    // Thirteen answers make a complete game, after which the start window comes back with the
    // result.
    for (int question = 1; question <= 13; ++question) {
        QVERIFY(run.Answer(run.CurrentName()));
    }
    QCOMPARE(run.form2->view(), TForm2::View::Result);
    QTRY_COMPARE(run.form2->frameGeometry().topLeft(), Expected(run.form2.get()));
    QVERIFY(available.contains(run.form2->frameGeometry()));
}

void TestPlacement::sameCentreGameAfterGame()
{
    BlackEdition edition;
    Run run(edition);
    QVERIFY(QTest::qWaitForWindowExposed(run.form2.get()));
    QTRY_COMPARE(run.form2->frameGeometry().topLeft(), Expected(run.form2.get()));
    // The first position is kept as a fixed mark, so a small shift per game would add up and show.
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
                    // The starting slot moves on with each question, so the views are spread over
                    // the slots.
                    QTest::mouseClick(run.quiz().slotBoxes[(question + view) % kSlotCount], Qt::LeftButton);
                    QVERIFY(run.form2->windowState() & Qt::WindowMaximized);
                    QTest::mouseClick(run.start().Image1, Qt::LeftButton);
                    QVERIFY(!run.form2->isVisible());
                    // Stands for the window manager, which would activate the quiz window once the
                    // view above it is gone.
                    run.form1->activateWindow();
                    QVERIFY(run.WaitForActivation());
                }
            }
            QVERIFY(run.Answer(run.CurrentName()));
        }
        QCOMPARE(run.form2->view(), TForm2::View::Result);
        QTRY_COMPARE(run.form2->frameGeometry().size(), QSize(392, 183));
        QTRY_COMPARE(run.form2->frameGeometry().topLeft(), Expected(run.form2.get()));
        // The centre is checked above; this also bounds how far the frame may have climbed from
        // where the first game began, 20 pixels at most.
        QVERIFY2(run.form2->frameGeometry().top() >= difficultyAt.y() - 20,
                 qPrintable(QStringLiteral("game %1, after %2 views").arg(game).arg(views)));
        QTRY_VERIFY(run.form2->isActiveWindow());
        QTest::mouseClick(run.start().Button3, Qt::LeftButton);  // "Znovu"
        QCOMPARE(run.form2->view(), TForm2::View::Difficulty);
    }
    // 8 games of 5 questions with 8 views each make 320, which proves that no loop ended early.
    QCOMPARE(views, 320);
}

// A small screen whose windows get a frame, as under a window manager.
int main(int argc, char** argv)
{
#ifdef Q_OS_WIN
    // The platform's options are split at colons, a drive's too: the
    // configuration is named relative to the working folder.
    QTemporaryDir dir(QStringLiteral("screen-XXXXXX"));
#else
    QTemporaryDir dir;
#endif
    QFile config(dir.filePath(QStringLiteral("screen.json")));
    if (!config.open(QIODevice::WriteOnly)) {
        std::fputs("cannot write the screen configuration\n", stderr);
        return 1;
    }
    const QString wanted = qEnvironmentVariable("ZRNOMAT_TEST_SCREEN");
    if (!wanted.isEmpty()) {
        const QStringList parts = wanted.split(QRegularExpression(QStringLiteral("[x@]")));
        screenSize = QSize(parts.value(0).toInt(), parts.value(1).toInt());
        screenRatio = parts.size() > 2 ? parts[2].toDouble() : 1.0;
    }
    config.write(QStringLiteral(R"({"windowFrameMargins": true,
        "screens": [{"name": "classroom", "x": 0, "y": 0, "width": %1, "height": %2,
                     "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": %3}]})")
                     .arg(screenSize.width())
                     .arg(screenSize.height())
                     .arg(screenRatio)
                     .toUtf8());
    config.close();
#ifdef Q_OS_WIN
    const QByteArray platform = "offscreen:configfile=" + QFile::encodeName(QDir().relativeFilePath(config.fileName()));
#else
    const QByteArray platform = "offscreen:configfile=" + QFile::encodeName(config.fileName());
#endif
    qputenv("QT_QPA_PLATFORM", platform);

    QApplication app(argc, argv);
    TestPlacement test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_placement.moc"
