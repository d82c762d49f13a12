#pragma once
// Cell splitting and value tests for delimited text.
#include <QString>
#include <QStringList>

namespace VTNonStringHandling {

// The cells of one line split at the separator's first character. A cell is a quoted run
// (which may hold the separator, with doubled quotes inside) or a run without the separator;
// quotes at the start and end of each cell are removed.
QStringList columnsSeparatedByString(const QString& line, const QString& separator);

// Only the characters 0-9 (the empty string included).
bool isDigit(const QString& text);
// Exactly one of YES, NO, yes, no, TRUE, FALSE, true, false.
bool isBoolean(const QString& text);

}  // namespace VTNonStringHandling
