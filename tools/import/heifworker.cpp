// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/import/heifworker.h"

#include "photos/memorybudget.h"
#include "tools/import/conversion.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QMutex>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <semaphore>

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace zrnomat {

namespace {

// A worker process's own memory (the program and its libraries), beyond
// what it reports for the picture.
constexpr std::size_t kWorkerMemory = 16u * 1024 * 1024;
// A worker that takes longer than this on one file is stopped: no photograph
// a phone makes needs a tenth of it.
constexpr int kWorkerTimeoutMs = 120'000;
// The worker's address space: a 120 MP photograph decodes in less, a file
// built to exhaust memory fails there instead of taking the machine's.
constexpr rlim_t kWorkerAddressSpace = 3ULL * 1024 * 1024 * 1024;
constexpr rlim_t kWorkerCpuSeconds = 4 * kWorkerTimeoutMs / 1000;
// Once the worker knows what the file declares, its data (heap, buffers,
// thread stacks) is bounded by that: what it said it needs, twice over, and
// room for its libraries and threads. A file whose decoding makes far more
// than it declares fails there, quickly, instead of at the cap above; two
// small pictures' workers side by side stay within the import's 150 MB.
constexpr rlim_t kWorkerNeedFactor = 2;
constexpr rlim_t kWorkerAllowance = 64ULL * 1024 * 1024;
// Each thread's stack counts in that room, and a grid libheif decodes runs
// a decoder's threads for each tile side by side: libde265's and libheif's
// threads need far less than the 8 MB they would otherwise reserve (musl
// gives every thread 128 KB, and they run there).
constexpr std::size_t kWorkerThreadStack = 256u << 10;

QMutex g_workerMutex;
HeifWorkerProgram g_worker;

}  // namespace

HeifWorkerProgram CurrentHeifWorker()
{
    const QMutexLocker lock(&g_workerMutex);
    return g_worker;
}

namespace {

const QString kWorkerDied = QStringLiteral("obrázek HEIF je poškozený: knihovna libheif při jeho čtení selhala");

// Reads one line ("need 123", "ok HEIF 640 480 5120", "no 40") within the
// deadline; empty when the worker ended or took too long.
QByteArray ReadLine(QProcess& worker, const QDeadlineTimer& deadline)
{
    while (!worker.canReadLine()) {
        if (worker.state() != QProcess::Running
            || !worker.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) {
            if (!worker.canReadLine()) {
                return {};
            }
        }
        if (deadline.hasExpired() && !worker.canReadLine()) {
            return {};
        }
    }
    return worker.readLine().trimmed();
}

QByteArray ReadExactly(QProcess& worker, qint64 size, const QDeadlineTimer& deadline)
{
    while (worker.bytesAvailable() < size) {
        if (deadline.hasExpired() || !worker.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) {
            if (worker.bytesAvailable() < size) {
                return {};
            }
        }
    }
    return worker.read(size);
}

// libde265 keeps about two cores busy whatever it is given, so two workers
// run at a time, each decoding on every core. A third, started to wait for
// its turn to decode while they convert, took the import past its memory
// goal beside two 12 MP decodes, so none waits: the turns stay apart for
// when workers hold less. A turn to run is taken before a file is read
// whole, so that files waiting hold nothing.
constexpr std::ptrdiff_t kWorkersDecoding = 2;
constexpr std::ptrdiff_t kWorkersAlive = kWorkersDecoding;
std::counting_semaphore<kWorkersAlive> g_workersAlive(kWorkersAlive);
std::counting_semaphore<kWorkersDecoding> g_workersDecoding(kWorkersDecoding);

class DecodingTurn {
public:
    DecodingTurn() { g_workersDecoding.acquire(); }
    DecodingTurn(const DecodingTurn&) = delete;
    DecodingTurn& operator=(const DecodingTurn&) = delete;
    ~DecodingTurn() { End(); }

    void End()
    {
        if (held_) {
            held_ = false;
            g_workersDecoding.release();
        }
    }

private:
    bool held_ = true;
};

}  // namespace

WorkerTurn::WorkerTurn()
{
    g_workersAlive.acquire();
}

WorkerTurn::~WorkerTurn()
{
    g_workersAlive.release();
}

// The worker says "need N" before it decodes and again, with less, once
// decoded; then the next worker may decode.
ConvertedPhoto ConvertInWorker(const HeifWorkerProgram& program, QByteArray data)
{
    QProcess worker;
    // What libheif says stays out of the report.
    worker.setStandardErrorFile(QProcess::nullDevice());
    worker.start(program.program, program.arguments);
    if (!worker.waitForStarted()) {
        return ConvertFailure(QStringLiteral("pomocný proces pro obrázky HEIF nelze spustit"));
    }
    DecodingTurn decoding;
    const QDeadlineTimer deadline(kWorkerTimeoutMs);
    const auto gone = [&](const QString& fallback) {
        worker.kill();
        worker.waitForFinished();
        return ConvertFailure(deadline.hasExpired()
                                  ? QStringLiteral("obrázek HEIF se převádí příliš dlouho; soubor je nejspíš poškozený")
                                  : fallback);
    };
    worker.write(QByteArray::number(data.size()) + '\n');
    worker.write(data);
    data = QByteArray();  // the process's buffer holds it until the pipe has taken it
    std::optional<MemoryBudget::Reservation> decoder;
    MemoryBudget::Reservation picture;
    int needs = 0;
    for (;;) {
        const QByteArray line = ReadLine(worker, deadline);
        const QList<QByteArray> words = line.split(' ');
        if (words.value(0) == "need" && needs < 2) {
            const std::size_t bytes = static_cast<std::size_t>(words.value(1).toULongLong()) + kWorkerMemory;
            if (needs++ == 0) {
                decoder.emplace();
                decoder->Take(ConvertMemory(), bytes);
            } else {
                // Let go first: taking the smaller share while holding the
                // larger one could wait for itself.
                decoder.reset();
                decoding.End();
                picture.Take(ConvertMemory(), bytes);
            }
            worker.write("go\n");
            continue;
        }
        if (words.value(0) == "ok" && words.size() == 5) {
            ConvertedPhoto photo;
            photo.format = QString::fromLatin1(words[1]);
            photo.size = QSize(words[2].toInt(), words[3].toInt());
            photo.jpeg = ReadExactly(worker, words[4].toLongLong(), deadline);
            if (photo.jpeg.size() != words[4].toLongLong() || photo.jpeg.isEmpty()) {
                return gone(kWorkerDied);
            }
            worker.closeWriteChannel();
            worker.waitForFinished(1000);
            return photo;
        }
        if (words.value(0) == "no" && words.size() == 2) {
            const QByteArray reason = ReadExactly(worker, words[1].toLongLong(), deadline);
            worker.closeWriteChannel();
            worker.waitForFinished(1000);
            return ConvertFailure(reason.isEmpty() ? kWorkerDied : QString::fromUtf8(reason));
        }
        return gone(kWorkerDied);
    }
}

namespace {

bool ReadAll(int fd, char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t got = ::read(fd, data, size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

QByteArray ReadLineFromFd(int fd)
{
    QByteArray line;
    char c = 0;
    while (line.size() < 64 && ReadAll(fd, &c, 1) && c != '\n') {
        line += c;
    }
    return line;
}

}  // namespace

void SetHeifWorker(const QString& program, const QStringList& arguments)
{
    const QMutexLocker lock(&g_workerMutex);
    g_worker = {program, arguments};
}

int RunHeifWorker()
{
    // Under the sanitizers the address space is theirs to lay out.
#if !defined(__SANITIZE_ADDRESS__) && !defined(ZRNOMAT_SANITIZED)
    const rlimit space{kWorkerAddressSpace, kWorkerAddressSpace};
    ::setrlimit(RLIMIT_AS, &space);
#endif
    // Several threads decode: the whole process's time, with room for them.
    const rlimit cpu{kWorkerCpuSeconds, kWorkerCpuSeconds + 1};
    ::setrlimit(RLIMIT_CPU, &cpu);
#if !defined(__SANITIZE_ADDRESS__) && !defined(ZRNOMAT_SANITIZED)
    // The sanitizers' frames are larger, and they bound nothing here.
    pthread_attr_t threads;
    if (::pthread_attr_init(&threads) == 0) {
        ::pthread_attr_setstacksize(&threads, kWorkerThreadStack);
        ::pthread_setattr_default_np(&threads);
        ::pthread_attr_destroy(&threads);
    }
#endif
    // The decoder's large buffers go back to the system when freed, not to
    // a thread's heap, so that what the worker says it holds is what it holds.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    const qint64 size = ReadLineFromFd(STDIN_FILENO).toLongLong();
    if (size <= 0 || size > kMaxSourceBytes) {
        return 2;
    }
    QByteArray data(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (!ReadAll(STDIN_FILENO, data.data(), static_cast<std::size_t>(size))) {
        return 2;
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    bool bounded = false;
    ConvertedPhoto photo = Convert(
        std::move(data),
        [&bounded](std::size_t bytes) {
            // The first need is the most the declared picture takes.
            if (!bounded) {
                bounded = true;
#if !defined(__SANITIZE_ADDRESS__) && !defined(ZRNOMAT_SANITIZED)
                const rlim_t most = rlim_t(bytes) * kWorkerNeedFactor + kWorkerAllowance;
                const rlimit data{most, most};
                ::setrlimit(RLIMIT_DATA, &data);
#endif
            }
            const QByteArray need = "need " + QByteArray::number(static_cast<qulonglong>(bytes)) + '\n';
            if (!WriteAll(STDOUT_FILENO, need.constData(), static_cast<std::size_t>(need.size()))
                || ReadLineFromFd(STDIN_FILENO) != "go") {
                ::_exit(2);
            }
        },
        buffer);
    QByteArray header;
    QByteArray body;
    if (photo.ok()) {
        body = std::move(jpeg);
        header = "ok " + photo.format.toLatin1() + ' ' + QByteArray::number(photo.size.width()) + ' '
                 + QByteArray::number(photo.size.height()) + ' ' + QByteArray::number(body.size()) + '\n';
    } else {
        body = photo.reason.toUtf8();
        header = "no " + QByteArray::number(body.size()) + '\n';
    }
    return WriteAll(STDOUT_FILENO, header.constData(), static_cast<std::size_t>(header.size()))
                   && WriteAll(STDOUT_FILENO, body.constData(), static_cast<std::size_t>(body.size()))
               ? 0
               : 1;
}

}  // namespace zrnomat
