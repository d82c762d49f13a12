// Google-document mode: emphasis, fixed-width text, struck-out text and list nesting read from
// computed CSS styles.
#include <algorithm>
#include <limits>

#include "internal.h"
#include "textifier/textifier.h"

namespace textifier {

namespace {

bool contains(const std::vector<std::string>& values, std::string_view v) {
    return std::any_of(values.begin(), values.end(),
                       [&](const std::string& x) { return same_text(x, v); });
}

}  // namespace

// Runs in pairs: the closing call must get the same two styles as the opening one, since both
// recompute which marks apply. Marks open as italic, bold, fixed and close in reverse, so they
// nest.
void Textifier::apply_style_emphasis(bool start_, const ComputedStyle& tag_style,
                                     const ComputedStyle& parent_style) {
    const auto tag_emphasis = emphasis_values_of_style(tag_style);
    const auto parent_emphasis = emphasis_values_of_style(parent_style);
    const bool strikethrough = contains(tag_emphasis, "line-through") && hide_strikethrough;
    // A style the parent already has is skipped, so bold inside bold writes no second pair of
    // marks.
    const bool bold = contains(tag_emphasis, "bold") && !contains(parent_emphasis, "bold");
    const bool italic = contains(tag_emphasis, "italic") && !contains(parent_emphasis, "italic");
    const bool fixed =
        uses_fixed_width_font(tag_style) && !uses_fixed_width_font(parent_style) && !pre;

    if (start_) {
        if (bold || italic || fixed) emphasis = true;
        // Set ahead of the marks, because emit_output returns early while quiet; the closing
        // branch clears it last so its marks are dropped too.
        if (strikethrough) quiet = true;
        if (italic) {
            emit_output(emphasis_mark);
            drop_white_space = true;
        }
        if (bold) {
            emit_output(strong_mark);
            drop_white_space = true;
        }
        if (fixed) {
            emit_output("`");
            drop_white_space = true;
            // Until cleared, process_text skips Markdown escaping and emit_output keeps leading
            // blanks.
            code = true;
        }
    } else {
        if (bold || italic || fixed) {
            emphasis = false;
            // A pending space would otherwise be written before the closing mark, which then could
            // not close the emphasis.
            space = false;
            outtext = std::string(trim_trailing_blanks(outtext));
        }
        if (fixed) {
            // In gdoc_mode emit_output clears this flag once non-blank text gets through; while it
            // is still set, no closing backtick is written.
            if (drop_white_space) {
                trim_output_end(1);
                drop_white_space = false;
            } else {
                emit_output("`");
            }
            code = false;
        }
        if (bold) {
            if (drop_white_space) {
                trim_output_end(2);
                drop_white_space = false;
            } else {
                emit_output(strong_mark);
            }
        }
        if (italic) {
            if (drop_white_space) {
                trim_output_end(1);
                drop_white_space = false;
            } else {
                emit_output(emphasis_mark);
            }
        }
        if (bold || italic) emit_output(" ");
        if (strikethrough) quiet = false;
    }
}

// The last two characters are dropped as the unit, unread: "72pt" with an indent of 36 gives 72 /
// 36 = 2, and "50pt" gives 1. A missing, shorter or unparsable margin counts as depth 0.
int64_t Textifier::list_depth_from_style(const ComputedStyle& style) const {
    const std::string* margin = style.get("margin-left");
    if (!margin) return 0;
    const int64_t count = character_count(*margin);
    if (count < 2) return 0;
    auto value = detail::parse_whole_integer(first_characters(*margin, count - 2));
    if (!value || google_list_indent == 0) return 0;
    // The one quotient that does not fit in int64_t, so dividing would overflow.
    if (*value == std::numeric_limits<int64_t>::min() && google_list_indent == -1) return 0;
    return *value / google_list_indent;
}

}  // namespace textifier
