#pragma once
// Numbered reference links and footnotes made and followed for the user: on a definition line
// jump to the first use of its label; on a use jump to its definition, or append the missing
// definition; elsewhere (or with a selection) make a new numbered link or footnote and append
// its definition. Tab or Shift-Tab right after a "]" starts a reference or an inline link.
#include <QString>
#include <optional>

#include "MarkdownEditing/EditingContext.h"
#include "MarkdownEditing/TextEdit.h"
#include "MarkdownEditing/TextRange.h"

namespace MarkdownEditing {

enum class MagicLinkKind { reference, footnote };

namespace MagicLinks {

// The whole command: nothing in fenced code, else follow or define, else a new item.
std::optional<TextEdit> command(MagicLinkKind kind, const EditingContext& context);
// Follows or completes the use or definition at the caret; none with a selection or when the
// caret is on neither (or on a definition whose label is not used).
std::optional<TextEdit> followOrDefine(MagicLinkKind kind, const EditingContext& context);
// "[text][n]" from the selection or the word at the caret, "[n]: " appended; none when the
// selection runs past the end.
std::optional<TextEdit> insertReference(const EditingContext& context);
// "[^n]" after the word at the caret (its definition appended for the note), or in place of
// the selection, which becomes the note.
TextEdit insertFootnote(const EditingContext& context);
// Tab (": http://" on a line that is only the label, else "[]") or Shift-Tab ("(http://)",
// the placeholder selected) after a "]" at or just before the caret.
std::optional<TextEdit> tabCompletion(const EditingContext& context, bool backward);

// One more than the largest number used as a label of the kind, in decimal; "1" when there
// is none. Labels of any length count, so the next number never overflows or repeats.
QString nextNumber(MagicLinkKind kind, const QString& text);
// Where the label is first used: "[label]" not followed by ":" or, for a full reference,
// "][label]" (at its "]").
std::optional<qsizetype> firstUse(const QString& label, MagicLinkKind kind, const QString& text);
// The opening bracket of the label's definition line.
std::optional<qsizetype> definitionLocation(const QString& label, MagicLinkKind kind,
                                            const QString& text);
// The word at (or just before) the location: letters, marks, digits, "_", "-" and "'".
std::optional<TextRange> wordRange(qsizetype location, const QString& text);
// Where the run of letters, marks and digits that starts at the caret ends.
qsizetype wordEnd(const EditingContext& context);
// Whether a line (without its indentation) is a bracketed label standing alone, with the
// position just after its "]": "[label]" then nothing but spaces and tabs. A footnote label
// ("[^1]") and a label with brackets inside are not.
bool isBareLabelLine(const QString& content, qsizetype afterBracket);

}  // namespace MagicLinks

}  // namespace MarkdownEditing
