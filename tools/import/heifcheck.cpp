// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/import/heifcheck.h"

#include "tools/import/heifitems.h"

#include <algorithm>
#include <map>
#include <vector>

namespace zrnomat {

namespace {

// What decoding an item makes: its coded picture, or the sum of its
// sources for a grid (and the grid's own picture), an overlay or a derived
// image. Sources of sources
// count too, a few levels deep; a loop counts as too much.
std::uint64_t DecodedPixels(const HeifItems& found, std::uint32_t id, int depth)
{
    constexpr std::uint64_t kTooMuch = ~std::uint64_t{0} / 4;
    if (depth > 4) {
        return kTooMuch;
    }
    const auto tiles = found.tiles.find(id);
    if (tiles != found.tiles.end()) {
        const auto item = found.items.find(id);
        std::uint64_t sum = item != found.items.end() ? std::min(item->second.canvas, kTooMuch) : 0;
        for (std::uint32_t tile : tiles->second) {
            sum = std::min(kTooMuch, sum + DecodedPixels(found, tile, depth + 1));
        }
        return sum;
    }
    const auto item = found.items.find(id);
    if (item == found.items.end()) {
        return 0;
    }
    const HeifItem& it = item->second;
    const std::uint64_t coded = std::min<std::uint64_t>(it.codedWidth * it.codedHeight, kTooMuch);
    const std::uint64_t declared = std::min<std::uint64_t>(it.ispeWidth * it.ispeHeight, kTooMuch);
    return std::max(coded, declared);
}

// One decimal below ten million, none from there on: 9,400,000 gives 9.4 and 24,775,680 gives 25.
QString Millions(std::uint64_t pixels)
{
    return QString::number(double(pixels) / 1e6, 'f', pixels < 10'000'000 ? 1 : 0);
}

}  // namespace

HeifCheck CheckHeifBoxes(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels)
{
    HeifCheck check;
    HeifItems found = ReadHeifItems(data, size);
    if (found.primary == 0 || found.items.count(found.primary) == 0) {
        return check;
    }
    for (auto& [id, item] : found.items) {
        if (item.type == FourCC("grid")) {
            item.canvas = GridCanvas(item, found, data, size);
        }
    }
    // A grid whose data does not lie where its location says: libheif
    // (1.15) reads what lies there instead, past the end of idat too, and
    // makes a picture of whatever size those bytes give.
    const std::function<bool(std::uint32_t, int)> unreadableGrid = [&](std::uint32_t id, int depth) {
        const auto item = found.items.find(id);
        if (depth > 4 || item == found.items.end()) {
            return false;
        }
        if (item->second.type == FourCC("grid") && item->second.canvas == 0) {
            return true;
        }
        const auto tiles = found.tiles.find(id);
        return tiles != found.tiles.end()
               && std::any_of(tiles->second.begin(), tiles->second.end(),
                              [&](std::uint32_t tile) { return unreadableGrid(tile, depth + 1); });
    };
    if (unreadableGrid(found.primary, 0)) {
        check.reason = QStringLiteral("obrázek HEIF je poškozený: popis mřížky dlaždic nelze přečíst");
        return check;
    }
    for (const auto& entry : found.items) {
        const HeifItem& item = entry.second;
        const auto within = [&item](std::uint64_t width, std::uint64_t height) {
            return item.codedWidth <= width + 128 && item.codedHeight <= height + 128;
        };
        // libheif (1.15) writes a turned picture's ispe turned.
        const bool quarterTurn = std::any_of(item.transforms.begin(), item.transforms.end(),
                                             [](int transform) { return transform == 1 || transform == 3; });
        if (item.codedWidth != 0 && item.ispeWidth != 0 && !within(item.ispeWidth, item.ispeHeight)
            && !(quarterTurn && within(item.ispeHeight, item.ispeWidth))) {
            check.reason =
                QStringLiteral(
                    "obrázek HEIF je poškozený: kódovaný obraz (%1 × %2) je větší, než soubor udává (%3 × %4)")
                    .arg(item.codedWidth)
                    .arg(item.codedHeight)
                    .arg(item.ispeWidth)
                    .arg(item.ispeHeight);
            return check;
        }
    }
    std::uint64_t decoded = DecodedPixels(found, found.primary, 0);
    for (std::size_t i = 0; i + 1 < found.auxiliary.size(); i += 2) {
        if (found.auxiliary[i + 1] == found.primary) {
            decoded += DecodedPixels(found, found.auxiliary[i], 0);
        }
    }
    check.decodedPixels = decoded;
    if (decoded > maxPixels) {
        check.reason =
            QStringLiteral("obrázek HEIF by se dekódoval do %1 milionů obrazových bodů, převést lze nejvýše %2 milionů")
                .arg(Millions(decoded))
                .arg(maxPixels / 1'000'000);
        return check;
    }
    // A grid's tiles cover its picture with at most a tile's worth to spare
    // on two sides; far more is a file built to make work.
    const HeifItem& primary = found.items[found.primary];
    const std::uint64_t picture = primary.ispeWidth * primary.ispeHeight;
    if (found.tiles.count(found.primary) != 0 && picture != 0 && decoded > 4 * picture + (1u << 20)) {
        check.reason = QStringLiteral(
                           "dlaždice obrázku HEIF mají dohromady %1 milionů obrazových bodů, obrázek sám jen %2 × %3; "
                           "soubor je poškozený")
                           .arg(Millions(decoded))
                           .arg(primary.ispeWidth)
                           .arg(primary.ispeHeight);
    }
    // What a grid's tiles leave out, libheif 1.15 leaves as it found the
    // memory: the picture would carry stray bytes.
    const auto tiles = found.tiles.find(found.primary);
    if (check.reason.isEmpty() && primary.type == FourCC("grid") && tiles != found.tiles.end()
        && !tiles->second.empty()) {
        const std::optional<GridLayout> layout = ReadGridLayout(primary, found, data, size);
        const auto first = found.items.find(tiles->second.front());
        if (layout && first != found.items.end() && first->second.ispeWidth != 0 && first->second.ispeHeight != 0
            && (first->second.ispeWidth * std::uint64_t(layout->columns) < layout->width
                || first->second.ispeHeight * std::uint64_t(layout->rows) < layout->height)) {
            check.reason =
                QStringLiteral(
                    "obrázek HEIF je poškozený: dlaždice (%1 × %2 po %3 × %4) nepokrývají celý obrázek (%5 × %6)")
                    .arg(layout->columns)
                    .arg(layout->rows)
                    .arg(first->second.ispeWidth)
                    .arg(first->second.ispeHeight)
                    .arg(layout->width)
                    .arg(layout->height);
        }
    }
    return check;
}

}  // namespace zrnomat
