// SPDX-License-Identifier: GPL-3.0-or-later
// A small preload and the refreshes after it, over a handful of files made
// from the input (split where a JPEG starts, so crossing two inputs gives two
// files), beside a file that never exists and a FIFO. Whatever the timing,
// a refresh with the preloader must give each job exactly what a refresh
// without one gives, also after a file was replaced, and every decode must
// hand its memory back.
#include "photos/jpegloader.h"
#include "photos/memorybudget.h"
#include "photos/parallelload.h"
#include "photos/preloader.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <sys/stat.h>

using namespace zrnomat;

namespace {

constexpr int kMaxFiles = 5;

void Require(bool condition)
{
    if (!condition) {
        __builtin_trap();
    }
}

std::unique_ptr<QTemporaryDir> g_dir;

QString PathOf(const QString& name)
{
    return g_dir->filePath(name);
}

// Replaced, not rewritten in place, as the quiz's own tools write files: a
// rewrite of the same size within the file system's time granularity would
// look unchanged to any stat.
void Replace(const QString& path, const QByteArray& bytes)
{
    const QString temporary = path + QStringLiteral(".new");
    QFile file(temporary);
    Require(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    Require(file.write(bytes) == bytes.size());
    file.close();
    Require(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0);
}

std::vector<QByteArray> Split(const std::uint8_t* data, std::size_t size)
{
    const QByteArray all(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    std::vector<QByteArray> parts;
    qsizetype start = 0;
    while (static_cast<int>(parts.size()) < kMaxFiles - 1) {
        const qsizetype next = all.indexOf("\xFF\xD8", start + 1);
        if (next < 0) {
            break;
        }
        parts.push_back(all.mid(start, next - start));
        start = next;
    }
    parts.push_back(all.mid(start));
    return parts;
}

void RequireSame(const std::vector<LoadResult>& results, const std::vector<LoadResult>& cold,
                 const std::vector<LoadJob>& jobs)
{
    Require(results.size() == jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        Require(results[i].path == jobs[i].path);
        Require(results[i].error == cold[i].error);
        Require(results[i].reason == cold[i].reason);
        Require(results[i].image == cold[i].image);
    }
}

enum class Timing {
    Ready,      // the refresh comes after the preload is done
    Racing,     // the refresh comes at once, while the preload runs
    Cancelled,  // the preload is called off before the refresh
    Abandoned,  // the preloader goes while it works, as at exit
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zrnomat-fuzz-preload-XXXXXX"));
    Require(g_dir->isValid());
    Require(::mkfifo(QFile::encodeName(PathOf(QStringLiteral("fifo.jpg"))).constData(), 0600) == 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<QByteArray> parts = Split(data, size);
    const std::array<QSize, 4> boxes{QSize(233, 233), QSize(460, 260), QSize(161, 211), QSize(177, 206)};
    std::vector<LoadJob> jobs;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const QString path = PathOf(QStringLiteral("p%1.jpg").arg(i));
        Replace(path, parts[i]);
        jobs.push_back({path, {boxes[i % boxes.size()], ShowAs::FitInside}});
    }
    // The same file in two boxes, and one job twice, as a careless caller
    // might ask.
    jobs.push_back({jobs[0].path, {QSize(97, 61), ShowAs::Fill}});
    jobs.push_back(jobs[0]);
    jobs.push_back({PathOf(QStringLiteral("missing.jpg")), {boxes[0], ShowAs::FitInside}});
    jobs.push_back({PathOf(QStringLiteral("fifo.jpg")), {boxes[0], ShowAs::FitInside}});

    const Timing timing = static_cast<Timing>(size % 4);
    const std::vector<LoadResult> cold = LoadAll(jobs);
    {
        Preloader preloader(2);
        preloader.Start(jobs);
        switch (timing) {
        case Timing::Ready: {
            preloader.WaitForAll();
            const Preloader::Status status = preloader.status();
            Require(status.waiting == 0 && status.running == 0);
            break;
        }
        case Timing::Cancelled:
            preloader.Cancel();
            break;
        case Timing::Racing:
            break;
        case Timing::Abandoned:
            break;
        }
        if (timing != Timing::Abandoned) {
            RequireSame(LoadAll(jobs, &preloader), cold, jobs);

            // A replaced file is decoded again, whatever was preloaded.
            Replace(jobs[0].path, parts[0].left(parts[0].size() / 2));
            const std::vector<LoadResult> changed = LoadAll(jobs);
            RequireSame(LoadAll(jobs, &preloader), changed, jobs);
        }
    }
    Require(DecoderMemory().inUse() == 0);
    return 0;
}
