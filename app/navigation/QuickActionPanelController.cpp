/*
 * Shows the collected commands in a searchable table and routes each key either to the palette or
 * to the window beneath it. The collector orders the list for each query, and m_filtered holds the
 * result that row numbers refer to. Running a command and passing on a Ctrl key follow one
 * pattern: copy what is needed, hide the panel, then act from a zero timer. Those timers are bound
 * to the application and guard their targets with QPointer, so they don't depend on the palette
 * still existing.
 */
#include "app/navigation/QuickActionPanelController.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kShortcutColumnWidth = 72;

// Masking to four modifiers ignores others such as the keypad flag, while Alt or Meta held as well
// makes the comparison fail.
bool isDefaultPaletteShortcut(const QKeyEvent* e) {
    return e->key() == Qt::Key_P &&
           (e->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier)) ==
               (Qt::ControlModifier | Qt::ShiftModifier);
}

// The character of the key as it is without modifiers, folded to upper case.
QChar plainUpperKey(const QKeyEvent* e) {
    // Works from the key code because with Ctrl held the event's text is usually a control
    // character rather than the letter. Other keys give a null QChar, which equals no letter.
    if (e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z) return QChar(u'A' + (e->key() - Qt::Key_A));
    return QChar();
}

}  // namespace

void VTDeliverKeyToWindow(QWidget* window, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    if (!window) return;
    // Wraps the single key press as a sequence for comparison. Only an exact match counts, so a
    // shortcut of several strokes isn't triggered by its first one.
    const QKeySequence wanted(QKeyCombination(modifiers, Qt::Key(key)));
    // The search goes through all descendants of the window and the first match wins.
    for (QAction* action : window->findChildren<QAction*>()) {
        // A disabled action doesn't swallow the key: if nothing else matches, the focus widget
        // receives it.
        if (!action->isEnabled()) continue;
        for (const QKeySequence& s : action->shortcuts())
            if (s.matches(wanted) == QKeySequence::ExactMatch) {
                action->trigger();
                return;
            }
    }
    QWidget* target = window->focusWidget() ? window->focusWidget() : window;
    // The event queue takes ownership of both events and deletes them after delivery. Press is
    // posted before release to keep their natural order.
    QApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, modifiers, text));
    QApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, key, modifiers, text));
}

QuickActionPanelController::QuickActionPanelController(VTQuickActionPaletteHost host)
    : VTQuickPanel(QStringLiteral("Command Palette"),
                   VTQuickActionCollector::quickPanelsString(QStringLiteral("Search actions\u2026"))),
      m_hostServices(std::move(host)) {
    QTableWidget* table = tableView();
    table->setColumnCount(2);
    table->verticalHeader()->setDefaultSectionSize(44);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    table->horizontalHeader()->resizeSection(1, kShortcutColumnWidth);
}

void QuickActionPanelController::setQuickActions(const VTQuickActionList& actions) {
    m_all = actions;
    m_filtered = VTQuickActionCollector::displayOrderedQuickActions(m_all, QString());
    // Without the blocker, clear() would announce a text change and the list just built for an
    // empty query could be built again.
    const QSignalBlocker block(searchField());
    searchField()->clear();
    reloadTable();
    updateSelection(0);
}

// Remembers the top-level window that later receives resent keys. A null window still shows the
// panel, but then resent keys go nowhere.
void QuickActionPanelController::presentForWindow(QWidget* window) {
    m_host = window ? window->window() : nullptr;
    presentPanel(m_host);
}

void QuickActionPanelController::dismiss() {
    hidePanel();
}

void QuickActionPanelController::searchTextChanged(const QString& text) {
    // Starts from m_all on each change, so deleting characters brings back commands that a longer
    // query had removed.
    m_filtered = VTQuickActionCollector::displayOrderedQuickActions(m_all, text.toLower());
    reloadTable();
    updateSelection(0);
}

void QuickActionPanelController::reloadTable() {
    QTableWidget* table = tableView();
    const QSignalBlocker block(table);
    table->clearContents();
    table->setRowCount(int(m_filtered.size()));
    for (int row = 0; row < m_filtered.size(); ++row) {
        const VTQuickAction& a = m_filtered.at(row);
        auto* title = new QTableWidgetItem(a.title);
        title->setData(kVTSubtitleRole, a.breadcrumb);
        title->setData(Qt::AccessibleTextRole, a.title);
        table->setItem(row, 0, title);
        auto* shortcut = new QTableWidgetItem(a.shortcutDisplay);
        shortcut->setData(Qt::TextAlignmentRole, int(Qt::AlignRight | Qt::AlignVCenter));
        table->setItem(row, 1, shortcut);
    }
    // Keys are spelt out here ("Ctrl+Shift+}"), wider than symbols: the column takes the
    // widest of them, so that none is cut.
    int widest = kShortcutColumnWidth;
    const QFontMetrics metrics(table->font());
    // With a focus margin of 2 this is 2 * (2 + 1) + 8 = 14. A 90-pixel shortcut then needs 104,
    // while a 50-pixel one needs 64 and leaves the default 72 in force.
    const int margins = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1) + 8;
    for (const VTQuickAction& a : m_filtered)
        widest = std::max(widest, metrics.horizontalAdvance(a.shortcutDisplay) + margins);
    // The width is worked out afresh from the rows shown, so the column also narrows again once a
    // long shortcut is filtered out.
    table->horizontalHeader()->resizeSection(1, widest);
}

void QuickActionPanelController::rowClicked(int row) {
    if (row >= 0 && row < m_filtered.size()) triggerOptionAtIndex(row);
}

// The order of the checks matters, as several of them accept the same keys. Returning true
// consumes the key, and false leaves it unhandled here.
bool QuickActionPanelController::handleKeyEvent(QKeyEvent* e) {
    // A modifier pressed on its own is no command yet.
    switch (e->key()) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
        return false;
    default:
        break;
    }
    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool ctrl = mods.testFlag(Qt::ControlModifier);
    if (e->key() == Qt::Key_Escape) {
        dismiss();
        return true;
    }
    // Must precede the Ctrl-P move: that test ignores Shift, so Ctrl+Shift+P would step the
    // selection up instead of closing the palette.
    const bool own = m_hostServices.isPaletteShortcut ? m_hostServices.isPaletteShortcut(e)
                                                      : isDefaultPaletteShortcut(e);
    if (own) {
        dismiss();
        return true;
    }
    // Ctrl is this platform's command key, so the Ctrl-P and Ctrl-N moves come before the rule
    // that hands every other Ctrl key to the window beneath.
    if (ctrl && !mods.testFlag(Qt::AltModifier)) {
        const QChar c = plainUpperKey(e);
        if (c == u'P') {
            updateSelection(selectedRow() - 1);
            return true;
        }
        if (c == u'N') {
            updateSelection(selectedRow() + 1);
            return true;
        }
    }
    // Takes in Ctrl+Alt combinations too, even with P or N. Each of these closes the palette, so
    // Ctrl shortcuts act on the window and not on the search field.
    if (ctrl) {
        resendToHost(e);
        return true;
    }
    return handleArrowsAndReturn(e->key()).value_or(false);
}

// Copies the key data out of the event, which won't outlive its handler, and delivers it once the
// palette is hidden.
void QuickActionPanelController::resendToHost(const QKeyEvent* e) {
    QPointer<QWidget> host = m_host;
    const int key = e->key();
    const Qt::KeyboardModifiers mods = e->modifiers();
    const QString text = e->text();
    dismiss();
    QTimer::singleShot(0, qApp, [host, key, mods, text] {
        if (host) VTDeliverKeyToWindow(host, key, mods, text);
    });
}

void QuickActionPanelController::triggerOptionAtIndex(qint64 index) {
    if (index < 0 || index >= m_filtered.size()) return;
    const VTQuickAction action = m_filtered.at(index);
    // Use is recorded before it is known whether the command can run, so a choice without an
    // available target counts as well.
    VTQuickActionCollector::recordQuickActionUsed(action);
    if (!action.previewJavaScript.isEmpty()) {
        dismiss();
        // The document is asked for at the moment of the choice, after hiding, and guarded again
        // because it may close before the timer fires.
        QObject* doc = m_hostServices.currentDocument ? m_hostServices.currentDocument() : nullptr;
        if (doc && m_hostServices.runScript) {
            QPointer<QObject> document = doc;
            auto run = m_hostServices.runScript;
            const QString script = action.previewJavaScript;
            QTimer::singleShot(0, qApp, [document, run, script] {
                if (document) run(document, script);
            });
        }
        // A script command ends here even without a document or a runner and never falls through
        // to its menu item.
        return;
    }
    // A menu item without a selector isn't triggered, and choosing it merely closes the palette.
    if (action.sourceMenuItem && !VTQuickActionCollector::selectorOfMenuItem(action.sourceMenuItem).isEmpty()) {
        QPointer<QAction> item = action.sourceMenuItem;
        dismiss();
        // Triggering after the panel has closed lets the command act on the window beneath. The
        // item may be deleted meanwhile, hence the check.
        QTimer::singleShot(0, qApp, [item] {
            if (item) item->trigger();
        });
        return;
    }
    dismiss();
}
