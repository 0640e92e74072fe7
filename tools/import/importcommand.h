// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace zrnomat {

// The name of the folder a set is written into before it becomes obr. Never
// "obr" in any case, so that neither the quiz nor the checker takes a
// half-written set for the real one.
inline constexpr char kImportTempPrefix[] = ".obr-import-";

// The folder beside obr the set replaced last is kept in. Hidden, and not
// named like obr, so that neither the quiz nor the checker reads it.
inline constexpr char kPreviousSetName[] = ".obr-predchozi";

QString ImportHelpText();

// The whole program behind main(): arguments without the program name.
// Exit status as the checker's: 0 the new set is complete, 1 not, 2 usage.
int RunImportCommand(const QStringList& arguments, QTextStream& out, QTextStream& err);

}  // namespace zrnomat
