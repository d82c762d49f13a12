#include "selector/list_text.h"

#include "selector/sets.h"

namespace lirra::selector {

std::vector<std::string> ParsedSelectorList::to_strings() const {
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
}

bool TargetNameFinder::may_name(std::string_view text) const {
    const size_t size = text.size();
    for (size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (c == '\\') return true;
        if (c != '.' && c != '#' && c != '%') continue;
        if (empty_name_) return true;
        if (i + 1 >= size || !lead_[static_cast<unsigned char>(text[i + 1])]) continue;
        const std::string_view rest = text.substr(i + 1);
        for (std::string_view n : names_)
            if (rest.starts_with(n)) return true;
    }
    return false;
}

}  // namespace lirra::selector
