// The tag handler: one call when the walk enters a node and one when it leaves it.
#include <algorithm>
#include <limits>

#include "internal.h"
#include "textifier/textifier.h"

namespace textifier {

namespace {

bool is_any(std::string_view tag, std::initializer_list<std::string_view> names) {
    for (auto n : names)
        if (tag == n) return true;
    return false;
}

// Lets process_tag bind its style references even when there is no style; being static, the object
// outlives each call.
const ComputedStyle& no_style() {
    static const ComputedStyle empty;
    return empty;
}

}  // namespace

// The blocks below run in sequence for one tag, so their order is the order of the output. Null
// attributes read as an empty set. In Google-document mode a closing tag takes its attributes and
// style from the stack entry pushed at its start, not from the caller.
void Textifier::process_tag(std::string_view tag, const Attributes* attributes_in, bool start_) {
    static const Attributes kNone;
    const Attributes* attrs = attributes_in ? attributes_in : &kNone;

    // Google-document style stack.
    StylePtr tag_style_ptr, parent_style_ptr;
    Attributes popped_attrs;
    if (gdoc_mode) {
        if (start_) {
            // Read before the push, while the top of the stack is still the parent; when leaving,
            // it is read after the pop for the same reason.
            parent_style_ptr = tag_stack.empty() ? StylePtr() : tag_stack.back().style;
            tag_style_ptr = resolve_computed_style(*attrs, style_def, parent_style_ptr);
            tag_stack.push_back({std::string(tag), *attrs, tag_style_ptr});
        } else if (!tag_stack.empty()) {
            TagEntry top = std::move(tag_stack.back());
            tag_stack.pop_back();
            // Moved into a local of the whole function because attrs points at it until the end.
            popped_attrs = std::move(top.attributes);
            attrs = &popped_attrs;
            tag_style_ptr = std::move(top.style);
            parent_style_ptr = tag_stack.empty() ? StylePtr() : tag_stack.back().style;
        }
    }
    const ComputedStyle& tag_style = tag_style_ptr ? *tag_style_ptr : no_style();
    const ComputedStyle& parent_style = parent_style_ptr ? *parent_style_ptr : no_style();

    // Text node.
    if (tag == "#text" && start_) {
        const std::string* text = attrs->get("text");
        if (text && *text != "\n ") {
            // The number a footnote mark's link shows is dropped after the mark.
            // (A chunk that begins with the two characters "[^" has at least two.)
            if (detail::parse_whole_integer(*text) && !output_chunks.empty() &&
                begins_with(output_chunks.back(), "[^"))
                return;
            process_text(*text);
        }
    }

    // Headings.
    if (int level = heading_level(tag); level > 0) {
        want_paragraph_break();
        if (start_) {
            inheader = true;
            emit_output(repeated("#", level) + " ");
        } else {
            // The return is needed because inheader is already false here: without it,
            // apply_style_emphasis below would run for the heading's closing tag though it was
            // held back at the opening one.
            inheader = false;
            return;
        }
    }

    if (is_any(tag, {"p", "div"})) {
        if (gdoc_mode) {
            // In Google-document mode just the start of a paragraph with a height asks for a full
            // break; its end, and paragraphs without a height, ask for a soft one.
            if (start_ && tag_style.has("height"))
                want_paragraph_break();
            else
                want_soft_break();
        } else {
            want_paragraph_break();
        }
    }
    if (tag == "sup" && start_) footnote_reference(*attrs);
    if (tag == "br" && start_) emit_output("__BR__\n");
    if (tag == "hr" && start_) {
        want_paragraph_break();
        emit_output("* * *");
        want_paragraph_break();
    }
    if (is_any(tag, {"head", "style", "script"})) quiet = start_;
    if (tag == "style") style = start_;
    // Applies to the opening and the closing tag alike, so a head that was never closed does not
    // silence the body.
    if (tag == "body") quiet = false;
    if (tag == "blockquote") {
        if (start_) {
            want_paragraph_break();
            // The first mark is written by hand, before the level is raised. On leaving, the level
            // is lowered before the break is requested, and a stray closing tag cannot take it
            // below zero.
            emit_output("> ", false, ForceMode::forced);
            start = true;
            ++blockquote;
        } else {
            if (blockquote > 0) --blockquote;
            want_paragraph_break();
        }
    }
    // One mark serves both ends, as Markdown emphasis opens and closes with the same characters.
    if (is_any(tag, {"em", "i", "u"}) && !ignore_emphasis) emit_output(emphasis_mark);
    if (is_any(tag, {"strong", "b"}) && !ignore_emphasis) emit_output(strong_mark);
    if (is_any(tag, {"del", "strike", "s"}))
        emit_output(start_ ? "<" + std::string(tag) + ">" : "</" + std::string(tag) + ">");
    if (gdoc_mode && !inheader) apply_style_emphasis(start_, tag_style, parent_style);
    if (is_any(tag, {"code", "tt"})) {
        // Inside a preformatted block no backticks are written, but the nesting count below is
        // still kept.
        if (!pre) emit_output("`");
        if (start_)
            ++code_elements_;
        else if (code_elements_ > 0)
            --code_elements_;
    }
    if (tag == "abbr") {
        if (start_)
            abbr_start(*attrs);
        else
            abbr_end();
    }
    if (tag == "a" && !ignore_links) {
        if (start_)
            link_start(*attrs);
        else
            link_end();
    }
    if (tag == "img" && start_ && !ignore_images) image(*attrs);
    if (tag == "dl" && start_) want_paragraph_break();
    if (tag == "dt" && !start_) want_line_break();
    if (tag == "dd") emit_output(start_ ? ": " : "\n");
    if (is_any(tag, {"ol", "ul"})) {
        if (start_)
            list_start(tag, *attrs, tag_style);
        else
            list_end();
    }
    if (tag == "li") {
        want_line_break();
        if (start_) list_item(*attrs, tag_style);
    }
    if (tag == "table") {
        want_paragraph_break();
        if (!start_) {
            // Reset on leaving, since row_start tells the first and second rows of the next table
            // by these values.
            table = table_cols = table_cols_max = 0;
            table_has_header = false;
        }
    }
    if (tag == "thead") table_has_header = true;
    if (tag == "tr") {
        if (start_)
            row_start();
        else
            row_end();
        // Counts row starts and row ends, not rows: it is 0 when the first row starts, 1 when that
        // row ends and 2 when the second row starts.
        ++table;
    }
    if (is_any(tag, {"td", "th"})) {
        if (start_)
            ++table_cols;
        else
            emit_output(" | ");
    }
    if (tag == "pre") {
        if (start_) {
            startpre = true;
            pre = true;
            pre_first_line_ = true;
        } else {
            pre = false;
        }
        want_paragraph_break();
    }
}

// --- lists -------------------------------------------------------------------------------------

void Textifier::list_start(std::string_view tag, const Attributes& attributes,
                           const ComputedStyle& tag_style) {
    ListEntry entry;
    entry.name = gdoc_mode ? list_tag_for_style(tag_style) : std::string(tag);
    // list_item adds one before it writes, so this is the number before the first item: a value of
    // 0 makes that item "1. ".
    entry.num = ordered_list_start(attributes);
    list.push_back(std::move(entry));
}

void Textifier::list_end() {
    if (!list.empty()) list.pop_back();
    // Just the end of the outermost list asks for a paragraph break; a nested one closes without
    // it.
    if (list.empty()) want_paragraph_break();
}

void Textifier::list_item(const Attributes& attributes, const ComputedStyle& tag_style) {
    // An item outside a list is written as a bullet. Otherwise item refers to the entry on the
    // stack, so that the raised number lasts to the next item.
    ListEntry fresh{"ul", 0};
    ListEntry& item = list.empty() ? fresh : list.back();
    int64_t depth = gdoc_mode ? list_depth_from_style(tag_style)
                              : static_cast<int64_t>(list.size());
    depth = std::min(depth, detail::kMaxNestingMarks);
    // The outermost level has no indent: depth 3 gives 8 spaces, and the cap of 32 gives at most
    // 124.
    if (depth > 1) emit_output(repeated("    ", depth - 1));
    if (item.name == "ul") {
        emit_output(bullet_mark + " ");
    } else if (item.name == "ol") {
        if (item.num < std::numeric_limits<int64_t>::max()) ++item.num;  // saturates
        emit_output(std::to_string(item.num) + ". ");
    }
    footnote_item(attributes);
    start = true;
}

// --- tables ------------------------------------------------------------------------------------

void Textifier::row_start() {
    // This is the start of the second row of a table with a thead, the place for the separator
    // under the header. table_cols_max then holds the cell count row_end stored for the first row,
    // so three header cells give three "| ---- " groups. Without a thead, a one-column rule goes
    // before the first row instead.
    if (table == 2 && table_has_header) {
        emit_output("\n" + repeated("| ---- ", table_cols_max) + " |\n| ");
        table_has_header = false;
    } else if (table == 0 && !table_has_header) {
        emit_output("\n| ----- |\n| ");
    } else {
        emit_output("\n| ");
    }
}

void Textifier::row_end() {
    // Pads a row shorter than the one before it: after 4 cells, a row of 2 gets " | |".
    if (table_cols_max > table_cols) emit_output(repeated(" |", table_cols_max - table_cols));
    // From here on this is the cell count of the row just ended, against which the next row is
    // measured.
    table_cols_max = table_cols;
    table_cols = 0;
}

}  // namespace textifier
