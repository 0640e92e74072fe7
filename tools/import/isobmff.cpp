// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/import/isobmff.h"

namespace zrnomat {

// Walks the boxes laid end to end in a buffer and returns views into it, so the bytes must outlive
// the result; at most 100,000 boxes are kept.
std::vector<Box> ChildBoxes(const std::uint8_t* data, std::size_t size)
{
    std::vector<Box> boxes;
    std::size_t pos = 0;
    while (size - pos >= 8 && boxes.size() < 100'000) {
        BoxReader reader{data + pos, size - pos};
        std::uint64_t length = reader.Read(4);
        const auto type = std::uint32_t(reader.Read(4));
        if (length == 1) {
            length = reader.Read(8);
        } else if (length == 0) {
            length = size - pos;
        }
        // A length below the 8 or 16 header bytes already read would make the body size below wrap
        // around.
        if (reader.broken || length < reader.pos || length > size - pos) {
            break;
        }
        boxes.push_back({type, data + pos + reader.pos, std::size_t(length) - reader.pos});
        pos += std::size_t(length);
    }
    return boxes;
}

}  // namespace zrnomat
