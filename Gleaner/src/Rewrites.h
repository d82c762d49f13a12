// The extractor's rewrites of page text and inner HTML as linear scanners. Each gives exactly
// what its regular expression (noted beside it) gives with ICU, but never rescans: the
// expressions' "[^>]*" parts run to the end of the text from every unfinished tag, which makes
// a page of many unfinished tags quadratic.
#pragma once

#include <string>
#include <string_view>

namespace gleaner::detail {

// "<span[^>]*?>([\n\t ]+)</span>" replaced by "$1".
std::string unwrapWhitespaceSpans(std::string_view html);
// "(<br[^>]*>[ \n\r\t]*){2,}", ignoring case, replaced by "</p><p>".
std::string breakRunsToParagraphs(std::string_view html);
// "<(/?)font[^>]*>", ignoring case, replaced by "<$1span>".
std::string fontsToSpans(std::string_view html);
// "(<br\s*/?>(\s|&nbsp;?)*){1,}" replaced by "<br />".
std::string collapseBreakRuns(std::string_view html);
// "<br[^>]*>\s*<p", ignoring case, replaced by "<p".
std::string dropBreaksBeforeParagraphs(std::string_view html);

}  // namespace gleaner::detail
