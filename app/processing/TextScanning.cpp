/*
 * Scans UTF-16 text for blanks, substrings, line ends and HTML comments, and applies edits by
 * offset. The two finders remember their last answer, so a caller that asks from rising positions
 * does not scan the same stretch again; htmlCommentMatches finds its closers this way. Ranges run
 * from a start up to, but not including, an end.
 */
#include "app/processing/TextScanning.h"
#include "app/processing/VTTextScan.h"

#include <algorithm>

#include <unicode/uchar.h>

namespace VTNSString::scanning {

// ASCII is answered without calling ICU: the space and U+0009 to U+000D. Beyond it, characters
// such as U+00A0 count too.
bool isRegexSpace(char16_t c) {
    if (c < 0x80) return c == u' ' || (c >= u'\t' && c <= u'\r');
    return u_isUWhiteSpace(UChar32(c));
}

namespace {

// When every character matches, start reaches end, the second loop has nothing to do and the
// result is empty.
template <typename Pred>
QString trimmedBy(QStringView text, Pred pred) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && pred(text[start])) ++start;
    while (end > start && pred(text[end - 1])) --end;
    return text.mid(start, end - start).toString();
}

}  // namespace

QString trimmedBlanks(QStringView text) {
    return trimmedBy(text, isBlank);
}

QString trimmedBlanksAndNewlines(QStringView text) {
    return trimmedBy(text, isBlankOrNewline);
}

QString trimmedSpacesAndTabs(QStringView text) {
    return trimmedBy(text, [](QChar c) { return c == u' ' || c == u'\t'; });
}

qsizetype ForwardFinder::next(qsizetype from) {
    // If a search from 10 found 40, then 25 gets 40 again, while 41 and 5 search anew. A search
    // that found nothing also answers for every later position.
    if (m_from >= 0 && from >= m_from && (m_found < 0 || m_found >= from)) return m_found;
    m_from = from;
    m_found = -1;
    if (m_needle.isEmpty()) return m_found;
    // Many times faster than the general substring search for the short needles used here,
    // with the same answer.
    m_found = vtscan::find(QStringView(m_text), QStringView(m_needle), from);
    return m_found;
}

qsizetype TerminatorFinder::next(qsizetype from) {
    // There is no "not found" case as in ForwardFinder: without a further terminator the answer is
    // the text's size.
    if (m_from >= 0 && from >= m_from && m_found >= from) return m_found;
    m_from = from;
    const qsizetype n = m_text.size();
    const QChar* data = m_text.constData();
    qsizetype i = qMax<qsizetype>(from, 0);
    while (i < n && !isLineTerminator(data[i].unicode())) ++i;
    m_found = i;
    return m_found;
}

QString applyEdits(const QString& text, const QList<Edit>& edits) {
    if (edits.isEmpty()) return text;
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    // Offsets refer to the original text, so edits must be in rising order and must not overlap.
    // Replacing 1 to 3 of "abcd" by "X" gives "aXd".
    for (const Edit& edit : edits) {
        out.append(QStringView(text).mid(last, edit.start - last));
        out += edit.replacement;
        last = edit.end;
    }
    out.append(QStringView(text).mid(last));
    return out;
}

// Splits at "\n" only, so a "\r" stays at the end of its line, and an empty text gives one empty
// line.
QStringList splitLines(const QString& text) {
    return text.split(QLatin1Char('\n'));
}

QList<CommentMatch> htmlCommentMatches(const QString& text) {
    QList<CommentMatch> matches;
    const qsizetype n = text.size();
    ForwardFinder closer(text, QStringLiteral("-->"));
    qsizetype p = text.indexOf(QLatin1String("<!"));
    while (p >= 0) {
        qsizetype bodyStart = p + 2;
        while (bodyStart < n && text[bodyStart] == u'-') ++bodyStart;
        const qsizetype run = bodyStart - (p + 2);
        // Fewer than two hyphens, as in "<!DOCTYPE", open no comment.
        if (run < 2) {
            p = text.indexOf(QLatin1String("<!"), p + 1);
            continue;
        }
        // The opener keeps all its hyphens when any "-->" follows; the body then ends where the
        // closing run of hyphens begins.
        const qsizetype close = closer.next(bodyStart);
        if (close >= 0) {
            // In "<!-- a --->" the closer is found at 8; stepping back over the extra hyphen ends
            // the body at 7, leaving " a ".
            qsizetype bodyEnd = close;
            while (bodyEnd > bodyStart && text[bodyEnd - 1] == u'-') --bodyEnd;
            matches.append({p, close + 3, bodyStart, bodyEnd});
            p = text.indexOf(QLatin1String("<!"), close + 3);
            continue;
        }
        // Nothing closes it later, but "<!---->" (four hyphens or more) closes itself.
        if (run >= 4 && bodyStart < n && text[bodyStart] == u'>') {
            // For "<!---->" the match runs from 0 to 7 with an empty body.
            matches.append({p, bodyStart + 1, p + run, p + run});
            p = text.indexOf(QLatin1String("<!"), bodyStart + 1);
            continue;
        }
        p = text.indexOf(QLatin1String("<!"), p + 1);
    }
    return matches;
}

}  // namespace VTNSString::scanning
