#include "app/processing/Hashtags.h"

#include "app/processing/CodeSpanTest.h"
#include "app/processing/TextSearch.h"

#include "app/processing/TextScanning.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"

#include <QHash>
#include <QList>
#include <algorithm>
#include <vector>

using platform::Regex;
using platform::RegexCaseInsensitive;
using platform::RegexMatch;
using platform::RegexMultiline;

namespace VTNSString {
namespace {

struct Range {
    qsizetype start;
    qsizetype end;  // exclusive
};

// A character that may open or close a multi-word tag. Line ends are refused, so that
// "#one\n#two" are two tags and not one tag running over the line end.
bool isTagEdge(char16_t u) {
    return u != u' ' && u != u'#' && !scanning::isLineTerminator(u);
}

bool endsSingleWordTag(char16_t u) {
    switch (u) {
        case u'#':
        case u' ':
        case u'\n':
        case u',':
        case u';':
        case u'.':
        case u'!':
        case u')':
        case u']':
            return true;
        default:
            return false;
    }
}

bool isASCIIAlphanumeric(char16_t u) {
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

// The tags of the text, as the expression
//   ((?<=\s|^)#X.*?X#|(?<=\s|^)#[a-zA-Z0-9][^# \n,;.!\)\]]*)   (X: not a blank, "#" or line end)
// finds them, left to right without overlap. Written out by hand because the lazy
// multi-word alternative rescans to the end of the line from every "#" that has no closing
// one, which is quadratic on long lines; here every position is looked at a bounded number of
// times.
bool overlapsAny(const QList<Range>& sorted, const Range& r);
qsizetype nextExclusionStart(const QList<Range>& sorted, qsizetype after, qsizetype limit);

// With `excluded` (sorted, merged: code, links, HTML), a tag never starts, ends or runs inside
// one of them: a multi-word tag that would gives way to the single word, and a single word
// ends where one starts.
QList<Range> findTags(const QString& text, const QList<Range>& excluded = {}) {
    QList<Range> tags;
    const qsizetype n = text.size();
    const char16_t* t = reinterpret_cast<const char16_t*>(text.constData());

    // Next line terminator at or after p, and the next "#" at or after p that can close a
    // multi-word tag (the character before it is a tag edge).
    std::vector<qsizetype> nextTerminator(n + 1, n), nextClose(n + 2, n);
    for (qsizetype p = n - 1; p >= 0; --p) {
        nextTerminator[p] = scanning::isLineTerminator(t[p]) ? p : nextTerminator[p + 1];
        nextClose[p] = (t[p] == u'#' && p > 0 && isTagEdge(t[p - 1])) ? p : nextClose[p + 1];
    }

    for (qsizetype i = 0; i < n;) {
        if (t[i] != u'#' || (i > 0 && !scanning::isRegexSpace(t[i - 1]))) {
            ++i;
            continue;
        }
        if (i + 1 < n && isTagEdge(t[i + 1])) {
            const qsizetype edgeLength =
                (QChar::isHighSurrogate(t[i + 1]) && i + 2 < n && QChar::isLowSurrogate(t[i + 2]))
                    ? 2
                    : 1;
            const qsizetype inner = i + 1 + edgeLength;
            if (inner < n) {
                const qsizetype k = nextClose[inner + 1];
                if (k < n && nextTerminator[inner] >= k &&
                    (excluded.isEmpty() || !overlapsAny(excluded, {i, k + 1}))) {
                    tags.append({i, k + 1});
                    i = k + 1;
                    continue;
                }
            }
        }
        if (i + 1 < n && isASCIIAlphanumeric(t[i + 1])) {
            qsizetype e = i + 2;
            while (e < n && !endsSingleWordTag(t[e])) ++e;
            if (!excluded.isEmpty()) e = std::max(i + 2, nextExclusionStart(excluded, i, e));
            tags.append({i, e});
            i = e;
            continue;
        }
        ++i;
    }
    return tags;
}

bool isLetterUnit(char16_t u) {
    return !QChar::isSurrogate(u) && QChar(u).isLetter();
}

// Quoted strings: a double-quoted one, or a single-quoted one whose opening quote neither
// follows nor precedes a letter (so apostrophes open nothing). An unclosed string runs to the
// end of the text.
void addQuotedStrings(const QString& text, QList<Range>& out) {
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = text[i].unicode();
        char16_t quote = 0;
        if (c == u'"') {
            quote = u'"';
        } else if (c == u'\'') {
            const bool afterLetter = i > 0 && isLetterUnit(text[i - 1].unicode());
            const bool beforeLetter = i + 1 < n && isLetterUnit(text[i + 1].unicode());
            if (!afterLetter && !beforeLetter) quote = u'\'';
        }
        if (!quote) {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < n && text[j] != QChar(quote)) j += text[j] == u'\\' ? 2 : 1;
        const qsizetype end = j < n ? j + 1 : n;
        out.append({i, end});
        i = end;
    }
}

// Lines indented by four blanks or a tab; lines end at a carriage return, a line feed or both.
void addIndentedLines(const QString& text, QList<Range>& out) {
    const qsizetype n = text.size();
    qsizetype start = 0;
    while (start <= n) {
        qsizetype end = start;
        while (end < n && text[end] != u'\n' && text[end] != u'\r') ++end;
        if (end > start) {
            bool indented = text[start] == u'\t';
            if (!indented && end - start >= 4) {
                indented = true;
                for (qsizetype k = start; k < start + 4; ++k)
                    if (text[k] != u' ') indented = false;
            }
            if (indented) out.append({start, end});
        }
        if (end >= n) break;
        start = end + ((text[end] == u'\r' && end + 1 < n && text[end + 1] == u'\n') ? 2 : 1);
    }
}

// Sorted, merged ranges, so that an overlap test is one binary search.
QList<Range> merged(QList<Range> ranges) {
    std::sort(ranges.begin(), ranges.end(),
              [](const Range& a, const Range& b) { return a.start < b.start; });
    QList<Range> out;
    for (const Range& r : ranges) {
        if (r.end <= r.start) continue;
        if (!out.isEmpty() && r.start <= out.last().end)
            out.last().end = std::max(out.last().end, r.end);
        else
            out.append(r);
    }
    return out;
}

bool overlapsAny(const QList<Range>& sorted, const Range& r) {
    auto it = std::upper_bound(sorted.begin(), sorted.end(), r.start,
                               [](qsizetype s, const Range& x) { return s < x.end; });
    return it != sorted.end() && it->start < r.end;
}

// The first start of a range after `after` and before `limit`, else `limit`.
qsizetype nextExclusionStart(const QList<Range>& sorted, qsizetype after, qsizetype limit) {
    auto it = std::upper_bound(sorted.begin(), sorted.end(), after,
                               [](qsizetype s, const Range& x) { return s < x.start; });
    return it != sorted.end() && it->start < limit ? it->start : limit;
}

// Code spans as CommonMark reads them: a run of backticks closed by the next run of the same
// length in the same paragraph (no blank line between). A backslash before a run outside code
// makes its first backtick literal.
void addCodeSpans(const QString& text, QList<Range>& out) {
    struct Run {
        qsizetype start, length;
    };
    const qsizetype n = text.size();
    std::vector<Run> runs;
    for (qsizetype i = text.indexOf(u'`'); i >= 0 && i < n; i = text.indexOf(u'`', i)) {
        qsizetype j = i;
        while (j < n && text[j] == u'`') ++j;
        runs.push_back({i, j - i});
        i = j;
    }
    if (runs.size() < 2) return;
    // The blank lines, to keep a span within its paragraph.
    std::vector<qsizetype> blanks;
    for (qsizetype i = text.indexOf(u'\n'); i >= 0; i = text.indexOf(u'\n', i + 1)) {
        qsizetype j = i + 1;
        while (j < n && (text[j] == u' ' || text[j] == u'\t' || text[j] == u'\r')) ++j;
        if (j < n && text[j] == u'\n') blanks.push_back(i);
    }
    const auto blankBetween = [&blanks](qsizetype from, qsizetype to) {
        auto it = std::lower_bound(blanks.begin(), blanks.end(), from);
        return it != blanks.end() && *it < to;
    };
    // For each length, the indices of its runs, so a closer is one search away.
    QHash<qsizetype, std::vector<std::size_t>> byLength;
    for (std::size_t r = 0; r < runs.size(); ++r) byLength[runs[r].length].push_back(r);
    std::size_t r = 0;
    while (r < runs.size()) {
        Run open = runs[r];
        if (open.start > 0 && text[open.start - 1] == u'\\') {
            ++open.start;
            --open.length;
            if (open.length == 0) {
                ++r;
                continue;
            }
        }
        const auto found = byLength.constFind(open.length);
        std::size_t close = runs.size();
        if (found != byLength.constEnd()) {
            auto it = std::upper_bound(found->begin(), found->end(), r);
            if (it != found->end()) close = *it;
        }
        if (close < runs.size() && !blankBetween(open.start, runs[close].start)) {
            out.append({open.start, runs[close].start + runs[close].length});
            r = close + 1;
        } else {
            ++r;
        }
    }
}

// Inline links and images "[text](destination)", each within its line, and HTML: tags,
// comments and autolinks "<...>" (a comment may run over lines).
void addLinksAndHTML(const QString& text, QList<Range>& out) {
    const qsizetype n = text.size();
    for (qsizetype i = text.indexOf(u'<'); i >= 0 && i + 1 < n; i = text.indexOf(u'<', i + 1)) {
        if (QStringView(text).mid(i, 4) == u"<!--") {
            const qsizetype end = text.indexOf(QLatin1String("-->"), i + 4);
            out.append({i, end < 0 ? n : end + 3});
            if (end < 0) return;
            i = end + 2;
            continue;
        }
        const QChar next = text[i + 1];
        if (!(next.isLetter() || next == u'/' || next == u'!' || next == u'?')) continue;
        qsizetype j = i + 1;
        while (j < n && text[j] != u'>' && text[j] != u'<' && text[j] != u'\n') ++j;
        if (j < n && text[j] == u'>') {
            out.append({i, j + 1});
            i = j;
        }
    }
    for (qsizetype i = text.indexOf(QLatin1String("](")); i >= 0;
         i = text.indexOf(QLatin1String("]("), i + 2)) {
        qsizetype open = i - 1;
        while (open >= 0 && text[open] != u'[' && text[open] != u']' && text[open] != u'\n')
            --open;
        if (open < 0 || text[open] != u'[') continue;
        // The destination ends at its ")"; a bracket or line end first means there is none,
        // which also bounds each look to the next bracket.
        qsizetype close = i + 2, depth = 0;
        for (; close < n && text[close] != u'\n' && text[close] != u'[' && text[close] != u']';
             ++close) {
            if (text[close] == u'(') ++depth;
            else if (text[close] == u')' && depth-- == 0) break;
        }
        if (close < n && text[close] == u')') out.append({open, close + 1});
    }
}

bool isHexDigit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// "#fff" in "color: #fff" or "(red, #00ff00)" is a colour, not a tag.
bool isCSSColourValue(const QString& text, const Range& r) {
    const qsizetype length = r.end - r.start;
    if (length < 4 || r.start == 0) return false;
    const QStringView digits = QStringView(text).mid(r.start + 1, length - 1);
    if (digits.size() != 3 && digits.size() != 4 && digits.size() != 6 && digits.size() != 8)
        return false;
    for (QChar c : digits)
        if (!isHexDigit(c)) return false;
    qsizetype p = r.start - 1;
    while (p >= 0 && text[p].isSpace()) --p;
    if (p < 0) return false;
    const QChar before = text[p];
    return before == u'(' || before == u',' || before == u':';
}

}  // namespace

QString convertHashTags(const QString& text, const QString& className) {
    if (text.isEmpty()) return text;
    if (findTags(text).isEmpty()) return text;

    static const Regex styleElement(QStringLiteral(R"((?is)<style\b[^>]*>.*?</style>)"));
    static const Regex fencedBlock(QStringLiteral(R"((?ms)^```[^`\n]*\n.*?^```\s*$)"));
    QList<Range> exclusions;
    for (const Regex* re : {&styleElement, &fencedBlock})
        re->enumerate(text, [&](const RegexMatch& m) {
            exclusions.append({m.start(), m.end()});
            return true;
        });
    addQuotedStrings(text, exclusions);
    addIndentedLines(text, exclusions);
    exclusions = merged(exclusions);
    QList<Range> codeAndLinks;
    addCodeSpans(text, codeAndLinks);
    addLinksAndHTML(text, codeAndLinks);
    for (const Range& r : exclusions)
        if (r.end - r.start > 0 && text[r.start] == u'`') codeAndLinks.append(r);
    codeAndLinks = merged(codeAndLinks);
    const QList<Range> tags = findTags(text, codeAndLinks);
    for (const Range& r : codeAndLinks) exclusions.append(r);
    exclusions = merged(exclusions);

    const QString spanStart = QStringLiteral("<span class=\"") + className + QStringLiteral("\">");
    const QString spanEnd = QStringLiteral("</span>");
    QString out;
    out.reserve(text.size() + tags.size() * (spanStart.size() + spanEnd.size()));
    qsizetype from = 0;
    VTCodeSpanTest codeSpan(text);
    for (const Range& tag : tags) {
        const bool inCodeSpan = codeSpan.contains(tag.start, tag.end - tag.start);
        if (inCodeSpan || overlapsAny(exclusions, tag) || isCSSColourValue(text, tag)) continue;
        out += QStringView(text).mid(from, tag.start - from);
        out += spanStart;
        out += QStringView(text).mid(tag.start, tag.end - tag.start);
        out += spanEnd;
        from = tag.end;
    }
    if (from == 0) return text;
    out += QStringView(text).mid(from);
    return out;
}

QString preConvertBearHighlights(const QString& text) {
    if (text.isEmpty()) return text;
    static const Regex lineStartHighlight(QStringLiteral(R"(^::\b.*?\b::)"), RegexMultiline);
    return lineStartHighlight.replaceAll(text, QStringLiteral(" $0"));
}

QString convertBearSyntax(const QString& text) {
    return preConvertBearHighlights(convertHashTags(text, QStringLiteral("vtstyledtag")));
}

QString postConvertBearSyntax(const QString& html) {
    if (html.isEmpty()) return html;
    static const Regex highlight(QStringLiteral(R"(::(\S.*?\S)::)"));
    static const Regex strike(
        QStringLiteral(R"((?<=[ >]|^)(-|~~)(\S((?!\1).)+\S)\1(?=[ .!?,<]|$))"), RegexMultiline);
    const QString marked =
        highlight.replaceAll(html, QStringLiteral("<mark class=\"vtbearhighlight\">$1</mark>"));
    return strike.replaceAll(marked, QStringLiteral("<del class=\"vtbearstrike\">$2</del>"));
}

QString fixMarkTag(const QString& html) {
    if (html.isEmpty()) return html;
    static const Regex mark(QStringLiteral("^(?=<mark>)"), RegexCaseInsensitive | RegexMultiline);
    static const Regex del(QStringLiteral("^(?=<del>)"), RegexCaseInsensitive | RegexMultiline);
    static const Regex underline(QStringLiteral("^(?=<u>)"), RegexCaseInsensitive | RegexMultiline);
    const QString joiner = QStringLiteral("&#8288;");
    return underline.replaceAll(del.replaceAll(mark.replaceAll(html, joiner), joiner), joiner);
}

QString removeBlanks(const QString& html) {
    if (processing::indexOfLiteral(html, u"&#8288;") < 0) return html;
    QString out = html;
    return out.remove(QStringLiteral("&#8288;"));
}

}  // namespace VTNSString
