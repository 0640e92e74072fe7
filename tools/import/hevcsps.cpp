// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/import/hevcsps.h"

#include "tools/import/isobmff.h"

#include <vector>

namespace zrnomat {

namespace {

// Exp-Golomb and plain bits of an HEVC parameter set, its emulation
// prevention bytes taken out.
struct Bits {
    std::vector<std::uint8_t> bytes;
    std::size_t bit = 0;
    bool broken = false;

    // Takes the next count bits, highest first. The value holds just the last 32 of them, so a
    // longer count serves to skip a field. Running past the end sets broken, which stays set, and
    // returns 0.
    std::uint32_t Read(int count)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            if (bit / 8 >= bytes.size()) {
                broken = true;
                return 0;
            }
            value = (value << 1) | ((bytes[bit / 8] >> (7 - bit % 8)) & 1);
            ++bit;
        }
        return value;
    }
    // Counts the zeros before the first 1, then reads as many bits again: 00101 has two zeros, so
    // 4 - 1 + 1 gives 4. More than 31 zeros would not fit the 32-bit shift and count as broken.
    std::uint32_t ReadGolomb()
    {
        int zeros = 0;
        while (Read(1) == 0) {
            if (broken || ++zeros > 31) {
                broken = true;
                return 0;
            }
        }
        return (std::uint32_t(1) << zeros) - 1 + Read(zeros);
    }
};

}  // namespace

bool HevcCodedSize(const std::uint8_t* data, std::size_t size, std::uint64_t* width, std::uint64_t* height)
{
    BoxReader reader{data, size};
    reader.Skip(22);
    const auto arrays = int(reader.Read(1));
    for (int array = 0; array < arrays && !reader.broken; ++array) {
        // The low six bits hold the unit type: 0xA1 gives 33, a sequence parameter set.
        const auto type = int(reader.Read(1) & 0x3F);
        const auto units = int(reader.Read(2));
        for (int unit = 0; unit < units && !reader.broken; ++unit) {
            const auto length = std::size_t(reader.Read(2));
            if (reader.broken || size - reader.pos < length) {
                return false;
            }
            const std::uint8_t* nal = data + reader.pos;
            reader.Skip(length);
            if (type != 33 || length < 3) {
                continue;
            }
            Bits bits;
            int zeros = 0;
            // Starts behind the two-byte unit header. A 3 after two zeros is padding and is
            // dropped: 00 00 03 01 becomes 00 00 01.
            for (std::size_t i = 2; i < length; ++i) {
                if (zeros == 2 && nal[i] == 3) {
                    zeros = 0;
                    continue;
                }
                zeros = nal[i] == 0 ? zeros + 1 : 0;
                bits.bytes.push_back(nal[i]);
            }
            bits.Read(4);  // video parameter set
            const auto subLayers = int(bits.Read(3));
            bits.Read(1);
            bits.Read(88 + 8);  // general profile, tier and level
            std::vector<std::pair<bool, bool>> present;
            for (int i = 0; i < subLayers; ++i) {
                const bool profile = bits.Read(1) != 0;
                const bool level = bits.Read(1) != 0;
                present.emplace_back(profile, level);
            }
            if (subLayers > 0) {
                // Flags and filler together take 16 bits: with two sub-layers, 4 bits of flags and
                // 12 of filler.
                bits.Read(2 * (8 - subLayers));
            }
            // The flags of all sub-layers come before the first one's data, hence the second loop.
            for (const auto& [profile, level] : present) {
                if (profile) {
                    bits.Read(88);
                }
                if (level) {
                    bits.Read(8);
                }
            }
            bits.ReadGolomb();  // sequence parameter set
            if (bits.ReadGolomb() == 3) {
                bits.Read(1);  // separate colour planes
            }
            *width = bits.ReadGolomb();
            *height = bits.ReadGolomb();
            // The first set found decides. Width and height are written even when the bits ran
            // out, so they count only on true.
            return !bits.broken;
        }
    }
    return false;
}

}  // namespace zrnomat
