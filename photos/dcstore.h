// SPDX-License-Identifier: GPL-3.0-or-later
// Coefficient storage for a progressive decode fed its DC scans only. libjpeg
// keeps 64 coefficients a block for the whole picture (72 MB for 24 MP at
// 4:2:0) even when only the first of them is ever written; this keeps that one
// and lends libjpeg full blocks for the few rows it works on at a time.
#pragma once

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

namespace zrnomat {

// Replaces the decompressor's whole-image coefficient arrays. Call between
// jpeg_read_header and jpeg_start_decompress, and only when no scan that
// reaches libjpeg carries AC coefficients: those would be lost.
void UseDcStore(j_decompress_ptr cinfo);

// What UseDcStore's arrays take at most, for the memory budget.
std::size_t DcStoreBytes(j_decompress_ptr cinfo);

}  // namespace zrnomat
