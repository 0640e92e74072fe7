// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tools/import/hevcdecoder.h"

#include <QRgb>
#include <QSize>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <libheif/heif.h>

namespace zrnomat {

// A decoded picture's YCbCr (or grey) planes of 8 bits as opaque RGB32
// rows, the way libheif converts them: each chroma sample covering the
// pixels it was taken from.
class YCbCrRows {
public:
    // A picture libheif decoded, handed over in BT.601, full range, as it
    // converts a file tagged otherwise (1.15 and 1.23 alike); false for what
    // libheif had better convert to RGB itself.
    bool Start(const heif_image* image)
    {
        const heif_colorspace colourspace = heif_image_get_colorspace(image);
        const heif_chroma chroma = heif_image_get_chroma_format(image);
        const bool grey = colourspace == heif_colorspace_monochrome;
        // Grey needs the Y plane alone. A colour picture must have one of the three chroma layouts
        // that the shifts below can express.
        if (!grey
            && (colourspace != heif_colorspace_YCbCr
                || (chroma != heif_chroma_420 && chroma != heif_chroma_422 && chroma != heif_chroma_444))) {
            return false;
        }
        // The plane pointers are borrowed from `image`, so the image must stay alive as long as
        // Row is called.
        HevcPlanes planes;
        planes.planes = grey ? 1 : 3;
        planes.bits = 8;
        constexpr heif_channel kChannels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
        for (int c = 0; c < planes.planes; ++c) {
            if (heif_image_get_bits_per_pixel(image, kChannels[c]) != 8) {
                return false;
            }
            planes.plane[c] = heif_image_get_plane_readonly(image, kChannels[c], &planes.stride[c]);
            planes.width[c] = heif_image_get_width(image, kChannels[c]);
            planes.height[c] = heif_image_get_height(image, kChannels[c]);
        }
        heif_color_profile_nclx* nclx = nullptr;
        // A picture without a colour profile skips this test and is taken as BT.601, full range.
        // The profile is allocated by libheif, so it is freed before either way out.
        if (heif_image_get_nclx_color_profile(image, &nclx).code == heif_error_Ok && nclx != nullptr) {
            const bool bt601 = nclx->full_range_flag != 0
                               && (nclx->matrix_coefficients == heif_matrix_coefficients_ITU_R_BT_601_6
                                   || nclx->matrix_coefficients == heif_matrix_coefficients_ITU_R_BT_470_6_System_B_G
                                   || nclx->matrix_coefficients == heif_matrix_coefficients_unspecified);
            heif_nclx_color_profile_free(nclx);
            if (!bt601) {
                return false;
            }
        }
        return Start(planes, heif_matrix_coefficients_ITU_R_BT_601_6, true);
    }

    // Whether a matrix is one this conversion knows.
    static bool Knows(int matrix)
    {
        // Start does not refuse a matrix missing from this list but converts it as BT.601, so a
        // caller who needs to tell the difference has to ask here.
        return matrix == heif_matrix_coefficients_ITU_R_BT_709_5 || matrix == heif_matrix_coefficients_unspecified
               || matrix == heif_matrix_coefficients_ITU_R_BT_470_6_System_B_G
               || matrix == heif_matrix_coefficients_ITU_R_BT_601_6;
    }

    // Planes of 8 bits coded with `matrix` (unknown ones taken as BT.601,
    // as libheif takes an unspecified one) in full or video range.
    bool Start(const HevcPlanes& planes, int matrix, bool fullRange)
    {
        // After a false return the members may be half filled, so Row may be called only once
        // Start has returned true.
        grey_ = planes.planes == 1;
        if ((planes.planes != 1 && planes.planes != 3) || planes.bits != 8) {
            return false;
        }
        for (int c = 0; c < planes.planes; ++c) {
            plane_[c] = planes.plane[c];
            stride_[c] = planes.stride[c];
            width_[c] = planes.width[c];
            height_[c] = planes.height[c];
            // Row reads width_ samples from the start of each stride, so a stride shorter than the
            // width, or a negative one, is refused.
            if (plane_[c] == nullptr || width_[c] <= 0 || height_[c] <= 0 || stride_[c] < width_[c]) {
                return false;
            }
        }
        if (!grey_) {
            // Each chroma plane covers the picture at a half or the full size.
            const auto shift = [](int luma, int chromaSize) {
                // Halves round up, as an odd last column still needs a chroma sample: luma 5 goes
                // with chroma 3, and column 4 >> 1 = 2 is the last one. Any other ratio gives -1.
                return chromaSize == luma ? 0 : chromaSize == (luma + 1) / 2 ? 1 : -1;
            };
            // The directions are judged apart: 4:2:0 gives shifts 1 and 1, 4:2:2 gives 1 and 0,
            // 4:4:4 gives 0 and 0.
            shiftX_ = shift(width_[0], width_[1]);
            shiftY_ = shift(height_[0], height_[1]);
            if (shiftX_ < 0 || shiftY_ < 0 || width_[2] != width_[1] || height_[2] != height_[1]) {
                return false;
            }
        }
        const bool bt709 = matrix == heif_matrix_coefficients_ITU_R_BT_709_5;
        const double kr = bt709 ? 0.2126 : 0.299;
        const double kb = bt709 ? 0.0722 : 0.114;
        const double kg = 1.0 - kr - kb;
        // Video range keeps luma in 16 to 235 and chroma in 16 to 240; the scales stretch that to
        // full range, so luma 235 becomes (235 - 16) * 255 / 219 = 255.
        const double lumaScale = fullRange ? 1.0 : 255.0 / 219.0;
        const double chromaScale = fullRange ? 1.0 : 255.0 / 224.0;
        const double lumaOffset = fullRange ? 0.0 : 16.0;
        constexpr double kOne = 1 << kBits;
        // The factors are worked out once for each of the 256 sample values, in fixed point with
        // kBits fraction bits, so that Row needs just lookups and additions.
        for (int v = 0; v < 256; ++v) {
            const double luma = (v - lumaOffset) * lumaScale;
            const double c = (v - 128) * chromaScale;
            // The added half makes the later shift round to the nearest. It sits in the luma table
            // alone because each channel's sum takes luma exactly once.
            luma_[v] = std::int32_t(std::lround(luma * kOne)) + (1 << (kBits - 1));
            // For BT.601 the factor 2 * (1 - kr) is 1.402, so Cr 255 adds 1.402 * 127, about 178,
            // to red.
            redCr_[v] = std::int32_t(std::lround(2 * (1 - kr) * c * kOne));
            blueCb_[v] = std::int32_t(std::lround(2 * (1 - kb) * c * kOne));
            greenCb_[v] = std::int32_t(std::lround(-2 * kb * (1 - kb) / kg * c * kOne));
            greenCr_[v] = std::int32_t(std::lround(-2 * kr * (1 - kr) / kg * c * kOne));
        }
        return true;
    }

    QSize size() const { return {width_[0], height_[0]}; }

    // `y` must lie within size() and `out` must hold size().width() pixels; neither is checked
    // here.
    void Row(int y, QRgb* out) const
    {
        const std::uint8_t* luma = plane_[0] + std::size_t(y) * std::size_t(stride_[0]);
        // Sums can leave the byte range: luma 255 with Cr 255 gives about 433 for red, cut to 255.
        // A negative sum stays negative after the shift and becomes 0.
        const auto clamp = [](std::int32_t v) { return std::clamp(v >> kBits, 0, 255); };
        if (grey_) {
            for (int x = 0; x < width_[0]; ++x) {
                // Grey goes through the luma table too, so that video range is stretched here as
                // well.
                const int v = clamp(luma_[luma[x]]);
                out[x] = qRgb(v, v, v);
            }
            return;
        }
        const std::size_t chromaRow = std::size_t(y >> shiftY_);
        const std::uint8_t* cb = plane_[1] + chromaRow * std::size_t(stride_[1]);
        const std::uint8_t* cr = plane_[2] + chromaRow * std::size_t(stride_[2]);
        for (int x = 0; x < width_[0]; ++x) {
            const std::int32_t l = luma_[luma[x]];
            // Chroma is repeated, not interpolated: at half width, columns 4 and 5 both take
            // sample 2.
            const int u = cb[x >> shiftX_];
            const int v = cr[x >> shiftX_];
            out[x] = qRgb(clamp(l + redCr_[v]), clamp(l + greenCb_[u] + greenCr_[v]), clamp(l + blueCb_[u]));
        }
    }

private:
    static constexpr int kBits = 16;
    bool grey_ = false;
    const std::uint8_t* plane_[3] = {};
    int stride_[3] = {};
    int width_[3] = {};
    int height_[3] = {};
    int shiftX_ = 0;
    int shiftY_ = 0;
    std::int32_t luma_[256] = {};
    std::int32_t redCr_[256] = {};
    std::int32_t blueCb_[256] = {};
    std::int32_t greenCb_[256] = {};
    std::int32_t greenCr_[256] = {};
};

}  // namespace zrnomat
