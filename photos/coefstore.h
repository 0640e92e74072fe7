// SPDX-License-Identifier: GPL-3.0-or-later
// Coefficient storage for a progressive decode at a reduced DCT scale.
// libjpeg keeps all 64 coefficients of every block of the picture (72 MB for
// 24 MP at 4:2:0), though its scaled inverse DCTs read only some: one at 1/8,
// nine of the luma's at 3/8. This keeps those, a bit a block for whether each
// other one is non-zero (which the refinement scans' decoding depends on),
// and lends libjpeg whole blocks for the few rows it works on at a time.
#pragma once

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

namespace zrnomat {

// What the store would take for this decode, or 0 when it would save too
// little to be worth it. `acScans`: whether any scan reaching libjpeg
// carries AC coefficients. Call once the output scale is set.
std::size_t CoefficientStoreBytes(j_decompress_ptr cinfo, bool acScans);

// Replaces the decompressor's whole-image coefficient arrays. Call between
// jpeg_calc_output_dimensions and jpeg_start_decompress, with the same
// `acScans`, and not change the scale after.
void UseCoefficientStore(j_decompress_ptr cinfo, bool acScans);

}  // namespace zrnomat
