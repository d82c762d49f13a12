#pragma once
// The command palette: a search field over a list of commands (title with the menu path
// beneath, shortcut on the right), filtered and ranked as the user types; Return, a click or
// the keyboard runs the chosen command on the window beneath, after the palette has closed.
#include <QPointer>
#include <functional>

#include "app/navigation/VTQuickActionCollector.h"
#include "app/navigation/VTQuickPanel.h"

struct VTQuickActionPaletteHost {
    // The palette's own shortcut (it closes the palette). Unset: Ctrl+Shift+P.
    std::function<bool(const QKeyEvent* event)> isPaletteShortcut;
    // The current Markdown document, or null.
    std::function<QObject*()> currentDocument;
    // Runs page script in a document's preview.
    std::function<void(QObject* document, const QString& script)> runScript;
};

class QuickActionPanelController : public VTQuickPanel {
    Q_OBJECT
  public:
    explicit QuickActionPanelController(VTQuickActionPaletteHost host = {});

    void setQuickActions(const VTQuickActionList& actions);
    void presentForWindow(QWidget* window);
    void dismiss();
    bool isPaletteVisible() const { return isVisible(); }

    const VTQuickActionList& allOptions() const { return m_all; }
    const VTQuickActionList& filteredOptions() const { return m_filtered; }
    QWidget* hostWindow() const { return m_host; }

    bool handleKeyEvent(QKeyEvent* event) override;
    void triggerOptionAtIndex(qint64 index) override;

  protected:
    qint64 rowCount() const override { return m_filtered.size(); }
    void panelDidResignKey() override { dismiss(); }
    void searchTextChanged(const QString& text) override;
    void rowClicked(int row) override;

  private:
    void reloadTable();
    void resendToHost(const QKeyEvent* event);
    VTQuickActionPaletteHost m_hostServices;
    VTQuickActionList m_all;
    VTQuickActionList m_filtered;
    QPointer<QWidget> m_host;
};

// Runs the key event's shortcut in `window` (a matching enabled action of it or of its menus),
// else delivers the key to its focus widget. For palettes that close on a command key.
void VTDeliverKeyToWindow(QWidget* window, int key, Qt::KeyboardModifiers modifiers, const QString& text);
