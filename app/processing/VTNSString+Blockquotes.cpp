/*
 * Classifies single Markdown lines by pattern and uses those tests to rewrite a text so that
 * quoted paragraphs parted by one blank line become one quotation. The line tests keep no state
 * beyond their compiled patterns. The joining function splits the text at line feeds, carries
 * fence, quotation, callout and blank-line state from line to line, and joins the result with line
 * feeds again. Blank lines are held back until the following line shows whether they separate or
 * connect, so they must be settled before that line is written.
 */
#include "app/processing/VTNSString+Blockquotes.h"

#include "app/processing/VTNSString+Scanning.h"
#include "platform/core/Regex.h"

#include <QStringList>

using platform::Regex;
using VTNSString::scanning::firstAfterIndent;

namespace VTNSString {

// Each test first looks at the character its pattern needs after the indentation, so that most
// lines never reach the regular expression.

bool vt_lineIsFence(const QString& line) {
    // The pattern has no end anchor, so an opening line with a language name, such as "```cpp",
    // matches as well as a bare closing one.
    static const Regex re(QStringLiteral(R"(^[ \t]{0,3}(?:`{3,}|~{3,}))"));
    const QChar c = firstAfterIndent(line, 3);
    return (c == u'`' || c == u'~') && re.hasMatch(line);
}

bool vt_lineIsBlockquote(const QString& line) {
    static const Regex re(QStringLiteral(R"(^[ \t]{0,3}>)"));
    return firstAfterIndent(line, 3) == u'>' && re.hasMatch(line);
}

bool vt_lineIsCalloutStart(const QString& line) {
    // The quote mark may repeat, so a nested "> > [!note]" counts too; the name in the brackets
    // must begin with a letter.
    static const Regex re(QStringLiteral(R"(^[ \t]{0,3}(?:>[ \t]*)+\[![A-Za-z][A-Za-z0-9_-]*\])"));
    return firstAfterIndent(line, 3) == u'>' && line.contains(QLatin1String("[!")) &&
           re.hasMatch(line);
}

// What "^[ \t]*\r?$" answers, without the pattern (it runs for every line of a document): after
// spaces and tabs, nothing, one CR, or two (the end of the text may follow a final line
// terminator).
bool vt_lineIsBlank(const QString& line) {
    qsizetype i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
    const qsizetype rest = line.size() - i;
    if (rest == 0) return true;
    if (line[i] != u'\r') return false;
    return rest == 1 || (rest == 2 && line[i + 1] == u'\r');
}

bool vt_lineIsHeading(const QString& line) {
    // A blank or the end must follow the marks, so "#tag" is ordinary text.
    static const Regex re(QStringLiteral(R"(^[ \t]{0,3}#{1,6}(?:[ \t]|$))"));
    return firstAfterIndent(line, 3) == u'#' && re.hasMatch(line);
}

bool vt_lineIsRule(const QString& line) {
    static const Regex re(
        QStringLiteral(R"(^[ \t]{0,3}(?:(?:\*[ \t]*){3,}|(?:-[ \t]*){3,}|(?:_[ \t]*){3,})\r?$)"));
    return re.hasMatch(line);
}

bool vt_lineIsList(const QString& line) {
    static const Regex re(QStringLiteral(R"(^[ \t]{0,3}(?:[-+*]|\d+[.)])[ \t])"));
    const QChar c = firstAfterIndent(line, 3);
    return (c == u'-' || c == u'+' || c == u'*' || c.isDigit()) && re.hasMatch(line);
}

// Lines are split at line feeds, so one from a CRLF text still ends in CR; keeping it here
// preserves the line ending.
QString vt_quoteContinuationForBlank(const QString& blankLine) {
    return blankLine.endsWith(QLatin1Char('\r')) ? QStringLiteral(">\r") : QStringLiteral(">");
}

QString vt_quotePrefixedListLine(const QString& line) {
    if (vt_lineIsBlockquote(line)) return line;
    if (line.endsWith(QLatin1Char('\r'))) return QStringLiteral("> ") + line.chopped(1) + u'\r';
    return QStringLiteral("> ") + line;
}

QString stringByJoiningLooseBlockquoteParagraphs(const QString& text) {
    if (text.isEmpty()) return text;
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() < 2) return text;

    QStringList out;
    out.reserve(lines.size());
    bool inFence = false;
    // Blank lines seen but not yet written. The first is kept as it was, the further ones come out
    // as empty lines.
    qsizetype pendingBlanks = 0;
    QString firstPendingBlank;
    bool inQuote = false;
    bool inCallout = false;

    auto flush = [&] {
        if (pendingBlanks == 0) return;
        out.append(firstPendingBlank);
        for (qsizetype i = 1; i < pendingBlanks; ++i) out.append(QString());
        pendingBlanks = 0;
    };

    for (const QString& line : lines) {
        if (vt_lineIsFence(line)) {
            flush();
            inFence = !inFence;
            out.append(line);
            inQuote = false;
            continue;
        }
        if (inFence) {
            out.append(line);
            continue;
        }
        if (vt_lineIsBlank(line)) {
            if (pendingBlanks == 0) firstPendingBlank = line;
            // A second blank line ends the quotation, so "> a" and "> b" with two blanks between
            // them stay separate.
            if (++pendingBlanks == 2) inQuote = false;
            continue;
        }

        const bool isQuote = vt_lineIsBlockquote(line);
        const bool isList = vt_lineIsList(line);
        const bool isCalloutStart = isQuote && vt_lineIsCalloutStart(line);

        // Callouts are left apart on both sides: neither a paragraph after a callout nor a new
        // callout after a quotation is joined. Otherwise "> a", blank, "> b" becomes "> a", ">",
        // "> b".
        if (inQuote && pendingBlanks == 1 && isQuote && !inCallout && !isCalloutStart) {
            // Two paragraphs of one quotation.
            out.append(vt_quoteContinuationForBlank(firstPendingBlank));
            out.append(line);
            pendingBlanks = 0;
            continue;
        }

        const bool hadBlanks = pendingBlanks > 0;
        flush();
        if (isQuote) {
            // Decided where a quoted block begins; quoted lines directly below keep the answer of
            // its first line.
            if (hadBlanks || !inQuote) inCallout = isCalloutStart;
            out.append(line);
            inQuote = true;
            continue;
        }
        if (hadBlanks) inQuote = false;
        // A list item directly below a quotation would start a list outside it, so it gets a quote
        // mark of its own.
        if (isList && inQuote) {
            out.append(vt_quotePrefixedListLine(line));
        } else if (line.startsWith(QLatin1String("    ")) || line.startsWith(QLatin1Char('\t')) ||
                   !inQuote || vt_lineIsHeading(line) || vt_lineIsRule(line)) {
            out.append(line);
            inQuote = false;
        } else {
            // The quotation stays open without a mark here, so "> a", "b", blank, "> c" is still
            // joined.
            out.append(line);  // a lazy continuation of the quotation
        }
    }
    // Blank lines at the end are still held at this point; without this a final line feed would be
    // lost.
    flush();
    return out.join(QLatin1Char('\n'));
}

}  // namespace VTNSString
