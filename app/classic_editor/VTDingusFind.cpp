// The Dingus's find bar: literal, case-insensitive search over the editor's text, a match
// count, find next and previous with wrap-around, replace and replace all.
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>

#include "app/classic_editor/VTDingusController.h"
#include "app/classic_editor/VTDingusMarkdownEditor.h"
#include "platform/core/Dispatch.h"

namespace {

// Returns -1 when nothing follows `from`; wrapping round to the start is left to the caller.
qsizetype findForward(const QString& text, const QString& needle, qsizetype from) {
    return text.indexOf(needle, from, Qt::CaseInsensitive);
}

// The occurrence with the greatest start lying wholly before `limit` (overlaps count).
qsizetype findLastBefore(const QString& text, const QString& needle, qsizetype limit) {
    qsizetype best = -1;
    qsizetype at = 0;
    while (true) {
        const qsizetype found = text.indexOf(needle, at, Qt::CaseInsensitive);
        if (found < 0 || found + needle.size() > limit) break;
        best = found;
        // Stepping by one character, not by the needle's length, is what lets overlapping places
        // count: for "aa" in "aaa" with limit 3, the matches at 0 and 1 both fit and 1 is
        // returned. Matches come in rising order, so the first one reaching past the limit ends
        // the loop. Callers pass a needle that is not empty.
        at = found + 1;
    }
    return best;
}

}  // namespace

// Every find action runs on the main thread; from elsewhere it sends itself there.
#define VT_ON_MAIN_THREAD(call)                                           \
    if (!platform::isMainThread()) {                                      \
        QPointer<VTDingusController> self(this);                          \
        platform::dispatchMainAsync([self] { if (self) self->call; });    \
        return;                                                           \
    }

QWidget* VTDingusController::buildFindBar() {
    m_findBar = new QWidget;
    auto* grid = new QGridLayout(m_findBar);
    grid->setContentsMargins(0, 6, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    m_findField = new QLineEdit;
    m_findField->setPlaceholderText(QStringLiteral("Find"));
    m_findField->setMinimumWidth(120);
    // textEdited is sent for the user's typing and not when the program sets the text, so filling
    // the field from code starts no search.
    connect(m_findField, &QLineEdit::textEdited, this, [this] { findSearchFieldDidChange(); });
    connect(m_findField, &QLineEdit::returnPressed, this, [this] { dingusFindNext(); });
    m_findCountLabel = new QLabel;
    m_findCountLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont small = m_findCountLabel->font();
    small.setPointSize(11);
    m_findCountLabel->setFont(small);
    m_findPreviousButton = new QPushButton(QStringLiteral("▲"));
    m_findPreviousButton->setToolTip(QStringLiteral("Find Previous (Shift+Ctrl+G)"));
    m_findPreviousButton->setFixedSize(28, 22);
    m_findNextButton = new QPushButton(QStringLiteral("▼"));
    m_findNextButton->setToolTip(QStringLiteral("Find Next (Ctrl+G)"));
    m_findNextButton->setFixedSize(28, 22);
    auto* closeButton = new QPushButton(QStringLiteral("✕"));
    closeButton->setToolTip(QStringLiteral("Close Find"));
    closeButton->setFixedSize(24, 22);
    connect(m_findPreviousButton, &QPushButton::clicked, this, [this] { dingusFindPrevious(); });
    connect(m_findNextButton, &QPushButton::clicked, this, [this] { dingusFindNext(); });
    connect(closeButton, &QPushButton::clicked, this, [this] { hideFindBar(); });
    m_replaceField = new QLineEdit;
    m_replaceField->setPlaceholderText(QStringLiteral("Replace"));
    m_replaceField->setMinimumWidth(120);
    m_replaceButton = new QPushButton(QStringLiteral("Replace"));
    m_replaceButton->setMinimumWidth(70);
    m_replaceAllButton = new QPushButton(QStringLiteral("Replace All"));
    m_replaceAllButton->setMinimumWidth(80);
    connect(m_replaceButton, &QPushButton::clicked, this, [this] { dingusReplace(); });
    connect(m_replaceAllButton, &QPushButton::clicked, this, [this] { dingusReplaceAll(); });

    auto* findRow = new QHBoxLayout;
    findRow->addWidget(m_findField, 1);
    findRow->addWidget(m_findCountLabel);
    findRow->addWidget(m_findPreviousButton);
    findRow->addWidget(m_findNextButton);
    findRow->addWidget(closeButton);
    auto* replaceRow = new QHBoxLayout;
    replaceRow->addWidget(m_replaceField, 1);
    replaceRow->addWidget(m_replaceButton);
    replaceRow->addWidget(m_replaceAllButton);
    grid->addLayout(findRow, 0, 0);
    grid->addLayout(replaceRow, 1, 0);
    // The bar starts hidden with no height; editorTextViewShowFindBar() and hideFindBar() change
    // visibility and height together.
    m_findBar->setFixedHeight(0);
    m_findBar->hide();
    return m_findBar;
}

// The argument is not used, which is why the call sent to the main thread can pass null. From
// another thread, true is returned before the bar has been shown.
bool VTDingusController::editorTextViewShowFindBar(QTextEdit*) {
    if (!platform::isMainThread()) {
        QPointer<VTDingusController> self(this);
        platform::dispatchMainAsync([self] { if (self) self->editorTextViewShowFindBar(nullptr); });
        return true;
    }
    m_findBarVisible = true;
    m_findBar->show();
    m_findBar->setFixedHeight(56);
    m_findField->setFocus();
    // With the old needle selected, typing replaces it.
    m_findField->selectAll();
    scheduleFindCountUpdate();
    return true;
}

// The comma runs the search first and then gives true, whether or not a match was found.
bool VTDingusController::editorTextViewFindNext(QTextEdit*) { return dingusFindNext(), true; }
bool VTDingusController::editorTextViewFindPrevious(QTextEdit*) { return dingusFindPrevious(), true; }
bool VTDingusController::editorTextViewCanPerformFindNext(QTextEdit*) { return !m_findField->text().isEmpty(); }
bool VTDingusController::editorTextViewCanPerformFindPrevious(QTextEdit*) { return !m_findField->text().isEmpty(); }

void VTDingusController::hideFindBar() {
    VT_ON_MAIN_THREAD(hideFindBar())
    m_findBarVisible = false;
    m_findBar->hide();
    m_findBar->setFixedHeight(0);
    editorView()->setFocus();
}

void VTDingusController::findSearchFieldDidChange() {
    VT_ON_MAIN_THREAD(findSearchFieldDidChange())
    scheduleFindCountUpdate();
    // With a needle present, dingusFindNext() ends in updateFindCount(), which stops the timer
    // just started, so the count is brought up to date at once.
    if (m_findField->text().isEmpty())
        m_findCountLabel->clear();
    else
        dingusFindNext();
}

// A direct updateFindCount() stops this timer, so a count still waiting is not done a second time.
void VTDingusController::scheduleFindCountUpdate() { m_findCountTimer.start(); }

// Counts matches that do not overlap: "aa" in "aaaa" gives 2. dingusReplaceAll() steps the same
// way, so the count agrees with the number of replacements. Find Previous accepts overlapping
// places and can therefore stop at one not counted here.
qsizetype VTDingusController::countOccurrences(const QString& text, const QString& needle) {
    if (needle.isEmpty()) return 0;
    qsizetype count = 0;
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype found = text.indexOf(needle, at, Qt::CaseInsensitive);
        if (found < 0) break;
        ++count;
        at = found + needle.size();
    }
    return count;
}

void VTDingusController::updateFindCount() {
    VT_ON_MAIN_THREAD(updateFindCount())
    m_findCountTimer.stop();
    const QString needle = m_findField->text();
    const QString text = editorText();
    if (needle.isEmpty()) {
        m_findCountLabel->clear();
        return;
    }
    const qsizetype count = countOccurrences(text, needle);
    m_findCountLabel->setText(count == 0 ? QStringLiteral("No matches")
                                         : QStringLiteral("%1 match%2").arg(count).arg(count == 1 ? "" : "es"));
}

// A negative start, which is what a failed search gives, leaves the selection alone and returns
// false. The anchor goes to the start and the caret to the end, so the next forward search begins
// after the match; a length of 0 just places the caret.
bool VTDingusController::selectEditorRange(qsizetype start, qsizetype length) {
    if (start < 0) return false;
    QTextCursor cursor = editorView()->textCursor();
    cursor.setPosition(int(start));
    cursor.setPosition(int(start + length), QTextCursor::KeepAnchor);
    editorView()->setTextCursor(cursor);
    editorView()->ensureCursorVisible();
    return true;
}

void VTDingusController::dingusFindNext() {
    VT_ON_MAIN_THREAD(dingusFindNext())
    const QString needle = m_findField->text();
    const QString text = editorText();
    if (!needle.isEmpty() && !text.isEmpty()) {
        const QTextCursor cursor = editorView()->textCursor();
        // Starting at the end of the selection skips the match now selected. In "ab ab" with the
        // first "ab" selected, the search from 2 finds 3; the next one starts at 5, the end of the
        // text, so it wraps and finds 0.
        const qsizetype start = std::min<qsizetype>(cursor.selectionEnd(), text.size());
        qsizetype found = start < text.size() ? findForward(text, needle, start) : -1;
        if (found < 0) found = findForward(text, needle, 0);
        selectEditorRange(found, needle.size());
    }
    updateFindCount();
}

void VTDingusController::dingusFindPrevious() {
    VT_ON_MAIN_THREAD(dingusFindPrevious())
    const QString needle = m_findField->text();
    const QString text = editorText();
    if (!needle.isEmpty() && !text.isEmpty()) {
        // The limit is the start of the selection, so the match now selected is left out. In "ab
        // ab" with the first "ab" selected the limit is 0, nothing lies before it, and the search
        // with the whole length as limit wraps to 3.
        const qsizetype b = editorView()->textCursor().selectionStart();
        qsizetype found = b > 0 ? findLastBefore(text, needle, b) : -1;
        if (found < 0) found = findLastBefore(text, needle, text.size());
        selectEditorRange(found, needle.size());
    }
    updateFindCount();
}

void VTDingusController::dingusReplace() {
    VT_ON_MAIN_THREAD(dingusReplace())
    const QString needle = m_findField->text();
    const QString text = editorText();
    if (needle.isEmpty() || text.isEmpty()) return;
    QTextCursor cursor = editorView()->textCursor();
    const qsizetype start = cursor.selectionStart();
    const qsizetype end = cursor.selectionEnd();
    if (end > text.size() || end == start) return;
    // The first match that lies wholly within the selection is the one replaced, so a selection
    // larger than the needle also works. Without a selection, or with no match inside it, nothing
    // changes.
    const qsizetype found = text.indexOf(needle, start, Qt::CaseInsensitive);
    if (found < 0 || found + needle.size() > end) return;
    const QString replacement = m_replaceField->text();
    // The document takes the replacement in the editor's form, while the caret is worked out below
    // from the original form, the one editorText() returns.
    const QString inserted = editorFormOf(replacement);
    const MarkdownEditing::TextRange range{found, needle.size()};
    // A refused change is no edit: nothing to mark or render.
    if (!editorAllowsEdit(range.location, range.length, inserted)) return;
    QTextCursor edit(editorView()->document());
    edit.setPosition(int(found));
    edit.setPosition(int(found + needle.size()), QTextCursor::KeepAnchor);
    edit.insertText(inserted);
    m_currentMarkdown = editorText();
    m_hasUnsavedChanges = true;
    scheduleUpdate();
    updateFindCount();
    // The caret is put behind the new text before searching on, so a replacement that contains the
    // needle, such as "aa" for "a", is not found again straight away.
    const qsizetype caret = found + replacement.size();
    if (caret <= m_currentMarkdown.size()) selectEditorRange(caret, 0);
    dingusFindNext();
}

void VTDingusController::dingusReplaceAll() {
    VT_ON_MAIN_THREAD(dingusReplaceAll())
    const QString needle = m_findField->text();
    const QString text = editorText();
    if (needle.isEmpty() || text.isEmpty()) return;
    const QString replacement = m_replaceField->text();
    // The caret keeps its place in the text: it moves with the replacements before it, and one
    // inside a match goes to the end of its replacement (it went to the end of the text, where
    // the next key was typed and where Undo then showed).
    const qsizetype caret = std::min<qsizetype>(editorView()->textCursor().position(), text.size());
    qsizetype newCaret = caret;
    QString result;
    qsizetype at = 0;
    qsizetype replaced = 0;
    // The search runs over the original text and the output is built apart from it, so
    // replacements are not searched: "a" to "aa" in "aba" gives "aabaa" after two replacements.
    // Each round moves `at` on by the needle's length, which is not 0 here, so the loop ends.
    while (at <= text.size()) {
        const qsizetype found = text.indexOf(needle, at, Qt::CaseInsensitive);
        if (found < 0) break;
        result += QStringView(text).mid(at, found - at);
        result += replacement;
        at = found + needle.size();
        // Take "ab ab ab" with "ab" to "xyz" and the caret at 4. The match at 0 ends before the
        // caret and shifts it to 5; the match at 3 contains it, so it goes to the end of "xyz
        // xyz", which is 7; the match at 6 lies behind it and changes nothing.
        if (found < caret) newCaret = caret <= at ? result.size() : newCaret + replacement.size() - needle.size();
        ++replaced;
    }
    // Leaves before the document is touched, so a search without matches does not mark it as
    // changed.
    if (replaced == 0) return;
    result += QStringView(text).mid(at);
    // The text found in is the original one; the editor takes it back in its own form.
    result = editorFormOf(result);
    const MarkdownEditing::TextRange all{0, text.size()};
    if (!editorAllowsEdit(all.location, all.length, result)) return;
    QTextCursor edit(editorView()->document());
    edit.setPosition(int(caret));  // where Undo puts the caret back
    // The edit block makes removing the old text and inserting the new one a single step for Undo.
    edit.beginEditBlock();
    edit.select(QTextCursor::Document);
    edit.insertText(result);
    edit.endEditBlock();
    // Read back from the editor because `result` is by now in the editor's form, while
    // m_currentMarkdown holds the original one.
    m_currentMarkdown = editorText();
    m_hasUnsavedChanges = true;
    scheduleUpdate();
    updateFindCount();
    selectEditorRange(std::min<qsizetype>(newCaret, m_currentMarkdown.size()), 0);
}
