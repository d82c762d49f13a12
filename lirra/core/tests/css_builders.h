// Small builders for hand-made CSS trees in tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "emit/css_tree.h"

namespace lirra::testing {

// A zero end_line means the span ends on its start line, and a column of 0 keeps the next value at
// 0 instead of wrapping around. For example, at(3, 5) gives {1, 3, 3, 5, 4, 0, 0}.
inline CssSpan at(uint32_t line, uint32_t column = 1, uint32_t end_line = 0, uint32_t source = 1) {
    return CssSpan{source, line, end_line ? end_line : line, column, column ? column - 1 : 0, 0, 0};
}

// Shared by decl and top_decl, so a declaration inside a rule and one at the top level are filled
// in the same way.
inline CssDeclaration decl_data(const char* name, std::string value, bool important = false,
                                bool custom = false) {
    CssDeclaration d;
    d.name = util::SharedString(name);
    d.value = std::move(value);
    d.important = important;
    d.custom = custom;
    return d;
}

inline CssChild decl(const char* name, std::string value, CssSpan span = {}, bool important = false,
                     bool custom = false) {
    return CssChild{span, decl_data(name, std::move(value), important, custom)};
}

inline CssChild child_comment(std::string text, CssSpan span = {}) {
    return CssChild{span, CssComment{std::move(text)}};
}

// Keeps the selector texts directly in the child and leaves its second member empty, whereas
// rule() puts them behind a shared pointer.
inline CssChild nested_rule(std::vector<std::string> selectors, std::vector<CssChild> children,
                            CssSpan span = {}) {
    return CssChild{span, ChildStyleRule{std::move(selectors), {}, std::move(children)}};
}

inline CssNode rule(std::vector<std::string> selectors, std::vector<CssChild> children,
                    CssSpan span = {}, SelectorLineBreaks line_breaks = {}) {
    CssStyleRule r;
    // The list is moved into a const vector under shared ownership, so it must be complete here;
    // it can't be edited through this pointer later.
    r.selector.texts = std::make_shared<const std::vector<std::string>>(std::move(selectors));
    r.line_breaks = std::move(line_breaks);
    r.children = std::move(children);
    return CssNode{span, std::move(r)};
}

inline CssNode comment(std::string text, CssSpan span = {}) {
    return CssNode{span, CssComment{std::move(text)}};
}
inline CssNode raw(std::string text, CssSpan span = {}) {
    return CssNode{span, CssRawText{std::move(text)}};
}
inline CssNode blank() {
    return CssNode{{}, CssBlankLine{}};
}

// Stores has_block and children just as passed, without checking one against the other, so the
// caller keeps them consistent.
inline CssNode at_rule(std::string name, std::string params, bool has_block,
                       std::vector<CssNode> children = {}, bool keep_empty = false,
                       CssSpan span = {}) {
    CssAtRule a;
    a.name = std::move(name);
    a.params = std::move(params);
    a.has_block = has_block;
    a.keep_empty = keep_empty;
    a.children = std::move(children);
    return CssNode{span, std::move(a)};
}

// Takes no span: the group gets a default one, and only its children carry positions.
inline CssNode group(std::string label, std::vector<CssNode> children) {
    return CssNode{{}, CssGroup{std::move(label), std::move(children)}};
}

inline CssNode top_decl(const char* name, std::string value) {
    return CssNode{{}, decl_data(name, std::move(value))};
}

}  // namespace lirra::testing
