// SPDX-License-Identifier: GPL-3.0-or-later
// What the desktop matches a window by: its WM_CLASS (from the application
// name) against the menu entry's StartupWMClass=, and its icon.
#include "editions/black/blackedition.h"
#include "editions/yellow/yellowedition.h"
#include "windows/startup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace zrnomat;

namespace {

// The index an installed hicolor theme has (from hicolor-icon-theme); the
// icons themselves stay where the build drew them.
bool WriteHicolorIndex(const QString& iconsDir)
{
    QByteArray index = "[Icon Theme]\nName=Hicolor\nDirectories=";
    QByteArray sections;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QByteArray dir = QByteArray::number(size) + 'x' + QByteArray::number(size) + "/apps";
        index += dir + ',';
        sections += "\n[" + dir + "]\nSize=" + QByteArray::number(size) + "\nContext=Applications\nType=Threshold\n";
    }
    QDir().mkpath(iconsDir + QStringLiteral("/hicolor"));
    QFile file(iconsDir + QStringLiteral("/hicolor/index.theme"));
    return file.open(QIODevice::WriteOnly) && file.write(index + '\n' + sections) > 0;
}

}  // namespace

class TestDesktopIdentity : public QObject {
    Q_OBJECT

private slots:
    void identity_data();
    void identity();
};

void TestDesktopIdentity::identity_data()
{
    QTest::addColumn<bool>("yellow");
    QTest::addColumn<bool>("themeInstalled");

    QTest::newRow("yellow, icon theme installed") << true << true;
    QTest::newRow("yellow, no icon theme") << true << false;
    QTest::newRow("black, icon theme installed") << false << true;
    QTest::newRow("black, no icon theme") << false << false;
}

void TestDesktopIdentity::identity()
{
    QFETCH(bool, yellow);
    QFETCH(bool, themeInstalled);

    QTemporaryDir index;
    QVERIFY(index.isValid());
    QVERIFY(WriteHicolorIndex(index.path()));
    // The offscreen platform names no theme; the xcb one falls back to hicolor.
    QIcon::setThemeName(QStringLiteral("hicolor"));
    QStringList searchPaths{index.path()};
    if (themeInstalled) {
        searchPaths << QStringLiteral(ZRNOMAT_ICON_THEME_DIR);
    }
    QIcon::setThemeSearchPaths(searchPaths);
    std::unique_ptr<Edition> edition;
    if (yellow) {
        edition = std::make_unique<YellowEdition>();
    } else {
        edition = std::make_unique<BlackEdition>();
    }
    ApplyDesktopIdentity(*edition);

    const QString id = QString::fromUtf8(edition->DesktopId());
    QCOMPARE(QApplication::applicationName(), id);
    QCOMPARE(QGuiApplication::desktopFileName(), id);

    const QIcon icon = QApplication::windowIcon();
    const QList<QSize> sizes = icon.availableSizes();
    if (themeInstalled) {
        // Every size the theme has, so a panel need not scale one.
        QVERIFY2(sizes.contains(QSize(16, 16)) && sizes.contains(QSize(256, 256)), qPrintable(icon.name()));
    } else {
        QCOMPARE(sizes, QList<QSize>{QSize(64, 64)});
    }
    // The edition's own icon, not the other one's.
    const QColor mean = icon.pixmap(32, 32)
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32)
                            .scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .pixelColor(0, 0);
    if (yellow) {
        QVERIFY2(mean.red() > 150 && mean.green() > 130 && mean.blue() < 110, qPrintable(mean.name()));
    } else {
        QVERIFY2(mean.lightness() < 110, qPrintable(mean.name()));
    }
}

QTEST_MAIN(TestDesktopIdentity)
#include "tst_desktopidentity.moc"
