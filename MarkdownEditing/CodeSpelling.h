#pragma once
// The code of a Markdown text (the lines of fenced code blocks and inline code spans) and
// whether a caret or a range touches it, so spelling can stay out of code. Nothing is cached.
#include <QList>
#include <QString>

#include "MarkdownEditing/LineInfo.h"
#include "MarkdownEditing/TextRange.h"

namespace MarkdownEditing::CodeSpelling {

// The lines of fenced blocks (fences included, each with its line break) in text order, then
// the inline code spans (backticks included) that lie outside them.
QList<TextRange> codeRanges(const QString& text);
// A caret (length 0) touches code when a code range holds it; a range when it overlaps one.
// False for a negative or not-found location.
bool rangeIntersectsCode(const TextRange& range, const QString& text);
// One step of the fence scan: records the line when it belongs to a block and updates the
// open-block state.
void collectFencedLine(const LineInfo& line, bool& inFence, char16_t& fence,
                       QList<TextRange>& ranges);

}  // namespace MarkdownEditing::CodeSpelling
