#pragma once
// Smart typography where MultiMarkdown's differs from cmark's: TeX quotes (``text'') and the
// quotes it keeps straight (an apostrophe right after a code span, an empty '' pair, an inch
// mark after a digit). En dashes between digits and spaced ellipses are written with the text
// (appendEscapedHtml with QuoteStyle::smartPunctuation).
#include <string>
#include <string_view>

namespace mmd::detail {

// ``text'' as curly double quotes in the body before cmark reads it, within a paragraph and
// where the backticks open no code span; fenced code is left alone. False when there is none.
bool markTexQuotes(std::string_view body, std::string* out);

// One text after cmark's smart punctuation with the quotes MultiMarkdown keeps straight put
// back (and a quote right after a code span made an apostrophe), into `out`; false when there
// are none. `afterCode`: the text follows a code span;
// `openDoubles` counts the double quotes opened and not closed in the paragraph so far.
bool straightenQuotes(std::string_view text, bool afterCode, int* openDoubles, std::string* out);

}  // namespace mmd::detail
