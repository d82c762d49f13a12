/*
 * Gathers open windows and recent documents into one list and opens or activates the chosen entry.
 * The outside world is reached through the functions in m_source, which are completed with
 * defaults on construction. Collecting fills m_all, searching derives m_filtered from it, and the
 * table, selection and triggering use row numbers of m_filtered. That list can hold a header row,
 * which selection, clicks and triggering must all pass over. Holding Ctrl switches the subtitles
 * from a description to the file path.
 */
#include "app/navigation/TabQuickOpenPanelController.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSet>
#include <QTableWidget>
#include <QTimer>

#include "app/document/VTDocumentLookups.h"
#include "app/document/VTDocumentController.h"
#include "app/navigation/VTQuickActionCollector.h"
#include "app/preview/VTWindowTitle.h"
#include "platform/core/Log.h"
#include "platform/ui/WindowTabGroup.h"

namespace {

QString tr_(const char* english) {
    return VTQuickActionCollector::quickPanelsString(QString::fromUtf8(english));
}

QIcon textIcon() {
    return QIcon::fromTheme(QStringLiteral("text-x-generic"));
}

QIcon folderIcon() {
    return QIcon::fromTheme(QStringLiteral("folder"));
}

// Fills in only the functions left unset, so a caller can replace a single one. Afterwards each is
// callable, and the rest of the class calls them without checking.
VTQuickOpenSource withDefaults(VTQuickOpenSource s) {
    if (!s.openWindows)
        s.openWindows = [] {
            QList<VTQuickOpenWindow> out;
            for (MarkdownDocument* doc : VTDocumentController::shared().documents()) {
                QWidget* w = doc ? vtdocument::windowForSheetOf(*doc) : nullptr;
                // A document without a window, or with a hidden one, gets no row here.
                if (!w || !platform::isWindowVisible(w)) continue;
                out << VTQuickOpenWindow{w, vtdocument::asObject(doc), VTDocumentWindowTitle::of(*doc).displayTitleForWindowOrList(), vtdocument::fileURLOf(*doc)};
            }
            return out;
        };
    if (!s.tabGroupWindows)
        s.tabGroupWindows = [](QWidget* window) {
            platform::WindowTabGroup* group = platform::WindowTabGroup::tabGroupForWindow(window);
            // A window outside any tab group gives an empty list, which collectDocuments treats as
            // a single window.
            return group ? group->windows() : QList<QWidget*>();
        };
    if (!s.recentDocumentURLs) s.recentDocumentURLs = [] { return VTDocumentController::shared().recentDocumentURLs(); };
    if (!s.isOpenableRecentDocumentURL) s.isOpenableRecentDocumentURL = &VTDocumentController::isOpenableRecentDocumentURL;
    if (!s.openURL)
        s.openURL = [](const QUrl& url, std::function<void(const QString&)> done) {
            VTDocumentController::shared().openDocumentWithContentsOfURL(
                url, true, [done](MarkdownDocument*, bool, const VTError& error) {
                    // Success is reported as an empty string, which is what the callback in
                    // triggerOptionAtIndex tests for.
                    done(error ? error.message : QString());
                });
        };
    if (!s.runOpenPanel) s.runOpenPanel = [] { VTDocumentController::shared().openDocument(); };
    if (!s.activateWindow) s.activateWindow = [](QWidget* w) { platform::makeKeyAndOrderFront(w); };
    return s;
}

}  // namespace

TabQuickOpenPanelController::TabQuickOpenPanelController(VTQuickOpenSource source)
    : VTQuickPanel(QStringLiteral("Quick Open"), tr_("Search open documents\u2026")),
      m_source(withDefaults(std::move(source))) {
    QTableWidget* table = tableView();
    table->setColumnCount(1);
    // Stops the header from resizing rows, since reloadTable gives each row its own height.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    collectDocuments();
}

QString TabQuickOpenPanelController::pathWithTilde(const QString& path) {
    if (path.isEmpty()) return QString();
    const QString home = QDir::homePath();
    if (!home.isEmpty() && path.startsWith(home)) {
        QString rest = path.mid(home.size());
        // The format below supplies its own slash. With the home folder /home/u,
        // "/home/u/notes/a.md" becomes "~/notes/a.md", and the folder itself becomes "~/".
        if (rest.startsWith(u'/')) rest.remove(0, 1);
        return QStringLiteral("~/%1").arg(rest);
    }
    return path;
}

// Rebuilds the list in a fixed order: tab groups, single windows, recent documents, then the row
// for opening something else. It also resets the filter and selects the first row.
void TabQuickOpenPanelController::collectDocuments() {
    QList<VTQuickOpenWindow> windows = m_source.openWindows();
    QSet<QUrl> openURLs;
    // This list keeps the order given by the source, which the hash used for lookup doesn't
    // preserve.
    QList<QWidget*> visible;
    QHash<QWidget*, VTQuickOpenWindow> byWindow;
    for (const VTQuickOpenWindow& w : windows) {
        // Recorded before the duplicate check, so when two entries share a window, the second
        // one's file is still kept out of the recent rows.
        if (!w.fileURL.isEmpty()) openURLs.insert(w.fileURL);
        if (w.window && !byWindow.contains(w.window)) {
            visible << w.window;
            byWindow.insert(w.window, w);
        }
    }
    QList<QList<QWidget*>> groups;
    QList<QWidget*> singles;
    QSet<QWidget*> placed;
    for (QWidget* w : visible) {
        if (placed.contains(w)) continue;
        // Tabs are gathered at the first member met. With windows A, B, C and A tabbed with C, the
        // rows become A, C, B.
        const QList<QWidget*> tabs = m_source.tabGroupWindows(w);
        if (tabs.size() >= 2) {
            QList<QWidget*> group;
            for (QWidget* t : tabs)
                if (visible.contains(t) && !placed.contains(t)) {
                    // Only tabs that the source also reported are listed, and the placed set keeps
                    // each window to one row.
                    group << t;
                    placed.insert(t);
                }
            if (!group.isEmpty()) groups << group;
        } else {
            singles << w;
            placed.insert(w);
        }
    }
    QList<VTTabQuickOpenOption> rows;
    auto windowRow = [&](QWidget* w, const QString& subtitle) {
        const VTQuickOpenWindow& info = byWindow[w];
        VTTabQuickOpenOption o;
        o.document = info.document;
        o.window = w;
        // A remote document has no local path, so the path part of its URL is shown and searched.
        o.filePath = info.fileURL.isLocalFile() ? info.fileURL.toLocalFile() : info.fileURL.path();
        o.title = info.title.isEmpty() ? tr_("Untitled") : info.title;
        o.windowTitle = subtitle;
        o.icon = textIcon();
        o.optionType = VTTabQuickOpenOptionTypeWindow;
        rows << o;
    };
    for (const QList<QWidget*>& group : groups) {
        // The placeholder is part of the translated text, so it is replaced after the lookup. The
        // number counts the tabs listed, so three give "Window with 3 tabs".
        const QString subtitle = tr_("Window with %lu tabs").replace(QStringLiteral("%lu"), QString::number(group.size()));
        for (QWidget* w : group) windowRow(w, subtitle);
    }
    for (QWidget* w : singles) windowRow(w, tr_("Window"));
    // Taken before recent rows are added: the header is only wanted when it separates windows
    // above from recent documents below.
    const bool hadWindows = !rows.isEmpty();
    QList<VTTabQuickOpenOption> recents;
    for (const QUrl& url : m_source.recentDocumentURLs()) {
        // The limit counts accepted rows, so files already open or not openable don't use up
        // places.
        if (recents.size() >= kMaximumRecentRows) break;
        if (openURLs.contains(url) || !m_source.isOpenableRecentDocumentURL(url)) continue;
        VTTabQuickOpenOption o;
        o.fileURL = url;
        o.filePath = url.toLocalFile();
        o.title = QFileInfo(o.filePath).fileName();
        o.windowTitle = tr_("Recent");
        o.icon = textIcon();
        o.optionType = VTTabQuickOpenOptionTypeRecentDocument;
        recents << o;
    }
    if (hadWindows && !recents.isEmpty()) {
        VTTabQuickOpenOption header;
        header.title = tr_("Recent Documents");
        header.optionType = VTTabQuickOpenOptionTypeSeparator;
        rows << header;
    }
    rows << recents;
    // This row is appended unconditionally and kept by searchTextChanged, so the list isn't empty
    // once documents have been collected.
    VTTabQuickOpenOption other;
    other.title = tr_("Open Other\u2026");
    other.windowTitle = tr_("Open a file or folder");
    other.icon = folderIcon();
    other.optionType = VTTabQuickOpenOptionTypeOpenOther;
    rows << other;
    m_all = rows;
    m_filtered = rows;
    reloadTable();
    updateSelection(0);
}

// Answers false for a row outside the list, so callers that index with the row must check its
// range themselves.
bool TabQuickOpenPanelController::isHeader(qint64 row) const {
    return row >= 0 && row < m_filtered.size() &&
           m_filtered.at(row).optionType == VTTabQuickOpenOptionTypeSeparator;
}

QString TabQuickOpenPanelController::subtitleForRow(int row) const {
    if (row < 0 || row >= m_filtered.size()) return QString();
    const VTTabQuickOpenOption& o = m_filtered.at(row);
    if (o.optionType == VTTabQuickOpenOptionTypeSeparator) return QString();
    // An untitled document has no path and keeps its description even while Ctrl is held.
    if (m_commandKeyPressed && !o.filePath.isEmpty() && o.optionType != VTTabQuickOpenOptionTypeOpenOther)
        return pathWithTilde(o.filePath);
    return o.windowTitle;
}

void TabQuickOpenPanelController::reloadTable() {
    QTableWidget* table = tableView();
    const QSignalBlocker block(table);
    table->clearContents();
    table->setRowCount(int(m_filtered.size()));
    for (int row = 0; row < m_filtered.size(); ++row) {
        const VTTabQuickOpenOption& o = m_filtered.at(row);
        const bool header = o.optionType == VTTabQuickOpenOptionTypeSeparator;
        auto* item = new QTableWidgetItem(o.icon, o.title);
        item->setData(kVTSubtitleRole, subtitleForRow(row));
        item->setData(kVTBoldRole, o.optionType == VTTabQuickOpenOptionTypeOpenOther);
        // Leaving out the selectable flag keeps the table itself from selecting a header.
        if (header) item->setFlags(Qt::ItemIsEnabled);
        table->setItem(row, 0, item);
        table->setRowHeight(row, header ? 24 : 40);
    }
}

void TabQuickOpenPanelController::setCommandKeyPressed(bool pressed, bool reload) {
    // Auto-repeated Ctrl presses arrive with the same state and would otherwise rebuild the table
    // each time.
    if (pressed == m_commandKeyPressed) return;
    m_commandKeyPressed = pressed;
    if (!reload) return;
    reloadTable();
    // The rebuild doesn't change m_filtered, so the same row number still means the same entry.
    // Signals are blocked because nothing has really been chosen anew.
    if (selectedRow() >= 0 && selectedRow() < m_filtered.size()) {
        const QSignalBlocker block(tableView());
        tableView()->selectRow(int(selectedRow()));
    }
}

void TabQuickOpenPanelController::presentForWindow(QWidget* window) {
    // Collected again at each showing, since windows and recent files may have changed since the
    // last one.
    collectDocuments();
    presentPanel(window ? window->window() : nullptr);
}

void TabQuickOpenPanelController::dismiss() {
    hidePanel();
}

void TabQuickOpenPanelController::searchTextChanged(const QString& text) {
    const QString q = text.toLower();
    if (q.isEmpty()) {
        m_filtered = m_all;
    } else {
        QList<VTTabQuickOpenOption> out;
        std::optional<VTTabQuickOpenOption> other;
        for (const VTTabQuickOpenOption& o : m_all) {
            // Results are one flat list, so the header is dropped. Clearing the query restores it
            // from m_all.
            if (o.optionType == VTTabQuickOpenOptionTypeSeparator) continue;
            if (o.optionType == VTTabQuickOpenOptionTypeOpenOther) {
                // Set aside and added last whatever the query is: a text that matches nothing
                // still leaves this one row.
                other = o;
                continue;
            }
            if (o.title.toLower().contains(q) || o.filePath.toLower().contains(q)) out << o;
        }
        if (other) out << *other;
        m_filtered = out;
    }
    reloadTable();
    updateSelection(0);
}

// Moves to row r or the nearest sensible row that isn't a header. r may lie outside the list, as
// when stepping up from the first row.
void TabQuickOpenPanelController::updateSelection(qint64 r) {
    const qint64 n = m_filtered.size();
    if (n == 0) return showSelectedRow(-1);
    // Headers are skipped in the direction of travel. With a header at row 1, going from 0 to 1
    // lands on 2, and going from 2 to 1 lands on 0.
    const int dir = r > selectedRow() ? 1 : -1;
    qint64 i = r;
    while (i >= 0 && i < n && isHeader(i)) i += dir;
    qint64 chosen = -1;
    if (i >= 0 && i < n) {
        chosen = i;
    } else if (i >= n) {
        // Running off the end stays on the last usable row instead of wrapping round.
        for (qint64 j = n - 1; j >= 0; --j)
            if (!isHeader(j)) {
                chosen = j;
                break;
            }
    }
    // Reached when the walk ran off the top, so the first usable row is taken. If there is none,
    // -1 clears the selection.
    if (chosen < 0)
        for (qint64 j = 0; j < n; ++j)
            if (!isHeader(j)) {
                chosen = j;
                break;
            }
    showSelectedRow(chosen);
}

bool TabQuickOpenPanelController::rowIsHighlightable(int row) const {
    return !isHeader(row);
}

bool TabQuickOpenPanelController::rowIsHighlighted(int row) const {
    return !isHeader(row) && VTQuickPanel::rowIsHighlighted(row);
}

void TabQuickOpenPanelController::rowClicked(int row) {
    if (row >= 0 && row < m_filtered.size() && !isHeader(row)) triggerOptionAtIndex(row);
}

bool TabQuickOpenPanelController::handleKeyRelease(QKeyEvent* e) {
    // Puts the descriptions back as soon as Ctrl is let go.
    if (e->key() == Qt::Key_Control) setCommandKeyPressed(false, true);
    return false;
}

bool TabQuickOpenPanelController::handleKeyEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Control) {
        setCommandKeyPressed(true, true);
        return false;
    }
    const Qt::KeyboardModifiers mods = e->modifiers();
    // Brings the flag in line with the event's modifiers in case a Ctrl press or release went to
    // another window. This call doesn't redraw.
    setCommandKeyPressed(mods.testFlag(Qt::ControlModifier), false);
    int key = e->key();
    // Turning Ctrl-P and Ctrl-N into arrow keys sends them through the same handling as real
    // arrows.
    if (mods.testFlag(Qt::ControlModifier) && !mods.testFlag(Qt::AltModifier) && !mods.testFlag(Qt::MetaModifier)) {
        if (key == Qt::Key_P) key = Qt::Key_Up;
        else if (key == Qt::Key_N) key = Qt::Key_Down;
    }
    if (const std::optional<bool> handled = handleArrowsAndReturn(key)) return *handled;
    if (key == Qt::Key_Escape) {
        dismiss();
        return true;
    }
    return false;
}

void TabQuickOpenPanelController::triggerOptionAtIndex(qint64 index) {
    if (index < 0 || index >= m_filtered.size() || isHeader(index)) return;
    // A copy, because the calls below may lead to the list being rebuilt while the entry is still
    // in use.
    const VTTabQuickOpenOption o = m_filtered.at(index);
    switch (o.optionType) {
    case VTTabQuickOpenOptionTypeOpenOther: {
        dismiss();
        auto run = m_source.runOpenPanel;
        // Starts after the palette has closed. The function is copied and the timer bound to the
        // application, so neither needs this panel.
        QTimer::singleShot(0, qApp, [run] { run(); });
        return;
    }
    case VTTabQuickOpenOptionTypeRecentDocument:
        if (o.fileURL.isEmpty()) return;
        // The callback captures nothing from the panel, so it may run long after the panel has
        // closed. A failure is only logged.
        m_source.openURL(o.fileURL, [](const QString& error) {
            if (!error.isEmpty()) DDLogError(QStringLiteral("Error opening recent document: %1").arg(error));
        });
        dismiss();
        return;
    default:
        // With no window to activate, the palette stays open.
        if (!o.window) return;
        m_source.activateWindow(o.window);
        dismiss();
        return;
    }
}
