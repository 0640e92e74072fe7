#include "catalogue.h"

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
    QString root;          // where the prefix lies on this machine
    QString menuDataDir;   // the data folder as the installed system sees it
    QStringList arguments{QStringLiteral("--install"), QStringLiteral(ZRNOMAT_BUILD_DIR)};
    QProcess install;
    if (useDestdir) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DESTDIR"), temp.path());
        install.setProcessEnvironment(env);
        root = temp.path() + QStringLiteral(ZRNOMAT_CONFIGURED_PREFIX);
        menuDataDir = QStringLiteral(ZRNOMAT_CONFIGURED_DATADIR);
    } else {
        root = temp.filePath(QStringLiteral("opt/zrnomat"));
        arguments << QStringLiteral("--prefix") << root;
        menuDataDir = root + u'/' + QStringLiteral(ZRNOMAT_DATADIR);
    }
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(ZRNOMAT_CMAKE), arguments);
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitCode() == 0, install.readAll().constData());

    const QDir bin(root + u'/' + QStringLiteral(ZRNOMAT_BINDIR));
    const QDir data(root + u'/' + QStringLiteral(ZRNOMAT_DATADIR));
    const QStringList tools{QStringLiteral("zrnomat-check"), QStringLiteral("zrnomat-import")};
    for (const QString& program : kPrograms + tools) {
        QVERIFY2(QFileInfo(bin.filePath(program)).isExecutable(), qPrintable(program));
    }

    for (int i = 0; i < kAppIds.size(); ++i) {
        const QString& id = kAppIds[i];
        const QString entry = data.filePath(QStringLiteral("applications/%1.desktop").arg(id));
        QVERIFY2(QFileInfo::exists(entry), qPrintable(entry));
        QCOMPARE(EntryValue(entry, QStringLiteral("Exec")), kPrograms[i]);
        QCOMPARE(EntryValue(entry, QStringLiteral("Icon")), id);
        QCOMPARE(EntryValue(entry, QStringLiteral("Path")), menuDataDir + QStringLiteral("/zrnomat"));
        QVERIFY(QFileInfo::exists(data.filePath(QStringLiteral("metainfo/%1.metainfo.xml").arg(id))));
        for (int size : {48, 64, 128, 256}) {
            const QString icon = data.filePath(QStringLiteral("icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(id));
            QCOMPARE(QImage(icon).size(), QSize(size, size));
        }
    }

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
