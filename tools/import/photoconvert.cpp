// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/import/photoconvert.h"

#include "photos/memorybudget.h"
#include "tools/import/conversion.h"
#include "tools/import/heifworker.h"
#include "tools/import/photoreader.h"
#include "tools/import/quizjpegwriter.h"
#include "tools/import/readhevc.h"
#include "tools/import/sourcefile.h"

#include <QBuffer>
#include <QSaveFile>

#include <optional>

namespace zrnomat {

namespace {

// What all conversions side by side may hold. A JPEG streams through in a
// few megabytes (a turned one holds its upright copy, 33 MB at the cap), so
// they run on every core; a HEIC's worker holds more while it decodes a
// picture coded whole than once it is decoded (a grid holds little all
// along), and so few run at once (see kWorkersAlive, heifworker.cpp) that
// only larger ones wait here. A photograph that needs more than the whole
// runs alone.
constexpr std::size_t kConvertMemory = 384u * 1024 * 1024;

}  // namespace

MemoryBudget& ConvertMemory()
{
    static MemoryBudget budget(kConvertMemory);
    return budget;
}

ConvertedPhoto ConvertFailure(const QString& reason)
{
    ConvertedPhoto photo;
    photo.reason = reason;
    return photo;
}

ConvertedPhoto Convert(QByteArray data, const Reserve& decoderReserve, QIODevice& out)
{
    const Reserve reserve = [&](std::size_t bytes) { decoderReserve(bytes + std::size_t(data.size())); };
    QuizJpegWriter writer(out);
    QString (*read)(QByteArray&, const Reserve&, QuizJpegWriter&, QString&) = nullptr;
    switch (KindOf(data)) {
    case SourceKind::Jpeg:
        read = ReadJpegPhoto;
        break;
    case SourceKind::Png:
        read = ReadPngPhoto;
        break;
    case SourceKind::Webp:
        read = ReadWebpPhoto;
        break;
    case SourceKind::Gif:
        read = ReadGifPhoto;
        break;
    case SourceKind::Heif:
        read = ReadHeifPhoto;
        break;
    case SourceKind::HeifUnsupported:
        return ConvertFailure(QStringLiteral("tento druh souboru HEIF neumí knihovna libheif přečíst"));
    case SourceKind::Unknown:
        return ConvertFailure(QStringLiteral("soubor není obrázek JPEG, PNG, WebP, HEIC, AVIF ani GIF"));
    }
    QString format;
    const QString reason = read(data, reserve, writer, format);
    const auto failed = [&](const QString& why) {
        ConvertedPhoto photo = ConvertFailure(why);
        photo.writeFailed = writer.writeFailed();
        return photo;
    };
    if (!reason.isEmpty()) {
        return failed(reason);
    }
    if (!writer.Finish()) {
        return failed(QStringLiteral("pro obrázek není dost paměti"));
    }
    ConvertedPhoto photo;
    photo.size = writer.size();
    photo.format = format;
    return photo;
}

namespace {

// In this process what a conversion first says it needs is the most it holds.
Reserve TakeOnce(MemoryBudget::Reservation& reservation)
{
    return [&reservation, taken = false](std::size_t bytes) mutable {
        if (!taken) {
            taken = true;
            reservation.Take(ConvertMemory(), bytes);
        }
    };
}

}  // namespace

ConvertedPhoto ConvertPhotoBytes(const QByteArray& data)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    MemoryBudget::Reservation reservation;
    ConvertedPhoto photo = Convert(data, TakeOnce(reservation), buffer);
    if (photo.ok()) {
        photo.jpeg = std::move(jpeg);
    }
    return photo;
}

ConvertedPhoto ConvertPhotoBytesDecodedWhole(const QByteArray& data)
{
    g_decodeWhole = true;
    ConvertedPhoto photo = ConvertPhotoBytes(data);
    g_decodeWhole = false;
    return photo;
}

int HeifDecodedStraight()
{
    return g_decodedStraight;
}

PhotoFileResult ConvertPhotoFile(const QString& source, const QString& output)
{
    PhotoFileResult result;
    const HeifWorkerProgram worker = CurrentHeifWorker();
    std::optional<WorkerTurn> turn;
    if (!worker.program.isEmpty() && LooksLikeHeif(source)) {
        turn.emplace();
    }
    QString reason;
    QByteArray data = ReadWhole(source, &reason);
    if (data.isEmpty()) {
        result.reason = reason;
        return result;
    }
    QSaveFile file(output);
    if (!file.open(QIODevice::WriteOnly)) {
        result.writeFailed = true;
        return result;
    }
    ConvertedPhoto photo;
    if (KindOf(data) == SourceKind::Heif && !worker.program.isEmpty()) {
        photo = ConvertInWorker(worker, std::move(data));
        if (photo.ok() && file.write(photo.jpeg) != photo.jpeg.size()) {
            photo.writeFailed = true;
        }
    } else {
        // Written as it is encoded: the JPEG is never held whole.
        MemoryBudget::Reservation reservation;
        photo = Convert(std::move(data), TakeOnce(reservation), file);
    }
    if (photo.writeFailed) {
        result.writeFailed = true;
        return result;
    }
    if (!photo.ok()) {
        file.cancelWriting();
        result.reason = photo.reason;
        return result;
    }
    result.format = photo.format;
    result.size = photo.size;
    result.writeFailed = !file.commit();
    return result;
}

}  // namespace zrnomat
