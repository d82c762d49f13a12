#include "selector/list_text.h"

#include <algorithm>

#include "selector/sets.h"

namespace lirra::selector {

std::vector<std::string> ParsedSelectorList::to_strings() const {
    if (written_) return texts_;
    return selectors_to_strings(list_);
}

std::vector<std::string> selector_list_to_strings_b(CssSelector&& record) {
    std::vector<std::string> out;
    if (record.texts) {
        if (record.texts.use_count() == 1)
            out = std::move(const_cast<std::vector<std::string>&>(*record.texts));
        else
            out = *record.texts;
    } else if (record.list) {
        out = record.list->to_strings();
    }
    record.texts.reset();
    record.list.reset();
    return out;
}

TargetNameFinder::TargetNameFinder(std::span<const std::string> names) {
    for (const std::string& n : names) {
        if (n.empty()) {
            empty_name_ = true;
            continue;
        }
        lead_[static_cast<unsigned char>(n.front())] = 1;
        names_.push_back(n);
    }
    // A few names are compared in turn; the index pays for itself only past that.
    constexpr size_t kIndexedNames = 8;
    if (names_.size() <= kIndexedNames) return;
    // Stable: a bucket keeps the names' order, which only decides which match is seen first.
    std::stable_sort(names_.begin(), names_.end(), [](std::string_view a, std::string_view b) {
        return static_cast<unsigned char>(a.front()) < static_cast<unsigned char>(b.front());
    });
    first_.assign(257, 0);
    pairs_.assign(1024, 0);
    for (std::string_view n : names_) {
        const unsigned char c = static_cast<unsigned char>(n.front());
        ++first_[c + 1];
        if (n.size() < 2) {
            // A one-byte name matches whatever follows it: every pair with that first byte.
            for (size_t word = c * size_t{4}; word < c * size_t{4} + 4; ++word) pairs_[word] = ~uint64_t{0};
            continue;
        }
        const size_t bit = c * 256 + static_cast<unsigned char>(n[1]);
        pairs_[bit / 64] |= uint64_t{1} << (bit % 64);
    }
    for (size_t b = 1; b < first_.size(); ++b) first_[b] += first_[b - 1];
}

bool TargetNameFinder::may_name(std::string_view text) const {
    // Most bytes are none of ".", "#", "%" and "\\": one table read passes each of them.
    static constexpr std::array<uint8_t, 256> kMarks = [] {
        std::array<uint8_t, 256> marks{};
        marks['.'] = marks['#'] = marks['%'] = 1;
        marks['\\'] = 2;
        return marks;
    }();
    const size_t size = text.size();
    for (size_t i = 0; i < size; ++i) {
        const uint8_t mark = kMarks[static_cast<unsigned char>(text[i])];
        if (mark == 0) continue;
        if (mark == 2) return true;
        if (empty_name_) return true;
        if (i + 1 >= size) continue;
        const unsigned char lead = static_cast<unsigned char>(text[i + 1]);
        if (!lead_[lead]) continue;
        const std::string_view rest = text.substr(i + 1);
        if (first_.empty()) {
            for (std::string_view n : names_)
                if (rest.starts_with(n)) return true;
            continue;
        }
        const uint32_t from = first_[lead], to = first_[lead + 1];
        if (i + 2 < size) {
            const size_t bit = lead * 256 + static_cast<unsigned char>(text[i + 2]);
            if ((pairs_[bit / 64] >> (bit % 64) & 1) == 0) continue;
        }
        for (uint32_t k = from; k < to; ++k)
            if (rest.starts_with(names_[k])) return true;
    }
    return false;
}

}  // namespace lirra::selector
