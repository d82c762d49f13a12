// Changed pieces made into edits of the nodes the page keeps (VTBodyPatchWithEdits): nodes
// matched on their trees (EditFinder), the trees and note places kept from one save to the
// next, and the renumbering and shared value changes taken out of the edits.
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

using namespace vtbody;

namespace vtbody {

std::vector<TagAttribute> tagAttributes(QStringView tag) {
    std::vector<TagAttribute> out;
    const qsizetype n = tag.size();
    qsizetype i = 1;
    while (i < n && !isSpace(tag[i].unicode()) && tag[i] != u'/' && tag[i] != u'>') ++i;
    while (i < n) {
        while (i < n && (isSpace(tag[i].unicode()) || tag[i] == u'/')) ++i;
        if (i >= n || tag[i] == u'>') break;
        const qsizetype nameStart = i;
        bool upper = false;
        for (++i; i < n; ++i) {
            const char16_t c = tag[i].unicode();
            if (isSpace(c) || c == u'/' || c == u'>' || c == u'=') break;
        }
        for (qsizetype k = nameStart; k < i && !upper; ++k) upper = tag[k] >= u'A' && tag[k] <= u'Z';
        QString name = tag.sliced(nameStart, i - nameStart).toString();
        if (upper)
            for (QChar& c : name)
                if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
        while (i < n && isSpace(tag[i].unicode())) ++i;
        QStringView value;
        if (i < n && tag[i] == u'=') {
            ++i;
            while (i < n && isSpace(tag[i].unicode())) ++i;
            if (i < n && (tag[i] == u'"' || tag[i] == u'\'')) {
                const QChar quote = tag[i];
                const qsizetype close = nextUnit(tag, i + 1, quote.unicode());
                if (close < 0) return {};
                value = tag.sliced(i + 1, close - i - 1);
                i = close + 1;
            } else {
                const qsizetype from = i;
                while (i < n && !isSpace(tag[i].unicode()) && tag[i] != u'>') ++i;
                value = tag.sliced(from, i - from);
            }
        }
        const bool seen = std::any_of(out.begin(), out.end(), [&](const TagAttribute& a) { return a.name == name; });
        if (!seen) out.push_back({name, value});
    }
    return out;
}

// Whether text names the diagram renderer, in any case (a plain loop: a search that folds
// case costs more than the scan of the piece).
bool mentionsMermaid(QStringView text) {
    static constexpr char16_t kRest[] = u"ermaid";
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    const auto at = [&](qsizetype i) {
        qsizetype k = 0;
        while (k < 6 && (p[i + 1 + k] | 0x20) == kRest[k]) ++k;
        return k == 6;
    };
    qsizetype i = 0;
#if defined(__SSE2__)
    // Only where an "m" and a "d" stand six apart (in any case), eight places at a time.
    const __m128i lower = _mm_set1_epi16(0x20), m = _mm_set1_epi16(short(u'm')), d = _mm_set1_epi16(short(u'd'));
    for (; i + 6 + 8 <= n; i += 8) {
        const __m128i first = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), lower);
        const __m128i last = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 6)), lower);
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(first, m), _mm_cmpeq_epi16(last, d))));
        for (; mask; mask &= mask - 1) {
            const qsizetype place = i + __builtin_ctz(mask) / 2;
            mask &= mask - 1;
            if (at(place)) return true;
        }
    }
#endif
    for (; i + 7 <= n; ++i)
        if ((p[i] | 0x20) == u'm' && at(i)) return true;
    return false;
}

// An attribute name the page may set by name (the parser takes names a script may not set).
bool settableName(const QString& name) {
    if (name.isEmpty()) return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        const bool letter = (c >= u'a' && c <= u'z') || c == u'_';
        if (!letter && (i == 0 || !((c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == u':'))) return false;
    }
    return true;
}

// The edit that puts a text node's new text in place of its old.
void appendTextNodeEditOfPatch(std::vector<VTBodyNodeEdit>& edits, QStringView oldText, QStringView newText,
                               const StepsTo& at, QStringView onlyChildOf) {
    VTBodyNodeEdit& e = edits.emplace_back();
    e.kind = plainText(newText) ? VTBodyNodeEdit::Text : VTBodyNodeEdit::TextMarkup;
    e.steps = at.made();
    e.value = newText.toString();
    e.oldNode = oldText;
    e.onlyChildOf = onlyChildOf;
}

}  // namespace vtbody

qsizetype VTBodyNodeEdit::cost() const {
    if (!numbers.empty() || numbersShift) return numbersCost;
    // Changed text is laid out again; a changed value seldom changes the layout.
    qsizetype c = 16 + qsizetype(steps.size()) * 3 + value.size() + (kind == Text || kind == TextMarkup ? 64 : 0);
    for (const QString& v : values) c += v.size() + 3;
    return c;
}

namespace vtbody {

// A piece's tree, and whether it names the diagram renderer; the largest pieces' are kept.
KeptOfLargePieces<PieceTree>& keptPieceTrees() {
    static KeptOfLargePieces<PieceTree> kept;
    return kept;
}

std::shared_ptr<const PieceTree> keptPieceTree(QStringView piece) {
    return keptPieceTrees().of(piece, [&] {
        auto tree = std::make_shared<PieceTree>(pieceTree(piece));
        tree->diagram = mentionsMermaid(piece);
        return std::shared_ptr<const PieceTree>(std::move(tree));
    });
}

// The note numbers' places of the pieces a save matched by their numbers, read in their new
// text, for the next save: whose old body is that new one but for the change markers, so that
// most pieces it matches by number again are found among them, at the same place or moved by
// what the body's size changed by. A piece is known by its text, compared whole.
class KeptPiecesNotePlaces {
public:
    struct Entry {
        qsizetype start, length;  // in the body
        qsizetype text;           // where its text is kept
        std::shared_ptr<const KeptNotePlaces> places;
    };
    // The places of the next body's pieces, gathered while a patch is made and then kept.
    struct Next {
        qsizetype size = 0;
        QString text;
        std::vector<Entry> entries;
        void add(qsizetype start, QStringView piece, std::shared_ptr<const KeptNotePlaces> places) {
            entries.push_back({start, piece.size(), text.size(), std::move(places)});
            text += piece;
        }
    };

    std::shared_ptr<const KeptNotePlaces> of(QStringView body, qsizetype start, QStringView piece) const {
        if (m_entries.empty()) return nullptr;
        const qsizetype moved = start + m_size - body.size();
        for (const qsizetype at : {start, moved}) {
            const auto e = std::lower_bound(m_entries.begin(), m_entries.end(), at,
                                            [](const Entry& x, qsizetype y) { return x.start < y; });
            if (e != m_entries.end() && e->start == at && e->length == piece.size() &&
                QStringView(m_text).sliced(e->text, e->length) == piece)
                return e->places;
            if (moved == start) break;
        }
        return nullptr;
    }
    void keep(Next&& next) {
        m_size = next.size;
        m_text = std::move(next.text);
        m_entries = std::move(next.entries);
        const auto byStart = [](const Entry& x, const Entry& y) { return x.start < y.start; };
        if (!std::is_sorted(m_entries.begin(), m_entries.end(), byStart))
            std::sort(m_entries.begin(), m_entries.end(), byStart);
    }
    void clear() { keep({}); }

private:
    qsizetype m_size = 0;
    QString m_text;
    std::vector<Entry> m_entries;
};

KeptPiecesNotePlaces& keptPiecesNotePlaces() {
    static KeptPiecesNotePlaces kept;
    return kept;
}

// Pieces from this size on that differ in more than note numbers are matched on nodes read
// from their text (piecesMatchedFromText), not on their trees.
constexpr qsizetype kMatchedFromTextFrom = 2048;

// byNumber: pieces and elements that differ in note numbers alone are matched from their text,
// without their trees (most of a save that numbers every note anew); the renumbering must then
// take all the edits so made. byValue: pieces that differ in attribute values changed alike
// alone likewise (a link definition used all over changed), for the shared value changes.
VTBodyPatch patchWithEdits(QStringView oldBody, const VTBodySegments& oldSegments, QStringView newBody,
                           const VTBodySegments& newSegments, const VTBodyPatch& patch, bool byNumber,
                           bool byValue, bool largeFromText = true) {
    VTBodyPatch out = patch;
    out.ranges.clear();
    out.edited = true;
    NumberedPlaces places;  // of the pieces matched by their note numbers
    std::vector<ValueChange> valueChanges;  // of the pieces matched by their values
    std::vector<VTBodyPatchRange> changed = patch.ranges;
    if (changed.empty() && (patch.remove || patch.add))
        changed.push_back({patch.from, patch.remove, patch.add, patch.textStart, patch.textLength});
    const qsizetype oldCount = oldSegments.count(), newCount = newSegments.count();
    std::vector<qsizetype> nodeStart(std::size_t(oldCount + 1), 0);
    for (qsizetype i = 0; i < oldCount; ++i)
        nodeStart[std::size_t(i + 1)] = nodeStart[std::size_t(i)] + oldSegments.nodes[std::size_t(i)];
    const auto oldPieceAtNode = [&](qsizetype node) -> qsizetype {
        const auto at = std::lower_bound(nodeStart.begin(), nodeStart.end(), node);
        return at != nodeStart.end() && *at == node ? qsizetype(at - nodeStart.begin()) : -1;
    };
    const auto newPieceAt = [&](qsizetype text) -> qsizetype {
        if (text == newBody.size()) return newCount;
        const auto at = std::lower_bound(newSegments.starts.begin(), newSegments.starts.end(), text);
        return at != newSegments.starts.end() && *at == text ? qsizetype(at - newSegments.starts.begin()) : -1;
    };
    const auto newStart = [&](qsizetype piece) {
        return piece < newCount ? newSegments.starts[std::size_t(piece)] : newBody.size();
    };
    KeptPiecesNotePlaces::Next next;
    next.size = newBody.size();
    for (const VTBodyPatchRange& r : changed) {
        const qsizetype o0 = oldPieceAtNode(r.from), o1 = oldPieceAtNode(r.from + r.remove);
        const qsizetype n0 = newPieceAt(r.textStart), n1 = newPieceAt(r.textStart + r.textLength);
        if (o0 < 0 || o1 < 0 || n0 < 0 || n1 < 0 || o1 < o0 || n1 < n0) {
            out.ranges.push_back(r);
            continue;
        }
        const qsizetype m = o1 - o0, n = n1 - n0;
        std::vector<std::shared_ptr<const PieceTree>> oldTrees, newTrees;
        oldTrees.resize(std::size_t(m));
        newTrees.resize(std::size_t(n));
        const auto treeOf = [](std::vector<std::shared_ptr<const PieceTree>>& trees, qsizetype k, QStringView piece) -> const PieceTree& {
            auto& slot = trees[std::size_t(k)];
            if (!slot) slot = keptPieceTree(piece);
            return *slot;
        };
        Alignment a = alignLists(
            m, n,
            [&](qsizetype i, qsizetype j) { return pieceOf(oldBody, oldSegments, o0 + i) == pieceOf(newBody, newSegments, n0 + j); },
            [&](qsizetype i, qsizetype j, std::vector<VTBodyNodeEdit>& more) {
                const QStringView oldPiece = pieceOf(oldBody, oldSegments, o0 + i);
                const QStringView newPiece = pieceOf(newBody, newSegments, n0 + j);
                const qsizetype node = nodeStart[std::size_t(o0 + i)];
                // A piece's tags all lie in its first node, an element when it starts with a tag.
                const bool element = oldPiece.size() > 1 && oldPiece[0] == u'<' && isAsciiLetter(oldPiece[1].unicode());
                const std::shared_ptr<const KeptNotePlaces> kept =
                    byNumber && element ? keptPiecesNotePlaces().of(oldBody, oldSegments.starts[std::size_t(o0 + i)], oldPiece)
                                        : nullptr;
                const std::size_t before = more.size();
                const auto numbered = [&] {
                    std::shared_ptr<const KeptNotePlaces> made;
                    if (!editsByNumber(oldPiece, newPiece, more, &places, kept.get(), &made)) return false;
                    if (made) next.add(newStart(n0 + j), newPiece, std::move(made));
                    return true;
                };
                // A piece kept from the save before was matched by its numbers there, so names no
                // diagram, nor does its new text when the two differ in note numbers alone (no
                // name is made of digits): the new text is not searched for one then.
                const bool numberedFirst = kept && numbered();
                const bool byText = numberedFirst || ((byNumber || byValue) && element && !mentionsMermaid(newPiece));
                if (byText && (numberedFirst || (byNumber && !kept && numbered()) ||
                               (byValue && editsByValue(oldPiece, newPiece, valueChanges, more)))) {
                    for (std::size_t e = before; e < more.size(); ++e) {
                        more[e].top = node;
                        more[e].oldTop = oldPiece;
                    }
                    return true;
                }
                if (byText && byNumber && largeFromText && oldPiece.size() >= kMatchedFromTextFrom) {
                    const int matched = piecesMatchedFromText(oldPiece, newPiece, node, &places, more);
                    if (matched >= 0) return matched > 0;
                }
                const PieceTree& was = treeOf(oldTrees, i, oldPiece);
                const PieceTree& now = treeOf(newTrees, j, newPiece);
                // A diagram is drawn from the markup the update carries.
                if (!was.ok || !now.ok || now.diagram || was.tops.size() != now.tops.size()) return false;
                const EditFinder finder(oldPiece, was, newPiece, now, byNumber, &places);
                for (std::size_t k = 0; k < was.tops.size(); ++k) {
                    const std::size_t before = more.size();
                    if (!finder.match(was.tops[k], now.tops[k], StepsTo{kNoSteps}, more)) return false;
                    const PieceNode& top = was.nodes[std::size_t(was.tops[k])];
                    for (std::size_t e = before; e < more.size(); ++e) {
                        more[e].top = node + qsizetype(k);
                        more[e].oldTop = oldPiece.sliced(top.begin, top.end - top.begin);
                    }
                }
                return true;
            },
            [&](qsizetype p, qsizetype s) { return newStart(n1 - s) - newStart(n0 + p); }, out.edits);
        if (a.first + a.after < m || a.first + a.after < n) {
            VTBodyPatchRange middle;
            middle.from = nodeStart[std::size_t(o0 + a.first)];
            middle.remove = nodeStart[std::size_t(o1 - a.after)] - middle.from;
            middle.add = nodesIn(newSegments, n0 + a.first, n1 - a.after);
            middle.textStart = newStart(n0 + a.first);
            middle.textLength = newStart(n1 - a.after) - middle.textStart;
            out.ranges.push_back(middle);
        }
    }
    if (byNumber) keptPiecesNotePlaces().keep(std::move(next));
    renumberNotes(out, places);
    if (byNumber && std::any_of(out.edits.begin(), out.edits.end(), [](const VTBodyNodeEdit& e) { return e.byNumber; }))
        return patchWithEdits(oldBody, oldSegments, newBody, newSegments, patch, false, byValue, largeFromText);
    shareValueChanges(out);
    if (byValue && std::any_of(out.edits.begin(), out.edits.end(), [](const VTBodyNodeEdit& e) { return e.byValue; }))
        return patchWithEdits(oldBody, oldSegments, newBody, newSegments, patch, byNumber, false, largeFromText);
    for (VTBodyNodeEdit& e : out.edits) e.oldTop = e.oldNode = e.onlyChildOf = QStringView();
    return out;
}

}  // namespace vtbody

void VTForgetKeptPieceTrees() {
    keptPieceTrees().clear();
    keptTextNodes().clear();
    keptPiecesNotePlaces().clear();
}

VTKeptNotePlacesCheck VTCheckKeptNotePlaces(bool check) {
    checkKeptNotePlaces = check;
    const VTKeptNotePlacesCheck out = keptNotePlacesChecked;
    keptNotePlacesChecked = {};
    return out;
}

bool VTPieceReadFromOldAsAfresh(QStringView oldPiece, QStringView newPiece) {
    const TextNodes afresh = readTextNodes(newPiece);
    const TextNodes fromOld = textNodesFromOld(oldPiece, readTextNodes(oldPiece), newPiece);
    const auto same = [](const TextNode& x, const TextNode& y) {
        return x.kind == y.kind && x.opaque == y.opaque && x.hasEnd == y.hasEnd && x.sameName(y) && x.after == y.after &&
               x.begin == y.begin && x.startEnd == y.startEnd && x.end == y.end && x.endTag == y.endTag;
    };
    return afresh.ok == fromOld.ok &&
           std::equal(afresh.nodes.begin(), afresh.nodes.end(), fromOld.nodes.begin(), fromOld.nodes.end(), same);
}

VTBodyPatch VTBodyPatchWithEdits(QStringView oldBody, const VTBodySegments& oldSegments, QStringView newBody,
                                 const VTBodySegments& newSegments, const VTBodyPatch& patch, bool fromText) {
    if (!patch.valid || !oldSegments.safe || !newSegments.safe) return patch;
    return patchWithEdits(oldBody, oldSegments, newBody, newSegments, patch, fromText, fromText);
}

VTBodyPatch VTBodyPatchWithEditsOnTrees(QStringView oldBody, const VTBodySegments& oldSegments, QStringView newBody,
                                        const VTBodySegments& newSegments, const VTBodyPatch& patch) {
    if (!patch.valid || !oldSegments.safe || !newSegments.safe) return patch;
    return patchWithEdits(oldBody, oldSegments, newBody, newSegments, patch, true, true, false);
}
