#pragma once
// Syntax of two other editors made into the program's own before processing: Highland's page
// breaks, header and footer directives and "+highlights+", iA Writer's content blocks and the
// annotation block iA Writer appends to a file.
#include <QString>

namespace VTNSString {

// "===" after a blank line becomes "<!--BREAK-->", {{header:...}}, {{footer:...}} and
// {{%m:...}} go, and "+text+" becomes "<mark class="vthighlight">text</mark>".
QString convertHighlandMarkdown(const QString& text);
// Content-block lines outside fenced code and pre blocks: "/file.py" becomes a code include,
// "/image.png" and image addresses become images, other "/file.ext" a file include.
QString convertIASyntax(const QString& text);
// The trailing "Annotations: ... SHA-256 ..." block (and a "---" line before it) removed; an
// unchanged copy when the block is not one iA Writer wrote.
QString stringByRemovingIAWriterAnnotations(const QString& text);

}  // namespace VTNSString
