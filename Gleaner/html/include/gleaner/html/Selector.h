// CSS selectors over the tree: type, #id, .class and their compounds, [a], [a=v], [a='v'],
// [a="v"], [a^=v], [a*=v], :first-child, the descendant and ">" combinators, and comma lists.
// Type and attribute names ignore ASCII case; ids, classes and attribute values do not.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gleaner/html/Node.h"

namespace gleaner::html {

class Selector {
  public:
    // A compiled selector, or none with a message in *error when the text is not one.
    static std::optional<Selector> parse(std::string_view text, std::string* error = nullptr);

    bool matches(const Element& element) const;
    // The matches among root and everything below it, in document order (root itself first
    // when it matches). Combinators may look at ancestors above root.
    std::vector<Element*> select(const Node& root) const;
    // The matches below every element of the list, in list order then document order, each
    // once.
    std::vector<Element*> select(const std::vector<Element*>& roots) const;
    // The elements of the list that do not match.
    std::vector<Element*> exclude(const std::vector<Element*>& elements) const;

    struct Compiled;

  private:
    explicit Selector(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}
    std::shared_ptr<const Compiled> compiled_;
};

// Convenience forms for selector text; invalid text matches nothing.
std::vector<Element*> select(const std::vector<Element*>& roots, std::string_view selector);
std::vector<Element*> exclude(const std::vector<Element*>& elements, std::string_view selector);

}  // namespace gleaner::html
