/*
 * Gathers separate widgets under one host window and keeps three parallel orders in step:
 * m_windows, the pages of m_stack and the tabs of m_tabs, so that one index names the same window
 * in each. A dynamic property leads from a tab or a host back to its group. Widgets enter through
 * insertWindow() and leave through takeWindow(), which hands over to dissolveIfAlone() to end a
 * group that has become too small. A process-wide list of recent activations, fed by an
 * application event filter, by tab selection and by makeKeyAndOrderFront(), gives orderedWindows()
 * its order, and orderFrontNewWindow() searches that order for a window to join.
 */
#include "platform/ui/WindowTabGroup.h"

#include <QApplication>
#include <QCloseEvent>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

namespace platform {
namespace {

constexpr const char* kIdentifierProperty = "vtTabbingIdentifier";
constexpr const char* kModeProperty = "vtTabbingMode";
// Holds the group as a QObject pointer. Both the tabs and the host carry it, so it must be cleared
// on each of them before the group goes.
constexpr const char* kGroupProperty = "vtWindowTabGroup";

// Most recently activated windows first (tabs stand for themselves, not for their host).
QList<QPointer<QWidget>>& recentWindows() {
    // The entries are QPointers because windows may be deleted while listed; such an entry turns
    // null and stays until the next noteActivated() drops it.
    static QList<QPointer<QWidget>> list;
    return list;
}

void noteActivated(QWidget* window) {
    if (!window) return;
    auto& list = recentWindows();
    // Dropping the old entry before prepending keeps a window in the list once, however often it
    // is activated.
    list.removeIf([window](const QPointer<QWidget>& w) { return !w || w == window; });
    list.prepend(window);
}

// Notes activations of top-level windows (installed once, on first use).
class ActivationWatcher : public QObject {
  public:
    static void ensure() {
        static ActivationWatcher* watcher = nullptr;
        // Without an application object nothing is created and the pointer stays null, so a later
        // call can still install the filter.
        if (watcher || !qApp) return;
        watcher = new ActivationWatcher;
        watcher->setParent(qApp);
        qApp->installEventFilter(watcher);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowActivate && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            // Qt passes WindowActivate on to child widgets too; only the top-level one counts
            // here.
            if (widget->isWindow()) {
                auto* group = qobject_cast<WindowTabGroup*>(
                    widget->property(kGroupProperty).value<QObject*>());
                // A host is recorded as its selected tab, so that the list names document windows.
                // If the host has no page, the null is ignored by noteActivated().
                noteActivated(group && group->hostWindow() == widget ? group->selectedWindow()
                                                                     : widget);
            }
        }
        // The filter only watches; returning true would keep the activation from the widget.
        return false;
    }
};

// What has to be shown, raised or activated for a window: the host for a tab, the window itself
// otherwise.
QWidget* topOf(QWidget* window) {
    if (auto* group = WindowTabGroup::tabGroupForWindow(window)) return group->hostWindow();
    return window;
}

}  // namespace

// The top-level window of a group.
class WindowTabGroup::Host : public QWidget {
  public:
    explicit Host(WindowTabGroup* group) : QWidget(nullptr, Qt::Window), m_group(group) {
        // Closing only hides the host. Its deletion is left to the group's destructor, which still
        // uses m_host.
        setAttribute(Qt::WA_DeleteOnClose, false);
        setProperty(kGroupProperty, QVariant::fromValue(static_cast<QObject*>(group)));
    }
    WindowTabGroup* group() const { return m_group; }

  protected:
    // Closing the host closes its windows; one that refuses keeps the host open.
    void closeEvent(QCloseEvent* event) override {
        // The host is deleted later than its group, so a close may still arrive when the group is
        // gone; the event then keeps its accepted state.
        if (!m_group) return;
        // A copy of the list is walked, because each window that closes is taken out of m_windows
        // during the loop.
        const QList<QWidget*> windows = m_group->windows();
        bool refused = false;
        for (QWidget* window : windows) {
            QPointer<QWidget> guard(window);
            // A window deleted by its own close counts as closed, whatever close() returned, hence
            // the guard.
            if (!window->close() && guard) refused = true;
        }
        if (refused) event->ignore();
    }

  private:
    QPointer<WindowTabGroup> m_group;
};

void setWindowTabbingIdentifier(QWidget* window, const QString& identifier) {
    if (window) window->setProperty(kIdentifierProperty, identifier);
}

QString windowTabbingIdentifier(const QWidget* window) {
    return window ? window->property(kIdentifierProperty).toString() : QString();
}

void setWindowTabbingMode(QWidget* window, WindowTabbingMode mode) {
    if (window) window->setProperty(kModeProperty, int(mode));
}

WindowTabbingMode windowTabbingMode(const QWidget* window) {
    if (!window) return WindowTabbingMode::Automatic;
    const QVariant value = window->property(kModeProperty);
    if (!value.isValid()) return WindowTabbingMode::Automatic;
    const int mode = value.toInt();
    // The property is a plain int that could hold something else: 1 and 2 are recognised, and any
    // other number is read as Automatic.
    return mode == 1 ? WindowTabbingMode::Preferred
           : mode == 2 ? WindowTabbingMode::Disallowed
                       : WindowTabbingMode::Automatic;
}

WindowTabGroup::WindowTabGroup(QWidget* first) {
    ActivationWatcher::ensure();
    m_host = new Host(this);
    auto* layout = new QVBoxLayout(m_host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_tabs = new QTabBar(m_host);
    m_tabs->setTabsClosable(true);
    m_tabs->setMovable(true);
    m_tabs->setExpanding(true);
    m_tabs->setDocumentMode(true);
    m_stack = new QStackedWidget(m_host);
    layout->addWidget(m_tabs);
    layout->addWidget(m_stack, 1);
    // Read while the first window is still top-level, so the host appears in the same place and at
    // the same size.
    m_host->setGeometry(first->geometry());
    // Also fires when setSelectedWindow() or an inserted or removed tab changes the current index,
    // so the index is checked against m_windows before use.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0 && index < m_windows.size() && m_windows.at(index))
            setSelectedWindow(m_windows.at(index));
    });
    connect(m_tabs, &QTabBar::tabMoved, this, [this](int from, int to) {
        if (from < 0 || to < 0 || from >= m_windows.size() || to >= m_windows.size()) return;
        // The tab bar has already moved its tab; the list and the stack follow. With A B C and a
        // move from 0 to 2, taking A out leaves B C, and inserting it at 2 gives B C A in both.
        m_windows.move(from, to);
        QWidget* moved = m_stack->widget(from);
        QWidget* current = m_stack->currentWidget();
        m_stack->removeWidget(moved);
        m_stack->insertWidget(to, moved);
        // Taking the moved page out may have made another page current, so the one shown before is
        // selected again.
        m_stack->setCurrentWidget(current);
        Q_EMIT windowsChanged();
    });
    connect(m_tabs, &QTabBar::tabCloseRequested, this, [this](int index) {
        if (index >= 0 && index < m_windows.size() && m_windows.at(index))
            m_windows.at(index)->close();
    });
}

WindowTabGroup::~WindowTabGroup() {
    if (m_host) {
        m_host->setProperty(kGroupProperty, QVariant());  // no dangling group for the host
        m_host->deleteLater();
    }
}

WindowTabGroup* WindowTabGroup::tabGroupForWindow(const QWidget* window) {
    if (!window) return nullptr;
    // The host carries the property as well, so this returns the group for the host too. Code that
    // must tell a host from a tab compares with hostWindow().
    return qobject_cast<WindowTabGroup*>(window->property(kGroupProperty).value<QObject*>());
}

int WindowTabGroup::indexOf(const QWidget* window) const {
    for (int i = 0; i < m_windows.size(); ++i)
        if (m_windows.at(i) == window) return i;
    // Callers use -1 as the test for "not a tab of this group".
    return -1;
}

void WindowTabGroup::addTabbedWindow(QWidget* target, QWidget* window) {
    if (!target || !window || target == window) return;
    WindowTabGroup* group = tabGroupForWindow(target);
    if (WindowTabGroup* old = tabGroupForWindow(window)) {
        if (old == group) {
            // Already here: only move it next to the target.
            const int from = old->indexOf(window);
            int to = old->indexOf(target) + 1;
            // Taking the window out first shifts the later tabs down by one. In A B C D, putting A
            // after C gives from 0 and to 3, lowered to 2: B C A D. Putting D after A gives from 3
            // and to 1, unchanged: A D B C.
            if (from < to) --to;
            // Moving the tab is enough: the tabMoved handler reorders m_windows and the stack.
            if (from != to) old->m_tabs->moveTab(from, to);
            return;
        }
        old->takeWindow(window, false);
    }
    if (!group) {
        // Asked before insertWindow(), since giving the target a new parent hides it. A hidden
        // target thus gets a hidden host.
        const bool wasVisible = target->isVisible();
        group = new WindowTabGroup(target);
        group->insertWindow(target, 0);
        if (wasVisible) group->m_host->show();
    }
    group->insertWindow(window, group->indexOf(target) + 1);
}

void WindowTabGroup::removeFromGroup(QWidget* window) {
    if (WindowTabGroup* group = tabGroupForWindow(window)) group->takeWindow(window, false);
}

void WindowTabGroup::insertWindow(QWidget* window, int index) {
    // Kept to be set again at the end, so that taking in a window does not move or resize the
    // host.
    const QRect frame = m_host->geometry();
    window->setParent(m_stack);  // a child widget now, no longer a window
    window->setProperty(kGroupProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    // A target not found gives indexOf() + 1 = 0, and the upper bound is the end of the list.
    index = std::clamp(index, 0, int(m_windows.size()));
    // The list and the stack are filled before the tab bar: inserting the first tab emits
    // currentChanged at once, and its handler looks the window up in m_windows and selects its
    // page.
    m_windows.insert(index, window);
    m_stack->insertWidget(index, window);
    m_tabs->insertTab(index, window->windowTitle());
    window->installEventFilter(this);
    connect(window, &QObject::destroyed, this, [this](QObject* gone) {
        for (int i = 0; i < m_windows.size(); ++i) {
            // When destroyed() arrives the QPointer may already have been cleared, so a null entry
            // is taken for the window that went.
            if (!m_windows.at(i) || static_cast<QObject*>(m_windows.at(i).data()) == gone) {
                m_windows.removeAt(i);
                if (i < m_tabs->count()) m_tabs->removeTab(i);
                break;
            }
        }
        dissolveIfAlone();
        Q_EMIT windowsChanged();
    });
    // setParent() left the widget hidden, so it has to be shown again as a child.
    window->show();
    m_host->setGeometry(frame);
    setSelectedWindow(window);
    Q_EMIT windowsChanged();
}

void WindowTabGroup::takeWindow(QWidget* window, bool showAlone) {
    const int index = indexOf(window);
    if (index < 0) return;
    // The filter and the destroyed connection go first, so that a window outside the group no
    // longer reaches its handlers.
    window->removeEventFilter(this);
    disconnect(window, &QObject::destroyed, this, nullptr);
    m_windows.removeAt(index);
    m_tabs->removeTab(index);
    m_stack->removeWidget(window);
    window->setProperty(kGroupProperty, QVariant());
    // As a tab the window's geometry was relative to the stack; on its own it takes the host's
    // place on the screen.
    const QRect frame = m_host->geometry();
    window->setParent(nullptr, Qt::Window);
    window->setGeometry(frame);
    if (showAlone) window->show();
    // May take out the last window by calling takeWindow() again. The group outlives this call, so
    // the signal below can still be emitted.
    dissolveIfAlone();
    Q_EMIT windowsChanged();
}

void WindowTabGroup::dissolveIfAlone() {
    // The flag stops the recursion. With tabs A and B, taking A leaves one window, so B is taken
    // from here; that inner takeWindow() comes back to this function and returns at this line.
    if (m_dissolving || m_windows.size() > 1) return;
    m_dissolving = true;
    // Both states are read before the last window is shown on its own, which may change which
    // window is active.
    const bool hostWasVisible = m_host->isVisible();
    const bool hostWasActive = m_host->isActiveWindow();
    if (m_windows.size() == 1 && m_windows.first()) {
        QWidget* last = m_windows.first();
        takeWindow(last, hostWasVisible);
        if (hostWasActive) last->activateWindow();
    }
    m_host->hide();
    m_host->setProperty(kGroupProperty, QVariant());
    // Deferred because the callers are the group's own methods and signal handlers, which go on
    // using the object after this returns.
    deleteLater();
}

QList<QWidget*> WindowTabGroup::windows() const {
    QList<QWidget*> list;
    for (const auto& window : m_windows)
        if (window) list << window.data();
    return list;
}

QWidget* WindowTabGroup::selectedWindow() const {
    return m_stack->currentWidget();
}

void WindowTabGroup::setSelectedWindow(QWidget* window) {
    const int index = indexOf(window);
    if (index < 0) return;
    // The comparisons end the loop between the two: setting the tab index emits currentChanged,
    // whose handler calls this method again, and then nothing differs any more.
    if (m_stack->currentIndex() != index) m_stack->setCurrentIndex(index);
    if (m_tabs->currentIndex() != index) m_tabs->setCurrentIndex(index);
    m_host->setWindowTitle(window->windowTitle());
    // Switching tabs inside an active host brings no new WindowActivate event, so the change is
    // noted here.
    if (m_host->isActiveWindow()) noteActivated(window);
}

QWidget* WindowTabGroup::hostWindow() const {
    return m_host;
}

void WindowTabGroup::syncTitles() {
    for (int i = 0; i < m_windows.size() && i < m_tabs->count(); ++i)
        if (m_windows.at(i)) m_tabs->setTabText(i, m_windows.at(i)->windowTitle());
    if (QWidget* selected = selectedWindow()) m_host->setWindowTitle(selected->windowTitle());
}

bool WindowTabGroup::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType()) return false;
    auto* window = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::WindowTitleChange) {
        syncTitles();
    } else if (event->type() == QEvent::Close && indexOf(window) >= 0) {
        // Let the window decide first; a closed tab leaves the group before it is hidden.
        window->removeEventFilter(this);
        // The filter is off during this call, otherwise the same event would come straight back
        // here.
        QCoreApplication::sendEvent(window, event);
        // The window's close handler may itself have taken it out of the group. Then the filter is
        // not put back, and takeWindow() finds no index and returns.
        if (indexOf(window) >= 0) window->installEventFilter(this);
        if (event->isAccepted()) takeWindow(window, false);
        // The window has already had the event through sendEvent(); passing it on would deliver it
        // twice.
        return true;
    }
    return false;
}

void orderFrontNewWindow(QWidget* window, bool activate) {
    if (!window) return;
    ActivationWatcher::ensure();
    if (windowTabbingMode(window) == WindowTabbingMode::Preferred &&
        !WindowTabGroup::tabGroupForWindow(window)) {
        const QString identifier = windowTabbingIdentifier(window);
        for (QWidget* candidate : orderedWindows()) {
            if (candidate == window || !isWindowVisible(candidate)) continue;
            // An empty identifier matches nothing, so windows without one are not grouped
            // together.
            if (windowTabbingIdentifier(candidate) != identifier || identifier.isEmpty()) continue;
            WindowTabGroup::addTabbedWindow(candidate, window);
            break;
        }
    }
    if (activate)
        makeKeyAndOrderFront(window);
    else
        orderFrontRegardless(window);
}

void makeKeyAndOrderFront(QWidget* window) {
    if (!window) return;
    ActivationWatcher::ensure();
    // Selected before the host is raised, so that the host comes up with the right tab.
    if (auto* group = WindowTabGroup::tabGroupForWindow(window)) group->setSelectedWindow(window);
    QWidget* top = topOf(window);
    if (top->isMinimized()) top->showNormal();
    top->show();
    top->raise();
    top->activateWindow();
    // Noted at once, as the activation event may come later, or not at all when the host is
    // already active.
    noteActivated(window);
}

void orderFrontRegardless(QWidget* window) {
    if (!window) return;
    ActivationWatcher::ensure();
    QWidget* top = topOf(window);
    // The attribute is set only for this show() and then given back its former value. The selected
    // tab and the list of recent windows are left as they are.
    const bool had = top->testAttribute(Qt::WA_ShowWithoutActivating);
    top->setAttribute(Qt::WA_ShowWithoutActivating, true);
    top->show();
    top->raise();
    top->setAttribute(Qt::WA_ShowWithoutActivating, had);
}

QWidget* keyWindow() {
    QWidget* active = QApplication::activeWindow();
    if (!active) return nullptr;
    if (auto* group = qobject_cast<WindowTabGroup*>(active->property(kGroupProperty).value<QObject*>());
        group && group->hostWindow() == active)
        return group->selectedWindow();
    return active;
}

bool isWindowVisible(const QWidget* window) {
    if (!window) return false;
    // The stack hides the tabs that are not selected, so the host's visibility answers for all of
    // them.
    if (auto* group = WindowTabGroup::tabGroupForWindow(window))
        return group->hostWindow()->isVisible();
    return window->isWindow() && window->isVisible();
}

QList<QWidget*> orderedWindows() {
    QList<QWidget*> result;
    auto add = [&result](QWidget* window) {
        if (window && !result.contains(window)) result << window;
    };
    // A remembered widget that is now neither top-level nor a tab is left out.
    for (const auto& window : recentWindows())
        if (window && (window->isWindow() || WindowTabGroup::tabGroupForWindow(window)))
            add(window);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = top->windowType();
        // Popups, tool tips and other special top-level widgets are not listed.
        if (type != Qt::Window && type != Qt::Dialog) continue;
        if (auto* group =
                qobject_cast<WindowTabGroup*>(top->property(kGroupProperty).value<QObject*>());
            group && group->hostWindow() == top) {
            // A host is replaced by its tabs and does not appear itself; add() skips those already
            // listed as recent.
            for (QWidget* tab : group->windows()) add(tab);
            continue;
        }
        add(top);
    }
    return result;
}

}  // namespace platform
