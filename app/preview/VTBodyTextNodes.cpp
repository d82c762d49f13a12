// Large pieces matched on nodes read from their text instead of on trees: the reading, the
// reading made from the piece it was, and the matcher on those nodes.
#include "app/preview/VTBodySegmentsParts.h"

#include "app/processing/TextSearch.h"
#include "app/processing/VTTextScan.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringMatcher>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vtbody {

// ---- Large pieces matched on nodes read from their text: a footnote list that a note put in
// near the start changes in every item would otherwise have its whole tree built at every
// save, when only the path down to its items and the few items that differ in more than
// their numbers need one.

unsigned textTagKind(string_view name) {
    struct Named {
        string_view name;
        unsigned kind;
    };
    static constexpr Named kNamed[] = {
        {"area", kTextTagVoid}, {"base", kTextTagVoid}, {"basefont", kTextTagVoid}, {"bgsound", kTextTagVoid},
        {"br", kTextTagVoid}, {"col", kTextTagVoid}, {"hr", kTextTagVoid}, {"img", kTextTagVoid},
        {"link", kTextTagVoid}, {"meta", kTextTagVoid}, {"param", kTextTagVoid}, {"source", kTextTagVoid},
        {"track", kTextTagVoid}, {"wbr", kTextTagVoid},
        {"embed", kTextTagVoid | kTextTagWhole}, {"frame", kTextTagVoid | kTextTagWhole},
        {"input", kTextTagVoid | kTextTagWhole}, {"keygen", kTextTagVoid | kTextTagWhole},
        {"pre", kTextTagWhole}, {"listing", kTextTagWhole}, {"table", kTextTagWhole}, {"code", kTextTagWhole},
        {"button", kTextTagWhole}, {"output", kTextTagWhole}, {"video", kTextTagWhole}, {"audio", kTextTagWhole},
        {"object", kTextTagWhole}, {"canvas", kTextTagWhole}, {"details", kTextTagWhole}, {"dialog", kTextTagWhole},
        {"script", kTextTagUnread}, {"style", kTextTagUnread}, {"xmp", kTextTagUnread}, {"iframe", kTextTagUnread},
        {"noembed", kTextTagUnread}, {"noframes", kTextTagUnread}, {"textarea", kTextTagUnread},
        {"title", kTextTagUnread}, {"svg", kTextTagUnread}, {"math", kTextTagUnread},
    };
    // By first letter: a pass over a page's tags asks for every one of them.
    static const auto kByLetter = [] {
        std::array<std::vector<Named>, 26> t;
        for (const Named& x : kNamed) t[std::size_t(x.name[0] - 'a')].push_back(x);
        return t;
    }();
    if (name.empty() || name[0] < 'a' || name[0] > 'z') return 0;
    for (const Named& x : kByLetter[std::size_t(name[0] - 'a')])
        if (x.name == name) return x.kind;
    return 0;
}

// From i on, with the nodes read before i and the elements open there (none compared whole, and
// i where a tag or comment starts, or 0): 1 when stop(i, open) said so at the start of a token
// outside any element compared whole, 0 at the end, -1 on what this pass does not read.
template <typename Stop>
int readTextNodesFrom(QStringView piece, qsizetype i, std::vector<TextNode>& nodes, std::vector<int>& open,
                      const Stop& stop) {
    int insideWhole = 0;    // elements open inside one compared whole (no nodes)
    bool inText = false;    // the last token was text
    const qsizetype n = piece.size();
    const auto placeText = [&](qsizetype from, qsizetype to) {
        if (insideWhole) return;
        if (inText) {
            nodes.back().startEnd = nodes.back().end = to;
            return;
        }
        TextNode t;
        t.begin = from;
        t.startEnd = t.end = to;
        t.after = int(nodes.size()) + 1;
        nodes.push_back(t);
    };
    const auto close = [&](qsizetype endTag, qsizetype after) {
        TextNode& e = nodes[std::size_t(open.back())];
        e.end = after;
        e.hasEnd = true;
        e.endTag = endTag;
        e.after = int(nodes.size());
        open.pop_back();
    };
    while (i < n) {
        if (!insideWhole && stop(i, open)) return 1;
        qsizetype lt = nextTagOpen(piece, i);
        if (lt < 0) lt = n;
        if (lt > i) {
            placeText(i, lt);
            inText = true;
            i = lt;
            continue;
        }
        const char16_t next = i + 1 < n ? piece[i + 1].unicode() : 0;
        const bool start = isAsciiLetter(next);
        const bool end = next == u'/' && i + 2 < n && isAsciiLetter(piece[i + 2].unicode());
        const bool comment = next == u'!' && piece.sliced(i).startsWith(u"<!--");
        if (!start && !end && !comment) {
            if (next == u'/' || next == u'!' || next == u'?') return -1;
            placeText(i, i + 1);  // a '<' that is text
            inText = true;
            ++i;
            continue;
        }
        inText = false;
        if (comment) {
            const qsizetype body = i + 4;
            const QStringView rest = piece.sliced(body);
            if (rest.startsWith(u'>') || rest.startsWith(u"->")) return -1;
            const qsizetype at = rest.indexOf(u"-->");
            if (at < 0 || rest.first(at + 2).contains(u"--!>")) return -1;
            const qsizetype after = body + at + 3;
            if (!insideWhole) {
                TextNode c;
                c.kind = PieceNode::Comment;
                c.begin = i;
                c.startEnd = c.end = after;
                c.after = int(nodes.size()) + 1;
                nodes.push_back(c);
            }
            i = after;
            continue;
        }
        TextNode e;
        e.kind = PieceNode::Element;
        qsizetype j = i + (start ? 1 : 2);
        for (; j < n; ++j) {
            const char16_t c = piece[j].unicode();
            if (isSpace(c) || c == u'/' || c == u'>') break;
            if (c == 0 || c > 0x7f || e.nameLength == sizeof e.name) return -1;
            e.name[e.nameLength++] = char(c >= u'A' && c <= u'Z' ? c + 32 : c);
        }
        bool selfClosing = false;
        const qsizetype after = scannedTagEnd(piece, j, selfClosing);
        if (after < 0) return -1;
        if (end) {
            if (insideWhole) {
                if (--insideWhole == 0) close(i, after);
            } else {
                if (open.empty()) return -1;
                close(i, after);
            }
            i = after;
            continue;
        }
        const unsigned kind = textTagKind(string_view(e.name, e.nameLength));
        if (kind & kTextTagUnread) return -1;
        if (insideWhole) {
            if (!(kind & kTextTagVoid)) ++insideWhole;
            i = after;
            continue;
        }
        e.opaque = kind & kTextTagWhole;
        e.begin = i;
        e.startEnd = e.end = after;
        e.after = int(nodes.size()) + 1;
        if (!(kind & kTextTagVoid)) {
            open.push_back(int(nodes.size()));
            if (e.opaque) insideWhole = 1;
        }
        nodes.push_back(e);
        i = after;
    }
    return !open.empty() || insideWhole ? -1 : 0;
}

// The nodes of a piece the scan found safe, read as pieceTree reads them; not ok on what this
// pass does not read as the scan does (see textTagKind; "<!" that starts no comment, "<?", a
// name longer than 15 characters).
TextNodes readTextNodes(QStringView piece) {
    TextNodes out;
    out.nodes.reserve(std::size_t(piece.size() / 32 + 16));
    std::vector<int> open;  // the elements open (the last perhaps one compared whole)
    out.ok = readTextNodesFrom(piece, 0, out.nodes, open, [](qsizetype, const std::vector<int>&) { return false; }) == 0;
    if (!out.ok) out.nodes.clear();
    return out;
}

// ---- A large piece's nodes from those of the piece it was: a note put in near the start of a
// note list numbers every later note anew, and the list reads as before but for its numbers and
// the note put in. Runs of digits changed into others change no node (but in a tag's name), so
// only the stretch between what the two texts share at their start and at their end, but for
// such runs, is read again; the nodes before and after it are the old ones moved.

// The runs of digits in which a stretch of two texts differs, in order: where each ends in the
// old text, and how far the new text has moved by then.
struct MovedRuns {
    qsizetype base = 0;  // how far the stretch itself has moved
    std::vector<std::pair<qsizetype, qsizetype>> ends;
    // Where old position x of the stretch lies in the new text; x is never inside a run (the
    // nodes' bounds all lie next to a '<' or a '>').
    qsizetype map(qsizetype x) const {
        const auto at = std::upper_bound(ends.begin(), ends.end(), x,
                                         [](qsizetype v, const std::pair<qsizetype, qsizetype>& r) { return v < r.first; });
        return x + (at == ends.begin() ? base : std::prev(at)->second);
    }
};

// MovedRuns::map of positions asked in order.
class MovedRunsCursor {
public:
    explicit MovedRunsCursor(const MovedRuns& runs) : m_runs(runs), m_moved(runs.base) {}
    qsizetype map(qsizetype x) {
        while (m_next < m_runs.ends.size() && m_runs.ends[m_next].first <= x) m_moved = m_runs.ends[m_next++].second;
        return x + m_moved;
    }

private:
    const MovedRuns& m_runs;
    std::size_t m_next = 0;
    qsizetype m_moved;
};

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Whether digits at `at` may be in a tag's name (which they change). Names are 15 characters at
// most in a text that reads: a '<' further back starts none that reaches here.
bool mayBeInTagName(QStringView text, qsizetype at) {
    for (qsizetype k = at - 1; k >= 0 && k >= at - 17; --k) {
        const char16_t c = text[k].unicode();
        if (c == u'<') return true;
        if (c == u'/') return k > 0 && text[k - 1] == u'<';
        if (isSpace(c) || c == u'>') return false;
    }
    return false;
}

// The elements that hold node k, outermost first.
std::vector<int> holdersOf(const std::vector<TextNode>& nodes, int k) {
    std::vector<int> out;
    for (int c = 0, end = int(nodes.size()); c < end && c != k;) {
        const int after = nodes[std::size_t(c)].after;
        if (k < after) out.push_back(c), end = after, ++c;
        else c = after;
    }
    return out;
}

// The old nodes [from, to) moved into out (their indexes by `by`): their bounds mapped in the order
// they lie in, an element's end tag once the nodes before the next one after it are placed.
void appendMovedNodes(const std::vector<TextNode>& old, int from, int to, const MovedRuns& runs, int by,
                      std::vector<TextNode>& out) {
    MovedRunsCursor cursor(runs);
    std::vector<std::size_t> ending;  // of out, the elements whose end tags are still to come
    const auto endUpTo = [&](int k) {
        while (!ending.empty() && out[ending.back()].after - by <= k) {
            TextNode& e = out[ending.back()];
            e.endTag = cursor.map(e.endTag);
            e.end = cursor.map(e.end);
            ending.pop_back();
        }
    };
    for (int k = from; k < to; ++k) {
        endUpTo(k);
        TextNode t = old[std::size_t(k)];
        t.begin = cursor.map(t.begin);
        const qsizetype startEnd = t.startEnd;
        t.startEnd = cursor.map(startEnd);
        if (t.hasEnd) ending.push_back(out.size());
        else t.end = t.end == startEnd ? t.startEnd : cursor.map(t.end);
        t.after += by;
        out.push_back(t);
    }
    endUpTo(to);
}

// readTextNodes(now), from the reading of the text it was (was, of then).
TextNodes textNodesFromOld(QStringView then, const TextNodes& was, QStringView now) {
    if (!was.ok) return readTextNodes(now);
    const qsizetype m = then.size(), n = now.size();
    const QChar* a = then.data();
    const QChar* b = now.data();
    // What they share from the start: [0, p) of the old text, [0, q) of the new.
    MovedRuns front;
    qsizetype p = 0, q = 0;
    for (qsizetype i = 0, j = 0;;) {
        const qsizetype same = segmentUnitsAlike(a + i, b + j, std::min(m - i, n - j));
        i += same, j += same;
        qsizetype i0 = i, j0 = j;
        while (i0 > 0 && isDigit(a[i0 - 1])) --i0, --j0;
        p = i0, q = j0;
        if (i == m && j == n) {
            p = m, q = n;
            break;
        }
        qsizetype i1 = i, j1 = j;
        while (i1 < m && isDigit(a[i1])) ++i1;
        while (j1 < n && isDigit(b[j1])) ++j1;
        if (i1 == i0 || j1 == j0 || (i1 == i && j1 == j) || mayBeInTagName(then, i0)) break;
        front.ends.push_back({i1, (j1 - i1)});
        i = i1, j = j1;
    }
    // And from the end, after that: [s, m) of the old text, [t, n) of the new.
    std::vector<std::array<qsizetype, 3>> backRuns;  // old begin, old end, new length minus old
    qsizetype s = m, t = n;
    while (s > p && t > q) {
        const qsizetype same = segmentUnitsAlikeBefore(a + s, b + t, std::min(s - p, t - q));
        s -= same, t -= same;
        if (s == p || t == q || !(isDigit(a[s - 1]) || isDigit(b[t - 1]))) break;
        qsizetype s0 = s, t0 = t;
        while (s0 > p && isDigit(a[s0 - 1])) --s0;
        while (t0 > q && isDigit(b[t0 - 1])) --t0;
        if (s0 == s || t0 == t || mayBeInTagName(then, s0)) break;
        backRuns.push_back({s0, s, (t - t0) - (s - s0)});
        s = s0, t = t0;
    }
    MovedRuns back;
    back.base = t - s;
    for (auto r = backRuns.rbegin(); r != backRuns.rend(); ++r)
        back.ends.push_back({(*r)[1], (back.ends.empty() ? back.base : back.ends.back().second) + (*r)[2]});
    const std::vector<TextNode>& old = was.nodes;
    const int count = int(old.size());
    // Read again from the last element or comment whose start tag lies in the shared start.
    int from = int(std::lower_bound(old.begin(), old.end(), p, [](const TextNode& x, qsizetype v) { return x.begin < v; }) -
                   old.begin());
    const auto resumable = [&](int k) { return old[std::size_t(k)].kind != PieceNode::Text && old[std::size_t(k)].startEnd <= p; };
    while (from > 0 && (from == count || !resumable(from))) --from;
    if (from < count && !resumable(from)) from = 0;
    TextNodes out;
    std::vector<TextNode>& nodes = out.nodes;
    nodes.reserve(old.size() + std::size_t(std::max<qsizetype>(0, n - m) / 32 + 16));
    std::vector<int> open;
    qsizetype start = 0;
    if (from > 0) {
        appendMovedNodes(old, 0, from, front, 0, nodes);
        open = holdersOf(old, from);
        for (const int h : open) {
            TextNode& e = nodes[std::size_t(h)];
            e.end = e.startEnd;
            e.hasEnd = false;
            e.endTag = 0;
            e.after = h + 1;
        }
        start = front.map(old[std::size_t(from)].begin);
    }
    // Up to where an old node of the shared end starts a tag with as many elements open.
    int next = int(std::lower_bound(old.begin(), old.end(), s, [](const TextNode& x, qsizetype v) { return x.begin < v; }) -
                   old.begin());
    qsizetype nextAt = -1;  // where old node next starts in the new text, once found
    int tries = 0;
    std::vector<int> holders;
    const int read = readTextNodesFrom(now, start, nodes, open, [&](qsizetype i, const std::vector<int>& opened) {
        if (i < t || tries > 8) return false;
        while (next < count && (old[std::size_t(next)].kind == PieceNode::Text ||
                                (nextAt = back.map(old[std::size_t(next)].begin)) < i))
            ++next;
        if (next == count || nextAt != i) return false;
        holders = holdersOf(old, next);
        if (holders.size() == opened.size()) return true;
        ++tries;
        return false;
    });
    if (read < 0) return {};
    if (read > 0) {
        const int by = int(nodes.size()) - next;
        for (std::size_t l = 0; l < open.size(); ++l) {
            const TextNode& holder = old[std::size_t(holders[l])];
            TextNode& e = nodes[std::size_t(open[l])];
            e.end = back.map(holder.end);
            e.endTag = back.map(holder.endTag);
            e.hasEnd = true;
            e.after = holder.after + by;
        }
        appendMovedNodes(old, next, count, back, by, nodes);
    }
    out.ok = true;
    return out;
}

KeptOfLargePieces<TextNodes>& keptTextNodes() {
    static KeptOfLargePieces<TextNodes> kept;
    return kept;
}
std::shared_ptr<const TextNodes> keptTextNodesOf(QStringView piece) {
    return keptTextNodes().of(piece, [&] { return std::make_shared<const TextNodes>(readTextNodes(piece)); });
}

// EditFinder::match of two pieces' nodes, read from their text: the children of large
// elements are aligned here, smaller nodes matched on trees of their own text. unread is set
// when an element's start tag changed (or a node holds what its own tree does not read): the
// match is then to be made on the pieces' trees.
class TextMatcher {
public:
    TextMatcher(QStringView oldPiece, const TextNodes& was, QStringView newPiece, const TextNodes& now,
                NumberedPlaces* places)
        : m_old(oldPiece), m_new(newPiece), m_was(was), m_now(now), m_places(places),
          m_budget(8 * qsizetype(was.nodes.size() + now.nodes.size()) + 64) {}

    bool unread = false;

    bool match(int o, int nn, const StepsTo& at, std::vector<VTBodyNodeEdit>& edits, QStringView onlyChildOf) {
        // Below this an element's own tree is quicker than aligning its children here.
        constexpr qsizetype kAlignedFrom = 2048;
        const TextNode& a = m_was.nodes[std::size_t(o)];
        const TextNode& b = m_now.nodes[std::size_t(nn)];
        const QStringView oldText = m_old.sliced(a.begin, a.end - a.begin);
        const QStringView newText = m_new.sliced(b.begin, b.end - b.begin);
        // As EditFinder::match, step by step.
        if (--m_budget < 0) return false;
        const KeptNotePlaces* kept =
            std::size_t(o) < m_was.notePlaces.size() ? m_was.notePlaces[std::size_t(o)].get() : nullptr;
        if (oldText == newText) {
            if (kept) keepNotePlaces(nn, m_was.notePlaces[std::size_t(o)]);
            return true;
        }
        if (a.kind != b.kind || a.kind == PieceNode::Comment) return false;
        if (a.kind == PieceNode::Text) {
            appendTextNodeEditOfPatch(edits, oldText, newText, at, onlyChildOf);
            return true;
        }
        if (!a.sameName(b) || a.opaque || b.opaque || a.hasEnd != b.hasEnd) return false;
        // (Texts that differ in note numbers alone have as many children: the numbers change
        // no tag, so the children need not be counted first.)
        std::shared_ptr<const KeptNotePlaces> made;
        if (editsByNumber(oldText, newText, edits, m_places, kept, &made)) {
            if (made) keepNotePlaces(nn, std::move(made));
            return true;
        }
        if (oldText.size() < kAlignedFrom || newText.size() < kAlignedFrom) {
            const PieceTree was = pieceTree(oldText), now = pieceTree(newText);
            if (!was.ok || !now.ok || was.tops.size() != 1 || now.tops.size() != 1) {
                unread = true;
                return false;
            }
            const EditFinder finder(oldText, was, newText, now, m_places, &m_budget, onlyChildOf);
            ++m_budget;  // the finder's match counts itself again (and reads the numbers again)
            return finder.match(was.tops[0], now.tops[0], at, edits);
        }
        const QStringView oldTag = m_old.sliced(a.begin, a.startEnd - a.begin);
        if (oldTag != m_new.sliced(b.begin, b.startEnd - b.begin)) {
            unread = true;
            return false;
        }
        const std::vector<int> oldKids = kids(m_was, o), newKids = kids(m_now, nn);
        const std::vector<qsizetype> here = at.made(qsizetype(oldKids.size()));
        const QStringView only = oldKids.size() == 1 && newKids.size() == 1 ? oldTag : QStringView();
        const qsizetype m = qsizetype(oldKids.size()), n = qsizetype(newKids.size());
        const auto newNode = [&](qsizetype k) -> const TextNode& { return m_now.nodes[std::size_t(newKids[std::size_t(k)])]; };
        Alignment found = alignLists(
            m, n,
            [&](qsizetype i, qsizetype j) {
                const TextNode& x = m_was.nodes[std::size_t(oldKids[std::size_t(i)])];
                const TextNode& y = newNode(j);
                return m_old.sliced(x.begin, x.end - x.begin) == m_new.sliced(y.begin, y.end - y.begin);
            },
            [&](qsizetype i, qsizetype j, std::vector<VTBodyNodeEdit>& more) {
                if (unread) return false;
                return match(oldKids[std::size_t(i)], newKids[std::size_t(j)], StepsTo{here, i}, more, only);
            },
            [&](qsizetype p, qsizetype s) { return newNode(n - s - 1).end - newNode(p).begin; }, edits);
        if (unread) return false;
        // The children alike at either end keep what their old ones kept (those matched there
        // with edits have kept their own).
        if (!m_was.notePlaces.empty()) {
            const auto carry = [&](qsizetype i, qsizetype j) {
                const std::size_t k = std::size_t(oldKids[std::size_t(i)]), l = std::size_t(newKids[std::size_t(j)]);
                if (k >= m_was.notePlaces.size() || !m_was.notePlaces[k] ||
                    (l < m_now.notePlaces.size() && m_now.notePlaces[l]))
                    return;
                const TextNode& x = m_was.nodes[k];
                const TextNode& y = m_now.nodes[l];
                if (m_old.sliced(x.begin, x.end - x.begin) == m_new.sliced(y.begin, y.end - y.begin))
                    keepNotePlaces(int(l), m_was.notePlaces[k]);
            };
            for (qsizetype i = 0; i < found.first; ++i) carry(i, i);
            for (qsizetype s = 0; s < found.after; ++s) carry(m - 1 - s, n - 1 - s);
        }
        appendChildrenEditOfPatch(edits, here, m, n, found.first, found.after, [&](qsizetype p, qsizetype q) {
            return m_new.sliced(newNode(p).begin, newNode(q).end - newNode(p).begin).toString();
        });
        return true;
    }

    static std::vector<int> kids(const TextNodes& t, int o) {
        std::vector<int> out;
        const int end = o < 0 ? int(t.nodes.size()) : t.nodes[std::size_t(o)].after;
        for (int c = o + 1; c < end; c = t.nodes[std::size_t(c)].after) out.push_back(c);
        return out;
    }

private:
    void keepNotePlaces(int nn, std::shared_ptr<const KeptNotePlaces> places) {
        if (m_now.notePlaces.size() != m_now.nodes.size()) m_now.notePlaces.resize(m_now.nodes.size());
        m_now.notePlaces[std::size_t(nn)] = std::move(places);
    }

    QStringView m_old, m_new;
    const TextNodes& m_was;
    const TextNodes& m_now;
    NumberedPlaces* m_places;
    qsizetype m_budget;
};

// The edits of two large pieces matched as patchWithEdits matches them on their trees (into
// more, their tops set), on nodes read from their text; -1 when the trees are needed after
// all (see TextMatcher), else whether they match.
int piecesMatchedFromText(QStringView oldPiece, QStringView newPiece, qsizetype node, NumberedPlaces* places,
                          std::vector<VTBodyNodeEdit>& more) {
    const std::shared_ptr<const TextNodes> was = keptTextNodesOf(oldPiece);
    if (!was->ok) return -1;
    const std::shared_ptr<const TextNodes> now = keptTextNodes().of(
        newPiece, [&] { return std::make_shared<const TextNodes>(textNodesFromOld(oldPiece, *was, newPiece)); });
    if (!now->ok) return -1;
    const std::vector<int> oldTops = TextMatcher::kids(*was, -1), newTops = TextMatcher::kids(*now, -1);
    if (oldTops.size() != newTops.size()) return 0;
    TextMatcher matcher(oldPiece, *was, newPiece, *now, places);
    const std::size_t first = more.size();
    for (std::size_t k = 0; k < oldTops.size(); ++k) {
        const std::size_t before = more.size();
        const bool matched = matcher.match(oldTops[k], newTops[k], StepsTo{kNoSteps}, more, {});
        if (matcher.unread) {
            more.resize(first);
            return -1;
        }
        if (!matched) return 0;
        const TextNode& top = was->nodes[std::size_t(oldTops[k])];
        for (std::size_t e = before; e < more.size(); ++e) {
            more[e].top = node + qsizetype(k);
            more[e].oldTop = oldPiece.sliced(top.begin, top.end - top.begin);
        }
    }
    return 1;
}

}  // namespace vtbody
