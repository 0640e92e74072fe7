// SPDX-License-Identifier: GPL-3.0-or-later
// The ISOBMFF box reader HEIF files are read with: boxes and their
// big-endian fields, nothing decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zrnomat {

inline constexpr std::uint32_t FourCC(const char (&name)[5])
{
    return (std::uint32_t(std::uint8_t(name[0])) << 24) | (std::uint32_t(std::uint8_t(name[1])) << 16)
           | (std::uint32_t(std::uint8_t(name[2])) << 8) | std::uint32_t(std::uint8_t(name[3]));
}

// Big-endian fields of a box body; reading past its end yields zeros and
// marks the reader as broken.
struct BoxReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    bool broken = false;

    std::uint64_t Read(int bytes)
    {
        if (size - pos < std::size_t(bytes) || pos > size) {
            broken = true;
            pos = size;
            return 0;
        }
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            value = (value << 8) | data[pos++];
        }
        return value;
    }
    void Skip(std::size_t bytes)
    {
        if (size - pos < bytes) {
            broken = true;
            pos = size;
        } else {
            pos += bytes;
        }
    }
};

struct Box {
    std::uint32_t type;
    const std::uint8_t* body;
    std::size_t size;
};

// The boxes one after another in `data`, up to the first that does not fit.
std::vector<Box> ChildBoxes(const std::uint8_t* data, std::size_t size);

}  // namespace zrnomat
