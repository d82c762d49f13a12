#include "app/processing/Directives.h"

#include "app/document/VTDocumentViewCoordinator.h"
#include "app/processing/TextSearch.h"

#include "app/processing/TextScanning.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"

#include <QStringList>
#include <algorithm>
#include <mutex>

using platform::Regex;
using VTNSString::scanning::CommentMatch;
using VTNSString::scanning::Edit;

namespace VTNSString {
namespace {

// Whether the last text asked about holds "<!--": a render asks each directive pass about the
// same text in turn, and most texts hold no comment, so each would read the whole text to learn it.
processing::HeldTextFact<bool>& lastCommentOpeningAnswer() {
    static processing::HeldTextFact<bool> answer;
    return answer;
}

bool worthScanning(const QString& text) {
    if (text.isEmpty()) return false;
    if (const std::optional<bool> known = lastCommentOpeningAnswer().of(text)) return *known;
    const bool holds = processing::indexOfLiteral(text, u"<!--") >= 0;
    // Only a text that owns its characters: those of one over someone else's may change.
    if (text.data_ptr().isMutable()) lastCommentOpeningAnswer().remember(text, holds);
    return holds;
}

// A pattern that did not compile makes every method a no-op; say so once per pattern.
bool usable(const Regex& re) {
    if (re.isValid()) return true;
    DDLogError(QStringLiteral("Directive comment pattern unusable: %1").arg(re.errorString()));
    return false;
}

const Regex& fountainLine() {
    static const Regex re(QStringLiteral(R"(^[ \t]*format[ \t]*:[ \t]*fountain[ \t]*$)"),
                          platform::RegexCaseInsensitive | platform::RegexMultiline);
    return re;
}

// A "key: value" line as "^([ \t]*)KEY[ \t]*:[ \t]*(\S.*?)[ \t]*$" finds it in multi-line mode
// (source: the key in lower case; format: any case). Written out by hand: the regular
// expression engine gives up on a long run of blanks inside a value, and would rescan it once
// per character if it did not.
struct FieldLine {
    qsizetype start = 0;
    qsizetype end = 0;
    QString indent;
    QString value;
};

std::optional<FieldLine> firstFieldLine(const QString& s, VTCommentField field) {
    const QLatin1String key =
        field == VTCommentField::Source ? QLatin1String("source") : QLatin1String("format");
    const Qt::CaseSensitivity cs =
        field == VTCommentField::Source ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const qsizetype n = s.size();
    auto blank = [&](qsizetype i) { return i < n && (s[i] == u' ' || s[i] == u'\t'); };
    qsizetype p = 0;  // a line start
    for (;;) {
        qsizetype i = p;
        while (blank(i)) ++i;
        const qsizetype indentEnd = i;
        if (QStringView(s).mid(i, key.size()).compare(key, cs) == 0) {
            i += key.size();
            while (blank(i)) ++i;
            if (i < n && s[i] == u':') {
                ++i;
                while (blank(i)) ++i;
                if (i < n && !scanning::isRegexSpace(s[i].unicode())) {
                    const qsizetype valueStart = i;
                    qsizetype e = i;
                    while (e < n && !scanning::isLineTerminator(s[e].unicode())) ++e;
                    qsizetype valueEnd = e;
                    while (valueEnd > valueStart + 1 &&
                           (s[valueEnd - 1] == u' ' || s[valueEnd - 1] == u'\t')) {
                        --valueEnd;
                    }
                    return FieldLine{p, e, s.mid(p, indentEnd - p),
                                     s.mid(valueStart, valueEnd - valueStart)};
                }
            }
        }
        // The next line start, a "\r\n" pair counting as one line end.
        qsizetype t = p;
        while (t < n && !scanning::isLineTerminator(s[t].unicode())) ++t;
        if (t >= n) return std::nullopt;
        if (s[t] == u'\r' && t + 1 < n && s[t + 1] == u'\n') ++t;
        p = t + 1;
    }
}

const Regex& metadataLine() {
    static const Regex re(QStringLiteral(R"(^ {0,3}[\p{L}\p{N}][\p{L}\p{N} \t_.-]*:[ \t]+\S)"));
    return re;
}

const Regex& directiveLine() {
    static const Regex re(
        QStringLiteral(
            R"(^[ \t]*(?:(?:Vantry|Custom)[ _])?(?:Processor|Preprocessor|Style|CSS):[ \t]*\S)"),
        platform::RegexCaseInsensitive);
    return re;
}

const Regex& markerComment() {
    static const Regex re(
        QStringLiteral(R"(^\s*(?:(?:TOC|BREAK|MORE|PAUSE|VTSPACE|INDEX|##END VANTRY)\b|vantry:))"),
        platform::RegexCaseInsensitive);
    return re;
}

QString bodyOf(const QString& text, const CommentMatch& c) {
    return text.mid(c.bodyStart, c.bodyEnd - c.bodyStart);
}

// The comments that do not begin inside fenced code.
QList<CommentMatch> commentsOutsideCode(const QString& text) {
    const QList<VTTextRange> fences = VTFencedCodeRanges(text);
    QList<CommentMatch> comments = scanning::htmlCommentMatches(text);
    comments.removeIf([&](const CommentMatch& c) { return VTLocationInRanges(c.start, fences); });
    return comments;
}

bool isMetadataBody(const QString& body) {
    bool first = true;
    for (const QString& line : body.split(QLatin1Char('\n'))) {
        if (scanning::trimmedBlanksAndNewlines(line).isEmpty()) continue;
        const bool matches = metadataLine().hasMatch(line);
        if (first) {
            if (!matches) return false;
            first = false;
        } else if (!matches && !scanning::isBlankOrNewline(line.front())) {
            return false;
        }
    }
    return !first;
}

bool isDirectiveBody(const QString& body) {
    bool any = false;
    for (const QString& line : body.split(QLatin1Char('\n'))) {
        if (scanning::trimmedBlanksAndNewlines(line).isEmpty()) continue;
        if (!directiveLine().hasMatch(line)) return false;
        any = true;
    }
    return any;
}

// Where the document's header (front matter, title block or metadata lines, and the comments
// right after it) ends.
qsizetype headerEnd(const QString& text) {
    const qsizetype n = text.size();
    QList<VTTextRange> lines;
    qsizetype offset = 0;
    for (;;) {
        const qsizetype lf = text.indexOf(QLatin1Char('\n'), offset);
        const qsizetype end = lf < 0 ? n : lf;
        lines.append({offset, end - offset});
        if (lf < 0) break;
        offset = lf + 1;
    }
    auto lineText = [&](qsizetype i) {
        return QStringView(text).mid(lines[i].location, lines[i].length);
    };
    auto lineEnd = [&](qsizetype i) { return lines[i].location + lines[i].length; };

    qsizetype pos = 0;
    while (pos < n && scanning::isBlankOrNewline(text[pos])) ++pos;
    qsizetype end = pos;
    qsizetype first = 0;
    while (first + 1 < lines.size() && lineEnd(first) < pos) ++first;

    const QString trimmed = scanning::trimmedBlanks(lineText(first));
    if (trimmed == QLatin1String("---")) {
        for (qsizetype j = first + 1; j < lines.size(); ++j) {
            const QString t = scanning::trimmedBlanks(lineText(j));
            if (t == QLatin1String("---") || t == QLatin1String("...")) {
                end = lineEnd(j);
                break;
            }
        }
    } else if (trimmed.startsWith(QLatin1Char('%'))) {
        if (lineText(first).startsWith(QLatin1Char('%'))) {
            qsizetype j = first;
            while (j + 1 < lines.size() && lineText(j + 1).startsWith(QLatin1Char('%'))) ++j;
            end = lineEnd(j);
        }
    } else if (trimmed.startsWith(QLatin1String("<!--"))) {
        // A comment first: no header of its own.
    } else if (metadataLine().hasMatch(trimmed)) {
        for (qsizetype j = first; j < lines.size(); ++j) {
            const QString line = lineText(j).toString();
            if (metadataLine().hasMatch(line)) {
                end = lineEnd(j);
                continue;
            }
            const bool blankOnly = scanning::trimmedBlanksAndNewlines(line).isEmpty();
            if (j == first || line.isEmpty() || !scanning::isBlankOrNewline(line.front()) ||
                blankOnly) {
                break;
            }
            end = lineEnd(j);  // an indented continuation of the value above
        }
    }

    // Comments directly after the header belong to it.
    for (;;) {
        qsizetype q = end;
        while (q < n && scanning::isBlankOrNewline(text[q])) ++q;
        if (!QStringView(text).mid(q).startsWith(QLatin1String("<!--"))) break;
        const qsizetype close = text.indexOf(QLatin1String("-->"), q + 4);
        if (close < 0) break;
        end = close + 3;
    }
    return end;
}

}  // namespace

QList<VTTextRange> VTFencedCodeRanges(const QString& text) {
    static const Regex fence(QStringLiteral(R"(^ {0,3}(`{3,}|~{3,})(.*)$)"));
    QList<VTTextRange> ranges;
    if (!usable(fence)) return ranges;
    bool open = false;
    QChar openChar;
    qsizetype openLength = 0;
    qsizetype openOffset = 0;
    qsizetype offset = 0;
    const qsizetype n = text.size();
    for (;;) {
        const qsizetype lf = text.indexOf(QLatin1Char('\n'), offset);
        const qsizetype lineEnd = lf < 0 ? n : lf;
        // Only a line with a marker after at most three spaces can match.
        qsizetype i = offset;
        while (i < lineEnd && i - offset < 3 && text[i] == u' ') ++i;
        const bool candidate = i < lineEnd && (text[i] == u'`' || text[i] == u'~');
        const QString line = candidate ? text.mid(offset, lineEnd - offset) : QString();
        if (const auto m = candidate ? fence.firstMatch(line) : std::nullopt) {
            const qsizetype markerLength = m->length(1);
            const QChar markerChar = line[m->start(1)];
            if (!open) {
                open = true;
                openChar = markerChar;
                openLength = markerLength;
                openOffset = offset;
            } else if (markerChar == openChar && markerLength >= openLength &&
                       scanning::trimmedSpacesAndTabs(m->captured(line, 2)).isEmpty()) {
                ranges.append({openOffset, lineEnd - openOffset});
                open = false;
            }
        }
        if (lf < 0) break;
        offset = lf + 1;
    }
    if (open) ranges.append({openOffset, n - openOffset});
    return ranges;
}

bool VTLocationInRanges(qsizetype location, const QList<VTTextRange>& ranges) {
    // The last range that starts at or before the location.
    auto it =
        std::upper_bound(ranges.cbegin(), ranges.cend(), location,
                         [](qsizetype loc, const VTTextRange& r) { return loc < r.location; });
    if (it == ranges.cbegin()) return false;
    --it;
    return location - it->location < it->length;
}

void VTForgetCommentOpeningAnswer() {
    lastCommentOpeningAnswer().forget();
}

std::optional<QString> VTCommentFieldValue(const QString& text, VTCommentField field) {
    if (!worthScanning(text)) return std::nullopt;
    for (const CommentMatch& c : commentsOutsideCode(text)) {
        if (const auto m = firstFieldLine(bodyOf(text, c), field)) {
            if (!m->value.isEmpty()) return m->value;
        }
    }
    return std::nullopt;
}

std::optional<QString> vt_streamingPreviewSourceValue(const QString& text) {
    return VTCommentFieldValue(text, VTCommentField::Source);
}

std::optional<QString> vt_streamingPreviewFormatValue(const QString& text) {
    return VTCommentFieldValue(text, VTCommentField::Format);
}

namespace {

// The documents' views read the streaming-preview comment through these, from the program's
// start.
const bool g_streamingPreviewValuesInstalled = [] {
    VTDocumentViewDefaults views;
    views.streamingPreviewValues = [](const QString& text) {
        return QPair<QString, QString>(vt_streamingPreviewSourceValue(text).value_or(QString()),
                                       vt_streamingPreviewFormatValue(text).value_or(QString()));
    };
    VTDocumentViewCoordinator::installDefaults(views);
    return true;
}();

}  // namespace

bool vt_containsFountainFormatComment(const QString& text) {
    if (!worthScanning(text) || !usable(fountainLine())) return false;
    for (const CommentMatch& c : commentsOutsideCode(text)) {
        if (fountainLine().hasMatch(bodyOf(text, c))) return true;
    }
    return false;
}

QString stringByStrippingFountainFormatComments(const QString& text) {
    if (!vt_containsFountainFormatComment(text)) return text;
    QList<Edit> edits;
    for (const CommentMatch& c : commentsOutsideCode(text)) {
        const QString body = bodyOf(text, c);
        if (!fountainLine().hasMatch(body)) continue;
        QStringList kept;
        for (const QString& line : body.split(QLatin1Char('\n'))) {
            if (!fountainLine().hasMatch(line)) kept.append(line);
        }
        const QString rest = kept.join(QLatin1Char('\n'));
        if (scanning::trimmedBlanksAndNewlines(rest).isEmpty()) {
            edits.append({c.start, c.end, QString()});
        } else {
            edits.append({c.bodyStart, c.bodyEnd, rest});
        }
    }
    return scanning::applyEdits(text, edits);
}

QString stringByNormalizingCompactSourceComments(const QString& text) {
    if (!worthScanning(text)) return text;
    QList<Edit> edits;
    for (const CommentMatch& c : commentsOutsideCode(text)) {
        const QString body = bodyOf(text, c);
        if (!body.contains(QLatin1String("source"))) continue;
        QStringList lines = body.split(QLatin1Char('\n'));
        bool changed = false;
        for (QString& line : lines) {
            const auto m = firstFieldLine(line, VTCommentField::Source);
            if (!m) continue;
            // Only the matched part is rewritten, so a "\r" at the line's end stays.
            const QString rewritten = line.left(m->start) + m->indent + QStringLiteral("source: ") +
                                      m->value + line.mid(m->end);
            if (rewritten != line) {
                line = rewritten;
                changed = true;
            }
        }
        if (changed) edits.append({c.bodyStart, c.bodyEnd, lines.join(QLatin1Char('\n'))});
    }
    return scanning::applyEdits(text, edits);
}

QString stringByStrippingMetadataHTMLComments(const QString& text) {
    if (!worthScanning(text)) return text;
    if (!usable(metadataLine()) || !usable(directiveLine()) || !usable(markerComment())) {
        return text;
    }
    const qsizetype header = headerEnd(text);
    QList<Edit> edits;
    for (const CommentMatch& c : commentsOutsideCode(text)) {
        const QString body = scanning::trimmedBlanksAndNewlines(bodyOf(text, c));
        if (body.isEmpty() || markerComment().hasMatch(body)) continue;
        const bool atLineStart = c.start == 0 || text[c.start - 1] == u'\n';
        if ((c.start < header && isMetadataBody(body)) || (atLineStart && isDirectiveBody(body))) {
            edits.append({c.start, c.end, QString()});
        }
    }
    return scanning::applyEdits(text, edits);
}

}  // namespace VTNSString
