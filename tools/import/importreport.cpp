// SPDX-License-Identifier: GPL-3.0-or-later
// The report stage: what the plan and the conversion did, in Czech.
#include "importstages.h"

#include <QDir>

namespace zrnomat {

namespace {

const QString kOldSuffix = QStringLiteral("-old");

QString Lines(const std::vector<SkippedSource>& list)
{
    QString text;
    for (const SkippedSource& entry : list) {
        text += QStringLiteral("  %1: %2\n").arg(entry.path, entry.why);
    }
    return text;
}

}  // namespace

QString ImportReportHeader(const ImportDestination& destination)
{
    return QStringLiteral("Zrnomat – import fotografií\nSložka: %1\n")
        .arg(QDir::toNativeSeparators(destination.obrPath));
}

QString LeftoversReport(const QStringList& leftovers)
{
    QString text;
    for (const QString& leftover : leftovers) {
        if (leftover.endsWith(kOldSuffix)) {
            text += QStringLiteral(
                        "Složka %1 je dosavadní sada z přerušeného importu; chybí-li obr, "
                        "přejmenujte ji zpět na obr.\n")
                        .arg(ImportQuoted(leftover));
        } else {
            text += QStringLiteral("Složka %1 zbyla po přerušeném importu; kvíz ji nečte, můžete ji smazat.\n")
                        .arg(ImportQuoted(leftover));
        }
    }
    return text;
}

QString NoSpeciesReport(const ImportPlan& plan)
{
    if (plan.noSpecies.empty()) {
        return {};
    }
    return QStringLiteral("\nSoubory bez druhu, přeskočeny (%1):\n").arg(plan.noSpecies.size()) + Lines(plan.noSpecies);
}

QString PlacedLine(const PlacedPhoto& photo)
{
    return QStringLiteral("  %1 ← %2 (%3, %4 × %5)\n")
        .arg(photo.target, photo.source, photo.result.format)
        .arg(photo.result.size.width())
        .arg(photo.result.size.height());
}

QString ConversionReport(const ConversionOutcome& outcome)
{
    QString text;
    if (outcome.written == 0) {
        text += QStringLiteral("  žádná\n");
    }
    if (!outcome.bad.empty()) {
        text += QStringLiteral("\nSoubory, které nelze převést, přeskočeny (%1):\n").arg(outcome.bad.size())
                + Lines(outcome.bad);
    }
    if (!outcome.surplus.empty()) {
        text += QStringLiteral("\nNadbytečné fotografie, nepoužity (%1):\n").arg(outcome.surplus.size())
                + Lines(outcome.surplus);
    }
    if (!outcome.incomplete.isEmpty()) {
        text += QStringLiteral("\nDruhy, kterým fotografie chybějí:\n");
        for (const QString& line : outcome.incomplete) {
            text += QStringLiteral("  %1\n").arg(line);
        }
    }
    if (outcome.written == 0) {
        text += QStringLiteral("\nŽádná fotografie nebyla převedena; složka obr zůstává beze změny.\n");
        return text;
    }
    text += outcome.builtInPlaceholder ? QStringLiteral("\nZástupný obrázek obr/neni.jpg: zapsán vestavěný.\n")
                                       : QStringLiteral("\nZástupný obrázek obr/neni.jpg: ponechán dosavadní.\n");
    return text;
}

}  // namespace zrnomat
