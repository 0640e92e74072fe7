// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/import/hevcdecoder.h"

#include <QThread>

#include <libheif/heif.h>

#include <algorithm>

#include <sched.h>

#include <libde265/de265.h>
#if LIBHEIF_NUMERIC_VERSION < LIBHEIF_MAKE_VERSION(1, 16, 0)
#include <libheif/heif_plugin.h>
#endif

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace zrnomat {

namespace {

// libde265 takes no more.
constexpr int kMostCodecThreads = 32;

#if LIBHEIF_NUMERIC_VERSION < LIBHEIF_MAKE_VERSION(1, 16, 0)
// libheif 1.15 starts libde265 with one thread and has no option for more,
// so HEVC goes through this decoder instead: libheif's own, but for the
// threads. Plugins are libheif's documented way to bring a decoder.

std::atomic<int> g_threads{1};

// The state behind the opaque pointer libheif passes back on each call: NewDecoder makes it,
// PushData feeds its context, DecodeImage drains it and FreeDecoder ends it.
struct HevcDecoder {
    de265_decoder_context* context = nullptr;
};

// The message in a heif_error is a borrowed pointer, so these results use string literals, which
// outlive every caller.
heif_error Ok()
{
    return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

heif_error Damaged()
{
    return {heif_error_Decoder_plugin_error, heif_suberror_End_of_data, "damaged HEVC data"};
}

const char* PluginName()
{
    return "libde265 on several threads";
}

// 0 tells libheif the format is not handled here; among the plugins that handle one, the highest
// number wins.
int Supports(heif_compression_format format)
{
    // Above libheif's own libde265 (100).
    return format == heif_compression_HEVC ? 200 : 0;
}

// On failure the half-made state is deleted here and `*decoder` stays unset, since libheif then
// has no handle to give to FreeDecoder.
heif_error NewDecoder(void** decoder)
{
    auto* hevc = new HevcDecoder;
    hevc->context = de265_new_decoder();
    if (hevc->context == nullptr) {
        delete hevc;
        return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "no decoder"};
    }
    // g_threads is read once per decoder, so a later change reaches only decoders made after it.
    // DecodeHeifOnThreads has already clamped it to 1..kMostCodecThreads.
    de265_start_worker_threads(hevc->context, g_threads.load());
    *decoder = hevc;
    return Ok();
}

void FreeDecoder(void* decoder)
{
    // The context goes first: its only pointer lives in the struct deleted after it.
    auto* hevc = static_cast<HevcDecoder*>(decoder);
    de265_free_decoder(hevc->context);
    delete hevc;
}

// The strictness flag is ignored: either way DecodeImage stops at the first decoding error and
// returns the last picture it got before that, if there was one.
void SetStrict(void*, int)
{
}

// libheif hands over NAL units, each after its length in four bytes.
heif_error PushData(void* decoder, const void* data, size_t size)
{
    auto* hevc = static_cast<HevcDecoder*>(decoder);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t at = 0;
    while (at < size) {
        if (size - at < 4) {
            return Damaged();
        }
        // Big-endian: bytes 00 00 01 02 give 258.
        const std::size_t length = (std::size_t{bytes[at]} << 24) | (std::size_t{bytes[at + 1]} << 16)
                                   | (std::size_t{bytes[at + 2]} << 8) | std::size_t{bytes[at + 3]};
        at += 4;
        // Compared with what is left, not as `at + length > size`, so that a huge length cannot
        // wrap the sum. With 8 bytes in all and a length of 5, only 4 remain after the prefix and
        // the data is refused.
        if (length > size - at) {
            return Damaged();
        }
        if (!de265_isOK(de265_push_NAL(hevc->context, bytes + at, static_cast<int>(length), 0, nullptr))) {
            return Damaged();
        }
        at += length;
    }
    return Ok();
}

// Copies the decoder's picture into a new libheif image, plane by plane. The caller owns `*out`
// only on success; every error path after creation releases the image and leaves `*out` as it was.
heif_error CopyPicture(const de265_image* picture, heif_image** out)
{
    const de265_chroma chroma = de265_get_chroma_format(picture);
    heif_chroma heifChroma = heif_chroma_monochrome;
    switch (chroma) {
    case de265_chroma_420:
        heifChroma = heif_chroma_420;
        break;
    case de265_chroma_422:
        heifChroma = heif_chroma_422;
        break;
    case de265_chroma_444:
        heifChroma = heif_chroma_444;
        break;
    default:
        break;
    }
    // Any chroma format the switch does not name ends up here too, and then only the first plane
    // is copied.
    const bool mono = heifChroma == heif_chroma_monochrome;
    heif_image* image = nullptr;
    heif_error error = heif_image_create(de265_get_image_width(picture, 0), de265_get_image_height(picture, 0),
                                         mono ? heif_colorspace_monochrome : heif_colorspace_YCbCr, heifChroma, &image);
    if (error.code != heif_error_Ok) {
        return error;
    }
    constexpr heif_channel kChannels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
    for (int c = 0; c < (mono ? 1 : 3); ++c) {
        const int width = de265_get_image_width(picture, c);
        const int height = de265_get_image_height(picture, c);
        const int bits = de265_get_bits_per_pixel(picture, c);
        // Checked per plane before libheif allocates it; 16 bits is the most that fits the two
        // bytes a sample may take below.
        if (width <= 0 || height <= 0 || bits <= 0 || bits > 16) {
            heif_image_release(image);
            return Damaged();
        }
        error = heif_image_add_plane(image, kChannels[c], width, height, bits);
        if (error.code != heif_error_Ok) {
            heif_image_release(image);
            return error;
        }
        int fromStride = 0;
        int toStride = 0;
        const std::uint8_t* from = de265_get_image_plane(picture, c, &fromStride);
        std::uint8_t* to = heif_image_get_plane(image, kChannels[c], &toStride);
        // Bytes of real samples in a row, without padding: 4032 samples at 10 bits take 2 bytes
        // each, so 8064; at 8 bits, 4032.
        const std::size_t row = std::size_t(width) * std::size_t((bits + 7) / 8);
        if (from == nullptr || to == nullptr || std::size_t(fromStride) < row || std::size_t(toStride) < row) {
            heif_image_release(image);
            return Damaged();
        }
        // Row by row, because the two libraries pad their rows independently and the strides may
        // differ.
        for (int y = 0; y < height; ++y) {
            std::memcpy(to + std::size_t(y) * std::size_t(toStride), from + std::size_t(y) * std::size_t(fromStride),
                        row);
        }
    }
    *out = image;
    return Ok();
}

// Called once PushData has delivered the units. The caller owns the image left in `*out`.
heif_error DecodeImage(void* decoder, heif_image** out)
{
    auto* hevc = static_cast<HevcDecoder*>(decoder);
    *out = nullptr;
    // Tells libde265 that no more input follows; without it the decoder could hold the last
    // picture back, waiting for more.
    de265_flush_data(hevc->context);
    int more = 1;
    // de265_decode sets `more` while it has work left. It is cleared before each call so that a
    // call which leaves it alone ends the loop.
    while (more != 0) {
        more = 0;
        if (de265_decode(hevc->context, &more) != DE265_OK) {
            break;
        }
        if (const de265_image* picture = de265_get_next_picture(hevc->context)) {
            // Should the stream hold several pictures, the last one is kept, and the earlier copy
            // must be released or it would leak.
            if (*out != nullptr) {
                heif_image_release(*out);
                *out = nullptr;
            }
            const heif_error copied = CopyPicture(picture, out);
            // Only after the copy, as the planes belong to the decoder. It is also done when the
            // copy failed, before the error is returned.
            de265_release_next_picture(hevc->context);
            if (copied.code != heif_error_Ok) {
                return copied;
            }
        }
    }
    // A decoding error after a finished picture still yields that picture; only a stream that gave
    // none is damaged.
    return *out != nullptr ? Ok() : Damaged();
}

// Value-initialised first, so callbacks not set here stay null. libheif is given the address of
// this object, so it has to be of static lifetime.
const heif_decoder_plugin kPlugin = [] {
    heif_decoder_plugin plugin{};
    plugin.plugin_api_version = 3;
    plugin.get_plugin_name = PluginName;
    plugin.does_support_format = Supports;
    plugin.new_decoder = NewDecoder;
    plugin.free_decoder = FreeDecoder;
    plugin.push_data = PushData;
    plugin.decode_image = DecodeImage;
    plugin.set_strict_decoding = SetStrict;
    plugin.id_name = "zrnomat-libde265";
    return plugin;
}();
#endif

}  // namespace

int UsableCores()
{
    // The affinity mask counts only the cores this thread may be scheduled on. The call can fail,
    // for one when the kernel's mask is larger than cpu_set_t, and then Qt's count is used; both
    // are raised to at least 1.
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (::sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
        return std::max(1, CPU_COUNT(&cpus));
    }
    return std::max(1, QThread::idealThreadCount());
}

namespace {

// Length-prefixed NAL units, as an item's data holds them.
bool PushUnits(de265_decoder_context* context, const std::uint8_t* data, std::size_t size, int lengthSize)
{
    // `at` never passes `size`, so the subtractions below cannot wrap. Empty data pushes nothing
    // and succeeds; the missing picture shows later, in DecodeOne.
    std::size_t at = 0;
    while (at < size) {
        if (size - at < std::size_t(lengthSize)) {
            return false;
        }
        std::size_t length = 0;
        // Big-endian over `lengthSize` bytes: with a size of 2, bytes 01 02 give 258. The check
        // above guarantees these bytes exist.
        for (int i = 0; i < lengthSize; ++i) {
            length = (length << 8) | data[at++];
        }
        // The second limit is there because libde265 takes the length as an int.
        if (length > size - at || length > std::size_t(INT32_MAX)) {
            return false;
        }
        if (!de265_isOK(de265_push_NAL(context, data + at, static_cast<int>(length), 0, nullptr))) {
            return false;
        }
        at += length;
    }
    return true;
}

// The parameter sets in an hvcC box, each after its length in two bytes.
bool PushParameterSets(de265_decoder_context* context, const std::uint8_t* hvcC, std::size_t size, int* lengthSize)
{
    // The fixed part of the box is 23 bytes, the last of them the number of arrays, so bytes 21
    // and 22 may be read after this check.
    if (size < 23) {
        return false;
    }
    *lengthSize = (hvcC[21] & 3) + 1;
    // Each array is one type byte, a two-byte unit count, then the units. The type byte is
    // skipped, since a NAL unit's own header tells libde265 what it is.
    const int arrays = hvcC[22];
    std::size_t at = 23;
    for (int array = 0; array < arrays; ++array) {
        if (size - at < 3) {
            return false;
        }
        const int units = (hvcC[at + 1] << 8) | hvcC[at + 2];
        at += 3;
        for (int unit = 0; unit < units; ++unit) {
            if (size - at < 2) {
                return false;
            }
            const std::size_t length = (std::size_t{hvcC[at]} << 8) | hvcC[at + 1];
            at += 2;
            if (length > size - at
                || !de265_isOK(de265_push_NAL(context, hvcC + at, static_cast<int>(length), 0, nullptr))) {
                return false;
            }
            at += length;
        }
    }
    // The two low bits of byte 21 give sizes 1 to 4: a value of 3 means 4-byte lengths, while 2
    // would mean 3, which HEVC's configuration record does not allow.
    return *lengthSize != 3;
}

// The plane pointers are borrowed from `image` and die with it or its decoder; DecodeOne redirects
// them to its own copy before it returns.
HevcPlanes PlanesOf(const de265_image* image)
{
    HevcPlanes planes;
    planes.planes = de265_get_chroma_format(image) == de265_chroma_mono ? 1 : 3;
    planes.bits = de265_get_bits_per_pixel(image, 0);
    for (int c = 0; c < planes.planes; ++c) {
        planes.plane[c] = de265_get_image_plane(image, c, &planes.stride[c]);
        planes.width[c] = de265_get_image_width(image, c);
        planes.height[c] = de265_get_image_height(image, c);
        // One differing plane sets `bits` to 0, and later planes cannot match that either, so it
        // stays 0.
        if (de265_get_bits_per_pixel(image, c) != planes.bits) {
            planes.bits = 0;
        }
    }
    planes.matrix = de265_get_image_matrix_coefficients(image);
    planes.fullRange = de265_get_image_full_range_flag(image) != 0;
    return planes;
}

}  // namespace

namespace {

// A decoded picture on its own, its decoder gone.
struct Frame {
    std::vector<std::uint8_t> bytes;
    // Its plane pointers point into `bytes`. Moving a Frame keeps them valid; a copy would still
    // point into the original's bytes.
    HevcPlanes planes;
};

// `threads` 0: on this thread alone, filtering a plane at a time.
bool DecodeOne(const HevcCoded& coded, const std::uint8_t* file, int threads, const std::function<void()>& fed,
               Frame& frame)
{
    de265_decoder_context* context = de265_new_decoder();
    if (context == nullptr) {
        return false;
    }
    // Frees the decoder on every return path, so on success the caller gets the frame with the
    // decoder's memory already given back.
    struct Free {
        de265_decoder_context* context;
        ~Free()
        {
            if (context != nullptr) {
                de265_free_decoder(context);
            }
        }
    } free{context};
    if (threads > 0) {
        de265_start_worker_threads(context, std::clamp(threads, 1, kMostCodecThreads));
    }
    // Overwritten from the hvcC box before any picture data is read. The parameter sets must go in
    // first, because the slices refer to them.
    int lengthSize = 4;
    if (!PushParameterSets(context, coded.hvcC, coded.hvcCSize, &lengthSize)) {
        return false;
    }
    if (coded.extents.size() == 1) {
        if (!PushUnits(context, file + coded.extents[0].first, coded.extents[0].second, lengthSize)) {
            return false;
        }
    } else {
        // The extents are one stream: a unit may straddle two of them.
        std::vector<std::uint8_t> joined;
        for (const auto& [offset, length] : coded.extents) {
            joined.insert(joined.end(), file + offset, file + offset + length);
        }
        if (!PushUnits(context, joined.data(), joined.size(), lengthSize)) {
            return false;
        }
    }
    // libde265 keeps its own copy of every unit.
    if (fed) {
        fed();
    }
    // All input is in; this lets libde265 finish the picture without waiting for a following one.
    if (!de265_isOK(de265_flush_data(context))) {
        return false;
    }
    int more = 1;
    while (more != 0) {
        more = 0;
        if (de265_decode(context, &more) != DE265_OK) {
            break;
        }
        if (const de265_image* image = de265_get_next_picture(context)) {
            // The frame alone, so that the decoder and all it keeps per block
            // go before the picture is converted.
            HevcPlanes planes = PlanesOf(image);
            // The planes are packed one after another without row padding. For 640x480 at 8 bits
            // in 4:2:0, Y starts at 0, Cb at 307200 and Cr at 384000, and the total is 460800
            // bytes.
            std::size_t offsets[3] = {};
            std::size_t total = 0;
            const std::size_t sample = std::size_t(std::max(1, (planes.bits + 7) / 8));
            for (int c = 0; c < planes.planes; ++c) {
                // Checked for every plane before anything is copied; a stride shorter than a row
                // would make the copy read outside it.
                if (planes.plane[c] == nullptr || planes.width[c] <= 0 || planes.height[c] <= 0
                    || std::size_t(planes.stride[c]) < std::size_t(planes.width[c]) * sample) {
                    return false;
                }
                offsets[c] = total;
                total += std::size_t(planes.width[c]) * sample * std::size_t(planes.height[c]);
            }
            frame.bytes.resize(total);
            for (int c = 0; c < planes.planes; ++c) {
                const std::size_t row = std::size_t(planes.width[c]) * sample;
                for (int y = 0; y < planes.height[c]; ++y) {
                    std::memcpy(frame.bytes.data() + offsets[c] + std::size_t(y) * row,
                                planes.plane[c] + std::size_t(y) * std::size_t(planes.stride[c]), row);
                }
                // Set only after the resize above, which may move the buffer.
                planes.plane[c] = frame.bytes.data() + offsets[c];
                planes.stride[c] = static_cast<int>(row);
            }
            frame.planes = planes;
            // The first picture out is the result; anything after it in the stream is not decoded.
            return true;
        }
    }
    return false;
}

}  // namespace

HevcDecoded DecodeHevcPicture(const HevcPicture& picture, const std::uint8_t* file, int threads,
                              const std::function<void()>& start, const std::function<void()>& fed,
                              const std::function<void(const HevcPlanes&)>& use)
{
    // Refused before `start`, so the caller can still take another way with nothing begun. After
    // `start`, a failure is reported as Damaged.
    if (picture.tiles.size() != 1 || picture.columns != 0) {
        return HevcDecoded::Unavailable;
    }
    start();
    Frame frame;
    // At least 1, since 0 would make DecodeOne start no worker threads at all.
    if (!DecodeOne(picture.tiles.front(), file, std::max(1, threads), fed, frame)) {
        return HevcDecoded::Damaged;
    }
    // The planes point into the local `frame`, so `use` must convert or copy what it needs before
    // it returns.
    use(frame.planes);
    return HevcDecoded::Done;
}

HevcDecoded DecodeHevcGrid(const HevcPicture& picture, const std::uint8_t* file, int threads,
                           const std::function<void()>& start,
                           const std::function<bool(const std::vector<HevcPlanes>&)>& band)
{
    // The tile count must match exactly, because tiles are looked up below as `row * columns + c`.
    if (picture.columns <= 0 || picture.rows <= 0
        || picture.tiles.size() != std::size_t(picture.columns) * std::size_t(picture.rows)) {
        return HevcDecoded::Unavailable;
    }
    start();
    const std::size_t columns = std::size_t(picture.columns);
    // More threads than tiles in a row would have nothing to do: 8 threads on 4 columns give 4, on
    // 12 columns 8. The calling thread is one of them.
    const std::size_t side = std::clamp<std::size_t>(std::size_t(std::max(1, threads)), 1, columns);
    for (std::size_t row = 0; row < std::size_t(picture.rows); ++row) {
        // Sized up front, so each thread writes only its own element and none moves. The flags are
        // chars because neighbouring elements of a vector<bool> share storage and could not be
        // written from several threads.
        std::vector<Frame> frames(columns);
        std::vector<char> decoded(columns, 0);
        std::atomic<std::size_t> next{0};
        const auto work = [&] {
            // Each thread takes the next free column, so a slow tile does not hold up the others.
            // The atomic counter hands out every column exactly once.
            for (std::size_t c = next++; c < columns; c = next++) {
                decoded[c] = DecodeOne(picture.tiles[row * columns + c], file, 0, {}, frames[c]) ? 1 : 0;
            }
        };
        std::vector<std::thread> helpers;
        for (std::size_t t = 1; t < side; ++t) {
            helpers.emplace_back(work);
        }
        work();
        // All helpers must be joined before the results are read, and before any return: they use
        // this row's locals by reference.
        for (std::thread& helper : helpers) {
            helper.join();
        }
        // One bad tile fails the whole grid, though `band` may already have received the rows
        // above it.
        if (std::find(decoded.begin(), decoded.end(), 0) != decoded.end()) {
            return HevcDecoded::Damaged;
        }
        std::vector<HevcPlanes> planes;
        for (const Frame& frame : frames) {
            planes.push_back(frame.planes);
        }
        // The planes point into `frames`, which is freed at the end of this row, so `band` may not
        // keep them. A false from it is reported as Damaged too.
        if (!band(planes)) {
            return HevcDecoded::Damaged;
        }
    }
    return HevcDecoded::Done;
}

void DecodeHeifOnThreads(heif_context* context, heif_decoding_options* options, int threads)
{
    // Both the tile threads and the codec threads use this clamped value, so a caller may pass 0
    // or a large core count.
    threads = std::clamp(threads, 1, kMostCodecThreads);
    // Tiles side by side; each tile's decoder gets the same threads, which
    // costs little when a tile is too small to use them.
    heif_context_set_max_decoding_threads(context, threads);
#if LIBHEIF_NUMERIC_VERSION >= LIBHEIF_MAKE_VERSION(1, 21, 0)
    // `num_codec_threads` is part of the options only from struct version 8, so an older struct
    // must not be written to.
    if (options->version >= 8) {
        options->num_codec_threads = threads;
    }
#elif LIBHEIF_NUMERIC_VERSION < LIBHEIF_MAKE_VERSION(1, 16, 0)
    (void)options;
    // Process-wide, not per context: the latest call sets the count for every HEVC decoder the
    // plugin makes afterwards.
    g_threads = threads;
    static std::once_flag registered;
    // Registration is global in libheif, so it is done once however many decodes, on whatever
    // threads, come through here.
    std::call_once(registered, [] { heif_register_decoder_plugin(&kPlugin); });
#else
    // 1.16 to 1.20 keep libde265 on one thread; only tiles go side by side.
    (void)options;
#endif
}

}  // namespace zrnomat
