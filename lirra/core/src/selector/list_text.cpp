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

}  // namespace lirra::selector
