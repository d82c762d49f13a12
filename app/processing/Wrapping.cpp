/*
 * Hard-wraps Markdown one source line at a time, so text is never refilled across lines. The entry
 * function reduces line ends to "\n", then either copies a line as it stands (fences and their
 * content, table rows, lines that fit) or hands it to wrapLine, which appends the pieces to the
 * same output. Only the open-fence flag is carried from line to line; code spans are tracked
 * within one line.
 */
#include "app/processing/Wrapping.h"

#include "app/processing/TextScanning.h"
#include "app/processing/TextHelpers.h"
#include "platform/core/Regex.h"

#include <QList>
#include <QStringList>

using platform::Regex;

namespace VTNSString {
namespace {

void wrapLine(const QString& line, qsizetype width, QString& out) {
    using scanning::ForwardFinder;
    const qsizetype n = line.size();
    // Each finder is asked with growing positions only, so the whole walk stays linear.
    ForwardFinder closeParen(line, QStringLiteral(")"));
    ForwardFinder openBracket(line, QStringLiteral("["));
    ForwardFinder firstCloseBracket(line, QStringLiteral("]"));
    // Separate from the first finder because it is asked from a + 2, ahead of the next h + 1;
    // sharing one would make its positions go back.
    ForwardFinder secondCloseBracket(line, QStringLiteral("]"));

    // "[text](...)" up to the first ")" with no other "[" before it; else "[a][b]" exactly here.
    auto wholePieceEnd = [&](qsizetype h) -> qsizetype {
        const qsizetype close = closeParen.next(h + 1);
        if (close >= 0) {
            const qsizetype open = openBracket.next(h + 1);
            if (open < 0 || open > close) return close + 1;
        }
        const qsizetype a = firstCloseBracket.next(h + 1);
        if (a > h + 1 && a + 1 < n && line[a + 1] == u'[') {
            const qsizetype b = secondCloseBracket.next(a + 2);
            if (b > a + 2) return b + 1;
        }
        return -1;
    };

    qsizetype segmentStart = 0;
    qsizetype breakAt = -1;
    bool inCode = false;
    qsizetype h = 0;
    while (h < n) {
        const QChar c = line[h];
        const bool isBacktick = c == u'`';
        if ((!isBacktick && !inCode) || (isBacktick && inCode)) {
            if (scanning::isBlank(c)) {
                breakAt = h;
            } else if (c == u'[') {
                const qsizetype end = wholePieceEnd(h);
                if (end > 0) {
                    // The jump skips the width test, so a link crossing the limit is handled at
                    // the character after it, and one ending the line stays whole.
                    h = end;
                    continue;
                }
            }
        }
        // With "ab cd ef" and width 5 this is met at h = 4 with breakAt 2: "ab" is written, the
        // blank dropped, and the next segment starts at 3.
        if (h + 1 - segmentStart >= width) {
            const bool atBlank = breakAt >= segmentStart;
            const qsizetype f = atBlank ? breakAt : h;
            const qsizetype partEnd = atBlank ? f : h + 1;
            // Empty when the blank opens the segment; the blank is then dropped without writing an
            // empty line.
            if (partEnd > segmentStart) {
                out.append(QStringView(line).mid(segmentStart, partEnd - segmentStart));
                out += QLatin1Char('\n');
            }
            segmentStart = f + 1;
            breakAt = -1;
        }
        if (isBacktick) inCode = !inCode;
        ++h;
    }
    if (segmentStart < n) {
        out.append(QStringView(line).mid(segmentStart));
        out += QLatin1Char('\n');
    }
}

}  // namespace

QString markdownStringByWrappingAtWidth(const QString& text, qsizetype width) {
    static const Regex fence(QStringLiteral(R"(^(\s*)(```|~~~))"));
    static const Regex separatorRow(QStringLiteral(R"(^\|?\s*:?[-]+:?(\s*\|\s*:?-+:?)*\|?$)"));

    QString source = text;
    if (source.contains(QLatin1Char('\r'))) {
        // Pairs go first, or each "\r\n" would become two line ends.
        source.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        source.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    const QStringList lines = source.split(QLatin1Char('\n'));
    QString out;
    out.reserve(source.size() + source.size() / 16 + 1);
    bool inFence = false;
    const qsizetype w = qMax<qsizetype>(width, 1);
    for (const QString& line : lines) {
        bool copy = false;
        if (fence.hasMatch(line)) {
            inFence = !inFence;
            copy = true;
        } else if (inFence) {
            copy = true;
        } else if (line.contains(QLatin1Char('|'))) {
            const QString trimmed = trim(line);
            // A separator row such as "--- | :--:" needs no outer pipes to be kept whole.
            copy = (trimmed.startsWith(QLatin1Char('|')) && trimmed.endsWith(QLatin1Char('|'))) ||
                   separatorRow.hasMatch(line);
        }
        if (copy || line.size() <= w) {
            out += line;
            out += QLatin1Char('\n');
        } else {
            wrapLine(line, w, out);
        }
    }
    return out;
}

}  // namespace VTNSString
