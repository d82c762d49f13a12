#pragma once
// Texts with the selection marked, for tables of editing cases: "‸" is the caret, "⟨" and
// "⟩" enclose a selection. An edit is shown as the text after it with its selection marked,
// or "∅" when the behaviour gives none.
#include <QString>
#include <optional>

#include "MarkdownEditing/EditingContext.h"
#include "MarkdownEditing/TextEdit.h"

namespace MarkedText {

inline constexpr char16_t kCaret = u'\u2038';
inline constexpr char16_t kOpen = u'\u27E8';
inline constexpr char16_t kClose = u'\u27E9';
inline const QString kNone = QString::fromUtf16(u"\u2205");

// The context a marked text describes; without a mark the caret stands at the end.
inline MarkdownEditing::EditingContext context(
    const QString& marked,
    const MarkdownEditing::MarkdownEditingStyle& style = MarkdownEditing::MarkdownEditingStyle()) {
    QString text = marked;
    qsizetype location = text.size();
    qsizetype length = 0;
    if (const qsizetype caret = text.indexOf(QChar(kCaret)); caret >= 0) {
        text.remove(caret, 1);
        location = caret;
    } else if (const qsizetype open = text.indexOf(QChar(kOpen)); open >= 0) {
        text.remove(open, 1);
        const qsizetype close = text.indexOf(QChar(kClose));
        text.remove(close, 1);
        location = open;
        length = close - open;
    }
    return MarkdownEditing::EditingContext(text, MarkdownEditing::TextRange(location, length), style);
}

// The text with the selection marked.
inline QString mark(QString text, const MarkdownEditing::TextRange& selection) {
    if (selection.length == 0) {
        text.insert(selection.location, QChar(kCaret));
    } else {
        text.insert(selection.end(), QChar(kClose));
        text.insert(selection.location, QChar(kOpen));
    }
    return text;
}

// The edit applied to the context's text, the new selection marked; "∅" for none.
inline QString applied(const MarkdownEditing::EditingContext& context,
                       const std::optional<MarkdownEditing::TextEdit>& edit) {
    if (!edit) return kNone;
    QString text = context.text;
    if (!edit->range.fitsIn(text.size())) return QStringLiteral("<edit outside the text>");
    text.replace(edit->range.location, edit->range.length, edit->replacement);
    if (!edit->selectedRange.fitsIn(text.size())) return QStringLiteral("<selection outside>");
    return mark(text, edit->selectedRange);
}

// The text after applying the edit, unmarked (the text itself for none).
inline QString textAfter(const MarkdownEditing::EditingContext& context,
                         const std::optional<MarkdownEditing::TextEdit>& edit) {
    if (!edit) return context.text;
    QString text = context.text;
    text.replace(edit->range.location, edit->range.length, edit->replacement);
    return text;
}

// The context that follows the edit (same style).
inline MarkdownEditing::EditingContext after(const MarkdownEditing::EditingContext& context,
                                             const MarkdownEditing::TextEdit& edit) {
    return MarkdownEditing::EditingContext(textAfter(context, edit), edit.selectedRange,
                                           context.style);
}

}  // namespace MarkedText
