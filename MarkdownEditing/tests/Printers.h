/*
 * Gives GoogleTest a readable form of strings, ranges, edits and table spans for its failure
 * messages. GoogleTest finds each overload by argument-dependent lookup, so each one stands in the
 * namespace of the type it prints.
 */
#pragma once
// Readable failure output for the module's values.
#include <QString>
#include <QStringList>
#include <ostream>

#include "MarkdownEditing/TextEdit.h"
#include "MarkdownEditing/TextRange.h"

// These macros open Qt's own namespace when Qt is built with one, and expand to nothing otherwise.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '{';
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i) *os << ", ";
        PrintTo(list.at(i), os);
    }
    *os << '}';
}
QT_END_NAMESPACE

namespace MarkdownEditing {
inline void PrintTo(const TextRange& r, std::ostream* os) {
    *os << '(' << r.location << ", " << r.length << ')';
}
inline void PrintTo(const TextEdit& e, std::ostream* os) {
    *os << "TextEdit{";
    // Reuses the range printer above, which therefore has to be declared first.
    PrintTo(e.range, os);
    *os << " -> \"" << e.replacement.toStdString() << "\", sel ";
    PrintTo(e.selectedRange, os);
    *os << '}';
}
}  // namespace MarkdownEditing

#include "MarkdownEditing/TableEditing.h"
namespace MarkdownEditing::TableEditing {
inline void PrintTo(const Span& s, std::ostream* os) {
    *os << "Span{col " << s.column << ", " << s.start << "-" << s.end << ", content "
        << s.contentStart << "+" << s.contentLength << '}';
}
}  // namespace MarkdownEditing::TableEditing
