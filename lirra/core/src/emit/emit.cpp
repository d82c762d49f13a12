/*
 * Lays out an evaluated CSS tree as text, in an indented expanded form and in a compressed form,
 * by appending to one output string. The expanded writers thread `previous`, the span of the node
 * before, from sibling to sibling to decide whether a comment joins the line above, and they
 * return true when it did, which `close_block` needs. The compressed writers first ask the
 * visibility predicates what may be dropped and put separators between entries, not after them.
 * Both forms bracket a node's text with a `MarkScope` for source marks, so the indentation goes
 * out before the scope opens.
 */
#include "emit/emit.h"

#include <algorithm>
#include <cstring>

#include "selector/normalize.h"
#include "util/text.h"

namespace lirra {

// Written texts win over the list, and the caller gets its own copy. A selector with neither
// yields an empty vector.
std::vector<std::string> selector_texts(const CssSelector& selector) {
    if (selector.texts) return *selector.texts;
    if (selector.list) return selector.list->to_strings();
    return {};
}

namespace eval {
// The two remaining marker kinds, `MediaBatchMarker` and `AtRootMarker`, answer false, and so does
// a group that holds one at any depth.
bool css_subtree_only_of_kinds(const CssNode& node) {
    const CssKind k = node.kind();
    if (k == CssKind::BlankLine || k == CssKind::BreakMarker || k == CssKind::NestedAtRootMarker)
        return true;
    if (auto* g = std::get_if<CssGroup>(&node.data))
        return std::all_of(g->children.begin(), g->children.end(), css_subtree_only_of_kinds);
    return false;
}
}  // namespace eval

namespace emit {
namespace {

// A declaration's texts.
inline void prefetch_child_texts(const CssChild& child) {
    // Finding the addresses reads the child record itself, so this helps only with the characters
    // that lie outside the record.
    if (const auto* d = std::get_if<CssDeclaration>(&child.data)) {
        __builtin_prefetch(d->value.data());
        __builtin_prefetch(d->name.prefetch_address());
    }
}

// A rule's records: its child list and its selector list.
void prefetch_node_records(const CssNode& node) {
    if (const auto* r = std::get_if<CssStyleRule>(&node.data)) {
        // An empty list or an absent text vector may give a null address. A prefetch is only a
        // hint and does not fault on it.
        __builtin_prefetch(r->children.data());
        __builtin_prefetch(r->selector.texts.get());
    }
}

// What a rule's records point to: the selector strings, the first selector's characters, the
// first children's texts.
void prefetch_node_texts(const CssNode& node) {
    if (const auto* r = std::get_if<CssStyleRule>(&node.data)) {
        if (const auto* t = r->selector.texts.get()) {
            __builtin_prefetch(t->data());
            // The strings of libstdc++ hold up to 15 characters inside the object, so a short
            // selector already comes in with the line above; only a longer one has a separate
            // buffer to ask for.
            if (!t->empty() && t->front().size() > 15) __builtin_prefetch(t->front().data());
        }
        for (size_t i = 0; i < r->children.size() && i < 4; ++i) prefetch_child_texts(r->children[i]);
    }
}

// Far enough ahead to overlap the waits of a few children.
constexpr size_t kChildrenAhead = 4;

// Before children[i] is written: the texts of the child kChildrenAhead further on (of the
// first ones too, at the start), and a long name's characters two on, once its block is in.
void prefetch_children_ahead(std::span<const CssChild> children, size_t i) {
    const size_t n = children.size();
    // With ten children, i = 0 asks for children 0 to 3 here and for 4 below. Then i = 1 asks for
    // 5, and so on until i = 5 asks for 9. After that nothing lies far enough ahead.
    if (i == 0)
        for (size_t k = 0; k < n && k < kChildrenAhead; ++k) prefetch_child_texts(children[k]);
    if (i + kChildrenAhead < n) prefetch_child_texts(children[i + kChildrenAhead]);
    if (i + 2 < n)
        if (const auto* d = std::get_if<CssDeclaration>(&children[i + 2].data))
            if (d->name.size() > 15) __builtin_prefetch(d->name.view().data());
}

}  // namespace

// The tree was built long before it is written and is out of the cache by then. A rule's parts
// are asked for in two steps along the chain of links: two nodes ahead its records, one node
// ahead what those point to.
void prefetch_nodes_ahead(std::span<const CssNode> nodes, size_t i) {
    // Called with rising i, this makes a node's records arrive one call before its texts are
    // looked up through them. In a loop from 0, node 1 is the exception: its texts are asked for
    // first.
    if (i + 2 < nodes.size()) prefetch_node_records(nodes[i + 2]);
    if (i + 1 < nodes.size()) prefetch_node_texts(nodes[i + 1]);
}

namespace {

// Holds 32 levels of two spaces, the limit that `indent_for` tests for; change the two together.
constexpr std::string_view kSpaces =
    "                                                                ";  // 64

bool is_space_or_tab(char c) {
    return c == ' ' || c == '\t';
}

// The rule's selector texts without copying them when they are already written.
class SelectorView {
  public:
    // Borrows the vector that the selector shares, so the selector must outlive the view. In the
    // other case `view_` points at the object's own `owned_`, so a view is used where it is made
    // and not copied.
    explicit SelectorView(const CssSelector& s) {
        if (s.texts) {
            view_ = s.texts.get();
        } else {
            owned_ = selector_texts(s);
            view_ = &owned_;
        }
    }
    const std::vector<std::string>& texts() const { return *view_; }

  private:
    std::vector<std::string> owned_;
    const std::vector<std::string>* view_ = nullptr;
};

bool is_trailing_comment(const CssSpan& span, const CssSpan& previous) {
    return span.source != 0 && span.source == previous.source && span.line == previous.end_line &&
           !(span == previous);
}

CssSpan fresh_span(const CssSpan& parent) {
    return CssSpan{parent.source, parent.line, parent.line, 0, 0, 0, 0};
}

bool starts_with_bang(const CssComment& c) {
    return !c.text.empty() && c.text[0] == '!';
}

// Marks around a node's own text.
struct MarkScope {
    sourcemap::SourceMarks* marks;
    std::string& out;
    size_t start = 0;
    // Whether the constructor put a mark at `start`; `finish` passes it on.
    bool recorded = false;

    // Takes the current end of `out` as the start of the node's text, so the indentation or
    // separator must already be written.
    MarkScope(sourcemap::SourceMarks* m, std::string& o, const CssSpan& span) : marks(m), out(o) {
        start = out.size();
        if (!marks || !marks->marks) return;
        // Source and line are replaced independently of each other; the column stays that of the
        // node.
        uint32_t source = span.alt_source ? span.alt_source : span.source;
        uint32_t line = span.alt_line ? span.alt_line : span.line;
        // A zero source or line means no position. The test also keeps `line - 1` below from
        // wrapping around.
        if (source == 0 || line == 0) return;
        sourcemap::record_position(marks, out, out.size(), source, line - 1, span.column0);
        recorded = true;
    }
    // No destructor does this, so each writer calls it once the text that belongs to the node is
    // out and before it adds more. The expanded writers leave " {" or ";" outside the scope.
    void finish() { sourcemap::mark_line_starts(out, out.size(), start, recorded, marks); }
};

void write_declaration_expanded(std::string& out, const CssDeclaration& d, const CssSpan& span,
                                std::string_view indent, sourcemap::SourceMarks* marks) {
    // This branch must give the same text as the general path below, which handles marks and
    // custom properties and gets its ": " and " !important" from `write_declaration_value`.
    if (!marks && !d.custom) {
        // Without marks a plain declaration is one run of text, copied in one piece each. The
        // run is grown with spaces, which already are the indentation (always all spaces).
        constexpr std::string_view kImportant = " !important";
        const std::string_view name = d.name.view();
        const size_t at = out.size();
        // The two 2s are ": " and ";\n". For `color: red` at depth 1 that is 2 + 5 + 2 + 3 + 2 =
        // 14 characters. The sum must match the `put` calls below exactly, or spaces are left over
        // or the copies run past the end.
        out.append(indent.size() + name.size() + 2 + d.value.size() +
                       (d.important ? kImportant.size() : 0) + 2,
                   ' ');
        // Taken after the append, which may have moved the buffer.
        char* p = out.data() + at + indent.size();
        auto put = [&p](std::string_view t) {
            if (t.empty()) return;  // an empty view may have no data at all
            std::memcpy(p, t.data(), t.size());
            p += t.size();
        };
        put(name);
        put(": ");
        put(d.value);
        if (d.important) put(kImportant);
        put(";\n");
        return;
    }
    out += indent;
    MarkScope scope(marks, out, span);
    out += d.name.view();
    // A zero source or line in `value_position` means that the value has no position of its own.
    if (marks && marks->marks && d.value_position[0] != 0 && d.value_position[1] != 0) {
        // The value's own mark goes right after the ":".
        size_t at = out.size() + 1;
        sourcemap::record_position(marks, out, at, d.value_position[0], d.value_position[1],
                                   d.value_position[2]);
    }
    // `span.column` caps how much leading space is cut from the continuation lines of a custom
    // value.
    write_declaration_value(out, d.value, d.important, d.custom, span.column, indent);
    scope.finish();
    out += ";\n";
}

// Returns true only when the comment was joined to the line before. `previous` becomes this
// comment either way, so a second comment on the same source line joins it too.
bool write_comment_expanded(std::string& out, const CssComment& c, const CssSpan& span,
                            std::string_view indent, CssSpan& previous,
                            sourcemap::SourceMarks* marks) {
    if (is_trailing_comment(span, previous)) {
        // This path ignores the indentation and records no mark.
        write_trailing_comment(out, c, span);
        previous = span;
        return true;
    }
    out += indent;
    MarkScope scope(marks, out, span);
    out += "/*";
    // The comment's own start column is the limit: its later lines lose no more leading space than
    // the comment itself had before it.
    write_reindented_comment(out, c.text, indent, span.column0);
    out += "*/";
    scope.finish();
    out += '\n';
    previous = span;
    return false;
}

void write_at_rule_head(std::string& out, std::string_view name, std::string_view params) {
    out += '@';
    out += name;
    if (!params.empty()) {
        out += ' ';
        out += params;
    }
}

void write_compressed_at_rule_head(std::string& out, std::string_view name, std::string_view params,
                                   bool keep_empty) {
    out += '@';
    out += name;
    if (!params.empty()) {
        // A parenthesis can follow the name directly: `@media` with `(a)` gives `@media(a)`, while
        // `screen` needs the space. A rule with `keep_empty` set keeps the space in both cases.
        if (keep_empty || params[0] != '(') out += ' ';
        out += params;
    }
}

// Writes no ";", because only the caller knows whether something follows.
void write_compressed_declaration(std::string& out, const CssDeclaration& d) {
    out += d.name.view();
    out += ':';
    if (d.custom)
        fold_custom_value(out, d.value);
    else
        out += d.value;
    // The flag is ignored for a custom property, as in `write_declaration_value`: its text goes
    // out as the value gives it.
    if (d.important && !d.custom) out += "!important";
}

}  // namespace

namespace {
// The writers ask for the indentation once per node: the usual depth is a slice of a literal,
// taken in place rather than through a call.
[[gnu::always_inline]] inline std::string_view indent_for(size_t depth, std::string& scratch) {
    // Depth 3 is a view of 6 spaces in the literal. Depth 33 needs 66, more than the literal has,
    // and is built in `scratch`.
    if (depth <= 32) [[likely]]
        return std::string_view(kSpaces.data(), depth * 2);
    scratch.assign(depth * 2, ' ');
    return scratch;
}
}  // namespace

// The view may point into `scratch`, so it is good only while `scratch` lives unchanged.
std::string_view indentation(size_t depth, std::string& scratch) {
    return indent_for(depth, scratch);
}

void close_block(std::string& out, std::string_view indent, size_t count, bool last_was_trailing) {
    if (count == 1 && last_was_trailing && !out.empty()) {
        out.pop_back();
        out += " }\n";
        return;
    }
    out += indent;
    out += "}\n";
}

void write_selector_list(std::string& out, std::span<const std::string> selectors,
                         std::span<const uint8_t> line_breaks, std::string_view indent) {
    for (size_t i = 0; i < selectors.size(); ++i) {
        if (i > 0) {
            out += ',';
            // `line_breaks` may be shorter than the selector list; a selector without a flag stays
            // on the line. The first flag is never read, since nothing is written before the first
            // selector.
            if (i < line_breaks.size() && line_breaks[i] != 0) {
                out += '\n';
                out += indent;
            } else {
                out += ' ';
            }
        }
        const std::string& s = selectors[i];
        // A selector text can contain line breaks of its own. Inside an indented block each of its
        // later lines needs the indentation as well; at depth 0 there is none to add.
        if (indent.empty() || s.find('\n') == std::string::npos) {
            out += s;
            continue;
        }
        size_t start = 0;
        for (;;) {
            size_t nl = s.find('\n', start);
            out.append(s, start, nl == std::string::npos ? std::string::npos : nl - start);
            if (nl == std::string::npos) break;
            out += '\n';
            out += indent;
            start = nl + 1;
        }
    }
}

void write_compressed_selectors(std::string& out, std::span<const std::string> selectors) {
    for (size_t i = 0; i < selectors.size(); ++i) {
        if (i) out += ',';
        const std::string& s = selectors[i];
        // Only a text with a quote, a "(" or one of the combinators "+", ">" and "~" is
        // normalized. One like `.a .b` is copied as it stands.
        if (s.find_first_of("\"'(+>~") != std::string::npos)
            out += selector::normalize_selector_text(util::collect_chars(s));
        else
            out += s;
    }
}

// Moves a comment of several lines to a new indentation and keeps the lines' positions relative to
// each other: the leading space that they share is cut, up to `limit`, and `indent` is put in its
// place.
void write_reindented_comment(std::string& out, std::string_view text, std::string_view indent,
                              size_t limit) {
    if (text.find('\n') == std::string_view::npos) {
        out += text;
        return;
    }
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (;;) {
        size_t nl = text.find('\n', start);
        lines.push_back(
            text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    auto leading = [](std::string_view l) {
        size_t n = 0;
        while (n < l.size() && is_space_or_tab(l[n])) ++n;
        return n;
    };
    size_t minimum = SIZE_MAX;
    for (size_t i = 1; i < lines.size(); ++i) {
        bool last = i + 1 == lines.size();
        if (!last && util::trim_whitespace(lines[i]).empty()) continue;
        minimum = std::min(minimum, leading(lines[i]));
    }
    out += lines[0];
    for (size_t i = 1; i < lines.size(); ++i) {
        out += '\n';
        bool last = i + 1 == lines.size();
        // A blank line between stays fully empty and gets no indentation.
        if (!last && util::trim_whitespace(lines[i]).empty()) continue;
        out += indent;
        // With leading spaces of 5 and 3 and a limit of 4, the cut is 3, and the lines keep 2 and
        // 0 spaces after `indent`. With a limit of 2 they keep 3 and 1. The cut never exceeds a
        // line's own leading space, so no text is lost.
        size_t cut = std::min({minimum, limit, leading(lines[i])});
        out += lines[i].substr(cut);
    }
}

// Joins the comment to the last written line by first removing the line breaks at the end of
// `out`, those of blank lines included. It ends with a line break again, so the next node starts
// as usual.
void write_trailing_comment(std::string& out, const CssComment& comment, const CssSpan& span) {
    while (!out.empty() && out.back() == '\n') out.pop_back();
    out += " /*";
    // With no indentation, later lines of the comment keep only the space left after the cut.
    write_reindented_comment(out, comment.text, "", span.column0);
    out += "*/\n";
}

// Writes from the ":" on, without the closing ";". A plain value goes out as one piece; a custom
// value of several lines has its later lines indented anew.
void write_declaration_value(std::string& out, std::string_view value, bool important, bool custom,
                             size_t limit, std::string_view indent) {
    if (!custom) {
        out += ": ";
        out += value;
        if (important) out += " !important";
        return;
    }
    // No space is added, because a custom value brings its own leading space.
    out += ':';
    size_t first_nl = value.find('\n');
    if (first_nl == std::string_view::npos) {
        out += value;
        return;
    }
    size_t minimum = SIZE_MAX;
    {
        size_t pos = first_nl + 1;
        for (;;) {
            size_t nl = value.find('\n', pos);
            std::string_view line =
                value.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
            size_t n = 0;
            while (n < line.size() && is_space_or_tab(line[n])) ++n;
            // Lines of only spaces and tabs do not count, not even the last one, unlike in
            // `write_reindented_comment`. For lines with 4, 0 (blank) and 2 leading spaces the
            // minimum is 2.
            if (n < line.size()) minimum = std::min(minimum, n);
            if (nl == std::string_view::npos) break;
            pos = nl + 1;
        }
    }
    // Nothing but blanks follows the first line. The whitespace at the end is replaced with a
    // single space, so " a" plus a line break and two spaces gives " a ".
    if (minimum == SIZE_MAX) {
        size_t end = value.size();
        while (end > 0 && util::is_ascii_whitespace(static_cast<unsigned char>(value[end - 1])))
            --end;
        // A backslash escapes the character after it, so the first whitespace character behind it
        // belongs to the value and is kept.
        if (end > 0 && value[end - 1] == '\\' && end < value.size()) ++end;
        out += value.substr(0, end);
        out += ' ';
        return;
    }
    out += value.substr(0, first_nl);
    size_t pos = first_nl + 1;
    size_t cut = std::min(minimum, limit);
    for (;;) {
        size_t line_start = pos;
        // Counts the line break that ended the line before plus one for each blank line skipped,
        // so blank lines survive but lose their spaces.
        size_t breaks = 1;
        size_t i = pos;
        for (;;) {
            while (i < value.size() && is_space_or_tab(value[i])) ++i;
            if (i < value.size() && value[i] == '\n') {
                ++breaks;
                ++i;
                line_start = i;
                continue;
            }
            break;
        }
        // Only blanks are left: they end as one space instead of empty lines before the ";".
        if (i >= value.size()) {
            out += ' ';
            return;
        }
        out.append(breaks, '\n');
        out += indent;
        // With a cut of 2, a line with 4 leading spaces keeps 2 of them after `indent`. The bound
        // `i` keeps the start at or before the line's first character that is not blank.
        size_t from = std::min(line_start + cut, i);
        size_t end = value.find('\n', from);
        out +=
            value.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
        if (end == std::string_view::npos) return;
        pos = end + 1;
    }
}

// Each line break, with the whitespace after it, becomes one space; whitespace before the break
// stays. "{", a break, two spaces, "a: b;", a break and "}" give `{ a: b; }`.
void fold_custom_value(std::string& out, std::string_view value) {
    if (value.find('\n') == std::string_view::npos) {
        out += value;
        return;
    }
    for (size_t i = 0; i < value.size();) {
        if (value[i] == '\n') {
            out += ' ';
            ++i;
            while (i < value.size() &&
                   util::is_ascii_whitespace(static_cast<unsigned char>(value[i])))
                ++i;
        } else {
            out += value[i++];
        }
    }
}

// The text is not reindented, so a comment of several lines keeps its line breaks even in
// compressed output.
void write_preserved_comment(std::string& out, const CssComment& comment) {
    out += "/*";
    out += comment.text;
    out += "*/";
}

namespace {
// `last` tells whether the final child was a trailing comment. It is not touched when there are no
// children, so the caller sets it to false first.
void write_expanded_children(std::string& out, const CssChildList& children, size_t depth,
                             CssSpan& previous, sourcemap::SourceMarks* marks, bool& last) {
    // Most children are declarations: they are written here, with the block's indentation
    // taken once, rather than through a call and a kind switch each.
    std::string scratch;
    const std::string_view indent = indent_for(depth, scratch);
    for (size_t i = 0; i < children.size(); ++i) {
        prefetch_children_ahead(children, i);
        const CssChild& child = children[i];
        if (child.kind() == ChildKind::Declaration) {
            write_declaration_expanded(out, std::get<CssDeclaration>(child.data), child.span,
                                       indent, marks);
            // Repeats what the declaration case of `write_expanded_node` does to `previous` and to
            // the result; the two must stay alike.
            previous = child.span;
            last = false;
            continue;
        }
        last = write_expanded_node(out, child, depth, previous, marks);
    }
}
}  // namespace

// Returns true only for a trailing comment. The cases keep `previous` up to date, since the next
// sibling's comment is compared with it.
bool write_expanded_node(std::string& out, const CssChild& child, size_t depth, CssSpan& previous,
                         sourcemap::SourceMarks* marks) {
    std::string scratch;
    std::string_view indent = indent_for(depth, scratch);
    switch (child.kind()) {
        case ChildKind::Declaration:
            write_declaration_expanded(out, std::get<CssDeclaration>(child.data), child.span,
                                       indent, marks);
            previous = child.span;
            return false;
        case ChildKind::Comment:
            return write_comment_expanded(out, std::get<CssComment>(child.data), child.span, indent,
                                          previous, marks);
        case ChildKind::AtRule: {
            const auto& a = std::get<ChildAtRule>(child.data);
            out += indent;
            MarkScope scope(marks, out, child.span);
            write_at_rule_head(out, a.name, a.params);
            scope.finish();
            out += ";\n";
            previous = child.span;
            return false;
        }
        case ChildKind::StyleRule: {
            const auto& r = std::get<ChildStyleRule>(child.data);
            out += indent;
            MarkScope scope(marks, out, child.span);
            write_selector_list(out, r.selectors, r.line_breaks, indent);
            scope.finish();
            out += " {\n";
            // An empty span has source 0, which matches no comment, so the first comment in a
            // nested block always gets a line of its own.
            CssSpan inner{};
            bool last = false;
            write_expanded_children(out, r.children, depth + 1, inner, marks, last);
            // The size of the list serves as the count because every kind of child writes
            // something in this form.
            close_block(out, indent, r.children.size(), last);
            // Clearing the position keeps a comment that follows the nested block from being
            // pulled up behind its "}".
            previous = CssSpan{};
            return false;
        }
        case ChildKind::BlockAtRule: {
            const auto& a = std::get<ChildBlockAtRule>(child.data);
            out += indent;
            MarkScope scope(marks, out, child.span);
            write_at_rule_head(out, a.name, a.params);
            scope.finish();
            if (a.children.empty()) {
                out += " {}\n";
            } else {
                out += " {\n";
                CssSpan inner{};
                bool last = false;
                for (const CssChild& c : a.children)
                    last = write_expanded_node(out, c, depth + 1, inner, marks);
                close_block(out, indent, a.children.size(), last);
            }
            previous = CssSpan{};
            return false;
        }
    }
    return false;
}

bool write_expanded(std::string& out, const CssNode& node, size_t depth, CssSpan& previous,
                    sourcemap::SourceMarks* marks) {
    std::string scratch;
    std::string_view indent = indent_for(depth, scratch);
    switch (node.kind()) {
        case CssKind::StyleRule: {
            const auto& r = std::get<CssStyleRule>(node.data);
            SelectorView selectors(r.selector);
            out += indent;
            MarkScope scope(marks, out, node.span);
            write_selector_list(out, selectors.texts(), r.line_breaks, indent);
            scope.finish();
            out += " {\n";
            // Unlike in nested rules, a comment on the line where the rule starts can join the
            // opening brace here.
            CssSpan inner = fresh_span(node.span);
            bool last = false;
            write_expanded_children(out, r.children, depth + 1, inner, marks, last);
            close_block(out, indent, r.children.size(), last);
            // The rule's own span is kept, so a comment on the source line where the rule ends is
            // written behind the "}".
            previous = node.span;
            return false;
        }
        case CssKind::Comment:
            return write_comment_expanded(out, std::get<CssComment>(node.data), node.span, indent,
                                          previous, marks);
        case CssKind::RawText: {
            out += indent;
            MarkScope scope(marks, out, node.span);
            out += std::get<CssRawText>(node.data).text;
            scope.finish();
            out += '\n';
            // A comment after raw text always starts on a line of its own.
            previous = CssSpan{};
            return false;
        }
        // `previous` stays as it was. A comment from the line where the node before ended
        // therefore still joins that node, and the blank line between is removed by
        // `write_trailing_comment`.
        case CssKind::BlankLine:
            out += '\n';
            return false;
        case CssKind::AtRule: {
            const auto& a = std::get<CssAtRule>(node.data);
            out += indent;
            MarkScope scope(marks, out, node.span);
            write_at_rule_head(out, a.name, a.params);
            scope.finish();
            previous = node.span;
            if (!a.has_block) {
                out += ";\n";
            } else if (a.children.empty()) {
                out += " {}\n";
            } else {
                out += " {\n";
                // The children get a span of their own to update, so `previous` still names the
                // whole at-rule for the sibling after it.
                CssSpan inner = fresh_span(node.span);
                size_t count = 0;
                bool last = false;
                for (size_t i = 0; i < a.children.size(); ++i) {
                    prefetch_nodes_ahead(a.children, i);
                    const CssNode& c = a.children[i];
                    size_t before = out.size();
                    bool trailing = write_expanded(out, c, depth + 1, inner, marks);
                    // Markers write nothing, so the size of the list would be too high a count. A
                    // child that adds no text also leaves `last` as it was, and a lone trailing
                    // comment followed by a marker still closes on one line.
                    if (out.size() > before) {
                        ++count;
                        last = trailing;
                    }
                }
                close_block(out, indent, count, last);
            }
            return false;
        }
        // The children share the depth and `previous` of the nodes around the group, so a comment
        // at its start can join the node before the group. An empty group returns false.
        case CssKind::Group: {
            bool last = false;
            for (const CssNode& c : std::get<CssGroup>(node.data).children)
                last = write_expanded(out, c, depth, previous, marks);
            return last;
        }
        case CssKind::Declaration:
            write_declaration_expanded(out, std::get<CssDeclaration>(node.data), node.span, indent,
                                       marks);
            previous = node.span;
            return false;
        default:
            return false;
    }
}

// Decides what compressed output writes. Visibility comes from the leaves: a rule that holds only
// plain comments, or only rules of that sort, is hidden along with its selector. Declarations and
// at-rules without a block are always visible.
bool child_is_visible(const CssChild& child) {
    switch (child.kind()) {
        case ChildKind::BlockAtRule: {
            const auto& a = std::get<ChildBlockAtRule>(child.data);
            return a.keep_empty ||
                   std::any_of(a.children.begin(), a.children.end(), child_is_visible);
        }
        case ChildKind::StyleRule: {
            const auto& r = std::get<ChildStyleRule>(child.data);
            return std::any_of(r.children.begin(), r.children.end(), child_is_visible);
        }
        case ChildKind::Comment:
            return starts_with_bang(std::get<CssComment>(child.data));
        default:
            return true;
    }
}

bool node_is_visible(const CssNode& node) {
    switch (node.kind()) {
        case CssKind::StyleRule: {
            const auto& r = std::get<CssStyleRule>(node.data);
            return std::any_of(r.children.begin(), r.children.end(), child_is_visible);
        }
        case CssKind::Comment:
            return starts_with_bang(std::get<CssComment>(node.data));
        case CssKind::AtRule: {
            const auto& a = std::get<CssAtRule>(node.data);
            // An at-rule without a block, or one with `keep_empty` set, is visible on its own
            // account; otherwise some child must be.
            if (a.has_block && !a.keep_empty)
                return std::any_of(a.children.begin(), a.children.end(), node_is_visible);
            return true;
        }
        case CssKind::Group: {
            const auto& g = std::get<CssGroup>(node.data);
            return std::any_of(g.children.begin(), g.children.end(), node_is_visible);
        }
        case CssKind::RawText:
        case CssKind::Declaration:
            return true;
        // Blank lines and the markers write nothing in compressed output.
        default:
            return false;
    }
}

// Tells whether the node's compressed text ends with a ";" that a "}" right after it makes
// needless. For a group the question passes to its last visible child, through groups in groups.
bool needs_semicolon_trim(const CssNode& node) {
    const CssNode* n = &node;
    while (auto* g = std::get_if<CssGroup>(&n->data)) {
        const CssNode* last = nullptr;
        for (const CssNode& c : g->children)
            if (node_is_visible(c)) last = &c;
        if (!last) return false;
        n = last;
    }
    // `write_compressed` ends a rule without a block with ";". A declaration is written without
    // one, so it falls through to false.
    if (auto* a = std::get_if<CssAtRule>(&n->data)) return !a->has_block;
    if (auto* r = std::get_if<CssRawText>(&n->data))
        return !r->text.empty() && r->text.back() == ';';
    return false;
}

void write_compressed_node(std::string& out, std::span<const CssChild> children,
                           sourcemap::SourceMarks* marks) {
    bool separator_due = false;
    for (size_t i = 0; i < children.size(); ++i) {
        prefetch_children_ahead(children, i);
        const CssChild& child = children[i];
        // Must come before the separator, or a dropped comment after the last declaration would
        // leave a stray ";" in front of the "}".
        if (!child_is_visible(child)) continue;
        // The separator of the child before is written only now that another one follows, so
        // `color:red;top:0` ends without a ";". It goes out before the scope opens and stays
        // outside this child's mark.
        if (separator_due) out += ';';
        MarkScope scope(marks, out, child.span);
        switch (child.kind()) {
            case ChildKind::Comment:
                write_preserved_comment(out, std::get<CssComment>(child.data));
                // Comments and blocks end themselves, so the next child needs no ";" in front of
                // it.
                separator_due = false;
                break;
            case ChildKind::AtRule: {
                const auto& a = std::get<ChildAtRule>(child.data);
                out += '@';
                out += a.name;
                if (!a.params.empty()) {
                    if (!a.tight) out += ' ';
                    out += a.params;
                }
                separator_due = true;
                break;
            }
            case ChildKind::StyleRule: {
                const auto& r = std::get<ChildStyleRule>(child.data);
                write_compressed_selectors(out, r.selectors);
                out += '{';
                write_compressed_node(out, r.children, marks);
                out += '}';
                separator_due = false;
                break;
            }
            case ChildKind::BlockAtRule: {
                const auto& a = std::get<ChildBlockAtRule>(child.data);
                write_compressed_at_rule_head(out, a.name, a.params, a.keep_empty);
                out += '{';
                write_compressed_node(out, a.children, marks);
                out += '}';
                separator_due = false;
                break;
            }
            case ChildKind::Declaration:
                write_compressed_declaration(out, std::get<CssDeclaration>(child.data));
                separator_due = true;
                break;
        }
        scope.finish();
    }
}

void write_compressed(std::string& out, const CssNode& node, sourcemap::SourceMarks* marks) {
    switch (node.kind()) {
        case CssKind::StyleRule: {
            const auto& r = std::get<CssStyleRule>(node.data);
            // A rule with no visible child is dropped before its selector is written.
            if (!node_is_visible(node)) return;
            MarkScope scope(marks, out, node.span);
            // The temporary view lives until the call returns, which is as long as its texts are
            // needed.
            write_compressed_selectors(out, SelectorView(r.selector).texts());
            out += '{';
            write_compressed_node(out, r.children, marks);
            out += '}';
            scope.finish();
            return;
        }
        case CssKind::Comment: {
            const auto& c = std::get<CssComment>(node.data);
            if (!starts_with_bang(c)) return;
            MarkScope scope(marks, out, node.span);
            write_preserved_comment(out, c);
            scope.finish();
            return;
        }
        case CssKind::RawText: {
            MarkScope scope(marks, out, node.span);
            out += std::get<CssRawText>(node.data).text;
            scope.finish();
            return;
        }
        case CssKind::AtRule: {
            const auto& a = std::get<CssAtRule>(node.data);
            // With `keep_empty` set, a rule without visible children is still written, as its head
            // followed by `{}`.
            if (a.has_block && !a.keep_empty && !node_is_visible(node)) return;
            MarkScope scope(marks, out, node.span);
            write_compressed_at_rule_head(out, a.name, a.params, a.keep_empty);
            if (!a.has_block) {
                out += ';';
                scope.finish();
                return;
            }
            out += '{';
            bool last_was_declaration = false;
            const CssNode* last_written = nullptr;
            for (size_t i = 0; i < a.children.size(); ++i) {
                prefetch_nodes_ahead(a.children, i);
                const CssNode& c = a.children[i];
                if (auto* comment = std::get_if<CssComment>(&c.data)) {
                    if (!starts_with_bang(*comment)) continue;
                    // The ";" that the declaration before left out is due now that a kept comment
                    // follows.
                    if (last_was_declaration) out += ';';
                    write_preserved_comment(out, *comment);
                    last_written = &c;
                    last_was_declaration = false;
                    continue;
                }
                if (!node_is_visible(c)) continue;
                if (last_was_declaration) out += ';';
                size_t before = out.size();
                write_compressed(out, c, marks);
                // Raw text counts as visible even when it is empty. The size test keeps such a
                // node from being taken for the last one written.
                if (out.size() > before) last_written = &c;
                last_was_declaration = c.kind() == CssKind::Declaration;
            }
            // Turns `@layer a{@layer b;}` into `@layer a{@layer b}`. Only the end of a block is
            // trimmed; the same statement at top level keeps its ";".
            if (last_written && needs_semicolon_trim(*last_written) && !out.empty() &&
                out.back() == ';')
                out.pop_back();
            out += '}';
            scope.finish();
            return;
        }
        // The cases above test visibility themselves, so hidden children of the group add nothing.
        case CssKind::Group:
            for (const CssNode& c : std::get<CssGroup>(node.data).children)
                write_compressed(out, c, marks);
            return;
        case CssKind::Declaration: {
            MarkScope scope(marks, out, node.span);
            write_compressed_declaration(out, std::get<CssDeclaration>(node.data));
            scope.finish();
            return;
        }
        default:
            return;
    }
}

}  // namespace emit
}  // namespace lirra
