#pragma once
// Smart typography where MultiMarkdown's differs from cmark's: TeX quotes (``text''), the
// quotes it keeps straight (an apostrophe right after a code span, an empty '' pair, an inch
// mark after a digit), en dashes between digits and spaced ellipses.
#include <cmark-gfm.h>

#include <string>
#include <string_view>

namespace mmd::detail {

// ``text'' as curly double quotes in the body before cmark reads it, within a paragraph and
// where the backticks open no code span; fenced code is left alone. False when there is none.
bool markTexQuotes(std::string_view body, std::string* out);

// The text of a paragraph, heading or cell after cmark's smart punctuation, with the quotes
// MultiMarkdown keeps straight put back.
void straightenQuotes(cmark_node* leaf);

// Whether text holds a "-" between two digits or ". . .", and the text with those as an en
// dash and an ellipsis.
bool hasDigitDashOrSpacedDots(std::string_view text);
std::string withDigitDashesAndEllipses(std::string_view text);

}  // namespace mmd::detail
