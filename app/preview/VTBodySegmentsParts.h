#pragma once
// Inside the body segments (VTBodySegments.h): what the files of its passes share. The scan
// (VTBodySegmentScan.cpp) cuts a body into pieces and reads a piece's tree; the patch
// (VTBodyPatch.cpp) compares two bodies' pieces and writes what the page's update takes; the
// edits (VTBodyPatchEdits.cpp) make changed pieces into edits of the nodes the page keeps, on
// trees or, for large pieces, on nodes read from their text (VTBodyTextNodes.cpp), with notes
// numbered anew and values changed alike as one change each (VTBodyNoteNumbers.cpp). Nothing
// here is for other callers.
#include "app/preview/VTBodySegments.h"
#include "app/processing/TextSearch.h"

#include <QHash>
#include <QStringMatcher>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vtbody {

using std::string_view;

// ---- The scan's small helpers, shared by the passes over a piece's text.

inline bool isSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r';
}

// How many of the n characters at x and y are alike before the first that differs (n when all
// are), eight at a time: the renumbering's comparisons run over most of a large page.
inline qsizetype segmentUnitsAlike(const QChar* x, const QChar* y, qsizetype n) {
    const char16_t* a = reinterpret_cast<const char16_t*>(x);
    const char16_t* b = reinterpret_cast<const char16_t*>(y);
    qsizetype i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= n; i += 8) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const unsigned unequal = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(va, vb))) & 0xffffu;
        if (unequal) return i + __builtin_ctz(unequal) / 2;
    }
#endif
    while (i < n && a[i] == b[i]) ++i;
    return i;
}
// The same from the end: how many of the n characters before x and y are alike, back to the
// first that differs.
inline qsizetype segmentUnitsAlikeBefore(const QChar* x, const QChar* y, qsizetype n) {
    const char16_t* a = reinterpret_cast<const char16_t*>(x);
    const char16_t* b = reinterpret_cast<const char16_t*>(y);
    qsizetype i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= n; i += 8) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a - i - 8));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b - i - 8));
        const unsigned unequal = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(va, vb))) & 0xffffu;
        if (unequal) return i + 7 - (31 - __builtin_clz(unequal)) / 2;
    }
#endif
    while (i < n && a[-i - 1] == b[-i - 1]) ++i;
    return i;
}
// The index of the first c (or, with nul, of the first c or NUL) in s from `from` on (from at
// least 0), -1 when there is none; eight characters at a time. The passes over a large page's
// tags look for the next '<' or a value's closing quote by the thousand, mostly a few
// characters on: the general search costs more in its call than in its search.
inline qsizetype nextUnit(QStringView s, qsizetype from, char16_t c, bool nul = false) {
    const auto first = [](qsizetype) { return true; };
    if (nul) {
        const char16_t units[] = {c, u'\0'};
        return processing::visitEachOf(s, from, units, first);
    }
    const char16_t units[] = {c};
    return processing::visitEachOf(s, from, units, first);
}
inline qsizetype nextTagOpen(QStringView s, qsizetype from, bool nul = false) {
    return nextUnit(s, from, u'<', nul);
}

inline bool isAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Past a tag's attributes from j to its '>': the index after it, or -1 at the end of the text.
qsizetype scannedTagEnd(QStringView html, qsizetype j, bool& selfClosing);

inline QStringView pieceOf(QStringView body, const VTBodySegments& segments, qsizetype i) {
    const qsizetype start = segments.starts[std::size_t(i)];
    const qsizetype end = i + 1 < segments.count() ? segments.starts[std::size_t(i + 1)] : body.size();
    return body.sliced(start, end - start);
}

inline qsizetype nodesIn(const VTBodySegments& segments, qsizetype from, qsizetype to) {
    qsizetype sum = 0;
    for (qsizetype i = from; i < to; ++i) sum += segments.nodes[std::size_t(i)];
    return sum;
}

// ---- A piece's tree (read by the scan's tokens) and its start tags' attributes.

// A piece's nodes as the parser builds them: elements with their children, text runs and
// comments. Elements the page may change on its own (code, mathematics, tables, diagrams) and
// raw text are compared whole, never entered.
struct PieceNode {
    enum Kind { Text, Element, Comment } kind = Text;
    qsizetype begin = 0, startEnd = 0, end = 0;  // the node's text; startEnd: after its start tag
    std::string name;
    bool opaque = false;   // compared whole only
    bool hasEnd = false;   // written with an end tag
    std::vector<int> kids;
};
struct PieceTree {
    bool ok = false;
    bool diagram = false;  // names the diagram renderer
    std::vector<PieceNode> nodes;
    std::vector<int> tops;
};

// A start tag's name in ASCII lower case.
std::string lowerTagName(QStringView tag);
// The piece's nodes as the parser builds them; not ok when the scan finds it unsafe.
PieceTree pieceTree(QStringView piece);

// The attributes of a start tag as the parser keeps them: names in ASCII lower case, the first
// of a name only; values as written.
struct TagAttribute {
    QString name;
    QStringView value;
};
std::vector<TagAttribute> tagAttributes(QStringView tag);

// Whether text names the diagram renderer, in any case.
bool mentionsMermaid(QStringView text);

// ---- Edits of the nodes a patch keeps: their steps, list alignment and the tree matcher.

// Text that is, as written, what the parser makes of it.
inline bool plainText(QStringView text) {
    return !text.contains(u'&') && !text.contains(u'\r');
}

// Two lists (m old items, n new ones) paired from both ends: equal items, then items that
// match (the edits that make one into the other put after those in edits); the unmatched
// middle is [first, size - after) on both sides. Of matching from the start first or from the
// end first, the way that sends less is taken: a note put in near the start leaves every later
// one matched to its own, renumbered, not to the one before it. match(i, j, edits) adds a
// pair's edits to edits; what it added when it fails goes again.
struct Alignment {
    qsizetype first = 0, after = 0;
    qsizetype cost = 0;
};
template <typename Same, typename Match, typename MiddleCost>
Alignment alignLists(qsizetype m, qsizetype n, const Same& same, const Match& match, const MiddleCost& middleCost,
                     std::vector<VTBodyNodeEdit>& edits) {
    qsizetype p = 0, s = 0;
    while (p < m && p < n && same(p, p)) ++p;
    while (s < m - p && s < n - p && same(m - 1 - s, n - 1 - s)) ++s;
    // Of the two ways, the one whose first pair costs less goes first, and the other stops as
    // soon as it costs more than that one: matched from the wrong end, a list with one item put
    // in pairs every later item with the one before it, each dearly. The first pair of each way
    // is matched once for both.
    const bool unequal = m != n && p + s < m && p + s < n;
    std::vector<VTBodyNodeEdit> headEdits, tailEdits;
    const bool headMatches = unequal && match(p, p, headEdits);
    const bool tailMatches = unequal && match(m - 1 - s, n - 1 - s, tailEdits);
    const auto costOf = [](const std::vector<VTBodyNodeEdit>& made) {
        qsizetype c = 0;
        for (const VTBodyNodeEdit& e : made) c += e.cost();
        return c;
    };
    const bool startFirst = !unequal || !tailMatches || (headMatches && costOf(headEdits) <= costOf(tailEdits));
    // cap < 0: none; a run past its cap comes back with cost -1, as does one whose pairs have
    // cost more each, on the whole, than those of the run it is to beat (capPairs of them).
    // The run's edits are added to into (and taken out again when it comes back so).
    const auto run = [&](bool fromStart, qsizetype cap, qsizetype capPairs, std::vector<VTBodyNodeEdit>& into) {
        const std::size_t base = into.size();
        const auto failed = [&] {
            into.erase(into.begin() + std::ptrdiff_t(base), into.end());
            return Alignment{p, s, -1};
        };
        Alignment w{p, s, 0};
        qsizetype pairs = 0;
        for (int pass = 0; pass < 2; ++pass) {
            const bool forward = (pass == 0) == fromStart;
            while (w.first < m - w.after && w.first < n - w.after) {
                const qsizetype i = forward ? w.first : m - 1 - w.after;
                const qsizetype j = forward ? w.first : n - 1 - w.after;
                const std::size_t before = into.size();
                const bool head = unequal && i == p && j == p, tail = unequal && i == m - 1 - s && j == n - 1 - s;
                if (head) {
                    if (!headMatches) break;
                    into.insert(into.end(), headEdits.begin(), headEdits.end());
                } else if (tail) {
                    if (!tailMatches) break;
                    into.insert(into.end(), tailEdits.begin(), tailEdits.end());
                } else if (!match(i, j, into)) {
                    into.erase(into.begin() + std::ptrdiff_t(before), into.end());
                    break;
                }
                for (std::size_t k = before; k < into.size(); ++k) w.cost += into[k].cost();
                ++pairs;
                if (cap >= 0 && (w.cost > cap || (pairs >= 8 && w.cost * capPairs > cap * pairs))) return failed();
                (forward ? w.first : w.after)++;
            }
        }
        if (w.first + w.after < n) w.cost += middleCost(w.first, w.after);
        if (cap >= 0 && w.cost > cap) return failed();
        return w;
    };
    if (p + s == m && p + s == n) return Alignment{p, s, 0};
    const std::size_t base = edits.size();
    Alignment a = run(startFirst, -1, 0, edits);
    if (a.first + a.after < m || a.first + a.after < n) {
        std::vector<VTBodyNodeEdit> other;
        const Alignment b = run(!startFirst, a.cost, std::max<qsizetype>(1, a.first + a.after - p - s), other);
        // Alike, the way from the start.
        if (b.cost >= 0 && (startFirst ? b.cost < a.cost : b.cost <= a.cost)) {
            a = b;
            edits.erase(edits.begin() + std::ptrdiff_t(base), edits.end());
            edits.insert(edits.end(), std::make_move_iterator(other.begin()), std::make_move_iterator(other.end()));
        }
    }
    return a;
}

// An attribute name the page may set by name (the parser takes names a script may not set).
bool settableName(const QString& name);

// The steps to a node: its parent's, then its index among the parent's children (none when it
// is the node the parent's steps lead to). Made into a list only for an edit that carries it:
// the pairs of a note list's items mostly differ in note numbers alone, whose edits have none.
inline const std::vector<qsizetype> kNoSteps;
struct StepsTo {
    const std::vector<qsizetype>& parent;
    qsizetype child = -1;
    // The steps, then more when given (an element's child count), made at their size at once.
    std::vector<qsizetype> made(qsizetype more = -1) const {
        std::vector<qsizetype> at;
        at.reserve(parent.size() + 2);
        at.assign(parent.begin(), parent.end());
        if (child >= 0) at.push_back(child);
        if (more >= 0) at.push_back(more);
        return at;
    }
};

struct NumberedPlace;
using NumberedPlaces = QHash<const QChar*, std::pair<qsizetype, std::vector<NumberedPlace>>>;
struct KeptNotePlaces;
bool editsByNumber(QStringView oldText, QStringView newText, std::vector<VTBodyNodeEdit>& edits,
                   NumberedPlaces* places, const KeptNotePlaces* kept = nullptr,
                   std::shared_ptr<const KeptNotePlaces>* made = nullptr);

// The edit that puts a text node's new text in place of its old.
void appendTextNodeEditOfPatch(std::vector<VTBodyNodeEdit>& edits, QStringView oldText, QStringView newText,
                               const StepsTo& at, QStringView onlyChildOf);

// After m old children were aligned with n new ones (first matched from the front, after from
// the back): the edit that replaces the rest with the new children's markup, if any is left.
// markup(p, q) is the new children's text from child p to child q, both included.
template <typename Markup>
void appendChildrenEditOfPatch(std::vector<VTBodyNodeEdit>& edits, const std::vector<qsizetype>& path,
                               qsizetype m, qsizetype n, qsizetype first, qsizetype after, Markup markup) {
    if (first + after >= m && first + after >= n) return;
    VTBodyNodeEdit& e = edits.emplace_back();
    e.kind = VTBodyNodeEdit::Children;
    e.steps = path;
    e.first = first;
    e.remove = m - first - after;
    e.add = n - first - after;
    if (e.add > 0) e.value = markup(first, n - after - 1);
}

// Pairs old and new nodes whose trees have the same shape, collecting the small changes that
// make the old into the new.

class EditFinder {
public:
    // Matching a list both ways, nested lists again, could take time that doubles with each
    // level: past a budget in proportion to the pieces' nodes, nothing more matches and the
    // rest goes as markup.
    // byNumber: elements that differ in note numbers alone are matched from their text.
    EditFinder(QStringView oldPiece, const PieceTree& oldTree, QStringView newPiece, const PieceTree& newTree,
               bool byNumber, NumberedPlaces* places)
        : m_old(oldPiece), m_new(newPiece), m_oldTree(oldTree), m_newTree(newTree),
          m_ownBudget(8 * qsizetype(oldTree.nodes.size() + newTree.nodes.size()) + 64), m_budget(&m_ownBudget),
          m_byNumber(byNumber), m_places(places) {}
    // For two nodes of larger pieces, each read alone (their trees hold them as tops): the
    // budget is the pieces', and onlyChildOf that of the element they are children of.
    EditFinder(QStringView oldNode, const PieceTree& oldTree, QStringView newNode, const PieceTree& newTree,
               NumberedPlaces* places, qsizetype* budget, QStringView onlyChildOf)
        : m_old(oldNode), m_new(newNode), m_oldTree(oldTree), m_newTree(newTree), m_ownBudget(0), m_budget(budget),
          m_byNumber(true), m_places(places), m_onlyChildOf(onlyChildOf) {}

    // Whether old node o can be made into new node nn by edits (added to edits, at the steps
    // given: child counts and indices from the top-level node down, as VTBodyNodeEdit::steps).
    bool match(int o, int nn, const StepsTo& at, std::vector<VTBodyNodeEdit>& edits) const {
        if (--*m_budget < 0) return false;
        const PieceNode& a = m_oldTree.nodes[std::size_t(o)];
        const PieceNode& b = m_newTree.nodes[std::size_t(nn)];
        const QStringView oldText = m_old.sliced(a.begin, a.end - a.begin);
        const QStringView newText = m_new.sliced(b.begin, b.end - b.begin);
        if (oldText == newText) return true;
        if (a.kind != b.kind || a.kind == PieceNode::Comment) return false;
        if (a.kind == PieceNode::Text) {
            appendTextNodeEditOfPatch(edits, oldText, newText, at, m_onlyChildOf);
            return true;
        }
        if (a.name != b.name || a.opaque || b.opaque || a.hasEnd != b.hasEnd) return false;
        if (m_byNumber && a.kids.size() == b.kids.size() && editsByNumber(oldText, newText, edits, m_places))
            return true;
        const std::vector<qsizetype> here = at.made(qsizetype(a.kids.size()));
        const QStringView oldTag = m_old.sliced(a.begin, a.startEnd - a.begin);
        const QStringView newTag = m_new.sliced(b.begin, b.startEnd - b.begin);
        if (oldTag != newTag && !tagEdit(oldTag, newTag, b, here, edits)) return false;
        const QStringView parent = m_onlyChildOf;
        m_onlyChildOf = a.kids.size() == 1 && b.kids.size() == 1 ? oldTag : QStringView();
        const bool matched = children(a.kids, b.kids, here, edits);
        m_onlyChildOf = parent;
        return matched;
    }

    // The old nodes' list made into the new one: pairs matched from both ends, the rest
    // replaced by the new nodes' markup (a Children edit at path, unless it is the top level:
    // then middle tells what is left between).
    bool children(const std::vector<int>& oldKids, const std::vector<int>& newKids, const std::vector<qsizetype>& path,
                  std::vector<VTBodyNodeEdit>& edits) const {
        const qsizetype m = qsizetype(oldKids.size()), n = qsizetype(newKids.size());
        qsizetype first = 0, after = 0;
        if (!alignment(oldKids, newKids, path, edits, first, after)) return false;
        appendChildrenEditOfPatch(edits, path, m, n, first, after, [&](qsizetype p, qsizetype q) {
            const PieceNode& from = m_newTree.nodes[std::size_t(newKids[std::size_t(p)])];
            const PieceNode& to = m_newTree.nodes[std::size_t(newKids[std::size_t(q)])];
            return m_new.sliced(from.begin, to.end - from.begin).toString();
        });
        return true;
    }

    bool alignment(const std::vector<int>& oldKids, const std::vector<int>& newKids, const std::vector<qsizetype>& path,
                   std::vector<VTBodyNodeEdit>& edits, qsizetype& first, qsizetype& after) const {
        const qsizetype n = qsizetype(newKids.size());
        Alignment a = alignLists(
            qsizetype(oldKids.size()), n,
            [&](qsizetype i, qsizetype j) {
                const PieceNode& x = m_oldTree.nodes[std::size_t(oldKids[std::size_t(i)])];
                const PieceNode& y = m_newTree.nodes[std::size_t(newKids[std::size_t(j)])];
                return m_old.sliced(x.begin, x.end - x.begin) == m_new.sliced(y.begin, y.end - y.begin);
            },
            [&](qsizetype i, qsizetype j, std::vector<VTBodyNodeEdit>& more) {
                return match(oldKids[std::size_t(i)], newKids[std::size_t(j)], StepsTo{path, i}, more);
            },
            [&](qsizetype p, qsizetype s) {
                const PieceNode& from = m_newTree.nodes[std::size_t(newKids[std::size_t(p)])];
                const PieceNode& to = m_newTree.nodes[std::size_t(newKids[std::size_t(n - s - 1)])];
                return to.end - from.begin;
            },
            edits);
        first = a.first;
        after = a.after;
        return true;
    }

private:
    bool tagEdit(QStringView oldTag, QStringView newTag, const PieceNode& b, const std::vector<qsizetype>& path,
                 std::vector<VTBodyNodeEdit>& edits) const {
        const std::vector<TagAttribute> was = tagAttributes(oldTag), now = tagAttributes(newTag);
        VTBodyNodeEdit& e = edits.emplace_back();
        bool plain = was.size() == now.size();
        for (std::size_t k = 0; plain && k < now.size(); ++k) {
            if (was[k].name != now[k].name) plain = false;
            else if (was[k].value != now[k].value) {
                if (!plainText(now[k].value) || !settableName(now[k].name)) plain = false;
                e.values << now[k].name << now[k].value.toString();
            }
        }
        if (plain) {
            if (e.values.isEmpty()) {  // written otherwise, parsed alike
                edits.pop_back();
                return true;
            }
            e.kind = VTBodyNodeEdit::Attributes;
        } else {
            e.values.clear();
            e.kind = VTBodyNodeEdit::TagMarkup;
            e.value = newTag.toString();
            if (b.hasEnd) e.value += QStringLiteral("</") + QString::fromLatin1(b.name.data(), qsizetype(b.name.size())) + u'>';
        }
        e.steps = path;
        e.oldNode = oldTag;
        return true;
    }

    QStringView m_old, m_new;
    const PieceTree& m_oldTree;
    const PieceTree& m_newTree;
    qsizetype m_ownBudget;
    qsizetype* m_budget;
    bool m_byNumber;
    NumberedPlaces* m_places;  // where the elements matched by number keep their numbers
    mutable QStringView m_onlyChildOf;  // the start tag of the old element being matched, when it has one child
};

// ---- Large pieces' nodes read from their text (VTBodyTextNodes.cpp).

// A node as pieceTree makes it, in the same order (the node's children follow it: the first at
// its index + 1, each next one at the after of the one before, up to its own after).
struct TextNode {
    PieceNode::Kind kind = PieceNode::Text;
    bool opaque = false, hasEnd = false;
    std::uint8_t nameLength = 0;
    char name[15] = {};
    int after = 0;
    qsizetype begin = 0, startEnd = 0, end = 0;
    qsizetype endTag = 0;  // where its end tag starts, with hasEnd
    bool sameName(const TextNode& o) const {
        return nameLength == o.nameLength && std::memcmp(name, o.name, nameLength) == 0;
    }
};
struct TextNodes {
    bool ok = false;
    std::vector<TextNode> nodes;
    // Of the nodes matched by their note numbers, where the numbers lie in their text: the next
    // save's old nodes are these, and a note list's items need not be read for them again. Set
    // by the matches (on the main thread, as all of what is kept).
    mutable std::vector<std::shared_ptr<const KeptNotePlaces>> notePlaces;
};

// What a pass over the tags needs of a name: no end tag, compared whole, or what it does not
// read as the scan does (raw text, foreign content).
enum TextTagKind : unsigned { kTextTagVoid = 1, kTextTagWhole = 2, kTextTagUnread = 4 };
unsigned textTagKind(string_view name);
// The nodes of a piece the scan found safe, read as pieceTree reads them.
TextNodes readTextNodes(QStringView piece);
// readTextNodes(now), from the reading of the text it was (was, of then).
TextNodes textNodesFromOld(QStringView then, const TextNodes& was, QStringView now);

// What was made last of the largest pieces, kept with their text: the next save's old body
// holds them again (a footnote list that a note put in near the start changes, say), and need
// not read them again. Patches are made on the main thread only; what is kept goes with the
// last window (VTForgetKeptPieceTrees).
template <typename T>
class KeptOfLargePieces {
public:
    template <typename Make>
    std::shared_ptr<const T> of(QStringView piece, Make make) {
        constexpr qsizetype kKeptFrom = 32 * 1024;
        constexpr std::size_t kKept = 4;
        if (piece.size() >= kKeptFrom)
            for (const Entry& k : m_kept)
                if (k.text.size() == piece.size() && QStringView(k.text) == piece) return k.value;
        std::shared_ptr<const T> value = make();
        if (piece.size() >= kKeptFrom) {
            if (m_kept.size() >= kKept) m_kept.erase(m_kept.begin());
            m_kept.push_back({piece.toString(), value});
        }
        return value;
    }
    void clear() { m_kept.clear(); }

private:
    struct Entry {
        QString text;
        std::shared_ptr<const T> value;
    };
    std::vector<Entry> m_kept;
};

KeptOfLargePieces<TextNodes>& keptTextNodes();
// The edits of two large pieces matched on nodes read from their text; -1 when their trees
// are needed after all, else whether they match.
int piecesMatchedFromText(QStringView oldPiece, QStringView newPiece, qsizetype node, NumberedPlaces* places,
                          std::vector<VTBodyNodeEdit>& more);

// ---- Notes numbered anew and values changed alike (VTBodyNoteNumbers.cpp).

// A numbered value or text: the start tag it is in and which of them (a note's values are
// only ever its href and its id). Compared by the thousand: no strings in them.
enum class NoteValue { Text, Href, Id };
using NoteSpot = std::pair<const QChar*, NoteValue>;

// A note number in a node's text: the start tag it belongs to, which of its values (or its
// text) holds it, that value and where its digits are.
struct NumberedPlace {
    QStringView tag;
    NoteValue value;
    QStringView written;  // the attribute's value, or the text
    qsizetype begin, end;
    qsizetype number;
};

// The places of a node's note numbers kept from one save to the next: as NumberedPlace, in
// positions from the start of the node's text.
struct KeptNotePlace {
    qsizetype tag, tagLength;
    NoteValue value;
    qsizetype written, writtenLength;
    qsizetype begin, end;
    qsizetype number;
};
struct KeptNotePlaces {
    std::vector<KeptNotePlace> places;
};

// Whether the kept places are checked against those read from the text, and how many were
// used and differed since asked last (for the tests).
extern bool checkKeptNotePlaces;
extern VTKeptNotePlacesCheck keptNotePlacesChecked;

// Attribute values changed alike (a link definition used all over): an attribute's name, its
// old value and its new one, as written.
struct ValueChange {
    ValueChange(QString n, QString f, QString t) : name(std::move(n)), from(std::move(f)), to(std::move(t)), finder(from) {}
    QString name, from, to;
    QStringMatcher finder;  // of from, made once: every piece of a page is searched for it
};

// The edits that make a node's old text into its new one when the two differ in attribute
// values alone; false, and no edits, otherwise.
bool editsByValue(QStringView oldText, QStringView newText, std::vector<ValueChange>& changes,
                  std::vector<VTBodyNodeEdit>& edits);
// The edits that number notes anew by one step taken out into patch.renumber.
void renumberNotes(VTBodyPatch& patch, const NumberedPlaces& known);
// Attribute values changed alike in many edits taken out into patch.values.
void shareValueChanges(VTBodyPatch& patch);

}  // namespace vtbody
