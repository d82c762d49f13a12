#include "selector/normalize.h"

#include "util/text.h"

namespace lirra::selector {
namespace {
bool is_combinator(char32_t c) {
    return c == '+' || c == '>' || c == '~';
}
}  // namespace

std::string normalize_selector_text(std::span<const char32_t> text) {
    std::string out;
    size_t i = 0;
    // Leading white space is dropped; a run elsewhere becomes one pending space.
    while (i < text.size() && util::is_unicode_whitespace(text[i])) ++i;
    bool pending_space = false;
    while (i < text.size()) {
        char32_t c = text[i];
        if (util::is_unicode_whitespace(c)) {
            pending_space = true;
            ++i;
            continue;
        }
        if (is_combinator(c)) {
            pending_space = false;
            util::push_char(out, c);
            ++i;
            while (i < text.size() && util::is_unicode_whitespace(text[i])) ++i;
            continue;
        }
        if (pending_space && c != ')' && !out.empty() && out.back() != '(') out += ' ';
        pending_space = false;
        if (c == '"' || c == '\'') {
            char32_t quote = c;
            util::push_char(out, c);
            ++i;
            while (i < text.size()) {
                char32_t q = text[i++];
                util::push_char(out, q);
                if (q == '\\' && i < text.size()) {
                    util::push_char(out, text[i++]);
                    continue;
                }
                if (q == quote) break;
            }
            continue;
        }
        if (c == ')') {
            // No space before a closing parenthesis.
            util::push_char(out, c);
            ++i;
            continue;
        }
        util::push_char(out, c);
        ++i;
        if (c == '(')
            while (i < text.size() && util::is_unicode_whitespace(text[i])) ++i;
    }
    return out;
}

std::string simple_selector_to_string(const SimpleSelector& s) {
    switch (s.kind) {
        case SimpleKind::Universal:
            return s.ns ? *s.ns + "|*" : "*";
        case SimpleKind::Class:
            return "." + s.text;
        case SimpleKind::Id:
            return "#" + s.text;
        case SimpleKind::Placeholder:
            return "%" + s.text;
        default:
            return s.text;
    }
}

bool simple_selector_eq(const SimpleSelector& a, const SimpleSelector& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == SimpleKind::Universal) return a.ns == b.ns;
    return a.text == b.text;
}

bool simple_selector_slices_eq(std::span<const SimpleSelector> a,
                               std::span<const SimpleSelector> b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!simple_selector_eq(a[i], b[i])) return false;
    return true;
}

std::optional<std::string> value_to_selector_text(const value::Value& v) {
    if (auto* s = v.as<value::SassString>()) return std::string(s->text.view());
    auto* l = v.as<value::SassList>();
    if (!l || l->size() == 0 ||
        (l->separator != value::ListSeparator::Space &&
         l->separator != value::ListSeparator::Undecided))
        return std::nullopt;
    std::string out;
    for (const value::Value& e : l->items()) {
        auto* s = e.as<value::SassString>();
        if (!s) return std::nullopt;
        if (!out.empty()) out += ' ';
        out += s->text.view();
    }
    return out;
}

}  // namespace lirra::selector
