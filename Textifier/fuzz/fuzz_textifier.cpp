// The HTML-to-Markdown converter of the web import: the first two bytes choose the options
// (emphasis, links, images, document-editor mode, bullets, emphasis marks, wrapping, the
// strike-through and escaping switches, inline or referenced links); the rest is the page.
// What it writes is valid UTF-8.
#include <cstdlib>

#include "fuzz/FuzzEntry.h"
#include "textifier/textifier.h"

namespace {

bool validUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

int fuzzTextifier(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const unsigned options = data[0] | (unsigned(data[1]) << 8);
    const std::string_view page(reinterpret_cast<const char*>(data) + 2, size - 2);
    const bool bit[12] = {bool(options & 1),    bool(options & 2),    bool(options & 4),
                          bool(options & 8),    bool(options & 16),   bool(options & 32),
                          bool(options & 64),   bool(options & 128),  bool(options & 256),
                          bool(options & 512),  bool(options & 1024), bool(options & 2048)};
    std::string md;
    if (bit[11]) {
        md = textifier::Textifier::convert_page(page, "https://example.org/a/");
    } else {
        textifier::Textifier converter(std::nullopt, "https://example.org/a/");
        converter.inline_links = bit[8];
        converter.links_after_paragraph = bit[9];
        converter.unicode_literal = bit[10];
        md = converter.convert_page_with_options("https://example.org/a/", page, bit[0], bit[1],
                                                 bit[2], bit[3], bit[4], bit[5], bit[6] ? 40 : 0,
                                                 36, bit[7], bit[6] && bit[7]);
    }
    const bool pageValid = validUtf8(page);
    if (pageValid && !validUtf8(md)) std::abort();
    return 0;
}

}  // namespace

VANTRY_FUZZ_ENTRY(textifier, fuzzTextifier)
