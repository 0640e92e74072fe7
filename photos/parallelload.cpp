// SPDX-License-Identifier: GPL-3.0-or-later
#include "photos/parallelload.h"

#include "photos/picturefit.h"
#include "photos/preloader.h"

#include <QtConcurrent/QtConcurrentMap>

namespace zrnomat {

// Scaled here, on the worker, the picture reaches its box at the size it is
// shown, and painting has nothing left to scale on the GUI thread.
LoadResult LoadFitted(const LoadJob& job, LoadControl& control)
{
    LoadResult result = LoadJpegFile(job.path, job.request, control);
    result.stamp = control.stamp;
    if (result.ok() && !job.request.box.isEmpty()) {
        result.image = ScaledForShow(result.image, job.request.box, job.request.showAs);
    }
    return result;
}

std::vector<LoadResult> LoadAll(const std::vector<LoadJob>& jobs, Preloader* preloader)
{
    if (preloader != nullptr) {
        return preloader->Load(jobs);
    }
    const auto load = [](const LoadJob& job) {
        LoadControl control;
        return LoadFitted(job, control);
    };
    if (jobs.size() <= 1) {
        std::vector<LoadResult> results;
        for (const LoadJob& job : jobs) {
            results.push_back(load(job));
        }
        return results;
    }
    // Each job creates and destroys its decompressor inside one task, so a
    // decompressor never changes threads.
    return QtConcurrent::blockingMapped<std::vector<LoadResult>>(jobs, load);
}

}  // namespace zrnomat
