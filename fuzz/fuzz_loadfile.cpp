// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes through the way the quiz really loads a photograph:
// LoadJpegFile on a file (open, fstat, the size limit, chunked reads and
// skips, read faults), then LoadAll, which fits each picture to its box.
// Decoding the same bytes from memory is the reference: the file path must
// give exactly the same verdict and pixels, or fail as unreadable when a read
// fails under it.
#include "photos/jpegloader.h"
#include "photos/parallelload.h"
#include "photos/picturefit.h"
#include "tests/support/readfault.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

using namespace zrnomat;

namespace {

constexpr off_t kOverLimit = 64 * 1024 * 1024 + 1;

void Require(bool condition)
{
    if (!condition) {
        __builtin_trap();
    }
}

// The input lives in a memfd, so no disk is touched; the loader reaches it
// through a link whose name ends in .jpg, as its extension check wants.
struct Scratch {
    int fd = -1;
    std::string dir;
    std::string link;
    QString path;
};

Scratch g_scratch;

void RemoveScratch()
{
    ::unlink(g_scratch.link.c_str());
    ::rmdir(g_scratch.dir.c_str());
}

void Fill(const std::uint8_t* data, std::size_t size)
{
    Require(::ftruncate(g_scratch.fd, 0) == 0);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count = ::pwrite(g_scratch.fd, data + done, size - done, static_cast<off_t>(done));
        Require(count > 0);
        done += static_cast<std::size_t>(count);
    }
}

LoadResult LoadWith(const DecodeRequest& request, const ReadFault& fault)
{
    g_fault = fault;
    g_fault.armed = true;
    LoadResult result = LoadJpegFile(g_scratch.path, request);
    g_fault.armed = false;
    return result;
}

bool Same(const LoadResult& a, const LoadResult& b)
{
    return a.error == b.error && a.reason == b.reason && a.image == b.image;
}

// The fault a given input meets depends on its bytes only, so a crash
// replays from its artifact.
ReadFault FaultFor(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ data[i]) * 16777619u;
    }
    ReadFault fault;
    switch (hash % 4) {
    case 0:
        break;
    case 1:
        fault.maxBytes = 1 + (hash >> 8) % 70000;  // short reads, some of one byte
        break;
    case 2:
        fault.failCall = static_cast<int>((hash >> 8) % 6);
        fault.error = EIO;
        break;
    default:
        fault.failCall = static_cast<int>((hash >> 8) % 6);
        fault.error = EINTR;  // retried, so no fault at all
        break;
    }
    return fault;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zrnomat-fuzz-XXXXXX";
    Require(::mkdtemp(templ.data()) != nullptr);
    g_scratch.dir = templ;
    g_scratch.fd = ::memfd_create("zrnomat-fuzz", MFD_CLOEXEC);
    Require(g_scratch.fd >= 0);
    g_scratch.link = g_scratch.dir + "/fuzz.jpg";
    const std::string target = "/proc/self/fd/" + std::to_string(g_scratch.fd);
    Require(::symlink(target.c_str(), g_scratch.link.c_str()) == 0);
    g_scratch.path = QString::fromStdString(g_scratch.link);
    std::atexit(RemoveScratch);

    // The size limit comes before any read, whatever the bytes; a sparse
    // memfd costs no memory. Also proves that the link reaches the loader.
    Require(::ftruncate(g_scratch.fd, kOverLimit) == 0);
    Require(LoadJpegFile(g_scratch.path).error == LoadError::TooLarge);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fill(data, size);
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::vector<LoadJob> jobs{
        {g_scratch.path, {QSize(233, 233), ShowAs::FitInside}},
        {g_scratch.path, {QSize(97, 61), ShowAs::Fill}},
        {g_scratch.path, {QSize(), ShowAs::Natural}},
        {g_scratch.path, {QSize(8, 8), ShowAs::FitInside}},  // DC scans only, when progressive
    };
    std::vector<LoadResult> fromMemory;
    for (const LoadJob& job : jobs) {
        fromMemory.push_back(DecodeJpeg(bytes, g_scratch.path, job.request));
    }

    const ReadFault fault = FaultFor(data, size);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const LoadResult fromFile = LoadWith(jobs[i].request, fault);
        Require(fromFile.ok() != fromFile.image.isNull());
        if (fault.error == EIO && fromFile.error == LoadError::Unreadable) {
            // Only a read that really happened may fail the load.
            Require(g_fault.calls > fault.failCall);
            Require(fromFile.image.isNull());
            continue;
        }
        Require(Same(fromFile, fromMemory[i]));
    }

    // The refresh's own path: the pool, then fitting on the worker.
    const std::vector<LoadResult> refreshed = LoadAll(jobs);
    Require(refreshed.size() == jobs.size());
    const LoadResult& natural = fromMemory[2];
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const LoadResult& result = refreshed[i];
        Require(result.path == jobs[i].path);
        Require(result.error == fromMemory[i].error);
        if (!result.ok() || !natural.ok()) {
            continue;
        }
        const QSize box = jobs[i].request.box;
        const QSize shown = result.image.size();
        switch (jobs[i].request.showAs) {
        case ShowAs::FitInside: {
            // The loader scales by eighths first, so the fit may round a
            // pixel or two apart from fitting the full picture.
            const QSize exact = ShownSize(natural.image.size(), box, ShowAs::FitInside);
            Require(shown.width() <= box.width() && shown.height() <= box.height());
            Require(std::abs(shown.width() - exact.width()) <= 2 && std::abs(shown.height() - exact.height()) <= 2);
            break;
        }
        case ShowAs::Fill:
            Require(shown == box);
            break;
        case ShowAs::Natural:
            Require(result.image == natural.image);
            break;
        }
    }
    return 0;
}
