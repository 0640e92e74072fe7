// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/check/namebytes.h"

#include <QByteArrayView>

#include <algorithm>
#include <cerrno>

#include <cstdio>

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>

namespace zrnomat {

namespace {

// Bytes 0x80-0xFF; U+FFFD where the code page has no character.
constexpr char16_t kCp1250[128] = {
    0x20AC, 0xFFFD, 0x201A, 0xFFFD, 0x201E, 0x2026, 0x2020, 0x2021, 0xFFFD, 0x2030, 0x0160, 0x2039, 0x015A,
    0x0164, 0x017D, 0x0179, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, 0x00B0, 0x00B1, 0x02DB, 0x0142,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, 0x0154,
    0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD,
    0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA,
    0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4,
    0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};
// Indexed like kCp1250, by the byte less 0x80. No entry is U+FFFD, so a CP852 decoding never takes
// Czechness's heavier penalty.
constexpr char16_t kCp852[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x016F, 0x0107, 0x00E7, 0x0142, 0x00EB, 0x0150, 0x0151, 0x00EE,
    0x0179, 0x00C4, 0x0106, 0x00C9, 0x0139, 0x013A, 0x00F4, 0x00F6, 0x013D, 0x013E, 0x015A, 0x015B, 0x00D6,
    0x00DC, 0x0164, 0x0165, 0x0141, 0x00D7, 0x010D, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x0104, 0x0105, 0x017D,
    0x017E, 0x0118, 0x0119, 0x00AC, 0x017A, 0x010C, 0x015F, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x00C1, 0x00C2, 0x011A, 0x015E, 0x2563, 0x2551, 0x2557, 0x255D, 0x017B, 0x017C, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x0102, 0x0103, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x0111, 0x0110, 0x010E, 0x00CB, 0x010F, 0x0147, 0x00CD, 0x00CE, 0x011B, 0x2518, 0x250C,
    0x2588, 0x2584, 0x0162, 0x016E, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x0143, 0x0144, 0x0148, 0x0160, 0x0161,
    0x0154, 0x00DA, 0x0155, 0x0170, 0x00FD, 0x00DD, 0x0163, 0x00B4, 0x00AD, 0x02DD, 0x02DB, 0x02C7, 0x02D8,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x02D9, 0x0171, 0x0158, 0x0159, 0x25A0, 0x00A0,
};

// Turns each byte into exactly one character: ASCII as it is, the rest through the table, where
// byte 0x80 reads entry 0 and 0xFF entry 127.
QString Decoded(const QByteArray& bytes, const char16_t (&table)[128])
{
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        // Plain char may be signed, and a byte from 0x80 up would then be negative, pass the test
        // below as ASCII and miss the table.
        const auto value = static_cast<unsigned char>(byte);
        text += value < 0x80 ? QChar(char16_t(value)) : QChar(table[value - 0x80]);
    }
    return text;
}

// How Czech a decoding reads: its letters count for it, box drawing and
// other marks a teacher would not type in a name count against it.
int Czechness(const QString& text)
{
    // ASCII is left out of the score, since both code pages read it alike. Three of these letters
    // and one stray mark give 3 - 1 = 2.
    static const QString letters = QStringLiteral("áčďéěíňóřšťúůýžÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ");
    int score = 0;
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            continue;
        }
        if (letters.contains(c)) {
            ++score;
        } else if (c == QChar(0xFFFD)) {
            // Weighs more than a stray mark, because a byte with no character in the code page is
            // strong evidence against that code page.
            score -= 3;
        } else {
            --score;
        }
    }
    return score;
}

}  // namespace

ReadableName DecodeFileName(const QByteArray& bytes)
{
    // Tested first, because bytes that happen to be valid UTF-8 are rarely anything else. A pure
    // ASCII name ends here too, with an empty encoding.
    if (QByteArrayView(bytes).isValidUtf8()) {
        return {QString::fromUtf8(bytes), QString()};
    }
    QString windows = Decoded(bytes, kCp1250);
    QString dos = Decoded(bytes, kCp852);
    // Strictly greater, so a tie goes to CP1250; a name with no Czech letter in either reading is
    // therefore not taken for CP852 unless its marks count less against it.
    if (Czechness(dos) > Czechness(windows)) {
        return {dos, QStringLiteral("CP852")};
    }
    return {windows, QStringLiteral("CP1250")};
}

QString EscapedForReport(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (code == u'\n') {
            escaped += QStringLiteral("\\n");
        } else if (code == u'\r') {
            escaped += QStringLiteral("\\r");
        } else if (code == u'\t') {
            escaped += QStringLiteral("\\t");
        } else if (code < 0x20 || (code >= 0x7F && code < 0xA0)) {
            // Two hex digits padded with a zero, so the escape has a fixed length: 0x1B becomes
            // \x1b and 0x07 becomes \x07.
            escaped += QStringLiteral("\\x%1").arg(static_cast<int>(code), 2, 16, QLatin1Char('0'));
        } else if (code == 0x2028 || code == 0x2029 || code == 0x85 || (code >= 0x202A && code <= 0x202E)
                   || (code >= 0x2066 && code <= 0x2069)) {
            // Line breaks, and the direction overrides that can make a name read backwards.
            escaped += QStringLiteral("\\u%1").arg(static_cast<int>(code), 4, 16, QLatin1Char('0'));
        } else {
            escaped += c;
        }
    }
    return escaped;
}

QString ShownName(const QString& path, const QString& encoding)
{
    const QString shown = EscapedForReport(path);
    if (encoding.isEmpty()) {
        return shown;
    }
    // The two-argument arg fills both places in one pass, so a "%2" inside the file name is left
    // alone.
    return QStringLiteral("%1 (název převeden z %2)").arg(shown, encoding);
}

// An empty folder means the current one, so the name is returned bare; a slash before it would
// make it a path from the root. "a" and "a/" both join with "b" to "a/b".
QByteArray JoinPath(const QByteArray& folder, const QByteArray& name)
{
    if (folder.isEmpty()) {
        return name;
    }
    QByteArray path = folder;
    if (!path.endsWith('/')) {
        path += '/';
    }
    return path + name;
}

// Works on bytes throughout, so an entry can be opened again by its stored name whatever its
// encoding. An empty path lists the current folder. An entry that cannot be examined is still
// listed, with the reason in statError.
std::optional<std::vector<FolderEntry>> ListFolder(const QByteArray& path, int* error)
{
    DIR* dir = ::opendir(path.isEmpty() ? "." : path.constData());
    if (dir == nullptr) {
        if (error != nullptr) {
            *error = errno;
        }
        return std::nullopt;
    }
    std::vector<FolderEntry> entries;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..") {
            continue;
        }
        FolderEntry listed;
        listed.bytes = name;
        listed.name = DecodeFileName(name);
        const QByteArray full = JoinPath(path, name);
        struct stat info {};
        // lstat looks at the link itself and stat below at its target, reusing the same buffer. A
        // dangling link thus comes out with isLink true, statOk false and ENOENT in statError.
        if (::lstat(full.constData(), &info) == 0 && S_ISLNK(info.st_mode)) {
            listed.isLink = true;
        }
        if (::stat(full.constData(), &info) == 0) {
            listed.statOk = true;
            listed.mode = info.st_mode;
            listed.device = info.st_dev;
            listed.inode = info.st_ino;
        } else {
            listed.statError = errno;
        }
        entries.push_back(std::move(listed));
    }
    ::closedir(dir);
    // readdir promises no order; sorting makes the listing the same from run to run.
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.bytes < b.bytes; });
    return entries;
}

// FTW_DEPTH visits the contents before their folder, which can only be removed once empty, and
// FTW_PHYS hands over a link itself, so its target is untouched. The first failure stops the walk
// and gives false, with whatever was already removed gone. A path that does not exist gives false
// too.
bool RemoveTree(const QByteArray& path)
{
    const auto remove = [](const char* file, const struct stat*, int, FTW*) { return std::remove(file) == 0 ? 0 : -1; };
    return ::nftw(path.constData(), remove, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

}  // namespace zrnomat
