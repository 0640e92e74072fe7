// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/files.h"

#include <QDir>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace zrnomat {

namespace {

std::wstring Native(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

}  // namespace

int OpenForReading(const QString& path)
{
    // Shared for writing and deleting too, so that an open photograph never
    // stops a teacher replacing it.
    const HANDLE handle =
        ::CreateFileW(Native(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileW reports through GetLastError and leaves errno alone, so its codes are translated
    // here to keep the promise of -1 and errno; a code not listed becomes EIO.
    if (handle == INVALID_HANDLE_VALUE) {
        switch (::GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_INVALID_NAME:
            errno = ENOENT;
            break;
        case ERROR_PATH_NOT_FOUND:
            errno = ENOTDIR;
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            errno = EACCES;
            break;
        case ERROR_CANT_RESOLVE_FILENAME:
            errno = ELOOP;
            break;
        default:
            errno = EIO;
            break;
        }
        return -1;
    }
    // From here the descriptor owns the handle, and _close on it closes both. _O_BINARY keeps the
    // C runtime from changing line ends or stopping at a Ctrl-Z byte inside a photograph.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    // Without a descriptor nothing owns the handle, so it is closed here.
    if (fd < 0) {
        ::CloseHandle(handle);
    }
    return fd;
}

bool IsLink(const QString& path)
{
    const DWORD attributes = ::GetFileAttributesW(Native(path).c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set: without the first test, a path that does not
    // exist would pass for a reparse point.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace zrnomat
