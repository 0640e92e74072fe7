// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a teacher's source file whole, and telling its format from its
// content rather than its name.
#pragma once

#include <QByteArray>
#include <QString>

namespace zrnomat {

// The whole file, or an empty array and the reason in *reason.
QByteArray ReadWhole(const QString& path, QString* reason);

bool StartsWith(const QByteArray& data, const char* magic, qsizetype length);

enum class SourceKind { Jpeg, Png, Gif, Webp, Heif, HeifUnsupported, Unknown };

SourceKind KindOf(const QByteArray& data);

// Whether a file starts as a HEIF file does, from its first bytes only.
bool LooksLikeHeif(const QString& path);

}  // namespace zrnomat
