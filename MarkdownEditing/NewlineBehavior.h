#pragma once
// What Return does in Markdown: continue a list (next number, fresh task box), end a list or
// a quote on an empty item, continue a quote, clear an empty heading, open a table row,
// close a code fence being opened, keep an indented line's indentation. No answer: the
// editor inserts a plain line break.
#include <optional>

#include "MarkdownEditing/EditingContext.h"
#include "MarkdownEditing/TextEdit.h"

namespace MarkdownEditing::NewlineBehavior {

struct Options {
    bool codeFencePairing = false;
    bool listContinuation = false;
    bool emptyItemCleanup = false;
    bool blockquoteContinuation = false;
    bool headerContinuation = false;
    bool tableRowContinuation = false;
    friend bool operator==(const Options&, const Options&) = default;
};

// Return at the caret (the selection's start; selected text stays).
std::optional<TextEdit> edit(const EditingContext& context, const Options& options);
// Return as if the caret stood at the end of its line: the line is never split. Always an
// edit (a plain line feed at the end of the line when no rule applies).
TextEdit commandReturn(const EditingContext& context, const Options& options);
// The text of a heading line after its indentation, as "^(#{1,6})\s+(.*)$" captures it in
// group 2, or none when the line does not match.
std::optional<QString> headingText(const QString& line);

// An empty line above the caret's paragraph, the caret on it (for the first paragraph the
// line break goes in front of it).
TextEdit lineBreakBeforeParagraph(const EditingContext& context);

}  // namespace MarkdownEditing::NewlineBehavior
