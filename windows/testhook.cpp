// SPDX-License-Identifier: GPL-3.0-or-later
// Test hook. With ZRNOMAT_TEST_HOOK=1 the program reads one command a line
// on standard input, its fields apart by "|", and answers each with one JSON
// line on standard output. Input goes where the windowing system would
// deliver it, so a disabled, hidden or unfocused control gets nothing:
//   windows              the visible windows: title, client size, screen
//                        size, active, maximised, focused control, texts
//   click|TITLE|X|Y      a left click at X,Y of that window's client area
//   grab|TITLE|PATH      the window's client area as the program draws it
//   close|TITLE          what the title bar's close button asks
#include "windows/testhook.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QSocketNotifier>
#include <QWindow>

#include <cstdio>
#include <string>

#include <unistd.h>

namespace zrnomat {

namespace {

QWidget* WindowTitled(const QString& title)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowTitle() == title) {
            return widget;
        }
    }
    return nullptr;
}

QJsonObject Describe(QWidget* window)
{
    QJsonArray texts;
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (!child->isVisibleTo(window)) {
            continue;
        }
        if (auto* label = qobject_cast<QLabel*>(child); label != nullptr && !label->text().isEmpty()) {
            texts.append(label->text());
        } else if (auto* button = qobject_cast<QAbstractButton*>(child); button != nullptr) {
            texts.append(button->text());
        } else if (auto* box = qobject_cast<QGroupBox*>(child); box != nullptr && !box->title().isEmpty()) {
            texts.append(box->title());
        }
    }
    const QWidget* focus = window->focusWidget();
    const QSize screen = window->screen() != nullptr ? window->screen()->geometry().size() : QSize();
    return {
        {QStringLiteral("title"), window->windowTitle()},
        {QStringLiteral("size"), QJsonArray{window->width(), window->height()}},
        {QStringLiteral("screen"), QJsonArray{screen.width(), screen.height()}},
        {QStringLiteral("active"), window->isActiveWindow()},
        {QStringLiteral("maximised"), window->isMaximized()},
        {QStringLiteral("focus"), focus != nullptr ? focus->objectName() : QString()},
        {QStringLiteral("texts"), texts},
    };
}

void SendClick(QWindow* window, const QPointF& at)
{
    const QPointF global = window->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &release);
}

QJsonObject Run(const QStringList& words)
{
    const QString command = words.value(0);
    if (command == QLatin1String("windows")) {
        QJsonArray windows;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible()) {
                windows.append(Describe(widget));
            }
        }
        return {{QStringLiteral("windows"), windows}};
    }
    QWidget* window = WindowTitled(words.value(1));
    if (window == nullptr || window->windowHandle() == nullptr) {
        return {{QStringLiteral("error"), QString(QStringLiteral("no visible window titled ") + words.value(1))}};
    }
    if (command == QLatin1String("click") && words.size() == 4) {
        SendClick(window->windowHandle(), QPointF(words[2].toInt(), words[3].toInt()));
        return {{QStringLiteral("ok"), true}};
    }
    if (command == QLatin1String("grab") && words.size() == 3) {
        return {{QStringLiteral("ok"), window->grab().toImage().save(words[2])}};
    }
    if (command == QLatin1String("close")) {
        window->close();
        return {{QStringLiteral("ok"), true}};
    }
    return {{QStringLiteral("error"), QStringLiteral("unknown command")}};
}

}  // namespace

void InstallTestHook()
{
    if (qEnvironmentVariableIsEmpty("ZRNOMAT_TEST_HOOK")) {
        return;
    }
    auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [notifier] {
        // One command per read: the tests wait for each answer.
        char buffer[4096];
        const ssize_t length = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (length <= 0) {
            notifier->setEnabled(false);
            return;
        }
        const QString line = QString::fromUtf8(buffer, static_cast<int>(length)).trimmed();
        const QByteArray answer =
            QJsonDocument(Run(line.split(QLatin1Char('|')))).toJson(QJsonDocument::Compact) + '\n';
        std::fwrite(answer.constData(), 1, static_cast<size_t>(answer.size()), stdout);
        std::fflush(stdout);
    });
}

}  // namespace zrnomat
