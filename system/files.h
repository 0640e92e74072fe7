// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <sys/stat.h>

#ifdef _WIN32
// What fstat tells on Windows: no sockets, no links (it follows them), and
// FIFOs only for pipes handed over by a parent.
#ifndef S_ISSOCK
#define S_ISSOCK(mode) false
#endif
#ifndef S_ISLNK
#define S_ISLNK(mode) false
#endif
#endif

namespace zrnomat {

// Opens `path` for reading its bytes as they are: a FIFO does not hold the
// call, and the descriptor is not inherited by child processes. -1 and
// errno when it cannot be opened. Windows names are UTF-16 and reach the
// system as such; devices (NUL, CON) open, and fstat calls them devices.
int OpenForReading(const QString& path);

// Whether `path` itself is a link: a symbolic link, on Windows any reparse
// point (a symbolic link, a junction, a cloud placeholder).
bool IsLink(const QString& path);

}  // namespace zrnomat
