#pragma once
// Small plain-text helpers of the shared string utilities, used across the program.
#include <QString>
#include <QStringList>

namespace VTNSString {

// Every run of non-word characters becomes one space; the ends are trimmed.
QString wordsOnly(const QString& text);
// Spaces and tabs (the white space without line breaks) removed from both ends.
QString trim(const QString& text);
// Curly double and single quotes made straight, then trimmed.
QString straightenQuotes(const QString& text);
// The lines without their terminators ("\n", "\r", "\r\n", U+0085, U+2028, U+2029). An empty
// text has no lines; a text that ends with a terminator has an empty last line.
QStringList componentsSeparatedByLineSeparators(const QString& text);
// True when some line of the text starts with a "key: value" pair.
bool isMetadataLine(const QString& text);

}  // namespace VTNSString
