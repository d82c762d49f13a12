/*
 * Builds Markdown fragments around outside text by scanning it character by character and
 * inserting what is needed; nothing is kept between calls. Prose goes through
 * withIncludeOpenersBroken inside escapedText, and linkTitle and bracketText add their backslashes
 * to that result. Code takes another path: no character in it is escaped, and the delimiter is
 * sized from longestBacktickRun instead. Link destinations share only the character reference
 * check with prose.
 */
#include "platform/core/MarkdownLiterals.h"

#include <algorithm>

namespace platform::markdown {

namespace {

bool isAsciiAlpha(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

bool isAsciiDigit(QChar c) {
    const char16_t u = c.unicode();
    return u >= u'0' && u <= u'9';
}

bool isAsciiHexDigit(QChar c) {
    const char16_t u = c.unicode();
    return isAsciiDigit(c) || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// Whether text[i] == '&' starts "&name;", "&#digits;" or "&#xhex;".
bool startsReference(const QString& text, qsizetype i) {
    // The name is not looked up, so "&foo;" counts as much as "&lt;", while "AT&T" has no
    // semicolon after the name and does not.
    const qsizetype n = text.size();
    qsizetype j = i + 1;
    if (j < n && text.at(j) == u'#') {
        ++j;
        const bool hex = j < n && (text.at(j) == u'x' || text.at(j) == u'X');
        if (hex) ++j;
        const qsizetype digits = j;
        while (j < n && (hex ? isAsciiHexDigit(text.at(j)) : isAsciiDigit(text.at(j)))) ++j;
        // At least one digit is needed: in "&#x;" j has not moved past digits, so the text is no
        // reference.
        return j > digits && j < n && text.at(j) == u';';
    }
    if (j >= n || !isAsciiAlpha(text.at(j))) return false;
    while (j < n && (isAsciiAlpha(text.at(j)) || isAsciiDigit(text.at(j)))) ++j;
    return j < n && text.at(j) == u';';
}

bool isLineBreak(QChar c) { return c == u'\n' || c == u'\r'; }

// "\r\n", "\r" and "\n" as one space each.
QString lineBreaksAsSpaces(const QString& text) {
    if (!text.contains(u'\n') && !text.contains(u'\r')) return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // The "\r" of a pair is skipped and its "\n" gives the space, so "a\r\nb" becomes "a b",
        // while "a\n\nb" gets two spaces.
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') continue;
        out += isLineBreak(c) ? QChar(u' ') : c;
    }
    return out;
}

}  // namespace

QString withIncludeOpenersBroken(const QString& text) {
    if (!text.contains(u'{')) return text;
    QString out;
    out.reserve(text.size() + 4);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'{' && i > 0) {
            // The look back reads the input and not out, so a joiner just inserted does not hide
            // the next opener: "{{{" gets two, before the second and the third brace.
            const QChar before = text.at(i - 1);
            const bool opener = before == u'{' || before == QChar(0x00AB) ||
                                (before == u'<' && i > 1 && text.at(i - 2) == u'<');
            if (opener) out += QChar(0x2060);
        }
        out += c;
    }
    return out;
}

QString escapedText(const QString& textIn) {
    // Has to come first: the "<<{" check needs the raw "<" characters that the loop below
    // replaces. The early return gives back text, joiners included, and not textIn.
    const QString text = withIncludeOpenersBroken(textIn);
    if (!text.contains(u'<') && !text.contains(u'&')) return text;
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'<')
            out += QLatin1String("&lt;");
        else if (c == u'&' && startsReference(text, i))
            out += QLatin1String("&amp;");
        else
            out += c;
    }
    return out;
}

qsizetype longestBacktickRun(const QString& text) {
    qsizetype longest = 0;
    qsizetype run = 0;
    for (const QChar c : text) {
        // For "``a`" run goes 1, 2, 0, 1 and longest stays 2.
        run = c == u'`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

QString codeSpan(const QString& codeIn) {
    const QString code = lineBreaksAsSpaces(codeIn);
    if (code.isEmpty()) return QStringLiteral("``");
    // For "a`b" the longest run is 1, so two backticks open and close the span.
    const QString delimiter(longestBacktickRun(code) + 1, u'`');
    // Markdown strips one space from each end of a span that has both; a backtick at an end
    // would join the delimiter.
    const bool pad = code.startsWith(u'`') || code.endsWith(u'`') ||
                     (code.startsWith(u' ') && code.endsWith(u' ') &&
                      code.size() > 1 && !code.trimmed().isEmpty());
    // A text of spaces alone gets no padding, since Markdown strips nothing from such a span.
    const QString space = pad ? QStringLiteral(" ") : QString();
    return delimiter + space + code + space + delimiter;
}

QString codeFence(const QString& code) {
    // A run of 4 backticks in the code gives a fence of 5; code without backticks gets the minimum
    // of 3.
    return QString(std::max<qsizetype>(3, longestBacktickRun(code) + 1), u'`');
}

QString fencedCodeBlock(const QString& code, const QString& infoIn) {
    QString info = infoIn;
    if (info.contains(u'`') || info.contains(u'\n') || info.contains(u'\r')) info.clear();
    const QString fence = codeFence(code);
    // The line break after the code is added even when the code ends with one, so "a\n" shows an
    // empty last line in the block.
    return fence + info + u'\n' + code + u'\n' + fence;
}

QString linkDestination(const QString& url) {
    // The opening "<" is written before anything else, so the whole URL is scanned first to choose
    // the form. An empty URL gives an empty result, without brackets.
    bool wrap = false;
    for (const QChar c : url) {
        const char16_t u = c.unicode();
        if (u <= 0x20 || u == 0x7F || u == u'<' || u == u'>' || u == u'\\' || u == u'(' || u == u')')
            wrap = true;
    }
    QString out = wrap ? QStringLiteral("<") : QString();
    for (qsizetype i = 0; i < url.size(); ++i) {
        const QChar c = url.at(i);
        // Checked before the form matters: "?a=1&copy;" becomes "?a=1&amp;copy;", while the "&" in
        // "?a=1&b=2" stays.
        if (c == u'&' && startsReference(url, i)) {
            out += QLatin1String("&amp;");
            continue;
        }
        if (!wrap) {
            out += c;
            continue;
        }
        // Reached in the bracketed form only. Spaces and parentheses pass unchanged, because the
        // brackets already hold them.
        switch (c.unicode()) {
            case u'<': out += QLatin1String("%3C"); break;
            case u'>': out += QLatin1String("%3E"); break;
            case u'\n': out += QLatin1String("%0A"); break;
            case u'\r': out += QLatin1String("%0D"); break;
            case u'\\': out += QLatin1String("\\\\"); break;
            default: out += c;
        }
    }
    if (wrap) out += u'>';
    return out;
}

QString linkTitle(const QString& title) {
    QString out = QStringLiteral("\"");
    // The backslashes come last. escapedText adds neither quotes nor backslashes, so each one met
    // here belongs to the title and is escaped once.
    for (const QChar c : escapedText(lineBreaksAsSpaces(title))) {
        if (c == u'"' || c == u'\\') out += u'\\';
        out += c;
    }
    return out + u'"';
}

QString bracketText(const QString& text) {
    QString out;
    const QString escaped = escapedText(text);
    out.reserve(escaped.size() + 8);
    for (const QChar c : escaped) {
        // The backslash is escaped as well, since one at the end of the text would otherwise take
        // the closing bracket with it. Line breaks stay, unlike in linkTitle.
        if (c == u'[' || c == u']' || c == u'\\') out += u'\\';
        out += c;
    }
    return out;
}

}  // namespace platform::markdown
