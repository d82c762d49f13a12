// Conversions with the option sets the tests use.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "textifier/textifier.h"

namespace textifier::testing {

// The fetch service's main conversion: reference links, no Google-document mode.
inline std::string main_conversion(std::string_view html,
                                   const std::function<void(Textifier&)>& tweak = {}) {
    Textifier t(std::nullopt, "http://h");
    t.links_after_paragraph = true;
    t.inline_links = false;
    t.unicode_literal = true;
    t.escape_all = true;
    t.body_width = 0;
    if (tweak) tweak(t);
    return t.convert_page_with_options("http://h", html, false, false, false, false, false,
                                       false, 0, 36, false, false);
}

// Tag-driven conversion with inline links (Google-document mode off).
inline std::string inline_conversion(std::string_view html,
                                     const std::function<void(Textifier&)>& tweak = {}) {
    Textifier t;
    if (tweak) tweak(t);
    return t.convert_page_with_options("", html, t.ignore_emphasis, t.ignore_links,
                                       t.ignore_images, false, false, false, t.body_width, 36,
                                       t.hide_strikethrough, t.escape_all);
}

// Google-document mode with its defaults, as the fetch service's fallback converts.
inline std::string gdoc_conversion(std::string_view html) {
    return Textifier::convert_page(html, "");
}

// The text s, n times over.
inline std::string repeat(std::string_view s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace textifier::testing
