// SPDX-License-Identifier: GPL-3.0-or-later
#include "photos/dcstore.h"

#include <algorithm>
#include <cstring>

#include <jerror.h>

namespace zrnomat {

namespace {

// libjpeg-turbo's coefficient controller asks for five rows of iMCUs when
// it may smooth a progressive file's blocks, older libjpeg for three.
constexpr JDIMENSION kMostAccessRows = 5;

// One component's coefficients. Plain data in the decompressor's image pool:
// libjpeg may long-jump out at any point and frees the pool itself.
struct DcArray {
    JDIMENSION blocksPerRow = 0;
    JDIMENSION rows = 0;
    JDIMENSION maxAccess = 0;
    JCOEF* dc = nullptr;           // rows x blocksPerRow
    JBLOCK* lent = nullptr;        // maxAccess rows of whole blocks
    JBLOCKROW* rowPointers = nullptr;
    JDIMENSION first = 0;          // the rows lent out now
    JDIMENSION count = 0;
    bool written = false;
};

void* AllocLarge(j_common_ptr cinfo, std::size_t bytes)
{
    return (*cinfo->mem->alloc_large)(cinfo, JPOOL_IMAGE, bytes);
}

// The lent blocks are zeroed once: nothing writes their AC coefficients, so
// a row is lent again by setting its DC values alone.
void Realize(j_common_ptr cinfo, DcArray& array)
{
    const std::size_t blocks = std::size_t{array.rows} * array.blocksPerRow;
    array.dc = static_cast<JCOEF*>(AllocLarge(cinfo, blocks * sizeof(JCOEF)));
    std::memset(array.dc, 0, blocks * sizeof(JCOEF));
    const std::size_t lentBlocks = std::size_t{array.maxAccess} * array.blocksPerRow;
    array.lent = static_cast<JBLOCK*>(AllocLarge(cinfo, lentBlocks * sizeof(JBLOCK)));
    std::memset(array.lent, 0, lentBlocks * sizeof(JBLOCK));
    array.rowPointers = static_cast<JBLOCKROW*>(AllocLarge(cinfo, array.maxAccess * sizeof(JBLOCKROW)));
    for (JDIMENSION row = 0; row < array.maxAccess; ++row) {
        array.rowPointers[row] = array.lent + std::size_t{row} * array.blocksPerRow;
    }
}

void Keep(DcArray& array)
{
    for (JDIMENSION row = 0; row < array.count; ++row) {
        const JBLOCKROW blocks = array.rowPointers[row];
        JCOEF* dc = array.dc + std::size_t{array.first + row} * array.blocksPerRow;
        for (JDIMENSION block = 0; block < array.blocksPerRow; ++block) {
            dc[block] = blocks[block][0];
        }
    }
}

void Lend(DcArray& array, JDIMENSION first)
{
    array.first = first;
    array.count = std::min(array.maxAccess, array.rows - first);
    for (JDIMENSION row = 0; row < array.count; ++row) {
        const JBLOCKROW blocks = array.rowPointers[row];
        const JCOEF* dc = array.dc + std::size_t{first + row} * array.blocksPerRow;
        for (JDIMENSION block = 0; block < array.blocksPerRow; ++block) {
            blocks[block][0] = dc[block];
        }
    }
}

jvirt_barray_ptr RequestArray(j_common_ptr cinfo, int poolId, boolean, JDIMENSION blocksPerRow, JDIMENSION rows,
                              JDIMENSION maxAccess)
{
    if (poolId != JPOOL_IMAGE) {
        ERREXIT1(cinfo, JERR_BAD_POOL_ID, poolId);
    }
    auto* array = static_cast<DcArray*>((*cinfo->mem->alloc_small)(cinfo, JPOOL_IMAGE, sizeof(DcArray)));
    *array = DcArray{};
    array->blocksPerRow = blocksPerRow;
    array->rows = rows;
    array->maxAccess = std::min(maxAccess, rows);
    // libjpeg hands these back only to AccessArray, which knows the type.
    return reinterpret_cast<jvirt_barray_ptr>(array);
}

JBLOCKARRAY AccessArray(j_common_ptr cinfo, jvirt_barray_ptr handle, JDIMENSION startRow, JDIMENSION numRows,
                        boolean writable)
{
    DcArray& array = *reinterpret_cast<DcArray*>(handle);
    if (numRows > array.maxAccess || startRow > array.rows || numRows > array.rows - startRow) {
        ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
    }
    if (array.dc == nullptr) {
        Realize(cinfo, array);
    }
    if (array.count == 0 || startRow < array.first || startRow + numRows > array.first + array.count) {
        if (array.written) {
            Keep(array);
        }
        Lend(array, startRow);
        array.written = false;
    }
    array.written = array.written || writable != FALSE;
    return array.rowPointers + (startRow - array.first);
}

}  // namespace

void UseDcStore(j_decompress_ptr cinfo)
{
    cinfo->mem->request_virt_barray = RequestArray;
    cinfo->mem->access_virt_barray = AccessArray;
}

std::size_t DcStoreBytes(j_decompress_ptr cinfo)
{
    std::size_t bytes = 0;
    for (int ci = 0; ci < cinfo->num_components; ++ci) {
        const jpeg_component_info& component = cinfo->comp_info[ci];
        const auto h = static_cast<std::size_t>(std::max(component.h_samp_factor, 1));
        const auto v = static_cast<std::size_t>(std::max(component.v_samp_factor, 1));
        const std::size_t perRow = (component.width_in_blocks + h - 1) / h * h;
        const std::size_t rows = (component.height_in_blocks + v - 1) / v * v;
        bytes += perRow * rows * sizeof(JCOEF) + perRow * kMostAccessRows * v * sizeof(JBLOCK);
    }
    return bytes;
}

}  // namespace zrnomat
