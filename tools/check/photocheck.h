// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "photos/jpegloader.h"

#include <QString>

#include <vector>

namespace zrnomat {

// Paths are relative to the checked folder (the one that contains obr) and
// use "/", as a teacher sees them in a file manager.

// A photograph the quiz asks for that it will not show.
struct PhotoFault {
    int folder = 0;
    int item = 0;
    QString path;
    LoadError error = LoadError::None;
    QString reason;  // the loader's Czech reason, as the quiz's error box gives it
};

// A file or folder the quiz will not find under its present name.
struct MisnamedEntry {
    QString path;
    QString renameTo;  // the name alone, without the folders above it
    int folder = -1;   // -1: the obr folder itself or the placeholder
    int item = -1;
    QString encoding;  // the code page the name was decoded from, if not UTF-8
};

enum class ExtraKind {
    NoPhotoExpected,  // the catalogue has no photograph of this species here
    Duplicate,        // a look-alike of a file that is present under its right name
    NotAPhotoName,    // a name the quiz never asks for
    UnusedFolder,     // a folder the quiz never looks into
};

struct ExtraEntry {
    QString path;
    ExtraKind kind = ExtraKind::NotAPhotoName;
    int folder = -1;
    int item = -1;
    QString usedInstead;  // for a duplicate: the name the quiz reads
    QString encoding;     // the code page the name was decoded from, if not UTF-8
};

struct FileCost {
    QString path;
    int folder = -1;  // -1 for the placeholder
    int item = -1;
    qint64 bytes = 0;
    qint64 decodeNs = 0;
};

// What stands at a path that should be a folder.
enum class FolderProblem {
    None,          // a folder
    Missing,       // nothing there
    IsFile,        // a regular file
    NotAFolder,    // a FIFO, device or socket
    DanglingLink,  // a symbolic link to nothing
    LinkLoop,      // symbolic links that lead back to themselves
    ThroughFile,   // a part of the path above it is a file
    NoAccess,      // a folder above it may not be entered
    Unreadable,    // any other error
};

FolderProblem ProbeFolder(const QString& path);

// Whether `dir` is a photograph folder itself (the obr folder, not the one
// holding it): nothing obr-like inside, and obr's name or its contents.
bool IsPhotoFolderItself(const QString& dir);

struct PhotoCheck {
    QString obrName;                                 // the folder actually checked: "obr", or "Obr" when misnamed
    FolderProblem obrProblem = FolderProblem::None;  // what stands at obr when no folder was found
    bool obrFound = false;                           // some folder to check was found
    bool obrMisnamed = false;                        // found only under another case; the quiz sees nothing
    QString obrIgnored;                              // a look-alike folder beside a proper obr
    int wantedCount = 0;
    std::vector<PhotoFault> faults;
    std::vector<MisnamedEntry> misnamed;
    std::vector<ExtraEntry> extras;
    LoadError placeholderError = LoadError::None;
    QString placeholderReason;
    std::vector<FileCost> largest;
    std::vector<FileCost> slowest;

    bool placeholderOk() const { return placeholderError == LoadError::None; }
    // The black edition reports an error on every question without the
    // placeholder, so a missing or damaged one counts against the folder.
    bool quizShowsEverything() const;
};

// Photographs are decoded at a slot's size, the way the quiz decodes them;
// one whose slot read only its first scans, as a large progressive one's
// does, again at a screen's, the way the enlarged view reads all of them.
inline constexpr QSize kCheckBox{460, 260};
inline constexpr QSize kCheckDetailBox{1920, 1080};

PhotoCheck CheckPhotoFolder(const QString& baseDir, int topCount = 5);

}  // namespace zrnomat
