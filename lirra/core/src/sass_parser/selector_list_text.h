// The selector of a style rule as one text per complex selector, for the CSS writers and the
// collector of forwarded members, which join the texts with their own separators.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "emit/css_tree.h"

namespace lirra::selector {

// Either texts rendered from the rule's selector list (owned), or the rule's own stored texts
// (borrowed from the rule, which must outlive this value).
class SelectorListTexts {
  public:
    explicit SelectorListTexts(std::vector<std::string> rendered) : data_(std::move(rendered)) {}
    explicit SelectorListTexts(const std::vector<std::string>* stored) : data_(stored) {}

    const std::vector<std::string>& texts() const {
        if (const auto* stored = std::get_if<const std::vector<std::string>*>(&data_))
            return **stored;
        return std::get<std::vector<std::string>>(data_);
    }
    bool borrowed() const { return std::holds_alternative<const std::vector<std::string>*>(data_); }

  private:
    std::variant<std::vector<std::string>, const std::vector<std::string>*> data_;
};

// Stored texts are handed back as they are (no copy, no change of white space or case); a
// selector list is rendered complex selector by complex selector, in order.
SelectorListTexts selector_list_to_strings(const CssSelector& selector);

}  // namespace lirra::selector
