#pragma once
// Fast checks for whether a long text holds a literal, used to skip whole passes that cannot
// match. QString's own case-insensitive search folds every character; these look for an
// uncased character of the literal first and compare around it.
#include <QLatin1String>
#include <QString>
#include <QStringView>

namespace processing {

inline bool containsIgnoringCase(const QString& text, QLatin1String literal) {
    qsizetype anchor = 0;
    while (anchor < literal.size() && QChar(literal.at(anchor)).isLetter()) ++anchor;
    if (anchor == literal.size()) return text.contains(literal, Qt::CaseInsensitive);
    const QChar c = QChar(literal.at(anchor));
    for (qsizetype i = text.indexOf(c, anchor); i >= 0; i = text.indexOf(c, i + 1)) {
        const qsizetype start = i - anchor;
        if (start + literal.size() > text.size()) return false;
        if (QStringView(text).mid(start, literal.size()).compare(literal, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

}  // namespace processing
