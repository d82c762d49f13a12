// Text helpers of the extractor: literal occurrences and pattern search. Patterns are written in
// the delimited form "/expression/flags" (the expression is the text between the first and the
// last slash; the flag "i" makes it ignore case) and run on ICU. A pattern that does not compile
// matches nothing and replaces nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace gleaner::strings {

struct DelimitedPattern {
    std::string expression;
    bool caseInsensitive = false;
};

// The expression and flags of a delimited pattern; text without two slashes is an expression
// of its own, without flags.
DelimitedPattern readDelimited(std::string_view pattern);

// True when the pattern finds a match anywhere in the text.
bool patternMatches(std::string_view pattern, std::string_view text);
bool expressionMatches(std::string_view expression, bool caseInsensitive, std::string_view text);

// Every match replaced; "$n" in the replacement stands for group n.
std::string patternReplace(std::string_view pattern, std::string_view text,
                           std::string_view replacement);
std::string expressionReplace(std::string_view expression, bool caseInsensitive,
                              std::string_view text, std::string_view replacement);

// Number of non-overlapping places where the literal occurs (0 for an empty literal).
size_t occurrences(std::string_view text, std::string_view literal);
std::string replaceLiteral(std::string_view text, std::string_view from, std::string_view to);

// The text written as HTML text: "&", "<", ">" and '"' as character references.
std::string escapeHtml(std::string_view text);

}  // namespace gleaner::strings
