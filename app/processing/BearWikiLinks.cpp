/*
 * Rewrites Bear wiki links in a text as Markdown links. The conversion scans the text once for
 * links and once for code spans, leaves alone a link that touches a span or has no note title, and
 * turns the others into edits. The edits are applied together at the end, so that all positions
 * refer to the unchanged input. Both scanners return their results in text order without overlaps,
 * which the matching of links against spans depends on.
 */
#include "app/processing/BearWikiLinks.h"

#include "app/processing/TextScanning.h"
#include "platform/core/HexDigits.h"

#include <QHash>
#include <QList>
#include <algorithm>

using VTNSString::scanning::Edit;
using VTNSString::scanning::isLineTerminator;

namespace VTNSString {
namespace {

// A half-open range of UTF-16 units; for a code span it includes the backticks on both sides.
struct Span {
    qsizetype start = 0;
    qsizetype end = 0;
};

// Code spans as "(?<!`)(`+)(?!`).+?(?<!`)\1(?!`)" finds them: a run of backticks, at least one
// character on the same line, and the next run of the same length. Runs are paired in one pass,
// so a long line of unpaired runs costs no more than a short one.
QList<Span> codeSpans(const QString& text) {
    struct Run {
        qsizetype pos;
        qsizetype length;
        qsizetype line;
    };
    QList<Run> runs;
    const qsizetype n = text.size();
    qsizetype line = 0;
    for (qsizetype i = 0; i < n;) {
        const char16_t c = text[i].unicode();
        if (c == u'`') {
            qsizetype j = i;
            while (j < n && text[j] == u'`') ++j;
            runs.append({i, j - i, line});
            i = j;
            continue;
        }
        // Line numbers are only compared for equality, so it does no harm if a terminator of two
        // characters counts twice.
        if (isLineTerminator(c)) ++line;
        ++i;
    }
    // For every run, the next run of the same length on the same line.
    QList<qsizetype> nextSame(runs.size(), -1);
    // Filled from the last run backwards, so the entry for a line and length is the nearest
    // following run when a run looks it up.
    QHash<std::pair<qsizetype, qsizetype>, qsizetype> seen;
    for (qsizetype k = runs.size() - 1; k >= 0; --k) {
        const std::pair<qsizetype, qsizetype> key{runs[k].line, runs[k].length};
        nextSame[k] = seen.value(key, -1);
        seen.insert(key, k);
    }
    QList<Span> spans;
    for (qsizetype k = 0; k < runs.size();) {
        // A matched pair swallows the runs between its ends. In "`a ``b` c``" the run at 0 pairs
        // with the one at 6, giving the span 0 to 7; the double run at 3 lies inside it, and the
        // one at 9 finds no partner.
        const qsizetype j = nextSame[k];
        if (j < 0) {
            ++k;
            continue;
        }
        spans.append({runs[k].pos, runs[j].pos + runs[j].length});
        k = j + 1;
    }
    return spans;
}

// The outer range includes the brackets, the inner ones do not: "[[A/B|c]]" has start 0 and end 9,
// target 2 to 5 and label 6 to 7.
struct WikiLink {
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype targetStart = 0;
    qsizetype targetEnd = 0;
    qsizetype labelStart = -1;  // -1: no label
    qsizetype labelEnd = -1;
};

// Wiki links as "(?<!!)\[\[((?:\\.|[^\]|\\\n])+)(?:\|([^\]\n]+))?\]\]" finds them. Group 1 can
// only end where its maximal run ends (its pieces never hold "]" or "|"), and every "[[" inside
// a run starts at a piece boundary, so one run end serves all the openers inside it.
QList<WikiLink> wikiLinks(const QString& text) {
    const qsizetype n = text.size();
    qsizetype runFrom = -1;
    qsizetype runEnd = -1;
    auto targetRunEnd = [&](qsizetype s) {
        if (runFrom >= 0 && s >= runFrom && s < runEnd) return runEnd;
        qsizetype i = s;
        while (i < n) {
            const QChar c = text[i];
            if (c == u'\\') {
                // A backslash takes the next character with it, so "[[a\|b]]" is one target and
                // not a target with a label. Before a line terminator or at the end of the text it
                // ends the run, and no link is made.
                if (i + 1 < n && !isLineTerminator(text[i + 1].unicode())) {
                    i += 2;
                    continue;
                }
                break;
            }
            if (c == u']' || c == u'|' || c == u'\n') break;
            ++i;
        }
        runFrom = s;
        runEnd = i;
        return i;
    };
    qsizetype labelFrom = -1;
    qsizetype labelRunEnd = -1;
    auto labelEnd = [&](qsizetype s) {
        if (labelFrom >= 0 && s >= labelFrom && s < labelRunEnd) return labelRunEnd;
        qsizetype i = s;
        while (i < n && text[i] != u']' && text[i] != u'\n') ++i;
        labelFrom = s;
        labelRunEnd = i;
        return i;
    };
    auto closesAt = [&](qsizetype i) {
        return i + 1 < n && text[i] == u']' && text[i + 1] == u']';
    };

    QList<WikiLink> links;
    qsizetype p = text.indexOf(QLatin1String("[["));
    while (p >= 0) {
        if (p == 0 || text[p - 1] != u'!') {
            const qsizetype s = p + 2;
            const qsizetype e = targetRunEnd(s);
            if (e > s) {
                if (closesAt(e)) {
                    links.append({p, e + 2, s, e, -1, -1});
                    p = text.indexOf(QLatin1String("[["), e + 2);
                    continue;
                }
                if (e < n && text[e] == u'|') {
                    const qsizetype l = labelEnd(e + 1);
                    // An empty label, as in "[[a|]]", makes no link, just as an empty target does
                    // not.
                    if (l > e + 1 && closesAt(l)) {
                        links.append({p, l + 2, s, e, e + 1, l});
                        p = text.indexOf(QLatin1String("[["), l + 2);
                        continue;
                    }
                }
            }
        }
        // Moves on by one character only, since openers can overlap. In "![[[a]]" the opener at 1
        // follows "!" and is refused, but the one at 2 starts a link.
        p = text.indexOf(QLatin1String("[["), p + 1);
    }
    return links;
}

bool hasBrokenSurrogate(const QString& text) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate()) {
            if (i + 1 >= n || !text[i + 1].isLowSurrogate()) return true;
            // Steps over the low half of a valid pair, which would otherwise be reported as a lone
            // surrogate.
            ++i;
        } else if (c.isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

}  // namespace

QString vt_bearUnescapedWikiTarget(const QString& target) {
    QString out = target;
    out.replace(QLatin1String("\\/"), QLatin1String("/"));
    out.replace(QLatin1String("\\|"), QLatin1String("|"));
    return out;
}

QString vt_bearURLComponent(const QString& text) {
    // Checked before the conversion, because toUtf8 would put a replacement character in place of
    // a broken surrogate and hide it.
    if (hasBrokenSurrogate(text)) return QString(QLatin1String(""));
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size() * 3);
    for (const char ch : utf8) {
        // char may be signed, and a negative value would spoil the shift below. The letter U+00E9
        // is the bytes C3 A9 and becomes "%C3%A9".
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
            out += QLatin1Char(char(b));
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(platform::hexDigitUpper(b >> 4));
            out += QLatin1Char(platform::hexDigitUpper(b));
        }
    }
    return out;
}

std::optional<QString> vt_bearURLForWikiTarget(const QString& rawTarget) {
    // The first slash without a backslash separates note and heading. It is sought in the raw
    // target because unescaping makes both kinds alike: "a\/b/c" gives the title "a/b" and the
    // heading "c".
    qsizetype slash = -1;
    for (qsizetype i = 0; i < rawTarget.size(); ++i) {
        if (rawTarget[i] == u'\\') {
            ++i;
        } else if (rawTarget[i] == u'/') {
            slash = i;
            break;
        }
    }
    const QString titlePart = slash < 0 ? rawTarget : rawTarget.left(slash);
    const QString headingPart = slash < 0 ? QString() : rawTarget.mid(slash + 1);
    const QString title = scanning::trimmedBlanks(vt_bearUnescapedWikiTarget(titlePart));
    const QString heading = scanning::trimmedBlanks(vt_bearUnescapedWikiTarget(headingPart));
    if (title.isEmpty()) return std::nullopt;

    QString url = QStringLiteral("bear://x-callback-url/open-note?title=") +
                  vt_bearURLComponent(title) + QStringLiteral("&backlink=yes");
    if (!heading.isEmpty()) url += QStringLiteral("&header=") + vt_bearURLComponent(heading);
    const QString create = QStringLiteral("bear://x-callback-url/create?title=") +
                           vt_bearURLComponent(vt_bearUnescapedWikiTarget(rawTarget));
    // The create URL is itself a parameter value, so it is encoded a second time: a space in the
    // title is "%20" inside it and "%2520" here.
    url += QStringLiteral("&x-error=") + vt_bearURLComponent(create);
    return url;
}

QString stringByConvertingBearWikiLinks(const QString& text) {
    if (!text.contains(QLatin1String("[["))) return text;
    const QList<WikiLink> links = wikiLinks(text);
    if (links.isEmpty()) return text;
    const QList<Span> spans = codeSpans(text);

    QList<Edit> edits;
    for (const WikiLink& link : links) {
        // Finds the first span that ends after the link's start. Spans are sorted and disjoint, so
        // if this one does not overlap the link, no other does. A partial overlap counts too, as
        // in "[[a `b]]`".
        const auto it = std::upper_bound(spans.cbegin(), spans.cend(), link.start,
                                         [](qsizetype pos, const Span& s) { return pos < s.end; });
        if (it != spans.cend() && it->start < link.end) continue;  // inside code
        const QString target = text.mid(link.targetStart, link.targetEnd - link.targetStart);
        const auto url = vt_bearURLForWikiTarget(target);
        if (!url) continue;
        // Without a label the whole target is shown, heading included, so "[[Note/Heading]]" reads
        // "Note/Heading".
        QString label = link.labelStart >= 0
                            ? text.mid(link.labelStart, link.labelEnd - link.labelStart)
                            : vt_bearUnescapedWikiTarget(target);
        label = scanning::trimmedBlanks(label);
        label.replace(QLatin1Char('['), QLatin1String("\\["));
        label.replace(QLatin1Char(']'), QLatin1String("\\]"));
        edits.append({link.start, link.end,
                      QLatin1Char('[') + label + QStringLiteral("](") + *url + QLatin1Char(')')});
    }
    return scanning::applyEdits(text, edits);
}

}  // namespace VTNSString
