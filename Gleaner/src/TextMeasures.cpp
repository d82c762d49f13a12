#include "TextMeasures.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "Internal.h"

namespace gleaner::detail {

namespace {

// Whether grapheme clusters always break between the code points a and b, whatever comes
// before a, and no later break depends on anything before b. There the length of a text is the
// length of what is before plus the length of what is after, so the lengths of all elements
// come from sums over the pieces between such places. Kept to cases that hold for every
// Unicode version's rules.
bool breaksForGood(UChar32 a, UChar32 b) {
    const auto ga = static_cast<UGraphemeClusterBreak>(u_getIntPropertyValue(a, UCHAR_GRAPHEME_CLUSTER_BREAK));
    const auto gb = static_cast<UGraphemeClusterBreak>(u_getIntPropertyValue(b, UCHAR_GRAPHEME_CLUSTER_BREAK));
    if (ga == U_GCB_CR) return false;
    if (ga == U_GCB_CONTROL || ga == U_GCB_LF) return true;
    if (gb == U_GCB_CONTROL || gb == U_GCB_CR || gb == U_GCB_LF) return true;
    const bool bJoins = gb == U_GCB_EXTEND || gb == U_GCB_ZWJ || gb == U_GCB_SPACING_MARK;
    if (ga == U_GCB_OTHER && !u_hasBinaryProperty(a, UCHAR_EXTENDED_PICTOGRAPHIC) && !bJoins)
        return true;
    if (b < 0x80 && gb == U_GCB_OTHER)
        return ga != U_GCB_PREPEND && ga != U_GCB_ZWJ && ga != U_GCB_REGIONAL_INDICATOR;
    return false;
}

}  // namespace

struct TextMeasures::Tree {
    std::string text;
    // 32 bits: a page's text is far below 4 GB (and the decoding below stops at 2 GB).
    std::vector<uint32_t> breaks;          // places where clusters break for good, ascending
    std::vector<uint32_t> clustersBefore;  // clusters of text before each of those places
    std::vector<uint32_t> commasBefore;    // "," in text[0, i)
    std::vector<uint32_t> piecesBefore;    // j < i, j > 0, where a piece starts after a comma

    explicit Tree(std::string t) : text(std::move(t)) {
        const size_t n = text.size();
        commasBefore.assign(n + 1, 0);
        piecesBefore.assign(n + 1, 0);
        for (size_t i = 0; i < n; ++i) {
            commasBefore[i + 1] = commasBefore[i] + (text[i] == ',');
            piecesBefore[i + 1] = piecesBefore[i] + (i > 0 && text[i] != ',' && text[i - 1] == ',');
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        const auto length = static_cast<int32_t>(std::min<size_t>(n, INT32_MAX));
        int32_t i = 0;
        UChar32 previous = -1;
        size_t pieceStart = 0;
        size_t clusters = 0;
        while (i < length) {
            const int32_t at = i;
            UChar32 c;
            U8_NEXT(bytes, i, length, c);
            if (previous >= 0 && c >= 0 && breaksForGood(previous, c)) {
                clusters += tree::graphemeLength(std::string_view(text).substr(pieceStart, size_t(at) - pieceStart));
                breaks.push_back(uint32_t(at));
                clustersBefore.push_back(uint32_t(clusters));
                pieceStart = size_t(at);
            }
            previous = c;
        }
    }

    size_t clustersIn(size_t a, size_t b) const {
        if (a >= b) return 0;
        const std::string_view t(text);
        const auto first = std::upper_bound(breaks.begin(), breaks.end(), uint32_t(a));
        if (first == breaks.end() || *first >= b) return tree::graphemeLength(t.substr(a, b - a));
        const auto last = std::lower_bound(first, breaks.end(), uint32_t(b)) - 1;
        const size_t from = size_t(first - breaks.begin());
        const size_t to = size_t(last - breaks.begin());
        return tree::graphemeLength(t.substr(a, *first - a)) +
               (clustersBefore[to] - clustersBefore[from]) +
               tree::graphemeLength(t.substr(*last, b - *last));
    }
};

TextMeasures::TextMeasures(const Node* root, std::function<bool(const Element*)> mark)
    : mark_(std::move(mark)) {
    if (root) measure(root);
}

TextMeasures::~TextMeasures() = default;

void TextMeasures::measure(const Node* root) {
    std::vector<Node::TextSpan> spans;
    auto owned = std::make_unique<Tree>(root->textWithSpans(spans));
    Tree* tree = owned.get();
    trees_.push_back(std::move(owned));
    const std::string_view text(tree->text);
    std::unordered_map<const Element*, size_t> position;
    std::vector<Entry*> measured(spans.size());
    for (size_t k = 0; k < spans.size(); ++k) {
        const Node::TextSpan& s = spans[k];
        Entry& e = entries_[s.element];
        e = Entry();
        e.tree = tree;
        const std::string_view own = text.substr(s.begin, s.end - s.begin);
        const std::string_view inner = tree::trimWhitespace(own);
        e.begin = s.begin + size_t(inner.data() - own.data());
        e.end = e.begin + inner.size();
        e.length = tree->clustersIn(e.begin, e.end);
        position[s.element] = k;
        measured[k] = &e;
    }
    // In reverse document order every element comes after everything below it.
    for (size_t k = spans.size(); k-- > 0;) {
        const Element* element = spans[k].element;
        Entry& e = *measured[k];
        const std::string& tag = element->tagName();
        auto own = [&](Counted what, const char* name) {
            if (tag == name) ++e.counts[what];
        };
        own(P, "p");
        own(Img, "img");
        own(Li, "li");
        own(Input, "input");
        own(A, "a");
        own(Embed, "embed");
        own(Object, "object");
        own(Iframe, "iframe");
        if (mark_ && mark_(element)) ++e.counts[Marked];
        if (tag == "a") e.links += e.length;
        const Element* parent = element->parentElement();
        const auto up = parent ? position.find(parent) : position.end();
        if (up == position.end()) continue;
        Entry& p = *measured[up->second];
        p.links += e.links;
        for (int c = 0; c < kCounted; ++c) p.counts[c] += e.counts[c];
    }
}

const TextMeasures::Entry& TextMeasures::entry(const Element* e) {
    if (auto it = entries_.find(e); it != entries_.end()) return it->second;
    // Outside the trees measured so far (detached since): measure the tree it is in now.
    const Node* root = e;
    while (root->parent()) root = root->parent();
    measure(root);
    return entries_.at(e);
}

std::string_view TextMeasures::innerText(const Element* e) {
    const Entry& m = entry(e);
    return std::string_view(m.tree->text).substr(m.begin, m.end - m.begin);
}

size_t TextMeasures::textLength(const Element* e) {
    return entry(e).length;
}

size_t TextMeasures::commas(const Element* e) {
    const Entry& m = entry(e);
    return m.tree->commasBefore[m.end] - m.tree->commasBefore[m.begin];
}

size_t TextMeasures::commaPieces(const Element* e) {
    const Entry& m = entry(e);
    if (m.begin >= m.end) return 0;
    const Tree& t = *m.tree;
    return (t.text[m.begin] != ',') + (t.piecesBefore[m.end] - t.piecesBefore[m.begin + 1]);
}

size_t TextMeasures::linkLength(const Element* e) {
    return entry(e).links;
}

float TextMeasures::linkDensity(const Element* e) {
    const Entry& m = entry(e);
    if (m.length < 1) return 0.0f;
    return static_cast<float>(m.links) / static_cast<float>(m.length);
}

size_t TextMeasures::count(const Element* e, Counted what) {
    return entry(e).counts[what];
}

}  // namespace gleaner::detail
