// SPDX-License-Identifier: GPL-3.0-or-later
// The decode steps over libjpeg: error manager, header, scaling, pixels. Each
// step that calls into libjpeg sets its own jump target, so no C++ object is
// ever in scope of a long jump.
#pragma once

#include "photos/jpegloader.h"

#include <atomic>
#include <optional>
#include <span>

namespace zrnomat {

struct JpegSource;

// How a progressive file is decoded for a picture at 1/8 of its size or less:
// from its DC scans only. Off, and the choices other than the defaults, are
// for the benchmark.
struct DcFirst {
    bool enabled = true;
    bool refinement = false;  // also the DC refinement scans
    bool smoothing = false;   // libjpeg's estimate of the missing AC coefficients
    // Reduced progressive decodes (DC-first or not) keep only the
    // coefficients their inverse DCT reads, not libjpeg's whole blocks.
    bool store = true;
};

// Where a decode's bytes come from and what may call it off.
struct JpegInput {
    JpegSource* source = nullptr;  // set up with UseFile or UseMemory
    std::atomic<bool>* cancel = nullptr;
    bool yieldMemory = false;
    DcFirst dcFirst;
};

// Creates, runs and destroys one decompressor on the calling thread.
LoadResult DecodeInput(const JpegInput& input, const QString& path, const DecodeRequest& request);

// DecodeInput over memory, after StartFailure.
LoadResult DecodeBytes(std::span<const unsigned char> bytes, const QString& path, const DecodeRequest& request,
                       const DcFirst& dcFirst = {});

// Checked before libjpeg sees the bytes, so that an empty file or a PNG is
// named as such rather than as a damaged JPEG.
std::optional<LoadResult> StartFailure(std::span<const unsigned char> head, const QString& path);

LoadResult Failure(const QString& path, LoadError error, const QString& reason);
LoadResult ReadFailure(const QString& path);

}  // namespace zrnomat
