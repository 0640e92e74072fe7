// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/startup.h"

#include "core/catalogue.h"
#include "photos/lowprioritythreads.h"
#include "system/files.h"
#include "system/fonts.h"
#include "windows/edition.h"
#include "windows/form1.h"
#include "windows/form2.h"
#include "windows/hooks.h"
#include "windows/singleinstance.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QLibraryInfo>
#include <QPixmap>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#ifndef Q_OS_WIN
#include <xcb/xcb.h>
#endif

namespace zrnomat {

namespace {

#ifdef Q_OS_WIN
// Windows always has its desktop.
class DisplayCheck {
public:
    void Close() {}
};

bool CanOpenDisplay(DisplayCheck&)
{
    return true;
}
#else
// The X connection the check opened, closed once Qt has its own: a server
// left without a client resets itself, and Qt's connection would wait for
// that.
class DisplayCheck {
public:
    DisplayCheck() = default;
    DisplayCheck(const DisplayCheck&) = delete;
    DisplayCheck& operator=(const DisplayCheck&) = delete;
    ~DisplayCheck() { Close(); }

    void Keep(xcb_connection_t* connection) { connection_ = connection; }
    void Close()
    {
        if (connection_ != nullptr) {
            xcb_disconnect(connection_);
            connection_ = nullptr;
        }
    }

private:
    xcb_connection_t* connection_ = nullptr;
};

// Qt aborts with a core dump when no platform plugin starts. Checked first,
// a start outside a desktop session ends with one sentence instead.
bool CanOpenDisplay(DisplayCheck& check)
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb")) {
        return true;  // offscreen for the tests, or one chosen on purpose: Qt's to judge
    }
    // Qt prefers its native Wayland plugin in a Wayland session when it is
    // installed; without it, it goes through XWayland's DISPLAY like on X11.
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (platform.isEmpty() && qgetenv("XDG_SESSION_TYPE") == "wayland" && !wayland.isEmpty()
        && QFileInfo::exists(QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath(wayland))
        && !QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"))
                .entryList({QStringLiteral("libqwayland*")}, QDir::Files)
                .isEmpty()) {
        return true;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool opened = xcb_connection_has_error(connection) == 0;
    if (opened) {
        check.Keep(connection);
    } else {
        xcb_disconnect(connection);
    }
    return opened;
}
#endif

void NameApplication(const Edition& edition)
{
    const QString id = QString::fromUtf8(edition.DesktopId());
    // The xcb plugin takes WM_CLASS's class from the application name; the
    // menu entry's StartupWMClass= names the same id, so a taskbar puts the
    // window under its entry, and the two editions apart.
    QApplication::setApplicationName(id);
    QGuiApplication::setDesktopFileName(id);
}

QIcon BuiltInIcon(const Edition& edition)
{
    // Bare pixels: reading any image format, even Qt's own PNG, first
    // loads every image plugin to ask it, milliseconds of the start.
    QFile file(QStringLiteral(":/icons/%1.rgba").arg(QString::fromUtf8(edition.DesktopId())));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray pixels = file.readAll();
    const int side = static_cast<int>(std::lround(std::sqrt(static_cast<double>(pixels.size() / 4))));
    if (side == 0 || qsizetype(side) * side * 4 != pixels.size()) {
        return {};
    }
    const QImage wrapped(reinterpret_cast<const uchar*>(pixels.constData()), side, side, side * 4,
                         QImage::Format_RGBA8888);
    // Converted, so the pixmap holds its own copy, not the buffer freed here.
    return QIcon(QPixmap::fromImage(wrapped.convertToFormat(QImage::Format_ARGB32_Premultiplied)));
}

// Up to `size` bytes of `fd` from `offset`; fewer on an error or at the end.
QByteArray ReadAt(int fd, qint64 offset, qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        // One reader of a descriptor of its own, so seeking is as good as pread,
        // which Windows lacks.
        if (done == 0 && ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
            break;
        }
        const auto got = ::read(fd, bytes.data() + done, static_cast<unsigned>(size - done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        done += got;
    }
    bytes.truncate(done);
    return bytes;
}

}  // namespace

bool FirstQuestionLooksWhole(const Edition& edition)
{
    constexpr int kFirstItem = 0;
    constexpr qint64 kTail = 4096;  // some writers leave padding after the end marker
    std::vector<std::string> paths;
    bool slotWithoutPhoto = false;
    for (int folder = 0; folder < kFolderCount; ++folder) {
        if (IsPictureAvailable(kFirstItem, folder)) {
            paths.push_back(PicturePath(folder, kFirstItem));
        } else {
            slotWithoutPhoto = true;
        }
    }
    if (slotWithoutPhoto && edition.Policy() == MissingPhotoPolicy::Placeholder) {
        paths.push_back(PlaceholderPath());
    }
    for (const std::string& path : paths) {
        // Without blocking, and only a regular file: a FIFO or a device in
        // its place must not hold the start before any window, as it holds
        // no loader either.
        const int fd = OpenForReading(QString::fromStdString(path));
        if (fd < 0) {
            return false;
        }
        struct stat info {};
        const bool whole = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 4
                           && ReadAt(fd, 0, 2) == QByteArrayLiteral("\xff\xd8")
                           && ReadAt(fd, info.st_size - std::min<qint64>(info.st_size - 2, kTail), kTail)
                                  .contains(QByteArrayLiteral("\xff\xd9"));
        ::close(fd);
        if (!whole) {
            return false;
        }
    }
    return true;
}

void ApplyDesktopIdentity(const Edition& edition)
{
    NameApplication(edition);
    // The installed theme icon, else the copy built into the program.
    const QIcon themed = QIcon::fromTheme(QString::fromUtf8(edition.DesktopId()));
    QApplication::setWindowIcon(themed.isNull() ? BuiltInIcon(edition) : themed);
}

int RunZrnomat(int argc, char** argv, Edition& edition, void (*beforeLoop)())
{
    // What a pupil sees is timed from here, however late a window is built.
    Hooks().startedAt = std::chrono::steady_clock::now();
    DisplayCheck display;
    if (!CanOpenDisplay(display)) {
        std::fputs(
            "Zrnomat potřebuje grafické prostředí (X11 nebo Wayland), ale žádné se nepodařilo otevřít: "
            "spusťte ho z pracovní plochy.\n",
            stderr);
        return 1;
    }

    QApplication app(argc, argv);
    display.Close();
    AddStandInFonts();
#ifdef Q_OS_WIN
    // The layouts' colours are drawn by Fusion, as on Linux; the native
    // style paints buttons its own way.
    QApplication::setStyle(QStringLiteral("Fusion"));
#endif
    const bool quizWindowFirst = !FirstQuestionLooksWhole(edition);
    if (quizWindowFirst) {
        ApplyDesktopIdentity(edition);
    } else {
        // The theme's icon is looked up once the start window is up (the
        // icon engines and image plugins that needs take longer than
        // drawing the window); the same picture built into the program
        // serves until then.
        NameApplication(edition);
        QApplication::setWindowIcon(BuiltInIcon(edition));
    }
    // Windows are hidden and shown, never closed; the program ends only
    // when asked to.
    QApplication::setQuitOnLastWindowClosed(false);

    // Without a runtime directory there is nowhere private to meet; every
    // start then runs, as it would without this check. A running quiz
    // that holds the lock but never answers is hung: one that answers
    // beats none.
    const QString directory = SingleInstance::UserDirectory();
    SingleInstance instance(directory, SingleInstance::Key(QString::fromUtf8(edition.DesktopId())));
    if (!directory.isEmpty() && !instance.Claim() && instance.AskToRaise()) {
        return 0;
    }

    TForm2 Form2(
        edition, [&edition] { return std::make_unique<TForm1>(edition); }, quizWindowFirst);
    QObject::connect(&instance, &SingleInstance::raiseRequested, &Form2, [&Form2] {
        // The start window lies over the quiz window whenever it is shown;
        // activating the quiz window would end a detail view.
        // Until the quiz window is built, only the start window is ever shown.
        QWidget* front =
            Form2.isVisible() || !Form2.HasQuizWindow() ? static_cast<QWidget*>(&Form2) : &Form2.QuizWindow();
        front->setWindowState(front->windowState() & ~Qt::WindowMinimized);
        front->raise();
        front->activateWindow();
    });
    if (!quizWindowFirst) {
        QObject::connect(&Form2, &TForm2::firstPainted, &Form2, [&edition] { ApplyDesktopIdentity(edition); });
    }
    if (beforeLoop != nullptr) {
        beforeLoop();
    }
    const int status = QApplication::exec();
    // Nothing is left to save, and tearing down would wait for the
    // background decodes' low-priority threads to finish their row batch,
    // for which a busy machine gives them little time: the process ends
    // here instead. They end first, where they stand, so that this thread
    // is the last and tears the address space down at its own priority;
    // one that has not had a core to die on by then ends with the process.
    instance.Release();
    std::fflush(nullptr);
    constexpr std::chrono::milliseconds kLongestWait{100};
    EndLowPriorityThreads(kLongestWait);
    std::_Exit(status);
}

}  // namespace zrnomat
