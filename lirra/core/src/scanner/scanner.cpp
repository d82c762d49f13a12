#include "scanner/scanner.h"

#include <algorithm>

#include "util/text.h"

namespace lirra {

Scanner Scanner::from_source(std::string_view source) {
    if (source.starts_with("\xEF\xBB\xBF")) source.remove_prefix(3);
    Scanner s;
    s.chars = util::collect_chars(source);
    s.ascii_only = s.chars.size() == source.size();
    return s;
}

namespace scanner {
namespace {
size_t utf8_span(const Scanner& s, size_t from, size_t to) {
    if (s.ascii_only) return to - from;
    size_t bytes = 0;
    for (size_t i = from; i < to; ++i) bytes += util::utf8_length(s.chars[i]);
    return bytes;
}
}  // namespace

size_t byte_length_since(const Scanner& s, size_t start) {
    size_t end = std::min(s.position, s.chars.size());
    size_t from = std::min(start, s.chars.size());
    if (from >= end) return 0;
    return utf8_span(s, from, end);
}

size_t trimmed_end(const Scanner& s, size_t start) {
    size_t end = std::min(s.position, s.chars.size());
    size_t from = std::min(start, s.chars.size());
    while (end > from && util::is_unicode_whitespace(s.chars[end - 1])) --end;
    if (from >= end) return 0;
    return utf8_span(s, from, end);
}

void advance(Scanner& s) {
    if (s.position >= s.chars.size()) return;
    char32_t cp = s.chars[s.position++];
    if (cp == '\n') {
        ++s.line;
        s.column = 1;
    } else {
        ++s.column;
    }
}

}  // namespace scanner
}  // namespace lirra
