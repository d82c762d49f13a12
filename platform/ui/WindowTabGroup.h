#pragma once
// Window tabs. Linux window managers have no window tab groups, so we make our own: a host
// window whose tab bar holds several document windows (each stays the same QWidget, moved into
// the host while it is a tab). A group exists only while it holds two or more windows; when
// one is left it becomes a window of its own again, at the host's place and size.
//
// Windows carry a tabbing identifier and a tabbing mode as properties: a new window shown with
// orderFrontNewWindow() in the preferred mode joins the group of the frontmost visible window
// with the same identifier; the other modes show it alone.
//
// Also here: what the shell asks of windows in general (the key window, the windows front to
// back, bringing one forward with or without activating the application), with tabs taken into
// account. Main thread only.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class QStackedWidget;
class QTabBar;

namespace platform {

// The values of the platform's tabbing modes.
enum class WindowTabbingMode { Automatic = 0, Preferred = 1, Disallowed = 2 };

void setWindowTabbingIdentifier(QWidget* window, const QString& identifier);
QString windowTabbingIdentifier(const QWidget* window);
void setWindowTabbingMode(QWidget* window, WindowTabbingMode mode);
WindowTabbingMode windowTabbingMode(const QWidget* window);

class WindowTabGroup : public QObject {
    Q_OBJECT
  public:
    // The group of a window; null for a window that is not a tab.
    static WindowTabGroup* tabGroupForWindow(const QWidget* window);
    // Makes `window` a tab of `target`'s group (creating the group when `target` is alone),
    // placed right after `target`. A window that was a tab of another group leaves it first.
    // Nothing for null windows or the same window twice.
    static void addTabbedWindow(QWidget* target, QWidget* window);
    // Takes a window out of its group; it becomes a window of its own (hidden until shown).
    static void removeFromGroup(QWidget* window);

    // In tab order.
    QList<QWidget*> windows() const;
    QWidget* selectedWindow() const;
    void setSelectedWindow(QWidget* window);
    // The top-level window that shows the tabs.
    QWidget* hostWindow() const;
    QTabBar* tabBar() const { return m_tabs; }

  Q_SIGNALS:
    void windowsChanged();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    explicit WindowTabGroup(QWidget* first);
    ~WindowTabGroup() override;
    void insertWindow(QWidget* window, int index);
    void takeWindow(QWidget* window, bool showAlone);
    void dissolveIfAlone();
    void syncTitles();
    int indexOf(const QWidget* window) const;

    class Host;
    Host* m_host = nullptr;
    QTabBar* m_tabs = nullptr;
    QStackedWidget* m_stack = nullptr;
    QList<QPointer<QWidget>> m_windows;
    bool m_dissolving = false;
};

// Shows a new document window: in the preferred tabbing mode it joins the group of the
// frontmost visible window with its identifier (or forms one with it); otherwise it shows
// alone. With `activate` it becomes the key window, else it is shown without taking the focus.
void orderFrontNewWindow(QWidget* window, bool activate = true);
// Selects its tab, shows and raises its window and activates it.
void makeKeyAndOrderFront(QWidget* window);
// Shows and raises it without activating the application (it does not become key).
void orderFrontRegardless(QWidget* window);
// The active document window: the active top-level window, or the selected tab of an active
// group; null when no window of the application is active.
QWidget* keyWindow();
// Visible as a window: a visible top-level window, or a tab of a visible group.
bool isWindowVisible(const QWidget* window);
// The top-level windows and tabs, most recently active first, then the others in creation
// order.
QList<QWidget*> orderedWindows();

}  // namespace platform
