// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/accessibility.h"

#include "windows/focusring.h"
#include "windows/picturebox.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGroupBox>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace zrnomat::accessibility {

namespace {

// Decides what a screen reader gets for each widget: a factory handed to Qt picks a
// position-ordered reader for marked windows and their group boxes, a pressable image for picture
// boxes, and an alert for the widget bearing the alert's object name. The mark is a dynamic
// property on the window, read when a control's interface is first requested, so it must be set
// before the controls exist. Reading order and photograph numbering share one sort by position, so
// what is heard and what is counted agree. Names are written onto the widgets themselves, while
// urgent text goes out as an event.
constexpr const char* kScreenOrder = "zrnomatScreenOrder";
constexpr const char* kAlertName = "zrnomatAlert";

// Window coordinates make rectangles comparable even when the widgets have different parents.
QRect OnWindow(const QWidget* widget)
{
    return {widget->mapTo(widget->window(), QPoint(0, 0)), widget->size()};
}

// A window or panel whose children are read in the order they stand.
class ScreenOrderAccessible final : public QAccessibleWidget {
public:
    ScreenOrderAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    // The list is rebuilt and sorted at each call, so an index holds only until a child is moved,
    // added or removed.
    int childCount() const override { return static_cast<int>(Children().size()); }

    QAccessibleInterface* child(int index) const override
    {
        const std::vector<QWidget*> children = Children();
        if (index < 0 || index >= static_cast<int>(children.size())) {
            return nullptr;
        }
        return QAccessible::queryAccessibleInterface(children[static_cast<size_t>(index)]);
    }

    // Matches by widget, not by interface pointer; a child that Children leaves out, such as the
    // focus band, gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (child == nullptr) {
            return -1;
        }
        const std::vector<QWidget*> children = Children();
        const auto found = std::find(children.begin(), children.end(), child->object());
        return found == children.end() ? -1 : static_cast<int>(found - children.begin());
    }

    QString text(QAccessible::Text kind) const override
    {
        // A panel's caption is padded with blanks for the eye, and a caption
        // of blanks alone names nothing.
        if (kind == QAccessible::Name) {
            // An accessible name set on the box wins over its title.
            if (const auto* box = qobject_cast<const QGroupBox*>(widget()); box != nullptr) {
                const QString name = widget()->accessibleName();
                return (name.isEmpty() ? box->title() : name).trimmed();
            }
        }
        return QAccessibleWidget::text(kind);
    }

private:
    // Direct children only: a group box's contents are listed by the box's own interface. Child
    // windows are left out, and so is the focus band, which would otherwise be read as a nameless
    // control.
    std::vector<QWidget*> Children() const
    {
        std::vector<QWidget*> children;
        for (QObject* object : widget()->children()) {
            auto* child = qobject_cast<QWidget*>(object);
            if (child != nullptr && !child->isWindow() && !FocusRing::IsBand(child)) {
                children.push_back(child);
            }
        }
        return InScreenOrder(std::move(children));
    }
};

// A photograph: an image, enlarged by its press action when Tab reaches it.
class PictureAccessible final : public QAccessibleWidget {
public:
    explicit PictureAccessible(PictureBox* box) : QAccessibleWidget(box, QAccessible::Graphic) {}

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (Enlargeable()) {
            names.prepend(pressAction());
        }
        return names;
    }

    // Checks Enlargeable again because the box may have lost its picture or been hidden since the
    // actions were listed. Emitting the box's own signal runs the same slots as a click does.
    void doAction(const QString& action) override
    {
        if (action == pressAction() && Enlargeable()) {
            emit Box()->clicked();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

    QStringList keyBindingsForAction(const QString& action) const override
    {
        if (action == pressAction()) {
            return {QStringLiteral("Return"), QStringLiteral("space")};
        }
        return QAccessibleWidget::keyBindingsForAction(action);
    }

private:
    PictureBox* Box() const { return static_cast<PictureBox*>(widget()); }
    bool Enlargeable() const
    {
        // Tests the Tab bit alone: Qt::StrongFocus contains it and passes, Qt::ClickFocus does
        // not.
        return (Box()->focusPolicy() & Qt::TabFocus) != 0 && !Box()->Picture().isNull() && Box()->isVisible();
    }
};

// The order of the tests matters: picture boxes and the alert are picked out before the
// screen-order mark is looked at. Returning null leaves the widget to Qt's own interfaces; a
// returned object is kept and deleted by Qt's accessibility cache.
QAccessibleInterface* Factory(const QString& /*className*/, QObject* object)
{
    if (object == nullptr || !object->isWidgetType()) {
        return nullptr;
    }
    auto* widget = static_cast<QWidget*>(object);
    if (auto* box = qobject_cast<PictureBox*>(widget); box != nullptr) {
        return new PictureAccessible(box);
    }
    if (widget->objectName() == QLatin1String(kAlertName)) {
        return new QAccessibleWidget(widget, QAccessible::AlertMessage);
    }
    // Asked for as soon as a control is built and tells of itself, so the
    // panels of a marked window are known by the window.
    const bool panel = qobject_cast<QGroupBox*>(widget) != nullptr;
    // A property that was not set reads as false. In a marked window a group box gets the ordered
    // reader, while a plain button is left to Qt.
    if (widget->property(kScreenOrder).toBool() || (panel && widget->window()->property(kScreenOrder).toBool())) {
        return new ScreenOrderAccessible(widget, panel ? QAccessible::Grouping : QAccessible::Client);
    }
    return nullptr;
}

// Setting a name or description notifies the screen reader, so unchanged texts are not written
// again when the slots are renamed.
void SetIfChanged(QWidget* widget, const QString& name, const QString& description)
{
    if (widget->accessibleName() != name) {
        widget->setAccessibleName(name);
    }
    if (widget->accessibleDescription() != description) {
        widget->setAccessibleDescription(description);
    }
}

// "z" or "ze" before the count, as it is said.
QString OutOf(int count)
{
    // The count is spoken as a Czech numeral, whose first sounds decide the form: 5 gives "z 5", 6
    // gives "ze 6".
    const bool ze = count == 2 || count == 3 || count == 4 || count == 6 || count == 7;
    return (ze ? QStringLiteral("ze %1") : QStringLiteral("z %1")).arg(count);
}

}  // namespace

// Controls whose heights overlap by half the taller one's stand on a line.
std::vector<QWidget*> InScreenOrder(std::vector<QWidget*> widgets)
{
    const auto rectOf = [](const QWidget* widget) { return OnWindow(widget); };
    // Sorting by top edge first gathers the candidates for a line next to each other. "On the same
    // line" cannot itself be the comparison: it is not transitive, and the sort needs an ordering
    // that is.
    std::stable_sort(widgets.begin(), widgets.end(), [&](const QWidget* a, const QWidget* b) {
        const QRect ra = rectOf(a);
        const QRect rb = rectOf(b);
        return ra.top() != rb.top() ? ra.top() < rb.top() : ra.left() < rb.left();
    });
    std::vector<QWidget*> ordered;
    for (size_t first = 0; first < widgets.size();) {
        // Each candidate is measured against the line's first widget, not its neighbour, so a
        // staircase of slightly lower controls cannot run on as one line.
        const QRect head = rectOf(widgets[first]);
        size_t end = first + 1;
        while (end < widgets.size()) {
            const QRect next = rectOf(widgets[end]);
            // QRect's bottom is top + height - 1, hence the + 1. With heights of 20 and tops of 10
            // and 20 the overlap is 29 - 20 + 1 = 10, and 2 * 10 is not below 20: same line. A top
            // of 21 gives 9, and 18 < 20 starts a new one.
            const int overlap = std::min(head.bottom(), next.bottom()) - std::max(head.top(), next.top()) + 1;
            if (2 * overlap < std::max(head.height(), next.height())) {
                break;
            }
            ++end;
        }
        std::vector<QWidget*> line(widgets.begin() + static_cast<std::ptrdiff_t>(first),
                                   widgets.begin() + static_cast<std::ptrdiff_t>(end));
        std::stable_sort(line.begin(), line.end(), [&](const QWidget* a, const QWidget* b) {
            const QRect ra = rectOf(a);
            const QRect rb = rectOf(b);
            return ra.left() != rb.left() ? ra.left() < rb.left() : ra.top() < rb.top();
        });
        ordered.insert(ordered.end(), line.begin(), line.end());
        first = end;
    }
    return ordered;
}

void Install()
{
    // The static's initialiser runs once, so repeated calls do not register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}

void ReadInScreenOrder(QWidget* window)
{
    // Makes the mark work even if the caller has not installed the factory.
    Install();
    window->setProperty(kScreenOrder, true);
}

// Works in two passes because the total has to be known before the first name is written. isHidden
// asks about the slot itself, so slots can be named while their window is not yet shown.
void NameSlots(std::span<PictureBox* const> boxes, const QString& placeholderPath)
{
    std::vector<QWidget*> shown;
    int photographs = 0;
    for (PictureBox* slot : boxes) {
        if (!slot->isHidden() && !slot->Picture().isNull()) {
            shown.push_back(slot);
            // A placeholder is shown but not counted: six photographs and one placeholder are
            // named 1 to 6 "ze 6", and the placeholder does not advance the number.
            photographs += slot->Source() != placeholderPath ? 1 : 0;
        } else {
            SetIfChanged(slot, QStringLiteral("Fotografie není k dispozici"), QString());
        }
    }
    int number = 0;
    for (QWidget* widget : InScreenOrder(shown)) {
        const auto* slot = static_cast<PictureBox*>(widget);
        const QString name = slot->Source() == placeholderPath
                                 ? QStringLiteral("Fotografie není k dispozici")
                                 : QStringLiteral("Fotografie %1 %2").arg(++number).arg(OutOf(photographs));
        SetIfChanged(widget, name, QStringLiteral("Enter zvětší fotografii"));
    }
}

void Announce(QWidget* window, const QString& text)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent event(window, text);
    event.setPoliteness(QAccessible::AnnouncementPoliteness::Assertive);
    QAccessible::updateAccessibility(&event);
#else
    // Without announcements a screen reader says what an alert holds when
    // it appears; this one is a pixel that draws nothing.
    auto* alert = window->findChild<QWidget*>(QLatin1String(kAlertName), Qt::FindDirectChildrenOnly);
    if (alert == nullptr) {
        alert = new QWidget(window);
        // Factory recognises the alert by this name, so it is set before anything asks for the
        // interface. The widget is reused for later messages and is destroyed with the window.
        alert->setObjectName(QLatin1String(kAlertName));
        alert->setAttribute(Qt::WA_TransparentForMouseEvents);
        alert->setFocusPolicy(Qt::NoFocus);
        alert->setGeometry(0, 0, 1, 1);
    }
    // Hidden first so that a second message makes the alert appear anew; the text is changed
    // before it is shown, so a reader finds the new words.
    alert->hide();
    alert->setAccessibleName(text);
    alert->show();
    QAccessibleEvent event(alert, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
#endif
}

}  // namespace zrnomat::accessibility
