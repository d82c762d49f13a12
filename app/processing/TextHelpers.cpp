/*
 * Stateless helpers that build a new string, list or flag from the text they are given. Both
 * clean-up functions finish through trim, which leaves the work to the scanning code.
 */
#include "app/processing/TextHelpers.h"

#include "app/processing/TextScanning.h"
#include "platform/core/Regex.h"

using platform::Regex;

namespace VTNSString {

// "foo -- bar!" becomes "foo bar " and then "foo bar". Underscores and digits are word characters
// and stay.
QString wordsOnly(const QString& text) {
    static const Regex nonWord(QStringLiteral(R"([^\w]+)"));
    static const Regex spaces(QStringLiteral(R"( {2,})"));
    return trim(
        spaces.replaceAll(nonWord.replaceAll(text, QStringLiteral(" ")), QStringLiteral(" ")));
}

QString trim(const QString& text) {
    return scanning::trimmedBlanks(text);
}

QString straightenQuotes(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u == 0x201C || u == 0x201D) {
            c = QLatin1Char('"');
        } else if (u == 0x2018 || u == 0x2019) {
            c = QLatin1Char('\'');
        }
    }
    return trim(out);
}

QStringList componentsSeparatedByLineSeparators(const QString& text) {
    QStringList lines;
    const qsizetype n = text.size();
    if (n == 0) return lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text[i].unicode();
        if (u != u'\n' && u != u'\r' && u != 0x85 && u != 0x2028 && u != 0x2029) continue;
        lines.append(text.mid(start, i - start));
        // Steps over the second half of "\r\n"; otherwise "a\r\nb" would give an empty line
        // between "a" and "b".
        if (u == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    lines.append(text.mid(start));
    return lines;
}

bool isMetadataLine(const QString& text) {
    static const Regex re(QStringLiteral(R"(^( ?\S)+:[ \t]+\S+)"), platform::RegexMultiline);
    return re.hasMatch(text);
}

}  // namespace VTNSString
