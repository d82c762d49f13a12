// The measures the cleaning and scoring passes take of every element of a tree, found for all
// of them in one walk: what innerText() gives, its length in grapheme clusters, its commas, the
// summed text length of the links below, and the number of elements of a few tags below. A pass
// that asked the tree for each element in turn would walk every subtree once per ancestor,
// which for deeply nested pages (tables in tables) grows with the square of the page.
//
// The measures describe the trees as they were when measured: a pass builds them when it takes
// its list of elements, which is what the passes measure against anyway (an element is measured
// before anything inside it is removed, and removals elsewhere never touch its subtree).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gleaner/Read.h"

namespace gleaner::detail {

class TextMeasures {
  public:
    // Elements counted below each element (itself included), by tag name as getElementsByTag
    // finds them; `Marked` counts the elements that the mark test passed.
    enum Counted { P, Img, Li, Input, A, Embed, Object, Iframe, Marked, kCounted };

    // Measures the tree of `root` now; the trees of elements outside it (detached ones) are
    // measured when first asked about. `mark` chooses the elements counted as Marked.
    explicit TextMeasures(const Node* root, std::function<bool(const Element*)> mark = {});
    ~TextMeasures();
    TextMeasures(const TextMeasures&) = delete;
    TextMeasures& operator=(const TextMeasures&) = delete;

    // Gleaner::innerText of the element.
    std::string_view innerText(const Element* e);
    // The length of innerText in grapheme clusters.
    size_t textLength(const Element* e);
    // Places where "," occurs in innerText, and its pieces between commas that are not empty.
    size_t commas(const Element* e);
    size_t commaPieces(const Element* e);
    // The sum of textLength over the "a" elements below the element (itself included).
    size_t linkLength(const Element* e);
    // linkLength / textLength, 0 without text.
    float linkDensity(const Element* e);
    size_t count(const Element* e, Counted what);

  private:
    struct Tree;
    struct Entry {
        Tree* tree = nullptr;
        size_t begin = 0;  // innerText within the tree's text
        size_t end = 0;
        size_t length = 0;
        size_t links = 0;
        size_t counts[kCounted] = {};
    };
    const Entry& entry(const Element* e);
    void measure(const Node* root);

    std::function<bool(const Element*)> mark_;
    std::vector<std::unique_ptr<Tree>> trees_;
    std::unordered_map<const Element*, Entry> entries_;
};

}  // namespace gleaner::detail
