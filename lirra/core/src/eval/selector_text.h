// Style-rule selectors handled as text: the character readers and splitters that respect quotes
// and brackets, the parent-reference ("&") scanners and the resolution against the enclosing
// rule's selectors, the plain-CSS checks with their messages, the bogus-combinator test, the
// per-selector line-break detector and the normalisation into output form.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "emit/css_tree.h"
#include "util/result.h"

namespace lirra::eval {

// ---- Readers and splitters ----------------------------------------------------------------

struct EscapedChar {
    char32_t c = 0;
    size_t next = 0;
};
// The character at `p` with a backslash escape decoded; none at the end, for a lone backslash
// at the end, and for a backslash before a line break.
std::optional<EscapedChar> read_escaped_char(std::span<const char32_t> text, size_t p);
// Whether a CSS identifier starts at `p`, and where the scan stopped.
std::pair<bool, size_t> scan_identifier(std::span<const char32_t> text, size_t p);
size_t find_closing_quote(std::span<const char32_t> text, size_t q);
std::string_view trim_css_whitespace(std::string_view text);
// The pieces of a text split at its top-level commas. Most selectors are a single piece, which
// is held in place: splitting one allocates nothing.
class TextPieces {
  public:
    explicit TextPieces(std::string_view only) : one_(only) {}
    explicit TextPieces(std::vector<std::string_view> many) : many_(std::move(many)) {}
    const std::string_view* begin() const { return many_.empty() ? &one_ : many_.data(); }
    const std::string_view* end() const { return begin() + size(); }
    size_t size() const { return many_.empty() ? 1 : many_.size(); }
    const std::string_view& operator[](size_t i) const { return begin()[i]; }

  private:
    std::string_view one_;
    std::vector<std::string_view> many_;  // empty when there is one piece
};
TextPieces split_top_level_commas(std::string_view text);

struct ComponentEntry {
    std::string_view piece;  // empty for a combinator mark
    bool combinator = false;
};
std::vector<ComponentEntry> split_selector_components(std::string_view text);
// The pieces between top-level "&" references when there are at least two.
std::optional<std::vector<std::string_view>> find_parent_selector_refs(std::string_view text);
bool has_top_level_parent_ref(std::string_view text);
std::string replace_parent_refs(std::string_view child, std::string_view parent);

// ---- Checks -------------------------------------------------------------------------------

std::optional<std::string> check_attribute_selector_body(std::span<const char32_t> body);
struct SelectorCheckError {
    size_t position = 0;  // characters from the start of the checked text
    std::string message;
};
std::optional<SelectorCheckError> validate_selector_text(std::span<const char32_t> text,
                                                         size_t offset, bool in_argument);
std::optional<SelectorCheckError> is_valid_css_selector_text(std::string_view text);
// Continues the check of `text` from `index` on, inside a pseudo argument, placing a failure
// after the characters before it and `offset`.
std::optional<SelectorCheckError> validate_selector_text_from(std::span<const char32_t> text,
                                                              size_t offset, size_t index);
// The errors of the qualified-name scan of plain-CSS selectors.
CompileError expected_identifier_error();
CompileError expected_bracket_error();
// A copy without surrounding tab, line feed, form feed, carriage return and space.
std::string trimmed_copy(std::string_view text);
bool check_selector_combinators(std::string_view text, bool in_argument, bool relative_allowed);
// One flag per non-empty comma-separated selector: whether a line feed separates it from the
// comma before it.
SelectorLineBreaks selector_line_breaks(std::string_view text, bool nested);

// ---- Output form --------------------------------------------------------------------------

// Non-empty, no space at either end, no double space, only ASCII letters, digits, "#", "-",
// ".", ":", "_", "%" and single spaces.
bool is_simple_selector_text(std::string_view text);
struct PreparedSelector {
    std::string text;
    bool simple = false;
    bool has_percent = false;
};
PreparedSelector prepare_selector_text(std::string_view text);
std::string normalize_selector_text(std::string_view text);
void copy_selector_name(std::span<const char32_t> text, size_t& pos, std::string& out);
std::string unquote_attribute_value(std::string_view text);

// A style rule's resolved selector: one normalised text per complex selector.
struct SelectorTextList {
    std::vector<std::string> texts;
    SelectorLineBreaks line_breaks;  // filled only while `track_line_breaks` is set
    bool track_line_breaks = false;
    bool has_normalized_text = false;
    bool has_percent = false;
    // What the texts take (each with its string), counted as they are added, so that parents
    // multiplied by nested lists and repeated "&" stop at the bound of one value's text instead
    // of filling memory; `over` once past it, and the resolution stops adding.
    size_t bytes = 0;
    bool over = false;
};
void parse_selector_text(SelectorTextList& list, std::string text, bool line_break);
void push_parsed_part(SelectorTextList& list, std::string_view text, bool line_break);
// Some text with ">", "+", "~" or "(" has a bogus combinator or ends with a combinator.
bool has_combinator_characters(std::span<const std::string> texts);

// ---- Parent references --------------------------------------------------------------------

struct ParentContext {
    std::span<const std::string> parents;
    std::span<const uint8_t> parent_flags;  // past the end: 0
    std::span<const uint8_t> own_flags;     // past the end: 0
};
// Resolves one child selector against every parent, appending to `out`.
Status resolve_against_parents(const ParentContext& ctx, size_t own_flag_index,
                               std::string_view piece, SelectorTextList& out);
// Every "&" inside parentheses (with its name suffix) replaced by all parents joined by ", ";
// none when an "&" stands outside parentheses or its suffix runs into a compound.
std::optional<std::string> substitute_parent_in_arguments(std::span<const std::string> parents,
                                                          std::string_view text);
void expand_parent_references(std::span<const std::string> parents,
                              std::span<const uint8_t> parent_flags,
                              std::span<const std::string_view> parts, SelectorTextList& out);
Status check_parent_in_compound(std::string_view child, std::string_view parent);
// Resolution where the enclosing rule does not apply (no implicit descendant nesting).
Status resolve_without_nesting(std::span<const std::string> parents,
                               std::span<const uint8_t> parent_flags, std::string_view child,
                               bool own_flag, SelectorTextList& out);

}  // namespace lirra::eval
