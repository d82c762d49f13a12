// A style rule's shared selector record as texts, and the parsed selector list it may hold.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "emit/css_tree.h"
#include "selector/model.h"

namespace lirra::selector {

// A parsed selector list held by a CSS rule, written complex selector by complex selector.
class ParsedSelectorList final : public RenderableSelectorList {
  public:
    explicit ParsedSelectorList(SelectorList list) : list_(std::move(list)) {}
    // With its texts written once beforehand (a list kept to be written again and again).
    ParsedSelectorList(SelectorList list, std::vector<std::string> texts)
        : list_(std::move(list)), texts_(std::move(texts)), written_(true) {}
    std::vector<std::string> to_strings() const override;
    const SelectorList& list() const { return list_; }

  private:
    SelectorList list_;
    std::vector<std::string> texts_;  // when `written_`
    bool written_ = false;
};

// One text per complex selector. The record is consumed: texts held by nobody else are moved out
// without copying (rules always make their text vectors as non-const objects, so taking them
// from the sole holder is sound); shared ones are copied.
std::vector<std::string> selector_list_to_strings_b(CssSelector&& record);

// Whether a selector text may name one of a set of classes, ids or placeholders: a name stands
// in selector text right after its ".", "#" or "%", or is written with an escape. Names that only
// begin an identifier there count too, so the answer errs towards "may". When every name is of
// one kind, `only_mark` may give its mark ("." classes, "#" ids, "%" placeholders): a name then
// counts only after that mark, and the scan stops at fewer places.
class TargetNameFinder {
  public:
    explicit TargetNameFinder(std::span<const std::string> names, char only_mark = 0);
    bool may_name(std::string_view text) const { return scan(text, false, false); }
    // May name a target, or holds a "%" anywhere (a placeholder, or a "%" in some argument), in
    // one pass over the text.
    bool may_name_or_hold_percent(std::string_view text) const { return scan(text, true, false); }
    // The same of a whole string: a short one is read in one step of sixteen bytes, which its
    // storage always holds (the bytes past its end count for nothing).
    bool may_name(const std::string& text) const { return scan(text, false, padded(text)); }
    bool may_name_or_hold_percent(const std::string& text) const {
        return scan(text, true, padded(text));
    }
    bool may_name(const char* text) const { return may_name(std::string_view(text)); }
    bool may_name_or_hold_percent(const char* text) const {
        return may_name_or_hold_percent(std::string_view(text));
    }

  private:
    static bool padded(const std::string& text) { return text.capacity() >= 15; }
    bool scan(std::string_view text, bool percent_answers, bool padded) const;
    // The scan stopping at the bytes A to D (repeats allowed).
    template <char A, char B, char C, char D>
    bool scan_marks(std::string_view text, bool percent_answers, bool padded) const;
    char only_mark_ = 0;
    std::array<uint8_t, 256> lead_{};  // names' first bytes
    // With more than a few names, the longer ones are sorted by their bytes; `first_[b]` to
    // `first_[b + 1]` are those that begin with byte b, `pairs_` has a bit for each first two
    // bytes a name begins with (every pair of a one-byte name's byte), so that most places where
    // only a name's first byte matches are passed at once, and `single_[b]` tells a one-byte name
    // b. Where two bytes match, only the names with those two are compared, in order, until one
    // sorts after the text. Empty with few names: they are compared in turn.
    std::array<uint8_t, 256> single_{};
    std::vector<uint32_t> first_;
    std::vector<uint64_t> pairs_;
    std::vector<std::string_view> names_;
    bool empty_name_ = false;  // any prefix character names it
};

}  // namespace lirra::selector
