// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace zrnomat {

// Makes the families the layouts name (Times New Roman, Arial) draw where
// the system lacks them, from the Liberation fonts, which keep their
// metrics. Called once the application exists.
void AddStandInFonts();

// The family to ask the system for in place of `family`. Windows keeps MS
// Sans Serif as a bitmap font, drawn by neither DirectWrite nor Wine; its
// TrueType successor has the same metrics.
QString SystemFontFamily(const QString& family);

}  // namespace zrnomat
