#pragma once
// The whole lines a selection touches, as the line-wise commands (quote levels, indentation,
// list markers) take them.
#include <QList>
#include <QString>

#include "MarkdownEditing/LineInfo.h"
#include "MarkdownEditing/TextRange.h"

namespace MarkdownEditing {

// From the line that holds the selection's start to the line that holds its last unit (its
// start for an empty selection), in text order. A selection that ends at a line start does
// not take that line. The caret on the empty line after a final line break, or an empty
// text, gives that one empty line. Never empty.
QList<LineInfo> selectedLines(const QString& text, const TextRange& selection);
// The line break that ends the line ("\n", "\r\n", "\r"), or "" for the last line. A
// rewritten line gets its own break back, so a command never mixes line endings.
QString lineBreak(const QString& text, const LineInfo& line);

}  // namespace MarkdownEditing
