// SPDX-License-Identifier: GPL-3.0-or-later
#include "photos/picturefit.h"
#include "windows/picturebox.h"

#include <QSignalSpy>
#include <QTest>

using namespace zrnomat;

// Checks how large a picture is shown, where its box paints it, which mouse actions count as a
// click and what the box keeps of the picture last set. The sizing test calls ShownSize directly,
// while the others build a PictureBox and read back grabbed pixels, signal counts or its
// accessors. For a test with a _data slot, Qt Test runs that slot first and then the test once per
// row, so the column names must match the QFETCH names. Enums travel through the tables as int and
// are cast back in the test.
class TestPictureBox : public QObject {
    Q_OBJECT

private slots:
    void shownSize_data();
    void shownSize();
    void drawsWhereItsAnchorSays_data();
    void drawsWhereItsAnchorSays();
    void clicksOnReleaseInside();
    void holdsThePictureLastLoaded();
};

// Rows of test data stay a row a line.
// clang-format off
void TestPictureBox::shownSize_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<int>("showAs");
    QTest::addColumn<QSize>("shown");

    const int fit = static_cast<int>(ShowAs::FitInside);
    // The width decides: 233 / 1200 is about 0.194, and 900 times that is 174.75, rounded to 175.
    QTest::newRow("landscape shrunk to width") << QSize(1200, 900) << QSize(233, 233) << fit << QSize(233, 175);
    // Both sides are too large and the smaller ratio wins: 449 / 1488 is about 0.3017 against 601
    // / 1984, about 0.3029. The height becomes 598.7, rounded to 599.
    QTest::newRow("portrait shrunk to height") << QSize(1488, 1984) << QSize(449, 601) << fit << QSize(449, 599);
    QTest::newRow("small one never enlarged") << QSize(40, 30) << QSize(233, 233) << fit << QSize(40, 30);
    QTest::newRow("exactly the box") << QSize(233, 233) << QSize(233, 233) << fit << QSize(233, 233);
    // The height fits already but must shrink with the width: 100 * 233 / 300 is 77.7, rounded to
    // 78.
    QTest::newRow("one side too large") << QSize(300, 100) << QSize(233, 233) << fit << QSize(233, 78);
    QTest::newRow("stretched, even when small") << QSize(40, 30) << QSize(969, 585)
                                                << static_cast<int>(ShowAs::Fill) << QSize(969, 585);
    QTest::newRow("natural size, cropped by the box") << QSize(181, 269) << QSize(121, 201)
                                                      << static_cast<int>(ShowAs::Natural) << QSize(181, 269);
}
// clang-format on

void TestPictureBox::shownSize()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, box);
    QFETCH(int, showAs);
    QFETCH(QSize, shown);
    QCOMPARE(ShownSize(picture, box, static_cast<ShowAs>(showAs)), shown);
}

// clang-format off
void TestPictureBox::drawsWhereItsAnchorSays_data()
{
    QTest::addColumn<int>("anchor");
    QTest::addColumn<QPoint>("red");
    QTest::addColumn<QPoint>("empty");
    // A 40 x 20 picture in a 100 x 100 box.
    QTest::newRow("centred") << static_cast<int>(Anchor::Centre) << QPoint(50, 50) << QPoint(5, 5);
    // At the top left the picture covers x 0 to 39 and y 0 to 19; centred it covers x 30 to 69 and
    // y 40 to 59. The two probe points therefore swap their colours.
    QTest::newRow("top left") << static_cast<int>(Anchor::TopLeft) << QPoint(5, 5) << QPoint(50, 50);
}
// clang-format on

void TestPictureBox::drawsWhereItsAnchorSays()
{
    QFETCH(int, anchor);
    QFETCH(QPoint, red);
    QFETCH(QPoint, empty);

    QWidget parent;
    parent.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::blue);
    parent.setPalette(palette);
    PictureBox box(&parent);
    // The box lies at the parent's origin, so a probe point means the same pixel in the box and in
    // the grabbed image.
    box.setGeometry(0, 0, 100, 100);
    box.SetAnchor(static_cast<Anchor>(anchor));
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    box.SetPicture(picture);

    // Grabbing the parent renders its child too, so one image shows both the picture and what is
    // left unpainted.
    const QImage shot = parent.grab(QRect(0, 0, 100, 100)).toImage();
    QCOMPARE(shot.pixelColor(red), QColor(Qt::red));
    // Around the picture the parent shows through.
    QCOMPARE(shot.pixelColor(empty), QColor(Qt::blue));
}

void TestPictureBox::clicksOnReleaseInside()
{
    PictureBox box;
    box.resize(50, 50);
    // The spy is not cleared between steps, so the expected counts below are running totals.
    QSignalSpy clicks(&box, &PictureBox::clicked);

    QTest::mousePress(&box, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(clicks.count(), 0);
    QTest::mouseRelease(&box, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(clicks.count(), 1);

    // Dragged out before the release: no click, as with a button.
    QTest::mousePress(&box, Qt::LeftButton, {}, QPoint(10, 10));
    // The point (80, 80) lies outside the 50 x 50 box.
    QTest::mouseRelease(&box, Qt::LeftButton, {}, QPoint(80, 80));
    QCOMPARE(clicks.count(), 1);

    QTest::mouseClick(&box, Qt::RightButton, {}, QPoint(10, 10));
    QCOMPARE(clicks.count(), 1);
}

void TestPictureBox::holdsThePictureLastLoaded()
{
    PictureBox box;
    QImage first(10, 10, QImage::Format_RGB32);
    first.fill(Qt::green);
    // The path serves as a label beside the image; the test creates no such file.
    box.SetPicture(first, QStringLiteral("obr/0/0.jpg"));
    QCOMPARE(box.Source(), QStringLiteral("obr/0/0.jpg"));
    box.ClearPicture();
    QVERIFY(box.Picture().isNull());
    QVERIFY(box.Source().isEmpty());
}

QTEST_MAIN(TestPictureBox)
#include "tst_picturebox.moc"
