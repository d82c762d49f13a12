/*
 * Borrows a rule's stored texts when it has them, else renders its selector list, else gives an
 * empty list.
 */
#include "sass_parser/selector_list_text.h"

namespace lirra::selector {

SelectorListTexts selector_list_to_strings(const CssSelector& selector) {
    if (selector.texts) return SelectorListTexts(selector.texts.get());
    if (selector.list) return SelectorListTexts(selector.list->to_strings());
    return SelectorListTexts(std::vector<std::string>{});
}

}  // namespace lirra::selector
