#pragma once

#include "jpegloader.h"

#include <vector>

namespace zrnomat {

struct LoadJob {
    QString path;
    DecodeRequest request;
};

// Decodes the jobs on the global thread pool, each scaled to the size its box
// shows it at, and returns when all are done, results in the order of the jobs.
std::vector<LoadResult> LoadAll(const std::vector<LoadJob>& jobs);

}  // namespace zrnomat
