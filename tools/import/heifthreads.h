// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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

}  // namespace zrnomat
