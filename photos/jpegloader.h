// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "photos/filestamp.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <atomic>
#include <optional>

#include <sys/types.h>

namespace zrnomat {

// How a decoded picture will be shown; the decoder skips what cannot be seen.
enum class ShowAs {
    FitInside,  // shrunk proportionally to fit the box, never enlarged
    Fill,       // stretched to fill the box
    Natural,    // at natural size: decoded in full
};

struct DecodeRequest {
    QSize box;  // device pixels; an empty box means decode in full
    ShowAs showAs = ShowAs::FitInside;

    friend bool operator==(const DecodeRequest&, const DecodeRequest&) = default;
};

enum class LoadError {
    None,
    Missing,        // no such file, or a dangling link
    NotAFile,       // a directory, FIFO, device...
    Unreadable,     // permissions or an I/O error
    TooLarge,       // file size over the limit, refused before reading
    WrongType,      // extension other than .jpg/.jpeg
    NotJpeg,        // does not start like a JPEG
    TooManyPixels,  // header claims more pixels than we will allocate
    Damaged,        // truncated, corrupt data, too many scans, out of memory...
    Cancelled,      // called off by its caller; never shown
};

struct LoadResult {
    QImage image;  // upright (EXIF orientation applied); null on failure
    LoadError error = LoadError::None;
    QString path;    // as given, relative to the working directory
    QString reason;  // Czech, empty on success
    // The version of the file it came from, when the file stayed the same
    // throughout its load.
    std::optional<FileStamp> stamp = std::nullopt;
    // Decoded from a progressive file's first scans only, the rest unread:
    // damage there is found only by a decode at a larger size.
    bool firstScansOnly = false;

    bool ok() const { return error == LoadError::None; }
    // Czech sentence for the error box, naming the file.
    QString message() const;
};

// What a decode that may be called off shares with its caller.
struct LoadControl {
    // Checked at every row batch and every scan; a set flag ends the decode
    // with LoadError::Cancelled.
    std::atomic<bool>* cancel = nullptr;
    // Background work: the decode's share of DecoderMemory() gives way to
    // other decodes, which set `cancel` when they have to wait for it.
    bool yieldMemory = false;
    // Out: the file's stamp when it was opened, left empty unless the file
    // was still the same when the load ended. A result with a stamp belongs
    // to that version of the file, whether it succeeded or failed.
    std::optional<FileStamp> stamp;
    // Out: the file had changed so shortly before it was opened that a
    // later version may bear the same stamp; until then (WallClockNs()) the
    // result must not stand for the file. 0: settled.
    qint64 racyUntilNs = 0;
};

// Safe to call from any thread: each call owns its decompressor from creation
// to destruction.
LoadResult LoadJpegFile(const QString& path, const DecodeRequest& request = {});
LoadResult LoadJpegFile(const QString& path, const DecodeRequest& request, LoadControl& control);
LoadResult DecodeJpeg(const QByteArray& data, const QString& path, const DecodeRequest& request = {});

// Czech reason, for the error box, why a path of this st_mode is no photograph.
QString NotAFileReason(mode_t mode);

class MemoryBudget;
// What all decodes together may hold in libjpeg's whole-image buffers
// (progressive and other multi-scan files) at any one time: 80 MB.
MemoryBudget& DecoderMemory();

}  // namespace zrnomat
