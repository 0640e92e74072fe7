// SPDX-License-Identifier: GPL-3.0-or-later
// Measures a quiz-window refresh with our loader against Qt's reader used
// well, the naive Qt way and bare libjpeg at the same DCT scale. A program,
// not a test: the numbers depend on the machine.
#include "bench/gamebench.h"
#include "core/catalogue.h"
#include "photos/jpegdecode.h"
#include "photos/parallelload.h"
#include "photos/picturefit.h"
#include "photos/preloader.h"
#include "tests/support/jpegscans.h"
#include "tools/jpegwriter/jpegwriter.h"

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
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <span>
#include <vector>

#include <unistd.h>

#include <jpeglib.h>

using namespace zrnomat;

namespace {

// The seven slot boxes of the black quiz window, folders 0 to 6.
const std::array<QSize, 7> kBoxes{QSize(233, 233), QSize(219, 233), QSize(460, 260), QSize(161, 211),
                                  QSize(209, 206), QSize(194, 206), QSize(177, 206)};
// A 1152x864 photograph already fits into this box, while the 12 and 24 MP ones have to shrink, so
// the table shows both cases.
const QSize kEnlargeBox(1920, 1080);
// The first argument of a process started by MeasurePeak, which main hands on to PeakChild.
const QString kPeakMode = QStringLiteral("--peak-child");

struct PhotoSize {
    // The label is also a key: the target checks and the choice of sets compare it with "1 MP",
    // "12 MP" and "24 MP", so a changed text has to change there too.
    const char* label;
    QSize pixels;  // 4:3
};
// The order counts: main and MakePhotoSets take 12 MP from index 1 and 24 MP from index 2.
const std::array<PhotoSize, 3> kSizes{PhotoSize{"1 MP", QSize(1152, 864)}, PhotoSize{"12 MP", QSize(4000, 3000)},
                                      PhotoSize{"24 MP", QSize(5656, 4242)}};

// Sensor noise, in levels either way. Most of a photograph's bytes are its
// fine detail, and the entropy decoding of those bytes is what no DCT scale
// saves, so the lighter sets show how the ratios move with file size.
constexpr int kNoise = 16;
// Drawn for the 12 MP baseline photographs alone, where AddPhotoSets receives them one level at a
// time.
const std::array<int, 2> kLighterNoise{8, 4};

struct PhotoSet {
    QString sizeLabel;
    QSize pixels;
    bool progressive = false;
    int noise = kNoise;
    QStringList files;  // seven, one per slot
    // The seven files together; the listing divides by seven for the size of one photograph.
    qint64 bytes = 0;
};

// The quiz-program benchmark writes to the same stdout through a buffer of its own. Text held here
// therefore has to be flushed, as Qt::endl does, before RunGameBenchmarks is called, or the tables
// would appear out of order.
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
            // The coefficients keep the channels in range without clamping: red runs from 110 to
            // 220, green from 120 to 170 and blue from 60 to 120.
            line[x] = qRgb(int(150 + 70 * u - 40 * v), int(120 + 50 * v), int(60 + 60 * u * v));
        }
    }
    {
        // The inner block ends the painter before the noise pass below writes to the pixels
        // directly.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        std::uniform_real_distribution<double> place(0.0, 1.0);
        // The shapes scale with the picture, so every size shows a comparable scene. At 4000x3000
        // the grain is about 214 pixels, and the long half-axis lies between about 107 and 321.
        const double grain = std::min(w, h) / 14.0;
        for (int i = 0; i < 160; ++i) {
            const QPointF centre(place(random) * w, place(random) * h);
            const double rx = grain * (0.5 + place(random));
            const double ry = rx * (0.35 + 0.3 * place(random));
            QRadialGradient light(centre - QPointF(rx / 3, ry / 3), rx);
            light.setColorAt(0, QColor::fromHsv(30 + int(place(random) * 20), 90, 250));
            light.setColorAt(1, QColor::fromHsv(25 + int(place(random) * 20), 200, 110));
            painter.save();
            // Moving to the centre, turning and moving back rotates the ellipse about itself.
            // Turning alone would swing it round the picture's top left corner. The save and
            // restore keep one turn from adding to the next.
            painter.translate(centre);
            painter.rotate(place(random) * 180);
            painter.translate(-centre);
            painter.setBrush(light);
            painter.drawEllipse(centre, rx, ry);
            painter.restore();
        }
    }
    // A small generator of one multiplication and one addition, since it runs once for each of up
    // to 24 million pixels. Unsigned arithmetic wraps by definition, so the overflow is intended.
    std::uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < size.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            // Uses the upper half of the state. With noise 16 the remainder is 0 to 31 and n is
            // -16 to 15. `noise` must be above zero, because it is part of the divisor.
            const int n = int((state >> 16) % unsigned(2 * noise)) - noise;
            const QRgb p = line[x];
            // The same n goes to all three channels, so the noise changes brightness and hardly
            // the hue. Clamping stops bright and dark pixels from wrapping round.
            line[x] = qRgb(std::clamp(qRed(p) + n, 0, 255), std::clamp(qGreen(p) + n, 0, 255),
                           std::clamp(qBlue(p) + n, 0, 255));
        }
    }
    return image;
}

// The usual noise level goes unnamed, so the results are "baseline", "progressive" or, for a
// lighter set, "baseline n8". GameSets builds from this the labels that RunGameBenchmarks
// compares.
QString Kind(const PhotoSet& set)
{
    QString kind = set.progressive ? QStringLiteral("progressive") : QStringLiteral("baseline");
    if (set.noise != kNoise) {
        kind += QStringLiteral(" n") + QString::number(set.noise);
    }
    return kind;
}

// Seven photographs of one size and noise, baseline and, when asked, progressive.
void AddPhotoSets(const QDir& dir, const PhotoSize& size, int noise, bool withProgressive, std::vector<PhotoSet>& sets)
{
    PhotoSet baseline{QString::fromLatin1(size.label), size.pixels, false, noise, {}, 0};
    PhotoSet progressive{QString::fromLatin1(size.label), size.pixels, true, noise, {}, 0};
    for (int slot = 0; slot < 7; ++slot) {
        // For "12 MP", noise 8 and slot 3 the stem is "12MP-n8-3". Size and noise are both in it
        // because all the sets share one folder.
        const QString stem = QString::fromLatin1(size.label).remove(u' ') + QStringLiteral("-n")
                             + QString::number(noise) + u'-' + QString::number(slot);
        baseline.files << dir.filePath(stem + QStringLiteral("-baseline.jpg"));
        progressive.files << dir.filePath(stem + QStringLiteral("-progressive.jpg"));
    }
    std::vector<int> indices(7);
    std::iota(indices.begin(), indices.end(), 0);
    // Returns after all seven slots are written, which the file sizes read below depend on.
    QtConcurrent::blockingMap(indices, [&](int slot) {
        // The noise level is not part of the seed, so a lighter set shows the same scenes as the
        // usual one and differs in detail alone. Slot 3 at 4000 pixels wide gets 4000003.
        const QImage photo = MakePhotograph(size.pixels, 1000u * unsigned(size.pixels.width()) + unsigned(slot), noise);
        JpegWriteOptions options;
        options.quality = 90;
        WriteJpegFile(photo, baseline.files[slot], options);
        if (withProgressive) {
            // The second file is written from the same pixels at the same quality, so the pair
            // differs in how the coefficients are arranged into scans.
            options.progressive = true;
            WriteJpegFile(photo, progressive.files[slot], options);
        }
    });
    // Takes the set by value, totals its files and stores the completed copy.
    const auto add = [&sets](PhotoSet set) {
        for (const QString& file : set.files) {
            set.bytes += QFileInfo(file).size();
        }
        sets.push_back(set);
    };
    add(baseline);
    // Without the request the progressive files were not written, so their names must not reach
    // the list.
    if (withProgressive) {
        add(progressive);
    }
}

std::vector<PhotoSet> MakePhotoSets(const QDir& dir)
{
    // Eight sets result: baseline and progressive at each of three sizes, and two lighter baseline
    // sets that follow the 12 MP pair.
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
    // Counts pictures, not refreshes. The timings are printed either way, but a loader failure
    // replaces the ratios in the tables.
    int failed = 0;
    QString firstReason;
    double fitMs = 0;  // ours only: what the picture box's ScaledForShow still costs
};

RunOutcome OursRefresh(const std::vector<LoadJob>& jobs, Preloader* preloader = nullptr)
{
    // Without a preloader this is the cold refresh. With one, LoadAll can take pictures from it,
    // and the rest of the function is the same for both, so the two are comparable.
    const std::vector<LoadResult> results = LoadAll(jobs, preloader);
    RunOutcome outcome;
    QElapsedTimer fit;
    // Started after LoadAll has returned, so it covers the loop below, which runs on the calling
    // thread.
    fit.start();
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (!results[i].ok()) {
            // The old count is compared before it grows, so the message of the first failure is
            // kept and later ones are just counted.
            if (outcome.failed++ == 0) {
                outcome.firstReason = results[i].message();
            }
            continue;
        }
        // What the picture box does with what it is given.
        const QImage shown = ScaledForShow(results[i].image, jobs[i].request.box, ShowAs::FitInside);
        // A picture that loaded but could not be fitted also counts as failed, though without a
        // reason text.
        if (shown.isNull()) {
            ++outcome.failed;
        }
    }
    outcome.fitMs = double(fit.nsecsElapsed()) / 1e6;
    return outcome;
}

// Pairs file i with box i for the first `count` slots, so `files` must have at least that many
// entries. The enlarging runs pass 1.
RunOutcome OursRefresh(const QStringList& files, const std::array<QSize, 7>& boxes, std::size_t count = 7)
{
    std::vector<LoadJob> jobs;
    for (std::size_t i = 0; i < count; ++i) {
        jobs.push_back({files[int(i)], DecodeRequest{boxes[i], ShowAs::FitInside}});
    }
    return OursRefresh(jobs);
}

// ---- the preloaded photo set -------------------------------------------------

// The box of every picture a preload decodes, in order: each photograph of
// the catalogue in its folder's slot, then the placeholder in the largest.
std::vector<QSize> PreloadBoxes()
{
    // MakePreloadSet walks folders and items in this same order. The two must stay in step, since
    // PreloadJobs matches files and boxes by position alone.
    std::vector<QSize> boxes;
    for (int folder = 0; folder < kFolderCount; ++folder) {
        for (int item = 0; item < kItemCount; ++item) {
            if (IsPictureAvailable(item, folder)) {
                boxes.push_back(kBoxes[std::size_t(folder)]);
            }
        }
    }
    // Compares by area: 460x260 is 119,600 pixels against 54,289 for 233x233, so the placeholder
    // gets folder 2's box.
    boxes.push_back(*std::max_element(kBoxes.begin(), kBoxes.end(), [](QSize a, QSize b) {
        return qint64(a.width()) * a.height() < qint64(b.width()) * b.height();
    }));
    return boxes;
}

std::vector<LoadJob> PreloadJobs(const QStringList& files)
{
    const std::vector<QSize> boxes = PreloadBoxes();
    std::vector<LoadJob> jobs;
    // Stops at the shorter of the two lists, so a file without a box, or a box without a file,
    // makes no job.
    for (std::size_t i = 0; i < boxes.size() && int(i) < files.size(); ++i) {
        jobs.push_back({files[int(i)], DecodeRequest{boxes[i], ShowAs::FitInside}});
    }
    return jobs;
}

struct PreloadSet {
    // Points into the vector the set came from. That vector must outlive this object and must not
    // grow meanwhile, or the address would go stale.
    const PhotoSet* photos = nullptr;
    QStringList files;  // one per picture of the whole set, in PreloadBoxes order
    std::vector<LoadJob> all;
    std::vector<LoadJob> question;  // one photograph per folder, as a refresh asks
};

// The catalogue's 44 pictures, each its own name, as hard links to the set's
// seven photographs (folder by folder; the placeholder shares folder 2's):
// 44 decodes of 44 paths, without 44 photographs' worth of disk.
PreloadSet MakePreloadSet(const QDir& dir, const PhotoSet& set, int index)
{
    PreloadSet preload;
    preload.photos = &set;
    const QString folder = QStringLiteral("preload-") + QString::number(index);
    dir.mkpath(folder);
    int n = 0;
    // For each folder, the position of its first picture in the whole list; -1 means none was met
    // yet. Every folder needs at least one available picture, because the loop at the end uses
    // each entry as an index.
    std::vector<int> firstOfFolder(kFolderCount, -1);
    const auto add = [&](int photo) {
        // The links are named by their running number, such as preload-2/17.jpg, so each of them
        // is a different path for the loader although seven files lie behind them.
        const QString link = dir.filePath(folder + QStringLiteral("/%1.jpg").arg(n));
        if (::link(QFile::encodeName(set.files[photo]).constData(), QFile::encodeName(link).constData()) != 0) {
            QFile::copy(set.files[photo], link);
        }
        preload.files << link;
        ++n;
    };
    for (int f = 0; f < kFolderCount; ++f) {
        for (int item = 0; item < kItemCount; ++item) {
            if (IsPictureAvailable(item, f)) {
                if (firstOfFolder[std::size_t(f)] < 0) {
                    // Recorded before add() is called, because add() moves n on.
                    firstOfFolder[std::size_t(f)] = n;
                }
                add(f);
            }
        }
    }
    // The placeholder goes last, where PreloadBoxes puts its box.
    add(2);
    preload.all = PreloadJobs(preload.files);
    // Picks one job per folder out of the full list, so a question asks for exactly the paths and
    // boxes that were preloaded.
    for (int first : firstOfFolder) {
        preload.question.push_back(preload.all[std::size_t(first)]);
    }
    return preload;
}

// Time to have the whole set ready: from Start until the last picture is decoded.
double PreloadMs(const PreloadSet& set, int threads)
{
    QElapsedTimer timer;
    timer.start();
    // A new preloader for every measurement, since one that had already run would hold the
    // pictures. The time is read before it is destroyed, so stopping its threads is not counted.
    Preloader preloader(threads);
    preloader.Start(set.all);
    preloader.WaitForAll();
    return double(timer.nsecsElapsed()) / 1e6;
}

QImage NaiveLoad(const QString& file, QSize box)
{
    QImageReader reader(file);
    reader.setAutoTransform(true);
    const QImage full = reader.read();
    // Pictures that fit are returned as they are, not enlarged. A failed read gives a null image
    // of size 0x0, which also leaves here, and the caller counts it as a failure.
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
    // Blocks until the last slot is done, so the caller's stopwatch covers the slowest decode. The
    // global pool's thread limit, set by main, decides how many run at once.
    const std::vector<bool> ok = QtConcurrent::blockingMapped<std::vector<bool>>(indices, load);
    RunOutcome outcome;
    outcome.failed = int(std::count(ok.begin(), ok.end(), false));
    return outcome;
}

// What an informed peer writes with Qt alone: the reader decodes at the
// box's size (Qt's JPEG plugin scales by eighths while decoding, then
// smoothly) and turns the picture upright.
QImage FairQtLoad(const QString& file, QSize box)
{
    QImageReader reader(file);
    reader.setAutoTransform(true);
    // The reader scales before it turns the picture.
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    QSize size = reader.size();
    // size() describes the stored picture, while the box is meant for the upright one, so the
    // sides are swapped before they are compared and swapped back for the reader. A turned
    // 4000x3000 picture for a 161x211 box becomes 3000x4000, fits as 158x211, and the reader is
    // asked for 211x158.
    if (turned) {
        size.transpose();
    }
    // Sets a size just for shrinking, as NaiveLoad does, so that the ways being compared produce
    // alike pictures.
    if (size.width() > box.width() || size.height() > box.height()) {
        QSize scaled = size.scaled(box, Qt::KeepAspectRatio);
        if (turned) {
            scaled.transpose();
        }
        reader.setScaledSize(scaled);
    }
    return reader.read();
}

RunOutcome FairQtRefresh(const QStringList& files, const std::array<QSize, 7>& boxes, std::size_t count = 7)
{
    return MapSlots(count, [&](std::size_t i) { return !FairQtLoad(files[int(i)], boxes[i]).isNull(); });
}

RunOutcome NaiveRefresh(const QStringList& files, const std::array<QSize, 7>& boxes, std::size_t count = 7)
{
    return MapSlots(count, [&](std::size_t i) { return !NaiveLoad(files[int(i)], boxes[i]).isNull(); });
}

struct FloorError {
    // Has to stay the first member: libjpeg keeps a pointer to it, and FloorErrorExit casts that
    // pointer back to the whole structure.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void FloorErrorExit(j_common_ptr info)
{
    // libjpeg does not expect this function to return, and its standard version ends the process.
    // The jump leads back to the setjmp in FloorDecode, which cleans up and reports failure.
    std::longjmp(reinterpret_cast<FloorError*>(info->err)->jump, 1);
}

// The smallest libjpeg output, in eighths, that still covers the fitted size.
int DctEighths(QSize image, QSize box)
{
    const QSize fitted = ShownSize(image, box, ShowAs::FitInside);
    // Tries the scales from the smallest up. A 4000x3000 picture in a 233x233 box needs 1/8, since
    // 500x375 covers it. In a 1920x1080 box it is shown at 1440x1080, where 2/8 gives 1000x750,
    // too small, and 3/8 gives 1500x1125, so the answer is 3.
    for (int eighths = 1; eighths < 8; ++eighths) {
        // Adding 7 rounds up, as libjpeg does with its output size: 1001 pixels at 1/8 come out as
        // 126, not 125.
        const int w = (image.width() * eighths + 7) / 8;
        const int h = (image.height() * eighths + 7) / 8;
        if (w >= fitted.width() && h >= fitted.height()) {
            return eighths;
        }
    }
    // No reduced scale covers the fitted size, so the picture is decoded in full.
    return 8;
}

// Bare decode at our DCT scale: no limits, no checks, no orientation.
bool FloorDecode(const QByteArray& data, QSize box, std::vector<unsigned char>& pixels)
{
    jpeg_decompress_struct info{};
    FloorError error{};
    // jpeg_std_error fills in every handler and returns the manager's address, so the own
    // error_exit has to be set after it or it would be overwritten.
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = FloorErrorExit;
    // Set before the first call that can fail. `info` starts zeroed, so destroying it also works
    // when the error came during its creation. The pixel buffer belongs to the caller and is not
    // affected by the jump.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.constData()),
                 static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    // Must stand between reading the header and starting the decoder: the picture's size is known
    // from the first, and the second fixes the output size.
    info.scale_num = static_cast<unsigned>(DctEighths(QSize(int(info.image_width), int(info.image_height)), box));
    info.scale_denom = 8;
    // An extension of libjpeg-turbo that writes four bytes per pixel, hence the stride of width
    // times 4 below.
    info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&info);
    const std::size_t stride = std::size_t(info.output_width) * 4;
    // The output size is the scaled one, known after the start. A caller that passes the same
    // vector again saves the allocation when it is already large enough.
    pixels.resize(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        // The row pointer is computed anew from output_scanline, which jpeg_read_scanlines
        // advances with each line.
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
    // Reading the file belongs to this time, as it does for the other ways that start from a path.
    // ProgressiveSlots calls FloorDecode directly to leave it out.
    return FloorDecode(in.readAll(), box, pixels);
}

RunOutcome FloorRefresh(const QStringList& files, const std::array<QSize, 7>& boxes, std::size_t count = 7)
{
    return MapSlots(count, [&](std::size_t i) { return FloorLoad(files[int(i)], boxes[i]); });
}

// ---- measuring ---------------------------------------------------------------

struct Timing {
    double medianMs = 0;
    // The median of the fitting part, sorted on its own, so it need not come from the repetition
    // that gave medianMs.
    double fitMs = 0;
    int reps = 0;
    // What the warm-up call returned. The measured repetitions contribute their times alone.
    RunOutcome outcome;
};

using Way = std::function<RunOutcome()>;

// The ways take turns within each repetition, so that load which comes and
// goes on a shared machine falls on all of them alike.
std::vector<Timing> Measure(int maxReps, const std::vector<Way>& ways)
{
    // Entry w belongs to ways[w] throughout, and the tables rely on that order when they read
    // t[0], t[1] and so on.
    std::vector<Timing> timings(ways.size());
    QElapsedTimer timer;
    timer.start();
    for (std::size_t w = 0; w < ways.size(); ++w) {
        timings[w].outcome = ways[w]();  // warm-up: page cache, thread start, first allocations
    }
    const double warmMs = double(timer.nsecsElapsed()) / 1e6;
    // Slow cases get fewer repetitions so the whole run stays short.
    const int reps = warmMs > 3000 ? std::min(maxReps, 3) : maxReps;
    std::vector<std::vector<double>> ms(ways.size());
    std::vector<std::vector<double>> fitMs(ways.size());
    for (int i = 0; i < reps; ++i) {
        for (std::size_t w = 0; w < ways.size(); ++w) {
            timer.restart();
            const RunOutcome outcome = ways[w]();
            ms[w].push_back(double(timer.nsecsElapsed()) / 1e6);
            fitMs[w].push_back(outcome.fitMs);
        }
    }
    for (std::size_t w = 0; w < ways.size(); ++w) {
        std::sort(ms[w].begin(), ms[w].end());
        std::sort(fitMs[w].begin(), fitMs[w].end());
        // The middle of the sorted times: the third of five, or the upper of the two middle ones
        // of an even number. At least one repetition is needed, which main ensures by raising
        // --reps to 1 or more.
        timings[w].medianMs = ms[w][ms[w].size() / 2];
        timings[w].fitMs = fitMs[w][fitMs[w].size() / 2];
        timings[w].reps = reps;
    }
    return timings;
}

QString Ms(double ms)
{
    // Two decimals below 100 ms and none from there on: 12.345 prints with two, 250.4 prints as
    // 250.
    return QString::number(ms, 'f', ms < 100 ? 2 : 0);
}

QString Ms(const Timing& timing)
{
    return Ms(timing.medianMs);
}

QString Ratio(double value, double limit)
{
    // A warm refresh is thousands of times cheaper than a cold one.
    const QString text = QString::number(value, 'f', value > 0 && value < 0.01 ? 5 : 2);
    // A limit of zero or less means that no target applies, so the number stands without a
    // verdict. The tables use this for every row outside their target size.
    if (limit <= 0) {
        return text;
    }
    return text + (value <= limit ? QStringLiteral(" ok") : QStringLiteral(" MISSED"));
}

QString Padded(const QString& text, int width)
{
    return text.leftJustified(width);
}

// ---- progressive photographs for a slot ---------------------------------------

LoadResult DecodeWith(const QByteArray& bytes, QSize box, const DcFirst& dcFirst)
{
    return DecodeBytes({reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size())},
                       QStringLiteral("bench.jpg"), {box, ShowAs::FitInside}, dcFirst);
}

// Decodes one after another on the calling thread, so the time is the cost of the decoding itself,
// without any effect of the pool. Photograph i goes with box i, so there may be no more than
// seven.
RunOutcome DecodeSlots(const std::vector<QByteArray>& photos, const DcFirst& dcFirst)
{
    RunOutcome outcome;
    for (std::size_t i = 0; i < photos.size(); ++i) {
        const LoadResult result = DecodeWith(photos[i], kBoxes[i], dcFirst);
        if (!result.ok()) {
            ++outcome.failed;
            outcome.firstReason = result.message();
        }
    }
    return outcome;
}

// A file of hundreds of scans costs a slot what a file of ten does; in full
// it is refused at the scan limit, as before.
void ManyScans(const std::vector<PhotoSet>& sets, int maxReps, QStringList& loaderFailures)
{
    // Needs the 12 MP progressive set at the usual noise. Where it was not drawn, the table is
    // left out.
    const auto set = std::find_if(sets.begin(), sets.end(), [](const PhotoSet& s) {
        return s.progressive && s.noise == kNoise && s.sizeLabel == QStringLiteral("12 MP");
    });
    if (set == sets.end()) {
        return;
    }
    QFile in(set->files.front());
    // A file that cannot be read gives empty bytes. The decode then fails, and the failure is
    // reported through `loaderFailures`.
    const QByteArray ten = in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    const auto span = [](const QByteArray& bytes) {
        return std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                              std::size_t(bytes.size()));
    };
    // An empty request asks for the full size, so the file of many scans is written from a
    // complete picture and both decodes show the same scene.
    const QImage photo = DecodeBytes(span(ten), QStringLiteral("bench.jpg"), {}).image;
    const QByteArray many = EveryCoefficientItsOwnScan(photo, 90);
    const QSize box = kBoxes[0];
    // `expectOk` turns the check round for the last case: there a refusal is the right result, and
    // a successful decode is what gets reported.
    const auto decode = [&](const QByteArray& bytes, const DecodeRequest& request, bool expectOk) {
        RunOutcome outcome;
        const LoadResult result = DecodeBytes(span(bytes), QStringLiteral("bench.jpg"), request);
        if (result.ok() != expectOk) {
            ++outcome.failed;
            outcome.firstReason =
                result.ok() ? QStringLiteral("a file of 379 scans was decoded in full") : result.message();
        }
        return outcome;
    };
    // The first two cases differ in the bytes, the last two in the request, so each step changes
    // one thing.
    const std::vector<Timing> t = Measure(maxReps, {[&] {
                                                        return decode(ten, {box, ShowAs::FitInside}, true);
                                                    },
                                                    [&] {
                                                        return decode(many, {box, ShowAs::FitInside}, true);
                                                    },
                                                    [&] { return decode(many, {}, false); }});
    for (const Timing& timing : t) {
        if (timing.outcome.failed > 0) {
            loaderFailures << timing.outcome.firstReason;
        }
    }
    Out() << "\nHundreds of scans: one 12 MP photograph, one thread, ms (median)\n"
          << "  as drawn (" << QString::number(double(ten.size()) / 1e6, 'f', 2)
          << " MB, 10 scans), for a slot: " << Ms(t[0]) << "\n  every coefficient its own scan ("
          << QString::number(double(many.size()) / 1e6, 'f', 2) << " MB, 379 scans), for a slot: " << Ms(t[1]) << " ("
          << Ratio(t[1].medianMs / t[0].medianMs, 0)
          << " x)\n  the same in full, refused at the scan limit: " << Ms(t[2]) << Qt::endl;
}

// Each of the seven photographs decoded once for its slot, one after another on
// one thread, from memory (no reads measured): the DC-first decode against the
// full one, bare libjpeg, and the variants it was chosen from.
void ProgressiveSlots(const std::vector<PhotoSet>& sets, int maxReps, QStringList& loaderFailures)
{
    Out() << "\nProgressive photographs for a slot: seven decodes into the slot boxes, one thread, from memory,\n"
             "ms (median); PSNR against the full decode, at the slot's size (lowest of the seven) and at 1/8\n"
             "  full  = all scans, as before DC-first; dc = DC scans only (what a slot gets);\n"
             "  +ref  = DC scans with the DC refinement; +smooth = dc with libjpeg's block smoothing;\n"
             "  floor = bare libjpeg on the whole file at the DCT scale ours picks.\n"
             "  Target at 24 MP: dc/full <= 0.25 with PSNR >= 40 dB at the slot's size\n\n";
    Out() << Padded("size", 7) << Padded("full", 9) << Padded("dc", 9) << Padded("+ref", 9) << Padded("+smooth", 9)
          << Padded("floor", 9) << Padded("dc/full", 11) << Padded("dc/floor", 10) << Padded("+ref/full", 11)
          << Padded("PSNR dc", 10) << Padded("+ref", 8) << Padded("+smooth", 9) << Padded("at 1/8", 8) << "runs\n";
    // These four are passed to Measure in this order, followed by bare libjpeg, so they are t[0]
    // to t[3] below and the floor is t[4].
    const DcFirst full{false, false, false};
    const DcFirst dc;
    const DcFirst refined{true, true, false};
    const DcFirst smoothed{true, false, true};
    for (const PhotoSet& set : sets) {
        if (!set.progressive || set.noise != kNoise) {
            continue;
        }
        // The files are read before anything is timed, so the disk has no part in the comparison.
        std::vector<QByteArray> photos;
        for (const QString& file : set.files) {
            QFile in(file);
            photos.push_back(in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray());
        }
        const std::vector<Timing> t = Measure(
            maxReps, {[&] { return DecodeSlots(photos, full); }, [&] { return DecodeSlots(photos, dc); },
                      [&] { return DecodeSlots(photos, refined); }, [&] { return DecodeSlots(photos, smoothed); },
                      [&] {
                          RunOutcome outcome;
                          std::vector<unsigned char> pixels;
                          for (std::size_t i = 0; i < photos.size(); ++i) {
                              outcome.failed += FloorDecode(photos[i], kBoxes[i], pixels) ? 0 : 1;
                          }
                          return outcome;
                      }});
        bool failed = false;
        // Stops before the last way: bare libjpeg is not the loader, and its failures do not
        // belong in the loader's list.
        for (std::size_t w = 0; w + 1 < t.size(); ++w) {
            if (t[w].outcome.failed > 0) {
                failed = true;
                loaderFailures << t[w].outcome.firstReason;
            }
        }
        // Starting values for the minimum over seven photographs. A PSNR above 99 dB is therefore
        // shown as 99.
        double slotDc = 99;
        double slotRefined = 99;
        double slotSmoothed = 99;
        double eighthDc = 99;
        for (std::size_t i = 0; i < photos.size(); ++i) {
            // The quality is measured in a pass of its own, outside the timings. The full decode
            // of the same photograph is the reference for each variant.
            const QImage reference = DecodeWith(photos[i], kBoxes[i], full).image;
            const QImage plain = DecodeWith(photos[i], kBoxes[i], dc).image;
            const auto atSlot = [&](const QImage& image) { return ScaledForShow(image, kBoxes[i], ShowAs::FitInside); };
            // Both sides of the comparison are brought to the slot's size first, so the figure
            // describes what is seen in the quiz.
            const QImage slot = atSlot(reference);
            slotDc = std::min(slotDc, Psnr(atSlot(plain), slot));
            slotRefined = std::min(slotRefined, Psnr(atSlot(DecodeWith(photos[i], kBoxes[i], refined).image), slot));
            slotSmoothed = std::min(slotSmoothed, Psnr(atSlot(DecodeWith(photos[i], kBoxes[i], smoothed).image), slot));
            // Compares the two decodes as they come out, before any fitting. Differences that the
            // reduction to the slot averages away still show here.
            eighthDc = std::min(eighthDc, Psnr(plain, reference));
        }
        const bool target = set.sizeLabel == QStringLiteral("24 MP");
        // Sizes other than 24 MP pass 0 to Ratio, which prints the number without a verdict.
        const auto ratio = [&](const Timing& a, const Timing& b, double limit) {
            return failed ? QStringLiteral("failed") : Ratio(a.medianMs / b.medianMs, target ? limit : 0);
        };
        const auto db = [&](double value, double limit) {
            const QString text = QString::number(value, 'f', 1);
            // The comparison is the reverse of the one in Ratio, because a higher PSNR is better:
            // 40.0 passes a limit of 40 and 39.9 misses it.
            return limit > 0 && target ? text + (value >= limit ? QStringLiteral(" ok") : QStringLiteral(" MISSED"))
                                       : text;
        };
        Out() << Padded(set.sizeLabel, 7) << Padded(Ms(t[0]), 9) << Padded(Ms(t[1]), 9) << Padded(Ms(t[2]), 9)
              << Padded(Ms(t[3]), 9) << Padded(Ms(t[4]), 9) << Padded(ratio(t[1], t[0], 0.25), 11)
              << Padded(ratio(t[1], t[4], 0), 10) << Padded(ratio(t[2], t[0], 0), 11) << Padded(db(slotDc, 40), 10)
              << Padded(db(slotRefined, 0), 8) << Padded(db(slotSmoothed, 0), 9) << Padded(db(eighthDc, 0), 8)
              << t[0].reps << Qt::endl;
    }
    ManyScans(sets, maxReps, loaderFailures);
}

// The kernel keeps this mark for the life of the process and does not lower it when memory is
// freed. It is therefore read once, after the work, in a process that did nothing else. The result
// is -1 when the figure cannot be read.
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
    int threads = arguments.value(1).toInt();
    // A thread count of 0 leaves the choice to the preloader, but the pool needs at least one
    // thread for the refresh, hence the maximum.
    QThreadPool::globalInstance()->setMaxThreadCount(std::max(threads, 1));
    const QStringList files = arguments.mid(2);
    RunOutcome outcome;
    if (way == QStringLiteral("preload")) {
        // The whole set preloaded, then a refresh from it: what the quiz holds.
        const std::vector<LoadJob> jobs = PreloadJobs(files);
        Preloader preloader(threads);
        // Replaces the requested number, which may be 0, by the one actually used, so that the
        // table can show it.
        threads = preloader.threadCount();
        preloader.Start(jobs);
        preloader.WaitForAll();
        // Takes the first seven jobs of the list as they come, not one per folder. They were all
        // preloaded above, and the list must have at least seven.
        outcome = OursRefresh(std::vector<LoadJob>(jobs.begin(), jobs.begin() + 7), &preloader);
    } else if (way == QStringLiteral("ours")) {
        outcome = OursRefresh(files, kBoxes);
    } else {
        outcome = NaiveRefresh(files, kBoxes);
    }
    // Six words: the peak is word 1 and the thread count word 5, which is where MeasurePeak looks
    // for them.
    Out() << "VmHWM " << PeakKb() << " failed " << outcome.failed << " threads " << threads << Qt::endl;
    return 0;
}

struct Peak {
    // Stays -1 when the child ran out of time.
    qint64 kb = -1;
    int threads = 0;  // as the child ran
};

Peak MeasurePeak(const QString& way, int threads, const QStringList& files)
{
    QProcess child;
    // The arguments follow the order PeakChild reads: the way, the thread count, then the files.
    child.start(QCoreApplication::applicationFilePath(), QStringList{kPeakMode, way, QString::number(threads)} + files);
    // A child that takes longer than two minutes is killed, and the default Peak is returned in
    // place of a figure.
    if (!child.waitForFinished(120000)) {
        child.kill();
        return {};
    }
    const QList<QByteArray> words = child.readAllStandardOutput().simplified().split(' ');
    return {words.value(1).toLongLong(), words.value(5).toInt()};
}

// The photographs of the quiz-program runs: a tiny set to compare with, and
// the camera sizes.
std::vector<bench::GameSet> GameSets(const QDir& dir, const std::vector<PhotoSet>& sets)
{
    std::vector<PhotoSet> tiny;
    // 320x240 is 76,800 pixels, the 0.08 MP of the label below. These files are drawn into the
    // same folder, under a stem that begins with "tiny".
    AddPhotoSets(dir, PhotoSize{"tiny", QSize(320, 240)}, kNoise, false, tiny);
    // The tiny set has to come first, because RunGameBenchmarks divides by the figures of entry 0.
    std::vector<bench::GameSet> game{{QStringLiteral("tiny (0.08 MP)"), tiny.front().files}};
    for (const PhotoSet& set : sets) {
        // Keeps the 12 MP baseline set and both 24 MP sets at the usual noise, four sets with the
        // tiny one. Other sizes would lengthen the run without a goal to check.
        const bool wanted = set.noise == kNoise
                            && ((set.sizeLabel == QStringLiteral("12 MP") && !set.progressive)
                                || set.sizeLabel == QStringLiteral("24 MP"));
        if (wanted) {
            // Produces labels such as "24 MP progressive". RunGameBenchmarks compares them word
            // for word to decide which goal applies.
            game.push_back({set.sizeLabel + u' ' + Kind(set), set.files});
        }
    }
    return game;
}

}  // namespace

int main(int argc, char* argv[])
{
    int childStatus = 0;
    // Comes before the application object below, because a quiz child builds a QApplication of its
    // own and a process can have just one.
    if (bench::RunGameChild(argc, argv, childStatus)) {
        return childStatus;
    }
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.value(0) == kPeakMode) {
        return PeakChild(arguments.mid(1));
    }
    int maxReps = 5;
    int games = 5;
    bool gameOnly = false;
    bench::GameTables gameTables = bench::GameTables::All;
    bool onlyProgressiveSlots = false;
    for (int i = 0; i < arguments.size(); ++i) {
        // An option that needs a number but stands last fails this test, matches none of the
        // others and ends at the usage text with status 2.
        if (arguments[i] == QStringLiteral("--reps") && i + 1 < arguments.size()) {
            // Text that is not a number converts to 0 and is raised to 1, since Measure needs at
            // least one repetition. The increment skips the value, so it is not read as an option.
            maxReps = std::max(1, arguments[++i].toInt());
        } else if (arguments[i] == QStringLiteral("--games") && i + 1 < arguments.size()) {
            games = std::max(1, arguments[++i].toInt());
        } else if (arguments[i] == QStringLiteral("--game-only")) {
            gameOnly = true;
        } else if (arguments[i] == QStringLiteral("--startup-only")) {
            // Choosing one of the quiz program's tables implies --game-only, so the loader's
            // measurements are skipped as well.
            gameOnly = true;
            gameTables = bench::GameTables::StartupOnly;
        } else if (arguments[i] == QStringLiteral("--exit-only")) {
            gameOnly = true;
            gameTables = bench::GameTables::ExitOnly;
        } else if (arguments[i] == QStringLiteral("--progressive-slots")) {
            onlyProgressiveSlots = true;
        } else {
            Out() << "usage: zrnomat-bench [--reps N] [--games N] [--game-only] [--startup-only] [--exit-only]\n"
                     "                    [--progressive-slots]\n";
            return 2;
        }
    }

    // Holds every photograph and link of the run and is deleted with its contents when main
    // returns, so it has to outlive all the measurements below.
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
          << ", " << machineThreads << " threads, median of up to " << maxReps
          << " runs after a warm-up, the ways in turn\n";
    Out() << "Drawing photographs (1, 12, 24 MP, 4:3, baseline and progressive) in " << temp.path() << " ..."
          << Qt::endl;
    QElapsedTimer drawing;
    drawing.start();
    std::vector<PhotoSet> sets;
    // Draws just what GameSets keeps, which spares a quiz-only run the 1 MP, the 12 MP progressive
    // and the lighter sets.
    if (gameOnly) {
        AddPhotoSets(QDir(temp.path()), kSizes[1], kNoise, false, sets);
        AddPhotoSets(QDir(temp.path()), kSizes[2], kNoise, true, sets);
    } else {
        sets = MakePhotoSets(QDir(temp.path()));
    }
    // Called inside the timed drawing, because it draws the tiny photographs itself.
    const std::vector<bench::GameSet> gameSets = GameSets(QDir(temp.path()), sets);
    if (gameOnly) {
        Out() << "  done in " << QString::number(double(drawing.elapsed()) / 1000.0, 'f', 1) << " s" << Qt::endl;
        return bench::RunGameBenchmarks(QDir(temp.path()), gameSets, games, gameTables);
    }
    Out() << "  done in " << QString::number(double(drawing.elapsed()) / 1000.0, 'f', 1) << " s\n";
    for (const PhotoSet& set : sets) {
        const double pixels = double(set.pixels.width()) * set.pixels.height();
        Out() << "  " << Padded(set.sizeLabel, 6) << Padded(Kind(set), 15)
              << QString::number(double(set.bytes) / 7.0 / 1e6, 'f', 2) << " MB per photograph, "
              << QString::number(double(set.bytes) / 7.0 / pixels, 'f', 2) << " bytes per pixel\n";
    }

    QStringList loaderFailures;
    ProgressiveSlots(sets, maxReps, loaderFailures);
    if (onlyProgressiveSlots) {
        // In this mode a missed target is visible in the table alone; the exit status reports
        // whether the loader failed.
        return loaderFailures.isEmpty() ? 0 : 1;
    }

    Out() << "\nCold refresh of seven photographs into the black window's slot boxes, ms (median)\n";
    Out() << "  ours  = LoadAll on seven jobs (decode and fit on the pool) + the boxes' ScaledForShow;\n"
             "  qt    = QImageReader with setScaledSize to the box and setAutoTransform, on the pool (Qt used well);\n"
             "  naive = QImageReader full decode + scaled(Smooth); floor = bare libjpeg at the DCT scale ours picks;\n"
             "  box = the boxes' ScaledForShow part of ours, left on the GUI thread.\n"
             "  n8, n4: the 12 MP scenes with less sensor noise (+-8, +-4 levels instead of +-16), so smaller files.\n"
             "  Target at 12 MP: ours/floor <= 1.15\n\n";
    Out() << Padded("size", 7) << Padded("kind", 13) << Padded("threads", 9) << Padded("ours", 9) << Padded("(box)", 8)
          << Padded("qt", 9) << Padded("naive", 9) << Padded("floor", 9) << Padded("ours/qt", 9)
          << Padded("ours/naive", 12) << Padded("ours/floor", 14) << "runs\n";
    for (int threads : {1, machineThreads}) {
        // MapSlots works on the global pool, so this limit applies to the Qt ways and to bare
        // libjpeg, and the row compares equal numbers of threads.
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
        for (const PhotoSet& set : sets) {
            const std::vector<Timing> t = Measure(
                maxReps,
                {[&] { return OursRefresh(set.files, kBoxes); }, [&] { return FairQtRefresh(set.files, kBoxes); },
                 [&] { return NaiveRefresh(set.files, kBoxes); }, [&] { return FloorRefresh(set.files, kBoxes); }});
            const Timing& ours = t[0];
            const bool target = set.sizeLabel == QStringLiteral("12 MP");
            QString oursQt;
            QString oursNaive;
            QString oursFloor;
            // A failed decode may end early and look fast, so the three ratios are replaced by
            // words and the reason is kept for the end of the run.
            if (ours.outcome.failed > 0) {
                oursQt = oursNaive = oursFloor = QStringLiteral("loader failed");
                loaderFailures << ours.outcome.firstReason;
            } else {
                oursQt = Ratio(ours.medianMs / t[1].medianMs, 0);
                oursNaive = Ratio(ours.medianMs / t[2].medianMs, 0);
                oursFloor = Ratio(ours.medianMs / t[3].medianMs, target ? 1.15 : 0);
            }
            Out() << Padded(set.sizeLabel, 7) << Padded(Kind(set), 13) << Padded(QString::number(threads), 9)
                  << Padded(Ms(ours), 9) << Padded(Ms(ours.fitMs), 8) << Padded(Ms(t[1]), 9) << Padded(Ms(t[2]), 9)
                  << Padded(Ms(t[3]), 9) << Padded(oursQt, 9) << Padded(oursNaive, 12) << Padded(oursFloor, 14)
                  << ours.reps << Qt::endl;
        }
    }

    Out() << "\nEnlarge: one photograph into " << kEnlargeBox.width() << "x" << kEnlargeBox.height()
          << " (FitInside), one thread, ms (median)\n\n";
    Out() << Padded("size", 7) << Padded("kind", 13) << Padded("ours", 9) << Padded("qt", 9) << Padded("naive", 9)
          << Padded("floor", 9) << Padded("ours/qt", 9) << Padded("ours/naive", 12) << "ours/floor\n";
    // The refresh functions expect one box per slot. With a count of 1, just the first is used.
    const std::array<QSize, 7> enlarge{kEnlargeBox, kEnlargeBox, kEnlargeBox, kEnlargeBox,
                                       kEnlargeBox, kEnlargeBox, kEnlargeBox};
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    for (const PhotoSet& set : sets) {
        if (set.noise != kNoise) {
            continue;
        }
        const std::vector<Timing> t = Measure(
            maxReps,
            {[&] { return OursRefresh(set.files, enlarge, 1); }, [&] { return FairQtRefresh(set.files, enlarge, 1); },
             [&] { return NaiveRefresh(set.files, enlarge, 1); }, [&] { return FloorRefresh(set.files, enlarge, 1); }});
        const Timing& ours = t[0];
        const bool failed = ours.outcome.failed > 0;
        const auto ratio = [&](const Timing& other) {
            return failed ? QStringLiteral("loader failed") : Ratio(ours.medianMs / other.medianMs, 0);
        };
        Out() << Padded(set.sizeLabel, 7) << Padded(Kind(set), 13) << Padded(Ms(ours), 9) << Padded(Ms(t[1]), 9)
              << Padded(Ms(t[2]), 9) << Padded(Ms(t[3]), 9) << Padded(ratio(t[1]), 9) << Padded(ratio(t[2]), 12)
              << ratio(t[3]) << Qt::endl;
    }

    // Each entry keeps a pointer into `sets`, which must not be changed from here to the end of
    // the memory table.
    std::vector<PreloadSet> preloadSets;
    for (const PhotoSet& set : sets) {
        if (set.noise == kNoise) {
            // The number of entries before the push names the link folder, so every set gets its
            // own.
            preloadSets.push_back(MakePreloadSet(QDir(temp.path()), set, int(preloadSets.size())));
        }
    }
    const std::size_t pictures = preloadSets.front().all.size();

    Out() << "\nWarm refresh: the same seven after the whole set (" << pictures
          << " pictures) was preloaded, against the cold refresh and qt, ms (median)\n";
    Out() << "  cold = ours above; warm = LoadAll with the preloader (one stat per file, then the preloaded picture).\n"
             "  threads: the refresh's pool and the preloader's.\n"
             "  Targets at 24 MP: warm/cold <= 0.05, warm/qt <= 0.1\n\n";
    Out() << Padded("size", 7) << Padded("kind", 13) << Padded("threads", 9) << Padded("cold", 9) << Padded("warm", 9)
          << Padded("qt", 9) << Padded("warm/cold", 12) << Padded("warm/qt", 12) << "runs\n";
    for (int threads : {1, machineThreads}) {
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
        for (const PreloadSet& set : preloadSets) {
            // Filled completely before Measure starts, so the warm way times the finding of ready
            // pictures and not their decoding. Each row has its own preloader, so no pictures
            // carry over from another set or thread count.
            Preloader preloader(threads);
            preloader.Start(set.all);
            preloader.WaitForAll();
            std::array<QSize, 7> boxes;
            QStringList files;
            // Qt's way receives the same seven paths and boxes that the loader's jobs hold.
            // `question` has one job per folder, which fills all seven boxes.
            for (std::size_t i = 0; i < set.question.size(); ++i) {
                boxes[i] = set.question[i].request.box;
                files << set.question[i].path;
            }
            // The first way leaves the preloader out on purpose: it decodes the same files anew
            // while the pictures lie ready, which gives the cold time of the same row.
            const std::vector<Timing> t = Measure(maxReps, {[&] { return OursRefresh(set.question); },
                                                            [&] { return OursRefresh(set.question, &preloader); },
                                                            [&] { return FairQtRefresh(files, boxes); }});
            const bool target = set.photos->sizeLabel == QStringLiteral("24 MP");
            const bool failed = t[0].outcome.failed > 0 || t[1].outcome.failed > 0;
            if (failed) {
                loaderFailures << (t[1].outcome.failed > 0 ? t[1].outcome.firstReason : t[0].outcome.firstReason);
            }
            const auto ratio = [&](const Timing& other, double limit) {
                // The warm time is the numerator in both ratios, so 0.05 against the cold refresh
                // means twenty times as fast.
                return failed ? QStringLiteral("loader failed")
                              : Ratio(t[1].medianMs / other.medianMs, target ? limit : 0);
            };
            Out() << Padded(set.photos->sizeLabel, 7) << Padded(Kind(*set.photos), 13)
                  << Padded(QString::number(threads), 9) << Padded(Ms(t[0]), 9) << Padded(Ms(t[1]), 9)
                  << Padded(Ms(t[2]), 9) << Padded(ratio(t[0], 0.05), 12) << Padded(ratio(t[2], 0.1), 12) << t[1].reps
                  << Qt::endl;
        }
    }

    Out() << "\nPreload: time to have all " << pictures
          << " pictures ready at their slot sizes (Start to WaitForAll, a fresh preloader), ms (median)\n"
             "  The preloader's threads run at a low priority: on a busy machine they wait for free cores.\n\n";
    Out() << Padded("size", 7) << Padded("kind", 13) << Padded("1 thread", 12)
          << Padded(QString::number(machineThreads) + QStringLiteral(" threads"), 12) << "runs\n";
    for (const PreloadSet& set : preloadSets) {
        QString row = Padded(set.photos->sizeLabel, 7) + Padded(Kind(*set.photos), 13);
        QStringList runs;
        for (int threads : {1, machineThreads}) {
            // Slow cases run once so the whole run stays short.
            std::vector<double> ms{PreloadMs(set, threads)};
            // The first run decides: at 2 s or more it stands alone, otherwise runs are added
            // until there are maxReps of them.
            while (ms.front() < 2000 && int(ms.size()) < maxReps) {
                ms.push_back(PreloadMs(set, threads));
            }
            std::sort(ms.begin(), ms.end());
            row += Padded(Ms(ms[ms.size() / 2]), 12);
            // One count per thread column, so "1/5" says that the single-thread time comes from
            // one run and the other from five.
            runs << QString::number(ms.size());
        }
        Out() << row << runs.join(u'/') << Qt::endl;
    }

    Out() << "\nPeak memory (VmHWM of a fresh process), MiB.\n"
          << "  ours, naive: one cold refresh of seven; preload: the whole set of " << pictures
          << " preloaded, then a warm refresh,\n"
             "  with the preloader's own thread count (as the quiz runs it) and with one thread.\n"
             "  Targets, baseline: ours and preload (own threads) 24 MP <= 1.5 x 1 MP.\n"
             "  Progressive: the 512 MB decoder budget bounds it.\n\n";
    Out() << Padded("kind", 13) << Padded("way", 9) << Padded("threads", 9) << Padded("1 MP", 9) << Padded("24 MP", 9)
          << "24 MP / 1 MP\n";
    struct PeakWay {
        QString name;
        int threads;  // 0: the preloader's own choice
        bool target;
    };
    // The preloader appears twice: with 0, where it picks its own thread count and has a target,
    // and with one thread for comparison.
    const std::vector<PeakWay> peakWays{{QStringLiteral("ours"), machineThreads, true},
                                        {QStringLiteral("naive"), machineThreads, false},
                                        {QStringLiteral("preload"), 0, true},
                                        {QStringLiteral("preload"), 1, false}};
    for (bool progressive : {false, true}) {
        for (const PeakWay& way : peakWays) {
            // Keyed by size label. The 12 MP sets are passed over, because the column to judge is
            // the ratio between the smallest and the largest size.
            std::map<QString, Peak> peak;
            if (way.name == QStringLiteral("preload")) {
                for (const PreloadSet& set : preloadSets) {
                    if (set.photos->progressive == progressive && set.photos->sizeLabel != QStringLiteral("12 MP")) {
                        // The preload child receives the links of the whole catalogue, while the
                        // other ways below receive the seven photographs themselves.
                        peak[set.photos->sizeLabel] = MeasurePeak(way.name, way.threads, set.files);
                    }
                }
            } else {
                for (const PhotoSet& set : sets) {
                    if (set.progressive == progressive && set.noise == kNoise
                        && set.sizeLabel != QStringLiteral("12 MP")) {
                        peak[set.sizeLabel] = MeasurePeak(way.name, way.threads, set.files);
                    }
                }
            }
            const double small = double(peak["1 MP"].kb);
            const double large = double(peak["24 MP"].kb);
            // The thread column comes from the 24 MP child's own report, so a requested 0 appears
            // as the number that was really used.
            Out() << Padded(progressive ? "progressive" : "baseline", 13) << Padded(way.name, 9)
                  << Padded(QString::number(peak["24 MP"].threads), 9)
                  << Padded(QString::number(small / 1024.0, 'f', 1), 9)
                  << Padded(QString::number(large / 1024.0, 'f', 1), 9)
                  << Ratio(large / small, way.target && !progressive ? 1.5 : 0) << Qt::endl;
        }
    }

    // Runs after the loader's tables and with all of its own. Its status becomes that of the
    // program unless the loader failed.
    const int game = bench::RunGameBenchmarks(QDir(temp.path()), gameSets, games);
    // Just the first reason is printed. Ratios that miss their targets do not lead here, since the
    // timings depend on the machine.
    if (!loaderFailures.isEmpty()) {
        Out() << "\nOur loader failed, so its columns measure nothing: " << loaderFailures.first() << Qt::endl;
        return 1;
    }
    return game;
}
