// Measures a quiz-window refresh with our loader against the naive Qt way and
// against bare libjpeg at the same DCT scale. A program, not a test: the
// numbers depend on the machine.
#include "jpegwriter.h"
#include "parallelload.h"
#include "picturefit.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QRadialGradient>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include <jpeglib.h>

using namespace zrnomat;

namespace {

// The seven slot boxes of the black quiz window, folders 0 to 6.
const std::array<QSize, 7> kBoxes{QSize(233, 233), QSize(219, 233), QSize(460, 260), QSize(161, 211),
                                  QSize(209, 206), QSize(194, 206), QSize(177, 206)};
const QSize kEnlargeBox(1920, 1080);
const QString kPeakMode = QStringLiteral("--peak-child");

struct PhotoSize {
    const char* label;
    QSize pixels;  // 4:3
};
const std::array<PhotoSize, 3> kSizes{PhotoSize{"1 MP", QSize(1152, 864)}, PhotoSize{"12 MP", QSize(4000, 3000)},
                                      PhotoSize{"24 MP", QSize(5656, 4242)}};

// Sensor noise, in levels either way. Most of a photograph's bytes are its
// fine detail, and the entropy decoding of those bytes is what no DCT scale
// saves, so the lighter sets show how the ratios move with file size.
constexpr int kNoise = 16;
const std::array<int, 2> kLighterNoise{8, 4};

struct PhotoSet {
    QString sizeLabel;
    QSize pixels;
    bool progressive = false;
    int noise = kNoise;
    QStringList files;  // seven, one per slot
    qint64 bytes = 0;
};

QTextStream& Out()
{
    static QTextStream out(stdout);
    return out;
}

// Smooth light, grain-like shapes and sensor noise: compresses like a photograph,
// unlike a flat test card.
QImage MakePhotograph(QSize size, unsigned seed, int noise)
{
    QImage image(size, QImage::Format_RGB32);
    std::mt19937 random(seed);
    const double w = size.width();
    const double h = size.height();
    for (int y = 0; y < size.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const double u = x / w;
            const double v = y / h;
            line[x] = qRgb(int(150 + 70 * u - 40 * v), int(120 + 50 * v), int(60 + 60 * u * v));
        }
    }
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        std::uniform_real_distribution<double> place(0.0, 1.0);
        const double grain = std::min(w, h) / 14.0;
        for (int i = 0; i < 160; ++i) {
            const QPointF centre(place(random) * w, place(random) * h);
            const double rx = grain * (0.5 + place(random));
            const double ry = rx * (0.35 + 0.3 * place(random));
            QRadialGradient light(centre - QPointF(rx / 3, ry / 3), rx);
            light.setColorAt(0, QColor::fromHsv(30 + int(place(random) * 20), 90, 250));
            light.setColorAt(1, QColor::fromHsv(25 + int(place(random) * 20), 200, 110));
            painter.save();
            painter.translate(centre);
            painter.rotate(place(random) * 180);
            painter.translate(-centre);
            painter.setBrush(light);
            painter.drawEllipse(centre, rx, ry);
            painter.restore();
        }
    }
    std::uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < size.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            const int n = int((state >> 16) % unsigned(2 * noise)) - noise;
            const QRgb p = line[x];
            line[x] = qRgb(std::clamp(qRed(p) + n, 0, 255), std::clamp(qGreen(p) + n, 0, 255),
                           std::clamp(qBlue(p) + n, 0, 255));
        }
    }
    return image;
}

QString Kind(const PhotoSet& set)
{
    QString kind = set.progressive ? QStringLiteral("progressive") : QStringLiteral("baseline");
    if (set.noise != kNoise) {
        kind += QStringLiteral(" n") + QString::number(set.noise);
    }
    return kind;
}

// Seven photographs of one size and noise, baseline and, when asked, progressive.
void AddPhotoSets(const QDir& dir, const PhotoSize& size, int noise, bool withProgressive,
                  std::vector<PhotoSet>& sets)
{
    PhotoSet baseline{QString::fromLatin1(size.label), size.pixels, false, noise, {}, 0};
    PhotoSet progressive{QString::fromLatin1(size.label), size.pixels, true, noise, {}, 0};
    for (int slot = 0; slot < 7; ++slot) {
        const QString stem = QString::fromLatin1(size.label).remove(u' ') + QStringLiteral("-n")
                           + QString::number(noise) + u'-' + QString::number(slot);
        baseline.files << dir.filePath(stem + QStringLiteral("-baseline.jpg"));
        progressive.files << dir.filePath(stem + QStringLiteral("-progressive.jpg"));
    }
    std::vector<int> indices(7);
    std::iota(indices.begin(), indices.end(), 0);
    QtConcurrent::blockingMap(indices, [&](int slot) {
        const QImage photo =
            MakePhotograph(size.pixels, 1000u * unsigned(size.pixels.width()) + unsigned(slot), noise);
        JpegWriteOptions options;
        options.quality = 90;
        WriteJpegFile(photo, baseline.files[slot], options);
        if (withProgressive) {
            options.progressive = true;
            WriteJpegFile(photo, progressive.files[slot], options);
        }
    });
    const auto add = [&sets](PhotoSet set) {
        for (const QString& file : set.files) {
            set.bytes += QFileInfo(file).size();
        }
        sets.push_back(set);
    };
    add(baseline);
    if (withProgressive) {
        add(progressive);
    }
}

std::vector<PhotoSet> MakePhotoSets(const QDir& dir)
{
    std::vector<PhotoSet> sets;
    for (const PhotoSize& size : kSizes) {
        AddPhotoSets(dir, size, kNoise, true, sets);
        if (size.pixels == kSizes[1].pixels) {
            for (int noise : kLighterNoise) {
                AddPhotoSets(dir, size, noise, false, sets);
            }
        }
    }
    return sets;
}

// ---- the three ways of refreshing seven indices -------------------------------

struct RunOutcome {
    int failed = 0;
    QString firstReason;
    double fitMs = 0;  // ours only: what the picture box's ScaledForShow still costs
};

RunOutcome OursRefresh(const QStringList& files, const std::array<QSize, 7>& boxes, std::size_t count = 7)
{
    std::vector<LoadJob> jobs;
    for (std::size_t i = 0; i < count; ++i) {
        jobs.push_back({files[int(i)], DecodeRequest{boxes[i], ShowAs::FitInside}});
    }
    const std::vector<LoadResult> results = LoadAll(jobs);
    RunOutcome outcome;
    QElapsedTimer fit;
    fit.start();
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (!results[i].ok()) {
            if (outcome.failed++ == 0) {
                outcome.firstReason = results[i].message();
            }
            continue;
        }
        // What the picture box does with what it is given.
        const QImage shown = ScaledForShow(results[i].image, boxes[i], ShowAs::FitInside);
        if (shown.isNull()) {
            ++outcome.failed;
        }
    }
    outcome.fitMs = double(fit.nsecsElapsed()) / 1e6;
    return outcome;
}

QImage NaiveLoad(const QString& file, QSize box)
{
    QImageReader reader(file);
    reader.setAutoTransform(true);
    const QImage full = reader.read();
    if (full.width() <= box.width() && full.height() <= box.height()) {
        return full;
    }
    return full.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Runs load(slot) for the first `count` slots on the pool; counts the failures.
RunOutcome MapSlots(std::size_t count, const std::function<bool(std::size_t)>& load)
{
    std::vector<std::size_t> indices(count);
    std::iota(indices.begin(), indices.end(), 0);
    const std::vector<bool> ok = QtConcurrent::blockingMapped<std::vector<bool>>(indices, load);
    RunOutcome outcome;
    outcome.failed = int(std::count(ok.begin(), ok.end(), false));
    return outcome;
}

RunOutcome NaiveRefresh(const QStringList& files, const std::array<QSize, 7>& boxes, std::size_t count = 7)
{
    return MapSlots(count, [&](std::size_t i) { return !NaiveLoad(files[int(i)], boxes[i]).isNull(); });
}

struct FloorError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void FloorErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<FloorError*>(info->err)->jump, 1);
}

// The smallest libjpeg output, in eighths, that still covers the fitted size.
int DctEighths(QSize image, QSize box)
{
    const QSize fitted = ShownSize(image, box, ShowAs::FitInside);
    for (int eighths = 1; eighths < 8; ++eighths) {
        const int w = (image.width() * eighths + 7) / 8;
        const int h = (image.height() * eighths + 7) / 8;
        if (w >= fitted.width() && h >= fitted.height()) {
            return eighths;
        }
    }
    return 8;
}

// Bare decode at our DCT scale: no limits, no checks, no orientation.
bool FloorDecode(const QByteArray& data, QSize box, std::vector<unsigned char>& pixels)
{
    jpeg_decompress_struct info{};
    FloorError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = FloorErrorExit;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.constData()), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    info.scale_num = static_cast<unsigned>(DctEighths(QSize(int(info.image_width), int(info.image_height)), box));
    info.scale_denom = 8;
    info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&info);
    const std::size_t stride = std::size_t(info.output_width) * 4;
    pixels.resize(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

bool FloorLoad(const QString& file, QSize box)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        return false;
    }
    std::vector<unsigned char> pixels;
    return FloorDecode(in.readAll(), box, pixels);
}

RunOutcome FloorRefresh(const QStringList& files, const std::array<QSize, 7>& boxes, std::size_t count = 7)
{
    return MapSlots(count, [&](std::size_t i) { return FloorLoad(files[int(i)], boxes[i]); });
}

// ---- measuring ---------------------------------------------------------------

struct Timing {
    double medianMs = 0;
    double fitMs = 0;
    int reps = 0;
    RunOutcome outcome;
};

struct Compared {
    Timing ours;
    Timing naive;
    Timing floor;
};

// The three ways take turns within each repetition, so that load which comes
// and goes on a shared machine falls on all three alike.
Compared Measure(int maxReps, const std::function<RunOutcome()>& ours, const std::function<RunOutcome()>& naive,
                 const std::function<RunOutcome()>& floor)
{
    const std::array<const std::function<RunOutcome()>*, 3> ways{&ours, &naive, &floor};
    std::array<Timing, 3> timings;
    QElapsedTimer timer;
    timer.start();
    for (std::size_t w = 0; w < ways.size(); ++w) {
        timings[w].outcome = (*ways[w])();  // warm-up: page cache, thread start, first allocations
    }
    const double warmMs = double(timer.nsecsElapsed()) / 1e6;
    // Slow cases get fewer repetitions so the whole run stays short.
    const int reps = warmMs > 3000 ? std::min(maxReps, 3) : maxReps;
    std::array<std::vector<double>, 3> ms;
    std::vector<double> fitMs;
    for (int i = 0; i < reps; ++i) {
        for (std::size_t w = 0; w < ways.size(); ++w) {
            timer.restart();
            const RunOutcome outcome = (*ways[w])();
            ms[w].push_back(double(timer.nsecsElapsed()) / 1e6);
            if (w == 0) {
                fitMs.push_back(outcome.fitMs);
            }
        }
    }
    for (std::size_t w = 0; w < ways.size(); ++w) {
        std::sort(ms[w].begin(), ms[w].end());
        timings[w].medianMs = ms[w][ms[w].size() / 2];
        timings[w].reps = reps;
    }
    std::sort(fitMs.begin(), fitMs.end());
    timings[0].fitMs = fitMs[fitMs.size() / 2];
    return {timings[0], timings[1], timings[2]};
}

QString Ms(double ms)
{
    return QString::number(ms, 'f', ms < 100 ? 2 : 0);
}

QString Ms(const Timing& timing)
{
    return Ms(timing.medianMs);
}

QString Ratio(double value, double limit)
{
    const QString text = QString::number(value, 'f', 2);
    if (limit <= 0) {
        return text;
    }
    return text + (value <= limit ? QStringLiteral(" ok") : QStringLiteral(" MISSED"));
}

QString Padded(const QString& text, int width)
{
    return text.leftJustified(width);
}

qint64 PeakKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// In a fresh process, so one case's high-water mark cannot hide another's.
int PeakChild(const QStringList& arguments)
{
    const QString way = arguments.value(0);
    QThreadPool::globalInstance()->setMaxThreadCount(arguments.value(1).toInt());
    const QStringList files = arguments.mid(2);
    const RunOutcome outcome = way == QStringLiteral("ours") ? OursRefresh(files, kBoxes) : NaiveRefresh(files, kBoxes);
    Out() << "VmHWM " << PeakKb() << " failed " << outcome.failed << Qt::endl;
    return 0;
}

qint64 MeasurePeak(const QString& way, int threads, const QStringList& files)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                QStringList{kPeakMode, way, QString::number(threads)} + files);
    if (!child.waitForFinished(120000)) {
        child.kill();
        return -1;
    }
    const QList<QByteArray> words = child.readAllStandardOutput().simplified().split(' ');
    return words.value(1).toLongLong();
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.value(0) == kPeakMode) {
        return PeakChild(arguments.mid(1));
    }
    int maxReps = 5;
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QStringLiteral("--reps") && i + 1 < arguments.size()) {
            maxReps = std::max(1, arguments[++i].toInt());
        } else {
            Out() << "usage: zrnomat-bench [--reps N]\n";
            return 2;
        }
    }

    QTemporaryDir temp;
    if (!temp.isValid()) {
        Out() << "cannot create a temporary folder\n";
        return 1;
    }
    const int machineThreads = QThread::idealThreadCount();
    Out() << "zrnomat-bench: Qt " << qVersion() << ", libjpeg API " << JPEG_LIB_VERSION
#ifdef LIBJPEG_TURBO_VERSION
          << " (libjpeg-turbo)"
#endif
          << ", " << machineThreads << " threads, median of up to " << maxReps << " runs after a warm-up, the three ways in turn\n";
    Out() << "Drawing photographs (1, 12, 24 MP, 4:3, baseline and progressive) in " << temp.path() << " ..."
          << Qt::endl;
    QElapsedTimer drawing;
    drawing.start();
    const std::vector<PhotoSet> sets = MakePhotoSets(QDir(temp.path()));
    Out() << "  done in " << QString::number(double(drawing.elapsed()) / 1000.0, 'f', 1) << " s\n";
    for (const PhotoSet& set : sets) {
        const double pixels = double(set.pixels.width()) * set.pixels.height();
        Out() << "  " << Padded(set.sizeLabel, 6) << Padded(Kind(set), 15)
              << QString::number(double(set.bytes) / 7.0 / 1e6, 'f', 2) << " MB per photograph, "
              << QString::number(double(set.bytes) / 7.0 / pixels, 'f', 2)
              << " bytes per pixel\n";
    }

    Out() << "\nRefresh of seven photographs into the black window's slot boxes, ms (median)\n";
    Out() << "  ours  = LoadAll on seven jobs (decode and fit on the pool) + the boxes' ScaledForShow;\n"
             "  naive = QImageReader full decode + scaled(Smooth); floor = bare libjpeg at the DCT scale ours picks;\n"
             "  box = the boxes' ScaledForShow part of ours, left on the GUI thread.\n"
             "  n8, n4: the 12 MP scenes with less sensor noise (+-8, +-4 levels instead of +-16), so smaller files.\n"
             "  Targets at 12 MP: ours/naive <= 0.25, ours/floor <= 1.15\n\n";
    Out() << Padded("size", 7) << Padded("kind", 13) << Padded("threads", 9) << Padded("ours", 9) << Padded("(box)", 8)
          << Padded("naive", 9) << Padded("floor", 9) << Padded("ours/naive", 14) << Padded("ours/floor", 14)
          << "runs\n";
    QStringList loaderFailures;
    for (int threads : {1, machineThreads}) {
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
        for (const PhotoSet& set : sets) {
            const auto [ours, naive, floor] =
                Measure(maxReps, [&] { return OursRefresh(set.files, kBoxes); },
                        [&] { return NaiveRefresh(set.files, kBoxes); }, [&] { return FloorRefresh(set.files, kBoxes); });
            const bool target = set.sizeLabel == QStringLiteral("12 MP");
            QString oursNaive;
            QString oursFloor;
            if (ours.outcome.failed > 0) {
                oursNaive = oursFloor = QStringLiteral("loader failed");
                loaderFailures << ours.outcome.firstReason;
            } else {
                oursNaive = Ratio(ours.medianMs / naive.medianMs, target ? 0.25 : 0);
                oursFloor = Ratio(ours.medianMs / floor.medianMs, target ? 1.15 : 0);
            }
            Out() << Padded(set.sizeLabel, 7) << Padded(Kind(set), 13)
                  << Padded(QString::number(threads), 9) << Padded(Ms(ours), 9) << Padded(Ms(ours.fitMs), 8)
                  << Padded(Ms(naive), 9)
                  << Padded(Ms(floor), 9) << Padded(oursNaive, 14) << Padded(oursFloor, 14)
                  << ours.reps << Qt::endl;
        }
    }

    Out() << "\nEnlarge: one photograph into " << kEnlargeBox.width() << "x" << kEnlargeBox.height()
          << " (FitInside), one thread, ms (median)\n\n";
    Out() << Padded("size", 7) << Padded("kind", 13) << Padded("ours", 9) << Padded("naive", 9) << Padded("floor", 9)
          << Padded("ours/naive", 14) << "ours/floor\n";
    const std::array<QSize, 7> enlarge{kEnlargeBox, kEnlargeBox, kEnlargeBox, kEnlargeBox,
                                       kEnlargeBox, kEnlargeBox, kEnlargeBox};
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    for (const PhotoSet& set : sets) {
        if (set.noise != kNoise) {
            continue;
        }
        const auto [ours, naive, floor] = Measure(maxReps, [&] { return OursRefresh(set.files, enlarge, 1); },
                                                  [&] { return NaiveRefresh(set.files, enlarge, 1); },
                                                  [&] { return FloorRefresh(set.files, enlarge, 1); });
        const bool failed = ours.outcome.failed > 0;
        Out() << Padded(set.sizeLabel, 7) << Padded(Kind(set), 13)
              << Padded(Ms(ours), 9) << Padded(Ms(naive), 9) << Padded(Ms(floor), 9)
              << Padded(failed ? QStringLiteral("loader failed") : Ratio(ours.medianMs / naive.medianMs, 0), 14)
              << (failed ? QStringLiteral("loader failed") : Ratio(ours.medianMs / floor.medianMs, 0)) << Qt::endl;
    }

    Out() << "\nPeak memory (VmHWM of a fresh process doing one refresh of seven, " << machineThreads
          << " threads), MiB. Target: ours 24 MP <= 1.5 x ours 1 MP\n\n";
    Out() << Padded("kind", 13) << Padded("way", 7) << Padded("1 MP", 9) << Padded("24 MP", 9) << "24 MP / 1 MP\n";
    for (bool progressive : {false, true}) {
        for (const QString& way : {QStringLiteral("ours"), QStringLiteral("naive")}) {
            std::map<QString, qint64> peak;
            for (const PhotoSet& set : sets) {
                if (set.progressive == progressive && set.noise == kNoise && set.sizeLabel != QStringLiteral("12 MP")) {
                    peak[set.sizeLabel] = MeasurePeak(way, machineThreads, set.files);
                }
            }
            const double small = double(peak["1 MP"]);
            const double large = double(peak["24 MP"]);
            Out() << Padded(progressive ? "progressive" : "baseline", 13) << Padded(way, 7)
                  << Padded(QString::number(small / 1024.0, 'f', 1), 9)
                  << Padded(QString::number(large / 1024.0, 'f', 1), 9)
                  << Ratio(large / small, way == QStringLiteral("ours") ? 1.5 : 0) << Qt::endl;
        }
    }

    if (!loaderFailures.isEmpty()) {
        Out() << "\nOur loader failed, so its columns measure nothing: " << loaderFailures.first() << Qt::endl;
        return 1;
    }
    return 0;
}
