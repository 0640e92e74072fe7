// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/import/areashrink.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zrnomat {

// Shrinks an image by averaging the source area under each output pixel, in integer arithmetic and
// row by row. Start computes the weights for both directions with AreaTaps; Add narrows one source
// row and puts it in a small ring of rows; Make blends the rows under the next output row. The
// caller has to add the source rows an output row covers before calling Make, and call Make before
// later rows overwrite them.
Taps AreaTaps(int from, int to)
{
    Taps taps;
    // Source pixels per output pixel. From 5 to 2 it is 2.5: output 0 covers 0 to 2.5 and takes
    // pixels 0, 1 and 2 with shares 0.4, 0.4 and 0.2; output 1 takes pixels 2, 3 and 4 with 0.2,
    // 0.4 and 0.4.
    const double scale = double(from) / to;
    for (int out = 0; out < to; ++out) {
        const double begin = out * scale;
        // Rounding may put the product slightly above `from`; the limits here and on first and
        // last keep the taps inside the source.
        const double end = std::min<double>(from, (out + 1) * scale);
        const int first = std::min(from - 1, int(begin));
        const int last = std::max(first, std::min(from - 1, int(std::ceil(end)) - 1));
        taps.first.push_back(first);
        taps.count.push_back(last - first + 1);
        taps.most = std::max(taps.most, last - first + 1);
        std::int32_t sum = 0;
        std::int32_t heaviestWeight = -1;
        std::size_t heaviest = taps.weights.size();
        for (int in = first; in <= last; ++in) {
            const double covered = std::min<double>(in + 1, end) - std::max<double>(in, begin);
            const auto weight = std::int32_t(std::lround(std::max(0.0, covered) / scale * (1 << kWeightBits)));
            if (weight > heaviestWeight) {
                heaviestWeight = weight;
                heaviest = taps.weights.size();
            }
            taps.weights.push_back(weight);
            sum += weight;
        }
        // Rounded weights may miss the exact total, so the heaviest one takes the difference. At
        // 14 bits three equal thirds are 5461 each, 16383 together, and the first gets the missing
        // 1. Otherwise a flat colour could shift.
        taps.weights[heaviest] += (1 << kWeightBits) - sum;
    }
    return taps;
}

void AreaShrinker::Start(QSize from, QSize to)
{
    to_ = to;
    across_ = AreaTaps(from.width(), to_.width());
    down_ = AreaTaps(from.height(), to_.height());
    // One row more than the tallest blend needs.
    kept_ = down_.most + 1;
    // For up to three taps, each output pixel gets the same number of entries, so the inner loop
    // needs no count. Missing taps repeat the first index, which is a valid one, with weight 0.
    if (across_.most <= 3) {
        const int k = across_.most <= 2 ? 2 : 3;
        std::size_t tap = 0;
        for (int x = 0; x < to_.width(); ++x) {
            for (int i = 0; i < k; ++i) {
                const bool real = i < across_.count[std::size_t(x)];
                fixedIndex_.push_back(across_.first[std::size_t(x)] + (real ? i : 0));
                fixedWeight_.push_back(real ? across_.weights[tap++] : 0);
            }
        }
    }
    shrunk_.assign(std::size_t(kept_) * std::size_t(to_.width()) * 4, 0);
    // -1 marks a slot that holds no row yet.
    shrunkRow_.assign(std::size_t(kept_), -1);
    sum_.assign(std::size_t(to_.width()) * 4, 0);
}

void AreaShrinker::Add(int y, const QRgb* row)
{
    const int width = to_.width();
    // Source row y goes to slot y % kept_ and replaces the row kept_ lines above it.
    std::uint16_t* line = shrunk_.data() + std::size_t(y % kept_) * std::size_t(width) * 4;
    // Must choose the same width as k in Start, because the fixed tables are laid out in steps of
    // K.
    switch (across_.most) {
    case 1:
    case 2:
        ShrinkAcross<2>(row, line);
        break;
    case 3:
        ShrinkAcross<3>(row, line);
        break;
    default:
        ShrinkAcross<0>(row, line);
        break;
    }
    shrunkRow_[std::size_t(y % kept_)] = y;
}

// Makes the next output row and returns its number. The weights are read on from downTap_, so rows
// come strictly in order and cannot be repeated or skipped.
int AreaShrinker::Make(QRgb* out)
{
    const int width = to_.width();
    const int first = down_.first[std::size_t(made_)];
    const int count = down_.count[std::size_t(made_)];
    std::int32_t* __restrict sum = sum_.data();
    const std::size_t n = sum_.size();
    for (int k = 0; k < count; ++k) {
        const std::int32_t w = down_.weights[downTap_++];
        const std::uint16_t* __restrict from =
            shrunk_.data() + std::size_t((first + k) % kept_) * std::size_t(width) * 4;
        // The first row overwrites the sums of the previous output row, which saves clearing them.
        if (k == 0) {
            for (std::size_t i = 0; i < n; ++i) {
                sum[i] = w * std::int32_t(from[i]);
            }
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                sum[i] += w * std::int32_t(from[i]);
            }
        }
    }
    QRgb* __restrict to = out;
    for (int x = 0; x < width; ++x) {
        const std::int32_t* c = sum + 4 * x;
#if defined(__SSE2__)
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
        // Adds half and shifts by 21. Together with the 7 bits dropped in ShrinkAcross that is 28,
        // the scale of two 14-bit weights. The packs below limit a channel to 255, as std::min
        // does in the other branch.
        v = _mm_srai_epi32(_mm_add_epi32(v, _mm_set1_epi32(1 << 20)), 21);
        v = _mm_packs_epi32(v, v);
        v = _mm_packus_epi16(v, v);
        to[x] = static_cast<QRgb>(_mm_cvtsi128_si32(v)) | 0xFF000000u;
#else
        to[x] = qRgb(std::min((c[2] + (1 << 20)) >> 21, 255), std::min((c[1] + (1 << 20)) >> 21, 255),
                     std::min((c[0] + (1 << 20)) >> 21, 255));
#endif
    }
    return made_++;
}

// K is the fixed number of taps per pixel, and 0 means the count varies and comes from across_.
// The results keep 7 fraction bits: with 14-bit weights, 255 becomes 32640, which still fits a
// signed 16-bit number.
template <int K>
void AreaShrinker::ShrinkAcross(const QRgb* __restrict row, std::uint16_t* __restrict line) const
{
    const int width = to_.width();
    if constexpr (K == 0) {
        std::size_t tap = 0;
        for (int x = 0; x < width; ++x) {
            std::int32_t r = 0;
            std::int32_t g = 0;
            std::int32_t b = 0;
            const QRgb* in = row + across_.first[std::size_t(x)];
            for (int i = 0; i < across_.count[std::size_t(x)]; ++i) {
                const std::int32_t w = across_.weights[tap++];
                r += w * std::int32_t(qRed(in[i]));
                g += w * std::int32_t(qGreen(in[i]));
                b += w * std::int32_t(qBlue(in[i]));
            }
            // Blue comes first, the byte order of a QRgb on a little-endian machine, and Make
            // relies on it.
            line[4 * x] = std::uint16_t((b + (1 << 6)) >> 7);
            line[4 * x + 1] = std::uint16_t((g + (1 << 6)) >> 7);
            line[4 * x + 2] = std::uint16_t((r + (1 << 6)) >> 7);
            line[4 * x + 3] = 0;
        }
    } else {
        const int* __restrict index = fixedIndex_.data();
        const std::int32_t* __restrict weight = fixedWeight_.data();
#if defined(__SSE2__) && Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        // A pixel's four channels side by side; two taps at a time
        // multiplied and added by one instruction.
        const __m128i zero = _mm_setzero_si128();
        for (int x = 0; x < width; ++x) {
            const int* i = index + K * x;
            const std::int32_t* w = weight + K * x;
            const auto pixel = [&](int tap) {
                return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(row[i[tap]])), zero);
            };
            __m128i sum =
                _mm_madd_epi16(_mm_unpacklo_epi16(pixel(0), pixel(1)),
                               _mm_set1_epi32(static_cast<int>((std::uint32_t(w[1]) << 16) | std::uint32_t(w[0]))));
            // The third tap is paired with zero, so the same multiply-and-add instruction serves
            // it.
            if constexpr (K == 3) {
                sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_unpacklo_epi16(pixel(2), zero), _mm_set1_epi32(w[2])));
            }
            // Same rounding as in the scalar loops. The fourth value here comes from alpha instead
            // of being 0, which does no harm because Make sets alpha to opaque.
            sum = _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(1 << 6)), 7);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(line + 4 * x), _mm_packs_epi32(sum, sum));
        }
#else
        for (int x = 0; x < width; ++x) {
            std::int32_t r = 0;
            std::int32_t g = 0;
            std::int32_t b = 0;
            for (int i = 0; i < K; ++i) {
                const QRgb pixel = row[index[K * x + i]];
                const std::int32_t w = weight[K * x + i];
                r += w * std::int32_t(qRed(pixel));
                g += w * std::int32_t(qGreen(pixel));
                b += w * std::int32_t(qBlue(pixel));
            }
            line[4 * x] = std::uint16_t((b + (1 << 6)) >> 7);
            line[4 * x + 1] = std::uint16_t((g + (1 << 6)) >> 7);
            line[4 * x + 2] = std::uint16_t((r + (1 << 6)) >> 7);
            line[4 * x + 3] = 0;
        }
#endif
    }
}

}  // namespace zrnomat
