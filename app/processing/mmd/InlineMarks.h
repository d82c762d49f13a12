#pragma once
// Math spans ("$x$", "$$x$$", "\\( x \\)", "\\[ x \\]") and the backslash-escaped characters
// of MultiMarkdown's own inline syntax ("\[", "\]", "\^", "\~") turned into marks (Marks.h), so
// that cmark neither reads Markdown inside math nor unescapes what MultiMarkdown's syntax must
// see as escaped. Fenced code is left alone, and so are autolinks; inside code spans and raw
// HTML the writers put the marks back as written. Every line keeps its place: a span over
// several lines (display math, also inside a block quote) leaves a continuation mark on each
// later line.
#include <string>
#include <string_view>

namespace mmd::detail {

// The marked text in `out`; false (and `out` untouched) when the text has nothing to mark.
bool markInlineSpans(std::string_view text, std::string* out);

}  // namespace mmd::detail
