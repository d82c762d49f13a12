#pragma once
// Horizontal white space: tabs and the space separators (line ends are not horizontal).
#include <QString>

namespace VTHorizontalSpace {

inline bool isHorizontalSpace(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Horizontal white space trimmed at both ends of the whole text (line ends stay).
inline QString trimHorizontal(const QString& text) {
    qsizetype a = 0, b = text.size();
    while (a < b && isHorizontalSpace(text.at(a))) ++a;
    while (b > a && isHorizontalSpace(text.at(b - 1))) --b;
    return text.mid(a, b - a);
}

}  // namespace VTHorizontalSpace
