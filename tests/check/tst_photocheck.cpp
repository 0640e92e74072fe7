#include "catalogue.h"
#include "checkcommand.h"
#include "jpegwriter.h"
#include "photocheck.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace zrnomat;

namespace {

QByteArray SmallJpeg()
{
    QImage image(48, 36, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixel(x, y, qRgb(x * 5, y * 7, (x + y) * 3));
        }
    }
    return EncodeJpeg(image);
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// One change to a complete folder: "remove P", "photo P", "truncated P",
// "text P" (not a JPEG) or "rename P NEW".
bool Apply(const QDir& base, const QString& change)
{
    const QStringList words = change.split(u' ');
    const QString& verb = words.at(0);
    const QString path = base.filePath(words.at(1));
    if (verb == QStringLiteral("remove")) {
        return QFile::remove(path);
    }
    if (verb == QStringLiteral("photo")) {
        return WriteFile(path, SmallJpeg());
    }
    if (verb == QStringLiteral("truncated")) {
        const QByteArray photo = SmallJpeg();
        return WriteFile(path, photo.left(photo.size() / 2));
    }
    if (verb == QStringLiteral("text")) {
        return WriteFile(path, QByteArrayLiteral("Tady měla být fotografie ovsa.\n"));
    }
    if (verb == QStringLiteral("rename")) {
        return QFileInfo(path).dir().rename(QFileInfo(path).fileName(), words.at(2));
    }
    return false;
}

// Every photograph the catalogue asks for, plus the placeholder.
void WriteCompleteFolder(const QString& base)
{
    for (int folder = 0; folder < kFolderCount; ++folder) {
        for (int item = 0; item < kItemCount; ++item) {
            if (IsPictureAvailable(item, folder)) {
                QVERIFY(WriteFile(base + u'/' + QString::fromStdString(PicturePath(folder, item)), SmallJpeg()));
            }
        }
    }
    QVERIFY(WriteFile(base + u'/' + QString::fromStdString(PlaceholderPath()), SmallJpeg()));
}

template <typename Entries>
auto FindPath(const Entries& entries, const QString& path)
{
    return std::find_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.path == path; });
}

QString Species(int item)
{
    return QString::fromUtf8(ItemNames[item].data(), static_cast<qsizetype>(ItemNames[item].size()));
}

}  // namespace

enum class Finding { None, Fault, Misnamed, Extra, Placeholder };

Q_DECLARE_METATYPE(Finding)
Q_DECLARE_METATYPE(LoadError)

class TestPhotoCheck : public QObject {
    Q_OBJECT

private slots:
    void folder_data();
    void folder();
    void reportNamesSpecies();
    void rankingsCoverTheLargest();
    void arguments_data();
    void arguments();
    void program_data();
    void program();
    void programChecksWorkingDirectory();
};

void TestPhotoCheck::folder_data()
{
    QTest::addColumn<QStringList>("changes");  // applied to a complete folder, see Apply()
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<Finding>("finding");      // the finding the row is about
    QTest::addColumn<QString>("path");         // its path
    QTest::addColumn<LoadError>("error");      // for a fault or the placeholder
    QTest::addColumn<QString>("renameTo");     // for a misnamed entry
    QTest::addColumn<QString>("reportLine");   // part of one line of the report

    const auto none = LoadError::None;
    QTest::newRow("complete") << QStringList{} << 0 << Finding::None << QString() << none << QString()
                              << QStringLiteral("V pořádku: kvíz ukáže všech 43 fotografií i zástupný obrázek.");
    QTest::newRow("one missing") << QStringList{"remove obr/6/12.jpg"} << 1 << Finding::Fault << "obr/6/12.jpg"
                                 << LoadError::Missing << QString()
                                 << QStringLiteral("obr/6/12.jpg – Kukuřice pukancová: ");
    QTest::newRow("truncated") << QStringList{"truncated obr/1/1.jpg"} << 1 << Finding::Fault << "obr/1/1.jpg"
                               << LoadError::Damaged << QString() << QStringLiteral("obr/1/1.jpg – Ječmen dvouřadý: ");
    QTest::newRow("text named .jpg") << QStringList{"text obr/3/3.jpg"} << 1 << Finding::Fault << "obr/3/3.jpg"
                                     << LoadError::NotJpeg << QString() << QStringLiteral("obr/3/3.jpg – Oves: ");
    QTest::newRow("5.JPG") << QStringList{"rename obr/0/5.jpg 5.JPG"} << 1 << Finding::Misnamed << "obr/0/5.JPG"
                           << none << "5.jpg"
                           << QStringLiteral("obr/0/5.JPG – Pšenice ozimá osinatá: přejmenujte na „5.jpg“");
    QTest::newRow("5.jpeg") << QStringList{"rename obr/0/5.jpg 5.jpeg"} << 1 << Finding::Misnamed << "obr/0/5.jpeg"
                            << none << "5.jpg"
                            << QStringLiteral("obr/0/5.jpeg – Pšenice ozimá osinatá: přejmenujte na „5.jpg“");
    QTest::newRow("05.jpg") << QStringList{"rename obr/0/5.jpg 05.jpg"} << 1 << Finding::Misnamed << "obr/0/05.jpg"
                            << none << "5.jpg"
                            << QStringLiteral("obr/0/05.jpg – Pšenice ozimá osinatá: přejmenujte na „5.jpg“");
    QTest::newRow("7.jpg.jpg") << QStringList{"rename obr/4/7.jpg 7.jpg.jpg"} << 1 << Finding::Misnamed
                               << "obr/4/7.jpg.jpg" << none << "7.jpg"
                               << QStringLiteral("obr/4/7.jpg.jpg – Žito seté: přejmenujte na „7.jpg“");
    QTest::newRow("folder Obr") << QStringList{"rename obr Obr"} << 1 << Finding::Misnamed << "Obr" << none << "obr"
                                << QStringLiteral("Složka se jmenuje „Obr“, kvíz ale hledá „obr“");
    QTest::newRow("folder OBR") << QStringList{"rename obr OBR"} << 1 << Finding::Misnamed << "OBR" << none << "obr"
                                << QStringLiteral("CHYBA: složka se jmenuje „OBR“ místo „obr“.");
    QTest::newRow("folder 03") << QStringList{"rename obr/3 03"} << 1 << Finding::Misnamed << "obr/03" << none << "3"
                               << QStringLiteral("obr/03: přejmenujte na „3“");
    QTest::newRow("no photograph expected") << QStringList{"photo obr/2/5.jpg"} << 0 << Finding::Extra
                                            << "obr/2/5.jpg" << none << QString()
                                            << QStringLiteral("obr/2/5.jpg – Pšenice ozimá osinatá: ve složce 2 "
                                                              "tento druh fotografii nemá");
    QTest::newRow("look-alike beside the right file") << QStringList{"photo obr/0/5.JPG"} << 0 << Finding::Extra
                                                      << "obr/0/5.JPG" << none << QString()
                                                      << QStringLiteral("kvíz čte „5.jpg“, tento soubor ne");
    QTest::newRow("unknown species") << QStringList{"photo obr/6/13.jpg"} << 0 << Finding::Extra << "obr/6/13.jpg"
                                     << none << QString() << QStringLiteral("druh číslo 13 kvíz nezná");
    QTest::newRow("missing placeholder") << QStringList{"remove obr/neni.jpg"} << 1 << Finding::Placeholder
                                         << QString() << LoadError::Missing << QString()
                                         << QStringLiteral("černé vydání bez něj hlásí chybu u každé otázky");
    QTest::newRow("damaged placeholder") << QStringList{"truncated obr/neni.jpg"} << 1 << Finding::Placeholder
                                         << QString() << LoadError::Damaged << QString()
                                         << QStringLiteral("zástupný obrázek neni.jpg je vadný");
    QTest::newRow("NENI.JPG") << QStringList{"rename obr/neni.jpg NENI.JPG"} << 1 << Finding::Misnamed
                              << "obr/NENI.JPG" << none << "neni.jpg"
                              << QStringLiteral("obr/NENI.JPG: přejmenujte na „neni.jpg“");
}

void TestPhotoCheck::folder()
{
    QFETCH(QStringList, changes);
    QFETCH(int, exitStatus);
    QFETCH(Finding, finding);
    QFETCH(QString, path);
    QFETCH(LoadError, error);
    QFETCH(QString, renameTo);
    QFETCH(QString, reportLine);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WriteCompleteFolder(dir.path());
    for (const QString& change : changes) {
        QVERIFY2(Apply(QDir(dir.path()), change), qPrintable(change));
    }

    const PhotoCheck check = CheckPhotoFolder(dir.path());
    QCOMPARE(check.wantedCount, 43);
    QCOMPARE(check.quizShowsEverything() ? 0 : 1, exitStatus);

    // Only the finding the row is about, so a stray verdict elsewhere shows.
    if (finding != Finding::Fault && finding != Finding::Misnamed) {
        QVERIFY2(check.faults.empty(), qPrintable(check.faults.empty() ? QString() : check.faults.front().path));
    }
    QCOMPARE(check.misnamed.empty(), finding != Finding::Misnamed);
    QCOMPARE(check.extras.empty(), finding != Finding::Extra);
    if (finding == Finding::Placeholder) {
        QCOMPARE(check.placeholderError, error);
    } else if (finding != Finding::Misnamed) {
        QCOMPARE(check.placeholderError, LoadError::None);
    }
    if (finding == Finding::Fault) {
        QCOMPARE(check.faults.size(), std::size_t(1));
        QCOMPARE(check.faults.front().path, path);
        QCOMPARE(check.faults.front().error, error);
        QVERIFY(!check.faults.front().reason.isEmpty());
    } else if (finding == Finding::Misnamed) {
        const auto misnamed = FindPath(check.misnamed, path);
        QVERIFY2(misnamed != check.misnamed.end(), qPrintable(path));
        QCOMPARE(misnamed->renameTo, renameTo);
    } else if (finding == Finding::Extra) {
        QVERIFY2(FindPath(check.extras, path) != check.extras.end(), qPrintable(path));
    }

    const QString report = FormatCheckReport(check, dir.path());
    QVERIFY2(report.contains(reportLine), qPrintable(report));
    QCOMPARE(report.trimmed().section(u'\n', -1).startsWith(QStringLiteral("CHYBA")), exitStatus != 0);
}

void TestPhotoCheck::reportNamesSpecies()
{
    // A fault line carries the quiz's own reason, so the teacher reads what
    // the error box would say.
    QTemporaryDir dir;
    WriteCompleteFolder(dir.path());
    QVERIFY(QFile::remove(dir.filePath("obr/5/7.jpg")));
    const PhotoCheck check = CheckPhotoFolder(dir.path());
    QCOMPARE(check.faults.size(), std::size_t(1));
    const LoadResult quiz = LoadJpegFile(dir.filePath("obr/5/7.jpg"), DecodeRequest{kCheckBox});
    QCOMPARE(check.faults.front().reason, quiz.reason);
    QVERIFY(FormatCheckReport(check, dir.path())
                .contains(QStringLiteral("obr/5/7.jpg – %1: %2").arg(Species(7), quiz.reason)));
}

void TestPhotoCheck::rankingsCoverTheLargest()
{
    QTemporaryDir dir;
    WriteCompleteFolder(dir.path());
    QImage big(900, 700, QImage::Format_RGB32);
    for (int y = 0; y < big.height(); ++y) {
        for (int x = 0; x < big.width(); ++x) {
            big.setPixel(x, y, qRgb((x * y) % 256, (x ^ y) % 256, (x * 13 + y * 7) % 256));
        }
    }
    QVERIFY(WriteJpegFile(big, dir.filePath("obr/2/8.jpg")));

    const PhotoCheck check = CheckPhotoFolder(dir.path(), 3);
    QCOMPARE(check.largest.size(), std::size_t(3));
    QCOMPARE(check.slowest.size(), std::size_t(3));
    QCOMPARE(check.largest.front().path, QStringLiteral("obr/2/8.jpg"));
    QCOMPARE(check.largest.front().item, 8);
    QVERIFY(check.largest.front().bytes >= check.largest.back().bytes);
    QVERIFY(check.slowest.front().decodeNs >= check.slowest.back().decodeNs);
    QVERIFY(FormatCheckReport(check, dir.path()).contains(QStringLiteral("obr/2/8.jpg – %1").arg(Species(8))));
}

void TestPhotoCheck::arguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QString>("stderrPart");

    QTest::newRow("unknown option") << QStringList{"--fix"} << 2 << QStringLiteral("neznámý přepínač „--fix“");
    QTest::newRow("two folders") << QStringList{".", "."} << 2 << QStringLiteral("nejvýš jednu složku");
    QTest::newRow("no such folder") << QStringList{"/nonexistent/zrnomat"} << 2 << QStringLiteral("neexistuje");
    QTest::newRow("folder after --") << QStringList{"--", "-x"} << 2 << QStringLiteral("složka „-x“ neexistuje");
}

void TestPhotoCheck::arguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitStatus);
    QFETCH(QString, stderrPart);

    QString outText;
    QString errText;
    QTextStream out(&outText);
    QTextStream err(&errText);
    QCOMPARE(RunCheckCommand(arguments, out, err), exitStatus);
    out.flush();
    err.flush();
    QVERIFY2(errText.contains(stderrPart), qPrintable(errText));
    QVERIFY(outText.isEmpty());
}

void TestPhotoCheck::program_data()
{
    QTest::addColumn<QString>("fault");  // empty: the complete folder
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QString>("outputPart");

    QTest::newRow("complete") << QString() << QStringList{"@"} << 0 << QStringLiteral("V pořádku");
    QTest::newRow("missing photograph") << "obr/2/0.jpg" << QStringList{"@"} << 1
                                        << QStringLiteral("obr/2/0.jpg – Čirok");
    QTest::newRow("two folders") << QString() << QStringList{"@", "@"} << 2 << QStringLiteral("nejvýš jednu složku");
    QTest::newRow("unknown option") << QString() << QStringList{"-v"} << 2 << QStringLiteral("neznámý přepínač");
    QTest::newRow("help") << QString() << QStringList{"--help"} << 0 << QStringLiteral("Návratový kód:");
}

void TestPhotoCheck::program()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitStatus);
    QFETCH(QString, outputPart);

    QTemporaryDir dir;
    WriteCompleteFolder(dir.path());
    if (!fault.isEmpty()) {
        QVERIFY(QFile::remove(dir.filePath(fault)));
    }
    arguments.replaceInStrings(QStringLiteral("@"), dir.path());

    QProcess process;
    process.start(QStringLiteral(ZRNOMAT_CHECK_EXE), arguments);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QString output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    QVERIFY2(output.contains(outputPart), qPrintable(output));
    QCOMPARE(process.exitCode(), exitStatus);
}

void TestPhotoCheck::programChecksWorkingDirectory()
{
    QTemporaryDir dir;
    WriteCompleteFolder(dir.path());
    QVERIFY(QFile::remove(dir.filePath("obr/neni.jpg")));

    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.start(QStringLiteral(ZRNOMAT_CHECK_EXE), {});
    QVERIFY(process.waitForFinished(60000));
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(output.contains(QStringLiteral("chybí zástupný obrázek neni.jpg")), qPrintable(output));
    QCOMPARE(process.exitCode(), 1);
}

QTEST_GUILESS_MAIN(TestPhotoCheck)
#include "tst_photocheck.moc"
