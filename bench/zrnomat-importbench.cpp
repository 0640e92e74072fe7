// SPDX-License-Identifier: GPL-3.0-or-later
// Times zrnomat-import on a full set of 43 camera-sized photographs, as JPEG
// and as HEIC, and measures the memory of the import and of every process it
// starts. A program, not a test: the numbers depend on the machine and on
// whatever else runs on it. Run under `taskset -c 0-3` to give it four cores.
#include "core/catalogue.h"
#include "tools/jpegwriter/jpegwriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTransform>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libheif/heif.h>

namespace {

using namespace zrnomat;

// Times an import program over sets of drawn photographs and prints the median and range of time,
// processor use and memory for each set. The program first starts itself again with --draw, where
// MakeSets fills a cache folder or finds it up to date; only when that process has ended does
// measuring begin. RunImport then forks one import at a time, samples its whole process tree
// through TreeMemory until it ends, and returns an Outcome. main collects the outcomes of a set
// and Spread turns one figure of them into text. Runs never overlap, so they do not compete for
// cores.
const QSize kCamera(4000, 3000);  // 12 MP, 4:3
// Bumped whenever the drawn set changes, so a stale cache is drawn again.
const QString kSetVersion = QStringLiteral("2");

// One stream serves the whole program, since two buffers on stdout could put lines out of order.
// Text ending in a bare newline stays in its buffer until a later Qt::endl or the end of the
// program.
QTextStream& Out()
{
    static QTextStream out(stdout);
    return out;
}

// Smooth light, oval grains and sensor noise: compresses like a photograph.
QImage Photograph(QSize size, unsigned seed)
{
    // In this format a pixel is one 32-bit QRgb, which is what lets the loops below cast a scan
    // line to QRgb and index it by x.
    QImage image(size, QImage::Format_RGB32);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> place(0.0, 1.0);
    struct Grain {
        double x, y, r;
        int hue;
    };
    std::vector<Grain> grains(90);
    for (Grain& grain : grains) {
        // A braced list is evaluated left to right, so the draws go to x, y, r and hue in that
        // order for a given seed. At a height of 3000 the radius lies between 90 and 240 pixels,
        // and the hue between 25 and 49.
        grain = {place(random) * size.width(), place(random) * size.height(),
                 size.height() * (0.03 + 0.05 * place(random)), 25 + int(place(random) * 25)};
    }
    // Unsigned arithmetic wraps, so a large seed is fine here; neighbouring seeds start the noise
    // far apart.
    std::uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const double u = double(x) / size.width();
            const double v = double(y) / size.height();
            // Red stays within 110 to 220, green within 120 to 170 and blue within 60 to 120, so
            // no clamping is needed at this step.
            line[x] = qRgb(int(150 + 70 * u - 40 * v), int(120 + 50 * v), int(60 + 60 * u * v));
        }
    }
    for (const Grain& grain : grains) {
        const QColor colour = QColor::fromHsv(grain.hue, 150, 230);
        const int top = std::max(0, int(grain.y - grain.r));
        const int bottom = std::min(size.height() - 1, int(grain.y + grain.r));
        for (int y = top; y <= bottom; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            // Truncation can put the first row just above the grain: with y 100.5 and r 50.2 the
            // top row is 50 and dy is about -1.006. The max below then keeps the square root from
            // a negative argument.
            const double dy = (y - grain.y) / grain.r;
            // The grain is an ellipse wider than it is tall: a radius of 100 gives about 200 rows
            // and, at the middle row, about 440 columns.
            const double half = grain.r * 2.2 * std::sqrt(std::max(0.0, 1 - dy * dy));
            const int left = std::max(0, int(grain.x - half));
            const int right = std::min(size.width() - 1, int(grain.x + half));
            for (int x = left; x <= right; ++x) {
                // Brightness depends on the row alone, from 1.0 at the grain's middle down to
                // about 0.6 at its upper and lower edge.
                const double shade = 0.6 + 0.4 * (1 - std::abs(dy));
                line[x] = qRgb(int(colour.red() * shade), int(colour.green() * shade), int(colour.blue() * shade));
            }
        }
    }
    // Noise goes on last so that it covers background and grains alike. One generator runs through
    // all pixels in scan order, so splitting this loop among threads would change the picture.
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            // Takes the high bits, because the low bits of such a generator repeat after short
            // periods. The remainder 0 to 16 becomes -8 to 8, and the same n is added to all three
            // channels, which changes brightness rather than hue.
            const int n = int((state >> 16) % 17u) - 8;
            const QRgb p = line[x];
            line[x] = qRgb(std::clamp(qRed(p) + n, 0, 255), std::clamp(qGreen(p) + n, 0, 255),
                           std::clamp(qBlue(p) + n, 0, 255));
        }
    }
    return image;
}

// A phone's portrait photograph: stored on its side, with the EXIF tag that
// turns it ("turn 90° clockwise to view").
QByteArray ExifOrientation6()
{
    return QByteArray(
        "Exif\0\0II\x2A\x00\x08\x00\x00\x00\x01\x00\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00\x00\x00\x00\x00", 32);
}

// Encodes the picture to HEIC in memory. An empty result means failure, and MakeSets counts it as
// such.
QByteArray Heic(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB888);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder);
    // The pointer stays null when libheif has no HEVC encoder available; the context is already
    // allocated by then and has to be freed on this way out too.
    if (encoder == nullptr) {
        heif_context_free(context);
        return {};
    }
    heif_encoder_set_lossy_quality(encoder, 80);
    heif_image* heif = nullptr;
    heif_image_create(image.width(), image.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &heif);
    heif_image_add_plane(heif, heif_channel_interleaved, image.width(), image.height(), 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(heif, heif_channel_interleaved, &stride);
    for (int y = 0; y < image.height(); ++y) {
        // Rows are copied one by one because libheif chooses its own stride, which may be larger
        // than the 12000 bytes that 4000 RGB pixels take, and QImage pads its rows by a rule of
        // its own.
        std::memcpy(plane + y * stride, image.constScanLine(y), std::size_t(image.width()) * 3);
    }
    heif_context_encode_image(context, heif, encoder, nullptr, nullptr);
    heif_image_release(heif);
    heif_encoder_release(encoder);
    QByteArray bytes;
    heif_writer writer{};
    writer.writer_api_version = 1;
    // libheif takes a plain C function pointer, so the lambda can capture nothing; the target
    // array reaches it as userdata, the last argument of heif_context_write. Data is appended, so
    // it may arrive in several pieces.
    writer.write = [](heif_context*, const void* data, size_t size, void* userdata) {
        static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), qsizetype(size));
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
    };
    heif_context_write(context, &writer, &bytes);
    heif_context_free(context);
    return bytes;
}

// Indexed by item, in step with IsPictureAvailable. A missing entry would still compile and leave
// a null pointer at the end.
const char* const kNames[kItemCount] = {"Cirok",
                                        "Jecmen dvouradý",
                                        "Jecmen viceradý",
                                        "Oves",
                                        "Proso",
                                        "Psenice ozima osinata",
                                        "Tritikale",
                                        "Zito sete",
                                        "Psenice bezosinata",
                                        "Kukurice konsky zub",
                                        "Kukurice cukrova",
                                        "Kukurice obecna",
                                        "Kukurice pukancova"};

// Draws the two sets once into `dir` (kept between runs): 43 JPEG, every
// third a portrait one turned by EXIF, and the same 43 as HEIC.
bool MakeSets(const QDir& dir)
{
    const QString stamp = dir.filePath(QStringLiteral("version"));
    QFile stampFile(stamp);
    // The stamp is written after all pictures, so an interrupted or failed drawing leaves none
    // that matches and the next run starts over.
    if (stampFile.open(QIODevice::ReadOnly) && stampFile.readAll() == kSetVersion.toLatin1()) {
        return true;
    }
    // The same QFile is opened again for writing at the end, and open() fails on a file that is
    // still open.
    stampFile.close();
    // Deletes everything in the cache folder, not just the two sets, so the path must not point at
    // a folder holding anything else. The mkpath calls create it anew.
    QDir(dir.path()).removeRecursively();
    if (!dir.mkpath(QStringLiteral("jpeg")) || !dir.mkpath(QStringLiteral("heic"))) {
        return false;
    }
    struct Job {
        QString stem;
        unsigned seed;
        bool portrait;
    };
    std::vector<Job> jobs;
    for (int item = 0; item < kItemCount; ++item) {
        for (int folder = 0; folder < kFolderCount; ++folder) {
            if (IsPictureAvailable(item, folder)) {
                // Counted before the push, so the first job has n 0, seed 1 and is a portrait;
                // then every third follows, 15 of 43. Item 3 in folder 2 gets the stem "Oves (3)".
                const unsigned n = unsigned(jobs.size());
                jobs.push_back({QStringLiteral("%1 (%2)").arg(QString::fromUtf8(kNames[item])).arg(folder + 1), n + 1,
                                n % 3 == 0});
            }
        }
    }
    Out() << "Drawing " << jobs.size() << " photographs of " << kCamera.width() << " × " << kCamera.height()
          << " as JPEG and HEIC into " << dir.path() << " (once) ..." << Qt::endl;
    QElapsedTimer timer;
    timer.start();
    std::atomic<bool> failed{false};
    // Jobs run on Qt's thread pool and write files of their own; the only thing they change in
    // common is the atomic flag. A failure does not stop the other jobs, it only withholds the
    // stamp.
    QtConcurrent::blockingMap(jobs, [&](const Job& job) {
        const QImage upright = Photograph(kCamera, job.seed);
        JpegWriteOptions options;
        options.quality = 90;
        QImage stored = upright;
        if (job.portrait) {
            // The file holds 3000 × 4000 pixels, turned a quarter anticlockwise. Applying the
            // tag's clockwise turn gives back the upright picture, the one the HEIC file holds as
            // it is.
            stored = upright.transformed(QTransform().rotate(-90));
            options.app1 = ExifOrientation6();
        }
        if (!WriteJpegFile(stored, dir.filePath(QStringLiteral("jpeg/") + job.stem + QStringLiteral(".jpg")),
                           options)) {
            failed = true;
        }
        const QByteArray heic = Heic(upright);
        QFile file(dir.filePath(QStringLiteral("heic/") + job.stem + QStringLiteral(".heic")));
        if (heic.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(heic) != heic.size()) {
            failed = true;
        }
    });
    if (failed) {
        return false;
    }
    Out() << "  done in " << QString::number(double(timer.elapsed()) / 1000.0, 'f', 1) << " s" << Qt::endl;
    return stampFile.open(QIODevice::WriteOnly) && stampFile.write(kSetVersion.toLatin1()) > 0;
}

qint64 FolderBytes(const QString& path)
{
    qint64 bytes = 0;
    for (const QFileInfo& file : QDir(path).entryInfoList(QDir::Files)) {
        bytes += file.size();
    }
    return bytes;
}

// The import and whatever it started, found through the kernel's list of
// each task's children.
std::vector<pid_t> Tree(pid_t root)
{
    std::vector<pid_t> pids{root};
    // Walks by index because the loop appends to the vector it reads: children found here are
    // visited in later rounds, which brings in grandchildren, and an iterator would not survive
    // the growth.
    for (std::size_t i = 0; i < pids.size(); ++i) {
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(pids[i]));
        // The kernel lists a child under the thread that started it, so reading the main thread
        // alone would miss workers launched from other threads.
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(tasks.filePath(task + QStringLiteral("/children")));
            // A process or thread can end between being listed and being read; it is then passed
            // over.
            if (!children.open(QIODevice::ReadOnly)) {
                continue;
            }
            for (const QByteArray& child : children.readAll().simplified().split(' ')) {
                // Splitting an empty list still yields one empty piece, which would otherwise
                // become process 0.
                if (!child.isEmpty()) {
                    pids.push_back(pid_t(child.toInt()));
                }
            }
        }
    }
    return pids;
}

// Resident memory in kB: all of it, and the proportional share, which counts
// a library page that several processes map once in all.
struct Memory {
    qint64 rssKb = 0;
    qint64 pssKb = 0;
    int processes = 0;
};

// Adds up one reading of the tree. Processes are read one after another, so the sum is not an
// exact instant, and one that has ended meanwhile is left out of the count as well.
Memory TreeMemory(pid_t root)
{
    Memory memory;
    for (pid_t pid : Tree(root)) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly)) {
            continue;
        }
        ++memory.processes;
        for (const QByteArray& line : rollup.readAll().split('\n')) {
            // A line such as "Rss:   1234 kB" gives 1234. The colon in the prefix matters: it
            // keeps out the finer "Pss_" lines, which would be counted on top of the total.
            if (line.startsWith("Rss:")) {
                memory.rssKb += line.mid(4).trimmed().split(' ').value(0).toLongLong();
            } else if (line.startsWith("Pss:")) {
                memory.pssKb += line.mid(4).trimmed().split(' ').value(0).toLongLong();
            }
        }
    }
    return memory;
}

struct Outcome {
    int exitCode = -1;
    double seconds = 0;
    double cpuSeconds = 0;    // user and system, of the import and all it waited for
    qint64 largestHwmKb = 0;  // the largest single process, as /usr/bin/time -v reports it
    Memory peak;              // of the whole tree, sampled every few milliseconds
    QByteArray report;
};

// Runs one import and blocks until it ends. Its standard output goes to a log beside the target
// folder, not inside it, so that nothing is put where the import writes.
Outcome RunImport(const QString& program, const QString& source, const QString& into)
{
    Outcome outcome;
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = ::fork();
    // The child leaves through execl or _exit alone, so text still waiting in the parent's Out()
    // buffer is not printed a second time. Status 127 tells that the log or the program could not
    // be opened.
    if (pid == 0) {
        const QByteArray exe = QFile::encodeName(program);
        const QByteArray intoArg = QFile::encodeName(into);
        const QByteArray sourceArg = QFile::encodeName(source);
        const QByteArray log = QFile::encodeName(into + QStringLiteral(".log"));
        if (std::FILE* file = std::freopen(log.constData(), "w", stdout); file == nullptr) {
            ::_exit(127);
        }
        ::execl(exe.constData(), exe.constData(), "--into", intoArg.constData(), sourceArg.constData(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    for (;;) {
        // WNOHANG makes this a poll, so memory can be sampled while the import runs. The end is
        // noticed only at the next poll, so the measured time includes up to a sampling round and
        // the pause after it.
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) {
            break;
        }
        const Memory now = TreeMemory(pid);
        // Each figure keeps its own maximum, so the three peaks may come from different samples.
        outcome.peak.rssKb = std::max(outcome.peak.rssKb, now.rssKb);
        outcome.peak.pssKb = std::max(outcome.peak.pssKb, now.pssKb);
        outcome.peak.processes = std::max(outcome.peak.processes, now.processes);
        ::usleep(3000);
    }
    outcome.seconds = double(timer.nsecsElapsed()) / 1e9;
    // An import ended by a signal has no exit status and is reported as -1, which main treats like
    // any other failure.
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                         + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    outcome.largestHwmKb = usage.ru_maxrss;
    QFile log(into + QStringLiteral(".log"));
    if (log.open(QIODevice::ReadOnly)) {
        outcome.report = log.readAll();
    }
    return outcome;
}

// Needs at least one run. Three runs of 1.24, 1.20 and 1.31 give "1.24 (1.20–1.31)" with two
// decimals; for an even number the upper of the two middle values is taken.
template <typename T, typename Get>
QString Spread(const std::vector<T>& runs, Get get, int decimals)
{
    std::vector<double> values;
    for (const T& run : runs) {
        values.push_back(get(run));
    }
    std::sort(values.begin(), values.end());
    return QStringLiteral("%1 (%2–%3)")
        .arg(values[values.size() / 2], 0, 'f', decimals)
        .arg(values.front(), 0, 'f', decimals)
        .arg(values.back(), 0, 'f', decimals);
}

}  // namespace

// Returns 2 for wrong arguments and 1 when the program is missing, the drawing fails or an import
// fails.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    // Drawing holds gigabytes for a while; done in a process of its own, it
    // leaves none of them in the one that measures.
    if (arguments.size() == 2 && arguments[0] == QStringLiteral("--draw")) {
        return MakeSets(QDir(arguments[1])) ? 0 : 1;
    }
    int reps = 3;
    QString program = QDir(app.applicationDirPath()).filePath(QStringLiteral("../tools/import/zrnomat-import"));
    QString cache = QDir(app.applicationDirPath()).filePath(QStringLiteral("import-photos"));
    QStringList sets{QStringLiteral("jpeg"), QStringLiteral("heic")};
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QStringLiteral("--reps") && i + 1 < arguments.size()) {
            // Text that is not a number converts to 0 and so becomes one run.
            reps = std::max(1, arguments[++i].toInt());
        } else if (argument == QStringLiteral("--program") && i + 1 < arguments.size()) {
            program = arguments[++i];
        } else if (argument == QStringLiteral("--set") && i + 1 < arguments.size()) {
            sets = QStringList{arguments[++i]};
        } else {
            Out() << "usage: zrnomat-importbench [--reps N] [--program ZRNOMAT-IMPORT] [--set jpeg|heic]\n";
            return 2;
        }
    }
    if (!QFileInfo(program).isExecutable()) {
        Out() << "no program " << program << "\n";
        return 1;
    }
    // Started on every run, also when the cache is good: the child then finds the matching stamp
    // and ends at once. There is no time limit, as a first drawing can be slow; its messages pass
    // straight through.
    QProcess draw;
    draw.setProcessChannelMode(QProcess::ForwardedChannels);
    draw.start(app.applicationFilePath(), {QStringLiteral("--draw"), cache});
    if (!draw.waitForFinished(-1) || draw.exitCode() != 0) {
        Out() << "cannot draw the photographs into " << cache << "\n";
        return 1;
    }
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    // Asks for the cores this process may use, so a limit set by taskset shows in the heading and
    // the forked imports inherit it. It is -1 if the query fails.
    const int cores = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : -1;
    Out() << "zrnomat-importbench: " << QFileInfo(program).canonicalFilePath() << ", " << cores << " cores allowed ("
          << QThread::idealThreadCount() << " for Qt), " << reps << " runs per set\n"
          << "  time: wall clock; cpu: user + system of the import and its workers; memory: the largest\n"
          << "  single process's peak (/usr/bin/time -v), and the whole process tree's peak sampled every\n"
          << "  3 ms as resident (shared pages counted in each process) and proportional (counted once)\n"
          << "  median (lowest–highest)\n";
    // Holds all imports and logs and is deleted when main returns.
    QTemporaryDir temp;
    if (!temp.isValid()) {
        return 1;
    }
    int status = 0;
    for (const QString& set : sets) {
        const QString source = QDir(cache).filePath(set);
        std::vector<Outcome> runs;
        for (int rep = 0; rep < reps; ++rep) {
            const QString into = QDir(temp.path()).filePath(QStringLiteral("%1-%2").arg(set).arg(rep));
            const Outcome outcome = RunImport(program, source, into);
            if (outcome.exitCode != 0) {
                Out() << "  " << set << ": the import ended with " << outcome.exitCode << ":\n"
                      << QString::fromUtf8(outcome.report.right(2000)) << "\n";
                status = 1;
                // Gives up the rest of this set only: runs that succeeded before are still
                // reported, and the next set is still tried.
                break;
            }
            runs.push_back(outcome);
            // Each run writes to a fresh folder and is cleared away afterwards, outside the timed
            // part, so disk use does not grow with the number of runs.
            QDir(into).removeRecursively();
        }
        // Spread reads the first and last value, so an empty set must not reach it.
        if (runs.empty()) {
            continue;
        }
        Out() << "  " << set.toUpper().leftJustified(5) << " 43 × 12 MP, "
              << QString::number(double(FolderBytes(source)) / 1e6, 'f', 0) << " MB: "
              << Spread(
                     runs, [](const Outcome& o) { return o.seconds; }, 2)
              << " s, cpu "
              << Spread(
                     runs, [](const Outcome& o) { return o.cpuSeconds; }, 1)
              << " s\n"
              << "        largest process "
              << Spread(
                     runs, [](const Outcome& o) { return double(o.largestHwmKb) / 1024.0; }, 0)
              << " MB"
              << ", tree resident "
              << Spread(
                     runs, [](const Outcome& o) { return double(o.peak.rssKb) / 1024.0; }, 0)
              << " MB, proportional "
              << Spread(
                     runs, [](const Outcome& o) { return double(o.peak.pssKb) / 1024.0; }, 0)
              << " MB, " << runs.front().peak.processes << " processes at most" << Qt::endl;
    }
    return status;
}
