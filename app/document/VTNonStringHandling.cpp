/*
 * Splits one line of delimited text into cells with a regular expression, and tests whether a
 * cell's text is all digits or a yes/no word. The functions keep no state between calls, apart
 * from a word set built once.
 */
#include "app/document/VTNonStringHandling.h"

#include <QSet>

#include "platform/core/Regex.h"

namespace VTNonStringHandling {
namespace {

QString stripQuotesAtEnds(const QString& cell) {
    // Both ends are trimmed of every quote in a row, while inner ones stay: `"a""b"` gives `a""b`.
    // A cell of quotes only becomes empty.
    qsizetype start = 0, end = cell.size();
    while (start < end && cell.at(start) == QLatin1Char('"')) ++start;
    while (end > start && cell.at(end - 1) == QLatin1Char('"')) --end;
    return cell.mid(start, end - start);
}

}  // namespace

QStringList columnsSeparatedByString(const QString& line, const QString& separator) {
    const QChar s = separator.isEmpty() ? QLatin1Char(',') : separator.at(0);
    // The separator goes in by code point, so any character (not only the usual candidates)
    // stands for itself inside the character class.
    QString pattern = QStringLiteral("(?<=^|%C)(\"(?:[^\"]|\"\")*\"|[^%C]*)");
    // A comma (U+002C) goes in as \x{2c}, in the lookbehind and the class alike.
    pattern.replace(QLatin1String("%C"), QStringLiteral("\\x{%1}").arg(uint(s.unicode()), 0, 16));
    const platform::Regex regex(pattern);
    QStringList cells;
    // Empty cells count: `a,,b` gives three cells and an empty line gives one.
    for (const platform::RegexMatch& m : regex.allMatches(line))
        cells << stripQuotesAtEnds(m.captured(line));
    return cells;
}

bool isDigit(const QString& text) {
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

bool isBoolean(const QString& text) {
    static const QSet<QString> kBooleans = {QStringLiteral("YES"),  QStringLiteral("NO"),
                                            QStringLiteral("yes"),  QStringLiteral("no"),
                                            QStringLiteral("TRUE"), QStringLiteral("FALSE"),
                                            QStringLiteral("true"), QStringLiteral("false")};
    return kBooleans.contains(text);
}

}  // namespace VTNonStringHandling
