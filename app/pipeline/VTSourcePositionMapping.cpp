#include "app/pipeline/VTSourcePositionMapping.h"

#include "app/processing/VTTextScan.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

size_t VTRunPositionMap::runOf(size_t i) const {
    const auto after = std::upper_bound(m_runs.begin(), m_runs.end(), quint32(i),
                                        [](quint32 v, const Run& run) { return v < run.index; });
    return size_t(after - m_runs.begin()) - 1;
}

quint32 VTRunPositionMap::operator[](size_t i) const {
    const Run& run = m_runs[runOf(i)];
    return run.value + quint32(i - run.index);
}

size_t VTRunPositionMap::lowerBound(quint32 value) const {
    // The first run whose last entry is not below value; in it, the first entry that is not.
    size_t low = 0, high = m_runs.size();
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        const quint64 last = quint64(m_runs[mid].value) + (runEnd(mid) - m_runs[mid].index) - 1;
        if (last < value)
            low = mid + 1;
        else
            high = mid;
    }
    if (low == m_runs.size()) return m_size;
    const Run& run = m_runs[low];
    return run.value >= value ? run.index : run.index + (value - run.value);
}

void VTRunPositionMap::append(const quint32* entries, size_t n, qint64 shift) {
    if (n == 0) return;
    // (A shift adds modulo 2^32: the entries it gives fit.)
    const quint32 by = quint32(shift);
    const size_t base = m_size;
    quint32 previous = entries[0] + by;
    if (m_size == 0 || previous != m_next) m_runs.push_back(Run{quint32(base), previous});
    for (size_t k = 1; k < n; ++k) {
        const quint32 value = entries[k] + by;
        if (value != previous + 1) m_runs.push_back(Run{quint32(base + k), value});
        previous = value;
    }
    m_size = base + n;
    m_next = previous + 1;
}

void VTRunPositionMap::append(const VTRunPositionMap& other, size_t from, size_t to, qint64 shift) {
    to = std::min(to, other.m_size);
    if (from >= to) return;
    const quint32 by = quint32(shift);
    // A piece of one run: it continues the last run when its first entry follows that run's last.
    const auto piece = [&](quint32 first, size_t length) {
        if (m_size == 0 || first != m_next) m_runs.push_back(Run{quint32(m_size), first});
        m_size += length;
        m_next = first + quint32(length);
    };
    const size_t r = other.runOf(from), last = other.runOf(to - 1);
    const Run& head = other.m_runs[r];
    if (r == last) return piece(head.value + quint32(from - head.index) + by, to - from);
    piece(head.value + quint32(from - head.index) + by, other.runEnd(r) - from);
    // The whole runs between, copied as they are and moved.
    if (r + 1 < last) {
        const size_t at = m_runs.size();
        m_runs.insert(m_runs.end(), other.m_runs.begin() + qsizetype(r + 1), other.m_runs.begin() + qsizetype(last));
        const quint32 moved = quint32(m_size) - other.m_runs[r + 1].index;
        for (size_t k = at; k < m_runs.size(); ++k) {
            m_runs[k].index += moved;
            m_runs[k].value += by;
        }
        m_size += other.m_runs[last].index - other.m_runs[r + 1].index;
        m_next = m_runs.back().value + quint32(m_size - m_runs.back().index);
    }
    piece(other.m_runs[last].value + by, to - other.m_runs[last].index);
}

void VTRunPositionMap::copyTo(size_t from, size_t n, quint32* out, qint64 shift) const {
    const size_t to = std::min(from + n, m_size);
    if (from >= to) return;
    for (size_t r = runOf(from); r < m_runs.size() && m_runs[r].index < to; ++r) {
        const size_t start = std::max<size_t>(m_runs[r].index, from);
        const size_t end = std::min(runEnd(r), to);
        quint32 value = quint32(qint64(m_runs[r].value) + qint64(start - m_runs[r].index) + shift);
        for (size_t k = start; k < end; ++k) *out++ = value++;
    }
}

void VTRunPositionMap::truncate(size_t n) {
    if (n >= m_size) return;
    if (n == 0) return clear();
    const size_t r = runOf(n);
    m_runs.resize(m_runs[r].index == n ? r : r + 1);
    m_size = n;
    const Run& last = m_runs.back();
    m_next = last.value + quint32(n - last.index);
}

template <typename AppendMiddle>
void VTRunPositionMap::splice(size_t from, size_t to, qint64 shiftAfter, AppendMiddle&& appendMiddle) {
    to = std::min(to, m_size);
    // The entries after the stretch, taken out first: the middle goes where they stood.
    VTRunPositionMap tail;
    if (to < m_size) tail.m_runs.reserve(m_runs.size() - runOf(to));
    tail.append(*this, to, m_size, shiftAfter);
    truncate(from);
    appendMiddle();
    append(tail, 0, tail.size());
}

void VTRunPositionMap::replace(size_t from, size_t to, const quint32* entries, size_t n, qint64 shiftAfter) {
    splice(from, to, shiftAfter, [&] { append(entries, n); });
}

void VTRunPositionMap::replace(size_t from, size_t to, const VTRunPositionMap& entries, qint64 shiftAfter) {
    splice(from, to, shiftAfter, [&] { append(entries, 0, entries.size()); });
}

void VTRunPositionMap::shrink() {
    if (m_runs.size() + m_runs.size() / 64 < m_runs.capacity()) m_runs.shrink_to_fit();
}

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

// Candidate places and characters compared by the calling thread's last inserted-text search.
thread_local qsizetype g_insertedTextSteps = 0;

// A slice of a change's inserted text looked for on the page.
struct AnchorForm {
    qsizetype start, size;
};

// z(i): how far the pattern from i matches its own start (z(0) is its length). Made as far as
// it is asked for, which is no further than the longest match on the page: a pattern as long as
// a file holds no more entries than that.
class PrefixLengths {
  public:
    explicit PrefixLengths(QStringView pattern) : m_p(pattern) {}
    qsizetype operator()(qsizetype i) {
        while (qsizetype(m_z.size()) <= i) step();
        return qsizetype(m_z[size_t(i)]);
    }

  private:
    void step() {
        const qsizetype i = qsizetype(m_z.size()), m = m_p.size();
        if (i == 0) {
            m_z.push_back(quint32(m));
            return;
        }
        qsizetype k = i < m_r ? std::min<qsizetype>(m_r - i, m_z[size_t(i - m_l)]) : 0;
        const qsizetype k0 = k;
        while (i + k < m && m_p[k] == m_p[i + k]) ++k;
        g_insertedTextSteps += 1 + k - k0;
        m_z.push_back(quint32(k));
        if (i + k > m_r) {
            m_l = i;
            m_r = i + k;
        }
    }

    QStringView m_p;
    std::vector<quint32> m_z;
    qsizetype m_l = 0, m_r = 0;
};

// How far the pattern matches the text at places asked for in rising order. The match that
// reached furthest, [l, r), is the pattern's start: a place inside it matches as far as the
// pattern matches itself there (z), and only a match that reaches past r compares characters
// beyond it, so all the places together compare about the text's length.
class PrefixMatcher {
  public:
    PrefixMatcher(QStringView text, QStringView pattern, PrefixLengths& z)
        : m_text(text), m_pattern(pattern), m_z(z) {}
    // The next place from i on that may match: past what is matched already, one whose
    // character is the pattern's first (-1: none).
    qsizetype nextCandidate(qsizetype i) const {
        return i < m_r ? i : m_text.indexOf(m_pattern.front(), i);
    }
    qsizetype at(qsizetype i) {
        ++g_insertedTextSteps;
        qsizetype k = 0;
        if (i < m_r) {
            k = m_z(i - m_l);
            if (k < m_r - i) return k;
            k = m_r - i;
        }
        const qsizetype limit = std::min(m_pattern.size(), m_text.size() - i);
        const qsizetype k0 = k;
        while (k < limit && m_text[i + k] == m_pattern[k]) ++k;
        g_insertedTextSteps += k - k0;
        m_l = i;
        m_r = i + k;
        return k;
    }

  private:
    QStringView m_text, m_pattern;
    PrefixLengths& m_z;
    qsizetype m_l = 0, m_r = 0;
};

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

// The comments of a source text, found once for all the markers of a render.
struct SourceComments {
    QList<VTRange> ranges;
    qsizetype lengthOutside = 0;

    SourceComments() = default;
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
    g_insertedTextSteps = 0;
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
    // The forms tried, longest first: each the one before less its last four characters,
    // without the spaces and tabs at its ends. Each is a slice of the anchor inside the one
    // before: once its start stops moving, each is the start of the one before. An anchor is
    // as long as the text put in (a whole file's), so the forms are walked, not listed.
    const QStringView whole(anchor);
    const auto isBlank = [&](qsizetype i) { return anchor[i] == u' ' || anchor[i] == u'\t'; };
    const auto nextForm = [&](const AnchorForm& form) -> std::optional<AnchorForm> {
        if (form.size < kMinAnchorLength + 1) return std::nullopt;
        qsizetype b = form.start, e = b + form.size - 4;
        while (b < e && isBlank(b)) ++b;
        while (e > b && isBlank(e - 1)) --e;
        if (e - b < kMinAnchorLength) return std::nullopt;
        return AnchorForm{b, e - b};
    };
    // The forms that share a start are the starts of one pattern, and the longest of them on
    // the page is told by how far the pattern matches at each place. Those places are searched
    // from the first one the shortest of them stands at, a place at a time, each taking over
    // what the one before matched (see PrefixMatcher): the work is the page's length, however
    // long the anchor and however often it stands.
    std::optional<AnchorForm> first = AnchorForm{0, anchor.size()};
    while (first) {
        AnchorForm last = *first;
        std::optional<AnchorForm> after = nextForm(last);
        for (; after && after->start == first->start; after = nextForm(last)) last = *after;
        const QStringView pattern = whole.sliced(first->start, std::min(first->size, text.size()));
        const qsizetype from = text.indexOf(pattern.first(std::min(last.size, pattern.size())));
        if (last.size <= text.size() && from >= 0) {
            PrefixLengths z(pattern);
            // The longest match anywhere (no need to look on once the longest form matches).
            qsizetype longest = 0;
            PrefixMatcher matcher(text, pattern, z);
            for (qsizetype at = from; at >= 0 && at + last.size <= text.size() && longest < first->size;
                 at = matcher.nextCandidate(at + 1))
                longest = std::max(longest, matcher.at(at));
            AnchorForm form = *first;
            while (form.size > longest) form = *nextForm(form);
            // The occurrences a search from the start finds, each after the one before, and of
            // them the one whose middle is nearest the estimate (the earlier on a tie).
            const qsizetype half = form.size / 2;
            qsizetype best = -1, bestDistance = 0;
            PrefixMatcher occurrences(text, pattern, z);
            for (qsizetype at = from; at >= 0 && at + form.size <= text.size();
                 at = occurrences.nextCandidate(at + 1)) {
                if (occurrences.at(at) < form.size) continue;
                const qsizetype distance = std::llabs((at + half) - estimate);
                if (best < 0 || distance < bestDistance) {
                    best = at;
                    bestDistance = distance;
                }
                at += form.size - 1;
            }
            return best;
        }
        first = after;
    }
    return std::nullopt;
}

}  // namespace

std::optional<qsizetype> VTSkeletonContextMatch(QStringView K, QStringView L, QStringView R,
                                                qsizetype centre, qsizetype tolerance,
                                                bool eachWindowSearched) {
    struct Pass {
        qsizetype available;
        qsizetype minimum;
    };
    const std::array<Pass, 3> passes = {Pass{L.size() + R.size(), 8}, Pass{R.size(), 16},
                                        Pass{L.size(), 16}};
    // A pass's window of size w: the part of it before the caret (l) and after it (r). Both
    // grow with w, so every window holds the pass's shortest one, l - l(shortest) in.
    const auto windowOf = [&](int pass, qsizetype w, qsizetype& l) {
        if (pass == 0) {
            const qsizetype t = std::min(L.size(), w / 3);
            const qsizetype r = std::min(R.size(), w - t);
            l = std::min(L.size(), w - r);
            QString window;
            window.reserve(l + r);
            window.append(L.right(l)).append(R.left(r));
            return window;
        }
        if (pass == 1) {
            l = 0;
            return R.left(w).toString();
        }
        l = w;
        return L.right(w).toString();
    };
    // Every place the shortest window stands (overlapping ones too), found once: a longer
    // window can only stand where it does. Past this many, each window is searched for.
    constexpr qsizetype kMostPlaces = 1 << 16;
    std::vector<qsizetype> places;
    for (int pass = 0; pass < 3; ++pass) {
        const Pass& limits = passes[size_t(pass)];
        if (limits.available < limits.minimum) continue;
        const qsizetype widest = std::min(limits.available, kMaxWindow);
        const qsizetype narrowest = widest - (widest - limits.minimum) / kWindowStep * kWindowStep;
        qsizetype shortestL = 0;
        const QString shortest = windowOf(pass, narrowest, shortestL);
        bool fromPlaces = !eachWindowSearched;
        if (fromPlaces) {
            places.clear();
            for (qsizetype at = K.indexOf(shortest); at >= 0; at = K.indexOf(shortest, at + 1)) {
                if (qsizetype(places.size()) == kMostPlaces) {
                    fromPlaces = false;
                    break;
                }
                places.push_back(at);
            }
            // No longer window stands anywhere either.
            if (fromPlaces && places.empty()) continue;
        }
        bool haveBest = false;
        qsizetype best = 0, bestDistance = 0;
        for (qsizetype w = widest; w >= limits.minimum; w -= kWindowStep) {
            qsizetype l = 0;
            const QString window = windowOf(pass, w, l);
            qsizetype count = 0, closest = 0, closestDistance = 0;
            const auto take = [&](qsizetype at) {
                const qsizetype candidate = at + l;
                const qsizetype distance = std::llabs(candidate - centre);
                if (count == 0 || distance < closestDistance) {
                    closest = candidate;
                    closestDistance = distance;
                }
                ++count;
            };
            if (fromPlaces) {
                // The occurrences a search from the start finds, each after the one before.
                const qsizetype offset = l - shortestL;
                qsizetype next = 0;
                for (const qsizetype place : places) {
                    const qsizetype at = place - offset;
                    if (at < next || at + window.size() > K.size()) continue;
                    if (K.sliced(at, window.size()) != window) continue;
                    take(at);
                    next = at + window.size();
                }
            } else {
                for (qsizetype at = K.indexOf(window); at >= 0;
                     at = K.indexOf(window, at + window.size()))
                    take(at);
            }
            if (count == 0) continue;
            if (pass == 0 || closestDistance <= tolerance) {
                if (count == 1) return closest;
                if (!haveBest || closestDistance < bestDistance) {
                    haveBest = true;
                    best = closest;
                    bestDistance = closestDistance;
                }
                if (bestDistance < kCloseEnough) return best;
            }
        }
        if (haveBest) return best;
    }
    return std::nullopt;
}

namespace {

// The skeleton of the page text searched (see VTAlphanumericSkeleton) and its map into it.
struct PageSkeleton {
    QStringView skeleton;
    const VTRunPositionMap* map = nullptr;
};

// Step 6: the words around the change, found in the skeleton of the page text.
qsizetype contextSearch(QStringView text, const QString& source, const SourceComments& comments,
                        qsizetype sourceIndex, const std::function<PageSkeleton()>& skeletonOf) {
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

    const PageSkeleton page = skeletonOf();
    const QStringView K = page.skeleton;
    const VTRunPositionMap& mapK = *page.map;
    if (K.isEmpty()) return estimate;
    qsizetype centre = qsizetype(double(K.size()) * (double(estimate) / double(n)));
    centre = std::min(centre, K.size() - 1);

    auto toTextPosition = [&](qsizetype j) {
        const qsizetype pos =
            j < K.size() ? qsizetype(mapK[size_t(j)]) : qsizetype(mapK[size_t(K.size() - 1)]) + 1;
        return std::min(pos, n);
    };

    const std::optional<qsizetype> found =
        VTSkeletonContextMatch(K, L, R, centre, std::max<qsizetype>(2000, K.size() / 10));
    if (found) return toTextPosition(*found);
    return estimate;
}

}  // namespace

namespace {

constexpr qsizetype kNoPosition = std::numeric_limits<qsizetype>::max();

}  // namespace

// Named, not file-local: the kept page text (a named type, VTSourcePositionMapping.h) holds them.
namespace vtpagetext {

// A buffer that keeps its storage between calls (page-sized buffers allocated afresh cost
// their page faults anew) and, when it has to grow, the entries a caller still needs.
template <typename T>
class KeptBuffer {
  public:
    T* data() { return m_data.get(); }
    const T* data() const { return m_data.get(); }
    T* reserve(size_t n, size_t keep = 0) {
        if (n > m_capacity) {
            const size_t grown = std::max(n, m_capacity + m_capacity / 2);
            std::unique_ptr<T[]> bigger(new T[grown]);
            if (keep) std::memcpy(bigger.get(), m_data.get(), keep * sizeof(T));
            m_data = std::move(bigger);
            m_capacity = grown;
        }
        return m_data.get();
    }

    // Lets go of the room past the first `used` entries, which stay (a buffer reserved for the
    // wrapper, or grown by half on an update, holds a page text well shorter than its room).
    void shrinkTo(size_t used) {
        if (used + used / 64 >= m_capacity) return;
        std::unique_ptr<T[]> fitted(used ? new T[used] : nullptr);
        if (used) std::memcpy(fitted.get(), m_data.get(), used * sizeof(T));
        m_data = std::move(fitted);
        m_capacity = used;
    }

    size_t bytes() const { return m_capacity * sizeof(T); }

  private:
    std::unique_ptr<T[]> m_data;
    size_t m_capacity = 0;
};

// A place where the compaction and the page-text step both stop at a tag start with nothing
// read beyond it yet: either can be restarted there.
struct PageCheckpoint {
    qsizetype html = 0;  // the "<" in the wrapper
    qsizetype text = 0;  // page text written before it
};

// The space a page text is made or brought up to date in (the compact HTML and its map, the
// checkpoints and note starts of a remade middle, a skeleton's remade stretch): as large as the
// wrapper, or the part of it after a change. Lent to one piece of work at a time and kept
// between them, so that page-sized buffers do not pay their page faults anew at every save;
// once the window is idle after a large text's work, what nothing holds goes
// (VTReleaseIdlePageTextScratch).
struct Scratch {
    KeptBuffer<char16_t> compact;
    KeptBuffer<quint32> compactMap;
    KeptBuffer<char16_t> skeleton;
    std::vector<PageCheckpoint> checkpoints;
    std::vector<qsizetype> footnoteStarts;
};

struct ScratchPool {
    std::mutex lock;
    std::vector<std::unique_ptr<Scratch>> idle;
};

// Never destroyed: a render thread may hand its space back while the process exits.
ScratchPool& scratchPool() {
    static ScratchPool* pool = new ScratchPool;
    return *pool;
}

class ScratchLease {
  public:
    ScratchLease() {
        ScratchPool& pool = scratchPool();
        std::lock_guard<std::mutex> guard(pool.lock);
        if (pool.idle.empty()) {
            m_scratch = std::make_unique<Scratch>();
        } else {
            m_scratch = std::move(pool.idle.back());
            pool.idle.pop_back();
        }
    }
    ~ScratchLease() {
        ScratchPool& pool = scratchPool();
        std::lock_guard<std::mutex> guard(pool.lock);
        pool.idle.push_back(std::move(m_scratch));
    }
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;
    Scratch* operator->() const { return m_scratch.get(); }

  private:
    std::unique_ptr<Scratch> m_scratch;
};

}  // namespace vtpagetext

namespace {

using vtpagetext::KeptBuffer;
using vtpagetext::PageCheckpoint;
using vtpagetext::ScratchLease;

// The compaction loop from input position i, instantiated with and without the map so that the
// common characters cost one comparison chain and one or two stores. It stops before the first
// step starting at or after limit and can be resumed from there; an unclosed comment ends the
// input. firstOpenId receives the earliest ` id="` that no quote closes: that step looked at
// the whole rest of the input.
template <bool WithMap>
qsizetype compactSteps(const char16_t* d, qsizetype n, qsizetype& i, qsizetype limit, char16_t* o,
                       quint32* m, qsizetype written, qsizetype& firstOpenId) {
    const QStringView all(d, n);
    while (i < limit) {
        const char16_t c = d[i];
        if (c != u'<' && c != u' ' && c != u'>') {
            o[written] = c;
            if constexpr (WithMap) m[written] = quint32(i);
            ++written;
            ++i;
            continue;
        }
        if (c == u'<' && i + 4 <= n && d[i + 1] == u'!' && d[i + 2] == u'-' && d[i + 3] == u'-') {
            const qsizetype close = vtscan::indexOf(all, QLatin1StringView("-->"), i + 4);
            if (close < 0) {
                i = n;
                break;
            }
            i = close + 3;
            continue;
        }
        if (c == u' ' && i + 5 <= n && d[i + 1] == u'i' && d[i + 2] == u'd' && d[i + 3] == u'=' &&
            d[i + 4] == u'"') {
            const qsizetype quote = all.indexOf(QLatin1Char('"'), i + 5);
            if (quote >= 0) {
                i = quote + 1;
                continue;
            }
            firstOpenId = std::min(firstOpenId, i);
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

// The compact HTML written into out, whose storage a caller may keep between calls.
void compactHTMLInto(const QString& html, QString& out, VTPositionMap* map) {
    const qsizetype n = html.size();
    out.resize(n);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    const char16_t* d = reinterpret_cast<const char16_t*>(html.constData());
    qsizetype i = 0, firstOpenId = kNoPosition, written = 0;
    if (map) {
        written = compactSteps<true>(d, n, i, n, o, map->allocate(size_t(n)), 0, firstOpenId);
        map->truncate(size_t(written));
    } else {
        written = compactSteps<false>(d, n, i, n, o, nullptr, 0, firstOpenId);
    }
    out.truncate(written);
}

// Earliest start of a footnote section in the compact HTML (ASCII case ignored), or -1. No
// marker holds a "<" past its first character, so a marker never straddles a tag start.
qsizetype footnoteSectionStart(QStringView v) {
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

// The longest marker footnoteSectionStart looks for: one found that ends this far before the end
// of what is compacted so far is the earliest of all.
constexpr qsizetype kLongestFootnoteMarker = qsizetype(sizeof("<section class=\"footnotes\"") - 1);

// Every start of a footnote section marker in compact HTML c (see footnoteSectionStart),
// appended as wrapper positions (cm); none starts before `from`.
void appendFootnoteStarts(const char16_t* c, const quint32* cm, qsizetype size,
                          std::vector<qsizetype>& starts, qsizetype from = 0) {
    while (from < size) {
        const qsizetype at = footnoteSectionStart(QStringView(c + from, size - from));
        if (at < 0) break;
        starts.push_back(qsizetype(cm[from + at]));
        from += at + 1;
    }
}

constexpr qsizetype kCheckpointSpacing = 32;   // compact characters between two checkpoints,
                                               // unless a test asks for others
constexpr qsizetype kNoEntity = std::numeric_limits<qsizetype>::min() / 2;

// Wrapper characters the calling thread's last page text compacted anew.
thread_local qsizetype g_pageTextLastRemade = 0;

// The stretches of a previous run that a new run may take over: old checkpoint k's stretch runs
// to checkpoint k + 1. Byte for byte the same wrapper characters (with the "<" that ends them),
// started in the same state, read alike: nothing a step in them looks at lies outside, but for
// an id no quote closes (none lies in a stretch taken).
struct OldStretches {
    const std::vector<PageCheckpoint>* checkpoints = nullptr;
    const char16_t* html = nullptr;   // the previous wrapper
    const char16_t* text = nullptr;   // its page text
    const char16_t* next = nullptr;   // the new wrapper
    qsizetype nextSize = 0;
    qsizetype firstOpenId = kNoPosition;

    // Whether the stretch of old checkpoint k stands at `at` of the new wrapper (the cheapest
    // tests first: the new text near `at` is at hand, the old one seldom is).
    bool standsAt(size_t k, qsizetype at) const {
        const std::vector<PageCheckpoint>& old = *checkpoints;
        if (k + 1 >= old.size()) return false;
        const qsizetype from = old[k].html, to = old[k + 1].html, length = to - from;
        if (length <= 0 || at < 0 || at + length >= nextSize || next[at + length] != u'<')
            return false;
        if (to > firstOpenId || next[at + 1] != html[from + 1]) return false;
        return std::memcmp(html + from, next + at, size_t(length) * sizeof(char16_t)) == 0;
    }
    // The same, started in the same state: after text that ends in a line feed or not.
    bool standsAt(size_t k, qsizetype at, bool breakAllowed) const {
        if (!standsAt(k, at)) return false;
        const PageCheckpoint& cp = (*checkpoints)[k];
        return (cp.text > 0 && text[cp.text - 1] != u'\n') == breakAllowed;
    }
};

// The page text of compact HTML c (mapped to the wrapper by cm): entities become one space,
// tags vanish, block tags start a new line (never two line feeds in a row), comments are
// skipped. t and tm may be c and cm themselves: the text is never longer and is written behind
// the reading position. Without complete, only the first `available` compact characters are at
// hand and the step stops (NeedMore) where it would have to look past them.
struct PageTextRun {
    const char16_t* c = nullptr;
    const quint32* cm = nullptr;
    qsizetype available = 0;
    bool complete = true;
    char16_t* t = nullptr;
    quint32* tm = nullptr;
    qsizetype i = 0, o = 0;
    qsizetype textBase = 0;      // page text written before t[0]
    bool breakBefore = false;    // with o == 0: that text ends in something else than a line feed
    qsizetype lastOpenEntity = kNoEntity;  // last "&" whose ";" was looked for in vain
    qsizetype nextCheckpoint = 0;
    qsizetype spacing = kCheckpointSpacing;
    std::vector<PageCheckpoint>* checkpoints = nullptr;
    // Joining a previous run: at a tag start from wrapper position resyncFrom on whose position
    // less delta is one of old's checkpoints, in the same state, the rest is the previous text.
    const std::vector<PageCheckpoint>* old = nullptr;
    const char16_t* oldText = nullptr;
    size_t oldNext = 0;
    qsizetype resyncFrom = kNoPosition;
    qsizetype delta = 0;
    // Taking a stretch over (stop TakeOver, at old checkpoint takeOver): at a tag start, an old
    // checkpoint near the place less shift (what the text before added) whose stretch stands
    // there.
    const OldStretches* stretches = nullptr;
    qsizetype shift = 0;
    size_t nearCursor = 0;
    size_t takeOver = 0;
    // Stopping past the footnote section (stop Past), whose start is the wrapper position
    // stopPast: at the first tag start a restart could be made from once the text holds an
    // entry from there on (pastBefore: the text before t[0] does already). The mapping reads no
    // further.
    qsizetype stopPast = kNoPosition;
    bool pastBefore = false;
    qsizetype checkpointedAt = -1;  // wrapper position of the last checkpoint there is
};

enum class PageTextStop { End, NeedMore, Joined, TakeOver, Past };

// The old checkpoint whose stretch stands at compact position i, tried near i's wrapper
// position less the shift, or none (the size of the old checkpoints).
size_t stretchStandingAt(PageTextRun& r, qsizetype i, bool breakAllowed) {
    const OldStretches& s = *r.stretches;
    const std::vector<PageCheckpoint>& old = *s.checkpoints;
    const qsizetype h = qsizetype(r.cm[i]);
    const qsizetype target = h - r.shift;
    while (r.nearCursor < old.size() && old[r.nearCursor].html < target) ++r.nearCursor;
    // Old checkpoints tried on either side, the nearest first: where stretches repeat, the
    // one at the shift keeps it.
    constexpr size_t kNearby = 8;
    const auto stands = [&](size_t k) { return s.standsAt(k, h, breakAllowed); };
    const size_t at = r.nearCursor;
    for (size_t d = 0; d <= kNearby; ++d) {
        if (at + d < old.size() && stands(at + d)) return at + d;
        if (d > 0 && d <= at && at - d < old.size() && stands(at - d)) return at - d;
    }
    return old.size();
}

PageTextStop pageTextSteps(PageTextRun& r) {
    const char16_t* d = r.c;
    const quint32* mc = r.cm;
    char16_t* t = r.t;
    quint32* tm = r.tm;
    const qsizetype n = r.available;
    qsizetype i = r.i, o = r.o;
    auto put = [&](char16_t ch, qsizetype from) {
        t[o] = ch;
        tm[o] = mc[from];
        ++o;
    };
    PageTextStop stop = PageTextStop::End;
    while (true) {
        if (i >= n) {
            if (!r.complete) stop = PageTextStop::NeedMore;
            break;
        }
        const char16_t c = d[i];
        if (c == u'&') {
            if (!r.complete && i + 12 > n) {
                stop = PageTextStop::NeedMore;
                break;
            }
            qsizetype semi = -1;
            for (qsizetype k = i + 1; k < n && k <= i + 11; ++k) {
                if (d[k] == u';') {
                    semi = k;
                    break;
                }
            }
            if (semi >= 0) {
                put(u' ', i);
                i = semi + 1;
                continue;
            }
            r.lastOpenEntity = i;
        }
        if (c != u'<') {
            put(c, i);
            ++i;
            continue;
        }
        if (!r.complete && i + 4 > n) {
            stop = PageTextStop::NeedMore;
            break;
        }
        if (i + 3 < n && d[i + 1] == u'!' && d[i + 2] == u'-' && d[i + 3] == u'-') {
            const qsizetype close =
                vtscan::indexOf(QStringView(d + i, n - i), QLatin1StringView("-->"), 4);
            if (close < 0) {
                if (!r.complete) stop = PageTextStop::NeedMore;
                break;
            }
            i += close + 3;
            continue;
        }
        // Tags are short: a plain loop beats a library search call per tag.
        qsizetype gt = i + 1;
        while (gt < n && d[gt] != u'>') ++gt;
        if (gt >= n) {
            if (!r.complete) stop = PageTextStop::NeedMore;
            break;
        }
        const bool breakAllowed = o > 0 ? t[o - 1] != u'\n' : r.breakBefore;
        if (r.stopPast != kNoPosition && i > r.lastOpenEntity + 11 &&
            (o > 0 ? qsizetype(tm[o - 1]) >= r.stopPast : r.pastBefore)) {
            // The place it stops at is where the rest is made from later.
            if (r.checkpoints && qsizetype(mc[i]) != r.checkpointedAt) {
                r.checkpoints->push_back(PageCheckpoint{qsizetype(mc[i]), r.textBase + o});
                r.checkpointedAt = qsizetype(mc[i]);
            }
            stop = PageTextStop::Past;
            break;
        }
        if (r.old && qsizetype(mc[i]) >= r.resyncFrom) {
            const qsizetype h = qsizetype(mc[i]) - r.delta;
            const std::vector<PageCheckpoint>& old = *r.old;
            while (r.oldNext < old.size() && old[r.oldNext].html < h) ++r.oldNext;
            if (r.oldNext < old.size() && old[r.oldNext].html == h) {
                const qsizetype at = old[r.oldNext].text;
                if ((at > 0 && r.oldText[at - 1] != u'\n') == breakAllowed) {
                    stop = PageTextStop::Joined;
                    break;
                }
            }
        }
        if (r.stretches) {
            const size_t k = stretchStandingAt(r, i, breakAllowed);
            if (k < r.stretches->checkpoints->size()) {
                r.takeOver = k;
                stop = PageTextStop::TakeOver;
                break;
            }
        }
        if (r.checkpoints && i >= r.nextCheckpoint && i > r.lastOpenEntity + 11) {
            r.checkpoints->push_back(PageCheckpoint{qsizetype(mc[i]), r.textBase + o});
            r.checkpointedAt = qsizetype(mc[i]);
            r.nextCheckpoint = i + r.spacing;
        }
        qsizetype nameStart = i + 1;
        if (nameStart < gt && d[nameStart] == u'/') ++nameStart;
        qsizetype nameEnd = nameStart;
        while (nameEnd < gt && isAsciiAlnum(d[nameEnd])) ++nameEnd;
        if (breakAllowed && nameEnd > nameStart && nameEnd - nameStart <= 10) {
            QChar name[10];
            for (qsizetype k = nameStart; k < nameEnd; ++k)
                name[k - nameStart] = QChar(vtscan::asciiLower(d[k]));
            if (isBlockTagName(QStringView(name, nameEnd - nameStart))) put(u'\n', i);
        }
        i = gt + 1;
    }
    r.i = i;
    r.o = o;
    return stop;
}

// The page text of one wrapper with what a later wrapper needs to reuse it.
// The wrapper a thread keeps to compare the next one with: shared when it owns its characters,
// copied when it stands over someone else's (they may change or go before the next call).
QString keptCopy(const QString& html) {
    return html.data_ptr().isMutable() ? html : QString(html.constData(), html.size());
}


}  // namespace

namespace vtpagetext {

// A stretch [start, end) of a page text made anew; the text after it (up to the next change)
// stands shiftAfter further on than in the text before.
struct TextChange {
    qsizetype start = 0, end = 0, shiftAfter = 0;
};

struct WrapperPageText {
    QString html;
    KeptBuffer<char16_t> text;
    VTRunPositionMap map;  // page text -> wrapper
    qsizetype size = 0;
    bool compactEmpty = true;
    qsizetype compactStart = 0;
    qsizetype footnotes = -1;  // in the wrapper
    std::vector<qsizetype> footnoteStarts;  // every marker's (the first is footnotes)
    // An update's new middle, before it goes in.
    KeptBuffer<char16_t> middleText;
    KeptBuffer<quint32> middleMap;
    qsizetype firstOpenId = kNoPosition;
    std::vector<PageCheckpoint> checkpoints;
    qsizetype spacing = kCheckpointSpacing;
    bool valid = false;
    // Whether the text is the whole page text. Else it is the page text up to `resume`, a place
    // past the footnote section's start, where the rest is made from when someone asks for it
    // (a mapping reads no further): footnoteStarts, checkpoints and firstOpenId are then those
    // of what lies before it.
    bool complete = true;
    PageCheckpoint resume;
    // The skeleton of the whole text and its map, made when first asked for and then kept in
    // step: the text's updates since it was made changed the stretches `changes` (in order,
    // apart); the text between two of them, and after the last, is the text the skeleton was
    // made from, moved by the shift after the one before (none before the first).
    KeptBuffer<char16_t> skeleton;
    VTRunPositionMap skeletonMap;  // skeleton -> text
    qsizetype skeletonSize = 0;
    bool skeletonValid = false;
    bool skeletonPending = false;
    std::vector<TextChange> changes;
    // The source the last mapping found the comments of: the markers of one render all map
    // from the same source, which is as long as the page.
    QString commentSource;
    QList<VTRange> commentRanges;
    qsizetype commentLengthOutside = 0;
};

}  // namespace vtpagetext

namespace {

using vtpagetext::TextChange;
using vtpagetext::WrapperPageText;

void noteTextChanges(WrapperPageText& w, std::vector<TextChange> changes, qsizetype newSize);

// partial: the text may stop past the start of the footnote section (see `complete`).
void buildWrapperPageText(WrapperPageText& w, const QString& html, bool partial) {
    const qsizetype n = html.size();
    const char16_t* d = reinterpret_cast<const char16_t*>(html.constData());
    // The compact HTML is written where its page text then goes, behind the step's reading place.
    const ScratchLease scratch;
    char16_t* c = w.text.reserve(size_t(n));
    quint32* cm = scratch->compactMap.reserve(size_t(n));
    qsizetype i = 0;
    w.firstOpenId = kNoPosition;
    w.map.clear();
    const qsizetype written = compactSteps<true>(d, n, i, n, c, cm, 0, w.firstOpenId);
    g_pageTextLastRemade = n;
    w.html = keptCopy(html);
    w.valid = true;
    w.skeletonValid = w.skeletonPending = false;
    w.checkpoints.clear();
    w.size = 0;
    w.complete = true;
    w.compactEmpty = written == 0;
    w.footnotes = -1;
    w.footnoteStarts.clear();
    if (w.compactEmpty) return;
    w.compactStart = cm[0];
    appendFootnoteStarts(c, cm, written, w.footnoteStarts);
    if (!w.footnoteStarts.empty()) w.footnotes = w.footnoteStarts.front();
    PageTextRun r;
    r.c = r.t = c;
    r.cm = cm;
    r.tm = cm;
    r.available = written;
    r.checkpoints = &w.checkpoints;
    r.spacing = w.spacing;
    if (partial && w.footnotes >= 0) r.stopPast = w.footnotes;
    if (pageTextSteps(r) == PageTextStop::Past) {
        w.complete = false;
        w.resume = PageCheckpoint{qsizetype(cm[r.i]), r.o};
        w.footnoteStarts.erase(std::lower_bound(w.footnoteStarts.begin(), w.footnoteStarts.end(),
                                                w.resume.html),
                               w.footnoteStarts.end());
    }
    w.size = r.o;
    w.map.append(cm, size_t(r.o));
}

// Makes the rest of a text left unmade, from its resume place on.
void finishWrapperPageText(WrapperPageText& w) {
    if (w.complete) return;
    const qsizetype n = w.html.size();
    const char16_t* d = reinterpret_cast<const char16_t*>(w.html.constData());
    const qsizetype from = w.resume.html;
    const ScratchLease scratch;
    char16_t* c = scratch->compact.reserve(size_t(n - from) + 1);
    quint32* cm = scratch->compactMap.reserve(size_t(n - from) + 1);
    qsizetype i = from, firstOpenId = kNoPosition;
    const qsizetype written = compactSteps<true>(d, n, i, n, c, cm, 0, firstOpenId);
    // Before the page text is written over the compact HTML.
    appendFootnoteStarts(c, cm, written, w.footnoteStarts);
    PageTextRun r;
    r.c = r.t = c;
    r.cm = r.tm = cm;
    r.available = written;
    r.textBase = w.size;
    r.breakBefore = w.size > 0 && w.text.data()[w.size - 1] != u'\n';
    // Whether a "&" before looked past the resume place is not known: no checkpoint where one
    // could have.
    r.lastOpenEntity = -1;
    r.checkpoints = &w.checkpoints;
    r.checkpointedAt = w.checkpoints.empty() ? -1 : w.checkpoints.back().html;
    r.spacing = w.spacing;
    pageTextSteps(r);
    const qsizetype newSize = w.size + r.o;
    char16_t* text = w.text.reserve(size_t(newSize), size_t(w.size));
    std::memcpy(text + w.size, c, size_t(r.o) * sizeof(char16_t));
    w.map.append(cm, size_t(r.o));
    w.firstOpenId = std::min(w.firstOpenId, firstOpenId);
    if (w.skeletonValid)
        noteTextChanges(w, {TextChange{w.size, newSize, newSize - w.size}}, newSize);
    g_pageTextLastRemade += n - from;
    w.size = newSize;
    w.complete = true;
    w.footnotes = w.footnoteStarts.empty() ? -1 : w.footnoteStarts.front();
}

// Brings w from its wrapper to html. Where the two share a start and an end, only the middle is
// made anew: from the last checkpoint well inside the common start until the step joins the
// previous run at one of its checkpoints inside the common end, whose text and map (shifted by
// the length difference) are taken over. In between, a stretch between two old checkpoints
// that stands, the same, where the step has come is taken over too (its text, and its map
// shifted): edits all over a page remake only the stretches they touch. The result is what
// buildWrapperPageText gives.
void updateWrapperPageText(WrapperPageText& w, const QString& html, bool partial) {
    if (!w.valid || w.compactEmpty) return buildWrapperPageText(w, html, partial);
    const QString& previous = w.html;
    if (previous.constData() == html.constData() && previous.size() == html.size()) return;
    const qsizetype nP = previous.size(), nN = html.size();
    const qsizetype prefix = VTCommonPrefixLength(previous, html);
    if (prefix == nP && prefix == nN) {
        w.html = keptCopy(html);
        return;
    }
    const qsizetype suffix =
        VTCommonSuffixLength(QStringView(previous).mid(prefix), QStringView(html).mid(prefix));
    const qsizetype delta = nN - nP;

    // The restart: no step before it looked at the first difference or past the input's end.
    const qsizetype bound = std::min(prefix - 16, w.firstOpenId - 1);
    const auto after =
        std::upper_bound(w.checkpoints.begin(), w.checkpoints.end(), bound,
                         [](qsizetype v, const PageCheckpoint& cp) { return v < cp.html; });
    if (after == w.checkpoints.begin()) return buildWrapperPageText(w, html, partial);
    const size_t start = size_t(after - w.checkpoints.begin()) - 1;
    const qsizetype restart = w.checkpoints[start].html;
    const qsizetype textStart = w.checkpoints[start].text;

    const ScratchLease scratch;
    KeptBuffer<char16_t>& midCompact = scratch->compact;
    KeptBuffer<quint32>& midCompactMap = scratch->compactMap;
    // The new middle's text is never longer than the wrapper from the restart on; its buffers
    // stay with the page text (a render's thread may be new).
    KeptBuffer<char16_t>& midText = w.middleText;
    KeptBuffer<quint32>& midTextMap = w.middleMap;
    midText.reserve(size_t(nN - restart) + 1);
    midTextMap.reserve(size_t(nN - restart) + 1);
    std::vector<PageCheckpoint>& midCheckpoints = scratch->checkpoints;
    midCheckpoints.clear();
    const char16_t* d = reinterpret_cast<const char16_t*>(html.constData());
    const std::vector<PageCheckpoint>& old = w.checkpoints;
    OldStretches stretches;
    stretches.checkpoints = &old;
    stretches.html = reinterpret_cast<const char16_t*>(previous.constData());
    stretches.text = w.text.data();
    stretches.next = d;
    stretches.nextSize = nN;
    stretches.firstOpenId = w.firstOpenId;
    // Compacted a piece at a time, from a short one on: what lies past a stretch taken over
    // is not compacted.
    constexpr qsizetype kPiece = 64;
    qsizetype ci = restart, written = 0, firstOpenId = kNoPosition;
    qsizetype pieceStart = restart;  // where the compaction of the current piece began
    qsizetype textBefore = 0;        // text written before the current piece
    qsizetype limit = std::min(nN, restart + kPiece);
    PageTextRun r;
    // The new middle's map as runs: the step's entries go in as it stops, a stretch taken over
    // as the runs it had (the step reads only the entry before the one it writes, which is put
    // in the plain map for it).
    VTRunPositionMap midRuns;
    size_t flushed = 0;
    const auto flushMiddle = [&] {
        midRuns.append(midTextMap.data() + flushed, size_t(r.o) - flushed);
        flushed = size_t(r.o);
    };
    r.textBase = textStart;
    r.breakBefore = textStart > 0 && w.text.data()[textStart - 1] != u'\n';
    r.spacing = w.spacing;
    r.nextCheckpoint = w.spacing;
    r.checkpoints = &midCheckpoints;
    r.old = &old;
    r.oldText = w.text.data();
    r.oldNext = start + 1;
    r.resyncFrom = nN - suffix;
    r.delta = delta;
    r.stretches = &stretches;
    r.nearCursor = start;
    r.checkpointedAt = restart;
    // The footnote markers: those of the kept start, of each piece remade and of each stretch
    // taken over (markers never straddle a tag start), and of the kept end.
    std::vector<qsizetype>& footnoteStarts = scratch->footnoteStarts;
    footnoteStarts.assign(w.footnoteStarts.begin(),
                          std::lower_bound(w.footnoteStarts.begin(), w.footnoteStarts.end(), restart));
    const auto takeFootnotes = [&](qsizetype from, qsizetype to, qsizetype shift) {
        for (auto it = std::lower_bound(w.footnoteStarts.begin(), w.footnoteStarts.end(), from);
             it != w.footnoteStarts.end() && *it < to; ++it)
            footnoteStarts.push_back(*it + shift);
    };
    // The text taken over from the previous one (in the new text), for the skeleton.
    struct Taken {
        qsizetype from, to, shift;
    };
    std::vector<Taken> taken;
    qsizetype remade = 0;
    // With partial, the step stops past the footnote section's start once that is known: the
    // first marker before the restart, or taken over, or found in what is compacted (from
    // footnoteScan on, in the current piece) far enough before its end.
    qsizetype footnoteScan = 0;
    const auto stopPastFootnotes = [&](qsizetype at) {
        r.stopPast = at;
        r.pastBefore = r.o > 0 ? qsizetype(midTextMap.data()[r.o - 1]) >= at
                               : textStart > 0 && qsizetype(w.map[size_t(textStart - 1)]) >= at;
    };
    PageTextStop stop;
    while (true) {
        const size_t room = size_t(limit - pieceStart) + 1;
        char16_t* c = midCompact.reserve(room, size_t(written));
        quint32* cm = midCompactMap.reserve(room, size_t(written));
        written = compactSteps<true>(d, nN, ci, limit, c, cm, written, firstOpenId);
        r.c = c;
        r.cm = cm;
        r.available = written;
        r.complete = ci >= nN;
        r.t = midText.reserve(size_t(textBefore + written) + 1, size_t(r.o));
        r.tm = midTextMap.reserve(size_t(textBefore + written) + 1, size_t(r.o));
        if (partial && r.stopPast == kNoPosition) {
            if (!footnoteStarts.empty()) {
                stopPastFootnotes(footnoteStarts.front());
            } else {
                const qsizetype at =
                    footnoteSectionStart(QStringView(c + footnoteScan, written - footnoteScan));
                if (at >= 0 && (footnoteScan + at + kLongestFootnoteMarker <= written || r.complete))
                    stopPastFootnotes(qsizetype(cm[footnoteScan + at]));
                else
                    footnoteScan = std::max(footnoteScan, written - kLongestFootnoteMarker);
            }
        }
        stop = pageTextSteps(r);
        if (stop == PageTextStop::NeedMore) {
            limit = std::min(nN, limit + std::max<qsizetype>(kPiece, limit - pieceStart));
            continue;
        }
        if (stop != PageTextStop::TakeOver) break;
        // The stretch found and those after it that stand where it leaves off.
        // The scan for the first marker found none before footnoteScan.
        appendFootnoteStarts(c, cm, r.i, footnoteStarts, footnoteScan);
        remade += qsizetype(cm[r.i]) - pieceStart;
        const size_t first = r.takeOver;
        const qsizetype at = qsizetype(cm[r.i]);
        const qsizetype shift = at - old[first].html;
        size_t end = first + 1;
        while (stretches.standsAt(end, old[end].html + shift)) ++end;
        takeFootnotes(old[first].html, old[end].html, shift);
        const qsizetype textFrom = old[first].text, count = old[end].text - textFrom;
        char16_t* t = midText.reserve(size_t(r.o + count) + 1, size_t(r.o));
        quint32* tm = midTextMap.reserve(size_t(r.o + count) + 1, size_t(r.o));
        std::memcpy(t + r.o, w.text.data() + textFrom, size_t(count) * sizeof(char16_t));
        flushMiddle();
        midRuns.append(w.map, size_t(textFrom), size_t(textFrom + count), shift);
        if (count > 0) tm[r.o + count - 1] = midRuns.back();
        flushed += size_t(count);
        const qsizetype textShift = textStart + r.o - textFrom;
        // The first checkpoint holds unless a "&" before it looked past it (or it is the
        // restart, kept already).
        const qsizetype lastKept = midCheckpoints.empty() ? old[start].html : midCheckpoints.back().html;
        for (size_t k = r.i > r.lastOpenEntity + 11 ? first : first + 1; k < end; ++k)
            if (old[k].html + shift > lastKept)
                midCheckpoints.push_back(PageCheckpoint{old[k].html + shift, old[k].text + textShift});
        r.checkpointedAt = midCheckpoints.empty() ? restart : midCheckpoints.back().html;
        taken.push_back(Taken{textStart + r.o, textStart + r.o + count, textShift});
        r.o += count;
        footnoteScan = 0;
        // The compaction goes on from the end of the last stretch taken over.
        ci = pieceStart = old[end].html + shift;
        limit = std::min(nN, ci + kPiece);
        written = 0;
        textBefore = r.o;
        r.i = 0;
        r.lastOpenEntity = kNoEntity;
        r.nextCheckpoint = 0;
        r.shift = shift;
        r.nearCursor = end;
    }
    const bool joined = stop == PageTextStop::Joined;
    const bool past = stop == PageTextStop::Past;
    const PageCheckpoint join = joined ? old[r.oldNext] : PageCheckpoint{};
    const qsizetype joinNew = join.html + delta;
    appendFootnoteStarts(midCompact.data(), midCompactMap.data(), joined || past ? r.i : written,
                         footnoteStarts, footnoteScan);
    if (joined) takeFootnotes(join.html, kNoPosition, delta);
    remade += (joined || past ? qsizetype(midCompactMap.data()[r.i]) : ci) - pieceStart;
    g_pageTextLastRemade = remade;


    // The text: kept start, new middle, kept end.
    const qsizetype tailFrom = joined ? join.text : w.size;
    const qsizetype tail = w.size - tailFrom;
    const qsizetype middleEnd = textStart + r.o;
    const qsizetype newSize = middleEnd + tail;
    char16_t* text = w.text.reserve(size_t(std::max(newSize, w.size)), size_t(w.size));
    std::memmove(text + middleEnd, text + tailFrom, size_t(tail) * sizeof(char16_t));
    std::memcpy(text + textStart, midText.data(), size_t(r.o) * sizeof(char16_t));
    flushMiddle();
    w.map.replace(size_t(textStart), size_t(tailFrom), midRuns, delta);

    // The checkpoints, and the earliest unclosed id (an earlier bound is safe).
    std::vector<PageCheckpoint> checkpoints;
    checkpoints.reserve(old.size() + midCheckpoints.size() + 1);
    checkpoints.insert(checkpoints.end(), old.begin(), old.begin() + qsizetype(start) + 1);
    checkpoints.insert(checkpoints.end(), midCheckpoints.begin(), midCheckpoints.end());
    qsizetype openId = firstOpenId;
    if (joined) {
        const qsizetype textShift = middleEnd - join.text;
        const size_t from = r.i > r.lastOpenEntity + 11 ? r.oldNext : r.oldNext + 1;
        for (size_t k = from; k < old.size(); ++k)
            checkpoints.push_back(
                PageCheckpoint{old[k].html + delta, old[k].text + textShift});
        if (w.firstOpenId != kNoPosition)
            openId = std::min(openId, w.firstOpenId >= join.html ? w.firstOpenId + delta : joinNew);
        taken.push_back(Taken{middleEnd, newSize, textShift});
    }
    if (w.skeletonValid) {
        // What was made anew: the stretches between those taken over, and a place where two
        // taken over meet that stood apart.
        std::vector<TextChange> changes;
        qsizetype at = textStart, shiftBefore = 0;
        for (const Taken& piece : taken) {
            if (piece.from > at || piece.shift != shiftBefore)
                changes.push_back(TextChange{at, piece.from, piece.shift});
            at = piece.to;
            shiftBefore = piece.shift;
        }
        // Not joined, the text ends where it was remade (or cut short), not where it used to.
        if (at < newSize || changes.empty() || !joined)
            changes.push_back(TextChange{at, newSize, newSize - w.size});
        noteTextChanges(w, std::move(changes), newSize);
    }
    // A text joined to one left unmade from some place on is left unmade from there on too.
    if (past) {
        w.resume = PageCheckpoint{qsizetype(midCompactMap.data()[r.i]), middleEnd};
        w.complete = false;
    } else if (joined && !w.complete) {
        w.resume = PageCheckpoint{w.resume.html + delta, w.resume.text + (middleEnd - join.text)};
    } else {
        w.complete = true;
    }
    w.checkpoints = std::move(checkpoints);
    w.firstOpenId = openId;
    w.footnoteStarts.swap(footnoteStarts);
    w.footnotes = w.footnoteStarts.empty() ? -1 : w.footnoteStarts.front();
    w.size = newSize;
    w.html = keptCopy(html);
}

// Brings w to html; with partial, its text may be left unmade past the footnote section's
// start, as long as what the mapping reads is made: the text before that start (never empty:
// the whole text is searched then) and the entry after it.
void bringPageTextUpTo(WrapperPageText& w, const QString& html, bool partial) {
    updateWrapperPageText(w, html, partial);
    if (w.complete) return;
    const VTRunPositionMap& map = w.map;
    const bool readable = partial && w.footnotes >= 0 && w.size > 0 &&
                          qsizetype(map[0]) < w.footnotes &&
                          qsizetype(map[size_t(w.size - 1)]) >= w.footnotes;
    if (!readable) finishWrapperPageText(w);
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

bool isAlnumUnit(char16_t u) {
    return u < 0x80 ? kAsciiAlnum[u] : isUnicodeAlnum(QChar(u));
}

// Where a skeleton's map entries go: into a plain map at their place, onto the end of a run map,
// or nowhere.
inline void putEntry(quint32* m, qsizetype at, quint32 value) {
    m[at] = value;
}
inline void putEntry(VTRunPositionMap* m, qsizetype, quint32 value) {
    m->append(value);
}
inline void putEntry(std::nullptr_t, qsizetype, quint32) {}

// The skeleton of d[from, to), with the map into d (see putEntry), starting outside a
// separator; wrote: whether a skeleton character came before from.
template <typename MapOut>
qsizetype skeletonSteps(const char16_t* d, qsizetype from, qsizetype to, bool wrote, char16_t* o,
                        MapOut m) {
    qsizetype written = 0;
    bool inSeparator = false;
    qsizetype separatorStart = 0;
    qsizetype i = from;
    while (i < to) {
        const char16_t u = d[i];
        if (!isAlnumUnit(u)) {
            if (!inSeparator) {
                inSeparator = true;
                separatorStart = i;
            }
            ++i;
            continue;
        }
        if (inSeparator) {
            if (wrote || written > 0) {
                o[written] = u' ';
                putEntry(m, written, quint32(separatorStart));
                ++written;
            }
            inSeparator = false;
        }
        o[written] = u;
        putEntry(m, written, quint32(i));
        ++written;
        ++i;
        // The rest of an ASCII word.
        while (i < to && d[i] < 0x80 && kAsciiAlnum[d[i]]) {
            o[written] = d[i];
            putEntry(m, written, quint32(i));
            ++written;
            ++i;
        }
    }
    return written;
}

// The skeleton without a caret (the page-sized case), with and without the map.
template <typename MapOut>
qsizetype skeletonInto(QStringView text, char16_t* o, MapOut m) {
    return skeletonSteps(text.utf16(), 0, text.size(), false, o, m);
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
            written = skeletonInto(text, o, map->allocate(size_t(text.size())));
            map->truncate(size_t(written));
        } else {
            written = skeletonInto(text, o, nullptr);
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

namespace {


// The skeleton brought in step with several changes of the text, each as updateSkeleton does
// one: remade from the word edge before it to the one after it (changes whose stretches meet
// are remade as one), the previous skeleton's entries in between, their map shifted.
void updateSkeletonAt(WrapperPageText& w) {
    const char16_t* t = w.text.data();
    struct Span {
        qsizetype from, to, shiftAfter;
        bool joins;
    };
    std::vector<Span> spans;
    for (const TextChange& change : w.changes) {
        qsizetype from = std::min(change.start, w.size);
        while (from > 0 && !isAlnumUnit(t[from - 1])) --from;
        qsizetype to = change.end + 1;
        while (to <= w.size && !isAlnumUnit(t[to - 1])) ++to;
        const bool joins = to <= w.size;
        if (!joins) to = w.size;
        if (!spans.empty() && from <= spans.back().to)
            spans.back() = Span{spans.back().from, std::max(spans.back().to, to), change.shiftAfter,
                                joins};
        else
            spans.push_back(Span{from, to, change.shiftAfter, joins});
        if (!joins) break;
    }
    const VTRunPositionMap& oldMap = w.skeletonMap;
    const char16_t* oldSkeleton = w.skeleton.data();
    // The first entry at or after a position.
    const auto entryAt = [&](qsizetype position) { return qsizetype(oldMap.lowerBound(quint32(position))); };
    const ScratchLease scratch;
    const qsizetype kept = entryAt(spans.front().from);
    // A skeleton is never longer than its text. Its map from `kept` on is made beside the old
    // one, which it reads.
    char16_t* k = scratch->skeleton.reserve(size_t(w.size - spans.front().from) + 1);
    VTRunPositionMap m;
    qsizetype written = 0, shift = 0;
    const auto copyOld = [&](qsizetype from, qsizetype to) {
        std::memcpy(k + written, oldSkeleton + from, size_t(to - from) * sizeof(char16_t));
        m.append(oldMap, size_t(from), size_t(to), shift);
        written += to - from;
    };
    for (size_t s = 0; s < spans.size(); ++s) {
        const Span& span = spans[s];
        if (s > 0) copyOld(entryAt(spans[s - 1].to - shift), entryAt(span.from - shift));
        if (span.from < span.to)
            written += skeletonSteps(t, span.from, span.to, span.from > 0, k + written, &m);
        shift = span.shiftAfter;
    }
    if (spans.back().joins) copyOld(entryAt(spans.back().to - shift), w.skeletonSize);
    char16_t* skeleton = w.skeleton.reserve(size_t(kept + written) + 1, size_t(kept));
    std::memcpy(skeleton + kept, k, size_t(written) * sizeof(char16_t));
    w.skeletonMap.truncate(size_t(kept));
    w.skeletonMap.append(m, 0, m.size());
    w.skeletonSize = kept + written;
}

// Brings the skeleton in step with the text. A skeleton character written before a position
// that follows a letter or digit maps before it, and the skeleton goes on from there as from the
// start of a word: the changed stretch is remade from the last such position before it to the
// first one after it, and the skeleton beyond is the previous one, its map shifted.
void updateSkeleton(WrapperPageText& w) {
    const char16_t* t = w.text.data();
    if (!w.skeletonValid) {
        char16_t* k = w.skeleton.reserve(size_t(w.size) + 1);
        w.skeletonMap.clear();
        w.skeletonSize = skeletonSteps(t, 0, w.size, false, k, &w.skeletonMap);
        w.skeletonValid = true;
        w.skeletonPending = false;
        return;
    }
    if (!w.skeletonPending) return;
    w.skeletonPending = false;
    if (w.changes.size() > 1) return updateSkeletonAt(w);
    const TextChange& change = w.changes.front();
    qsizetype from = std::min(change.start, w.size);
    while (from > 0 && !isAlnumUnit(t[from - 1])) --from;
    const qsizetype shift = change.shiftAfter;
    qsizetype to = change.end + 1;
    while (to <= w.size && !isAlnumUnit(t[to - 1])) ++to;
    const bool joins = to <= w.size;
    if (!joins) to = w.size;

    const ScratchLease scratch;
    const size_t room = size_t(std::max<qsizetype>(to - from, 0)) + 1;
    char16_t* middleText = scratch->skeleton.reserve(room);
    VTRunPositionMap middleEntries;
    const qsizetype count =
        from < to ? skeletonSteps(t, from, to, from > 0, middleText, &middleEntries) : 0;
    VTRunPositionMap& map = w.skeletonMap;
    const qsizetype kept = qsizetype(map.lowerBound(quint32(from)));
    const qsizetype tailFrom = joins ? qsizetype(map.lowerBound(quint32(to - shift))) : w.skeletonSize;
    const qsizetype tail = w.skeletonSize - tailFrom;
    const qsizetype newSize = kept + count + tail;
    const size_t need = size_t(std::max(newSize, w.skeletonSize));
    char16_t* k = w.skeleton.reserve(need, size_t(w.skeletonSize));
    std::memmove(k + kept + count, k + tailFrom, size_t(tail) * sizeof(char16_t));
    std::memcpy(k + kept, middleText, size_t(count) * sizeof(char16_t));
    map.replace(size_t(kept), size_t(tailFrom), middleEntries, shift);
    w.skeletonSize = newSize;
}

// Notes what an update of the text changed for the skeleton (`changes`, in the updated text
// of newSize characters). Changes since the skeleton was last brought in step are composed:
// what stayed the same through every update since, moved by the shifts added up, is kept; the
// rest is the stretches to remake. Composed exactly, the skeleton brought in step later remakes
// only what the updates touched, however many came.
void noteTextChanges(WrapperPageText& w, std::vector<TextChange> changes, qsizetype newSize) {
    if (!w.skeletonPending) {
        w.skeletonPending = true;
        w.changes = std::move(changes);
        return;
    }
    struct Kept {
        qsizetype from, to, shift;  // [from, to) of the later text, its position less shift before
    };
    // The stretches a list of changes leaves as they were, in order.
    const auto keptOf = [](const std::vector<TextChange>& list, qsizetype size) {
        std::vector<Kept> kept;
        qsizetype at = 0, shift = 0;
        for (const TextChange& change : list) {
            if (change.start > at) kept.push_back(Kept{at, change.start, shift});
            at = change.end;
            shift = change.shiftAfter;
        }
        if (at < size) kept.push_back(Kept{at, size, shift});
        return kept;
    };
    // Earlier changes, in the text before this update (w.size characters), then this update's.
    const std::vector<Kept> first = keptOf(w.changes, w.size);
    const std::vector<Kept> second = keptOf(changes, newSize);
    const qsizetype shiftAtEnd = w.changes.back().shiftAfter + changes.back().shiftAfter;
    std::vector<TextChange> composed;
    qsizetype at = 0, shiftBefore = 0;
    size_t a = 0;
    for (const Kept& later : second) {
        // The same stretch in the text before this update.
        const qsizetype from = later.from - later.shift, to = later.to - later.shift;
        while (a < first.size() && first[a].to <= from) ++a;
        for (size_t b = a; b < first.size() && first[b].from < to; ++b) {
            const qsizetype start = std::max(from, first[b].from) + later.shift;
            const qsizetype end = std::min(to, first[b].to) + later.shift;
            if (start >= end) continue;
            const qsizetype shift = later.shift + first[b].shift;
            if (start > at || shift != shiftBefore) composed.push_back(TextChange{at, start, shift});
            at = end;
            shiftBefore = shift;
        }
    }
    // A text cut short at its end (a change that is empty there) stays cut short.
    const bool endChanged = w.changes.back().end >= w.size || changes.back().end >= newSize;
    if (at < newSize || composed.empty() || endChanged)
        composed.push_back(TextChange{at, newSize, shiftAtEnd});
    w.changes = std::move(composed);
}

// The skeleton of the first n characters of the text: the whole text's, without the entries
// from n on and without a separator left last (it stood before a word from n on).
PageSkeleton pageSkeleton(WrapperPageText& w, qsizetype n) {
    updateSkeleton(w);
    qsizetype k = qsizetype(w.skeletonMap.lowerBound(quint32(n)));
    if (k > 0 && w.skeleton.data()[k - 1] == u' ') --k;
    return PageSkeleton{QStringView(w.skeleton.data(), k), &w.skeletonMap};
}

// Where the searched text ends: before the footnote section.
qsizetype searchedLength(const WrapperPageText& w) {
    qsizetype n = w.size;
    if (w.footnotes >= 0) {
        const qsizetype cutAt = qsizetype(w.map.lowerBound(quint32(w.footnotes)));
        if (cutAt > 0) n = cutAt;
    }
    return n;
}

}  // namespace

namespace {

// The calling thread's page text of the last wrapper it mapped. Renders run off the main thread
// and several documents may render at once: each thread keeps its own, reused only as far as the
// new wrapper's text is the same.
WrapperPageText& threadWrapperPageText() {
    static thread_local WrapperPageText kept;
    return kept;
}

}  // namespace

namespace {

// What w holds, as VTWrapperPageTextOf answers it.
VTWrapperPageText resultOf(WrapperPageText& w, bool reused, bool withSkeleton) {
    finishWrapperPageText(w);
    VTWrapperPageText result;
    if (!w.valid || w.compactEmpty) return result;
    result.compactStart = w.compactStart;
    result.footnotes = w.footnotes;
    result.text = QString(reinterpret_cast<const QChar*>(w.text.data()), w.size);
    w.map.copyTo(0, size_t(w.size), result.map.allocate(size_t(w.size)));
    const qsizetype n = searchedLength(w);
    if (!withSkeleton) return result;
    if (reused) {
        const PageSkeleton skeleton = pageSkeleton(w, n);
        result.skeleton = skeleton.skeleton.toString();
        skeleton.map->copyTo(0, size_t(skeleton.skeleton.size()),
                             result.skeletonMap.allocate(size_t(skeleton.skeleton.size())));
    } else {
        result.skeleton = VTAlphanumericSkeleton(QStringView(result.text).left(n),
                                                 &result.skeletonMap);
    }
    return result;
}

}  // namespace

VTWrapperPageText VTWrapperPageTextOf(const QString& wrapperHTML, bool reuseThreadResult,
                                      qsizetype checkpointSpacing, bool withSkeleton) {
    if (wrapperHTML.isEmpty()) return {};
    WrapperPageText fresh;
    WrapperPageText& w = reuseThreadResult ? threadWrapperPageText() : fresh;
    w.spacing = checkpointSpacing > 0 ? checkpointSpacing : kCheckpointSpacing;
    if (reuseThreadResult)
        bringPageTextUpTo(w, wrapperHTML, false);
    else
        buildWrapperPageText(w, wrapperHTML, false);
    return resultOf(w, reuseThreadResult, withSkeleton);
}

qsizetype VTWrapperPageTextLastRemade() {
    return g_pageTextLastRemade;
}

qsizetype VTInsertedTextSearchLastSteps() {
    return g_insertedTextSteps;
}

VTKeptWrapperPageText::VTKeptWrapperPageText() : m_state(std::make_unique<WrapperPageText>()) {}

VTKeptWrapperPageText::~VTKeptWrapperPageText() = default;

void VTKeptWrapperPageText::bringUpTo(const QString& wrapperHTML) {
    if (wrapperHTML.isEmpty()) return;
    std::lock_guard<std::mutex> guard(m_lock);
    WrapperPageText& w = *m_state;
    w.spacing = kCheckpointSpacing;
    bringPageTextUpTo(w, wrapperHTML, true);
    // The skeleton a change the inserted text cannot place is searched for in, made whole once;
    // after that the changes are only noted, and a search that needs it brings it in step.
    if (!w.compactEmpty && !w.skeletonValid) updateSkeleton(w);
}

bool VTKeptWrapperPageText::holds(const QString& wrapperHTML) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const WrapperPageText& w = *m_state;
    // A skeleton behind the text is not: the changes since are kept for the search that needs it.
    return w.valid && !wrapperHTML.isEmpty() && w.html.constData() == wrapperHTML.constData() &&
           w.html.size() == wrapperHTML.size() && (w.compactEmpty || w.skeletonValid);
}

VTWrapperPageText VTKeptWrapperPageText::snapshot() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return resultOf(*m_state, true, true);
}

void VTKeptWrapperPageText::clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_state = std::make_unique<WrapperPageText>();
}

void VTKeptWrapperPageText::releaseScratch() {
    std::lock_guard<std::mutex> guard(m_lock);
    WrapperPageText& w = *m_state;
    w.middleText = KeptBuffer<char16_t>();
    w.middleMap = KeptBuffer<quint32>();
    w.text.shrinkTo(size_t(w.size));
    w.map.shrink();
    w.skeleton.shrinkTo(size_t(w.skeletonSize));
    w.skeletonMap.shrink();
}

void VTReleaseIdlePageTextScratch() {
    std::vector<std::unique_ptr<vtpagetext::Scratch>> idle;
    {
        vtpagetext::ScratchPool& pool = vtpagetext::scratchPool();
        std::lock_guard<std::mutex> guard(pool.lock);
        idle.swap(pool.idle);
    }
}

qsizetype VTIdlePageTextScratchBytes() {
    vtpagetext::ScratchPool& pool = vtpagetext::scratchPool();
    std::lock_guard<std::mutex> guard(pool.lock);
    size_t bytes = 0;
    for (const auto& scratch : pool.idle)
        bytes += scratch->compact.bytes() + scratch->compactMap.bytes() + scratch->skeleton.bytes() +
                 scratch->checkpoints.capacity() * sizeof(PageCheckpoint) +
                 scratch->footnoteStarts.capacity() * sizeof(qsizetype);
    return qsizetype(bytes);
}

qsizetype VTKeptWrapperPageText::heldBytes() const {
    std::lock_guard<std::mutex> guard(m_lock);
    const WrapperPageText& w = *m_state;
    return qsizetype(w.text.bytes() + w.map.bytes() + w.middleText.bytes() + w.middleMap.bytes() + w.skeleton.bytes() +
                     w.skeletonMap.bytes());
}

namespace {

// The comments of a source, those w kept when it is the source they were found in.
SourceComments commentsOf(WrapperPageText& w, const QString& source) {
    // Only a source that owns its characters is kept: they cannot change while it is held.
    const bool sameSource = w.commentSource.constData() == source.constData() &&
                            w.commentSource.size() == source.size() && !w.commentSource.isNull();
    SourceComments comments;
    if (sameSource) {
        comments.ranges = w.commentRanges;
        comments.lengthOutside = w.commentLengthOutside;
    } else {
        comments = SourceComments(source);
        w.commentSource = source.data_ptr().isMutable() ? source : QString();
        w.commentRanges = comments.ranges;
        w.commentLengthOutside = comments.lengthOutside;
    }
    return comments;
}

}  // namespace

QList<VTRange> VTSourceCommentRanges(const QString& source, VTKeptWrapperPageText* kept) {
    std::unique_lock<std::mutex> guard;
    if (kept) guard = std::unique_lock<std::mutex>(kept->lock());
    return commentsOf(kept ? kept->state() : threadWrapperPageText(), source).ranges;
}

qsizetype VTHTMLIndexForSourceIndex(const QString& wrapperHTML, const QString& sourceText,
                                    const DiffRuns& runs, qsizetype sourceIndex,
                                    VTKeptWrapperPageText* kept) {
    // The compact HTML, then the page text made from it, mapped to the wrapper HTML; made anew
    // only where the wrapper differs from the one mapped last.
    if (wrapperHTML.isEmpty()) return 0;
    std::unique_lock<std::mutex> guard;
    if (kept) guard = std::unique_lock<std::mutex>(kept->lock());
    WrapperPageText& w = kept ? kept->state() : threadWrapperPageText();
    w.spacing = kCheckpointSpacing;
    DDLogDebug(QStringLiteral("[PageText] mapping begins"));
    bringPageTextUpTo(w, wrapperHTML, true);
    DDLogDebug(QStringLiteral("[PageText] page text in step, %1 characters remade").arg(g_pageTextLastRemade));
    if (w.compactEmpty) return 0;
    // A page without text: everything maps to where the compact HTML starts.
    if (w.size == 0) return w.compactStart;
    const VTRunPositionMap& map = w.map;
    const qsizetype size = w.size;

    // The footnote section is never searched: a change there lands at the end of the body.
    const qsizetype n = searchedLength(w);
    const QStringView text(reinterpret_cast<const QChar*>(w.text.data()), n);

    const SourceComments comments = commentsOf(w, sourceText);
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
    if (!position)
        position = contextSearch(text, sourceText, comments, sourceIndex,
                                 [&] { return pageSkeleton(w, n); });

    const qsizetype textPosition = std::clamp<qsizetype>(*position, 0, n);
    if (textPosition < size) return qsizetype(map[size_t(textPosition)]);
    return wrapperHTML.size();
}
