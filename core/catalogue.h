// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace zrnomat {

inline constexpr int kItemCount = 13;
inline constexpr int kFolderCount = 7;

// Texts are UTF-8. The drop-down entries, the typed answer and the answer key
// must share one encoding because answers are compared byte for byte.
extern const std::array<std::string_view, kItemCount> ItemNames;
extern const std::array<std::string_view, kItemCount> ChoiceList;

// Row 0 serves folders 0 and 1 together, rows 1-5 serve folders 2-6.
// Only a flag equal to 1 means the photograph exists.
extern const int PictureAvailability[6][kItemCount];

bool IsPictureAvailable(int item, int folder);

// Relative to the working directory, with the platform's separator.
std::string PicturePath(int folder, int item);
std::string PlaceholderPath();

}  // namespace zrnomat
