// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/catalogue.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace zrnomat;

namespace {

const QStringList kAppIds{QStringLiteral("cz.zrnomat.Yellow"), QStringLiteral("cz.zrnomat.Black")};
const QStringList kPrograms{QStringLiteral("zrnomat-yellow"), QStringLiteral("zrnomat-black")};

// What a desktop session reads from an entry.
QString EntryValue(const QString& entryFile, const QString& key)
{
    QFile file(entryFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QString prefix = key + u'=';
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.startsWith(prefix)) {
            return line.mid(prefix.size());
        }
    }
    return {};
}

QStringList FilesUnder(const QString& dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files << QDir(dir).relativeFilePath(it.next());
    }
    files.sort();
    return files;
}

// Debian's gzip -9n: no file name and no time stamp in the header, so the
// bytes do not depend on when or from where they were built.
void VerifyReproducibleGzip(const QString& path, const QByteArray& expected)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    const QByteArray header = file.read(10);
    QVERIFY2(header.size() == 10 && header.startsWith("\x1f\x8b"), qPrintable(path));
    constexpr char kFlagName = 0x08;
    QVERIFY2((header.at(3) & kFlagName) == 0, qPrintable(path + QStringLiteral(": file name in the header")));
    QVERIFY2(header.mid(4, 4) == QByteArray(4, '\0'), qPrintable(path + QStringLiteral(": time stamp in the header")));
    QProcess gunzip;
    gunzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), path});
    QVERIFY(gunzip.waitForFinished(30000));
    QCOMPARE(gunzip.exitCode(), 0);
    QCOMPARE(gunzip.readAllStandardOutput(), expected);
}

QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList ExpectedPhotographs()
{
    QStringList files{QString::fromStdString(PlaceholderPath())};
    for (int folder = 0; folder < kFolderCount; ++folder) {
        for (int item = 0; item < kItemCount; ++item) {
            if (IsPictureAvailable(item, folder)) {
                files << QString::fromStdString(PicturePath(folder, item));
            }
        }
    }
    files.sort();
    return files;
}

}  // namespace

class TestInstall : public QObject {
    Q_OBJECT

private slots:
    void tree_data();
    void tree();
};

void TestInstall::tree_data()
{
    QTest::addColumn<bool>("useDestdir");  // otherwise --prefix at install time

    // A package build stages with DESTDIR; a user may pick another prefix when
    // installing. In both the menu must find the photographs.
    QTest::newRow("DESTDIR, configured prefix") << true;
    QTest::newRow("--prefix given at install") << false;
}

void TestInstall::tree()
{
    QFETCH(bool, useDestdir);

    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    QString root;         // where the prefix lies on this machine
    QString menuDataDir;  // the data folder as the installed system sees it
    QString menuBinDir;   // and the programs' folder
    QStringList arguments{QStringLiteral("--install"), QStringLiteral(ZRNOMAT_BUILD_DIR)};
    QProcess install;
    if (useDestdir) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DESTDIR"), temp.path());
        install.setProcessEnvironment(env);
        root = temp.path() + QStringLiteral(ZRNOMAT_CONFIGURED_PREFIX);
        menuDataDir = QStringLiteral(ZRNOMAT_CONFIGURED_DATADIR);
        menuBinDir = QStringLiteral(ZRNOMAT_CONFIGURED_BINDIR);
    } else {
        root = temp.filePath(QStringLiteral("opt/zrnomat"));
        arguments << QStringLiteral("--prefix") << root;
        menuDataDir = root + u'/' + QStringLiteral(ZRNOMAT_DATADIR);
        menuBinDir = root + u'/' + QStringLiteral(ZRNOMAT_BINDIR);
    }
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(ZRNOMAT_CMAKE), arguments);
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitCode() == 0, install.readAll().constData());

    const QDir bin(root + u'/' + QStringLiteral(ZRNOMAT_BINDIR));
    const QDir data(root + u'/' + QStringLiteral(ZRNOMAT_DATADIR));
    const QStringList tools{QStringLiteral("zrnomat-check"), QStringLiteral("zrnomat-import"),
                            QStringLiteral("zrnomat-photos")};
    for (const QString& program : kPrograms + tools) {
        QVERIFY2(QFileInfo(bin.filePath(program)).isExecutable(), qPrintable(program));
    }
    // The teacher's window, started from the menu or with a folder from a file manager.
    const QString photos = data.filePath(QStringLiteral("applications/cz.zrnomat.Photos.desktop"));
    QCOMPARE(EntryValue(photos, QStringLiteral("Exec")), menuBinDir + QStringLiteral("/zrnomat-photos %f"));
    QCOMPARE(EntryValue(photos, QStringLiteral("Name[cs]")), QStringLiteral("Zrnomat – vlastní fotografie"));

    for (int i = 0; i < kAppIds.size(); ++i) {
        const QString& id = kAppIds[i];
        const QString entry = data.filePath(QStringLiteral("applications/%1.desktop").arg(id));
        QVERIFY2(QFileInfo::exists(entry), qPrintable(entry));
        // Absolute, so the menu starts the program when bin/ is not on PATH;
        // a bare TryExec would hide the entry there.
        QCOMPARE(EntryValue(entry, QStringLiteral("Exec")), menuBinDir + u'/' + kPrograms[i]);
        QVERIFY(!Contents(entry).contains("\nTryExec="));
        QCOMPARE(EntryValue(entry, QStringLiteral("Icon")), id);
        // The program names its windows' WM_CLASS after its desktop id.
        QCOMPARE(EntryValue(entry, QStringLiteral("StartupWMClass")), id);
        QCOMPARE(EntryValue(entry, QStringLiteral("Categories")), QStringLiteral("Education;Biology;"));
        QCOMPARE(EntryValue(entry, QStringLiteral("Path")), menuDataDir + QStringLiteral("/zrnomat"));
        QVERIFY(QFileInfo::exists(data.filePath(QStringLiteral("metainfo/%1.metainfo.xml").arg(id.toLower()))));
        for (const QString& size : QStringLiteral(ZRNOMAT_ICON_SIZES).split(u',')) {
            const QString icon = data.filePath(QStringLiteral("icons/hicolor/%1x%1/apps/%2.png").arg(size, id));
            QCOMPARE(QImage(icon).size(), QSize(size.toInt(), size.toInt()));
        }
        const QString svg = data.filePath(QStringLiteral("icons/hicolor/scalable/apps/%1.svg").arg(id));
        QVERIFY2(Contents(svg).contains("<svg"), qPrintable(svg));
    }

    // Every page in the sources' man folder, whichever program it is for.
    const QDir manSources(QStringLiteral(ZRNOMAT_MAN_SOURCE_DIR));
    const QStringList pages = manSources.entryList({QStringLiteral("*.1")}, QDir::Files);
    QVERIFY(pages.contains(QStringLiteral("zrnomat-yellow.1")));
    QVERIFY(pages.contains(QStringLiteral("zrnomat-black.1")));
    for (const QString& page : pages) {
        VerifyReproducibleGzip(data.filePath(QStringLiteral("man/man1/%1.gz").arg(page)),
                               Contents(manSources.filePath(page)));
    }

    const QDir doc(data.filePath(QStringLiteral("doc/zrnomat")));
    const QByteArray copyright = Contents(doc.filePath(QStringLiteral("copyright")));
    QVERIFY(copyright.startsWith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
    QVERIFY(copyright.contains("\nLicense: GPL-3+\n"));
    QFile changelog(doc.filePath(QStringLiteral("changelog.Debian.gz")));
    QVERIFY2(changelog.exists(), qPrintable(changelog.fileName()));
    VerifyReproducibleGzip(changelog.fileName(), Contents(QStringLiteral(ZRNOMAT_CHANGELOG)));
    // The data package's copies and the lintian overrides come only with the packages.
    QVERIFY(!QFileInfo::exists(data.filePath(QStringLiteral("doc/zrnomat-data"))));
    QVERIFY(!QFileInfo::exists(data.filePath(QStringLiteral("lintian"))));

    // The folder Path= names, seen through the staging root.
    const QString photoBase = data.filePath(QStringLiteral("zrnomat"));
    QCOMPARE(FilesUnder(photoBase), ExpectedPhotographs());

    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(bin.filePath(QStringLiteral("zrnomat-check")), {photoBase});
    QVERIFY(check.waitForFinished(120000));
    QVERIFY2(check.exitCode() == 0, check.readAll().constData());
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
