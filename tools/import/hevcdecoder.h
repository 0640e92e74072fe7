// SPDX-License-Identifier: GPL-3.0-or-later
// The direct HEVC decoder: libde265 on the coded data of a HEIC picture (a
// single image or a grid's tiles), on as many threads as the process may
// use, and libheif's own HEVC decoding told to use them too.
#pragma once

#include "tools/import/heifplan.h"

#include <cstdint>
#include <functional>
#include <vector>

struct heif_context;
struct heif_decoding_options;

namespace zrnomat {

// The cores the scheduler lets this process run on (taskset, cgroups).
int UsableCores();

// A phone's HEIC is decoded by libde265 on one thread unless told otherwise,
// and that thread is most of the import's time: lets one decode use
// `threads`. Tiles of a grid are decoded side by side by libheif itself; a
// picture coded as one image is split by libde265 along its rows, where its
// encoder allowed that (x265 does). Call before decoding with `context`.
void DecodeHeifOnThreads(heif_context* context, heif_decoding_options* options, int threads);

// A decoded picture's planes: Y, Cb, Cr (or Y
// alone), and how its YCbCr is coded as the stream itself says.
struct HevcPlanes {
    int planes = 0;  // 1 or 3
    const std::uint8_t* plane[3] = {};
    int stride[3] = {};
    int width[3] = {};
    int height[3] = {};
    int bits = 0;  // of every plane; 0 when they differ
    int matrix = 2;
    bool fullRange = false;
};

enum class HevcDecoded { Done, Unavailable, Damaged };

// Decodes `picture` from `file` with libde265 on `threads` (Unavailable,
// before `start`, for a picture that is not one coded image).
// `start` is called before anything is allocated, `fed` once the coded data
// is handed over, when the file may go, and `use` with the picture once the
// decoder has gone.
HevcDecoded DecodeHevcPicture(const HevcPicture& picture, const std::uint8_t* file, int threads,
                              const std::function<void()>& start, const std::function<void()>& fed,
                              const std::function<void(const HevcPlanes&)>& use);

// A grid's tiles a row of them at a time, side by side on `threads`, each
// by a decoder of its own on one thread; `band` gets a row's pictures, left
// to right, and says whether to go on. Only a row of tiles is ever held.
HevcDecoded DecodeHevcGrid(const HevcPicture& picture, const std::uint8_t* file, int threads,
                           const std::function<void()>& start,
                           const std::function<bool(const std::vector<HevcPlanes>&)>& band);

}  // namespace zrnomat
