/*
 * Turns arbitrary text into pieces of JavaScript source, at three levels of strictness.
 * escapedJSString works through the UTF-16 units one by one and returns the inside of a literal,
 * jsonStringLiteral leaves the work to Qt's JSON writer and returns the quotes as well, and
 * jsEscapedPath makes two replacements. The caller adds the quotes for the first and the last.
 */
#include "app/document/JSStringEscaping.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace VTNSString {

QString escapedJSString(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        switch (u) {
            case u'\\':
                out += QLatin1String("\\\\");
                continue;
            // In a backtick literal "${" would start a substitution.
            case u'$':
                out += QLatin1String("\\$");
                continue;
            case u'\'':
                out += QLatin1String("\\'");
                continue;
            case u'"':
                out += QLatin1String("\\\"");
                continue;
            case u'`':
                out += QLatin1String("\\`");
                continue;
            case u'\n':
                out += QLatin1String("\\n");
                continue;
            case u'\r':
                out += QLatin1String("\\r");
                continue;
            case u'\t':
                out += QLatin1String("\\t");
                continue;
            // The break leaves just the switch, whereas the cases above continue with the next
            // character. So only units without a short escape reach the checks below.
            default:
                break;
        }
        // Lone surrogates are escaped too, so the literal survives any re-encoding of the page.
        const bool pairedHigh = c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate();
        // A valid pair, such as an emoji, is copied whole, and the extra step of i keeps its
        // second half from being seen as a lone surrogate.
        if (pairedHigh) {
            out += c;
            out += text[++i];
            continue;
        }
        if (u < 0x20 || u == 0x7F || u == 0x2028 || u == 0x2029 || u == u'<' || c.isSurrogate()) {
            out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
            continue;
        }
        out += c;
    }
    return out;
}

QString jsonStringLiteral(const QString& text) {
    // JSON escapes quotes, backslashes and every control character; the two line separators
    // that JSON allows raw would still end a script line, so they are escaped too.
    QString literal =
        QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    // The text was wrapped in an array because a JSON document needs a container. For "a" the
    // output is ["a"], 5 characters; the middle 3 are the literal with its quotes.
    literal = literal.mid(1, literal.size() - 2);
    literal.replace(QChar(0x2028), QLatin1String("\\u2028"));
    literal.replace(QChar(0x2029), QLatin1String("\\u2029"));
    return literal;
}

QString jsEscapedPath(const QString& path) {
    if (path.isEmpty()) return QString("");
    QString escaped = path;
    // Backslashes go first. In the other order, the one added before a quote would itself be
    // doubled, and the quote would end the string.
    escaped.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    escaped.replace(QLatin1String("'"), QLatin1String("\\'"));
    return escaped;
}

}  // namespace VTNSString
