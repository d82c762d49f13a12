#pragma once
// The quick-open panel: jump to an open preview window or tab, reopen a recent document, or
// fall back to the open panel ("Open Other…", always the last row). Typing filters by title
// and path; holding Ctrl shows each row's path (the home folder as "~").
#include <QIcon>
#include <QPointer>
#include <QUrl>
#include <functional>

#include "app/navigation/VTQuickPanel.h"

enum VTTabQuickOpenOptionType : qint64 {
    VTTabQuickOpenOptionTypeWindow = 0,
    VTTabQuickOpenOptionTypeSeparator = 1,
    VTTabQuickOpenOptionTypeRecentDocument = 2,
    VTTabQuickOpenOptionTypeOpenOther = 3,
};

struct VTTabQuickOpenOption {
    QIcon icon;
    QString title;
    QString filePath;
    QPointer<QWidget> window;
    QPointer<QObject> document;
    QString windowTitle;
    qint64 optionType = VTTabQuickOpenOptionTypeWindow;
    QUrl fileURL;
};

// One visible window of an open Markdown document.
struct VTQuickOpenWindow {
    QPointer<QWidget> window;
    QPointer<QObject> document;
    QString title;     // the document's window or list title; empty: "Untitled"
    QUrl fileURL;      // empty for a document without a file
};

// What the panel reads and asks. Unset functions use the document controller, the window tab
// groups and the open panel.
struct VTQuickOpenSource {
    std::function<QList<VTQuickOpenWindow>()> openWindows;
    // The windows of the window's tab group in tab order (empty when it is no tab).
    std::function<QList<QWidget*>(QWidget* window)> tabGroupWindows;
    std::function<QList<QUrl>()> recentDocumentURLs;
    std::function<bool(const QUrl& url)> isOpenableRecentDocumentURL;
    // Opens and shows the document; `done` gets an error text ("" on success).
    std::function<void(const QUrl& url, std::function<void(const QString& error)> done)> openURL;
    std::function<void()> runOpenPanel;
    // Brings a window forward and makes it the key window.
    std::function<void(QWidget* window)> activateWindow;
};

class TabQuickOpenPanelController : public VTQuickPanel {
    Q_OBJECT
  public:
    static constexpr int kMaximumRecentRows = 10;

    explicit TabQuickOpenPanelController(VTQuickOpenSource source = {});

    void presentForWindow(QWidget* window);
    void dismiss();
    void collectDocuments();

    const QList<VTTabQuickOpenOption>& allOptions() const { return m_all; }
    const QList<VTTabQuickOpenOption>& filteredOptions() const { return m_filtered; }
    bool commandKeyPressed() const { return m_commandKeyPressed; }
    // The row's second line as the table shows it now.
    QString subtitleForRow(int row) const;

    bool handleKeyEvent(QKeyEvent* event) override;
    void triggerOptionAtIndex(qint64 index) override;
    void updateSelection(qint64 row) override;
    static QString pathWithTilde(const QString& path);

  protected:
    qint64 rowCount() const override { return m_filtered.size(); }
    void panelDidResignKey() override { dismiss(); }
    void searchTextChanged(const QString& text) override;
    void rowClicked(int row) override;
    bool rowIsHighlightable(int row) const override;
    bool rowIsHighlighted(int row) const override;
    bool handleKeyRelease(QKeyEvent* event) override;

  private:
    bool isHeader(qint64 row) const;
    void reloadTable();
    void setCommandKeyPressed(bool pressed, bool reload);
    VTQuickOpenSource m_source;
    QList<VTTabQuickOpenOption> m_all;
    QList<VTTabQuickOpenOption> m_filtered;
    bool m_commandKeyPressed = false;
};
