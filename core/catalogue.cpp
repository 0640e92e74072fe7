// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/catalogue.h"

namespace zrnomat {

namespace {

#ifdef _WIN32
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif

// Builds, for example, "obr/3/" from folder 3. Adding to '0' yields one digit, so the folder must
// be 0–9.
std::string FolderPrefix(int folder)
{
    std::string prefix = "obr";
    prefix += kSep;
    prefix += static_cast<char>('0' + folder);
    prefix += kSep;
    return prefix;
}

// Maps 0 and 1 to row 0, 2 to row 1 and so on up to 6 to row 5. It checks no range; its caller
// does.
int RowOfFolder(int folder)
{
    return folder <= 1 ? 0 : folder - 1;
}

}  // namespace

// The position is the item number, which also selects the column of PictureAvailability.
const std::array<std::string_view, kItemCount> ItemNames = {
    "Čirok",
    "Ječmen dvouřadý",
    "Ječmen víceřadý",
    "Oves",
    "Proso",
    "Pšenice ozimá osinatá",
    "Tritikale",
    "Žito seté",
    "Pšenice bezosinatá",
    "Kukuřice koňský zub",
    "Kukuřice cukrová",
    "Kukuřice obecná",
    "Kukuřice pukancová",
};

// The same names in Czech alphabetical order, so a position here is no item number: "Oves" is 7
// here but 3 in ItemNames.
const std::array<std::string_view, kItemCount> ChoiceList = {
    "Čirok",
    "Ječmen dvouřadý",
    "Ječmen víceřadý",
    "Kukuřice cukrová",
    "Kukuřice koňský zub",
    "Kukuřice obecná",
    "Kukuřice pukancová",
    "Oves",
    "Proso",
    "Pšenice bezosinatá",
    "Pšenice ozimá osinatá",
    "Tritikale",
    "Žito seté",
};

// A row per picture folder, as the table is read.
// clang-format off
const int PictureAvailability[6][kItemCount] = {
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0},
    {1, 1, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0},
    {0, 1, 1, 1, 0, 1, 0, 1, 1, 0, 0, 0, 0},
    {0, 1, 0, 1, 0, 1, 0, 1, 1, 0, 0, 0, 0},
    {0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1},
};
// clang-format on

bool IsPictureAvailable(int item, int folder)
{
    // Must come first, since it guards the table access.
    if (item < 0 || item >= kItemCount || folder < 0 || folder >= kFolderCount) {
        return false;
    }
    return PictureAvailability[RowOfFolder(folder)][item] == 1;
}

// Takes the folder first, unlike IsPictureAvailable. Folder 2 and item 10 give "obr/2/10.jpg"
// outside Windows, whether or not the picture exists.
std::string PicturePath(int folder, int item)
{
    return FolderPrefix(folder) + std::to_string(item) + ".jpg";
}

std::string PlaceholderPath()
{
    std::string path = "obr";
    path += kSep;
    path += "neni.jpg";
    return path;
}

}  // namespace zrnomat
