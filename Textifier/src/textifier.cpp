// The converter's construction, its two entries and the order of their stages, the walk's
// start and end steps, and finishing.
#include "textifier/textifier.h"

#include "html_tree.h"
#include "internal.h"
#include "scan.h"

namespace textifier {

Textifier::Textifier(std::optional<std::string> out_hook, std::string base)
    : baseurl(std::move(base)), out(std::move(out_hook)) {}

Textifier::~Textifier() = default;

// Uses a new converter for each call, so no state carries over between pages. Unlike
// convert_page_with_options, it leaves typographic quotes and dashes in the page alone and does
// not run the two link passes.
std::string Textifier::convert_page(std::string_view html, std::string_view base) {
    Textifier t(std::nullopt, std::string(base));
    t.read_html(html);
    t.read_html("");
    std::string text = t.finish_output();
    return t.wrap_paragraphs(text);
}

namespace {

// The search resumes after the inserted text, so a replacement that contains the searched text
// cannot loop. The searched text must not be empty.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    size_t at = 0;
    while ((at = s.find(from, at)) != std::string::npos) {
        s.replace(at, from.size(), to);
        at += to.size();
    }
}

}  // namespace

// Overwrites the options it has parameters for, so values set on the object beforehand survive
// only for the others.
std::string Textifier::convert_page_with_options(std::string_view base, std::string_view html,
                                                 bool ignore_emphasis_, bool ignore_links_,
                                                 bool ignore_images_, bool gdoc_mode_,
                                                 bool dash_bullets, bool asterisk_emphasis,
                                                 int64_t body_width_, int64_t google_list_indent_,
                                                 bool hide_strikethrough_, bool escape_all_) {
    baseurl = std::string(base);
    // The two mark switches only turn a style on; false leaves the marks as they already were.
    if (dash_bullets) bullet_mark = "-";
    if (asterisk_emphasis) {
        emphasis_mark = "*";
        strong_mark = "__";
    }
    body_width = body_width_;
    google_list_indent = google_list_indent_;
    ignore_emphasis = ignore_emphasis_;
    ignore_links = ignore_links_;
    ignore_images = ignore_images_;
    gdoc_mode = gdoc_mode_;
    hide_strikethrough = hide_strikethrough_;
    escape_all = escape_all_;

    std::string page(html);
    // These run on the raw markup before parsing, so attribute values change too, while characters
    // written as references are not touched. Both dash widths become "--".
    replace_all(page, "\u2019", "'");
    replace_all(page, "\u201D", "\"");
    replace_all(page, "\u201C", "\"");
    replace_all(page, "\u2018", "'");
    replace_all(page, "\u2013", "--");
    replace_all(page, "\u2014", "--");

    read_html(page);
    read_html("");
    // The link passes work on text that is already wrapped, and emphasis marks are moved before
    // headings are handled.
    std::string text = wrap_paragraphs(finish_output());
    return move_heading_into_link(move_emphasis_into_link(text));
}

void Textifier::read_html(std::string_view html) {
    document = detail::HtmlDocument::parse(html);
    detail::walk(
        *document, [this](const HtmlNode& node, size_t depth) { visit_start(node, depth); },
        [this](const HtmlNode& node, size_t depth) { visit_end(node, depth); });
}

void Textifier::visit_start(const HtmlNode& node, size_t /*depth*/) {
    // The attributes live only for this call, so process_tag must not keep the pointer.
    const Attributes attributes = node.attributes();
    process_tag(node.name(), &attributes, true);
}

// An end step passes null attributes, so process_tag may read them only when its last argument is
// true.
void Textifier::visit_end(const HtmlNode& node, size_t /*depth*/) {
    process_tag(node.name(), nullptr, false);
}

std::string Textifier::finish_output() {
    // Guarantees at least one pending break before the final empty output is emitted.
    if (pending_breaks == 0) pending_breaks = 1;
    emit_output("", false, ForceMode::end);
    size_t total = 0;
    for (const auto& c : output_chunks) total += c.size();
    std::string joined;
    joined.reserve(total);
    for (const auto& c : output_chunks) joined += c;
    const std::string nbsp = unicode_literal ? characterFor(*entity_codepoint("nbsp")) : " ";
    // Arrows go before the placeholders are replaced. In the other order a placeholder turned into
    // a plain space in front of an arrow would match too.
    std::string text = detail::remove_footnote_arrows(joined);
    replace_all(text, kNbspPlaceholder, nbsp);
    outtext = text;
    return text;
}

// Replacing "(\[\^(.*?)\]\: (.*?)) ↩" by "$1": after "[^", the first "]: " on the same line and
// then the first " ↩" after it on that line; the arrow and the space before it go. Scanned in
// linear time (the expression would rescan the line from every "[^").
std::string detail::remove_footnote_arrows(std::string_view t) {
    using scan::npos;
    constexpr std::string_view kArrow = " \u21A9";
    std::string out;
    size_t copied = 0;
    // NextFinder remembers an answer but not its predicate, so each search needs a finder of its
    // own.
    scan::NextFinder label_end, label_line, arrow, arrow_line;
    auto on_line = [&](scan::NextFinder& found, scan::NextFinder& line, std::string_view what,
                       size_t from) {
        size_t at = found.find(from, [&](size_t i) { return t.compare(i, what.size(), what) == 0; },
                               t);
        if (at == npos) return npos;
        // The line end is searched from the same start as the text, so a hit beyond it belongs to
        // another line and does not count.
        size_t end = line.find(from, [&](size_t i) { return scan::line_terminator_at(t, i); }, t);
        return (end == npos || at < end) ? at : npos;
    };
    size_t s = 0;
    while ((s = t.find("[^", s)) != npos) {
        size_t j = on_line(label_end, label_line, "]: ", s + 2);
        size_t k = j == npos ? npos : on_line(arrow, arrow_line, kArrow, j + 3);
        // Without a complete match only one byte is skipped, and nothing is copied yet because
        // copied stays behind.
        if (k == npos) {
            ++s;
            continue;
        }
        out.append(t.substr(copied, k - copied));
        // In "[^1]: note ↩ end" j is 3 and k is 10; the arrow with its space takes 4 bytes, so
        // copying resumes at 14 and gives "[^1]: note end". A second arrow on the line needs
        // another "[^" before it.
        copied = s = k + kArrow.size();
    }
    out.append(t.substr(copied));
    return out;
}

}  // namespace textifier
