// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/catalogue.h"
#include "tools/check/photocheck.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <array>
#include <memory>

class QCoreApplication;

namespace zrnomat {

// The black edition's slot sizes, folder 0 to 6 (Image1 to Image7 of its quiz
// layout in editions/black/blackedition.cpp). Copied, not shared, because the
// checker stays off Qt Widgets; the checker's test compares the two tables.
inline constexpr std::array<QSize, kFolderCount> kSheetSlotSizes{{
    {233, 233},
    {219, 233},
    {460, 260},
    {161, 211},
    {209, 206},
    {194, 206},
    {177, 206},
}};

// The sheet's rows: species 0-12, then the placeholder.
inline constexpr int kSheetPlaceholderRow = kItemCount;
inline constexpr int kSheetRowCount = kItemCount + 1;

// Where the picture of `row` from `folder` lies on the sheet: a box of that
// folder's slot size; its caption lies under it.
QRect ContactSheetSlot(int row, int folder);
QRect ContactSheetCaption(int row, int folder);

// What a cell's caption names instead of its path in obr: the import puts
// each photograph's source file there. Indexed [row][folder].
using ContactSheetLabels = std::array<std::array<QString, kFolderCount>, kSheetRowCount>;

// The whole set as one picture: a row per species, a column per folder, each
// photograph upright and fitted to its slot as the black edition shows it,
// slots the catalogue never uses greyed out, a missing or damaged photograph
// crossed out with a one-word reason, and the placeholder in the last row.
// `root` holds the obr folder; `check` is its check (for the folder actually
// checked and the verdict in the title). Needs a QGuiApplication for text;
// the offscreen platform is enough.
QImage DrawContactSheet(const QString& root, const PhotoCheck& check, const ContactSheetLabels& labels = {});
QImage DrawContactSheet(const QString& root);

// Written as PNG whatever the name ends in, replacing `path` only once it is
// complete. On failure, false and a Czech reason in `error`.
bool WriteContactSheet(const QImage& sheet, const QString& path, QString* error = nullptr);

// The application object for a command-line program that may draw a sheet:
// only the sheet draws text, which needs a platform, and then the offscreen
// one, because these programs never show a window and run without a display.
std::unique_ptr<QCoreApplication> MakeCommandApplication(int& argc, char** argv);

}  // namespace zrnomat
