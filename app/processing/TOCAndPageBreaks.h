#pragma once
// Markers that the rest of the program understands, written from the document's own syntax:
// the table-of-contents request "{{TOC}}", lines of plus signs as page breaks, and lines that
// begin with "//" as CriticMarkup comments. Fenced code is left alone.
#include <QString>

namespace VTNSString {

// The first "{{TOC}}" or "{{TOC:2-4}}" line outside fenced code becomes "<!--TOC-->" or
// "<!--TOC min2 max4-->"; the text of every later request line is removed.
QString normalizeTOCMarkers(const QString& text);
// Lines of three or more "+" (and nothing else but white space) become "<!--BREAK-->".
QString stringByConvertingPlusPageBreaks(const QString& text);
// "// note" lines become "{>>note<<}".
QString stringByConvertingSlashComments(const QString& text);

}  // namespace VTNSString
