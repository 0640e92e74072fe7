#include "checkcommand.h"

#include "catalogue.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace zrnomat {

namespace {

QString Species(int item)
{
    if (item < 0 || item >= kItemCount) {
        return {};
    }
    return QString::fromUtf8(ItemNames[item].data(), static_cast<qsizetype>(ItemNames[item].size()));
}

// "obr/0/5.jpg – Pšenice ozimá osinatá" so a teacher knows which photograph is meant.
QString Named(const QString& path, int item)
{
    const QString species = Species(item);
    return species.isEmpty() ? path : path + QStringLiteral(" – ") + species;
}

QString Quoted(const QString& text)
{
    return QStringLiteral("„%1“").arg(text);
}

QString Size(qint64 bytes)
{
    const QLocale czech(QLocale::Czech);
    if (bytes < 1024 * 1024) {
        return czech.toString(static_cast<double>(bytes) / 1024.0, 'f', 1) + QStringLiteral(" kB");
    }
    return czech.toString(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

QString Duration(qint64 ns)
{
    return QLocale(QLocale::Czech).toString(static_cast<double>(ns) / 1e6, 'f', 1) + QStringLiteral(" ms");
}

QString ExtraWhy(const ExtraEntry& extra)
{
    switch (extra.kind) {
    case ExtraKind::NoPhotoExpected:
        if (extra.item >= kItemCount) {
            return QStringLiteral("druh číslo %1 kvíz nezná (druhy mají čísla 0 až %2)")
                .arg(extra.item)
                .arg(kItemCount - 1);
        }
        return QStringLiteral("ve složce %1 tento druh fotografii nemá").arg(extra.folder);
    case ExtraKind::Duplicate:
        return QStringLiteral("kvíz čte %1, tento soubor ne").arg(Quoted(extra.usedInstead));
    case ExtraKind::NotAPhotoName:
        if (extra.folder < 0) {
            return QStringLiteral("přímo ve složce obr kvíz čte jen neni.jpg");
        }
        return QStringLiteral("název fotografie je číslo druhu a „.jpg“");
    case ExtraKind::UnusedFolder:
        return extra.folder < 0 ? QStringLiteral("kvíz čte jen složky 0 až %1").arg(kFolderCount - 1)
                                : QStringLiteral("podsložky kvíz nečte");
    }
    return {};
}

void Heading(QString& text, const QString& title, const QString& count)
{
    text += QStringLiteral("\n%1 (%2):\n").arg(title, count);
}

void Heading(QString& text, const QString& title, std::size_t count)
{
    Heading(text, title, QString::number(count));
}

// Where the missing photograph lies under a wrong name, say so on its line.
QString LookAlikeNote(const PhotoCheck& check, const PhotoFault& fault)
{
    if (fault.error != LoadError::Missing) {
        return {};
    }
    for (const MisnamedEntry& entry : check.misnamed) {
        if (entry.folder == fault.folder && entry.item == fault.item) {
            return QStringLiteral(" (leží tu jako %1, přejmenujte ho)").arg(Quoted(entry.path.section(u'/', -1)));
        }
    }
    return {};
}

void Ranking(QString& text, const QString& title, const std::vector<FileCost>& files, bool bySize)
{
    if (files.empty()) {
        return;
    }
    text += QStringLiteral("\n%1:\n").arg(title);
    int place = 0;
    for (const FileCost& file : files) {
        text += QStringLiteral("  %1. %2  %3\n")
                    .arg(++place)
                    .arg(bySize ? Size(file.bytes) : Duration(file.decodeNs), 9)
                    .arg(Named(file.path, file.item));
    }
}

}  // namespace

QString CheckVerdict(const PhotoCheck& check)
{
    if (check.quizShowsEverything()) {
        return QStringLiteral("V pořádku: kvíz ukáže všech %1 fotografií i zástupný obrázek.").arg(check.wantedCount);
    }
    QStringList problems;
    if (!check.obrFound) {
        problems << QStringLiteral("složka obr neexistuje");
    } else if (check.obrMisnamed) {
        problems << QStringLiteral("složka se jmenuje %1 místo „obr“").arg(Quoted(check.obrName));
    }
    if (check.obrFound && !check.faults.empty()) {
        problems << QStringLiteral("kvíz nenačte %1 z %2 fotografií").arg(check.faults.size()).arg(check.wantedCount);
    }
    if (check.obrFound && !check.placeholderOk()) {
        problems << (check.placeholderError == LoadError::Missing ? QStringLiteral("chybí zástupný obrázek neni.jpg")
                                                                  : QStringLiteral("zástupný obrázek neni.jpg je vadný"));
    }
    return QStringLiteral("CHYBA: %1.").arg(problems.join(QStringLiteral("; ")));
}

QString FormatCheckReport(const PhotoCheck& check, const QString& baseDir)
{
    const QString obrPath = QDir::toNativeSeparators(QDir(baseDir).absoluteFilePath(check.obrName));
    QString text = QStringLiteral("Zrnomat – kontrola fotografií\nSložka: %1\n").arg(obrPath);

    if (!check.obrFound) {
        text += QStringLiteral("\nSložka obr neexistuje, kvíz neukáže žádnou fotografii.\n"
                               "Spusťte kontrolu ve složce, která složku obr obsahuje, nebo ji zadejte jako argument.\n");
        text += u'\n' + CheckVerdict(check) + u'\n';
        return text;
    }
    if (check.obrMisnamed) {
        text += QStringLiteral("\nSložka se jmenuje %1, kvíz ale hledá „obr“ a nenajde žádnou fotografii.\n"
                               "Přejmenujte ji na „obr“. Dále je uvedeno, co by po přejmenování zbývalo.\n")
                    .arg(Quoted(check.obrName));
    }

    if (!check.faults.empty()) {
        Heading(text, QStringLiteral("Fotografie, které kvíz nenačte"),
                QStringLiteral("%1 z %2").arg(check.faults.size()).arg(check.wantedCount));
        for (const PhotoFault& fault : check.faults) {
            text += QStringLiteral("  %1: %2%3\n").arg(Named(fault.path, fault.item), fault.reason, LookAlikeNote(check, fault));
        }
    }

    if (!check.misnamed.empty()) {
        Heading(text, QStringLiteral("Špatné názvy, pod kterými kvíz soubor nenajde"), check.misnamed.size());
        for (const MisnamedEntry& entry : check.misnamed) {
            text += QStringLiteral("  %1: přejmenujte na %2\n").arg(Named(entry.path, entry.item), Quoted(entry.renameTo));
        }
    }

    if (!check.extras.empty()) {
        Heading(text, QStringLiteral("Soubory a složky, které kvíz nikdy neukáže"), check.extras.size());
        for (const ExtraEntry& extra : check.extras) {
            text += QStringLiteral("  %1: %2\n").arg(Named(extra.path, extra.item), ExtraWhy(extra));
        }
    }
    if (!check.obrIgnored.isEmpty()) {
        text += QStringLiteral("\nSložku %1 kvíz nečte, používá „obr“.\n").arg(Quoted(check.obrIgnored));
    }

    text += QStringLiteral("\nZástupný obrázek %1/neni.jpg (černé vydání ho ukazuje místo chybějících fotografií):\n")
                .arg(check.obrName);
    if (check.placeholderOk()) {
        text += QStringLiteral("  v pořádku\n");
    } else {
        text += QStringLiteral("  %1 – černé vydání bez něj hlásí chybu u každé otázky\n").arg(check.placeholderReason);
    }

    Ranking(text, QStringLiteral("Největší soubory"), check.largest, true);
    Ranking(text, QStringLiteral("Nejdelší dekódování"), check.slowest, false);

    text += u'\n' + CheckVerdict(check) + u'\n';
    return text;
}

QString CheckHelpText()
{
    return QStringLiteral(
        "Použití: zrnomat-check [SLOŽKA]\n"
        "\n"
        "Zkontroluje složku obr s fotografiemi pro kvíz Zrnomat. SLOŽKA je ta,\n"
        "která složku obr obsahuje; bez ní se kontroluje pracovní složka.\n"
        "\n"
        "Kontroluje se:\n"
        "  - každá fotografie, kterou kvíz ukazuje (obr/<složka 0–6>/<číslo druhu>.jpg):\n"
        "    zda existuje, dá se přečíst a je nepoškozený JPEG; posuzuje ji stejný\n"
        "    dekodér jako kvíz, důvody chyb jsou tytéž jako v jeho chybovém okně;\n"
        "  - soubory se špatným názvem, které kvíz nenajde (5.JPG, 5.jpeg, 05.jpg,\n"
        "    složka Obr místo obr), i s názvem, na který je přejmenovat;\n"
        "  - soubory, které kvíz nikdy neukáže (daný druh v té složce fotografii nemá);\n"
        "  - zástupný obrázek obr/neni.jpg, který černé vydání ukazuje ve volných\n"
        "    polích; bez něj hlásí chybu u každé otázky, proto se počítá jako chyba\n"
        "    (žluté vydání ho nepotřebuje);\n"
        "  - největší soubory a soubory, jejichž dekódování trvá nejdéle.\n"
        "\n"
        "Návratový kód:\n"
        "  0  kvíz ukáže všechny fotografie a zástupný obrázek je v pořádku\n"
        "  1  některá fotografie nebo zástupný obrázek chybí či je vadný,\n"
        "     nebo se složka obr jmenuje jinak\n"
        "  2  chybné použití: neznámý přepínač, víc než jedna složka,\n"
        "     složka neexistuje\n"
        "\n"
        "Přepínače:\n"
        "  -h, --help  vypíše tuto nápovědu\n");
}

int RunCheckCommand(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    const QString hint = QStringLiteral("Nápověda: zrnomat-check --help\n");
    QStringList folders;
    bool optionsEnded = false;
    for (const QString& argument : arguments) {
        if (!optionsEnded && (argument == QStringLiteral("-h") || argument == QStringLiteral("--help"))) {
            out << CheckHelpText();
            return kCheckAllShown;
        }
        if (!optionsEnded && argument == QStringLiteral("--")) {
            optionsEnded = true;
        } else if (!optionsEnded && argument.startsWith(u'-') && argument.size() > 1) {
            err << QStringLiteral("zrnomat-check: neznámý přepínač %1\n").arg(Quoted(argument)) << hint;
            return kCheckUsage;
        } else {
            folders << argument;
        }
    }
    if (folders.size() > 1) {
        err << QStringLiteral("zrnomat-check: zadejte nejvýš jednu složku\n") << hint;
        return kCheckUsage;
    }
    const QString baseDir = folders.isEmpty() ? QStringLiteral(".") : folders.first();
    if (!QFileInfo(baseDir).isDir()) {
        err << QStringLiteral("zrnomat-check: složka %1 neexistuje\n").arg(Quoted(baseDir)) << hint;
        return kCheckUsage;
    }

    const PhotoCheck check = CheckPhotoFolder(baseDir);
    out << FormatCheckReport(check, baseDir);
    return check.quizShowsEverything() ? kCheckAllShown : kCheckFaults;
}

}  // namespace zrnomat
