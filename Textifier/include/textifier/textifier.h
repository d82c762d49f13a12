// Textifier: converts a web page's HTML to Markdown. UTF-8 in and out.
//
//   std::string md = textifier::Textifier::convert_page(html, "https://example.org");
//
// or, with the options of a tuned conversion:
//
//   textifier::Textifier t(std::nullopt, origin);
//   t.inline_links = false;
//   std::string md = t.convert_page_with_options(origin, html, false, false, false, false,
//                                                false, false, 0, 36, false, false);
//
// One instance serves one conversion. The page is parsed into an HTML5 tree (gumbo) and walked
// depth first; every node start and end goes to process_tag, which writes through emit_output.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "textifier/runtime.h"

namespace textifier {

// Attribute name to value, in document order; names are unique.
class Attributes {
public:
    Attributes() = default;
    Attributes(std::initializer_list<std::pair<std::string, std::string>> entries);

    const std::string* get(std::string_view name) const;
    bool has(std::string_view name) const { return get(name) != nullptr; }
    void set(std::string_view name, std::string value);
    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    bool operator==(const Attributes&) const = default;

private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

// CSS property to value, both as written.
using Style = std::map<std::string, std::string, std::less<>>;
// Selector to style, in order of first appearance.
using StyleSheet = std::vector<std::pair<std::string, Style>>;
using StyleDefinitions = std::map<std::string, std::string, std::less<>>;

// An element's computed style: its own declarations over its parent's. Shared along the element
// stack, so a deep page does not copy its ancestors' styles into every element.
class ComputedStyle {
public:
    ComputedStyle() = default;
    ComputedStyle(Style own) : own_(std::move(own)) {}  // NOLINT: a plain style converts
    ComputedStyle(Style own, std::shared_ptr<const ComputedStyle> parent)
        : own_(std::move(own)), parent_(std::move(parent)) {}
    ComputedStyle(const ComputedStyle&) = default;
    ~ComputedStyle();

    const std::string* get(std::string_view property) const;
    bool has(std::string_view property) const { return get(property) != nullptr; }
    Style flatten() const;

private:
    Style own_;
    mutable std::shared_ptr<const ComputedStyle> parent_;
};
using StylePtr = std::shared_ptr<const ComputedStyle>;

// How emit_output treats an empty text and the blockquote prefix: "0", "1" or "end".
enum class ForceMode { normal, forced, end };

struct ListEntry {
    std::string name;  // "ul" or "ol"
    int64_t num = 0;   // the last number given
};

struct TagEntry {
    std::string name;
    Attributes attributes;
    StylePtr style;
};

class HtmlNode;
namespace detail {
class HtmlDocument;
}

class Textifier {
public:
    // --- constant defaults -------------------------------------------------------------------
    static constexpr bool UNICODE_LITERAL = true;
    static constexpr bool ESCAPE_ALL = false;
    static constexpr bool LINKS_EACH_PARAGRAPH = true;
    static constexpr int64_t WRAP_WIDTH = 0;
    static constexpr bool SKIP_INTERNAL_LINKS = true;
    static constexpr bool INLINE_LINKS = true;
    static constexpr int64_t GOOGLE_LIST_INDENT = 36;
    static constexpr bool IGNORE_ANCHORS = false;
    static constexpr bool IGNORE_IMAGES = false;
    static constexpr bool IGNORE_EMPHASIS = false;

    // --- regular expressions -----------------------------------------------------------------
    static constexpr std::string_view absolute_url_matcher = "^[a-zA-Z+]+://";
    static constexpr std::string_view ordered_list_matcher = "\\d+\\.\\s";
    static constexpr std::string_view unordered_list_matcher = "[-\\*\\+]\\s";
    static constexpr std::string_view md_chars_matcher = "([\\\\\\[\\]\\(\\)])";
    static constexpr std::string_view md_chars_matcher_all = "([`\\*_{}\\[\\]\\(\\)#!])";
    static constexpr std::string_view slash_chars = "\\`*_{}[]()#+-.!";
    static const std::string_view md_backslash_matcher;
    static const std::string_view md_dot_matcher;
    static const std::string_view md_plus_matcher;
    static const std::string_view md_dash_matcher;

    // --- character tables --------------------------------------------------------------------
    // The 252 named character references of HTML 4.01 ("apos" is not among them).
    static const std::map<std::string, int32_t, std::less<>>& entity_codepoints();
    // Plain-ASCII equivalents by entity name; "nbsp" holds the no-break-space placeholder.
    static const std::map<std::string, std::string, std::less<>>& ascii_fallbacks();
    // The same equivalents by code point (no entry for U+00A0).
    static const std::map<int32_t, std::string>& unifiable_n();
    static constexpr std::string_view kNbspPlaceholder = "&vt_nbsp_placeholder;";

    // out: an output hook, kept and not used. baseurl: base address of the page.
    explicit Textifier(std::optional<std::string> out = std::nullopt, std::string baseurl = "");
    ~Textifier();
    Textifier(const Textifier&) = delete;
    Textifier& operator=(const Textifier&) = delete;

    // --- options -----------------------------------------------------------------------------
    bool unicode_literal = UNICODE_LITERAL;
    bool escape_all = ESCAPE_ALL;
    bool links_after_paragraph = LINKS_EACH_PARAGRAPH;
    int64_t body_width = WRAP_WIDTH;
    bool skip_internal_links = SKIP_INTERNAL_LINKS;
    bool inline_links = INLINE_LINKS;
    int64_t google_list_indent = GOOGLE_LIST_INDENT;
    bool ignore_links = IGNORE_ANCHORS;
    bool ignore_images = IGNORE_IMAGES;
    bool ignore_emphasis = IGNORE_EMPHASIS;
    bool hide_strikethrough = true;
    bool gdoc_mode = true;
    std::string bullet_mark = "-";
    std::string emphasis_mark = "_";
    std::string strong_mark = "**";
    std::string baseurl;
    std::optional<std::string> out;

    // --- entries -----------------------------------------------------------------------------
    // A fresh converter with the default options: both readings, finishing and wrapping.
    static std::string convert_page(std::string_view html, std::string_view baseurl = "");
    // Runs on this instance: options set beforehand and not named here stay in force.
    std::string convert_page_with_options(std::string_view baseurl, std::string_view html,
                                          bool ignore_emphasis, bool ignore_links,
                                          bool ignore_images, bool gdoc_mode, bool dash_bullets,
                                          bool asterisk_emphasis, int64_t body_width,
                                          int64_t google_list_indent, bool hide_strikethrough,
                                          bool escape_all);
    // Parses one text and walks its tree.
    void read_html(std::string_view html);
    void visit_start(const HtmlNode& node, size_t depth);
    void visit_end(const HtmlNode& node, size_t depth);
    // Flushes what is pending, joins the chunks, drops footnote back-reference arrows and resolves
    // the no-break-space placeholder. The result is also kept in outtext.
    std::string finish_output();

    // --- tag handler -------------------------------------------------------------------------
    // attributes: null at an end step (counts as none).
    void process_tag(std::string_view tag, const Attributes* attributes, bool start);

    // --- output writer -----------------------------------------------------------------------
    void emit_output(std::string_view text, bool collapse_space = false,
                     ForceMode force_mode = ForceMode::normal);
    void append_chunk(std::string text);
    void want_line_break();
    void want_paragraph_break();
    void want_soft_break();
    void trim_output_end(int64_t n);
    void process_text(std::string_view text);
    static std::string escape_text_markup(std::string_view text, bool snob);
    // What escape_text_markup leaves for Markdown to read as syntax in a text node's text (its
    // result, outside code): emphasis delimiters that could open or close, backticks, brackets
    // (closing ones too inside a link's text), table pipes, the heading, list, setext and
    // definition starts of a line, a backslash before any other punctuation, and the openers
    // of includes (broken with a word joiner). A sentence holding none comes back unchanged.
    static std::string escape_markdown_syntax(std::string_view text, bool in_link_text);
    // Backslash before "\", "[", "]", "(" and ")".
    static std::string escape_link_text(std::string_view text);
    // "<", ">" and an "&" that would start a character reference, written as references, so that
    // text stays text once a Markdown processor passes raw HTML through.
    static std::string escape_html_text(std::string_view text);

    static std::optional<int32_t> entity_codepoint(std::string_view name);
    std::string named_reference_text(std::string_view name) const;
    std::string numeric_reference_text(std::string_view digits) const;
    void emit_named_reference(std::string_view name);
    void emit_numeric_reference(std::string_view digits);
    std::string decode_references(std::string_view text) const;
    static std::string decode_references_in(std::string_view text, bool unicode);

    // --- links -------------------------------------------------------------------------------
    std::optional<size_t> find_link_index(const Attributes& attributes) const;
    // Whether a link or image target may be written: relative, or http, https or mailto.
    static bool is_allowed_target(std::string_view href);

    // --- Google-document styles --------------------------------------------------------------
    void apply_style_emphasis(bool start, const ComputedStyle& tag_style,
                              const ComputedStyle& parent_style);
    int64_t list_depth_from_style(const ComputedStyle& style) const;

    // --- style and list operations -----------------------------------------------------------
    static bool is_spaces_only(std::string_view line);
    static int heading_level(std::string_view tag);
    static Style parse_inline_style(std::string_view text);
    static StyleSheet parse_style_sheet(std::string_view css);
    static Style resolve_element_style(const Attributes& attributes,
                                       const StyleDefinitions& style_def, const Style& parent);
    static StylePtr resolve_computed_style(const Attributes& attributes,
                                           const StyleDefinitions& style_def,
                                           const StylePtr& parent);
    static std::string list_tag_for_style(const ComputedStyle& style);
    static std::vector<std::string> emphasis_values_of_style(const ComputedStyle& style);
    static bool uses_fixed_width_font(const ComputedStyle& style);
    static int64_t ordered_list_start(const Attributes& attributes);

    // --- wrapping and post-passes ------------------------------------------------------------
    std::string wrap_paragraphs(std::string_view text) const;
    static bool keeps_line_unwrapped(std::string_view line);
    static std::string move_emphasis_into_link(std::string_view text);
    static std::string move_heading_into_link(std::string_view text);

    // --- conversion state --------------------------------------------------------------------
    // Output.
    std::vector<std::string> output_chunks;
    std::string outtext;
    int64_t outcount = 0;
    bool lastWasNL = false;
    bool quiet = false;
    int pending_breaks = 0;
    bool space = false;
    bool start = false;
    std::string br_toggle;
    // Blocks.
    int64_t blockquote = 0;
    bool pre = false;
    bool startpre = false;
    bool code = false;
    bool inheader = false;
    bool style = false;
    std::vector<ListEntry> list;
    int64_t table = 0;
    int64_t table_cols = 0;
    int64_t table_cols_max = 0;
    bool table_has_header = false;
    // Links and abbreviations.
    std::vector<Attributes> a;
    std::vector<Attributes> astack;
    int64_t acount = 0;
    std::optional<std::string> maybe_automatic_link;
    bool maybe_linked_image = false;
    std::optional<std::string> abbr_title;
    std::optional<std::string> abbr_data;
    // Abbreviation to title, in order of first definition.
    std::vector<std::pair<std::string, std::string>> abbr_list;
    // Google-document mode.
    StyleDefinitions style_def;
    std::vector<TagEntry> tag_stack;
    bool emphasis = false;
    bool drop_white_space = false;
    // The parsed document of the last reading.
    std::unique_ptr<detail::HtmlDocument> document;

private:
    void list_start(std::string_view tag, const Attributes& attributes,
                    const ComputedStyle& tag_style);
    void list_end();
    void list_item(const Attributes& attributes, const ComputedStyle& tag_style);
    void row_start();
    void row_end();
    void link_start(const Attributes& attributes);
    void link_end();
    void image(const Attributes& attributes);
    void footnote_reference(const Attributes& attributes);
    void footnote_item(const Attributes& attributes);
    void abbr_start(const Attributes& attributes);
    void abbr_end();
    const Attributes& number_reference(const Attributes& entry);
    void write_reference_list();
    void write_abbreviations();
    void set_abbreviation(const std::string& abbr, const std::string& title);

    // Where the open link stands: its "[" written, its text written as "<href>", or neither.
    enum class LinkMark { none, pending, automatic, opened };
    LinkMark link_mark_ = LinkMark::none;
    // Open code and tt elements: their text is a code span, so it is not escaped.
    int64_t code_elements_ = 0;
    // No line feed yet in the current preformatted text.
    bool pre_first_line_ = false;
    std::unordered_map<std::string, size_t> abbr_index_;
};

}  // namespace textifier
