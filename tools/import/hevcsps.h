// SPDX-License-Identifier: GPL-3.0-or-later
// The HEVC sequence parameter set reader: a coded picture's size from the
// parameter sets in an hvcC box.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zrnomat {

// The coded picture's size from the sequence parameter set in an hvcC box.
bool HevcCodedSize(const std::uint8_t* data, std::size_t size, std::uint64_t* width, std::uint64_t* height);

}  // namespace zrnomat
