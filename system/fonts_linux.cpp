// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/fonts.h"

namespace zrnomat {

// Fontconfig's own aliases already map both families to Liberation.
void AddStandInFonts()
{
}

QString SystemFontFamily(const QString& family)
{
    return family;
}

}  // namespace zrnomat
