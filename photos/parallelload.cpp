#include "parallelload.h"

#include "picturefit.h"

#include <QtConcurrent/QtConcurrentMap>

namespace zrnomat {

namespace {

// Scaled here, on the worker, the picture reaches its box at the size it is
// shown, and painting has nothing left to scale on the GUI thread.
LoadResult LoadFitted(const LoadJob& job)
{
    LoadResult result = LoadJpegFile(job.path, job.request);
    if (result.ok() && !job.request.box.isEmpty()) {
        result.image = ScaledForShow(result.image, job.request.box, job.request.showAs);
    }
    return result;
}

}  // namespace

std::vector<LoadResult> LoadAll(const std::vector<LoadJob>& jobs)
{
    if (jobs.size() <= 1) {
        std::vector<LoadResult> results;
        for (const LoadJob& job : jobs) {
            results.push_back(LoadFitted(job));
        }
        return results;
    }
    // Each job creates and destroys its decompressor inside one task, so a
    // decompressor never changes threads.
    return QtConcurrent::blockingMapped<std::vector<LoadResult>>(jobs, LoadFitted);
}

}  // namespace zrnomat
