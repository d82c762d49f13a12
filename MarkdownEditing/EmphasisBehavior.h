#pragma once
// Bold and italic toggles, link and image insertion, and heading levels. Toggling wraps the
// selection (or the word at the caret) in the style's markers, or removes markers of either
// kind that stand inside or around it.
#include <QString>
#include <optional>
#include <utility>

#include "MarkdownEditing/EditingContext.h"
#include "MarkdownEditing/TextEdit.h"

namespace MarkdownEditing::EmphasisBehavior {

TextEdit toggle(bool bold, const EditingContext& context);
inline TextEdit bold(const EditingContext& context) { return toggle(true, context); }
inline TextEdit italic(const EditingContext& context) { return toggle(false, context); }

// "[]()" at the caret (caret between the brackets), or the selection as the link text with
// the caret between the parentheses; an image starts with "!".
TextEdit insertLink(const EditingContext& context, bool image);
// The caret line's heading level changed by delta, between none and six marks. Always an
// edit, also when the line stays the same.
TextEdit adjustHeadingLevel(const EditingContext& context, int delta);

// The style's marker first, then the other one: "**"/"__" for bold, "*"/"_" for italic.
std::pair<QString, QString> markers(bool bold, const MarkdownEditingStyle& style);
// The run of word characters (letters, marks, digits, "_", "-", "'") at the caret, or none.
std::optional<TextRange> wordRange(qsizetype caret, const QString& text);
// The edit that removes markers inside, around or (for a caret) beside the range, or none.
std::optional<TextEdit> unwrapEdit(bool bold, const TextRange& range,
                                   const EditingContext& context);

}  // namespace MarkdownEditing::EmphasisBehavior
