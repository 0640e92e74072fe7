// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

namespace zrnomat {

// Sets the smallest DCT scale (n/8) whose output covers `width` × `height`,
// in the stored orientation. jpeg_calc_output_dimensions may long-jump: call
// this where the caller's jump target is set.
inline void ChooseSmallestScale(j_decompress_ptr cinfo, std::int64_t width, std::int64_t height)
{
    cinfo->scale_denom = 8;
    for (unsigned num = 1; num <= 8; ++num) {
        cinfo->scale_num = num;
        jpeg_calc_output_dimensions(cinfo);
        if (static_cast<std::int64_t>(cinfo->output_width) >= width
            && static_cast<std::int64_t>(cinfo->output_height) >= height) {
            return;
        }
    }
}

}  // namespace zrnomat
