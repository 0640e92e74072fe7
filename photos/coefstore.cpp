// SPDX-License-Identifier: GPL-3.0-or-later
#include "photos/coefstore.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include <jerror.h>

namespace zrnomat {

namespace {

// libjpeg-turbo's coefficient controller asks for five rows of iMCUs when
// it may smooth a progressive file's blocks, older libjpeg for three.
constexpr JDIMENSION kMostAccessRows = 5;

// A block's coefficients in the order a scan's band counts them.
constexpr std::array<std::uint8_t, DCTSIZE2> kZigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// The rows (or columns) of a block an inverse DCT to `size` points reads,
// a bit each: libjpeg's reduced ones for 1, 2 and 4 decimate all frequencies
// but a few, its others take the lowest `size`.
unsigned LinesRead(int size)
{
    switch (size) {
    case 1:
        return 0b0000'0001;
    case 2:
        return 0b1010'1011;
    case 4:
        return 0b1110'1111;
    default:
        return size >= DCTSIZE ? 0xFFu : (1u << size) - 1;
    }
}

std::uint64_t ReadByIdct(const jpeg_component_info& component)
{
#if JPEG_LIB_VERSION >= 70
    const unsigned rows = LinesRead(component.DCT_v_scaled_size);
    const unsigned columns = LinesRead(component.DCT_h_scaled_size);
#else
    const unsigned rows = LinesRead(component.DCT_scaled_size);
    const unsigned columns = rows;
#endif
    std::uint64_t mask = 0;
    for (int row = 0; row < DCTSIZE; ++row) {
        for (int column = 0; column < DCTSIZE; ++column) {
            if (((rows >> row) & 1u) != 0 && ((columns >> column) & 1u) != 0) {
                mask |= std::uint64_t{1} << (row * DCTSIZE + column);
            }
        }
    }
    return mask;
}

std::size_t RoundUp(std::size_t value, int factor)
{
    const auto step = static_cast<std::size_t>(std::max(factor, 1));
    return (value + step - 1) / step * step;
}

// One component's coefficients. Plain data in the decompressor's image pool:
// libjpeg may long-jump out at any point and frees the pool itself.
struct CoefArray {
    JDIMENSION blocksPerRow = 0;
    JDIMENSION rows = 0;
    JDIMENSION maxAccess = 0;
    std::uint64_t kept = 0;  // the positions stored, a bit each
    std::array<std::uint8_t, DCTSIZE2> keptAt{};
    int keptCount = 0;
    bool nonzeroBits = false;          // whether AC scans may write other positions
    JCOEF* values = nullptr;           // keptCount a block
    std::uint64_t* nonzero = nullptr;  // a block's other non-zero positions
    JBLOCK* lent = nullptr;            // `window` rows of whole blocks
    JBLOCKROW* rowPointers = nullptr;
    JDIMENSION window = 0;
    JDIMENSION first = 0;  // the rows lent out now
    JDIMENSION count = 0;
    std::uint64_t written = 0;  // the band of the scan that wrote them, or 0
};

void* AllocLarge(j_common_ptr cinfo, std::size_t bytes)
{
    return (*cinfo->mem->alloc_large)(cinfo, JPOOL_IMAGE, bytes);
}

void Realize(j_common_ptr cinfo, CoefArray& array)
{
    const std::size_t blocks = std::size_t{array.rows} * array.blocksPerRow;
    const std::size_t valueBytes = blocks * static_cast<std::size_t>(array.keptCount) * sizeof(JCOEF);
    array.values = static_cast<JCOEF*>(AllocLarge(cinfo, valueBytes));
    std::memset(array.values, 0, valueBytes);
    if (array.nonzeroBits) {
        array.nonzero = static_cast<std::uint64_t*>(AllocLarge(cinfo, blocks * sizeof(std::uint64_t)));
        std::memset(array.nonzero, 0, blocks * sizeof(std::uint64_t));
    }
}

// Zeroed when made; afterwards a lent block's unstored positions are zero
// but for the stand-ins Lend sets and Return clears. Sized for the first
// access (a row of iMCUs), and for the most libjpeg may ask only once it
// does: only block smoothing asks for more.
void MakeWindow(j_common_ptr cinfo, CoefArray& array, JDIMENSION rows)
{
    const std::size_t lentBlocks = std::size_t{rows} * array.blocksPerRow;
    array.lent = static_cast<JBLOCK*>(AllocLarge(cinfo, lentBlocks * sizeof(JBLOCK)));
    std::memset(array.lent, 0, lentBlocks * sizeof(JBLOCK));
    array.rowPointers = static_cast<JBLOCKROW*>(AllocLarge(cinfo, rows * sizeof(JBLOCKROW)));
    for (JDIMENSION row = 0; row < rows; ++row) {
        array.rowPointers[row] = array.lent + std::size_t{row} * array.blocksPerRow;
    }
    array.window = rows;
    array.count = 0;
}

template <typename Visit>
void ForEachBit(std::uint64_t bits, Visit visit)
{
    while (bits != 0) {
        visit(std::countr_zero(bits));
        bits &= bits - 1;
    }
}

// Takes back the lent rows: stores what the last scan wrote and clears the
// unstored positions for the next rows to be lent.
void Return(CoefArray& array)
{
    const std::uint64_t others = ~array.kept;
    for (JDIMENSION row = 0; row < array.count; ++row) {
        const JBLOCKROW blocks = array.rowPointers[row];
        const std::size_t firstBlock = std::size_t{array.first + row} * array.blocksPerRow;
        for (JDIMENSION b = 0; b < array.blocksPerRow; ++b) {
            JCOEF* coefficients = blocks[b];
            if (array.written != 0) {
                JCOEF* values = array.values + (firstBlock + b) * static_cast<std::size_t>(array.keptCount);
                for (int i = 0; i < array.keptCount; ++i) {
                    values[i] = coefficients[array.keptAt[static_cast<std::size_t>(i)]];
                }
            }
            if (!array.nonzeroBits) {
                continue;
            }
            std::uint64_t& nonzero = array.nonzero[firstBlock + b];
            const std::uint64_t touched = (nonzero | array.written) & others;
            std::uint64_t now = nonzero & ~array.written;
            ForEachBit(touched, [&](int at) {
                if (coefficients[at] != 0) {
                    now |= std::uint64_t{1} << at;
                }
                coefficients[at] = 0;
            });
            nonzero = now & others;
        }
    }
    array.written = 0;
}

// Refinement scans decode differently where a coefficient is already
// non-zero, so an unstored one that is gets a stand-in of 1.
void Lend(CoefArray& array, JDIMENSION first)
{
    array.first = first;
    array.count = std::min(array.window, array.rows - first);
    for (JDIMENSION row = 0; row < array.count; ++row) {
        const JBLOCKROW blocks = array.rowPointers[row];
        const std::size_t firstBlock = std::size_t{first + row} * array.blocksPerRow;
        for (JDIMENSION b = 0; b < array.blocksPerRow; ++b) {
            JCOEF* coefficients = blocks[b];
            const JCOEF* values = array.values + (firstBlock + b) * static_cast<std::size_t>(array.keptCount);
            for (int i = 0; i < array.keptCount; ++i) {
                coefficients[array.keptAt[static_cast<std::size_t>(i)]] = values[i];
            }
            if (array.nonzeroBits) {
                ForEachBit(array.nonzero[firstBlock + b], [&](int at) { coefficients[at] = 1; });
            }
        }
    }
}

// The positions the current scan may write.
std::uint64_t Band(j_common_ptr common)
{
    const auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
    const int start = std::clamp(cinfo->Ss, 0, DCTSIZE2 - 1);
    const int end = std::clamp(cinfo->Se, start, DCTSIZE2 - 1);
    std::uint64_t band = 0;
    for (int k = start; k <= end; ++k) {
        band |= std::uint64_t{1} << kZigzag[static_cast<std::size_t>(k)];
    }
    return band;
}

// What the inverse DCTs of the components this array can belong to read.
std::uint64_t KeptFor(j_common_ptr common, JDIMENSION blocksPerRow, JDIMENSION rows)
{
    const auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
    std::uint64_t kept = 0;
    for (int ci = 0; ci < cinfo->num_components; ++ci) {
        const jpeg_component_info& component = cinfo->comp_info[ci];
        if (RoundUp(component.width_in_blocks, component.h_samp_factor) == blocksPerRow
            && RoundUp(component.height_in_blocks, component.v_samp_factor) == rows) {
            kept |= ReadByIdct(component);
        }
    }
    return kept == 0 ? ~std::uint64_t{0} : kept | 1u;
}

template <bool kAcScans>
jvirt_barray_ptr RequestArray(j_common_ptr cinfo, int poolId, boolean, JDIMENSION blocksPerRow, JDIMENSION rows,
                              JDIMENSION maxAccess)
{
    if (poolId != JPOOL_IMAGE) {
        ERREXIT1(cinfo, JERR_BAD_POOL_ID, poolId);
    }
    auto* array = static_cast<CoefArray*>((*cinfo->mem->alloc_small)(cinfo, JPOOL_IMAGE, sizeof(CoefArray)));
    *array = CoefArray{};
    array->blocksPerRow = blocksPerRow;
    array->rows = rows;
    array->maxAccess = std::min(maxAccess, rows);
    array->kept = kAcScans ? KeptFor(cinfo, blocksPerRow, rows) : 1u;
    ForEachBit(array->kept, [array](int at) {
        array->keptAt[static_cast<std::size_t>(array->keptCount++)] = static_cast<std::uint8_t>(at);
    });
    array->nonzeroBits = kAcScans && array->kept != ~std::uint64_t{0};
    // libjpeg hands these back only to AccessArray, which knows the type.
    return reinterpret_cast<jvirt_barray_ptr>(array);
}

JBLOCKARRAY AccessArray(j_common_ptr cinfo, jvirt_barray_ptr handle, JDIMENSION startRow, JDIMENSION numRows,
                        boolean writable)
{
    CoefArray& array = *reinterpret_cast<CoefArray*>(handle);
    if (numRows > array.maxAccess || startRow > array.rows || numRows > array.rows - startRow) {
        ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
    }
    if (array.values == nullptr) {
        Realize(cinfo, array);
        MakeWindow(cinfo, array, std::max<JDIMENSION>(numRows, 1));
    } else if (numRows > array.window) {
        if (array.count > 0) {
            Return(array);
        }
        MakeWindow(cinfo, array, array.maxAccess);
    }
    const std::uint64_t band = writable != FALSE ? Band(cinfo) : 0;
    const bool lent = array.count > 0 && startRow >= array.first && startRow + numRows <= array.first + array.count;
    // A new scan over rows still lent is stored apart from the last one's.
    if (!lent || (band != 0 && array.written != 0 && band != array.written)) {
        if (array.count > 0) {
            Return(array);
        }
        Lend(array, lent ? array.first : startRow);
    }
    if (band != 0) {
        array.written = band;
    }
    return array.rowPointers + (startRow - array.first);
}

}  // namespace

std::size_t CoefficientStoreBytes(j_decompress_ptr cinfo, bool acScans)
{
    std::size_t store = 0;
    std::size_t whole = 0;
    for (int ci = 0; ci < cinfo->num_components; ++ci) {
        const jpeg_component_info& component = cinfo->comp_info[ci];
        const std::size_t perRow = RoundUp(component.width_in_blocks, component.h_samp_factor);
        const std::size_t blocks = perRow * RoundUp(component.height_in_blocks, component.v_samp_factor);
        const auto kept = acScans ? static_cast<std::size_t>(std::popcount(ReadByIdct(component) | 1u)) : 1u;
        const std::size_t bits = acScans && kept < DCTSIZE2 ? sizeof(std::uint64_t) : 0;
        store += blocks * (kept * sizeof(JCOEF) + bits)
                 + perRow * kMostAccessRows * static_cast<std::size_t>(std::max(component.v_samp_factor, 1))
                       * sizeof(JBLOCK);
        whole += blocks * sizeof(JBLOCK);
    }
    // Saving less than a quarter is not worth the copying in and out.
    return 4 * store <= 3 * whole ? store : 0;
}

void UseCoefficientStore(j_decompress_ptr cinfo, bool acScans)
{
    cinfo->mem->request_virt_barray = acScans ? RequestArray<true> : RequestArray<false>;
    cinfo->mem->access_virt_barray = AccessArray;
}

}  // namespace zrnomat
