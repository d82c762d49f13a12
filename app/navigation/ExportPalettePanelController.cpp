/*
 * Builds export options from a bar's buttons, ranks them against the typed query and runs the
 * chosen one on the target document. The full list stays in m_all, and each search refilters it
 * into m_filtered, whose row numbers the table, the clicks and the keys share. Triggering a row
 * marks it in m_activatedRow, redraws, starts the export from a zero timer and dismisses the panel
 * after a further delay. The target's functions take precedence, with the document's own slots as
 * the fallback. Because the work is deferred, both controller and document are held through
 * QPointer.
 */
#include "app/navigation/ExportPalettePanelController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>

namespace {

// Lower-cases and drops digits, spaces and punctuation, so that "E-Pub" and "epub" compare as
// equal.
QString lettersOnly(const QString& s) {
    QString out;
    for (QChar c : s.toLower())
        if (c.isLetter()) out += c;
    return out;
}

// Takes the first letter of each unbroken run of letters, in lower case. Any non-letter ends a
// run, not just a space: "Rich Text" gives "rt" and "e-book" gives "eb".
QString initialsOf(const QString& s) {
    QString out;
    bool inRun = false;
    for (QChar c : s.toLower()) {
        if (c.isLetter()) {
            if (!inRun) out += c;
            inRun = true;
        } else {
            inRun = false;
        }
    }
    return out;
}

// Tells whether the characters of s occur in h in the same order, gaps allowed: "hml" is found in
// "html", "hlm" is not.
bool isSubsequence(const QString& s, const QString& h) {
    if (s.isEmpty()) return true;
    if (h.isEmpty()) return false;
    qsizetype at = 0;
    for (QChar c : s) {
        at = h.indexOf(c, at);
        if (at < 0) return false;
        // Stepping past the match stops one character of h from serving twice, so "ll" needs two
        // l's.
        ++at;
    }
    return true;
}

QStringList wordsOf(const QString& s) {
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    return s.split(whiteSpace, Qt::SkipEmptyParts);
}

// A C++ method name can't hold a colon, so the command "saveODT:" is looked up and invoked as
// "saveODT".
QByteArray slotName(const QString& action) {
    QString name = action;
    if (name.endsWith(u':')) name.chop(1);
    return name.toLatin1();
}

// Accepts only a method without parameters, because the callers invoke it by name with no
// arguments. The method count includes inherited ones, so a slot of a base class is found too.
bool hasSlot(const QObject* object, const QByteArray& name) {
    if (!object || name.isEmpty()) return false;
    const QMetaObject* meta = object->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        if (m.name() == name && m.parameterCount() == 0) return true;
    }
    return false;
}

}  // namespace

// Shortens a button's text to the format name: "Export PDF File" becomes "PDF". A bare "Export"
// names no format and gives an empty title.
QString VTExportPaletteDisplayTitle(const QString& title) {
    QString t = title.trimmed();
    if (t.isEmpty()) return QString();
    if (t.toLower() == u"export") return QString();
    // The prefix is seven characters long with its space, so a word that merely starts with
    // "export" is left alone.
    if (t.toLower().startsWith(QStringLiteral("export "))) t = t.mid(7).trimmed();
    // The leading space in each ending keeps a title that is just "File". At most one ending is
    // removed.
    for (const char* ending : {" file", " files", " document", " documents"}) {
        const QString e = QString::fromLatin1(ending);
        if (t.toLower().endsWith(e)) {
            t = t.left(t.size() - e.size()).trimmed();
            break;
        }
    }
    if (t.toLower() == u"opendocument") return QStringLiteral("ODT");
    return t;
}

// Returns the best score of title and keywords, where 0 means no match. The tiers run from 1000
// for an exact keyword, through 900 for a whole title word and 800 for a piece of the title, down
// to 100 for letters scattered over the title.
qint64 VTExportPaletteMatchScore(const VTExportOption& option, const QString& query) {
    const QString q = query.trimmed().toLower();
    if (q.isEmpty()) return 800;
    qint64 ts = 0;
    if (!option.title.isEmpty()) {
        const QString tl = option.title.toLower();
        const QStringList words = wordsOf(tl);
        if (std::any_of(words.cbegin(), words.cend(), [&q](const QString& w) { return w == q; }))
            ts = 900;
        else if (tl.contains(q))
            ts = 800;
        const QString lq = lettersOnly(q);
        // A query without letters, such as "12", has nothing for the letter tests to compare, so
        // it gives any non-empty title at least 800.
        if (lq.isEmpty()) {
            ts = std::max<qint64>(ts, 800);
        } else {
            // For "Rich Text" the query "rt" is no substring, but it equals the initials "rt" and
            // scores 500.
            const QString initials = initialsOf(option.title);
            if (initials.startsWith(lq))
                ts = std::max<qint64>(ts, 500);
            else if (isSubsequence(lq, initials))
                ts = std::max<qint64>(ts, 450);
            // Comparing letters within one word finds "epub" in "E-Pub" for 750, although the raw
            // title doesn't contain it.
            for (const QString& w : words) {
                const QString lw = lettersOnly(w);
                if (lw.contains(lq))
                    ts = std::max<qint64>(ts, 750);
                else if (isSubsequence(lq, lw))
                    ts = std::max<qint64>(ts, 300);
            }
            // Matches across word borders need three letters, since one or two would hit nearly
            // any title. In "Rich Text", "chte" scores 700 through "richtext", while the scattered
            // "rtx" gets 100.
            if (lq.size() >= 3) {
                const QString lt = lettersOnly(tl);
                if (lt.contains(lq))
                    ts = std::max<qint64>(ts, 700);
                else if (isSubsequence(lq, lt) || isSubsequence(q, tl))
                    ts = std::max<qint64>(ts, 100);
            }
        }
    }
    qint64 ks = 0;
    for (const QString& keyword : option.keywords) {
        const QString k = keyword.toLower();
        // Every string contains the empty string, so an empty keyword would otherwise score 920
        // for any query.
        if (k.isEmpty()) continue;
        // Both directions count in the weaker test: "mm" lies within "mmd", and "md file" contains
        // "md". A later partial hit can't lower an exact 1000.
        if (k == q)
            ks = 1000;
        else if (k.contains(q) || q.contains(k))
            ks = std::max<qint64>(ks, 920);
    }
    return std::max(ks, ts);
}

VTExportOptionList VTExportPaletteFilteredOptions(const VTExportOptionList& options, const QString& query) {
    const QString q = query.trimmed();
    // With no query the options keep their given order instead of being ranked.
    if (q.isEmpty()) return options;
    struct Scored {
        qint64 score;
        qsizetype index;
    };
    std::vector<Scored> kept;
    for (qsizetype i = 0; i < options.size(); ++i) {
        const qint64 s = VTExportPaletteMatchScore(options.at(i), q);
        if (s != 0) kept.push_back({s, i});
    }
    // Higher scores come first, and equal scores keep the order of the full list through the saved
    // index.
    std::stable_sort(kept.begin(), kept.end(), [](const Scored& a, const Scored& b) {
        return a.score != b.score ? a.score > b.score : a.index < b.index;
    });
    VTExportOptionList out;
    for (const Scored& s : kept) out << options.at(s.index);
    return out;
}

VTExportOptionList VTExportPaletteOptionsFromButtons(const QList<QAbstractButton*>& buttons) {
    QList<QAbstractButton*> sorted;
    for (QAbstractButton* b : buttons)
        if (b) sorted << b;
    // Positions are mapped to the window because buttons may sit in different parents, whose own
    // coordinates can't be compared. Null buttons must be gone by now, as the comparison
    // dereferences both sides.
    std::stable_sort(sorted.begin(), sorted.end(), [](QAbstractButton* a, QAbstractButton* b) {
        const QPoint pa = a->mapTo(a->window(), QPoint()), pb = b->mapTo(b->window(), QPoint());
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    VTExportOptionList out;
    for (QAbstractButton* b : sorted) {
        VTExportOption o;
        o.icon = b->icon();
        o.title = VTExportPaletteDisplayTitle(b->text().isEmpty() ? b->toolTip() : b->text());
        o.action = b->objectName().isEmpty() ? b->property("vtAction").toString() : b->objectName();
        // The keywords hang on the command, not on the title, so a reworded button is still found
        // by "md" or "odt".
        if (o.action == u"saveMarkdown:")
            o.keywords = {QStringLiteral("md"), QStringLiteral("mmd")};
        else if (o.action == u"saveTextBundle:")
            o.keywords = {QStringLiteral("tb"), QStringLiteral("tp"), QStringLiteral("textpack")};
        else if (o.action == u"saveODT:")
            o.keywords = {QStringLiteral("odt"), QStringLiteral("opendocument")};
        // The size is read before the append: the first option gets Ctrl+0, the tenth Ctrl+9, and
        // later ones have no shortcut.
        if (out.size() < 10) o.shortcutDisplay = QStringLiteral("Ctrl+%1").arg(out.size());
        out << o;
    }
    return out;
}

ExportPalettePanelController::ExportPalettePanelController()
    : VTQuickPanel(QStringLiteral("Export Palette"), QStringLiteral("Search exports\u2026")) {
    QTableWidget* table = tableView();
    table->setColumnCount(2);
    table->verticalHeader()->setDefaultSectionSize(36);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    table->horizontalHeader()->resizeSection(1, 72);
}

void ExportPalettePanelController::setExportOptions(const VTExportOptionList& options) {
    m_all = options;
    m_filtered = m_all;
    // Must be reset before reloadTable, which would otherwise draw the busy mark on a row of the
    // new list.
    m_activatedRow = -1;
    reloadTable();
    updateSelection(0);
}

void ExportPalettePanelController::presentForWindow(QWidget* window) {
    if (!window) return;
    presentPanel(window->window());
}

// Hides the panel before telling the document, so its handler runs with the palette already
// closed. If the document has been destroyed, nobody is notified.
void ExportPalettePanelController::dismiss() {
    m_activatedRow = -1;
    hidePanel();
    QObject* doc = m_target.document;
    if (!doc) return;
    if (m_target.didDismiss)
        m_target.didDismiss(doc);
    else if (hasSlot(doc, "exportPaletteDidDismissByUser"))
        QMetaObject::invokeMethod(doc, "exportPaletteDidDismissByUser");
}

void ExportPalettePanelController::searchTextChanged(const QString& text) {
    m_filtered = VTExportPaletteFilteredOptions(m_all, text);
    reloadTable();
    updateSelection(0);
}

void ExportPalettePanelController::reloadTable() {
    QTableWidget* table = tableView();
    // Keeps the table from emitting signals while its rows are half replaced.
    const QSignalBlocker block(table);
    table->clearContents();
    table->setRowCount(int(m_filtered.size()));
    for (int row = 0; row < m_filtered.size(); ++row) {
        const VTExportOption& o = m_filtered.at(row);
        auto* title = new QTableWidgetItem(o.icon, o.title);
        table->setItem(row, 0, title);
        // While its export starts, a row shows a busy mark in place of its shortcut.
        auto* shortcut = new QTableWidgetItem(row == m_activatedRow ? QStringLiteral("\u2026") : o.shortcutDisplay);
        shortcut->setData(Qt::TextAlignmentRole, int(Qt::AlignRight | Qt::AlignVCenter));
        // Gives assistive tools a word to read where the screen shows only an ellipsis.
        shortcut->setData(Qt::AccessibleTextRole, row == m_activatedRow ? QStringLiteral("Exporting") : o.shortcutDisplay);
        table->setItem(row, 1, shortcut);
    }
}

// The row being exported stays highlighted even if the selection is elsewhere. The idle value -1
// equals no row.
bool ExportPalettePanelController::rowIsHighlighted(int row) const {
    return VTQuickPanel::rowIsHighlighted(row) || row == m_activatedRow;
}

void ExportPalettePanelController::rowClicked(int row) {
    if (row >= 0 && row < m_filtered.size()) triggerOptionAtIndex(row);
}

bool ExportPalettePanelController::handleKeyEvent(QKeyEvent* e) {
    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool ctrl = mods.testFlag(Qt::ControlModifier);
    if (ctrl && e->key() >= Qt::Key_0 && e->key() <= Qt::Key_9) {
        const int digit = e->key() - Qt::Key_0;
        // A digit beyond the last row isn't consumed here and goes on to the checks below.
        if (digit < m_filtered.size()) {
            triggerOptionAtIndex(digit);
            return true;
        }
    }
    if (ctrl && !mods.testFlag(Qt::AltModifier)) {
        if (e->key() == Qt::Key_P) {
            updateSelection(selectedRow() - 1);
            return true;
        }
        if (e->key() == Qt::Key_N) {
            updateSelection(selectedRow() + 1);
            return true;
        }
    }
    // An empty result means the key wasn't one of these. Any value, false included, ends the
    // handling.
    if (const std::optional<bool> handled = handleArrowsAndReturn(e->key())) return *handled;
    if (e->key() == Qt::Key_Escape) {
        dismiss();
        return true;
    }
    return false;
}

void ExportPalettePanelController::triggerOptionAtIndex(qint64 index) {
    if (index < 0 || index >= m_filtered.size()) return;
    m_activatedRow = index;
    reloadTable();
    refreshRowAppearance();
    // The option is copied because the list may be refiltered or replaced before the timers run.
    const VTExportOption option = m_filtered.at(index);
    QObject* doc = m_target.document;
    const bool has = doc && !option.action.isEmpty() &&
                     (m_target.hasAction ? m_target.hasAction(doc, option.action)
                                         : hasSlot(doc, slotName(option.action)));
    // With no document, no command or no handler for it, the palette closes at once without the
    // busy delay.
    if (!has) {
        dismiss();
        return;
    }
    QPointer<ExportPalettePanelController> self = this;
    QPointer<QObject> document = doc;
    // Returning to the event loop first gives the busy row a chance to be painted before an export
    // that may block.
    QTimer::singleShot(0, this, [self, document, option] {
        if (!self) return;
        if (document) {
            if (self->m_target.performAction)
                self->m_target.performAction(document, option.action);
            else
                QMetaObject::invokeMethod(document, slotName(option.action).constData());
        }
        // The delay starts when the action call returns, so time spent inside it isn't counted. If
        // the document vanished, the export is skipped but the panel still closes.
        QTimer::singleShot(kDismissDelayMs, self, [self] {
            if (self) self->dismiss();
        });
    });
}
