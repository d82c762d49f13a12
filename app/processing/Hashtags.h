#pragma once
// Hashtags and the Bear note application's highlight and strike syntax made into styled
// elements of the preview.
#include <QString>

namespace VTNSString {

// Every hashtag ("#tag", "#two words#") wrapped in "<span class="CLASS">...</span>", except in
// style elements, fenced code blocks, quoted strings, indented lines, code spans and CSS colour
// values.
QString convertHashTags(const QString& text, const QString& className);
// Bear notes: hashtags with the class "vtstyledtag", then the highlight preparation.
QString convertBearSyntax(const QString& text);
// A blank put before every "::highlight::" that begins a line.
QString preConvertBearHighlights(const QString& text);
// In the HTML: "::text::" becomes a mark element, "-text-" and "~~text~~" a del element.
QString postConvertBearSyntax(const QString& html);
// "&#8288;" put at the start of every line that begins with "<mark>", "<del>" or "<u>".
QString fixMarkTag(const QString& html);
// Every "&#8288;" removed.
QString removeBlanks(const QString& html);

}  // namespace VTNSString
