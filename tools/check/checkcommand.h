// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tools/check/photocheck.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace zrnomat {

enum CheckExit {
    kCheckAllShown = 0,
    kCheckFaults = 1,
    kCheckUsage = 2,
};

// Czech, plain UTF-8, grouped by what the teacher has to do; long lists cut
// short, the verdict always on the last line. `sheetPath`: where the contact
// sheet was written, if it was; `sheetError`: why it could not be.
QString FormatCheckReport(const PhotoCheck& check, const QString& baseDir, const QString& sheetPath = {},
                          const QString& sheetError = {});
QString CheckHelpText();
// The report's last line: "V pořádku: …" or "CHYBA: …".
QString CheckVerdict(const PhotoCheck& check);

// The whole program behind main(): arguments without the program name.
int RunCheckCommand(const QStringList& arguments, QTextStream& out, QTextStream& err);

}  // namespace zrnomat
