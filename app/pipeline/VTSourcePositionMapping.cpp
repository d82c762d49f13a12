#include "app/pipeline/VTSourcePositionMapping.h"

#include "platform/core/Regex.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace {

constexpr qsizetype kContextBefore = 64;
constexpr qsizetype kContextAfter = 128;
constexpr qsizetype kMaxWindow = 64;
constexpr qsizetype kWindowStep = 4;
constexpr qsizetype kMinAnchorLength = 8;
constexpr qsizetype kCloseEnough = 80;

const QChar kCaret(VTCaretCharacter);

// The 38 tag names that separate words in the page text.
bool isBlockTagName(QStringView name) {
    static const std::array<QLatin1StringView, 38> kBlockTags = {
        QLatin1StringView("p"),       QLatin1StringView("div"),     QLatin1StringView("h1"),
        QLatin1StringView("h2"),      QLatin1StringView("h3"),      QLatin1StringView("h4"),
        QLatin1StringView("h5"),      QLatin1StringView("h6"),      QLatin1StringView("li"),
        QLatin1StringView("ul"),      QLatin1StringView("ol"),      QLatin1StringView("dl"),
        QLatin1StringView("dt"),      QLatin1StringView("dd"),      QLatin1StringView("blockquote"),
        QLatin1StringView("pre"),     QLatin1StringView("table"),   QLatin1StringView("thead"),
        QLatin1StringView("tbody"),   QLatin1StringView("tfoot"),   QLatin1StringView("tr"),
        QLatin1StringView("td"),      QLatin1StringView("th"),      QLatin1StringView("section"),
        QLatin1StringView("article"), QLatin1StringView("figure"),  QLatin1StringView("figcaption"),
        QLatin1StringView("hr"),      QLatin1StringView("br"),      QLatin1StringView("img"),
        QLatin1StringView("sup"),     QLatin1StringView("header"),  QLatin1StringView("footer"),
        QLatin1StringView("nav"),     QLatin1StringView("aside"),   QLatin1StringView("details"),
        QLatin1StringView("summary"), QLatin1StringView("caption"),
    };
    for (QLatin1StringView tag : kBlockTags)
        if (name == tag) return true;
    return false;
}

bool isAsciiAlnum(char16_t u) {
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

// Letters, marks and numbers of any script.
bool isUnicodeAlnum(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x80) return isAsciiAlnum(u);
    const QChar::Category cat = c.category();
    return (cat >= QChar::Mark_NonSpacing && cat <= QChar::Number_Other) ||
           (cat >= QChar::Letter_Uppercase && cat <= QChar::Letter_Other);
}

// The page text of compact HTML: entities become one space, tags vanish, block tags start a
// new line (never two line feeds in a row), comments are skipped.
void buildPageText(const QString& v, QString& text, VTPositionMap& map) {
    const qsizetype n = v.size();
    const QChar* d = v.constData();
    text.resize(n);
    QChar* out = text.data();
    qsizetype o = 0;
    map.clear();
    map.reserve(size_t(n));
    qsizetype i = 0;
    while (i < n) {
        const QChar c = d[i];
        if (c == u'&') {
            qsizetype semi = -1;
            for (qsizetype k = i + 1; k < n && k <= i + 11; ++k) {
                if (d[k] == u';') {
                    semi = k;
                    break;
                }
            }
            if (semi >= 0) {
                out[o++] = QLatin1Char(' ');
                map.push_back(i);
                i = semi + 1;
                continue;
            }
        }
        if (c != u'<') {
            out[o++] = c;
            map.push_back(i);
            ++i;
            continue;
        }
        if (i + 3 < n && d[i + 1] == u'!' && d[i + 2] == u'-' && d[i + 3] == u'-') {
            const qsizetype close = v.indexOf(QLatin1StringView("-->"), i + 4);
            if (close < 0) break;
            i = close + 3;
            continue;
        }
        const qsizetype gt = v.indexOf(QLatin1Char('>'), i + 1);
        if (gt < 0) break;
        qsizetype nameStart = i + 1;
        if (nameStart < gt && d[nameStart] == u'/') ++nameStart;
        qsizetype nameEnd = nameStart;
        while (nameEnd < n && isAsciiAlnum(d[nameEnd].unicode())) ++nameEnd;
        const QString name = v.mid(nameStart, nameEnd - nameStart).toLower();
        if (isBlockTagName(name) && o > 0 && out[o - 1] != u'\n') {
            out[o++] = QLatin1Char('\n');
            map.push_back(i);
        }
        i = gt + 1;
    }
    text.truncate(o);
}

// Earliest start of a footnote section in the compact HTML, or -1.
qsizetype footnoteSectionStart(const QString& v) {
    static const std::array<QLatin1StringView, 6> kMarkers = {
        QLatin1StringView("class=\"footnotes\""),
        QLatin1StringView("class='footnotes'"),
        QLatin1StringView("id=\"footnotes\""),
        QLatin1StringView("id='footnotes'"),
        QLatin1StringView("<div class=\"footnotes\""),
        QLatin1StringView("<section class=\"footnotes\""),
    };
    // Lower-case ASCII only, so that positions stay those of v.
    QString lower = v;
    for (QChar& c : lower) {
        const char16_t u = c.unicode();
        if (u >= 'A' && u <= 'Z') c = QChar(char16_t(u + 32));
    }
    qsizetype best = -1;
    for (QLatin1StringView marker : kMarkers) {
        const qsizetype at = lower.indexOf(marker);
        if (at >= 0 && (best < 0 || at < best)) best = at;
    }
    return best;
}

QString trimmedSpacesAndTabs(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == u' ' || s[b] == u'\t')) ++b;
    while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t')) --e;
    return s.mid(b, e - b);
}

// Start of the occurrence of needle in hay whose middle lies closest to target (the earlier
// one on a tie), or -1.
qsizetype occurrenceNearest(QStringView hay, QStringView needle, qsizetype target) {
    qsizetype best = -1;
    qsizetype bestDistance = 0;
    const qsizetype half = needle.size() / 2;
    for (qsizetype at = hay.indexOf(needle); at >= 0;
         at = hay.indexOf(needle, at + needle.size())) {
        const qsizetype distance = std::llabs((at + half) - target);
        if (best < 0 || distance < bestDistance) {
            best = at;
            bestDistance = distance;
        }
    }
    return best;
}

// Step 5: the inserted text nearest to the change, found in the page text.
std::optional<qsizetype> anchorFromInsertedText(QStringView text, const QString& source,
                                                const DiffRuns& runs, qsizetype sourceIndex,
                                                qsizetype estimate) {
    const QList<VTRange> comments = VTHTMLCommentRanges(source);
    QString anchor;
    qsizetype anchorDistance = 0;
    qsizetype anchorCount = 0;
    bool haveAnchor = false;
    qsizetype q = 0;
    for (const DiffRun& run : runs) {
        if (run.operation == DiffInsert) {
            if (!VTIndexInRanges(source, q, comments)) {
                const QString plain = VTAnchorPlainText(run.text);
                const qsizetype count = VTAlphanumericCount(plain);
                if (count >= 3) {
                    const qsizetype distance = std::llabs(q - sourceIndex);
                    if (!haveAnchor || distance < anchorDistance ||
                        (distance == anchorDistance && count > anchorCount)) {
                        anchor = plain;
                        anchorDistance = distance;
                        anchorCount = count;
                        haveAnchor = true;
                    }
                }
            }
            q += run.text.size();
        } else if (run.operation == DiffEqual) {
            q += run.text.size();
        }
    }
    if (!haveAnchor || anchor.size() < kMinAnchorLength || text.isEmpty()) return std::nullopt;
    while (true) {
        const qsizetype at = occurrenceNearest(text, anchor, estimate);
        if (at >= 0) return at;
        if (anchor.size() < kMinAnchorLength + 1) return std::nullopt;
        anchor = trimmedSpacesAndTabs(anchor.left(anchor.size() - 4));
        if (anchor.size() < kMinAnchorLength) return std::nullopt;
    }
}

// Step 6: the words around the change, found in the skeleton of the page text.
qsizetype contextSearch(QStringView text, const QString& source, qsizetype sourceIndex) {
    const qsizetype n = text.size();
    const qsizetype p = std::min(sourceIndex, source.size());
    const qsizetype lengthOutside = VTLengthOutsideComments(source);
    if (lengthOutside == 0 || n == 0) return 0;
    qsizetype estimate =
        qsizetype(double(VTIndexOutsideComments(source, p)) / double(lengthOutside) * double(n));
    estimate = std::clamp<qsizetype>(estimate, 0, n - 1);

    const qsizetype leftStart = std::max<qsizetype>(0, p - kContextBefore);
    QString left = source.mid(leftStart, p - leftStart);
    const qsizetype close = left.lastIndexOf(QLatin1StringView("-->"));
    if (close >= 0) left = left.mid(close + 3);
    const QString right = source.mid(p, kContextAfter);

    static const platform::Regex kComment(QStringLiteral(R"re((?s)<!--.*?(?:-->|$))re"));
    static const platform::Regex kTag(QStringLiteral(R"re(<[^>\n]+>)re"));
    QString context = left + kCaret + right;
    context = kComment.replaceAll(context, QString());
    context = kTag.replaceAll(context, QString());
    context = VTAnchorPlainText(context);
    std::optional<qsizetype> caret;
    const QString k = VTAlphanumericSkeleton(context, nullptr, kCaret, &caret);
    if (!caret) return estimate;
    const QString L = k.left(*caret);
    const QString R = k.mid(*caret);
    if (L.size() + R.size() < 6) return estimate;

    VTPositionMap mapK;
    const QString K = VTAlphanumericSkeleton(text, &mapK);
    if (K.isEmpty()) return estimate;
    qsizetype centre = qsizetype(double(K.size()) * (double(estimate) / double(n)));
    centre = std::min(centre, K.size() - 1);
    const qsizetype tolerance = std::max<qsizetype>(2000, K.size() / 10);

    auto toTextPosition = [&](qsizetype j) {
        const qsizetype pos = j < K.size() ? mapK[size_t(j)] : mapK.back() + 1;
        return std::min(pos, n);
    };

    struct Pass {
        qsizetype available;
        qsizetype minimum;
    };
    const std::array<Pass, 3> passes = {Pass{L.size() + R.size(), 8}, Pass{R.size(), 16},
                                        Pass{L.size(), 16}};
    for (int pass = 0; pass < 3; ++pass) {
        const Pass& spec = passes[size_t(pass)];
        if (spec.available < spec.minimum) continue;
        bool haveBest = false;
        qsizetype best = 0, bestDistance = 0;
        for (qsizetype w = std::min(spec.available, kMaxWindow); w >= spec.minimum;
             w -= kWindowStep) {
            QString window;
            qsizetype l = 0;
            if (pass == 0) {
                const qsizetype t = std::min(L.size(), w / 3);
                const qsizetype r = std::min(R.size(), w - t);
                l = std::min(L.size(), w - r);
                window = L.right(l) + R.left(r);
            } else if (pass == 1) {
                window = R.left(w);
                l = 0;
            } else {
                window = L.right(w);
                l = w;
            }
            qsizetype count = 0, closest = 0, closestDistance = 0;
            for (qsizetype at = K.indexOf(window); at >= 0;
                 at = K.indexOf(window, at + window.size())) {
                const qsizetype candidate = at + l;
                const qsizetype distance = std::llabs(candidate - centre);
                if (count == 0 || distance < closestDistance) {
                    closest = candidate;
                    closestDistance = distance;
                }
                ++count;
            }
            if (count == 0) continue;
            if (pass == 0 || closestDistance <= tolerance) {
                if (count == 1) return toTextPosition(closest);
                if (!haveBest || closestDistance < bestDistance) {
                    haveBest = true;
                    best = closest;
                    bestDistance = closestDistance;
                }
                if (bestDistance < kCloseEnough) return toTextPosition(best);
            }
        }
        if (haveBest) return toTextPosition(best);
    }
    return estimate;
}

}  // namespace

QString VTCompactHTMLWithIndexMap(const QString& html, VTPositionMap* map) {
    if (map) map->clear();
    if (html.isEmpty()) return html;
    const qsizetype n = html.size();
    const QChar* d = html.constData();
    QString out;
    out.resize(n);
    QChar* o = out.data();
    qsizetype written = 0;
    if (map) map->reserve(size_t(n));
    qsizetype i = 0;
    while (i < n) {
        const QChar c = d[i];
        if (c == u'<' && i + 4 <= n && d[i + 1] == u'!' && d[i + 2] == u'-' && d[i + 3] == u'-') {
            const qsizetype close = html.indexOf(QLatin1StringView("-->"), i + 4);
            if (close < 0) break;
            i = close + 3;
            continue;
        }
        if (c == u' ' && i + 5 <= n && d[i + 1] == u'i' && d[i + 2] == u'd' && d[i + 3] == u'=' &&
            d[i + 4] == u'"') {
            const qsizetype quote = html.indexOf(QLatin1Char('"'), i + 5);
            if (quote >= 0) {
                i = quote + 1;
                continue;
            }
        }
        if (c == u'>') {
            qsizetype j = i + 1;
            while (j < n && d[j].isSpace()) ++j;
            if (j < n && d[j] == u'<') {
                i = j;
                continue;
            }
        }
        o[written++] = c;
        if (map) map->push_back(i);
        ++i;
    }
    out.truncate(written);
    return out;
}

qsizetype VTMappedIndex(qsizetype index, const VTPositionMap& map, qsizetype fallbackLength) {
    if (map.empty()) return std::min(index, fallbackLength);
    if (index >= 0 && size_t(index) < map.size()) return map[size_t(index)];
    return fallbackLength;
}

QList<VTRange> VTHTMLCommentRanges(const QString& text) {
    QList<VTRange> ranges;
    qsizetype from = 0;
    while (true) {
        const qsizetype open = text.indexOf(QLatin1StringView("<!--"), from);
        if (open < 0) break;
        const qsizetype close = text.indexOf(QLatin1StringView("-->"), open + 4);
        if (close < 0) break;
        ranges.append(VTRange{open, close + 3 - open});
        from = close + 3;
    }
    return ranges;
}

qsizetype VTLengthOutsideComments(const QString& text) {
    qsizetype length = text.size();
    for (const VTRange& r : VTHTMLCommentRanges(text)) length -= r.length;
    return length;
}

qsizetype VTIndexOutsideComments(const QString& text, qsizetype position) {
    if (position <= 0 || text.isEmpty()) return 0;
    const qsizetype capped = std::min(position, text.size());
    qsizetype removed = 0;
    for (const VTRange& r : VTHTMLCommentRanges(text)) {
        if (r.end() <= capped) {
            removed += r.length;
        } else {
            if (r.location < capped) return r.location - removed;
            break;
        }
    }
    return capped - removed;
}

bool VTIndexInRanges(const QString& text, qsizetype index, const QList<VTRange>& ranges) {
    if (index < 0 || index >= text.size()) return false;
    for (const VTRange& r : ranges)
        if (index >= r.location && index < r.end()) return true;
    return false;
}

qsizetype VTAlphanumericCount(QStringView text) {
    qsizetype count = 0;
    for (QChar c : text)
        if (isAsciiAlnum(c.unicode())) ++count;
    return count;
}

QString VTAnchorPlainText(const QString& markdown) {
    if (markdown.isEmpty()) return markdown;
    static const platform::Regex kLink(QStringLiteral(R"re((?s)\[([^\]]+)\]\([^\)]+\))re"));
    static const platform::Regex kImage(QStringLiteral(R"re((?s)!\[[^\]]*\]\([^\)]+\))re"));
    static const platform::Regex kHeading(QStringLiteral(R"re((?m)^#+\s+)re"));
    static const platform::Regex kEmphasis(QStringLiteral(R"re([*_~`])re"));
    static const platform::Regex kSpace(QStringLiteral(R"re(\s+)re"));
    QString text = kLink.replaceAll(markdown, QStringLiteral("$1"));
    text = kImage.replaceAll(text, QString());
    text = kHeading.replaceAll(text, QString());
    text = kEmphasis.replaceAll(text, QString());
    text = kSpace.replaceAll(text, QStringLiteral(" "));
    return text.trimmed();
}

QString VTAlphanumericSkeleton(QStringView text, VTPositionMap* map, std::optional<QChar> caret,
                               std::optional<qsizetype>* caretPosition) {
    if (map) map->clear();
    if (caretPosition) caretPosition->reset();
    const qsizetype n = text.size();
    QString out;
    out.resize(n);
    QChar* o = out.data();
    qsizetype written = 0;
    if (map) map->reserve(size_t(n));
    bool inSeparator = false;
    qsizetype separatorStart = 0;
    bool caretPending = false;
    bool caretPlaced = false;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (caret && c == *caret) {
            if (!caretPlaced) caretPending = true;
            continue;
        }
        if (isUnicodeAlnum(c)) {
            if (inSeparator && written > 0) {
                o[written++] = QLatin1Char(' ');
                if (map) map->push_back(separatorStart);
            }
            inSeparator = false;
            if (caretPending) {
                if (caretPosition) *caretPosition = written;
                caretPending = false;
                caretPlaced = true;
            }
            o[written++] = c;
            if (map) map->push_back(i);
        } else if (!inSeparator) {
            inSeparator = true;
            separatorStart = i;
        }
    }
    if (caretPending && caretPosition) *caretPosition = written;
    out.truncate(written);
    return out;
}

qsizetype VTHTMLIndexForSourceIndex(const QString& wrapperHTML, const QString& sourceText,
                                    const DiffRuns& runs, qsizetype sourceIndex) {
    VTPositionMap mapV;
    const QString v = VTCompactHTMLWithIndexMap(wrapperHTML, &mapV);
    if (v.isEmpty()) return 0;

    QString pageText;
    VTPositionMap mapT;
    buildPageText(v, pageText, mapT);

    // The footnote section is never searched: a change there lands at the end of the body.
    qsizetype n = pageText.size();
    const qsizetype footnotes = footnoteSectionStart(v);
    if (footnotes >= 0) {
        const auto cut = std::lower_bound(mapT.begin(), mapT.end(), footnotes);
        const qsizetype cutAt = qsizetype(cut - mapT.begin());
        if (cutAt > 0) n = cutAt;
    }
    const QStringView text = QStringView(pageText).left(n);

    const qsizetype lengthOutside = VTLengthOutsideComments(sourceText);
    qsizetype estimate = 0;
    if (lengthOutside > 0 && n > 0) {
        estimate = qsizetype(double(n) * double(VTIndexOutsideComments(sourceText, sourceIndex)) /
                             double(lengthOutside));
        estimate = std::clamp<qsizetype>(estimate, 0, n - 1);
    }

    std::optional<qsizetype> position;
    if (!runs.isEmpty())
        position = anchorFromInsertedText(text, sourceText, runs, sourceIndex, estimate);
    if (!position) position = contextSearch(text, sourceText, sourceIndex);

    const qsizetype textPosition = std::clamp<qsizetype>(*position, 0, n);
    return VTMappedIndex(VTMappedIndex(textPosition, mapT, v.size()), mapV, wrapperHTML.size());
}
