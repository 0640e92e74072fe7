// SPDX-License-Identifier: GPL-3.0-or-later
// The loader's read() calls are linked to __wrap_read (see CMakeLists.txt),
// which fails a chosen call or hands out short reads: faults that a real
// disk gives rarely and that no portable file provokes.
#include "photos/jpegloader.h"
#include "tests/support/readfault.h"
#include "tools/jpegwriter/jpegwriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>

#include <sys/types.h>

using namespace zrnomat;

Q_DECLARE_METATYPE(zrnomat::LoadError)
Q_DECLARE_METATYPE(zrnomat::DecodeRequest)

namespace {

// The loader reads 64 KiB at a time; the fixtures span several reads.
constexpr qint64 kChunk = 64 * 1024;
const DecodeRequest kRequest{QSize(233, 233), ShowAs::FitInside};

// Fine diagonal stripes: cheap to draw, and they do not compress to nothing.
QImage Stripes()
{
    QImage image(2000, 1500, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            line[x] = qRgb((x + y) * 7 % 256, (x * 3 + y) % 256, (x ^ y) % 256);
        }
    }
    return image;
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

LoadResult LoadWith(const QString& path, const ReadFault& fault)
{
    g_fault = fault;
    g_fault.armed = true;
    LoadResult result = LoadJpegFile(path, kRequest);
    g_fault.armed = false;
    return result;
}

}  // namespace

class TestReadFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void faults_data();
    void faults();
    void cancelDuringInput_data();
    void cancelDuringInput();

private:
    QTemporaryDir m_dir;
};

void TestReadFaults::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir::setCurrent(m_dir.path()));
    const QImage stripes = Stripes();
    const QByteArray baseline = EncodeJpeg(stripes);
    JpegWriteOptions progressive;
    progressive.progressive = true;
    const QByteArray progressiveBytes = EncodeJpeg(stripes, progressive);
    QVERIFY(baseline.size() > 3 * kChunk);
    QVERIFY(progressiveBytes.size() > 3 * kChunk);
    QVERIFY(WriteFile(QStringLiteral("baseline.jpg"), baseline));
    QVERIFY(WriteFile(QStringLiteral("progressive.jpg"), progressiveBytes));
}

void TestReadFaults::faults_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("failCall");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<LoadError>("expected");

    const QString baseline = QStringLiteral("baseline.jpg");
    const QString progressive = QStringLiteral("progressive.jpg");
    // Call 0 reads the first chunk, before libjpeg starts; call 2 comes in
    // the middle of the entropy-coded data.
    QTest::newRow("EIO on the first read") << baseline << 0 << EIO << 0 << LoadError::Unreadable;
    QTest::newRow("EIO after a few short reads") << baseline << 5 << EIO << 1 << LoadError::Unreadable;
    QTest::newRow("EIO inside the scan") << baseline << 2 << EIO << 0 << LoadError::Unreadable;
    QTest::newRow("EIO inside a progressive file") << progressive << 2 << EIO << 0 << LoadError::Unreadable;
    QTest::newRow("EINTR on the first read") << baseline << 0 << EINTR << 0 << LoadError::None;
    QTest::newRow("EINTR inside the scan") << baseline << 2 << EINTR << 0 << LoadError::None;
    QTest::newRow("one byte per read") << baseline << -1 << 0 << 1 << LoadError::None;
    QTest::newRow("one byte per read, progressive") << progressive << -1 << 0 << 1 << LoadError::None;
}

void TestReadFaults::faults()
{
    QFETCH(QString, path);
    QFETCH(int, failCall);
    QFETCH(int, error);
    QFETCH(int, maxBytes);
    QFETCH(LoadError, expected);

    const LoadResult undisturbed = LoadWith(path, {});
    QVERIFY2(undisturbed.ok(), qPrintable(undisturbed.message()));
    // Otherwise the wrapper is not linked in and the rows test nothing.
    QVERIFY(g_fault.calls >= 3);

    ReadFault fault;
    fault.failCall = failCall;
    fault.error = error;
    fault.maxBytes = static_cast<std::size_t>(maxBytes);
    const LoadResult result = LoadWith(path, fault);
    QCOMPARE(result.error, expected);
    if (expected == LoadError::None) {
        QVERIFY(result.image == undisturbed.image);
    } else {
        QVERIFY(result.image.isNull());
        QVERIFY2(result.reason.contains(QStringLiteral("při čtení")), qPrintable(result.reason));
    }
}

void TestReadFaults::cancelDuringInput_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<DecodeRequest>("request");

    // A progressive file is read whole before its first row comes out; for a
    // slot most of it is skipped unread, away from libjpeg's progress monitor.
    QTest::newRow("progressive, for a slot") << QStringLiteral("progressive.jpg") << kRequest;
    QTest::newRow("progressive, in full") << QStringLiteral("progressive.jpg") << DecodeRequest{};
    QTest::newRow("baseline, for a slot") << QStringLiteral("baseline.jpg") << kRequest;
}

// Called off while its chunks come in, a decode reads no further chunk.
void TestReadFaults::cancelDuringInput()
{
    QFETCH(QString, path);
    QFETCH(DecodeRequest, request);

    std::atomic<bool> cancel{false};
    LoadControl control;
    control.cancel = &cancel;
    g_fault = {};
    g_fault.cancel = &cancel;
    g_fault.cancelCall = 2;
    g_fault.armed = true;
    const LoadResult result = LoadJpegFile(path, request, control);
    g_fault.armed = false;
    QCOMPARE(result.error, LoadError::Cancelled);
    QCOMPARE(g_fault.calls, 3);
}

QTEST_GUILESS_MAIN(TestReadFaults)
#include "tst_readfaults.moc"
