#include "app/pipeline/VTSourcePositionMapping.h"

#include "app/pipeline/VTTextScan.h"
#include "platform/core/Regex.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

constexpr qsizetype kContextBefore = 64;
constexpr qsizetype kContextAfter = 128;
constexpr qsizetype kMaxWindow = 64;
constexpr qsizetype kWindowStep = 4;
constexpr qsizetype kMinAnchorLength = 8;
constexpr qsizetype kCloseEnough = 80;

const QChar kCaret(VTCaretCharacter);

// The 38 tag names that separate words in the page text (name is lower-case): only the names
// of its length are compared, since the test runs for every tag of the page.
bool isBlockTagName(QStringView name) {
    const auto is = [&](QLatin1StringView tag) { return name == tag; };
    switch (name.size()) {
    case 1:
        return name[0] == u'p';
    case 2: {
        const char16_t a = name[0].unicode(), b = name[1].unicode();
        if (a == u'h') return (b >= u'1' && b <= u'6') || b == u'r';
        if (a == u'l') return b == u'i';
        if (a == u'u' || a == u'o') return b == u'l';
        if (a == u'd') return b == u'l' || b == u't' || b == u'd';
        if (a == u't') return b == u'r' || b == u'd' || b == u'h';
        return a == u'b' && b == u'r';
    }
    case 3:
        return is(QLatin1StringView("div")) || is(QLatin1StringView("pre")) ||
               is(QLatin1StringView("img")) || is(QLatin1StringView("sup")) ||
               is(QLatin1StringView("nav"));
    case 5:
        return is(QLatin1StringView("table")) || is(QLatin1StringView("thead")) ||
               is(QLatin1StringView("tbody")) || is(QLatin1StringView("tfoot")) ||
               is(QLatin1StringView("aside"));
    case 6:
        return is(QLatin1StringView("figure")) || is(QLatin1StringView("header")) ||
               is(QLatin1StringView("footer"));
    case 7:
        return is(QLatin1StringView("section")) || is(QLatin1StringView("article")) ||
               is(QLatin1StringView("details")) || is(QLatin1StringView("summary")) ||
               is(QLatin1StringView("caption"));
    case 10:
        return is(QLatin1StringView("blockquote")) || is(QLatin1StringView("figcaption"));
    default:
        return false;
    }
}

bool isAsciiAlnum(char16_t u) {
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

constexpr std::array<bool, 128> kAsciiAlnum = [] {
    std::array<bool, 128> table{};
    for (char16_t u = 0; u < 128; ++u)
        table[u] = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
    return table;
}();

// Letters, marks and numbers of any script.
bool isUnicodeAlnum(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x80) return isAsciiAlnum(u);
    const QChar::Category cat = c.category();
    return (cat >= QChar::Mark_NonSpacing && cat <= QChar::Number_Other) ||
           (cat >= QChar::Letter_Uppercase && cat <= QChar::Letter_Other);
}

// The page text of compact HTML: entities become one space, tags vanish, block tags start a
// new line (never two line feeds in a row), comments are skipped. The text is written over the
// compact HTML itself (it is never longer and is written behind the reading position), and the
// map of the compact HTML is turned into the text's map in the same way.
void turnIntoPageText(QString& v, VTPositionMap& map) {
    const qsizetype n = v.size();
    QChar* d = v.data();
    quint32* m = map.data();
    qsizetype o = 0;
    auto put = [&](QChar c, qsizetype from) {
        d[o] = c;
        m[o] = m[from];
        ++o;
    };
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
                put(QLatin1Char(' '), i);
                i = semi + 1;
                continue;
            }
        }
        if (c != u'<') {
            put(c, i);
            ++i;
            continue;
        }
        const QStringView rest(d + i, n - i);
        if (i + 3 < n && d[i + 1] == u'!' && d[i + 2] == u'-' && d[i + 3] == u'-') {
            const qsizetype close = vtscan::indexOf(rest, QLatin1StringView("-->"), 4);
            if (close < 0) break;
            i += close + 3;
            continue;
        }
        // Tags are short: a plain loop beats a library search call per tag.
        qsizetype gt = i + 1;
        while (gt < n && d[gt] != u'>') ++gt;
        if (gt >= n) break;
        qsizetype nameStart = i + 1;
        if (nameStart < gt && d[nameStart] == u'/') ++nameStart;
        qsizetype nameEnd = nameStart;
        while (nameEnd < gt && isAsciiAlnum(d[nameEnd].unicode())) ++nameEnd;
        if (o > 0 && d[o - 1] != u'\n' && nameEnd > nameStart && nameEnd - nameStart <= 10) {
            QChar name[10];
            for (qsizetype k = nameStart; k < nameEnd; ++k)
                name[k - nameStart] = QChar(vtscan::asciiLower(d[k].unicode()));
            if (isBlockTagName(QStringView(name, nameEnd - nameStart))) put(QLatin1Char('\n'), i);
        }
        i = gt + 1;
    }
    v.truncate(o);
    map.truncate(size_t(o));
}

// Earliest start of a footnote section in the compact HTML (ASCII case ignored), or -1.
qsizetype footnoteSectionStart(const QString& v) {
    struct Marker {
        QLatin1StringView text;
        qsizetype wordAt;  // where "footnotes" starts in it
    };
    static const std::array<Marker, 6> kMarkers = {
        Marker{QLatin1StringView("class=\"footnotes\""), 7},
        Marker{QLatin1StringView("class='footnotes'"), 7},
        Marker{QLatin1StringView("id=\"footnotes\""), 4},
        Marker{QLatin1StringView("id='footnotes'"), 4},
        Marker{QLatin1StringView("<div class=\"footnotes\""), 12},
        Marker{QLatin1StringView("<section class=\"footnotes\""), 16},
    };
    auto matchesAt = [&](qsizetype at, QLatin1StringView marker) {
        if (at < 0 || at + marker.size() > v.size()) return false;
        for (qsizetype k = 0; k < marker.size(); ++k)
            if (vtscan::asciiLower(v[at + k].unicode()) != char16_t(marker[k].unicode()))
                return false;
        return true;
    };
    // Every marker has the word in quotes right after "=": look at each "=" followed by a quote.
    static const QLatin1StringView kWord("footnotes");
    qsizetype best = -1;
    for (qsizetype eq = v.indexOf(QLatin1Char('=')); eq >= 0;
         eq = v.indexOf(QLatin1Char('='), eq + 1)) {
        if (eq + 2 + kWord.size() > v.size()) break;
        if (best >= 0 && eq - 16 > best) break;
        const QChar quote = v[eq + 1];
        if (quote != u'"' && quote != u'\'') continue;
        const qsizetype word = eq + 2;
        if (!matchesAt(word, kWord)) continue;
        for (const Marker& m : kMarkers) {
            const qsizetype start = word - m.wordAt;
            if (matchesAt(start, m.text) && (best < 0 || start < best)) best = start;
        }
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

qsizetype indexOutsideRanges(const QString& text, const QList<VTRange>& ranges,
                             qsizetype position) {
    if (position <= 0 || text.isEmpty()) return 0;
    const qsizetype capped = std::min(position, text.size());
    qsizetype removed = 0;
    for (const VTRange& r : ranges) {
        if (r.end() <= capped) {
            removed += r.length;
        } else {
            if (r.location < capped) return r.location - removed;
            break;
        }
    }
    return capped - removed;
}

// The comments of a source text, found once per mapping.
struct SourceComments {
    QList<VTRange> ranges;
    qsizetype lengthOutside = 0;

    explicit SourceComments(const QString& source) : ranges(VTHTMLCommentRanges(source)) {
        lengthOutside = source.size();
        for (const VTRange& r : ranges) lengthOutside -= r.length;
    }
    qsizetype indexOutside(const QString& source, qsizetype position) const {
        return indexOutsideRanges(source, ranges, position);
    }
};

// Step 5: the inserted text nearest to the change, found in the page text.
std::optional<qsizetype> anchorFromInsertedText(QStringView text, const QString& source,
                                                const SourceComments& sourceComments,
                                                const DiffRuns& runs, qsizetype sourceIndex,
                                                qsizetype estimate) {
    const QList<VTRange>& comments = sourceComments.ranges;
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

// The skeleton of a page text and its map, written into buffers a caller keeps.
void skeletonWithMapInto(QStringView text, QString& out, VTPositionMap& map);

// Step 6: the words around the change, found in the skeleton of the page text.
qsizetype contextSearch(QStringView text, const QString& source, const SourceComments& comments,
                        qsizetype sourceIndex) {
    const qsizetype n = text.size();
    const qsizetype p = std::min(sourceIndex, source.size());
    const qsizetype lengthOutside = comments.lengthOutside;
    if (lengthOutside == 0 || n == 0) return 0;
    qsizetype estimate =
        qsizetype(double(comments.indexOutside(source, p)) / double(lengthOutside) * double(n));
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

    // Kept between calls: a page-sized map is costly to allocate afresh on every render.
    static thread_local VTPositionMap mapK;
    static thread_local QString skeleton;
    skeletonWithMapInto(text, skeleton, mapK);
    const QString& K = skeleton;
    if (K.isEmpty()) return estimate;
    qsizetype centre = qsizetype(double(K.size()) * (double(estimate) / double(n)));
    centre = std::min(centre, K.size() - 1);
    const qsizetype tolerance = std::max<qsizetype>(2000, K.size() / 10);

    auto toTextPosition = [&](qsizetype j) {
        const qsizetype pos =
            j < K.size() ? qsizetype(mapK[size_t(j)]) : qsizetype(mapK.back()) + 1;
        return std::min(pos, n);
    };

    struct Pass {
        qsizetype available;
        qsizetype minimum;
    };
    const std::array<Pass, 3> passes = {Pass{L.size() + R.size(), 8}, Pass{R.size(), 16},
                                        Pass{L.size(), 16}};
    for (int pass = 0; pass < 3; ++pass) {
        const Pass& limits = passes[size_t(pass)];
        if (limits.available < limits.minimum) continue;
        bool haveBest = false;
        qsizetype best = 0, bestDistance = 0;
        for (qsizetype w = std::min(limits.available, kMaxWindow); w >= limits.minimum;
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

namespace {

// The compaction loop, instantiated with and without the map so that the common characters
// cost one comparison chain and one or two stores.
template <bool WithMap>
qsizetype compactInto(const QString& html, char16_t* o, quint32* m) {
    const qsizetype n = html.size();
    const char16_t* d = reinterpret_cast<const char16_t*>(html.constData());
    qsizetype written = 0;
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = d[i];
        if (c != u'<' && c != u' ' && c != u'>') {
            o[written] = c;
            if constexpr (WithMap) m[written] = quint32(i);
            ++written;
            ++i;
            continue;
        }
        if (c == u'<' && i + 4 <= n && d[i + 1] == u'!' && d[i + 2] == u'-' && d[i + 3] == u'-') {
            const qsizetype close = vtscan::indexOf(html, QLatin1StringView("-->"), i + 4);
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
            while (j < n && QChar(d[j]).isSpace()) ++j;
            if (j < n && d[j] == u'<') {
                i = j;
                continue;
            }
        }
        o[written] = c;
        if constexpr (WithMap) m[written] = quint32(i);
        ++written;
        ++i;
    }
    return written;
}

}  // namespace

namespace {

// The compact HTML written into out, whose storage a caller may keep between calls.
void compactHTMLInto(const QString& html, QString& out, VTPositionMap* map) {
    const qsizetype n = html.size();
    out.resize(n);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    qsizetype written = 0;
    if (map) {
        written = compactInto<true>(html, o, map->allocate(size_t(n)));
        map->truncate(size_t(written));
    } else {
        written = compactInto<false>(html, o, nullptr);
    }
    out.truncate(written);
}

}  // namespace

QString VTCompactHTMLWithIndexMap(const QString& html, VTPositionMap* map) {
    if (map) map->clear();
    if (html.isEmpty()) return html;
    QString out;
    compactHTMLInto(html, out, map);
    return out;
}

qsizetype VTMappedIndex(qsizetype index, const VTPositionMap& map, qsizetype fallbackLength) {
    if (map.empty()) return std::min(index, fallbackLength);
    if (index >= 0 && size_t(index) < map.size()) return qsizetype(map[size_t(index)]);
    return fallbackLength;
}

QList<VTRange> VTHTMLCommentRanges(const QString& text) {
    QList<VTRange> ranges;
    qsizetype from = 0;
    while (true) {
        const qsizetype open = vtscan::indexOf(text, QLatin1StringView("<!--"), from);
        if (open < 0) break;
        const qsizetype close = vtscan::indexOf(text, QLatin1StringView("-->"), open + 4);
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
    return indexOutsideRanges(text, VTHTMLCommentRanges(text), position);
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

namespace {

// The skeleton without a caret (the page-sized case), with and without the map.
template <bool WithMap>
qsizetype skeletonInto(QStringView text, char16_t* o, quint32* m) {
    const qsizetype n = text.size();
    const char16_t* d = text.utf16();
    qsizetype written = 0;
    bool inSeparator = false;
    qsizetype separatorStart = 0;
    qsizetype i = 0;
    while (i < n) {
        const char16_t u = d[i];
        const bool alnum = u < 0x80 ? kAsciiAlnum[u] : isUnicodeAlnum(QChar(u));
        if (!alnum) {
            if (!inSeparator) {
                inSeparator = true;
                separatorStart = i;
            }
            ++i;
            continue;
        }
        if (inSeparator) {
            if (written > 0) {
                o[written] = u' ';
                if constexpr (WithMap) m[written] = quint32(separatorStart);
                ++written;
            }
            inSeparator = false;
        }
        o[written] = u;
        if constexpr (WithMap) m[written] = quint32(i);
        ++written;
        ++i;
        // The rest of an ASCII word.
        while (i < n && d[i] < 0x80 && kAsciiAlnum[d[i]]) {
            o[written] = d[i];
            if constexpr (WithMap) m[written] = quint32(i);
            ++written;
            ++i;
        }
    }
    return written;
}

void skeletonWithMapInto(QStringView text, QString& out, VTPositionMap& map) {
    out.resize(text.size());
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    const qsizetype written = skeletonInto<true>(text, o, map.allocate(size_t(text.size())));
    map.truncate(size_t(written));
    out.truncate(written);
}

}  // namespace

QString VTAlphanumericSkeleton(QStringView text, VTPositionMap* map, std::optional<QChar> caret,
                               std::optional<qsizetype>* caretPosition) {
    if (caretPosition) caretPosition->reset();
    if (!caret) {
        QString out;
        out.resize(text.size());
        char16_t* o = reinterpret_cast<char16_t*>(out.data());
        qsizetype written = 0;
        if (map) {
            written = skeletonInto<true>(text, o, map->allocate(size_t(text.size())));
            map->truncate(size_t(written));
        } else {
            written = skeletonInto<false>(text, o, nullptr);
        }
        out.truncate(written);
        return out;
    }
    const qsizetype n = text.size();
    QString out;
    out.resize(n);
    QChar* o = out.data();
    quint32* m = map ? map->allocate(size_t(n)) : nullptr;
    qsizetype written = 0;
    bool inSeparator = false;
    qsizetype separatorStart = 0;
    // A caret that can never occur (a lone low surrogate never stands for the caret).
    const char16_t caretUnit = caret ? caret->unicode() : char16_t(0);
    const bool hasCaret = caret.has_value();
    bool caretPending = false;
    bool caretPlaced = false;
    const QChar* d = text.data();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = d[i];
        const char16_t u = c.unicode();
        const bool alnum = u < 0x80 ? kAsciiAlnum[u] : isUnicodeAlnum(c);
        if (alnum) {
            if (inSeparator) {
                if (written > 0) {
                    o[written] = QLatin1Char(' ');
                    if (m) m[written] = quint32(separatorStart);
                    ++written;
                }
                inSeparator = false;
            }
            if (caretPending) {
                if (caretPosition) *caretPosition = written;
                caretPending = false;
                caretPlaced = true;
            }
            o[written] = c;
            if (m) m[written] = quint32(i);
            ++written;
        } else if (hasCaret && u == caretUnit) {
            if (!caretPlaced) caretPending = true;
        } else if (!inSeparator) {
            inSeparator = true;
            separatorStart = i;
        }
    }
    if (caretPending && caretPosition) *caretPosition = written;
    out.truncate(written);
    if (map) map->truncate(size_t(written));
    return out;
}

qsizetype VTHTMLIndexForSourceIndex(const QString& wrapperHTML, const QString& sourceText,
                                    const DiffRuns& runs, qsizetype sourceIndex) {
    // The compact HTML, then the page text made from it in place, mapped to the wrapper HTML.
    // The map's storage is kept between calls (see contextSearch).
    // So is the page text's: a page-sized buffer allocated afresh costs its page faults anew.
    static thread_local VTPositionMap map;
    static thread_local QString pageText;
    map.clear();
    if (wrapperHTML.isEmpty()) return 0;
    compactHTMLInto(wrapperHTML, pageText, &map);
    if (pageText.isEmpty()) return 0;
    const qsizetype compactStart = map[0];
    // The footnote section is never searched: a change there lands at the end of the body.
    const qsizetype inCompact = footnoteSectionStart(pageText);
    const qsizetype footnotes = inCompact >= 0 ? qsizetype(map[size_t(inCompact)]) : -1;
    turnIntoPageText(pageText, map);
    // A page without text: everything maps to where the compact HTML starts.
    if (pageText.isEmpty()) return compactStart;

    qsizetype n = pageText.size();
    if (footnotes >= 0) {
        const auto cut = std::lower_bound(map.begin(), map.end(), quint32(footnotes));
        const qsizetype cutAt = qsizetype(cut - map.begin());
        if (cutAt > 0) n = cutAt;
    }
    const QStringView text = QStringView(pageText).left(n);

    const SourceComments comments(sourceText);
    const qsizetype lengthOutside = comments.lengthOutside;
    qsizetype estimate = 0;
    if (lengthOutside > 0 && n > 0) {
        estimate = qsizetype(double(n) * double(comments.indexOutside(sourceText, sourceIndex)) /
                             double(lengthOutside));
        estimate = std::clamp<qsizetype>(estimate, 0, n - 1);
    }

    std::optional<qsizetype> position;
    if (!runs.isEmpty())
        position = anchorFromInsertedText(text, sourceText, comments, runs, sourceIndex, estimate);
    if (!position) position = contextSearch(text, sourceText, comments, sourceIndex);

    const qsizetype textPosition = std::clamp<qsizetype>(*position, 0, n);
    if (size_t(textPosition) < map.size()) return qsizetype(map[size_t(textPosition)]);
    return wrapperHTML.size();
}
