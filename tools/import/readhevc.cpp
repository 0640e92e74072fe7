// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/import/readhevc.h"

#include "tools/import/heifplan.h"
#include "tools/import/hevcdecoder.h"
#include "tools/import/photoconvert.h"
#include "tools/import/quizjpegwriter.h"
#include "tools/import/ycbcrrows.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <libheif/heif.h>

namespace zrnomat {

// Decodes a HEIC picture's HEVC data and passes it to the JPEG writer a row at a time, turning
// YCbCr into RGB on the way. ReadHevcStraight finds the picture in the file and hands one made of
// tiles to ReadGridStraight; both give the decoder callbacks that reserve memory, let go of the
// caller's objects and write rows. The answer starts as the damaged-picture text and is cleared
// once the last row is written, so a decoder that stops early still yields a reason. This count
// goes up at the same point.
thread_local int g_decodedStraight = 0;

namespace {

// A grid's tiles are decoded a row of them at a time and go to the writer
// as they come, cropped to the grid's picture: libheif (1.15) would put the
// whole picture together first and then convert it.
std::optional<QString> ReadGridStraight(const QByteArray& data, const HevcPicture& picture,
                                        const QColorSpace& colourSpace, const Reserve& reserve, QuizJpegWriter& writer,
                                        const std::function<void()>& letGo)
{
    if (picture.tagged && !YCbCrRows::Knows(picture.matrix)) {
        return std::nullopt;
    }
    // A grid over the limit gets a reason, not an empty optional: the caller takes that as final
    // and does not try to decode the picture whole.
    if (static_cast<qint64>(picture.width) * static_cast<qint64>(picture.height) > kMaxPixels) {
        return TooManyPixels("HEIF", static_cast<qint64>(picture.width), static_cast<qint64>(picture.height));
    }
    const QSize stored(int(picture.width), int(picture.height));
    // Clamped before narrowing to int, which also keeps the products below in range. A declared
    // width of 70000 becomes 65536, so a decoded tile that really is 70000 wide fails the size
    // check further down.
    const int tileWidth = int(std::min<std::uint64_t>(picture.tileWidth, 1u << 16));
    const int tileHeight = int(std::min<std::uint64_t>(picture.tileHeight, 1u << 16));
    // A row of tiles decoded side by side, each tile's decoder with its
    // frame, a plane's filtered copy and what it keeps per block, then the
    // row's frames while they are written.
    const std::size_t row = std::size_t(picture.columns) * std::size_t(tileWidth) * std::size_t(tileHeight);
    QString reason = QStringLiteral("obrázek HEIF je poškozený nebo neúplný");
    // Picture rows pushed so far, counted across all rows of tiles. Zero also means that the
    // writer has not been started.
    int written = 0;
    // As wide as all the columns together, which may exceed the picture: eight tiles of 512 make
    // 4096 for a picture 4032 wide. The writer is started with the picture's own width.
    std::vector<QRgb> line(std::size_t(picture.columns) * std::size_t(tileWidth));
    const auto rows = std::make_unique<std::vector<YCbCrRows>>(std::size_t(picture.columns));
    const HevcDecoded decoded = DecodeHevcGrid(
        picture, reinterpret_cast<const std::uint8_t*>(data.constData()), UsableCores(),
        [&] {
            reserve(row * 5 + QuizJpegWriter::Holds(stored, picture.orientation));
            // `data` stays, unlike for a picture coded whole, because the decoder was given a
            // pointer into it for the tiles.
            letGo();
        },
        [&](const std::vector<HevcPlanes>& tiles) {
            if (written == 0 && !writer.Start(stored, picture.orientation, colourSpace)) {
                reason = QStringLiteral("pro obrázek není dost paměti");
                return false;
            }
            for (std::size_t c = 0; c < tiles.size(); ++c) {
                // The file's own tag wins over what the tile's stream says. An unknown tagged
                // matrix was turned away earlier, so only an untagged picture can fall back to
                // BT.601 below.
                const int matrix = picture.tagged ? picture.matrix : tiles[c].matrix;
                const bool fullRange = picture.tagged ? picture.fullRange : tiles[c].fullRange;
                // Each converter writes its tile at a fixed offset in `line`. A tile wider than
                // declared would run into its neighbour's place or, in the last column, past the
                // buffer.
                if (!(*rows)[c].Start(tiles[c],
                                      YCbCrRows::Knows(matrix) ? matrix : heif_matrix_coefficients_ITU_R_BT_601_6,
                                      fullRange)
                    || (*rows)[c].size() != QSize(tileWidth, tileHeight)) {
                    return false;
                }
            }
            // The second condition crops the bottom: a picture 3024 high in tiles of 512 takes 464
            // lines from its sixth row of tiles.
            for (int y = 0; y < tileHeight && written < stored.height(); ++y, ++written) {
                for (std::size_t c = 0; c < tiles.size(); ++c) {
                    (*rows)[c].Row(y, line.data() + c * std::size_t(tileWidth));
                }
                if (!writer.Push(line.data())) {
                    reason = QStringLiteral("pro obrázek není dost paměti");
                    return false;
                }
            }
            if (written == stored.height()) {
                reason.clear();
                ++g_decodedStraight;
            }
            return true;
        });
    if (decoded == HevcDecoded::Unavailable) {
        return std::nullopt;
    }
    return reason;
}

}  // namespace

std::optional<QString> ReadHevcStraight(QByteArray& data, const QColorSpace& colourSpace, const Reserve& reserve,
                                        QuizJpegWriter& writer, const std::function<void()>& letGo)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.constData());
    const std::optional<HevcPicture> picture = FindHevcPicture(bytes, static_cast<std::size_t>(data.size()));
    if (!picture || (picture->tagged && !YCbCrRows::Knows(picture->matrix))) {
        return std::nullopt;
    }
    if (picture->columns != 0) {
        return ReadGridStraight(data, *picture, colourSpace, reserve, writer, letGo);
    }
    // libde265's frame, its filtered copy made while it filters (or the
    // frame's copy taken once decoded), what it keeps per block and its copy
    // of the coded data, beside the file at first; once decoded, the frame.
    const QSize coded(int(std::min<std::uint64_t>(picture->width, 1u << 20)),
                      int(std::min<std::uint64_t>(picture->height, 1u << 20)));
    // This size only feeds the estimate; the pixel limit is tested on the decoded frame below. For
    // 4032 by 3024 the estimate is 48,771,072 bytes plus the writer's share.
    const std::size_t pixels = std::size_t(coded.width()) * std::size_t(coded.height());
    QString reason = QStringLiteral("obrázek HEIF je poškozený nebo neúplný");
    const HevcDecoded decoded = DecodeHevcPicture(
        *picture, bytes, UsableCores(),
        [&] { reserve(pixels * 4 + QuizJpegWriter::Holds(coded, picture->orientation)); },
        [&] {
            // The order matters: libheif's context reads the file in place, without a copy, so it
            // has to go before the bytes do. `bytes` must not be used after this.
            letGo();
            data = QByteArray();
        },
        [&](const HevcPlanes& planes) {
            // Turned and mirrored as libheif would turn the coded picture.
            YCbCrRows rows;
            const int matrix = picture->tagged ? picture->matrix : planes.matrix;
            const bool fullRange = picture->tagged ? picture->fullRange : planes.fullRange;
            if (!rows.Start(planes, YCbCrRows::Knows(matrix) ? matrix : heif_matrix_coefficients_ITU_R_BT_601_6,
                            fullRange)) {
                return;
            }
            const QSize stored = rows.size();
            if (static_cast<qint64>(stored.width()) * stored.height() > kMaxPixels) {
                reason = TooManyPixels("HEIF", stored.width(), stored.height());
                return;
            }
            // States the smaller need now that the file and decoder are gone: two bytes a pixel
            // where four were reserved before.
            reserve(std::size_t(stored.width()) * std::size_t(stored.height()) * 2
                    + QuizJpegWriter::Holds(stored, picture->orientation));
            if (!writer.Start(stored, picture->orientation, colourSpace)) {
                reason = QStringLiteral("pro obrázek není dost paměti");
                return;
            }
            std::vector<QRgb> line(std::size_t(stored.width()));
            for (int y = 0; y < stored.height(); ++y) {
                rows.Row(y, line.data());
                if (!writer.Push(line.data())) {
                    reason = QStringLiteral("pro obrázek není dost paměti");
                    return;
                }
            }
            reason.clear();
            ++g_decodedStraight;
        });
    if (decoded == HevcDecoded::Unavailable) {
        return std::nullopt;
    }
    return reason;
}

}  // namespace zrnomat
