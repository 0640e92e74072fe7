#include "parallelload.h"

#include <QtConcurrent/QtConcurrentMap>

namespace zrnomat {

std::vector<LoadResult> LoadAll(const std::vector<LoadJob>& jobs)
{
    if (jobs.size() <= 1) {
        std::vector<LoadResult> results;
        for (const LoadJob& job : jobs) {
            results.push_back(LoadJpegFile(job.path, job.request));
        }
        return results;
    }
    // Each job creates and destroys its decompressor inside one task, so a
    // decompressor never changes threads.
    return QtConcurrent::blockingMapped<std::vector<LoadResult>>(
        jobs, [](const LoadJob& job) { return LoadJpegFile(job.path, job.request); });
}

}  // namespace zrnomat
