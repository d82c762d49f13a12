#pragma once
// Text written into Markdown so that it reads back as the same text, whatever it holds: what
// every converter to Markdown (documents, outlines, pasted and imported HTML) writes around
// text that came from outside. Prose keeps its Markdown syntax (emphasis, lists and links
// typed into a document stay Markdown) but never turns into HTML or a character reference;
// code spans and fences are longer than anything inside that could end them early; link
// destinations and titles end where they should.
#include <QString>

namespace platform::markdown {

// Prose: "<" as "&lt;" and an "&" that would start a character reference ("&name;", "&#9;",
// "&#x9;") as "&amp;", and the openers of file includes and transclusions ("<<{", "«{", "{{")
// broken as below. Nothing else changes, so the text shows as written and no tag, comment,
// entity, include or transclusion in it ever reaches the page as markup. Not idempotent:
// escape a text once.
QString escapedText(const QString& text);

// The text with a word joiner (U+2060, invisible) inside every "<<{", "«{" and "{{", so that
// it still reads as written but no include pass, which looks for those openers in the text and
// in the page made of it, takes it for an include or a transclusion. "<<[" and "<<(" need
// nothing more than the "<" escaped. For escapers of their own (converters writing entities
// of XML): escapedText does this already.
QString withIncludeOpenersBroken(const QString& text);

// The longest run of backticks in the text.
qsizetype longestBacktickRun(const QString& text);

// A code span showing exactly the text: delimited by one backtick more than the longest run
// inside, padded with a space where the text starts or ends with a backtick or a space, line
// breaks as spaces (a span never crosses lines, so a blank line cannot end it and leave its
// text as prose). An empty text gives "``", two backticks that stay text.
QString codeSpan(const QString& code);

// The fence of a fenced code block holding the text: backticks, at least three and more than
// any run of backticks inside, so no line of the code closes the block.
QString codeFence(const QString& code);

// A whole fenced code block: the fence with the info word, the code, the fence again (no line
// break after the closing fence). An info word that would break the opening line (a backtick
// or a line break in it) is left out.
QString fencedCodeBlock(const QString& code, const QString& info = QString());

// A link or image destination for a URL: the URL itself when Markdown reads it whole (no white
// space, control character, angle bracket, parenthesis or backslash in it), else between "<"
// and ">" with "<", ">" and line breaks percent-encoded and a backslash escaped.
// Character references are escaped in both forms, so the URL is the one given.
QString linkDestination(const QString& url);

// A link title in double quotes: quotes and backslashes escaped, text escaped as prose (see
// escapedText), line breaks as spaces.
QString linkTitle(const QString& title);

// Text between the brackets of a link or image: escaped as prose, with backslashes and square
// brackets escaped so the brackets end where they should.
QString bracketText(const QString& text);

}  // namespace platform::markdown
