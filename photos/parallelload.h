// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "photos/jpegloader.h"

#include <vector>

namespace zrnomat {

class Preloader;

struct LoadJob {
    QString path;
    DecodeRequest request;

    friend bool operator==(const LoadJob&, const LoadJob&) = default;
};

// Decodes one job as a refresh shows it: scaled to its box, on the calling
// thread.
LoadResult LoadFitted(const LoadJob& job, LoadControl& control);

// Decodes the jobs on the global thread pool, each scaled to the size its box
// shows it at, and returns when all are done, results in the order of the jobs.
// With a preloader, a job whose file is unchanged since the preloader decoded
// it (same device, inode, size, modification and inode change time, and
// still readable: one open and fstat per file, nothing read) takes that
// picture, or that failure, instead.
std::vector<LoadResult> LoadAll(const std::vector<LoadJob>& jobs, Preloader* preloader = nullptr);

}  // namespace zrnomat
