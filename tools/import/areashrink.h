// SPDX-License-Identifier: GPL-3.0-or-later
// The import's area resampler: a picture shrunk to a smaller size a row at
// a time, each output pixel the average of the source pixels it covers.
#pragma once

#include <QRgb>
#include <QSize>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zrnomat {

// Which source pixels, and how much of each, make one output pixel when a
// line of `from` pixels is shrunk to `to`: the area each output pixel covers,
// in 14-bit fixed point, the weights of each output pixel summing to 1.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<std::int32_t> weights;  // count[i] of them per output pixel, in order
    int most = 1;
};

inline constexpr int kWeightBits = 14;

Taps AreaTaps(int from, int to);

// Source rows are shrunk across as they come, into a ring of the few a
// coming output row needs, and down once it has them all; nothing else is
// held.
class AreaShrinker {
public:
    void Start(QSize from, QSize to);
    // Stored row `y`, rows coming in order.
    void Add(int y, const QRgb* row);
    // Whether the next output row is made of rows up to `y` only.
    bool Ready(int y) const
    {
        return made_ < to_.height() && down_.first[std::size_t(made_)] + down_.count[std::size_t(made_)] - 1 <= y;
    }
    // Makes the next output row, to_.width() opaque pixels; returns its index.
    int Make(QRgb* out);

private:
    // One source row shrunk across into blue, green, red and a spare, seven
    // bits of fraction kept for the second pass; `Taps` fixed at K per pixel
    // (padded with zero weights) so the inner loop has no branches, or any
    // number when K is 0.
    template <int K>
    void ShrinkAcross(const QRgb* __restrict row, std::uint16_t* __restrict line) const;

    QSize to_;
    Taps across_;
    Taps down_;
    std::vector<int> fixedIndex_;
    std::vector<std::int32_t> fixedWeight_;
    int kept_ = 1;
    std::vector<std::uint16_t> shrunk_;
    std::vector<int> shrunkRow_;
    std::vector<std::int32_t> sum_;
    int made_ = 0;
    std::size_t downTap_ = 0;
};

}  // namespace zrnomat
