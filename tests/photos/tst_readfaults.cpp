// SPDX-License-Identifier: GPL-3.0-or-later
// The loader's read() calls are linked to __wrap_read (see CMakeLists.txt),
// which fails a chosen call or hands out short reads: faults that a real
// disk gives rarely and that no portable file provokes.
#include "photos/jpegloader.h"
#include "tests/support/jpegscans.h"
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

// A progressive file whose chroma DC comes after the luma's AC scans, as a
// script may order them: a slot skips those AC scans, then stops.
QByteArray ChromaDcLast(const QImage& image)
{
    const std::vector<jpeg_scan_info> scans = {
        {1, {0, 0, 0, 0}, 0, 0, 0, 0},  {1, {0, 0, 0, 0}, 1, 63, 0, 0}, {2, {1, 2, 0, 0}, 0, 0, 0, 0},
        {1, {1, 0, 0, 0}, 1, 63, 0, 0}, {1, {2, 0, 0, 0}, 1, 63, 0, 0},
    };
    return EncodeWith(image, 88, [&scans](jpeg_compress_struct& cinfo) {
        cinfo.scan_info = scans.data();
        cinfo.num_scans = static_cast<int>(scans.size());
    });
}

// Where the data of the last scan that brings a component its first DC ends.
qsizetype EndOfLastDcScan(const QByteArray& jpeg)
{
    const auto at = [&jpeg](qsizetype i) { return static_cast<unsigned char>(jpeg[i]); };
    qsizetype i = 2;
    qsizetype end = -1;
    while (i + 4 <= jpeg.size() && at(i) == 0xFF && at(i + 1) != 0xD9) {
        const qsizetype next = i + 2 + ((at(i + 2) << 8) | at(i + 3));
        if (at(i + 1) != 0xDA) {
            i = next;
            continue;
        }
        const int components = at(i + 4);
        const bool firstDc = at(i + 5 + 2 * components) == 0 && (at(i + 7 + 2 * components) >> 4) == 0;
        for (i = next; i + 1 < jpeg.size(); ++i) {
            const unsigned char code = at(i + 1);
            if (at(i) == 0xFF && code != 0x00 && (code < 0xD0 || code > 0xD7)) {
                break;
            }
        }
        if (firstDc) {
            end = i;
        }
    }
    return end;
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
    void slotReadsUpToItsLastScan_data();
    void slotReadsUpToItsLastScan();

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
    const QByteArray chromaLast = ChromaDcLast(stripes);
    QVERIFY(EndOfLastDcScan(chromaLast) > 3 * kChunk);
    QVERIFY(WriteFile(QStringLiteral("chroma-dc-last.jpg"), chromaLast));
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
    // A slot reads libjpeg's progressive files no further than their first
    // scan, a chunk here; this one it reads for a few chunks.
    const QString chromaLast = QStringLiteral("chroma-dc-last.jpg");
    QTest::newRow("EIO inside a progressive file") << chromaLast << 2 << EIO << 0 << LoadError::Unreadable;
    QTest::newRow("EINTR on the first read") << baseline << 0 << EINTR << 0 << LoadError::None;
    QTest::newRow("EINTR inside the scan") << baseline << 2 << EINTR << 0 << LoadError::None;
    QTest::newRow("one byte per read") << baseline << -1 << 0 << 1 << LoadError::None;
    QTest::newRow("one byte per read, progressive") << chromaLast << -1 << 0 << 1 << LoadError::None;
    QTest::newRow("one byte per read, progressive's first scan") << progressive << -1 << 0 << 1 << LoadError::None;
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
    QVERIFY(g_fault.calls >= (maxBytes > 0 ? 1 : 3));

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
    // slot the scans before its last DC scan are skipped undecoded, away
    // from libjpeg's progress monitor.
    QTest::newRow("progressive, for a slot") << QStringLiteral("chroma-dc-last.jpg") << kRequest;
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

void TestReadFaults::slotReadsUpToItsLastScan_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<DecodeRequest>("request");
    QTest::addColumn<bool>("stopsEarly");

    QTest::newRow("progressive, for a slot") << QStringLiteral("progressive.jpg") << kRequest << true;
    QTest::newRow("chroma DC last, for a slot") << QStringLiteral("chroma-dc-last.jpg") << kRequest << true;
    // 2000 x 1500 at 1/8 is 250 x 188: a box one pixel wider needs 2/8.
    QTest::newRow("progressive, just over 1/8")
        << QStringLiteral("progressive.jpg") << DecodeRequest{QSize(251, 251), ShowAs::FitInside} << false;
    QTest::newRow("progressive, in full") << QStringLiteral("progressive.jpg") << DecodeRequest{} << false;
    QTest::newRow("baseline, for a slot") << QStringLiteral("baseline.jpg") << kRequest << false;
}

// A slot's decode of a progressive file reads up to the end of the last scan
// it decodes, to the chunk, and not a chunk more; every other decode reads
// the whole file.
void TestReadFaults::slotReadsUpToItsLastScan()
{
    QFETCH(QString, path);
    QFETCH(DecodeRequest, request);
    QFETCH(bool, stopsEarly);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    g_fault = {};
    g_fault.armed = true;
    const LoadResult result = LoadJpegFile(path, request);
    g_fault.armed = false;
    QVERIFY2(result.ok(), qPrintable(result.message()));
    const auto read = static_cast<qint64>(g_fault.bytes);
    if (!stopsEarly) {
        QCOMPARE(read, bytes.size());
        return;
    }
    const qsizetype end = EndOfLastDcScan(bytes);
    QVERIFY(end > 0);
    QVERIFY(bytes.size() > end + 2 * kChunk);  // so the stop shows
    QVERIFY2(
        read > end && read <= end + 2 + kChunk,
        qPrintable(
            QStringLiteral("%1 of %2 bytes read, the last DC scan ending at %3").arg(read).arg(bytes.size()).arg(end)));
}

QTEST_GUILESS_MAIN(TestReadFaults)
#include "tst_readfaults.moc"
