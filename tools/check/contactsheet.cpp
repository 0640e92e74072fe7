// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/check/contactsheet.h"

#include "photos/parallelload.h"
#include "photos/picturefit.h"
#include "tools/check/checkcommand.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zrnomat {

namespace {

// Fixed pixel sizes, so a cell lies in the same place on every machine
// whatever the fonts.
constexpr int kMargin = 16;
// Holds the three lines Title draws. The lowest ends 52 + 24 = 76 pixels below the margin, which
// leaves 8 pixels above the folder headings.
constexpr int kTitleHeight = 84;
constexpr int kHeaderHeight = 30;
constexpr int kNameWidth = 230;
constexpr int kGap = 8;
// Room for one line of the 12-pixel caption font. RowPitch and ContactSheetCaption both count on
// it, so a larger caption font needs a larger value here.
constexpr int kCaptionHeight = 18;

constexpr QColor kPaper{255, 255, 255};
constexpr QColor kInk{30, 30, 30};
constexpr QColor kFaint{110, 110, 110};
constexpr QColor kSlotBackground{0, 0, 0};  // the black edition's
constexpr QColor kUnused{205, 205, 205};
constexpr QColor kFaultFill{255, 232, 232};
constexpr QColor kFaultInk{204, 0, 0};
constexpr QColor kAllShown{0, 120, 0};

// Height of the tallest slot, shared by all rows so that they line up: 260 with the present table,
// from folder 2. The result of max_element is dereferenced directly, so the table must not be
// empty.
int CellHeight()
{
    return std::max_element(kSheetSlotSizes.begin(), kSheetSlotSizes.end(),
                            [](QSize a, QSize b) { return a.height() < b.height(); })
        ->height();
}

// Distance from one row's top to the next: 260 + 18 + 8 = 286 pixels.
int RowPitch()
{
    return CellHeight() + kCaptionHeight + kGap;
}

// Adds up the widths and gaps of the folders to the left: folder 0 starts at 16 + 230 = 246,
// folder 1 at 246 + 233 + 8 = 487. Passing kFolderCount is allowed and gives the x just past the
// last column and its gap, which SheetSize uses.
int ColumnLeft(int folder)
{
    int x = kMargin + kNameWidth;
    for (int k = 0; k < folder; ++k) {
        x += kSheetSlotSizes[static_cast<std::size_t>(k)].width() + kGap;
    }
    return x;
}

// Row 0 starts at 16 + 84 + 30 = 130 and row 1 at 130 + 286 = 416. SheetSize passes kSheetRowCount
// to get the y past the last row.
int RowTop(int row)
{
    return kMargin + kTitleHeight + kHeaderHeight + row * RowPitch();
}

// Both sums end with a gap after the last column or row, which comes off before the closing margin
// goes on. The width is 1955 - 8 + 16 = 1963 pixels.
QSize SheetSize()
{
    return {ColumnLeft(kFolderCount) - kGap + kMargin, RowTop(kSheetRowCount) - kGap + kMargin};
}

// Sized in pixels, not points, so the text keeps its proportion to the fixed boxes whatever the
// resolution. Qt substitutes another family where this one is not installed.
QFont SheetFont(int pixels, bool bold = false)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Takes a species row only; the placeholder row has no name in the catalogue, so Headers tests for
// it first.
QString Species(int item)
{
    return QString::fromUtf8(ItemNames[item].data(), static_cast<qsizetype>(ItemNames[item].size()));
}

// One word, so it reads inside the smallest slot.
QString OneWordReason(LoadError error, const QString& fullPath)
{
    // There is no default case, so a compiler that checks switches over enums can point out a
    // LoadError added later. Until it gets a word here, the return at the end gives an empty one.
    switch (error) {
    case LoadError::None:
    case LoadError::Cancelled:  // the checker never calls a decode off
        return {};
    case LoadError::Missing:
        return QStringLiteral("chybí");
    case LoadError::NotAFile:
        // The error alone does not tell a folder from a pipe or a device, so the path is looked at
        // again.
        return QFileInfo(fullPath).isDir() ? QStringLiteral("složka") : QStringLiteral("ne-soubor");
    case LoadError::Unreadable:
        return QStringLiteral("nečitelná");
    case LoadError::TooLarge:
    case LoadError::TooManyPixels:
        return QStringLiteral("nadměrná");
    case LoadError::WrongType:
    case LoadError::NotJpeg:
        return QStringLiteral("ne-JPEG");
    case LoadError::Damaged:
        return QStringLiteral("vadná");
    }
    return {};
}

// One slot to be filled with a picture. DrawContactSheet keeps the LoadJob for it at the same
// index of a second vector.
struct Cell {
    int row = 0;
    int folder = 0;
    QString relative;  // under root, as the report names it
    QString label;     // the source it came from, when known
};

// Paints on the caller's image and reads the caller's check, so both must outlive it. Each drawing
// method sets the pen and font it needs and takes its positions from the layout functions, so none
// relies on what another left behind. Mark alone changes the brush, and it puts the old state
// back.
class SheetPainter {
public:
    SheetPainter(QImage& sheet, const PhotoCheck& check) : painter_(&sheet), check_(check)
    {
        painter_.setRenderHint(QPainter::Antialiasing);
        painter_.setRenderHint(QPainter::TextAntialiasing);
    }

    void Title(const QString& folder)
    {
        const int width = SheetSize().width() - 2 * kMargin;
        painter_.setPen(kInk);
        painter_.setFont(SheetFont(22, true));
        painter_.drawText(QRect(kMargin, kMargin, width, 28), Qt::AlignLeft | Qt::AlignVCenter,
                          QStringLiteral("Zrnomat – přehled fotografií"));
        painter_.setFont(SheetFont(14));
        painter_.setPen(kFaint);
        painter_.drawText(QRect(kMargin, kMargin + 30, width, 20), Qt::AlignLeft | Qt::AlignVCenter,
                          QStringLiteral("Složka: %1   (fotografie ve velikosti polí černého vydání; "
                                         "šedá pole kvíz nepoužívá)")
                              .arg(folder));
        painter_.setFont(SheetFont(16, true));
        // The colour comes from quizShowsEverything and the words from CheckVerdict, so the two
        // have to agree on what counts as a pass.
        painter_.setPen(check_.quizShowsEverything() ? kAllShown : kFaultInk);
        painter_.drawText(QRect(kMargin, kMargin + 52, width, 24), Qt::AlignLeft | Qt::AlignVCenter,
                          CheckVerdict(check_));
    }

    void Headers()
    {
        painter_.setPen(kInk);
        painter_.setFont(SheetFont(15, true));
        for (int folder = 0; folder < kFolderCount; ++folder) {
            const QRect header(ColumnLeft(folder), kMargin + kTitleHeight,
                               kSheetSlotSizes[static_cast<std::size_t>(folder)].width(), kHeaderHeight);
            painter_.drawText(header, Qt::AlignCenter, QStringLiteral("Složka %1").arg(folder));
        }
        for (int row = 0; row < kSheetRowCount; ++row) {
            const QRect name(kMargin, RowTop(row), kNameWidth - kGap, CellHeight());
            const bool placeholder = row == kSheetPlaceholderRow;
            painter_.setPen(kInk);
            painter_.setFont(SheetFont(15, true));
            const QString title = placeholder ? QStringLiteral("Zástupný obrázek") : Species(row);
            // The title sits at the bottom of the upper half and the note at the top of the lower
            // half, so the pair stays centred on the row even when a long name wraps to two lines.
            painter_.drawText(name.adjusted(0, 0, 0, -name.height() / 2),
                              Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap, title);
            painter_.setPen(kFaint);
            painter_.setFont(SheetFont(13));
            const QString note = placeholder ? QStringLiteral("neni.jpg") : QStringLiteral("druh %1").arg(row);
            painter_.drawText(name.adjusted(0, name.height() / 2 + 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, note);
        }
    }

    void Unused(int row, int folder) { painter_.fillRect(ContactSheetSlot(row, folder), kUnused); }

    void Photo(const Cell& cell, const LoadResult& result, const QString& fullPath)
    {
        const QRect slot = ContactSheetSlot(cell.row, cell.folder);
        if (result.ok()) {
            // The whole slot is filled first, so a photograph of other proportions gets black
            // bars, not paper, beside it.
            painter_.fillRect(slot, kSlotBackground);
            const QImage shown = ScaledForShow(result.image, slot.size(), ShowAs::FitInside);
            const QSize size = shown.size();
            // Centres the fitted picture: one of 200 x 150 in a slot of 233 x 233 starts 16 pixels
            // from the left and 41 from the top.
            const QRect target(slot.x() + (slot.width() - size.width()) / 2,
                               slot.y() + (slot.height() - size.height()) / 2, size.width(), size.height());
            painter_.drawImage(target, shown);
            Caption(cell, cell.label.isEmpty() ? cell.relative : cell.label, kFaint);
        } else {
            Mark(slot, OneWordReason(result.error, fullPath));
            const QString lookAlike = LookAlike(cell);
            // If the check found the photograph under a wrong name, the caption gives that name,
            // since renaming is then enough; otherwise it gives the path where the file is
            // expected.
            Caption(cell, lookAlike.isEmpty() ? cell.relative : QStringLiteral("je tu jako „%1“").arg(lookAlike),
                    kFaultInk);
        }
    }

private:
    // Under the cell, so the teacher knows which file to replace.
    void Caption(const Cell& cell, const QString& text, const QColor& colour)
    {
        const int width = kSheetSlotSizes[static_cast<std::size_t>(cell.folder)].width();
        painter_.setPen(colour);
        painter_.setFont(SheetFont(12));
        const QRect below = ContactSheetCaption(cell.row, cell.folder);
        // Cut in the middle, so that both the start of a path and the file name at its end stay
        // readable. The font must be set before this, because fontMetrics measures with the
        // painter's current one.
        painter_.drawText(below, Qt::AlignCenter, painter_.fontMetrics().elidedText(text, Qt::ElideMiddle, width));
    }

    // A cross from corner to corner reads as "not there" at any size; the
    // word says why.
    void Mark(const QRect& slot, const QString& word)
    {
        painter_.fillRect(slot, kFaultFill);
        painter_.save();
        painter_.setPen(QPen(kFaultInk, 3));
        // Moved in by half the 3-pixel pen, so the frame lies wholly inside the slot and does not
        // run into the gap or the caption.
        painter_.drawRect(QRectF(slot).adjusted(1.5, 1.5, -1.5, -1.5));
        painter_.setPen(QPen(kFaultInk, 6, Qt::SolidLine, Qt::FlatCap));
        const QRectF inner = QRectF(slot).adjusted(10, 10, -10, -10);
        painter_.drawLine(inner.topLeft(), inner.bottomRight());
        painter_.drawLine(inner.topRight(), inner.bottomLeft());
        painter_.setFont(SheetFont(20, true));
        const int textWidth = painter_.fontMetrics().horizontalAdvance(word);
        // The box grows with the word, 10 pixels to spare on either side, and is drawn after the
        // cross so that its paper fill hides the lines behind the text.
        const QRect label(slot.center().x() - textWidth / 2 - 10, slot.center().y() - 17, textWidth + 20, 34);
        painter_.setPen(QPen(kFaultInk, 2));
        painter_.setBrush(kPaper);
        painter_.drawRoundedRect(label, 6, 6);
        painter_.drawText(label, Qt::AlignCenter, word);
        painter_.restore();
    }

    // Finds the file the check would have renamed to this cell's photograph and returns its bare
    // name, or an empty string. The first match wins if several files stand for the same one.
    QString LookAlike(const Cell& cell) const
    {
        if (cell.row == kSheetPlaceholderRow) {
            for (const MisnamedEntry& entry : check_.misnamed) {
                // A misnamed obr folder or a misnamed placeholder both carry folder -1; the name
                // to rename to tells them apart.
                if (entry.folder < 0 && entry.renameTo == QStringLiteral("neni.jpg")) {
                    return entry.path.section(u'/', -1);
                }
            }
            return {};
        }
        for (const MisnamedEntry& entry : check_.misnamed) {
            // A misnamed folder has item -1 and so matches no row here; its photographs are
            // captioned with their expected paths.
            if (entry.folder == cell.folder && entry.item == cell.row) {
                return entry.path.section(u'/', -1);
            }
        }
        return {};
    }

    QPainter painter_;
    const PhotoCheck& check_;
};

}  // namespace

// Slots lower than the row are centred in it: folder 0 is 233 high, so its slot in row 0 starts at
// y = 130 + (260 - 233) / 2 = 143.
QRect ContactSheetSlot(int row, int folder)
{
    const QSize slot = kSheetSlotSizes[static_cast<std::size_t>(std::clamp(folder, 0, kFolderCount - 1))];
    return {QPoint(ColumnLeft(folder), RowTop(row) + (CellHeight() - slot.height()) / 2), slot};
}

// Starts below the full cell height, not below the slot, so the captions of a row share one line
// although the slots differ in height.
QRect ContactSheetCaption(int row, int folder)
{
    const int width = kSheetSlotSizes[static_cast<std::size_t>(std::clamp(folder, 0, kFolderCount - 1))].width();
    return {ColumnLeft(folder), RowTop(row) + CellHeight(), width, kCaptionHeight};
}

QImage DrawContactSheet(const QString& root, const PhotoCheck& check, const ContactSheetLabels& labels)
{
    const QDir base(root);
    std::vector<Cell> cells;
    std::vector<LoadJob> jobs;
    // Pushes to both vectors together; the drawing loop at the end pairs cells, jobs and results
    // by index.
    const auto add = [&](int row, int folder, const QString& relative) {
        cells.push_back(
            {row, folder, relative, labels[static_cast<std::size_t>(row)][static_cast<std::size_t>(folder)]});
        jobs.push_back({base.filePath(relative),
                        DecodeRequest{kSheetSlotSizes[static_cast<std::size_t>(folder)], ShowAs::FitInside}});
    };
    // A check that has not been filled in has no folder name, so the usual one stands in.
    const QString obr = check.obrName.isEmpty() ? QStringLiteral("obr") : check.obrName;
    for (int item = 0; item < kItemCount; ++item) {
        for (int folder = 0; folder < kFolderCount; ++folder) {
            if (IsPictureAvailable(item, folder)) {
                add(item, folder, QStringLiteral("%1/%2/%3.jpg").arg(obr).arg(folder).arg(item));
            }
        }
    }
    // The placeholder is loaded once per folder, because each slot asks for a different size.
    for (int folder = 0; folder < kFolderCount; ++folder) {
        add(kSheetPlaceholderRow, folder, obr + QStringLiteral("/neni.jpg"));
    }
    const std::vector<LoadResult> results = LoadAll(jobs);

    QImage sheet(SheetSize(), QImage::Format_RGB32);
    sheet.fill(kPaper);
    SheetPainter painter(sheet, check);
    painter.Title(QDir::toNativeSeparators(base.absoluteFilePath(obr)));
    painter.Headers();
    for (int item = 0; item < kItemCount; ++item) {
        for (int folder = 0; folder < kFolderCount; ++folder) {
            // These slots got no cell above, so no load was attempted and they cannot show up as
            // missing.
            if (!IsPictureAvailable(item, folder)) {
                painter.Unused(item, folder);
            }
        }
    }
    for (std::size_t i = 0; i < cells.size(); ++i) {
        painter.Photo(cells[i], results[i], jobs[i].path);
    }
    return sheet;
}

QImage DrawContactSheet(const QString& root)
{
    return DrawContactSheet(root, CheckPhotoFolder(root));
}

bool WriteContactSheet(const QImage& sheet, const QString& path, QString* error)
{
    // Sets the reason when the caller wants one and returns false, so each failure below is a
    // single return.
    const auto fail = [error](const QString& reason) {
        if (error != nullptr) {
            *error = reason;
        }
        return false;
    };
    const QFileInfo info(path);
    // This and the next test only serve to give a precise reason; without them both cases would
    // end in the general message about writing.
    if (!info.absoluteDir().exists()) {
        return fail(QStringLiteral("složka %1 neexistuje").arg(QStringLiteral("„%1“").arg(info.absolutePath())));
    }
    if (info.isDir()) {
        return fail(QStringLiteral("„%1“ je složka, zadejte název souboru").arg(path));
    }
    // Writes to a temporary file that takes the place of path at commit. If save fails, commit is
    // not reached and an older sheet stays as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !sheet.save(&file, "PNG") || !file.commit()) {
        return fail(QStringLiteral("do „%1“ nelze zapisovat").arg(path));
    }
    return true;
}

namespace {

// Qt's and its plugins' warnings (libpng's "Read Error", the runtime folder
// under sudo or cron) are not the teacher's business and would land in the
// middle of a report; ZRNOMAT_DEBUG_MESSAGES=1 lets a developer see them.
void QuietMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // The handler replaces Qt's own output, so a fatal message has to be printed here or the
    // program would end without a word.
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
        std::abort();
    }
}

}  // namespace

std::unique_ptr<QCoreApplication> MakeCommandApplication(int& argc, char** argv)
{
    // Installed before the application object exists, because loading the platform can already
    // produce warnings. An unset or non-numeric value counts as 0 and keeps them quiet.
    if (qEnvironmentVariableIntValue("ZRNOMAT_DEBUG_MESSAGES") == 0) {
        qInstallMessageHandler(QuietMessages);
    }
    // Looks at the raw arguments, as Qt's own list needs the application object that is still to
    // be chosen. Comparing 7 characters accepts "--sheet" as well as "--sheet=file.png".
    const bool drawing =
        std::any_of(argv + 1, argv + argc, [](const char* arg) { return std::strncmp(arg, "--sheet", 7) == 0; });
    if (drawing) {
        // Has to be set before QGuiApplication is constructed, which is when the platform is
        // picked. It replaces any value from the user's environment.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QGuiApplication>(argc, argv);
    }
    return std::make_unique<QCoreApplication>(argc, argv);
}

}  // namespace zrnomat
