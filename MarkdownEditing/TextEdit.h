#pragma once
// What an editing behaviour answers: one replacement in the current text plus the selection
// that follows it, in the coordinates of the text after the replacement. An edit with an empty
// range and an empty replacement only moves the selection.
#include <QString>
#include <optional>

#include "MarkdownEditing/TextRange.h"

namespace MarkdownEditing {

struct TextEdit {
    TextRange range;
    QString replacement;
    TextRange selectedRange;

    TextEdit() = default;
    TextEdit(TextRange range, QString replacement, TextRange selectedRange)
        : range(range), replacement(std::move(replacement)), selectedRange(selectedRange) {}

    // Inserts text at a location; the caret goes caretOffset units past the location (by
    // default right after the inserted text).
    static TextEdit insertion(const QString& text, qsizetype location,
                              std::optional<qsizetype> caretOffset = std::nullopt);
    // Moves the caret, changing no text.
    static TextEdit moveCaret(qsizetype location);

    // Empty range, empty replacement and a selection length that is not negative.
    bool isSelectionOnly() const {
        return range.length == 0 && replacement.isEmpty() && selectedRange.length >= 0;
    }

    friend bool operator==(const TextEdit&, const TextEdit&) = default;
};

}  // namespace MarkdownEditing
