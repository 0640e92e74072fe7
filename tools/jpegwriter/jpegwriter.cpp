// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/jpegwriter/jpegwriter.h"

#include "photos/libjpegparts.h"

#include <QBuffer>
#include <QSaveFile>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace zrnomat {

// What libjpeg's callbacks touch: plain data only, as they long-jump.
struct JpegRowWriter::Sink {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    jpeg_destination_mgr destination{};
    // Armed anew by setjmp in Start, WriteRow and Finish, since a jump is valid only while the
    // function that armed it is still running.
    std::jmp_buf jump{};
    QIODevice* device = nullptr;
    bool deviceFailed = false;
    // Tells the destructor whether cinfo holds a libjpeg object to destroy.
    bool created = false;
    char message[JMSG_LENGTH_MAX] = {};
    JOCTET buffer[64 * 1024];
};

namespace {

using Sink = JpegRowWriter::Sink;

Sink& SinkOf(j_compress_ptr cinfo)
{
    return *static_cast<Sink*>(cinfo->client_data);
}

void InitSink(j_compress_ptr cinfo)
{
    Sink& sink = SinkOf(cinfo);
    sink.destination.next_output_byte = sink.buffer;
    sink.destination.free_in_buffer = sizeof sink.buffer;
}

// A short write counts as a failure as well. The jump leaves through libjpeg's own frames, back to
// the setjmp of the running step, and `message` stays empty because libjpeg reported nothing.
void Drain(Sink& sink, std::size_t bytes)
{
    if (sink.device->write(reinterpret_cast<const char*>(sink.buffer), qint64(bytes)) != qint64(bytes)) {
        sink.deviceFailed = true;
        std::longjmp(sink.jump, 1);
    }
}

// libjpeg calls this when the buffer is full and expects all of it to be written, whatever
// free_in_buffer says at that moment. TRUE tells it to carry on at once with the emptied buffer.
boolean EmptySink(j_compress_ptr cinfo)
{
    Sink& sink = SinkOf(cinfo);
    Drain(sink, sizeof sink.buffer);
    InitSink(cinfo);
    return TRUE;
}

void TermSink(j_compress_ptr cinfo)
{
    Sink& sink = SinkOf(cinfo);
    // Writes just the filled part: with 65000 of the 65536 bytes free, 536 go out.
    Drain(sink, sizeof sink.buffer - sink.destination.free_in_buffer);
}

// libjpeg requires that error_exit does not return, and its default ends the process. The text is
// saved before the jump, so error() can give it afterwards.
[[noreturn]] void OnCompressError(j_common_ptr info)
{
    Sink& sink = *static_cast<Sink*>(info->client_data);
    (*info->err->format_message)(info, sink.message);
    std::longjmp(sink.jump, 1);
}

// Replaces libjpeg's handler for warnings and trace messages, which would print to stderr.
void SilentMessage(j_common_ptr, int)
{
}

// How the file's scans are laid out: one scan, or libjpeg's progressive set.
void ChooseScans(jpeg_compress_struct& cinfo, bool progressive)
{
    if (progressive) {
        // Must run after jpeg_set_defaults, which sets up a single scan, and before
        // jpeg_start_compress.
        jpeg_simple_progression(&cinfo);
    }
}

}  // namespace

// The device is kept by pointer: it must be open for writing before Start and outlive the writing.
JpegRowWriter::JpegRowWriter(QIODevice& out) : sink_(std::make_unique<Sink>())
{
    sink_->device = &out;
}

JpegRowWriter::~JpegRowWriter()
{
    if (sink_->created) {
        jpeg_destroy_compress(&sink_->cinfo);
    }
}

bool JpegRowWriter::Start(QSize size, JpegRows rows, int quality, bool progressive, const QByteArray& app1)
{
    Sink& sink = *sink_;
    // setjmp returns 0 when arming and 1 when a callback jumps back, so a failure anywhere below
    // ends in this return.
    if (setjmp(sink.jump) != 0) {
        return false;
    }
    sink.cinfo.err = jpeg_std_error(&sink.errors);
    sink.errors.error_exit = OnCompressError;
    sink.errors.emit_message = SilentMessage;
    // jpeg_create_compress clears the struct but keeps err and client_data. Both are therefore set
    // before it, for errors during creation, while the destination has to be set after it.
    sink.cinfo.client_data = &sink;
    jpeg_create_compress(&sink.cinfo);
    sink.created = true;
    sink.destination.init_destination = InitSink;
    sink.destination.empty_output_buffer = EmptySink;
    sink.destination.term_destination = TermSink;
    sink.cinfo.dest = &sink.destination;
    sink.cinfo.image_width = static_cast<JDIMENSION>(size.width());
    sink.cinfo.image_height = static_cast<JDIMENSION>(size.height());
    // The input colour space must be known before jpeg_set_defaults, which derives the file's own
    // colour space from it.
    switch (rows) {
    case JpegRows::Rgb:
        sink.cinfo.input_components = 3;
        sink.cinfo.in_color_space = JCS_RGB;
        break;
    case JpegRows::Rgb32:
        sink.cinfo.input_components = 4;
        sink.cinfo.in_color_space = kRgb32Space;
        break;
    case JpegRows::Grayscale:
        sink.cinfo.input_components = 1;
        sink.cinfo.in_color_space = JCS_GRAYSCALE;
        break;
    case JpegRows::AdobeCmyk:
        sink.cinfo.input_components = 4;
        sink.cinfo.in_color_space = JCS_CMYK;
        break;
    }
    jpeg_set_defaults(&sink.cinfo);
    // TRUE keeps the quantisation values within 8 bits, as baseline JPEG needs, even at low
    // quality.
    jpeg_set_quality(&sink.cinfo, quality, TRUE);
    if (rows == JpegRows::AdobeCmyk) {
        // Photoshop writes CMYK inverted and flags it with an Adobe marker.
        sink.cinfo.write_Adobe_marker = TRUE;
    }
    ChooseScans(sink.cinfo, progressive);
    jpeg_start_compress(&sink.cinfo, TRUE);
    // libjpeg takes extra markers only between jpeg_start_compress and the first row. One segment
    // holds at most 65533 bytes; a longer `app1` is a libjpeg error, so Start returns false.
    if (!app1.isEmpty()) {
        jpeg_write_marker(&sink.cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(app1.constData()),
                          static_cast<unsigned int>(app1.size()));
    }
    return true;
}

// Call it after a successful Start, once for each line of the picture. The row must hold width
// times the bytes a pixel of the chosen JpegRows.
bool JpegRowWriter::WriteRow(const unsigned char* row)
{
    Sink& sink = *sink_;
    if (setjmp(sink.jump) != 0) {
        return false;
    }
    // libjpeg only reads the row.
    JSAMPROW rows[1] = {const_cast<unsigned char*>(row)};
    jpeg_write_scanlines(&sink.cinfo, rows, 1);
    return true;
}

// Flushes the rest of the buffer through TermSink, so the file is complete only after this returns
// true. Fewer rows than the height given to Start is a libjpeg error and gives false.
bool JpegRowWriter::Finish()
{
    Sink& sink = *sink_;
    if (setjmp(sink.jump) != 0) {
        return false;
    }
    jpeg_finish_compress(&sink.cinfo);
    return true;
}

bool JpegRowWriter::deviceFailed() const
{
    return sink_->deviceFailed;
}

QString JpegRowWriter::error() const
{
    return QString::fromLocal8Bit(sink_->message);
}

QByteArray EncodeJpeg(const QImage& source, const JpegWriteOptions& options)
{
    // One fixed layout of three bytes a pixel lets the loop below index any source format alike.
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    const int width = image.width();
    const int height = image.height();

    QByteArray result;
    QBuffer buffer(&result);
    buffer.open(QIODevice::WriteOnly);
    JpegRowWriter writer(buffer);
    JpegRows rows = JpegRows::Rgb;
    int components = 3;
    switch (options.colour) {
    case JpegWriteOptions::Colour::Rgb:
        break;
    case JpegWriteOptions::Colour::Grayscale:
        rows = JpegRows::Grayscale;
        components = 1;
        break;
    case JpegWriteOptions::Colour::AdobeCmyk:
        rows = JpegRows::AdobeCmyk;
        components = 4;
        break;
    }
    // Encoding our own pictures can only fail on a programming error.
    const auto check = [&writer](bool ok) {
        if (!ok) {
            std::fprintf(stderr, "jpegwriter: %s\n", qPrintable(writer.error()));
            std::abort();
        }
    };
    check(writer.Start(QSize(width, height), rows, options.quality, options.progressive, options.app1));

    // One row is reused for the whole picture and has no padding, unlike QImage's scan lines.
    std::vector<unsigned char> row(static_cast<size_t>(width) * static_cast<size_t>(components));
    for (int y = 0; y < height; ++y) {
        const uchar* rgb = image.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            const int r = rgb[3 * x];
            const int g = rgb[3 * x + 1];
            const int b = rgb[3 * x + 2];
            switch (options.colour) {
            case JpegWriteOptions::Colour::Rgb:
                row[3 * x] = static_cast<unsigned char>(r);
                row[3 * x + 1] = static_cast<unsigned char>(g);
                row[3 * x + 2] = static_cast<unsigned char>(b);
                break;
            case JpegWriteOptions::Colour::Grayscale:
                // The weights add up to 1000, so white stays 255; pure red gives 255 * 299 / 1000
                // = 76, rounded down.
                row[x] = static_cast<unsigned char>((r * 299 + g * 587 + b * 114) / 1000);
                break;
            case JpegWriteOptions::Colour::AdobeCmyk: {
                // Pure CMY with no black, stored inverted as Adobe does.
                row[4 * x] = static_cast<unsigned char>(r);
                row[4 * x + 1] = static_cast<unsigned char>(g);
                row[4 * x + 2] = static_cast<unsigned char>(b);
                // Inverted, 255 means no black ink, so a white pixel is 255 in all four bytes.
                row[4 * x + 3] = 255;
                break;
            }
            }
        }
        check(writer.WriteRow(row.data()));
    }
    check(writer.Finish());
    return result;
}

bool WriteJpegFile(const QImage& image, const QString& path, const JpegWriteOptions& options)
{
    // QSaveFile writes to a temporary file and puts it in place on commit, which fails if an
    // earlier write failed. The write's own result therefore needs no check, and an existing file
    // survives a failure.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write(EncodeJpeg(image, options));
    return file.commit();
}

}  // namespace zrnomat
