// SPDX-License-Identifier: GPL-3.0-or-later
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kNoDesktop = QString::fromUtf8(
    "Zrnomat potřebuje grafické prostředí (X11 nebo Wayland), ale žádné se nepodařilo otevřít: "
    "spusťte ho z pracovní plochy.\n");

// The caller's environment without any trace of a display, plus `extra`.
QProcessEnvironment Stripped(const QStringList& extra)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"}) {
        environment.remove(QLatin1String(name));
    }
    for (const QString& assignment : extra) {
        const qsizetype at = assignment.indexOf(QLatin1Char('='));
        environment.insert(assignment.left(at), assignment.mid(at + 1));
    }
    return environment;
}

void AddPrograms(const char* situation, const QStringList& environment)
{
    for (const auto& [edition, program] :
         {std::pair{"yellow", ZRNOMAT_YELLOW_PROGRAM}, {"black", ZRNOMAT_BLACK_PROGRAM}}) {
        QTest::addRow("%s, %s", edition, situation) << QString::fromUtf8(program) << environment;
    }
}

}  // namespace

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void withoutDisplay_data();
    void withoutDisplay();
    void offscreenStillStarts_data();
    void offscreenStillStarts();
    void readsNoVariableOfOurs_data();
    void readsNoVariableOfOurs();
};

void TestStartup::withoutDisplay_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("environment");

    AddPrograms("no display at all", {});
    // No X server runs on this number; libxcb would only look for its socket.
    AddPrograms("a display that does not open", {QStringLiteral("DISPLAY=:64999")});
    AddPrograms("X11 asked for, no display", {QStringLiteral("QT_QPA_PLATFORM=xcb")});
    // Neither a Wayland socket nor XWayland's DISPLAY.
    AddPrograms("Wayland session without XWayland",
                {QStringLiteral("XDG_SESSION_TYPE=wayland"), QStringLiteral("WAYLAND_DISPLAY=wayland-64999")});
}

void TestStartup::withoutDisplay()
{
    QFETCH(QString, program);
    QFETCH(QStringList, environment);

    QTemporaryDir cwd;
    QProcess process;
    process.setWorkingDirectory(cwd.path());
    process.setProcessEnvironment(Stripped(environment));
    process.start(program, {});
    QVERIFY2(process.waitForFinished(60000), "still running without a display");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()), kNoDesktop);
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
}

void TestStartup::offscreenStillStarts_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("environment");

    AddPrograms("offscreen", {QStringLiteral("QT_QPA_PLATFORM=offscreen")});
}

// The check must not stand in the way of a platform that needs no display.
void TestStartup::offscreenStillStarts()
{
    QFETCH(QString, program);
    QFETCH(QStringList, environment);

    QTemporaryDir cwd;
    // A runtime directory of its own: a quiz the user runs meanwhile would
    // take this start for its second one.
    QTemporaryDir runtime;
    QProcess process;
    process.setWorkingDirectory(cwd.path());
    process.setProcessEnvironment(
        Stripped(environment + QStringList{QStringLiteral("XDG_RUNTIME_DIR=") + runtime.path()}));
    process.start(program, {});
    QVERIFY(process.waitForStarted());
    // The quiz runs until it is closed: still running is the pass.
    const bool ended = process.waitForFinished(3000);
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    QVERIFY2(!ended, qPrintable(errors));
    QVERIFY(!errors.contains(kNoDesktop));
}

void TestStartup::readsNoVariableOfOurs_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("environment");

    AddPrograms("as shipped", {});
}

// A variable the program read would be named in it: the test hook, or any
// other switch of ours, belongs to the test builds alone.
void TestStartup::readsNoVariableOfOurs()
{
    QFETCH(QString, program);

    QFile file(program);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("ZRNOMAT_"));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
