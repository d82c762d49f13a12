/*
 * Carries out the standard edit commands on whichever widget has the focus, and tells whether they
 * can be carried out now. standardEditForAction() turns an action name into a StandardEdit, which
 * the other functions take along with the focus widget. These sort the widget in the same order: a
 * line edit (also one inside a combo or spin box), a plain or rich text view, then a web view. A
 * new kind of widget therefore has to be added to all three of them. No state is kept between
 * calls.
 */
#include "platform/ui/StandardEditActions.h"
#include "platform/ui/WebView.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHash>
#include <QLineEdit>
#include <QMetaObject>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QWebEngineScript>
#include <QTextCursor>
#include <QTextEdit>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace platform {
namespace {

// A web view's focus lands on a widget of its own inside it.
QWebEngineView* webViewOf(QWidget* widget) {
    // Our web view holds the engine's view inside it.
    if (qobject_cast<WebView*>(widget)) return widget->findChild<QWebEngineView*>();
    // Climbs from the focused widget towards its window. The window itself is still tested before
    // the loop stops, so a view that is a top-level window is found too, but one beyond the window
    // is not.
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* view = qobject_cast<QWebEngineView*>(w)) return view;
        if (w->isWindow()) break;
    }
    return nullptr;
}

QWebEnginePage::WebAction webAction(StandardEdit edit) {
    switch (edit) {
    case StandardEdit::Undo: return QWebEnginePage::Undo;
    case StandardEdit::Redo: return QWebEnginePage::Redo;
    case StandardEdit::Cut: return QWebEnginePage::Cut;
    case StandardEdit::Copy: return QWebEnginePage::Copy;
    case StandardEdit::Paste: return QWebEnginePage::Paste;
    case StandardEdit::SelectAll: return QWebEnginePage::SelectAll;
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new command is not handled.
    return QWebEnginePage::NoWebAction;
}

bool clipboardHasText() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // HTML counts as text, so a clipboard holding only HTML still enables Paste.
    return data && (data->hasText() || data->hasHtml());
}

QLineEdit* lineEditOf(QWidget* widget) {
    if (auto* line = qobject_cast<QLineEdit*>(widget)) return line;
    // Null for a combo box that is not editable, which then counts as no text target at all.
    if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->lineEdit();
    // The spin box's own lineEdit() is protected, so the editor is looked up among its children.
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) return spin->findChild<QLineEdit*>();
    return nullptr;
}

// A text view may take more than its cursor's selection for Copy and Cut (an editor with
// several cursors takes each one's): it then answers hasSelectedText() and gives copy(),
// cut(), undo() and redo() slots of its own, which the meta-object finds before QTextEdit's.
bool hasSelection(QObject* text, const QTextCursor& cursor) {
    bool answer = false;
    // The lookup comes first because invokeMethod() logs a warning for a method that is not there,
    // as in an ordinary text view. The direct connection runs the method at once, so `answer` is
    // filled in on return.
    if (text->metaObject()->indexOfMethod("hasSelectedText()") >= 0 &&
        QMetaObject::invokeMethod(text, "hasSelectedText", Qt::DirectConnection,
                                  Q_RETURN_ARG(bool, answer)))
        return answer;
    return cursor.hasSelection();
}

// A template because QTextEdit and QPlainTextEdit offer the same methods but have no common base
// class that declares them.
template <typename Edit>
bool canInTextView(Edit* text, StandardEdit edit) {
    const bool writable = !text->isReadOnly();
    const bool selection = hasSelection(text, text->textCursor());
    switch (edit) {
    case StandardEdit::Undo: return writable && text->document()->isUndoAvailable();
    case StandardEdit::Redo: return writable && text->document()->isRedoAvailable();
    case StandardEdit::Cut: return writable && selection;
    // The one command besides Select All that a read-only view allows.
    case StandardEdit::Copy: return selection;
    case StandardEdit::Paste: return writable && text->canPaste();
    case StandardEdit::SelectAll: return !text->document()->isEmpty();
    }
    return false;
}

template <typename Edit>
void performInTextView(Edit* text, StandardEdit edit) {
    switch (edit) {
    // Called by name because these slots are not virtual in Qt: a direct call through Edit* would
    // run Qt's version and pass over a subclass's own.
    case StandardEdit::Undo: QMetaObject::invokeMethod(text, "undo", Qt::DirectConnection); break;
    case StandardEdit::Redo: QMetaObject::invokeMethod(text, "redo", Qt::DirectConnection); break;
    case StandardEdit::Cut: QMetaObject::invokeMethod(text, "cut", Qt::DirectConnection); break;
    case StandardEdit::Copy: QMetaObject::invokeMethod(text, "copy", Qt::DirectConnection); break;
    case StandardEdit::Paste: text->paste(); break;
    case StandardEdit::SelectAll: text->selectAll(); break;
    }
}

}  // namespace

// Looks the name up exactly, colon and case included: "selectAll:" is found, "selectAll" and
// "selectall:" are not. `edit` may be null when only the answer matters, and is left untouched for
// an unknown name.
bool standardEditForAction(const QString& action, StandardEdit* edit) {
    static const QHash<QString, StandardEdit> names = {
        {QStringLiteral("undo:"), StandardEdit::Undo},   {QStringLiteral("redo:"), StandardEdit::Redo},
        {QStringLiteral("cut:"), StandardEdit::Cut},     {QStringLiteral("copy:"), StandardEdit::Copy},
        {QStringLiteral("paste:"), StandardEdit::Paste}, {QStringLiteral("selectAll:"), StandardEdit::SelectAll},
    };
    const auto it = names.constFind(action);
    if (it == names.cend()) return false;
    if (edit) *edit = it.value();
    return true;
}

bool canPerformStandardEdit(QWidget* focus, StandardEdit edit) {
    if (!focus) return false;
    if (QLineEdit* line = lineEditOf(focus)) {
        const bool writable = !line->isReadOnly();
        switch (edit) {
        case StandardEdit::Undo: return writable && line->isUndoAvailable();
        case StandardEdit::Redo: return writable && line->isRedoAvailable();
        // Cut and Copy need the normal echo mode, so a password field offers neither, even with
        // its text selected.
        case StandardEdit::Cut: return writable && line->hasSelectedText() && line->echoMode() == QLineEdit::Normal;
        case StandardEdit::Copy: return line->hasSelectedText() && line->echoMode() == QLineEdit::Normal;
        case StandardEdit::Paste: return writable && clipboardHasText();
        case StandardEdit::SelectAll: return !line->text().isEmpty();
        }
        return false;
    }
    if (auto* text = qobject_cast<QPlainTextEdit*>(focus)) return canInTextView(text, edit);
    if (auto* text = qobject_cast<QTextEdit*>(focus)) return canInTextView(text, edit);
    if (QWebEngineView* view = webViewOf(focus)) {
        // The page alone knows whether its focused element can be edited; a command it cannot
        // take does nothing there. What needs a selection waits for one.
        if (!view->page()) return false;
        // Asks about the page's selection only. For Cut this does not tell whether the selected
        // text can be edited.
        if (edit == StandardEdit::Copy || edit == StandardEdit::Cut) return view->page()->hasSelection();
        if (edit == StandardEdit::Paste) return clipboardHasText();
        // Undo, Redo and Select All are thus always offered for a web view that has a page.
        return true;
    }
    return false;
}

// Asks about the kind of widget, not its state: an empty, read-only line edit takes standard edits
// even though canPerformStandardEdit() refuses each of them.
bool takesStandardEdits(QWidget* focus) {
    return focus && (lineEditOf(focus) || qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
                     webViewOf(focus));
}

// True means that a widget of a known kind was given the command, not that anything changed: Undo
// with nothing to undo returns true as well. canPerformStandardEdit() is not consulted here, so a
// caller that cares has to ask it first.
bool performStandardEdit(QWidget* focus, StandardEdit edit) {
    if (!focus) return false;
    if (QLineEdit* line = lineEditOf(focus)) {
        switch (edit) {
        case StandardEdit::Undo: line->undo(); break;
        case StandardEdit::Redo: line->redo(); break;
        case StandardEdit::Cut: line->cut(); break;
        case StandardEdit::Copy: line->copy(); break;
        case StandardEdit::Paste: line->paste(); break;
        case StandardEdit::SelectAll: line->selectAll(); break;
        }
        return true;
    }
    if (auto* text = qobject_cast<QPlainTextEdit*>(focus)) {
        performInTextView(text, edit);
        return true;
    }
    if (auto* text = qobject_cast<QTextEdit*>(focus)) {
        performInTextView(text, edit);
        return true;
    }
    if (QWebEngineView* view = webViewOf(focus)) {
        if (!view->page()) return false;
        // The keyboard focus of a web view sits on its focus proxy, the engine's inner widget, or
        // on the view itself when there is none.
        const QWidget* engineFocus = view->focusProxy() ? view->focusProxy() : view;
        // Select All can arrive while the focus is elsewhere, for example when the caller passes a
        // web view that is not focused. The script then selects everything in the body, running in
        // a world apart from the page's own scripts. It runs asynchronously, so the selection may
        // not be there yet when this returns.
        if (edit == StandardEdit::SelectAll && !engineFocus->hasFocus()) {
            // The engine's own command reaches only a page that has the keyboard focus.
            view->page()->runJavaScript(QStringLiteral("window.getSelection().selectAllChildren(document.body)"),
                                        QWebEngineScript::ApplicationWorld);
            return true;
        }
        // Also hands the command to the engine without waiting for a result.
        view->page()->triggerAction(webAction(edit));
        return true;
    }
    return false;
}

}  // namespace platform
