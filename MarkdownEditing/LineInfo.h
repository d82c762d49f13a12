#pragma once
// One line of a text: its whole range (terminator included), its content without one trailing
// "\n", "\r\n" or "\r", the leading spaces and tabs of the content, and whether a line break
// was removed.
#include <QString>

#include "MarkdownEditing/TextRange.h"

namespace MarkdownEditing {

struct LineInfo {
    TextRange range;
    QString content;
    QString indent;
    bool hasTrailingNewline = false;

    // The line without its terminator.
    TextRange contentRange() const { return TextRange(range.location, content.size()); }

    friend bool operator==(const LineInfo&, const LineInfo&) = default;
};

}  // namespace MarkdownEditing
