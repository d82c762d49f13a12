#pragma once
// Smart typography where MultiMarkdown's differs from cmark's: TeX quotes (``text''), the
// quotes it keeps straight (an apostrophe right after a code span, an empty '' pair, an inch
// mark after a digit) and single quotes it opens between punctuation ('%' in brackets). En dashes between digits and spaced ellipses are written with the text
// (appendEscapedHtml with QuoteStyle::smartPunctuation).
#include <string>
#include <string_view>

namespace mmd::detail {

// ``text'' as curly double quotes in the body before cmark reads it, within a paragraph and
// where the backticks open no code span; fenced code is left alone. False when there is none.
bool markTexQuotes(std::string_view body, std::string* out);

// What stands around a text node for the quotes in it.
struct QuoteContext {
    bool afterCode = false;    // the text follows a code span
    bool opensBefore = false;  // it starts its paragraph, emphasis or link, or follows an
                               // opening bracket or quote
    std::string_view tail;     // the texts that follow it up to the next other inline
};

// One text after cmark's smart punctuation with the quotes MultiMarkdown keeps straight put
// back (a quote right after a code span made an apostrophe, and a quote between punctuation
// opened where MultiMarkdown opens it), into `out`; false when there are none.
// `openDoubles` counts the double quotes opened and not closed in the paragraph so far.
bool straightenQuotes(std::string_view text, const QuoteContext& context, int* openDoubles,
                      std::string* out);

}  // namespace mmd::detail
