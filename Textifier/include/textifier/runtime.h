// The converter's small support runtime: a regular-expression wrapper that never reports an
// error, its match record, and text operations that count user-perceived characters.
// Every text is UTF-8; patterns are ICU regular expressions searched over UTF-16.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace textifier {

// For each match in order: the whole match, then every capture group in group order (a group
// that did not take part gives ""). Matches are not separated otherwise.
class RegularExpressionMatch {
public:
    RegularExpressionMatch() = default;
    explicit RegularExpressionMatch(std::vector<std::string> texts)
        : matchedStrings(std::move(texts)) {}

    std::vector<std::string> matchedStrings;
};

// Patterns compile with no options (case-sensitive, "^"/"$" at the text's ends, "." stops at line
// ends). A pattern that does not compile gives the text unchanged, an empty match record or an
// empty list, never an error.
struct re {
    // "\d" in the template means group d, as "$d" does; a backslash makes the next character
    // literal.
    static std::string replace(std::string_view pattern, std::string_view templ,
                               std::string_view text);
    static RegularExpressionMatch collect(std::string_view pattern, std::string_view text);
    // Pieces between matches, empty ones kept. When the pattern holds a capturing "(" the whole
    // separators are kept between the pieces.
    static std::vector<std::string> splitText(std::string_view pattern, std::string_view text);
};

// TAB, LINE FEED, CARRIAGE RETURN, U+0011, U+0012, SPACE: the converter's blanks for trimming and
// splitting (vertical tab and form feed are not among them).
inline constexpr std::string_view kBlankSet = "\t\n\r\x11\x12 ";
// The same set as a regular-expression character class.
inline constexpr std::string_view kBlankClass = "[\t\n\r\x11\x12 ]";

// Non-empty pieces between occurrences of a one-character separator (whole characters: a line
// feed does not cut a CR LF pair).
std::vector<std::string> splitOn(std::string_view text, std::string_view separator);
// Non-empty pieces between blanks.
std::vector<std::string> splitOnWhitespace(std::string_view text);
std::string repeated(std::string_view text, int64_t count);
std::string repeated(int64_t count, std::string_view text);
// The character with that scalar value; U+FFFD for anything that is not a Unicode scalar value.
std::string characterFor(int64_t codepoint);
// Index in characters of the needle's first occurrence; 0 for an empty needle, -1 when absent.
int64_t position(std::string_view text, std::string_view needle);

// Character helpers shared by the converter. A character is an extended grapheme cluster;
// texts compare by canonical equivalence.
bool same_text(std::string_view a, std::string_view b);
int64_t character_count(std::string_view text);
// The first n characters (the whole text when it is shorter).
std::string_view first_characters(std::string_view text, int64_t n);
// The text after its first n characters; a text of fewer than n characters stays whole.
std::string_view after_first_characters(std::string_view text, int64_t n);
// Whether the text's first characters are exactly the prefix's characters.
bool begins_with(std::string_view text, std::string_view prefix);
// Whether the last character is a line feed (a CR LF pair is one character and is not).
bool ends_with_line_feed(std::string_view text);
std::vector<std::string_view> characters(std::string_view text);

// Leading / trailing characters of the blank set removed.
std::string_view trim_leading_blanks(std::string_view text);
std::string_view trim_trailing_blanks(std::string_view text);
std::string_view trim_blanks(std::string_view text);

// Valid UTF-8: each ill-formed sequence becomes U+FFFD.
std::string valid_utf8(std::string_view text);

}  // namespace textifier
