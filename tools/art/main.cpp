// SPDX-License-Identifier: GPL-3.0-or-later
// zrnomat-art: draws every picture the project ships or demonstrates with.
// Nothing here is traced or copied from a photograph; each picture is a pure
// function of constant seeds, so a rebuild gives the same bytes.
#include "core/catalogue.h"
#include "tools/art/artwork.h"
#include "tools/art/icons.h"
#include "tools/art/scenes.h"
#include "tools/jpegwriter/jpegwriter.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <unistd.h>

namespace {

using namespace zrnomat;

void Complain(const QString& message)
{
    std::fprintf(stderr, "zrnomat-art: %s\n", qPrintable(message));
}

bool MakeParent(const QString& path)
{
    const QString dir = QFileInfo(path).absolutePath();
    if (QDir().mkpath(dir)) {
        return true;
    }
    Complain(QStringLiteral("cannot create folder %1").arg(dir));
    return false;
}

bool SaveJpeg(const QImage& image, const QString& path, int quality)
{
    if (!MakeParent(path)) {
        return false;
    }
    JpegWriteOptions options;
    options.quality = quality;
    if (!WriteJpegFile(image, path, options)) {
        Complain(QStringLiteral("cannot write %1").arg(path));
        return false;
    }
    return true;
}

// QSaveFile keeps a half-written file from ever looking finished to the
// build.
bool SaveBytes(const QByteArray& bytes, const QString& path)
{
    QSaveFile file(path);
    if (!MakeParent(path) || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        Complain(QStringLiteral("cannot write %1").arg(path));
        return false;
    }
    return true;
}

bool SaveWith(const QImage& image, const QString& path, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, format)) {
        Complain(QStringLiteral("cannot encode %1").arg(path));
        return false;
    }
    return SaveBytes(bytes, path);
}

bool WriteArtwork(const QString& out)
{
    const QDir dir(out);
    bool ok = SaveJpeg(art::PaintBackground(), dir.filePath(QStringLiteral("background.jpg")), 90);
    ok = ok && SaveJpeg(art::PaintCover(), dir.filePath(QStringLiteral("cover.jpg")), 90);
    ok = ok
         && SaveWith(art::PaintDecoration().convertToFormat(QImage::Format_RGB888),
                     dir.filePath(QStringLiteral("decoration.bmp")), "BMP");
    return ok;
}

struct DemoJob {
    QString name;   // as it lands below OUTDIR: obr/<folder>/<item>.jpg, obr/neni.jpg
    int item = -1;  // -1: the placeholder
    int folder = -1;
    bool ok = false;
};

std::vector<DemoJob> DemoSet()
{
    std::vector<DemoJob> jobs;
    for (int folder = 0; folder < kFolderCount; ++folder) {
        for (int item = 0; item < kItemCount; ++item) {
            if (IsPictureAvailable(item, folder)) {
                jobs.push_back({QString::fromStdString(PicturePath(folder, item)), item, folder});
            }
        }
    }
    jobs.push_back({QString::fromStdString(PlaceholderPath()), -1, -1});
    return jobs;
}

// Counts finished scenes from the workers. On a terminal one line is
// rewritten; a build log gets a line per scene.
class Progress {
public:
    explicit Progress(int total) : total_(total), terminal_(isatty(fileno(stdout)) != 0) {}

    void Done(const QString& name)
    {
        const QMutexLocker lock(&mutex_);
        ++done_;
        std::printf(terminal_ ? "\rscene %d/%d %-20s" : "scene %d/%d %s\n", done_, total_, qPrintable(name));
        if (terminal_ && done_ == total_) {
            std::printf("\n");
        }
        std::fflush(stdout);
    }

private:
    QMutex mutex_;
    int done_ = 0;
    const int total_;
    const bool terminal_;
};

// Draws the whole set, or only the pictures named in `only`.
bool WriteDemo(const QString& out, const QStringList& only)
{
    const QDir dir(out);
    std::vector<DemoJob> jobs = DemoSet();
    if (!only.isEmpty()) {
        std::erase_if(jobs, [&only](const DemoJob& job) { return !only.contains(job.name); });
    }
    // Folders first, from one thread, so the workers do not race to make them.
    for (const DemoJob& job : jobs) {
        if (!MakeParent(dir.filePath(job.name))) {
            return false;
        }
    }
    // A build runs other jobs beside this one.
    QThreadPool::globalInstance()->setMaxThreadCount(std::min(8, QThread::idealThreadCount()));
    Progress progress(static_cast<int>(jobs.size()));
    // Each picture depends only on its own seeds, so the order of work does
    // not change a byte.
    QtConcurrent::blockingMap(jobs, [&dir, &progress](DemoJob& job) {
        const QImage image = job.item < 0 ? art::PaintPlaceholder() : art::PaintDemoPhoto(job.item, job.folder);
        job.ok = SaveJpeg(image, dir.filePath(job.name), 88);
        progress.Done(job.name);
    });
    return std::all_of(jobs.begin(), jobs.end(), [](const DemoJob& job) { return job.ok; });
}

bool WriteIcons(const QString& out)
{
    constexpr int kWindowIconSize = 64;
    const QDir dir(out);
    const struct {
        art::IconStyle style;
        QString name;
    } icons[] = {{art::IconStyle::Yellow, QStringLiteral("cz.zrnomat.Yellow")},
                 {art::IconStyle::Black, QStringLiteral("cz.zrnomat.Black")}};
    for (const auto& icon : icons) {
        for (const int size : art::kIconSizes) {
            const QString path = dir.filePath(QStringLiteral("hicolor/%1x%1/apps/%2.png").arg(size).arg(icon.name));
            if (!SaveWith(art::PaintIcon(icon.style, size), path, "PNG")) {
                return false;
            }
        }
        const QString path = dir.filePath(QStringLiteral("hicolor/scalable/apps/%1.svg").arg(icon.name));
        if (!SaveBytes(art::IconSvg(icon.style), path)) {
            return false;
        }
        // The window icon the program carries, as bare rows of pixels: a
        // PNG would have Qt load every image plugin before the first window.
        const QImage window = art::PaintIcon(icon.style, kWindowIconSize).convertToFormat(QImage::Format_RGBA8888);
        QByteArray pixels;
        for (int y = 0; y < window.height(); ++y) {
            pixels.append(reinterpret_cast<const char*>(window.constScanLine(y)), qsizetype(window.width()) * 4);
        }
        if (!SaveBytes(pixels, dir.filePath(QStringLiteral("window/%1.rgba").arg(icon.name)))) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // A build step has no display; text rendering still needs a platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QStringList args = QCoreApplication::arguments();
    const QStringList names = {QStringLiteral("artwork"), QStringLiteral("demo"), QStringLiteral("icons")};
    const qsizetype mode = args.size() >= 3 ? names.indexOf(args.at(1)) : -1;
    const QStringList pictures = args.mid(3);
    bool usable = mode >= 0 && !args.at(2).isEmpty() && (pictures.isEmpty() || names.at(mode) == QLatin1String("demo"));
    if (usable && !pictures.isEmpty()) {
        QStringList known;
        for (const DemoJob& job : DemoSet()) {
            known.append(job.name);
        }
        for (const QString& picture : pictures) {
            if (!known.contains(picture)) {
                Complain(QStringLiteral("%1 is not in the demonstration set").arg(picture));
                usable = false;
            }
        }
    }
    if (!usable) {
        std::fprintf(stderr,
                     "usage: zrnomat-art artwork|demo|icons OUTDIR\n"
                     "       zrnomat-art demo OUTDIR PICTURE...\n"
                     "  artwork  background.jpg, cover.jpg and decoration.bmp of the yellow edition\n"
                     "  demo     the demonstration photographs OUTDIR/obr/<folder>/<item>.jpg and obr/neni.jpg,\n"
                     "           or only the PICTUREs named as they land there (obr/3/5.jpg, obr/neni.jpg)\n"
                     "  icons    OUTDIR/hicolor/<N>x<N>/apps/cz.zrnomat.{Yellow,Black}.png and scalable/apps/*.svg,\n"
                     "           and OUTDIR/window/*.rgba, the 64 px window icon as RGBA rows\n");
        return 2;
    }
    const QString& out = args.at(2);
    const std::function<bool()> modes[] = {
        [&out] { return WriteArtwork(out); },
        [&out, &pictures] { return WriteDemo(out, pictures); },
        [&out] { return WriteIcons(out); },
    };
    return modes[mode]() ? 0 : 1;
}
