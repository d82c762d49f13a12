#pragma once
// The stretches of a Markdown text whose meaning lies in its characters as written, found the
// way the processor reads the text: the metadata header (or front matter), code blocks and code
// spans, raw HTML blocks and tags, and maths with its delimiters. A step that rewrites the rest
// of a text (the Markdown export's cleaning) leaves these as they are.
#include <cstddef>
#include <string_view>
#include <vector>

namespace mmd {

struct SourceSpan {
    size_t begin = 0;  // bytes of the UTF-8 text, [begin, end)
    size_t end = 0;
    bool operator==(const SourceSpan&) const = default;
};

// In order and apart (stretches that touch or overlap are joined). The text has "\n" line
// ends; a NUL byte or one of the processor's mark characters in it is read as a space.
std::vector<SourceSpan> spansKeptAsWritten(std::string_view utf8);

}  // namespace mmd
