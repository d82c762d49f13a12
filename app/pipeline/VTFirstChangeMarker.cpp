#include "app/pipeline/VTFirstChangeMarker.h"

#include "app/pipeline/WideScans.h"
#include "app/processing/VTTextScan.h"
#include "app/processing/TextScanning.h"
#include "app/processing/PageWrapperMarkers.h"
#include "app/processing/TextSearch.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"

#include <QDir>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <mutex>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using platform::Regex;
using platform::RegexMatch;

namespace {

using processing::kWrapperOpening;
using processing::kWrapperEnd;
constexpr QLatin1StringView kDefaultOpening("\n<div id=\"wrapper\">\n");

// Texts at least this long are checked for being too dissimilar before the character diff.
constexpr qsizetype kBoundedDiffLength = 20000;
constexpr qint64 kBoundedDiffProduct = 25'000'000;

// The end marker found by jumping between its "#" (rare; the page is full of "<"), the opening
// by a wide look at three of its characters (the page is full of "=" too).
qsizetype wrapperEndIn(QStringView text, qsizetype from = 0) {
    return vtscan::indexOfAround(text, kWrapperEnd, 5, from);
}

qsizetype wrapperOpeningIn(QStringView text, qsizetype from = 0) {
    return VTNextWrapperOpening(text, from);
}

// The first wrapper end at or after `from`, or -1, and in the same pass whether a wrapper opening
// stands between: each place where a "<" stands with "#" five and six after it (the end) or
// "=" seven and "w" or "W" nine after it (the opening) is looked at, eight at a time. The first
// end is the one wrapperEndIn finds, and an opening before it the one wrapperOpeningIn finds
// (neither marker holds a "<" but its first character, so the two never overlap).
qsizetype wrapperEndAfterOpeningIn(QStringView text, qsizetype from, bool* openingBefore) {
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    const qsizetype endLength = kWrapperEnd.size(), openingLength = kWrapperOpening.size();
    *openingBefore = false;
    // Whether the place holds the end (1), an opening (2) or neither (0).
    const auto markerAt = [&](qsizetype i) {
        if (i + endLength <= n && p[i + 5] == u'#') {
            qsizetype k = 0;
            while (k < endLength && p[i + k] == char16_t(kWrapperEnd[k].unicode())) ++k;
            if (k == endLength) return 1;
        }
        if (i + openingLength <= n) {
            qsizetype k = 0;
            while (k < openingLength &&
                   vtscan::asciiLower(p[i + k]) == char16_t(kWrapperOpening[k].unicode()))
                ++k;
            if (k == openingLength) return 2;
        }
        return 0;
    };
    qsizetype i = std::max<qsizetype>(from, 0);
#if defined(__SSE2__)
    const __m128i open = _mm_set1_epi16(short(u'<')), hash = _mm_set1_epi16(short(u'#'));
    const __m128i equals = _mm_set1_epi16(short(u'=')), w = _mm_set1_epi16(short(u'w'));
    const __m128i caseBit = _mm_set1_epi16(0x20);
    const auto load = [p](qsizetype at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    };
    for (; i + 8 + 9 <= n; i += 8) {
        const __m128i lt = _mm_cmpeq_epi16(load(i), open);
        const __m128i end = _mm_and_si128(_mm_cmpeq_epi16(load(i + 5), hash),
                                          _mm_cmpeq_epi16(load(i + 6), hash));
        const __m128i opening = _mm_and_si128(_mm_cmpeq_epi16(load(i + 7), equals),
                                              _mm_cmpeq_epi16(_mm_or_si128(load(i + 9), caseBit), w));
        for (unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(lt, _mm_or_si128(end, opening))));
             mask; mask &= mask - 1) {
            const qsizetype place = i + __builtin_ctz(mask) / 2;
            mask &= mask - 1;
            const int marker = markerAt(place);
            if (marker == 1) return place;
            if (marker == 2) *openingBefore = true;
        }
    }
#endif
    for (; i + std::min(endLength, openingLength) <= n; ++i) {
        if (p[i] != u'<') continue;
        const int marker = markerAt(i);
        if (marker == 1) return i;
        if (marker == 2) *openingBefore = true;
    }
    return -1;
}

// Whether the last wrapper a render kept holds a wrapper marker, as the render that kept it
// found out: the next render need not search the page-sized text again.
processing::HeldTextFact<bool>& keptWrapperFacts() {
    static processing::HeldTextFact<bool> facts;
    return facts;
}

void rememberKeptWrapper(const QString& text, bool holdsMarker) {
    keptWrapperFacts().remember(text, holdsMarker);
}

bool holdsWrapperMarker(const QString& text) {
    if (const std::optional<bool> known = keptWrapperFacts().of(text)) return *known;
    return wrapperEndIn(text) >= 0 || wrapperOpeningIn(text) >= 0;
}

bool logs(platform::log::Level level) {
    return platform::log::enabled(level);
}

QString flag(bool b) {
    return b ? QStringLiteral("1") : QStringLiteral("0");
}

using VTNSString::scanning::isLineTerminator;
using VTNSString::scanning::isRegexSpace;

// Matches of "<NAME.*?>" ("." not crossing line ends) in text: their count and the start of the
// last one.
struct OpenTagMatches {
    qsizetype count = 0;
    qsizetype lastStart = -1;
};

OpenTagMatches openTagMatches(QStringView text, QLatin1StringView start, bool ignoreCase) {
    OpenTagMatches result;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = ignoreCase ? vtscan::indexOfNoCase(text, start, from)
                                        : vtscan::indexOf(text, start, from);
        if (at < 0) break;
        qsizetype k = at + start.size();
        while (k < text.size() && text[k] != u'>' && !isLineTerminator(text[k].unicode())) ++k;
        if (k < text.size() && text[k] == u'>') {
            ++result.count;
            result.lastStart = at;
            from = k + 1;
        } else {
            from = at + 1;
        }
    }
    return result;
}

qsizetype countOf(QStringView text, QLatin1StringView needle, bool ignoreCase) {
    auto find = [&](qsizetype from) {
        return ignoreCase ? vtscan::indexOfNoCase(text, needle, from)
                          : vtscan::indexOf(text, needle, from);
    };
    qsizetype count = 0;
    for (qsizetype at = find(0); at >= 0; at = find(at + needle.size())) ++count;
    return count;
}

// "&\S*$" on the prefix: an "&" in the run of non-space characters that ends the text, or that
// ends it before a final line terminator ("$" also matches there).
bool endsInsideEntityCandidate(QStringView prefix) {
    auto runHasAmpersand = [&](qsizetype end) {
        for (qsizetype i = end - 1; i >= 0 && !isRegexSpace(prefix[i].unicode()); --i)
            if (prefix[i] == u'&') return true;
        return false;
    };
    const qsizetype n = prefix.size();
    if (runHasAmpersand(n)) return true;
    if (n >= 2 && prefix[n - 2] == u'\r' && prefix[n - 1] == u'\n') return runHasAmpersand(n - 2);
    if (n >= 1 && isLineTerminator(prefix[n - 1].unicode())) return runHasAmpersand(n - 1);
    return false;
}

QString insertAt(const QString& html, qsizetype at, const QString& marker) {
    QString out;
    out.reserve(html.size() + marker.size());
    out.append(QStringView(html).left(at)).append(marker).append(QStringView(html).mid(at));
    return out;
}

QString lastPathComponent(const QString& path) {
    if (path.isEmpty()) return path;
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    if (p == QLatin1String("/")) return p;
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? p : p.mid(slash + 1);
}

// Removes percent-encoding; nullopt for a malformed escape or bytes that are not UTF-8.
std::optional<QString> removingPercentEncoding(const QString& text) {
    if (!text.contains(QLatin1Char('%'))) return text;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    const QByteArray utf8 = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes.append(utf8[i]);
            continue;
        }
        const int high = i + 1 < utf8.size() ? hex(utf8[i + 1]) : -1;
        const int low = i + 2 < utf8.size() ? hex(utf8[i + 2]) : -1;
        if (high < 0 || low < 0) return std::nullopt;
        bytes.append(char(high * 16 + low));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return decoded;
}

QString standardizedPath(const QString& path) {
    QString p = path;
    if (p == QLatin1String("~"))
        p = QDir::homePath();
    else if (p.startsWith(QLatin1String("~/")))
        p = QDir::homePath() + p.mid(1);
    if (p.isEmpty()) return p;
    return QDir::cleanPath(p);
}

}  // namespace

void VTForgetKeptWrapperFacts() {
    keptWrapperFacts().forget();
}

// ---------------------------------------------------------------------------------------------

VTDiffMarkerSettings VTDiffMarkerSettings::read(
    const std::function<bool(const QString&, bool)>& boolForKey) {
    VTDiffMarkerSettings s;
    if (!boolForKey) return s;
    s.showDiffs = boolForKey(QStringLiteral("showDiffs"), true);
    s.showEditMarker = boolForKey(QStringLiteral("showEditMarker"), true);
    s.reverseDiffOrder = boolForKey(QStringLiteral("reverseDiffOrder"), false);
    return s;
}

QString VTDiffMarkerString(qsizetype counter) {
    return QStringLiteral("<ins class=\"diff-marker\" data-counter=\"%1\">").arg(counter) +
           QChar(0x200B) + QStringLiteral("</ins>");
}

namespace {

// Where the parts of a page lie. A page divided at its separators (the second way) loses them:
// its parts no longer add up to the page.
struct PageParts {
    bool ok = false;
    bool contiguous = false;  // before + opening + inner + after == the page
    // For a contiguous page: whether the inner part holds a wrapper marker itself (never the
    // end, which is the first one's place; perhaps a second opening).
    bool innerHoldsMarker = false;
    qsizetype beforeEnd = 0, innerStart = 0, innerEnd = 0;
    QString before, opening, inner, after;
};

// The inner part of a contiguous page over the page's own characters when it is most of the
// page: it is kept as the next render's baseline, and a copy would stand beside the page it
// came from (which the document and the open-element scan keep). A part that leaves much of the
// page aside is copied, so as not to keep the rest alive with it.
QString innerPartOf(const QString& html, const PageParts& parts) {
    const qsizetype size = parts.innerEnd - parts.innerStart;
    if (!html.data_ptr().isMutable() || size < html.size() - html.size() / 16)
        return html.mid(parts.innerStart, size);
    QString::DataPointer part = html.data_ptr();
    part.ptr += parts.innerStart;
    part.size = size;
    return QString(std::move(part));
}

void keepWrapper(VTDiffMarkerDocument& doc, const QString& inner, const PageParts& parts) {
    doc.setOldText2(inner);
    if (parts.contiguous) rememberKeptWrapper(inner, parts.innerHoldsMarker);
}

PageParts dividePage(const QString& html, bool wantStrings) {
    PageParts parts;
    if (html.isEmpty()) return parts;
    const qsizetype openAt = wrapperOpeningIn(html);
    // An end before the opening ends before it (the opening's "<" is in no end); one after it
    // comes after the white space that follows it. That end, and a second opening before it, are
    // found in one pass.
    qsizetype endAt = -1, j = 0;
    bool secondOpening = false;
    if (openAt >= 0) {
        j = openAt + kWrapperOpening.size();
        while (j < html.size() && html[j].isSpace()) ++j;
        endAt = wrapperEndIn(QStringView(html).left(openAt));
        if (endAt < 0) endAt = wrapperEndAfterOpeningIn(html, j, &secondOpening);
    } else {
        endAt = wrapperEndIn(html);
    }
    if (openAt >= 0 && endAt >= 0 && openAt < endAt) {
        parts.ok = parts.contiguous = true;
        parts.innerHoldsMarker = secondOpening;
        parts.beforeEnd = openAt;
        parts.innerStart = j;
        parts.innerEnd = endAt;
        if (wantStrings) {
            parts.before = html.left(openAt);
            parts.opening = html.mid(openAt, j - openAt);
            parts.inner = html.mid(j, endAt - j);
            parts.after = html.mid(endAt);
        }
        return parts;
    }

    // Pages whose markers are out of order or differ in case: divide at the separators.
    static const Regex kSeparator(QStringLiteral(
        R"re((?mi:(?>\n\s*(<div id="wrapper">|<!-- ##END VANTRY WRAPPER## -->))))re"));
    const QList<RegexMatch> matches = kSeparator.allMatches(html);
    if (matches.size() == 2) {
        parts.ok = true;
        parts.beforeEnd = matches[0].start();
        parts.innerStart = matches[0].end();
        parts.innerEnd = matches[1].start();
        parts.before = html.left(matches[0].start());
        parts.inner = html.mid(parts.innerStart, parts.innerEnd - parts.innerStart);
        parts.after = html.mid(matches[1].end());
        parts.opening = kDefaultOpening;
        return parts;
    }
    DDLogInfo(QStringLiteral("[DiffMarker] Could not split preview HTML for diff markers "
                             "(sections=%1 openFound=%2 endFound=%3 htmlLen=%4)")
                  .arg(matches.size() * 2 + 1)
                  .arg(flag(openAt >= 0), flag(endAt >= 0))
                  .arg(html.size()));
    return parts;
}

}  // namespace

bool VTSplitVantryHTMLForDiff(const QString& html, QString* before, QString* inner, QString* after,
                              QString* opening) {
    PageParts parts = dividePage(html, true);
    if (before) *before = std::move(parts.before);
    if (inner) *inner = std::move(parts.inner);
    if (after) *after = std::move(parts.after);
    if (opening) *opening = std::move(parts.opening);
    return parts.ok;
}

QString VTNeutralizedScrivenerAssetPaths(const QString& text) {
    if (text.isEmpty()) return text;
    static const Regex kAssets(QStringLiteral(
        R"re([0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}-[^/\s"')\]]+-assets)re"));
    return kAssets.replaceAll(text, QStringLiteral("VANTRY-SCRIV-ASSETS"));
}

QString VTNormalizedImagePath(const QString& target) {
    if (target.isEmpty()) return target;
    qsizetype titleAt = target.indexOf(QLatin1StringView(" \""));
    if (titleAt < 0) titleAt = target.indexOf(QLatin1StringView(" '"));
    QString path = titleAt < 0 ? target : target.left(titleAt);
    const QString title = titleAt < 0 ? QString() : target.mid(titleAt);

    const qsizetype query = path.indexOf(QLatin1Char('?'));
    if (query >= 0) path.truncate(query);
    const qsizetype fragment = path.indexOf(QLatin1Char('#'));
    if (fragment >= 0) path.truncate(fragment);

    if (const std::optional<QString> decoded = removingPercentEncoding(path)) path = *decoded;

    if (path.startsWith(QLatin1String("file://"))) {
        const QString urlPath = QUrl(path).path();
        if (!urlPath.isEmpty()) path = urlPath;
    }
    path = standardizedPath(path);
    if (path.isEmpty()) path = target;
    return path + title;
}

QString VTNormalizedMarkdownImagePaths(const QString& text) {
    if (text.isEmpty()) return text;
    static const Regex kImage(QStringLiteral(R"re(!\[(.*?)\]\((.*?)\))re"), platform::RegexDotAll);
    return kImage.replaceAll(text, [&](const RegexMatch& m) {
        const QString target = m.captured(text, 2);
        const QString normalized = VTNormalizedImagePath(target);
        const QString whole = m.captured(text, 0);
        if (normalized == target) return whole;
        const qsizetype at = m.start(2) - m.start(0);
        return whole.left(at) + normalized + whole.mid(at + target.size());
    });
}

namespace {

// Steps shared by both streaming normalisations: line ends, image paths, version queries.
QString normalizedStreamingSourceBase(const QString& text) {
    QString s = text;
    s.replace(QLatin1StringView("\r\n"), QLatin1StringView("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    s = VTNormalizedMarkdownImagePaths(s);
    static const Regex kMarkdownQuery(
        QStringLiteral(R"re((?s)(!\[[^\]]*\]\([^)]+)\?v=\d+([^)]*\)))re"));
    static const Regex kMarkdownAmpQuery(
        QStringLiteral(R"re((?s)(!\[[^\]]*\]\([^)]+)&v=\d+([^)]*\)))re"));
    static const Regex kImgQuery(
        QStringLiteral(R"re((?s)(<img[^>]+src=["'][^"']+)\?v=\d+([^"']*["']))re"));
    s = kMarkdownQuery.replaceAll(s, QStringLiteral("$1$2"));
    s = kMarkdownAmpQuery.replaceAll(s, QStringLiteral("$1$2"));
    s = kImgQuery.replaceAll(s, QStringLiteral("$1$2"));
    return s;
}

}  // namespace

QString VTNormalizedSourceForStreamingDiff(const QString& text) {
    if (text.isEmpty()) return text;
    return normalizedStreamingSourceBase(text).trimmed();
}

QString VTNormalizedSourceForStreamingComparison(const QString& text) {
    if (text.isEmpty()) return text;
    QString s = normalizedStreamingSourceBase(text);
    static const Regex kImage(QStringLiteral(R"re(!\[(.*?)\]\((.*?)\))re"), platform::RegexDotAll);
    s = kImage.replaceAll(s, [&](const RegexMatch& m) {
        QString name = lastPathComponent(VTNormalizedImagePath(m.captured(s, 2)));
        if (name.isEmpty()) name = QStringLiteral("img");
        return QStringLiteral("![vantry-img:") + name + QStringLiteral("]()");
    });
    static const Regex kImgTag(QStringLiteral(R"re((?s)<img\s[^>]*>)re"));
    s = kImgTag.replaceAll(s, QStringLiteral("<img>"));
    return s.trimmed();
}

DiffRuns VTBoundedDiff(const VTTextDiffer& differ, const QString& oldText, const QString& newText) {
    if (std::max(oldText.size(), newText.size()) >= kBoundedDiffLength) {
        const qsizetype prefix = VTCommonPrefixLength(oldText, newText);
        const qsizetype suffix = VTCommonSuffixLength(QStringView(oldText).mid(prefix),
                                                      QStringView(newText).mid(prefix));
        const qint64 oldMiddle = oldText.size() - prefix - suffix;
        const qint64 newMiddle = newText.size() - prefix - suffix;
        if (std::max(oldMiddle, newMiddle) >= kBoundedDiffLength &&
            oldMiddle * newMiddle > kBoundedDiffProduct) {
            DDLogInfo(QStringLiteral("[DiffMarker] skipping diff: inputs too dissimilar/large "
                                     "(oldLen=%1 newLen=%2)")
                          .arg(oldText.size())
                          .arg(newText.size()));
            return {};
        }
        return differ.diffWithCommonEnds(oldText, newText, prefix, suffix);
    }
    return differ.diff(oldText, newText);
}

QList<VTRange> VTMarkdownImageRanges(const QString& text) {
    QList<VTRange> ranges;
    if (text.isEmpty()) return ranges;
    static const Regex kMarkdown(QStringLiteral(R"re(!\[[^\]]*\]\([^)]*\))re"),
                                 platform::RegexDotAll);
    static const Regex kImg(QStringLiteral(R"re(<img\s[^>]*>)re"), platform::RegexCaseInsensitive);
    for (const RegexMatch& m : kMarkdown.allMatches(text))
        ranges.append(VTRange{m.start(), m.length()});
    for (const RegexMatch& m : kImg.allMatches(text)) ranges.append(VTRange{m.start(), m.length()});
    return ranges;
}

namespace {

struct QualifyingTest {
    const QString& text;
    QList<VTRange> comments;
    QList<VTRange> images;
    bool excludeImages;

    QualifyingTest(const QString& newText, bool exclude, const QList<VTRange>* knownComments)
        : text(newText),
          comments(knownComments ? *knownComments : VTHTMLCommentRanges(newText)),
          excludeImages(exclude) {
        if (exclude) images = VTMarkdownImageRanges(newText);
    }

    bool operator()(const DiffRun& run, qsizetype position) const {
        if (VTAlphanumericCount(run.text) < 1) return false;
        if (VTIndexInRanges(text, position, comments)) return false;
        if (excludeImages && VTIndexInRanges(text, position, images)) return false;
        return true;
    }
};

}  // namespace

QList<qsizetype> VTSourceChangeRunStarts(const DiffRuns& runs, const QString& newText,
                                         bool excludeImages, const QList<VTRange>* comments) {
    QList<qsizetype> starts;
    const QualifyingTest qualifies(newText, excludeImages, comments);
    bool inRun = false;
    qsizetype position = 0;
    for (const DiffRun& run : runs) {
        if (run.operation == DiffEqual) {
            inRun = false;
            position += run.text.size();
            continue;
        }
        if (!inRun && qualifies(run, position)) {
            starts.append(position);
            inRun = true;
        }
        if (run.operation == DiffInsert) position += run.text.size();
    }
    return starts;
}

std::optional<qsizetype> VTSourceChangePoint(const DiffRuns& runs, const QString& newText,
                                             bool lastChange, bool excludeImages,
                                             const QList<VTRange>* comments) {
    const QualifyingTest qualifies(newText, excludeImages, comments);
    std::optional<qsizetype> found;
    qsizetype position = 0;
    for (const DiffRun& run : runs) {
        if (run.operation != DiffEqual && qualifies(run, position)) {
            found = position;
            if (!lastChange) return found;
        }
        if (run.operation != DiffDelete) position += run.text.size();
    }
    return found;
}

namespace {

// A place of a page where the compaction (VTCompactHTMLWithIndexMap) of the whole page and of
// its parts meet: the compaction of the text before it and that of the text from it on, joined,
// are the compaction of the whole. It is a "<" that no skip over a comment or an id value
// started before it passes (the compaction stops there then, and what it does before looks at
// nothing from there on), after a character that is no space nor ">" (the ">" and spaces before
// a tag are left out only when the tag is in sight). opens: where the page's "<!--" stand.
bool compactionMeetsAt(QStringView text, const std::vector<qsizetype>& opens, qsizetype at) {
    if (at <= 0 || at >= text.size() || text[at] != u'<') return false;
    const QChar before = text[at - 1];
    if (before == u'>' || before.isSpace()) return false;
    // The comment last opened before it is closed before it (so is every earlier one).
    const auto open = std::lower_bound(opens.begin(), opens.end(), at);
    if (open != opens.begin()) {
        const qsizetype close = vtscan::indexOf(text, QLatin1StringView("-->"), *(open - 1) + 4);
        if (close < 0 || close + 3 > at) return false;
    }
    // Likewise the id values: one opened after the last quote before it, or whose own opening
    // quote that is, is closed before it (an earlier one is closed by that quote at the latest).
    qsizetype quote = at - 1;
    while (quote >= 0 && text[quote] != u'"') --quote;
    for (qsizetype k = std::max<qsizetype>(quote - 4, 0); quote >= 0 && k + 5 <= at; ++k) {
        if (text[k] != u' ' || text[k + 1] != u'i' || text[k + 2] != u'd' || text[k + 3] != u'=' || text[k + 4] != u'"')
            continue;
        const qsizetype end = text.indexOf(u'"', k + 5);
        if (end >= 0 && end + 1 > at) return false;
    }
    return true;
}

// The first such place at or after from (forward) or at or before it, within limit characters;
// -1 when none.
qsizetype compactionMeetingNear(QStringView text, const std::vector<qsizetype>& opens, qsizetype from, bool forward,
                                qsizetype limit) {
    for (qsizetype k = 0, at = from; k < limit && at > 0 && at < text.size(); ++k, at += forward ? 1 : -1)
        if (text[at] == u'<' && compactionMeetsAt(text, opens, at)) return at;
    return -1;
}

std::vector<qsizetype> commentOpenings(QStringView text) {
    std::vector<qsizetype> out;
    for (qsizetype at = vtscan::indexOf(text, QLatin1StringView("<!--")); at >= 0;
         at = vtscan::indexOf(text, QLatin1StringView("<!--"), at + 1))
        out.push_back(at);
    return out;
}

}  // namespace

bool VTCompactDiffRefusedFromParts(const QString& oldHTML, const QString& newHTML, bool neutralized) {
    // Each part compacted: a stretch of this many characters past the first change and up to
    // the last, and what lies around them.
    constexpr qsizetype kPart = 64 * 1024;
    constexpr qsizetype kSearch = 4096;  // characters looked through for a meeting place
    const QStringView a(oldHTML), b(newHTML);
    if (std::max(a.size(), b.size()) < kBoundedDiffLength) return false;
    const qsizetype prefix = VTCommonPrefixLength(a, b);
    const qsizetype suffix = VTCommonSuffixLength(a.mid(prefix), b.mid(prefix));
    const qsizetype delta = b.size() - a.size();
    // Too close for parts of their own.
    if (a.size() - suffix - prefix < 2 * kPart + 2 * kSearch || b.size() - suffix - prefix < 2 * kPart + 2 * kSearch)
        return false;
    const std::vector<qsizetype> aOpens = commentOpenings(a), bOpens = commentOpenings(b);
    const auto meetsInBoth = [&](qsizetype atA, qsizetype atB) {
        return compactionMeetsAt(a, aOpens, atA) && compactionMeetsAt(b, bOpens, atB);
    };
    // The front parts start where the texts are still alike (so are their compactions before
    // it), at the start if need be; they end a part past the first change.
    qsizetype start = compactionMeetingNear(a, aOpens, prefix, false, kSearch);
    if (start < 0 || !meetsInBoth(start, start)) start = 0;
    const qsizetype frontA = compactionMeetingNear(a, aOpens, prefix + kPart, true, kSearch);
    const qsizetype frontB = compactionMeetingNear(b, bOpens, prefix + kPart, true, kSearch);
    // The back parts start a part before the last change and end where the texts are alike
    // again (so are their compactions after it), at the end if need be.
    qsizetype endA = a.size(), endB = b.size();
    if (suffix > kSearch) {
        const qsizetype at = compactionMeetingNear(a, aOpens, a.size() - suffix, true, kSearch);
        if (at >= 0 && meetsInBoth(at, at + delta)) endA = at, endB = at + delta;
    }
    const qsizetype backA = compactionMeetingNear(a, aOpens, a.size() - suffix - kPart, false, kSearch);
    const qsizetype backB = compactionMeetingNear(b, bOpens, b.size() - suffix - kPart, false, kSearch);
    if (frontA < 0 || frontB < 0 || backA < 0 || backB < 0 || frontA > backA || frontB > backB) return false;
    // A part starts and ends at a "<" of both pages (or at an end), which no footnote number or
    // identifier spans: neutralized by itself it is the neutralized page's part there, and it
    // holds the neutralized pages' first (or last) change as it holds the pages'. The places
    // where the compactions meet are the same in both forms: neutralizing moves no "<", quote,
    // space, ">" or comment mark, and leaves a letter before each "<" a letter.
    const auto compacted = [&](const QString& html, qsizetype from, qsizetype to) {
        const QString part = html.mid(from, to - from);
        return VTCompactHTMLWithIndexMap(neutralized ? VTNeutralizedFootnoteIdentifiers(part) : part, nullptr);
    };
    const QString oldFront = compacted(oldHTML, start, frontA);
    const QString newFront = compacted(newHTML, start, frontB);
    const QString oldBack = compacted(oldHTML, backA, endA);
    const QString newBack = compacted(newHTML, backB, endB);
    // The compactions part inside the front parts and meet again inside the back ones: what is
    // left of each between is at least what those parts hold past and before those places.
    const qsizetype front = VTCommonPrefixLength(oldFront, newFront);
    const qsizetype back = VTCommonSuffixLength(oldBack, newBack);
    if (front >= std::min(oldFront.size(), newFront.size()) || back >= std::min(oldBack.size(), newBack.size()))
        return false;
    const qint64 oldMiddle = oldFront.size() - front + oldBack.size() - back;
    const qint64 newMiddle = newFront.size() - front + newBack.size() - back;
    return std::max(oldMiddle, newMiddle) >= kBoundedDiffLength && oldMiddle * newMiddle > kBoundedDiffProduct;
}

QList<qsizetype> VTHTMLLevelChangePositions(const VTTextDiffer& differ,
                                            const QString& oldNeutralized,
                                            const QString& newNeutralized,
                                            const QList<VTTextReplacement>& newReplacements) {
    // Pages changed far apart at both ends are not compared (see VTBoundedDiff): told from parts
    // of them, without compacting them whole.
    if (VTCompactDiffRefusedFromParts(oldNeutralized, newNeutralized)) return {};
    const QString oldCompact = VTCompactHTMLWithIndexMap(oldNeutralized, nullptr);
    const QString newCompact = VTCompactHTMLWithIndexMap(newNeutralized, nullptr);
    DiffRuns runs = VTBoundedDiff(differ, oldCompact, newCompact);
    // The page-sized map is made only when there is a change to carry back.
    if (std::all_of(runs.cbegin(), runs.cend(),
                    [](const DiffRun& run) { return run.operation == DiffEqual; }))
        return {};
    differ.cleanupSemantic(runs);
    VTPositionMap newMap;
    VTCompactHTMLWithIndexMap(newNeutralized, &newMap);

    QList<qsizetype> positions;
    qsizetype position = 0;
    bool inChange = false;
    for (const DiffRun& run : runs) {
        if (run.operation == DiffEqual) {
            inChange = false;
            position += run.text.size();
            continue;
        }
        if (!inChange) {
            const qsizetype mapped = VTMappedIndex(position, newMap, newNeutralized.size());
            positions.append(VTPositionBeforeNeutralization(mapped, newReplacements));
            inChange = true;
        }
        if (run.operation == DiffInsert) position += run.text.size();
    }
    return positions;
}

namespace {

bool isMathSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// Where the formula of the text run `run` that holds offset `at` begins, or -1. Formulas are
// "\\(...\\)", "\\[...\\]", "$$...$$" and "$...$" as the page script reads them (an opening "$"
// before a non-space, a closing one after a non-space and before no digit).
qsizetype formulaAround(QStringView run, qsizetype at) {
    const qsizetype n = run.size();
    for (qsizetype i = 0; i < n && i < at;) {
        const QChar c = run[i];
        qsizetype end = -1;
        if (c == u'\\' && i + 1 < n && (run[i + 1] == u'(' || run[i + 1] == u'[')) {
            const QLatin1StringView close(run[i + 1] == u'(' ? "\\)" : "\\]");
            const qsizetype found = run.indexOf(close, i + 2);
            end = found < 0 ? -1 : found + 2;
        } else if (c == u'\\') {
            i += 2;
            continue;
        } else if (c == u'$' && i + 1 < n && run[i + 1] == u'$') {
            const qsizetype found = run.indexOf(QLatin1StringView("$$"), i + 2);
            end = found < 0 ? -1 : found + 2;
        } else if (c == u'$' && i + 1 < n && !isMathSpace(run[i + 1])) {
            for (qsizetype j = i + 1; j < n; ++j) {
                if (run[j] == u'\\') {
                    ++j;
                    continue;
                }
                if (run[j] != u'$') continue;
                const QChar next = j + 1 < n ? run[j + 1] : QChar();
                if (next == u'$' || isMathSpace(run[j - 1]) || next.isDigit()) break;
                end = j + 1;
                break;
            }
        }
        if (end < 0) {
            ++i;
            continue;
        }
        if (at < end) return i;
        i = end;
    }
    return -1;
}

// A place inside a formula moved before it: MathJax and KaTeX read a formula as one run of
// text, so a marker inside would leave it raw. A math span is left before its start tag, a
// formula written as text before its opening delimiter.
// Where the first of each opening the place search looks back for stands in a text (a bound
// when none starts before it): a place before them need not look back through the text for
// them. Several markers are put into one text; a marker neither holds nor makes one of them
// with the text around it, so a text marked before that place holds none either.
struct MarkerOpenings {
    qsizetype pre = 0, style = 0, script = 0, math = 0;
};
constexpr QLatin1StringView kMathSpanOpening("<span class=\"math");

qsizetype outsideMath(QStringView html, qsizetype at, const MarkerOpenings* first = nullptr) {
    const QStringView prefix = html.left(at);
    const qsizetype open = first && first->math >= at ? -1 : prefix.lastIndexOf(kMathSpanOpening);
    if (open >= 0 && prefix.sliced(open).indexOf(QLatin1StringView("</span>")) < 0) return open;
    // The text between the tags around the place; a long run is not searched.
    const qsizetype runStart = prefix.lastIndexOf(u'>') + 1;
    qsizetype runEnd = html.indexOf(u'<', at);
    if (runEnd < 0) runEnd = html.size();
    if (runEnd - runStart > 64 * 1024 || at == runStart) return at;
    const qsizetype formula = formulaAround(html.sliced(runStart, runEnd - runStart), at - runStart);
    return formula < 0 ? at : runStart + formula;
}

qsizetype safeMarkerIndexInText(QStringView html, qsizetype index, const MarkerOpenings* first = nullptr);

// Where a marker meant for index goes (see stringBySafelyInsertingDiffMarker).
qsizetype safeMarkerIndex(QStringView html, qsizetype index) {
    return outsideMath(html, safeMarkerIndexInText(html, index));
}

qsizetype safeMarkerIndexInText(QStringView html, qsizetype index, const MarkerOpenings* first) {
    qsizetype at = std::clamp<qsizetype>(index, 0, html.size());
    // Never between the two halves of a surrogate pair.
    if (at > 0 && at < html.size() && html[at - 1].isHighSurrogate() && html[at].isLowSurrogate())
        --at;
    const QStringView prefix = html.left(at);
    const QStringView suffix = html.mid(at);
    if (suffix.isEmpty()) return at;

    // Inside a pre or style element: before its start tag. Style and script content is code, so
    // their tags are recognised in any case.
    struct Element {
        QLatin1StringView open, close;
        bool ignoreCase;
        qsizetype first;
    };
    for (const Element& e :
         {Element{QLatin1StringView("<pre"), QLatin1StringView("</pre>"), false, first ? first->pre : 0},
          Element{QLatin1StringView("<style"), QLatin1StringView("</style>"), true, first ? first->style : 0}}) {
        if (first && e.first >= at) continue;
        const OpenTagMatches opens = openTagMatches(prefix, e.open, e.ignoreCase);
        if (opens.count > 0 && countOf(prefix, e.close, e.ignoreCase) < opens.count)
            return opens.lastStart;
    }

    // Inside a script element that is still open: before its start tag.
    const qsizetype lastScript = first && first->script >= at
                                     ? -1
                                     : vtscan::lastIndexOfNoCase(prefix, QLatin1StringView("<script"));
    if (lastScript >= 0 &&
        vtscan::indexOfNoCase(prefix.mid(lastScript), QLatin1StringView("</script>")) < 0)
        return lastScript;

    // Inside an entity: after its ";" (the nearest one within the next seven characters).
    if (endsInsideEntityCandidate(prefix)) {
        const qsizetype limit = std::min<qsizetype>(7, suffix.size());
        for (qsizetype k = 0; k < limit && !isRegexSpace(suffix[k].unicode()); ++k) {
            if (suffix[k] == u';') return at + k + 1;
        }
    }

    // Inside a tag: after its ">".
    const qsizetype lt = suffix.indexOf(QLatin1Char('<'));
    const qsizetype gt = suffix.indexOf(QLatin1Char('>'));
    if (gt >= 0 && (lt < 0 || gt < lt)) return at + gt + 1;
    return at;
}

}  // namespace

QString stringBySafelyInsertingDiffMarker(const QString& marker, const QString& html,
                                          qsizetype index) {
    if (marker.isEmpty() || html.isEmpty()) return html;
    return insertAt(html, safeMarkerIndex(html, index), marker);
}

namespace {

// The first "<style" and "<script" (ASCII letters in any case) in text[0, limit), each limit
// when there is none: one pass that compares only where a "<" stands with the sixth character
// of either ("e" or "p", in any case) after it, eight places at a time. A page is full of "<".
void firstStyleAndScriptOpenings(QStringView text, qsizetype limit, qsizetype& style, qsizetype& script) {
    static constexpr QLatin1StringView kStyle("<style"), kScript("<script");
    style = script = limit = std::min(limit, text.size());
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    const auto at = [&](qsizetype i) {
        const auto is = [&](QLatin1StringView needle) {
            if (i + needle.size() > n) return false;
            for (qsizetype k = 1; k < needle.size(); ++k)
                if (vtscan::asciiLower(p[i + k]) != char16_t(needle[k].unicode())) return false;
            return true;
        };
        if (style == limit && is(kStyle)) style = i;
        else if (script == limit && is(kScript)) script = i;
        return style < limit && script < limit;
    };
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i open = _mm_set1_epi16(short(u'<')), lower = _mm_set1_epi16(0x20);
    const __m128i e = _mm_set1_epi16(short(u'e')), q = _mm_set1_epi16(short(u'p'));
    for (; i + 8 <= limit && i + 5 + 8 <= n; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 5)), lower);
        unsigned mask = unsigned(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi16(a, open), _mm_or_si128(_mm_cmpeq_epi16(b, e), _mm_cmpeq_epi16(b, q)))));
        for (; mask; mask &= mask - 1) {
            const qsizetype place = i + __builtin_ctz(mask) / 2;
            mask &= mask - 1;
            if (at(place)) return;
        }
    }
#endif
    for (; i < limit; ++i)
        if (p[i] == u'<' && at(i)) return;
}

}  // namespace

void VTAppendWithDiffMarkers(QString& out, QStringView inner, const QList<qsizetype>& markers) {
    // The marked text M (inner with the markers so far) is out's text from base on: its first
    // `written` characters, then `extra` more taken from inner at `taken` for the search of the
    // next place, the rest still inner's from taken + extra. A marker's place is found on the
    // start of M up to a little past the place: its reads there are those on the whole M when
    // what follows the place holds a '<' or a '>', and what follows the place found before the
    // math check holds a '<' (else more of M is taken in and the place found again).
    const qsizetype base = out.size();
    if (inner.isEmpty()) {  // nothing to put them into
        out.append(inner);
        return;
    }
    qsizetype markerLength = 0;
    for (qsizetype k = 0; k < markers.size(); ++k) markerLength += VTDiffMarkerString(k + 1).size();
    out.reserve(base + inner.size() + markerLength);
    qsizetype written = 0, taken = 0, inserted = 0;
    // (In inner; a place in the marked text stands at or after its place in inner.)
    // Looked for up to a little past the last marker: a place found after that (a long tag
    // or text) looks back through the text as one marker alone does.
    const qsizetype seen =
        markers.isEmpty() ? 0 : std::clamp<qsizetype>(markers.last() + markerLength + 4096, 0, inner.size());
    const auto firstOf = [&](QLatin1StringView opening) {
        const qsizetype at = vtscan::indexOf(inner.first(seen), opening);
        return at < 0 ? seen : at;
    };
    MarkerOpenings first{firstOf(QLatin1StringView("<pre")), 0, 0, firstOf(kMathSpanOpening)};
    firstStyleAndScriptOpenings(inner, seen, first.style, first.script);
    for (qsizetype k = 0; k < markers.size(); ++k) {
        const QString marker = VTDiffMarkerString(k + 1);
        const qsizetype size = inner.size() + (written - taken);  // of M
        const qsizetype at = std::min(markers[k] + inserted, size);
        qsizetype ahead = 4096, place = 0;
        while (true) {
            const qsizetype want = std::min(size, std::max(at, written) + ahead);
            const qsizetype have = out.size() - base;
            if (want > have) out.append(inner.sliced(taken + (have - written), want - have));
            const QStringView marked = QStringView(out).sliced(base);
            const qsizetype inText = safeMarkerIndexInText(marked, at, &first);
            place = outsideMath(marked, inText, &first);
            const auto holds = [&](qsizetype from, bool gtToo) {
                for (qsizetype j = std::max<qsizetype>(from, 0); j < marked.size(); ++j)
                    if (marked[j] == u'<' || (gtToo && marked[j] == u'>')) return true;
                return false;
            };
            if (want == size || (want - at >= 8 && holds(at, true) && holds(inText, false))) break;
            ahead *= 4;
        }
        if (place >= written) {
            out.truncate(base + place);
            out.append(marker);
            taken += place - written;
            written = place + marker.size();
        } else {
            out.truncate(base + written);
            out.insert(base + place, marker);
            written += marker.size();
        }
        inserted += marker.size();
    }
    out.truncate(base + written);
    out.append(inner.sliced(taken));
}

// ---------------------------------------------------------------------------------------------

VTFirstChangeOutcome VTPlaceFirstChangeMarkers(VTDiffMarkerDocument& doc,
                                               const VTFirstChangeRender& render) {
    VTFirstChangeOutcome outcome;
    const bool streaming = doc.isStreamingPreviewDocument();
    if (render.cancelledBeforeProcessor || doc.isHTML() || doc.highlightRepeats() ||
        (streaming && doc.watchReloadGeneration() != render.savedWatchReloadGeneration))
        return outcome;
    outcome.ran = true;

    const VTDiffMarkerSettings& settings = render.settings;
    const bool onePerChange = settings.showDiffs && !streaming;
    const bool lastChange =
        settings.reverseDiffOrder || streaming || (settings.showEditMarker && !settings.showDiffs);
    const bool compiledDocument = doc.isCompiledImportDocument();

    // 1. Divide the page.
    VTTextDiffer differ;
    const QString html = doc.html();
    const PageParts parts = dividePage(html, false);
    if (!parts.ok) {
        doc.setOldText2(html);
        doc.setLastDiffHTML(QString());
        return outcome;
    }
    const QString inner = parts.contiguous ? innerPartOf(html, parts) : parts.inner;

    // 2. Did the source change?
    const QString processed = render.processedSource;
    const QString lastProcessed = doc.lastProcessedSourceTextForDiff();
    const QString sourceBaseline = lastProcessed.isEmpty() ? doc.oldText() : lastProcessed;
    const QString compiled = compiledDocument ? doc.scrivenerCompiledMarkdownForDiff() : QString();
    QString priorCompile;
    bool sourceChanged = false;
    if (compiledDocument && !compiled.isEmpty()) {
        priorCompile = doc.lastScrivenerCompiledMarkdownForDiff();
        if (priorCompile.isEmpty()) priorCompile = doc.scrivenerPriorCompileForDiff();
        if (!priorCompile.isEmpty()) {
            sourceChanged = VTNeutralizedScrivenerAssetPaths(compiled) !=
                            VTNeutralizedScrivenerAssetPaths(priorCompile);
            DDLogInfo(QStringLiteral(
                          "[DiffMarker] Scrivener compile diff: priorLen=%1 newLen=%2 changed=%3")
                          .arg(priorCompile.size())
                          .arg(compiled.size())
                          .arg(flag(sourceChanged)));
        } else {
            DDLogInfo(
                QStringLiteral("[DiffMarker] Scrivener compile diff: no prior compile baseline; "
                               "will use processed text if available"));
        }
    } else if (!processed.isEmpty() && !sourceBaseline.isEmpty()) {
        sourceChanged = streaming ? VTNormalizedSourceForStreamingComparison(processed) !=
                                        VTNormalizedSourceForStreamingComparison(sourceBaseline)
                                  : processed != sourceBaseline;
    }
    outcome.sourceChanged = sourceChanged;

    QList<qsizetype> markers;
    bool wrapperChanged = true;

    // 3. The previous wrapper.
    QString previous = doc.oldText2();
    if (!previous.isEmpty() && holdsWrapperMarker(previous)) {
        QString previousInner;
        if (VTSplitVantryHTMLForDiff(previous, nullptr, &previousInner) && !previousInner.isEmpty())
            previous = previousInner;
    }
    if (previous.isEmpty()) previous = inner;

    enum class Next { Sources, HTMLLevel, Fallback, Insert };
    Next next = Next::Sources;
    // The neutralised wrappers are made only when a step needs them: a render whose source
    // changed usually finds its markers from the source alone.
    QList<VTTextReplacement> newReplacements;
    QString oldNeutral, newNeutral;
    bool wrapperKnown = false;
    const auto compareWrappers = [&] {
        if (wrapperKnown) return;
        wrapperKnown = true;
        if (previous == inner) {
            wrapperChanged = false;
            return;
        }
        oldNeutral = VTNeutralizedFootnoteIdentifiers(previous);
        newNeutral = VTNeutralizedFootnoteIdentifiers(inner, &newReplacements);
        wrapperChanged = oldNeutral != newNeutral;
    };
    if (previous.isEmpty()) {
        wrapperKnown = true;
        next = Next::Insert;
    } else if (!sourceChanged) {
        // 4. Footnote numbers and random identifiers do not count as changes.
        compareWrappers();
        if (!wrapperChanged || VTNormalizedHTMLForDiffComparison(oldNeutral) ==
                                   VTNormalizedHTMLForDiffComparison(newNeutral)) {
            if (logs(platform::log::Level::Debug))
                DDLogDebug(QStringLiteral(
                               "[DiffMarker] wrapper HTML matches after stripping volatile noise "
                               "(comments/ids/whitespace); keeping previous diff markers "
                               "(streaming=%1)")
                               .arg(flag(streaming)));
            keepWrapper(doc, inner, parts);
            wrapperChanged = false;
            next = Next::Insert;
        } else if (streaming) {
            // 5. Streaming previews refresh markers only for source changes.
            DDLogDebug(
                QStringLiteral("[DiffMarker] streaming preview: source unchanged, skipping marker "
                               "refresh (wrapper-only churn)"));
            keepWrapper(doc, inner, parts);
            wrapperChanged = false;
            next = Next::Insert;
        }
    }

    // 6-7. Positions from the source diff, carried over to the page.
    if (next == Next::Sources) {
        if (!sourceChanged) {
            next = Next::HTMLLevel;
        } else if (streaming && doc.pendingStyleFullHTMLLoad()) {
            next = Next::Fallback;
        } else {
            QList<qsizetype> positions;
            QString anchorText;
            DiffRuns anchorRuns;
            auto collect = [&](const DiffRuns& runs, const QString& newText, bool excludeImages) {
                // The comments the mappings from this text find, found here once for both.
                const QList<VTRange> comments =
                    VTSourceCommentRanges(newText, render.keptPageText);
                if (onePerChange) {
                    positions = VTSourceChangeRunStarts(runs, newText, false, &comments);
                } else if (const auto point = VTSourceChangePoint(runs, newText, lastChange,
                                                                  excludeImages, &comments)) {
                    positions = {*point};
                }
            };
            if (compiledDocument && !compiled.isEmpty() && !priorCompile.isEmpty()) {
                DiffRuns runs = VTBoundedDiff(differ, priorCompile, compiled);
                differ.cleanupSemantic(runs);
                collect(runs, compiled, false);
                anchorText = compiled;
                anchorRuns = runs;
            }
            if (positions.isEmpty() && !processed.isEmpty()) {
                const QString oldSource =
                    streaming ? VTNormalizedSourceForStreamingDiff(sourceBaseline) : sourceBaseline;
                const QString newSource =
                    streaming ? VTNormalizedSourceForStreamingDiff(processed) : processed;
                DiffRuns runs = VTBoundedDiff(differ, oldSource, newSource);
                differ.cleanupSemantic(runs);
                collect(runs, newSource, streaming);
                anchorText = newSource;
                anchorRuns = runs;
            }
            if (positions.isEmpty()) {
                next = streaming ? Next::Fallback : Next::HTMLLevel;
            } else {
                for (qsizetype position : positions) {
                    const qsizetype page =
                        VTHTMLIndexForSourceIndex(inner, anchorText, anchorRuns, position,
                                                  render.keptPageText);
                    markers.append(std::min(page, inner.size()));
                }
                if (logs(platform::log::Level::Debug))
                    DDLogDebug(QStringLiteral(
                                   "[DiffMarker] source-anchored marker(s): count=%1 firstSrc=%2 "
                                   "wrapperLen=%3 streaming=%4 showAll=%5 scrivener=%6")
                                   .arg(markers.size())
                                   .arg(onePerChange ? QStringLiteral("none")
                                                     : QString::number(positions.first()))
                                   .arg(inner.size())
                                   .arg(flag(streaming), flag(settings.showDiffs),
                                        flag(compiledDocument)));
                next = Next::Fallback;
            }
        }
    }

    // 8. Positions from the page comparison. Pages changed far apart at both ends (as a source
    // whose diff was refused often is) are told refused before both are neutralized whole.
    if (next == Next::HTMLLevel) {
        if (!wrapperKnown && previous != inner && VTCompactDiffRefusedFromParts(previous, inner, true)) {
            wrapperKnown = true;
            wrapperChanged = true;
        } else {
            compareWrappers();
            if (wrapperChanged)
                markers = VTHTMLLevelChangePositions(differ, oldNeutral, newNeutral, newReplacements);
        }
        next = sourceChanged ? Next::Fallback : Next::Insert;
    }

    // 9. The source changed but no place was found: mark the start of the text.
    if (next == Next::Fallback && markers.isEmpty() && !inner.isEmpty()) {
        const QString source = !compiled.isEmpty()    ? compiled
                               : !processed.isEmpty() ? processed
                                                      : doc.sourceText();
        const qsizetype page =
            std::min(VTHTMLIndexForSourceIndex(inner, source, {}, 0, render.keptPageText),
                     inner.size());
        markers.append(page);
        DDLogInfo(QStringLiteral("[DiffMarker] Scrivener fallback marker at html %1").arg(page));
    }

    // 10. Insert the markers.
    std::sort(markers.begin(), markers.end());
    markers.erase(std::unique(markers.begin(), markers.end()), markers.end());
    if (render.deckSwitched) markers.clear();
    if (streaming && markers.size() >= 2) markers = {markers.last()};
    keepWrapper(doc, inner, parts);
    if (wrapperKnown) outcome.wrapperChanged = wrapperChanged;
    outcome.markerPositions = markers;

    // 11. The page: before + opening + the inner part with its markers + after. For a page
    // whose parts add up to it, that is the page itself with the markers put in.
    QString page;
    if (parts.contiguous && markers.isEmpty()) {
        page = html;
    } else {
        // One buffer for the page: the markers go in as the inner part is copied.
        const QStringView head = parts.contiguous ? QStringView(html).left(parts.innerStart) : QStringView();
        const QStringView tail = parts.contiguous ? QStringView(html).mid(parts.innerEnd) : QStringView(parts.after);
        page.reserve(head.size() + parts.before.size() + parts.opening.size() + inner.size() + tail.size() +
                     markers.size() * VTDiffMarkerString(markers.size()).size());
        page.append(head).append(parts.before).append(parts.opening);
        VTAppendWithDiffMarkers(page, inner, markers);
        page.append(tail);
    }
    if (!markers.isEmpty()) {
        doc.setLastDiffHTML(page);
        doc.setMarkedHtml(page);
        // The wrappers are not compared for the log alone: on a large page that is two passes
        // over it.
        DDLogInfo(QStringLiteral("[DiffMarker] Inserted diff marker(s) into preview HTML "
                                 "(sourceChanged=%1 wrapperChanged=%2)")
                      .arg(flag(sourceChanged),
                           wrapperKnown ? flag(wrapperChanged) : QStringLiteral("not compared")));
        return outcome;
    }
    const QString lastDiffHTML = doc.lastDiffHTML();
    if (!sourceChanged && !wrapperChanged && !lastDiffHTML.isEmpty() && !render.deckSwitched &&
        !doc.includedFileChanged() && !doc.pendingStyleFullHTMLLoad() && !doc.veryFirstLoad()) {
        QString lastBefore;
        if (VTSplitVantryHTMLForDiff(lastDiffHTML, &lastBefore, nullptr)) {
            const QString before = html.left(parts.beforeEnd);
            const bool sameHead = render.htmlEqualIgnoringCacheBusting
                                      ? render.htmlEqualIgnoringCacheBusting(lastBefore, before)
                                      : lastBefore == before;
            if (sameHead) {
                // Nothing changed: the previous page keeps its markers.
                doc.setMarkedHtml(lastDiffHTML);
                return outcome;
            }
        }
    }
    doc.setLastDiffHTML(QString());
    doc.setHtml(page);
    return outcome;
}

bool VTUpdateFirstChangeBaselines(VTDiffMarkerDocument& doc, const VTFirstChangeRender& render) {
    if (doc.isHTML() || render.processedSource.isEmpty()) return false;
    const bool compiledDocument = doc.isCompiledImportDocument();
    const quint64 saved =
        compiledDocument ? render.savedScrivenerGeneration : render.savedWatchReloadGeneration;
    const quint64 current =
        compiledDocument ? doc.scrivenerPreviewProcessGeneration() : doc.watchReloadGeneration();
    if (saved != current || doc.isCurrentProcessorOperationCancelled()) {
        if (compiledDocument)
            DDLogInfo(QStringLiteral("[DiffMarker] Skipping diff baseline update for superseded "
                                     "Scrivener/RTF/PDF process (gen %1 vs %2)")
                          .arg(saved)
                          .arg(current));
        else
            DDLogInfo(QStringLiteral("[DiffMarker] Skipping diff baseline update for superseded "
                                     "file-watch process (gen %1 vs %2) or cancelled op")
                          .arg(saved)
                          .arg(current));
        return false;
    }
    doc.setLastProcessedSourceTextForDiff(render.processedSource);
    doc.setOldText(render.preDeckText.isNull() ? render.processedSource : render.preDeckText);
    if (compiledDocument) {
        const QString compiled = doc.scrivenerCompiledMarkdownForDiff();
        if (!compiled.isEmpty()) {
            doc.setLastScrivenerCompiledMarkdownForDiff(compiled);
            doc.setScrivenerPriorCompileForDiff(QString());
        }
    }
    return true;
}
