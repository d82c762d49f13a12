#include "app/processing/Blockquotes.h"

#include "app/processing/TextScanning.h"
#include "app/processing/TextSearch.h"
#include "platform/core/Regex.h"

#include <QStringList>
#include <QStringView>

#include <algorithm>

using platform::Regex;
using VTNSString::scanning::firstAfterIndent;

namespace VTNSString {

// Each test first looks at the character its pattern needs after the indentation, so that most
// lines never reach the regular expression.

namespace {

// Where a line's text starts after at most three spaces or tabs.
qsizetype indentEnd(const QString& line) {
    qsizetype i = 0;
    while (i < line.size() && i < 3 && (line[i] == u' ' || line[i] == u'\t')) ++i;
    return i;
}

}  // namespace

// "^[ \t]{0,3}(?:`{3,}|~{3,})": three of one fence character after the indentation.
bool vt_lineIsFence(const QString& line) {
    const qsizetype i = indentEnd(line);
    if (i + 3 > line.size()) return false;
    const QChar c = line[i];
    return (c == u'`' || c == u'~') && line[i + 1] == c && line[i + 2] == c;
}

// "^[ \t]{0,3}>".
bool vt_lineIsBlockquote(const QString& line) {
    return firstAfterIndent(line, 3) == u'>';
}

bool vt_lineIsCalloutStart(const QString& line) {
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
    static const Regex re(QStringLiteral(R"(^[ \t]{0,3}#{1,6}(?:[ \t]|$))"));
    return firstAfterIndent(line, 3) == u'#' && re.hasMatch(line);
}

bool vt_lineIsRule(const QString& line) {
    static const Regex re(
        QStringLiteral(R"(^[ \t]{0,3}(?:(?:\*[ \t]*){3,}|(?:-[ \t]*){3,}|(?:_[ \t]*){3,})\r?$)"));
    return re.hasMatch(line);
}

// "^[ \t]{0,3}(?:[-+*]|\d+[.)])[ \t]", by hand: the test runs for every line of a quotation. A
// line whose marker starts with anything but a digit of the Basic Multilingual Plane is no list
// item (as before); one with a wider character among its digits is left to the pattern.
bool vt_lineIsList(const QString& line) {
    const qsizetype n = line.size();
    qsizetype i = indentEnd(line);
    if (i >= n) return false;
    const QChar c = line[i];
    if (c == u'-' || c == u'+' || c == u'*') {
        ++i;
    } else if (c.isDigit()) {
        ++i;
        while (i < n && line[i].isDigit()) ++i;
        if (i < n && line[i].isSurrogate()) {
            static const Regex re(QStringLiteral(R"(^[ \t]{0,3}(?:[-+*]|\d+[.)])[ \t])"));
            return re.hasMatch(line);
        }
        if (i >= n || (line[i] != u'.' && line[i] != u')')) return false;
        ++i;
    } else {
        return false;
    }
    return i < n && (line[i] == u' ' || line[i] == u'\t');
}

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
    if (!text.contains(QLatin1Char('\n'))) return text;

    // One pass over the lines as views into the text (the line tests see each line without a
    // copy). While every line put is the text's own next line, nothing is written: `mirrored`
    // counts the text's characters the result has so far, and a text that needs no join comes
    // back as it is. The first line that differs starts the result from that prefix.
    const QStringView all(text);
    QString out;
    bool mirroring = true;
    qsizetype mirrored = 0;
    bool firstLine = true;
    auto put = [&](QStringView line) {
        if (mirroring) {
            const qsizetype at = firstLine ? 0 : mirrored + 1;
            const bool separated = firstLine || (mirrored < all.size() && all[mirrored] == u'\n');
            const bool same =
                separated && at <= all.size() &&
                (line.isEmpty() ? at == all.size() || all[at] == u'\n'
                                : line.data() == all.data() + at);
            if (same) {
                mirrored = at + line.size();
                firstLine = false;
                return;
            }
            mirroring = false;
            out.reserve(text.size() + text.size() / 16);
            out.append(all.left(mirrored));
        }
        if (!firstLine) out.append(QLatin1Char('\n'));
        firstLine = false;
        out.append(line);
    };
    bool inFence = false;
    qsizetype pendingBlanks = 0;
    QStringView firstPendingBlank;
    bool inQuote = false;
    bool inCallout = false;

    auto flush = [&] {
        if (pendingBlanks == 0) return;
        put(firstPendingBlank);
        for (qsizetype i = 1; i < pendingBlanks; ++i) put(QStringView());
        pendingBlanks = 0;
    };

    // Outside a quotation and a fence, with nothing pending, a line changes nothing unless it
    // starts with one of these (a fence, a quotation, or a line that may be blank): the lines
    // before the next such line are the text's own, and are passed over at once. The place
    // found is kept until the lines pass it.
    auto isStop = [](QChar q) {
        const char16_t c = q.unicode();
        return c == u'>' || c == u'`' || c == u'~' || c == u'\r' || c == u' ' || c == u'\t';
    };
    static constexpr char16_t kLineFeed[] = {u'\n'};
    qsizetype nextStop = -1;
    auto skipPlainLines = [&](qsizetype from) {
        if (from < all.size() && isStop(all[from])) return from;
        if (nextStop < from) {
            const qsizetype feed = processing::visitEachOf(all, from, kLineFeed, [&](qsizetype i) {
                return i + 1 < all.size() && isStop(all[i + 1]);
            });
            // None: the last line, which the lines' loop reads itself.
            nextStop = feed >= 0 ? feed + 1 : all.lastIndexOf(u'\n') + 1;
        }
        qsizetype target = std::max(nextStop, from);
        // The lines passed over end with one that is not blank, so that none is pending.
        while (target > from && (target - 1 == from || all[target - 2] == u'\n')) --target;
        return target;
    };

    qsizetype lineStart = 0;
    while (lineStart <= all.size()) {
        if (mirroring && !inFence && !inQuote && pendingBlanks == 0) {
            const qsizetype target = skipPlainLines(lineStart);
            if (target > lineStart) {
                mirrored = target - 1;
                firstLine = false;
                lineStart = target;
            }
        }
        const char16_t* const begin = all.utf16();
        const qsizetype lineEnd =
            std::find(begin + lineStart, begin + all.size(), u'\n') - begin;
        const QStringView view = all.mid(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        const QString line = QString::fromRawData(view.data(), view.size());

        if (vt_lineIsFence(line)) {
            flush();
            inFence = !inFence;
            put(view);
            inQuote = false;
            continue;
        }
        if (inFence) {
            put(view);
            continue;
        }
        if (vt_lineIsBlank(line)) {
            if (pendingBlanks == 0) firstPendingBlank = view;
            if (++pendingBlanks == 2) inQuote = false;
            continue;
        }

        const bool isQuote = vt_lineIsBlockquote(line);
        const bool isCalloutStart = isQuote && vt_lineIsCalloutStart(line);

        if (inQuote && pendingBlanks == 1 && isQuote && !inCallout && !isCalloutStart) {
            // Two paragraphs of one quotation.
            const QString continuation =
                vt_quoteContinuationForBlank(firstPendingBlank.toString());
            put(continuation);
            put(view);
            pendingBlanks = 0;
            continue;
        }

        const bool hadBlanks = pendingBlanks > 0;
        flush();
        if (isQuote) {
            if (hadBlanks || !inQuote) inCallout = isCalloutStart;
            put(view);
            inQuote = true;
            continue;
        }
        if (hadBlanks) inQuote = false;
        if (inQuote && vt_lineIsList(line)) {
            put(vt_quotePrefixedListLine(line));
        } else if (!inQuote || view.startsWith(QLatin1String("    ")) ||
                   view.startsWith(QLatin1Char('\t')) || vt_lineIsHeading(line) ||
                   vt_lineIsRule(line)) {
            put(view);
            inQuote = false;
        } else {
            put(view);  // a lazy continuation of the quotation
        }
    }
    flush();
    if (mirroring) return mirrored == all.size() ? text : all.left(mirrored).toString();
    return out;
}

}  // namespace VTNSString
