/*
 * Renders a parsed cmark tree as HTML, either as a fragment or as a whole page with a head built
 * from the metadata. One iterator-driven walk switches on the node type and hands lists, tables,
 * links, images and notes to helpers, and the same walk is started again for captions, terms, note
 * texts and the table of contents. These nested walks share the writer's members, such as the
 * counters for headings, links and notes, so each change on entering must be undone on leaving.
 * Paragraphs, headings and cells are resolved just before their children are written. Notes come
 * last, because the body's walk settles which of them are used.
 */
#include "app/processing/mmd/HtmlWriter.h"

#include <cmark-gfm-core-extensions.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/processing/Metadata.h"
#include "app/processing/mmd/InlineText.h"
#include "app/processing/mmd/LineSyntax.h"
#include "app/processing/mmd/Marks.h"
#include "app/processing/mmd/Typography.h"
#include "app/processing/mmd/AsciiText.h"

namespace mmd::detail {
namespace {

// Counters are indexed directly by number, so it must not be negative; asking for 3 on an empty
// vector first makes it four zeros. The reference is good only until the next call that grows the
// same vector.
int& countOf(std::vector<int>& counts, int number) {
    if (counts.size() <= size_t(number)) counts.resize(size_t(number) + 1, 0);
    return counts[size_t(number)];
}

// Starts a new line without ever adding a blank one. Empty output stays empty, so a fragment
// rendered into its own string does not begin with a line end.
void cr(std::string& out) {
    if (!out.empty() && out.back() != '\n') out += '\n';
}

// Nodes that carry no literal give an empty view rather than null. The view points into the node,
// so it must not outlive a change of the node's text.
std::string_view literal(cmark_node* n) {
    const char* s = cmark_node_get_literal(n);
    return s ? std::string_view(s) : std::string_view();
}

using ascii::stringOrEmpty;

using ascii::lower;

// Only the characters of s are lowered, so the prefix must be passed in lower case.
bool startsWithIgnoringCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (lower(s[i]) != prefix[i]) return false;
    return true;
}

// A "javascript:" address, also written with capitals, leading spaces or control characters
// and tabs or line ends inside the scheme (which browsers skip).
bool isScriptAddress(std::string_view url) {
    std::string scheme;
    for (char c : url) {
        // Without the cast, a UTF-8 byte above 0x7F could be negative where char is signed, and
        // would be skipped as if it were a control character.
        if (static_cast<unsigned char>(c) <= 0x20) continue;
        scheme += lower(c);
        // "javascript:" has 11 characters, so nothing after them can change the answer and a long
        // address is not copied.
        if (scheme.size() == 11) break;
    }
    return scheme == "javascript:";
}

// Addresses, titles and texts of attributes as plain text: marks of the pre-pass decoded.
std::string plainText(std::string_view s) {
    // Text without a mark is the usual case and needs no decoding.
    if (s.find(kSpanMark) == std::string_view::npos) return std::string(s);
    std::string out;
    appendPlainMarks(out, s);
    return out;
}

bool isStyleBlock(std::string_view html) {
    size_t i = 0;
    while (i < html.size() && (html[i] == ' ' || html[i] == '\t' || html[i] == '\n')) ++i;
    return startsWithIgnoringCase(html.substr(i), "<style");
}

// The attributes written after a link definition's address and title, except those that run
// script ("on..." handlers, "javascript:" addresses) and those the writer sets itself.
void appendAttributes(std::string& out, const LinkDefinition& definition,
                      std::initializer_list<std::string_view> own) {
    for (const auto& [name, value] : definition.attributes) {
        if (startsWithIgnoringCase(name, "on")) continue;
        bool taken = false;
        // Equal length plus a matching prefix means equality without regard to case: for a link,
        // "HREF" is taken while "hreflang" is still written.
        for (std::string_view o : own)
            taken = taken || (name.size() == o.size() && startsWithIgnoringCase(name, o));
        if (taken) continue;
        // Decoded before the address test, since a mark inside the value could otherwise hide the
        // scheme.
        std::string v = plainText(value);
        if (isScriptAddress(v)) continue;
        // HTML sizes are in pixels without a unit.
        const bool size = (name.size() == 5 && startsWithIgnoringCase(name, "width")) ||
                          (name.size() == 6 && startsWithIgnoringCase(name, "height"));
        // "120px" becomes "120", while "50%" and "1.5px" stay as they are. The length test keeps a
        // bare "px" from becoming an empty value.
        if (size && v.size() > 2 && startsWithIgnoringCase(v.substr(v.size() - 2), "px") &&
            std::all_of(v.begin(), v.end() - 2, [](char c) { return c >= '0' && c <= '9'; }))
            v.resize(v.size() - 2);
        out += ' ';
        out += name;
        out += "=\"";
        appendEscapedHtml(out, v);
        out += '"';
    }
}

// Emphasis whose only content is strong emphasis made from the same run of delimiters
// ("***y***", where both start at one column), and that strong emphasis. "*__w__*" and
// "_**x**_" are emphasis around strong emphasis as written.
bool isSwappedEmph(cmark_node* n) {
    cmark_node* child = cmark_node_first_child(n);
    return child && child == cmark_node_last_child(n) &&
           cmark_node_get_type(child) == CMARK_NODE_STRONG &&
           cmark_node_get_start_line(child) == cmark_node_get_start_line(n) &&
           cmark_node_get_start_column(child) == cmark_node_get_start_column(n);
}

// Asks the same question from the inner node's side, so that both nodes of a pair change roles
// together. If only one did, the tags would come out as two of a kind.
bool isSwappedStrong(cmark_node* n) {
    cmark_node* parent = cmark_node_parent(n);
    return parent && cmark_node_get_type(parent) == CMARK_NODE_EMPH && isSwappedEmph(parent);
}

// A paragraph that is "{{TOC}}", "{{TOC:3}}" (levels 1 to 3) or "{{TOC:2-3}}" alone, and the
// levels it asks for.
bool isTocRequest(cmark_node* paragraph, int* minLevel, int* maxLevel) {
    cmark_node* text = cmark_node_first_child(paragraph);
    if (!text || text != cmark_node_last_child(paragraph) ||
        cmark_node_get_type(text) != CMARK_NODE_TEXT)
        return false;
    std::string_view s = literal(text);
    // The shortest request, "{{TOC}}", has 7 characters: five in front and two behind. What is
    // left after cutting them is "", ":3" or ":2-3".
    if (s.size() < 7 || s.substr(0, 5) != "{{TOC" || s.substr(s.size() - 2) != "}}") return false;
    s = s.substr(5, s.size() - 7);
    *minLevel = 1;
    *maxLevel = 6;
    if (s.empty()) return true;
    auto digit = [](char c) { return c >= '1' && c <= '6'; };
    if (s.size() == 2 && s[0] == ':' && digit(s[1])) {
        *maxLevel = s[1] - '0';
        return true;
    }
    // A range that runs backwards, such as ":3-2", is no request, and the paragraph stays ordinary
    // text.
    if (s.size() == 4 && s[0] == ':' && digit(s[1]) && s[2] == '-' && digit(s[3]) && s[1] <= s[3]) {
        *minLevel = s[1] - '0';
        *maxLevel = s[3] - '0';
        return true;
    }
    return false;
}

bool isMailto(std::string_view url) {
    return startsWithIgnoringCase(url, "mailto:");
}

// A column without one of the three alignments gets no style at all.
void appendAlignStyle(std::string& out, uint8_t align) {
    switch (align) {
        case 'l':
            out += " style=\"text-align:left;\"";
            break;
        case 'c':
            out += " style=\"text-align:center;\"";
            break;
        case 'r':
            out += " style=\"text-align:right;\"";
            break;
        default:
            break;
    }
}

std::string utf8(const QString& s) {
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), size_t(b.size()));
}

}  // namespace

std::string HtmlWriter::html() {
    const Options& o = doc_.options();
    std::string content = body();
    // The snippet option wins over the complete option. With neither set, the presence of metadata
    // decides whether a whole page is written.
    if (o.snippet || (!o.complete && !doc_.source().hasMetadata)) return content;

    // A whole document: the metadata goes into the head the way exports expect it.
    std::string out;
    out.reserve(content.size() + 512);
    const QString language = doc_.metadataValue(QStringLiteral("language")).trimmed();
    out += "<!DOCTYPE html>\n<html";
    if (!language.isEmpty()) {
        out += " lang=\"";
        appendEscapedHtml(out, utf8(language));
        out += '"';
    }
    out += ">\n<head>\n\t<meta charset=\"utf-8\"/>\n";
    const QString title = doc_.metadataValue(QStringLiteral("title"));
    // Null rather than empty is tested, so a title that is blank but not null still gives an empty
    // title element.
    if (!title.isNull()) {
        out += "\t<title>";
        appendEscapedHtml(out, utf8(title.trimmed()));
        out += "</title>\n";
    }
    const QSet<QString>& skip = MultiMarkdown::mmdHeadHTMLFragmentSkipKeys();
    // Raw header lines are gathered apart and added after the loop, so they follow the stylesheet
    // links and meta elements wherever they stood in the metadata. They go in unescaped, as they
    // are HTML themselves.
    std::string raw;
    for (const auto& [key, value] : doc_.source().metadata) {
        if (value.isEmpty()) continue;
        if (key == QLatin1String("css")) {
            out += "\t<link type=\"text/css\" rel=\"stylesheet\" href=\"";
            appendEscapedHtml(out, utf8(value.trimmed()));
            out += "\"/>\n";
        } else if (key == QLatin1String("htmlheader") || key == QLatin1String("xhtmlheader")) {
            raw += '\t';
            raw += utf8(value);
            raw += '\n';
        } else if (!skip.contains(key)) {
            out += "\t<meta name=\"";
            appendEscapedHtml(out, utf8(key));
            out += "\" content=\"";
            appendEscapedHtml(out, utf8(value));
            out += "\"/>\n";
        }
    }
    out += raw;
    out += "</head>\n<body>\n\n";
    out += content;
    QString footer = doc_.metadataValue(QStringLiteral("htmlfooter"));
    // The second key is a fallback for a null value only: a footer that is empty but not null
    // keeps it from being read.
    if (footer.isNull()) footer = doc_.metadataValue(QStringLiteral("xhtmlfooter"));
    if (!footer.isEmpty()) {
        cr(out);
        out += utf8(footer);
        out += '\n';
    }
    out += "\n</body>\n</html>\n";
    return out;
}

std::string HtmlWriter::body() {
    // Room for what a text dense with markup makes (tables, notes: about 3 bytes a byte), taken
    // once: growing by doubling copied the HTML over and over and took fresh pages each time.
    // Room never written is never given pages.
    std::string out;
    out.reserve(3 * doc_.source().body.size() + 64);
    walk(doc_.root(), out, true);
    // Sections still open belong to the body and have to end before the notes, which would
    // otherwise land inside the last one.
    closeSections(0, out);
    // The two lists are read from the document when they are written, so whatever a footnote's
    // text adds to them while it is walked is still listed. The glossary follows the citations for
    // the same reason.
    writeFootnotes(out);
    writeNoteList(false, out);
    writeNoteList(true, out);
    return out;
}

// Gives the content of a node without the node's own tags, for places that supply other tags:
// terms, one-paragraph definitions, table captions and figure captions.
std::string HtmlWriter::inlineHtml(cmark_node* node) {
    std::string out;
    walk(node, out, true);
    return out;
}

// Nests entries by comparing levels with a stack of open lists. For headings of level 2, 4, 3, 1
// the stack goes [2], [2,4], [2,3], [1]: 4 opens an inner list, 3 lies between 2 and 4 and so
// stays in that list, and 1 closes it and joins the outer list, whose level becomes 1. A list item
// is left open until the next heading shows whether a nested list belongs inside it.
std::string HtmlWriter::tableOfContents(int minLevel, int maxLevel) {
    std::string list;
    std::vector<int> levels;  // the level of each open list
    // In this mode the walk writes the headings' text without links, note references or sections.
    // It must be switched off before returning, as the body's walk goes on afterwards.
    tocMode_ = true;
    cmark_iter* it = cmark_iter_new(doc_.root());
    cmark_event_type ev;
    while ((ev = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
        if (ev != CMARK_EVENT_ENTER) continue;
        cmark_node* n = cmark_iter_get_node(it);
        const cmark_node_type type = cmark_node_get_type(n);
        if (type == CMARK_NODE_FOOTNOTE_DEFINITION) break;  // they all stand at the end
        if (type != CMARK_NODE_HEADING) {
            // These blocks hold no headings. Resetting to the exit event jumps over their
            // children.
            if (type == CMARK_NODE_PARAGRAPH || type == CMARK_NODE_CODE_BLOCK ||
                type == CMARK_NODE_HTML_BLOCK)
                cmark_iter_reset(it, n, CMARK_EVENT_EXIT);
            continue;
        }
        const int level = doc_.headingLevel(n);
        // Asked for even when the level test then drops the heading, and before resolveLeaf, just
        // as the heading case of walk takes the id before the text is read.
        const std::string& id = doc_.headingId(n);
        if (level < minLevel || level > maxLevel) continue;
        doc_.resolveLeaf(n);
        if (levels.empty()) {
            list += "<ul>\n";
            levels.push_back(level);
        } else if (level > levels.back()) {
            list += "\n<ul>\n";
            levels.push_back(level);
        } else {
            list += "</li>\n";
            while (levels.size() > 1 && level < levels.back()) {
                // A level between two open ones continues the inner list.
                if (level > levels[levels.size() - 2]) {
                    levels.back() = level;
                    break;
                }
                list += "</ul>\n</li>\n";
                levels.pop_back();
            }
            // A heading above the first one's level joins the outer list and sets its level,
            // so the headings after it nest by their level relative to it.
            if (levels.size() == 1 && level < levels.back()) levels.back() = level;
        }
        list += "<li><a href=\"#";
        appendEscapedHtml(list, id);
        list += "\">";
        walk(n, list, true);
        list += "</a>";
        // The inner walk has written the children already, and resolveLeaf may have replaced the
        // ones this iterator looked ahead to, so it continues behind the heading.
        cmark_iter_reset(it, n, CMARK_EVENT_EXIT);
    }
    cmark_iter_free(it);
    tocMode_ = false;
    // No heading in the range means no output, not an empty frame.
    if (levels.empty()) return std::string();
    // The last item is still open. Each inner list also sits in an open item of the list around
    // it, hence the pair of end tags per level.
    list += "</li>\n";
    while (levels.size() > 1) {
        list += "</ul>\n</li>\n";
        levels.pop_back();
    }
    list += "</ul>\n";
    return "<div class=\"TOC\">\n\n" + list + "</div>\n";
}

// keep is the number of outermost sections left open; 0 closes them all.
void HtmlWriter::closeSections(size_t keep, std::string& out) {
    while (sections_.size() > keep) {
        cr(out);
        out += "</section>\n";
        sections_.pop_back();
    }
}

// Tells whether a paragraph is written without its own tags, which holds for the direct children
// of items in a tight list. Definition items are excepted: enterListItem strips the tags of a lone
// paragraph there itself, and the paragraphs that do reach the walk keep theirs.
bool HtmlWriter::isTightParagraph(cmark_node* paragraph) const {
    cmark_node* item = cmark_node_parent(paragraph);
    if (!item || cmark_node_get_type(item) != CMARK_NODE_ITEM) return false;
    cmark_node* list = cmark_node_parent(item);
    return list && cmark_node_get_type(list) == CMARK_NODE_LIST &&
           cmark_node_get_list_tight(list) && !doc_.definitionItem(item);
}

// Writes a subtree in document order. With skipRoot the root's own tags are left out and the root
// is resolved here, since its enter event is passed over. Resetting the iterator to a node's exit
// event makes that event the current one, so the loop goes on behind the node and never sees its
// exit: a branch that does this must have written the end tag itself or need none.
void HtmlWriter::walk(cmark_node* root, std::string& out, bool skipRoot) {
    const TableTypes& tables = doc_.tableTypes();
    const Options& options = doc_.options();
    if (skipRoot) {
        openDoubles_ = 0;
        doc_.resolveLeaf(root);
    }
    cmark_iter* it = cmark_iter_new(root);
    cmark_event_type ev;
    while ((ev = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
        cmark_node* n = cmark_iter_get_node(it);
        if (skipRoot && n == root) continue;
        const bool entering = ev == CMARK_EVENT_ENTER;
        const cmark_node_type type = cmark_node_get_type(n);
        switch (type) {
            case CMARK_NODE_DOCUMENT:
                break;
            case CMARK_NODE_BLOCK_QUOTE:
                cr(out);
                out += entering ? "<blockquote>\n" : "</blockquote>\n";
                break;
            case CMARK_NODE_LIST: {
                if (entering) {
                    // One definition item is enough to treat the whole list as mixed. No tag is
                    // written yet, because each item decides whether a definition list or an
                    // ordinary one has to be open; the frame remembers which one is.
                    bool definitions = false;
                    for (cmark_node* i = cmark_node_first_child(n); i && !definitions;
                         i = cmark_node_next(i))
                        definitions = doc_.definitionItem(i) != nullptr;
                    if (definitions) {
                        lists_.push_back({n, 0, false});
                        break;
                    }
                } else if (!lists_.empty() && lists_.back().list == n) {
                    // Copied, since the frame is needed after it has been popped. A list whose
                    // last item left nothing open gets no end tag.
                    const ListFrame frame = lists_.back();
                    lists_.pop_back();
                    cr(out);
                    if (frame.open == 'd')
                        out += "</dl>\n";
                    else if (frame.open == 'l')
                        out += cmark_node_get_list_type(n) == CMARK_BULLET_LIST ? "</ul>\n"
                                                                                : "</ol>\n";
                    break;
                }
                const bool bullet = cmark_node_get_list_type(n) == CMARK_BULLET_LIST;
                cr(out);
                if (!entering) {
                    out += bullet ? "</ul>\n" : "</ol>\n";
                } else if (bullet) {
                    out += "<ul>\n";
                } else {
                    const int start = cmark_node_get_list_start(n);
                    if (start != 1) {
                        out += "<ol start=\"";
                        out += std::to_string(start);
                        out += "\">\n";
                    } else {
                        out += "<ol>\n";
                    }
                }
                break;
            }
            case CMARK_NODE_ITEM:
                if (entering) {
                    // True means the item is complete, with its end tag, so its children and its
                    // exit event are skipped.
                    if (enterListItem(n, out)) cmark_iter_reset(it, n, CMARK_EVENT_EXIT);
                } else {
                    exitListItem(n, out);
                }
                break;
            case CMARK_NODE_HEADING: {
                const int level = doc_.headingLevel(n);
                // The level is added to the character '0', so it must be a single digit.
                const char digit = char('0' + level);
                if (entering) {
                    if (options.headingSections && !tocMode_ &&
                        cmark_node_parent(n) == doc_.root()) {
                        // Sections at the same or a deeper level end before this heading. With
                        // [1,2,3] open and a heading of level 2, keep falls from 3 to 1: two
                        // sections are closed, and the stack becomes [1,2]. Headings inside quotes
                        // or lists never get here, as a section begun there would cross the end of
                        // that block.
                        size_t keep = sections_.size();
                        while (keep > 0 && sections_[keep - 1] >= level) --keep;
                        closeSections(keep, out);
                        cr(out);
                        out += "<section>\n";
                        sections_.push_back(level);
                    }
                    const std::string& id = doc_.headingId(n);  // before the text is read
                    resolve(it, n);
                    cr(out);
                    out += "<h";
                    out += digit;
                    if (!id.empty()) {
                        out += " id=\"";
                        appendEscapedHtml(out, id);
                        out += '"';
                    }
                    out += '>';
                    // While this count is above zero, writeText leaves abbreviations and glossary
                    // terms unmarked.
                    ++inHeading_;
                } else {
                    --inHeading_;
                    out += "</h";
                    out += digit;
                    out += ">\n";
                }
                break;
            }
            case CMARK_NODE_CODE_BLOCK: {
                std::string_view info = stringOrEmpty(cmark_node_get_fence_info(n));
                // "```{=html}" fences raw HTML; fences for other formats are left out.
                if (info.size() > 3 && info.substr(0, 2) == "{=") {
                    std::string_view format = info.substr(2);
                    format = format.substr(0, format.find('}'));
                    // The braces and the equals sign make up the 3. "{=html}" gives 4 + 3 = 7, its
                    // full length, whereas "{=html} x" or a missing brace does not add up and is
                    // written as ordinary code.
                    if (format.size() + 3 == lines::trim(info).size()) {
                        if (startsWithIgnoringCase(format, "html") && format.size() == 4 &&
                            !options.filterHTML) {
                            cr(out);
                            out += restoreMarks(literal(n));
                        }
                        break;
                    }
                }
                cr(out);
                // Only the first word of the info string names the class.
                const size_t space = info.find_first_of(" \t");
                if (space != std::string_view::npos) info = info.substr(0, space);
                out += "<pre><code";
                if (!info.empty()) {
                    out += " class=\"";
                    appendEscapedHtml(out, info);
                    out += '"';
                }
                out += '>';
                const std::string_view code = literal(n);
                // Marks are turned back into their source text before escaping, so that the
                // restored characters are escaped as well. Code without marks skips the extra
                // copy.
                if (containsMarks(code))
                    appendEscapedHtml(out, restoreMarks(code));
                else
                    appendEscapedHtml(out, code);
                out += "</code></pre>\n";
                break;
            }
            case CMARK_NODE_HTML_BLOCK: {
                const std::string_view raw = literal(n);
                const bool style =
                    (options.filterHTML || options.filterStyles) && isStyleBlock(raw);
                // A style block obeys filterStyles alone, and other HTML obeys filterHTML. So with
                // filterHTML on and filterStyles off, a style block is still written.
                if (style ? options.filterStyles : options.filterHTML) break;
                cr(out);
                if (containsMarks(raw))
                    out += restoreMarks(raw);
                else
                    out += raw;
                break;
            }
            case CMARK_NODE_CUSTOM_BLOCK:
                cr(out);
                // These strings are taken from the node as finished HTML and are not escaped.
                out += stringOrEmpty(entering ? cmark_node_get_on_enter(n)
                                              : cmark_node_get_on_exit(n));
                break;
            case CMARK_NODE_THEMATIC_BREAK:
                cr(out);
                out += "<hr />\n";
                break;
            case CMARK_NODE_PARAGRAPH: {
                const bool tight = isTightParagraph(n);
                int minLevel = 0, maxLevel = 0;
                if (entering && !tocMode_ && isTocRequest(n, &minLevel, &maxLevel)) {
                    // One table of contents, where it is first asked for; later requests
                    // are left out, as the front end leaves them.
                    if (!tocWritten_) {
                        tocWritten_ = true;
                        cr(out);
                        out += tableOfContents(minLevel, maxLevel);
                    }
                    cmark_iter_reset(it, n, CMARK_EVENT_EXIT);
                    break;
                }
                if (entering) {
                    // Must come before writeFigure, which looks at the paragraph's children and
                    // needs them in their final form.
                    resolve(it, n);
                    if (!tight && writeFigure(n, out)) {
                        cmark_iter_reset(it, n, CMARK_EVENT_EXIT);
                        break;
                    }
                    if (!tight) {
                        cr(out);
                        out += "<p>";
                    }
                } else {
                    // The link back goes inside the note's last paragraph, ahead of its end tag.
                    // Comparing nodes keeps it out of the note's earlier paragraphs.
                    if (n == backlinkParagraph_) {
                        out += ' ';
                        out += backlink_;
                    }
                    if (!tight) out += "</p>\n";
                }
                break;
            }
            case CMARK_NODE_TEXT:
                writeText(n, out);
                break;
            case CMARK_NODE_SOFTBREAK: {
                // The later lines of a math span over several lines are in the span already.
                cmark_node* next = cmark_node_next(n);
                // A following node without a literal gives an empty view, so the line end is
                // written.
                const std::string_view following = next ? literal(next) : std::string_view();
                if (!(following.size() > 1 && following[0] == kSpanMark &&
                      following[1] == span::kContinuation))
                    out += '\n';
                break;
            }
            case CMARK_NODE_LINEBREAK:
                // An entry of the table of contents stays on one line.
                out += tocMode_ ? " " : "<br />\n";
                break;
            case CMARK_NODE_CODE: {
                out += "<code>";
                // MultiMarkdown trims every space around a code span's text, not one.
                std::string_view code = literal(n);
                const size_t first = code.find_first_not_of(' ');
                // Code made of nothing but spaces is kept as it is, as there is no text to trim
                // to.
                if (first != std::string_view::npos)
                    code = code.substr(first, code.find_last_not_of(' ') + 1 - first);
                if (containsMarks(code))
                    appendEscapedHtml(out, restoreMarks(code));
                else
                    appendEscapedHtml(out, code);
                out += "</code>";
                break;
            }
            case CMARK_NODE_HTML_INLINE: {
                if (options.filterHTML) break;
                const std::string_view raw = literal(n);
                if (containsMarks(raw))
                    out += restoreMarks(raw);
                else
                    out += raw;
                break;
            }
            case CMARK_NODE_CUSTOM_INLINE:
                if (const InlineConstruct* c = doc_.construct(n)) {
                    writeConstruct(n, *c, entering, out);
                    // Citations and footnotes are written whole by writeConstruct, so their
                    // children are skipped. Glossary links and abbreviations keep theirs as the
                    // text between the tags, and need the exit event for the end tag.
                    if (entering && (c->kind == InlineConstruct::Citation ||
                                     c->kind == InlineConstruct::Footnote))
                        cmark_iter_reset(it, n, CMARK_EVENT_EXIT);
                } else {
                    out += stringOrEmpty(entering ? cmark_node_get_on_enter(n)
                                                  : cmark_node_get_on_exit(n));
                }
                break;
            case CMARK_NODE_EMPH:
            case CMARK_NODE_STRONG: {
                // "***y***" is strong emphasis around emphasis, where cmark nests them the
                // other way round.
                bool strong = type == CMARK_NODE_STRONG;
                // For "***y***" cmark gives emphasis around strong emphasis. The outer node
                // becomes strong and the inner one plain emphasis, on entering and leaving alike,
                // so the tags stay balanced. The two options below apply to the tag after this
                // exchange.
                if (strong ? isSwappedStrong(n) : isSwappedEmph(n)) strong = !strong;
                if (strong ? !options.noStrong : !options.noEmphasis)
                    out += strong ? (entering ? "<strong>" : "</strong>")
                                  : (entering ? "<em>" : "</em>");
                break;
            }
            case CMARK_NODE_LINK:
                // A count rather than a flag, because glossary links raise it too.
                inLink_ += entering ? 1 : -1;
                writeLink(n, entering, out);
                break;
            case CMARK_NODE_IMAGE:
                // A table of contents shows a picture's alternative text instead of the picture.
                if (tocMode_) {
                    std::string alt;
                    appendPlainText(alt, n);
                    appendEscapedHtml(out, alt);
                } else {
                    writeImage(n, out);
                }
                cmark_iter_reset(it, n, CMARK_EVENT_EXIT);
                break;
            case CMARK_NODE_FOOTNOTE_REFERENCE:
                // The test for entering keeps one reference from being written, and counted, a
                // second time on its exit event.
                if (!tocMode_ && entering) writeFootnoteReference(doc_.footnoteNumber(n), out);
                break;
            case CMARK_NODE_FOOTNOTE_DEFINITION:
                // Written after the body, in number order.
                cmark_iter_reset(it, n, CMARK_EVENT_EXIT);
                break;
            default:
                // The table extension's node types get their values at run time, so they cannot be
                // case labels. The comparison with CMARK_NODE_NONE keeps an unset type from
                // matching.
                if (type == tables.table && tables.table != CMARK_NODE_NONE) {
                    if (entering)
                        openTable(n, out);
                    else
                        closeTable(out);
                } else if (type == tables.row && tables.row != CMARK_NODE_NONE) {
                    if (entering) {
                        // A row that gives no output is left out together with its end tag,
                        // because the exit event is skipped too.
                        if (!enterRow(n, out)) cmark_iter_reset(it, n, CMARK_EVENT_EXIT);
                    } else {
                        out += "</tr>\n";
                    }
                } else if (type == tables.cell && tables.cell != CMARK_NODE_NONE) {
                    if (entering) {
                        if (enterCell(n, out))
                            resolve(it, n);
                        else
                            cmark_iter_reset(it, n, CMARK_EVENT_EXIT);
                    } else {
                        // headerRow_ still holds what enterRow found for this row, so the end tag
                        // matches the start tag.
                        out += headerRow_ ? "</th>\n" : "</td>\n";
                    }
                }
                break;
        }
    }
    cmark_iter_free(it);
}

// Call this on the leaf's enter event, before its children are visited. Quote pairing starts
// afresh with each leaf, so an unclosed double quote in one paragraph does not affect the next.
void HtmlWriter::resolve(cmark_iter* it, cmark_node* leaf) {
    openDoubles_ = 0;
    // The iterator has looked ahead into the children the reading may have replaced.
    if (doc_.resolveLeaf(leaf)) cmark_iter_reset(it, leaf, CMARK_EVENT_ENTER);
}

void HtmlWriter::writeText(cmark_node* text, std::string& out) {
    std::string_view s = literal(text);
    std::string straight;
    // The curly quotes begin with the byte E2 in UTF-8. A text without that byte has none, and the
    // look at its neighbours is saved.
    if (doc_.quotes().smartPunctuation && std::memchr(s.data(), '\xE2', s.size())) {
        cmark_node* prev = cmark_node_previous(text);
        QuoteContext context;
        context.afterCode = prev && cmark_node_get_type(prev) == CMARK_NODE_CODE;
        // A quote at the start of this text counts as opening when nothing precedes it, or when
        // the text before ends with an opening bracket or an opening curly quote.
        context.opensBefore = !prev;
        if (prev && cmark_node_get_type(prev) == CMARK_NODE_TEXT) {
            const std::string_view before = literal(prev);
            context.opensBefore = before.ends_with('(') || before.ends_with('[') ||
                                  before.ends_with('{') || before.ends_with("\xE2\x80\x9C") ||
                                  before.ends_with("\xE2\x80\x98");
        }
        // A text cut where bracketed syntax was read: a quote's partner may be in the next.
        std::string tail;
        // At most 32 bytes are gathered, across adjacent text nodes only; another kind of node
        // ends the look ahead.
        for (cmark_node* n = cmark_node_next(text);
             n && cmark_node_get_type(n) == CMARK_NODE_TEXT && tail.size() < 32;
             n = cmark_node_next(n))
            tail += literal(n).substr(0, 32 - tail.size());
        context.tail = tail;
        // From here on s may point into straight, which is why that string is declared outside
        // this block. openDoubles_ carries the pairing on from one text node of a leaf to the
        // next.
        if (straightenQuotes(s, context, &openDoubles_, &straight)) s = straight;
    }
    if (!doc_.textNeedsScan() && !obfuscating_) {
        appendEscapedHtml(out, s, doc_.quotes());
        return;
    }
    TextStyle style;
    style.quotes = &doc_.quotes();
    style.scripts = !doc_.options().compatibility;
    // Defined words are marked in running text: not in headings, notes or links.
    const bool words = !tocMode_ && !inAbbreviation_ && !inHeading_ && !inNote_;
    // A null list turns the search for that kind of word off.
    style.abbreviations = words ? &doc_.abbreviations().words : nullptr;
    // Glossary terms become links, so they are also left alone inside a link, and in the texts of
    // the note lists. Abbreviations are still marked in both places.
    style.glossaryTerms = words && !inLink_ && !inNoteList_ ? &doc_.glossaryWords() : nullptr;
    // The writer itself is passed along to provide open and close, which write the tags around a
    // defined word.
    style.words = this;
    style.obfuscate = obfuscating_ > 0;
    appendInlineText(out, s, style);
}

void HtmlWriter::writeLink(cmark_node* link, bool entering, std::string& out) {
    if (tocMode_) return;
    const std::string_view raw = stringOrEmpty(cmark_node_get_url(link));
    const std::string url = plainText(raw);
    const bool mailto = doc_.options().obfuscate && isMailto(url);
    if (!entering) {
        out += "</a>";
        if (mailto) --obfuscating_;
        return;
    }
    out += "<a href=\"";
    if (isReferenceMark(url)) {
        // Its definition has no attributes, and its title is the mark's.
        out += url;
        out += '"';
        // The title's mark is the address's mark with its last character exchanged for
        // kTitleMarkEnd, which lets both be traced to the same reference.
        out += std::string_view(url).substr(0, url.size() - 1);
        out += kTitleMarkEnd;
        out += '>';
        return;
    }
    if (mailto)
        appendObfuscated(out, isScriptAddress(url) ? std::string() : url);
    else
        appendLinkAddress(out, raw);
    out += '"';
    std::string title(stringOrEmpty(cmark_node_get_title(link)));
    std::string clean;
    // The title doubles as the key to the link's definition. When one is found, the cleaned title
    // replaces it, so that the key does not show in the output.
    const LinkDefinition* definition = doc_.linkDefinition(title, &clean);
    if (definition) title = std::move(clean);
    appendLinkTitle(out, title);
    if (definition) appendAttributes(out, *definition, {"href", "title"});
    out += '>';
    // Raised only once the start tag is complete, so it governs the link's text; the end tag
    // lowers it again.
    if (mailto) ++obfuscating_;
}

// The address of a link given as a mark (Options::markReferences), which no text holds.
bool HtmlWriter::isReferenceMark(std::string_view url) const {
    return doc_.options().markReferences && !url.empty() && url[0] == kReferenceMark &&
           url.back() == kAddressMarkEnd;
}

void HtmlWriter::writeFootnoteReference(int number, std::string& out) {
    const std::string& id = doc_.footnoteId(number);
    // Without an id there is nothing to point at, so nothing is written and the count does not
    // move.
    if (id.empty()) return;
    // The note links back to the first reference only, the one that carries the id.
    const bool first = ++countOf(referenceCounts_, number) == 1;
    out += "<a href=\"#fn:";
    out += id;
    if (first) {
        out += "\" id=\"fnref:";
        out += id;
    }
    out += "\" title=\"";
    out += doc_.noteTitles().seeFootnote;
    out += "\" class=\"footnote\">";
    // With this option the id stands in for the number as the visible text.
    if (doc_.options().markFootnotes)
        out += id;
    else
        out += std::to_string(number);
    out += "</a>";
}

void HtmlWriter::writeConstruct(cmark_node* node, const InlineConstruct& c, bool entering,
                                std::string& out) {
    Q_UNUSED(node);
    switch (c.kind) {
        case InlineConstruct::Footnote:
            if (!tocMode_ && entering) writeFootnoteReference(c.number, out);
            break;
        case InlineConstruct::Citation: {
            // A citation that is only to be listed leaves no trace in the running text.
            if (tocMode_ || !entering || c.listedOnly) break;
            const std::string n = std::to_string(c.number);
            out += "<a href=\"#cn:" + n + '"';
            // Only the first citation of a source carries the id, which keeps ids unique and gives
            // the link back its target.
            if (++countOf(citationCounts_, c.number) == 1) out += " id=\"cnref:" + n + '"';
            out += " title=\"";
            out += doc_.noteTitles().seeCitation;
            out += "\" class=\"citation\">(";
            // A locator "p. 4" on source 2 reads "(p. 4, 2)"; without one it is "(2)".
            if (!c.locator.empty()) {
                appendEscapedHtml(out, c.locator, doc_.quotes());
                out += ", ";
            }
            out += n + ")</a>";
            break;
        }
        case InlineConstruct::Glossary:
            if (tocMode_) break;
            inLink_ += entering ? 1 : -1;
            if (entering)
                openGlossaryLink(c.number, out);
            else
                out += "</a>";
            break;
        case InlineConstruct::Abbreviation:
            if (entering) {
                // Counted in a table of contents as well, so that the exit always finds a matching
                // entry. While it is above zero, writeText does not mark defined words within the
                // abbreviation again.
                ++inAbbreviation_;
                if (!tocMode_) openAbbreviation(c.word, c.title, out);
            } else {
                --inAbbreviation_;
                if (!tocMode_) closeAbbreviation(out);
            }
            break;
    }
}

// The number must be the entry's place in the list, counted from 1, because writeNoteList builds
// the matching "gn:" ids from that place.
void HtmlWriter::openGlossaryLink(int number, std::string& out) {
    const std::string n = std::to_string(number);
    out += "<a href=\"#gn:" + n + '"';
    if (++countOf(glossaryCounts_, number) == 1) out += " id=\"gnref:" + n + '"';
    out += " title=\"";
    out += doc_.noteTitles().seeGlossary;
    out += "\" class=\"glossary\">";
}

void HtmlWriter::openAbbreviation(int word, std::string_view full, std::string& out) {
    // The first use is written out: "full text (<abbr>abbr</abbr>)".
    abbreviationFirst_ = word >= 0 && !countOf(abbreviationUses_, word)++;
    if (abbreviationFirst_) {
        appendEscapedHtml(out, full, doc_.quotes());
        out += " (";
    }
    out += "<abbr title=\"";
    appendEscapedHtml(out, full);
    out += "\">";
}

void HtmlWriter::closeAbbreviation(std::string& out) {
    out += "</abbr>";
    // The flag carries the open bracket from openAbbreviation to here. There is only one, so an
    // abbreviation has to be closed before the next is opened.
    if (abbreviationFirst_) out += ')';
    abbreviationFirst_ = false;
}

void HtmlWriter::open(std::string& out, Kind kind, int index) {
    if (kind == Abbreviation)
        openAbbreviation(index, doc_.abbreviations().fulls[size_t(index)], out);
    else
        openGlossaryLink(doc_.useGlossary(doc_.glossaryForWord(index)), out);
}

void HtmlWriter::close(std::string& out, Kind kind, int) {
    if (kind == Abbreviation)
        closeAbbreviation(out);
    else
        out += "</a>";
}

namespace {

// The link from a note back to the first reference to it: the arrow in its text form (so that
// no emoji stands in for it).
std::string backlinkTo(std::string_view target, std::string_view cls, std::string_view title) {
    std::string out = "<a href=\"#";
    out += target;
    out += "\" title=\"";
    out += title;
    out += "\" class=\"";
    out += cls;
    out += "\">&#160;&#8617;&#xfe0e;</a>";
    return out;
}

// The note's last paragraph of its own, which takes the back-link; null when it has none (a
// note that ends in a list keeps the link in the paragraph before it).
cmark_node* lastParagraph(cmark_node* note) {
    for (cmark_node* c = note ? cmark_node_last_child(note) : nullptr; c;
         c = cmark_node_previous(c))
        if (cmark_node_get_type(c) == CMARK_NODE_PARAGRAPH) return c;
    return nullptr;
}

}  // namespace

// Notes are walked in number order, each with its link back prepared beforehand for the walk to
// place. The offsets kept in notes_ are byte positions in out, so they hold only while nothing is
// inserted before them.
void HtmlWriter::writeFootnotes(std::string& out) {
    // Taken before finishFootnotes, so that it can be told apart from the total recorded at the
    // end.
    notes_.inBody = doc_.footnotes().size();
    notes_.bodyEnd = out.size();
    doc_.finishFootnotes();
    // A reference, not a copy: the loop reads the size afresh each time and so reaches notes that
    // are added while an earlier one is walked.
    const std::vector<cmark_node*>& notes = doc_.footnotes();
    if (notes.empty()) return;
    cr(out);
    out += "\n<div class=\"footnotes\">\n<hr />\n<ol>\n\n";
    notes_.itemsBegin = out.size();
    // A note's own references may number further notes; they follow.
    for (size_t i = 0; i < notes.size(); ++i) {
        const std::string& id = doc_.footnoteId(int(i + 1));
        // The target is the id that writeFootnoteReference puts on the first reference to this
        // note.
        backlink_ = backlinkTo("fnref:" + id, "reversefootnote", doc_.noteTitles().returnToBody);
        backlinkParagraph_ = lastParagraph(notes[i]);
        out += "<li id=\"fn:";
        out += id;
        out += "\">\n";
        ++inNote_;
        walk(notes[i], out, true);
        --inNote_;
        // With no paragraph to hold it, the link back gets one of its own after the note's
        // content.
        if (!backlinkParagraph_) {
            cr(out);
            out += "<p>" + backlink_ + "</p>\n";
        }
        cr(out);
        out += "</li>\n\n";
    }
    // Cleared so that later walks do not compare against a paragraph whose link is already
    // written.
    backlinkParagraph_ = nullptr;
    notes_.itemsEnd = out.size();
    notes_.total = notes.size();
    out += "</ol>\n</div>\n";
}

// Writes the citations or the glossary entries that were used, numbered by their order of use. As
// with the footnotes, the list is held by reference and its size is read on each turn, so entries
// added during a walk are still reached.
void HtmlWriter::writeNoteList(bool glossary, std::string& out) {
    const std::vector<size_t>& used = glossary ? doc_.glossaryUsed() : doc_.citationsUsed();
    if (used.empty()) return;
    const char* prefix = glossary ? "gn" : "cn";
    cr(out);
    out += glossary ? "\n<div class=\"glossary\">\n<hr />\n<ol>\n\n"
                    : "\n<div class=\"citations\">\n<hr />\n<ol>\n\n";
    // Keeps writeText from marking glossary terms inside these texts.
    ++inNoteList_;
    for (size_t i = 0; i < used.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        // May be null. Then no walk takes place, lastParagraph gives null too, and the item holds
        // just the link back, after the term in a glossary.
        cmark_node* root = doc_.definitionDocument(glossary, used[i]);
        backlink_ = backlinkTo(std::string(prefix) + "ref:" + n,
                               glossary ? "reverseglossary" : "reversecitation",
                               doc_.noteTitles().returnToBody);
        backlinkParagraph_ = lastParagraph(root);
        out += "<li id=\"";
        out += prefix;
        out += ':' + n + "\">\n";
        // A glossary entry starts with its term, ahead of the definition's paragraphs.
        if (glossary) {
            appendEscapedHtml(out, plainText(doc_.source().glossary[used[i]].key));
            out += ":\n";
        }
        if (root) walk(root, out, true);
        if (!backlinkParagraph_) {
            cr(out);
            out += "<p>" + backlink_ + "</p>\n";
        }
        cr(out);
        out += "</li>\n\n";
    }
    --inNoteList_;
    backlinkParagraph_ = nullptr;
    out += "</ol>\n</div>\n";
}

// Writes an item's start and returns true when it has written the whole item, so that the caller
// skips the rest. On false the walk writes the content and exitListItem the end tag.
bool HtmlWriter::enterListItem(cmark_node* item, std::string& out) {
    cmark_node* list = cmark_node_parent(item);
    // Only the innermost frame counts. An ordinary list nested in a definition has no frame of its
    // own, and its items are recognised by their different parent.
    if (lists_.empty() || lists_.back().list != list) {
        cr(out);
        out += "<li>";
        return false;
    }
    ListFrame& frame = lists_.back();
    const DefinitionItem* definition = doc_.definitionItem(item);
    const char wanted = definition ? 'd' : 'l';
    // Definitions and ordinary items can share one cmark list, so a change of kind closes one HTML
    // list and opens the other. Two definition items followed by an ordinary one give a dl, its
    // end tag, then an ol. For the first item open is 0 and nothing is closed.
    if (frame.open != wanted) {
        cr(out);
        if (frame.open == 'd') out += "</dl>\n";
        if (frame.open == 'l')
            out += cmark_node_get_list_type(list) == CMARK_BULLET_LIST ? "</ul>\n" : "</ol>\n";
        if (wanted == 'd') {
            out += "<dl>\n";
        } else if (cmark_node_get_list_type(list) == CMARK_BULLET_LIST) {
            out += "<ul>\n";
        } else {
            out += "<ol>\n";
        }
        frame.open = wanted;
        frame.afterDefinition = false;
    }
    if (!definition) {
        cr(out);
        out += "<li>";
        return false;
    }
    cmark_node* first = cmark_node_first_child(item);
    const bool oneParagraph = first && first == cmark_node_last_child(item) &&
                              cmark_node_get_type(first) == CMARK_NODE_PARAGRAPH;
    cr(out);
    if (definition->term) {
        // A blank line sets a new group of terms apart from the definition before it; several
        // terms in a row stay together.
        if (frame.afterDefinition) out += '\n';
        frame.afterDefinition = false;
        out += "<dt>";
        if (first && cmark_node_get_type(first) == CMARK_NODE_PARAGRAPH) out += inlineHtml(first);
        out += "</dt>\n";
        return true;
    }
    frame.afterDefinition = true;
    // A definition that follows a blank line, or that holds more than one block, goes through the
    // walk instead and keeps its paragraph tags.
    if (oneParagraph && !definition->loose) {
        out += "<dd>";
        out += inlineHtml(first);
        out += "</dd>\n";
        return true;
    }
    out += "<dd>\n";
    return false;
}

// Terms and one-paragraph definitions never arrive here, as enterListItem finished them and their
// exit was skipped. A definition item seen here is therefore an open dd.
void HtmlWriter::exitListItem(cmark_node* item, std::string& out) {
    if (!lists_.empty() && lists_.back().list == cmark_node_parent(item) &&
        doc_.definitionItem(item)) {
        cr(out);
        out += "</dd>\n";
        return;
    }
    out += "</li>\n";
}

void HtmlWriter::writeCaption(cmark_node* container, std::string& out) {
    // The brackets are taken off after rendering, so "[Sales *2*]" loses them while the emphasis
    // inside is kept.
    std::string text = inlineHtml(container);
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    out += "<caption style=\"caption-side: bottom;\">";
    out += text;
    out += "</caption>\n";
}

void HtmlWriter::openTable(cmark_node* table, std::string& out) {
    cr(out);
    columns_ = cmark_gfm_extensions_get_table_columns(table);
    alignments_ = cmark_gfm_extensions_get_table_alignments(table);
    // layout_ and captionRow_ have to be set before findRowSpans, which reads both.
    layout_ = doc_.tableLayout(table);
    headOpen_ = bodyOpen_ = bodyBreak_ = false;
    captionRow_ = doc_.captionRow(table);
    findRowSpans(table);
    // "[Caption][label]" names the table.
    const std::string label = layout_ ? labelFromText(plainText(layout_->label)) : std::string();
    if (label.empty()) {
        out += "<table>\n";
    } else {
        out += "<table id=\"";
        appendEscapedHtml(out, label);
        out += "\">\n";
    }
    // HTML wants the caption first in the table, wherever its row stands in the source. enterRow
    // leaves that row out later.
    if (captionRow_) writeCaption(cmark_node_first_child(captionRow_), out);
    out += "<colgroup>\n";
    for (uint16_t i = 0; i < columns_; ++i) {
        out += "<col";
        if (alignments_) appendAlignStyle(out, alignments_[i]);
        // The list of extended columns may be shorter than the table is wide.
        if (layout_ && i < layout_->extendedColumns.size() && layout_->extendedColumns[i])
            out += " class=\"extended\"";
        out += "/>\n";
    }
    out += "</colgroup>\n\n";
}

// Sets the state that enterCell and the end tags rely on, and returns false for rows that give no
// output: the caption's row and breaks between bodies.
bool HtmlWriter::enterRow(cmark_node* row, std::string& out) {
    rowLayout_ = nullptr;
    cell_ = 0;
    if (row == captionRow_) return false;
    const bool first = row == cmark_node_first_child(cmark_node_parent(row));
    // The first row's layout is kept with the table's, and it may turn what cmark reads as the
    // header into a body row.
    if (first && layout_) {
        rowLayout_ = &layout_->first;
        headerRow_ = !layout_->firstIsBody;
    } else if (first) {
        headerRow_ = cmark_gfm_extensions_get_table_row_is_header(row);
    } else {
        rowLayout_ = doc_.rowLayout(row);
        headerRow_ = rowLayout_ && rowLayout_->kind == TableRowLayout::Header;
    }
    if (rowLayout_ && rowLayout_->kind == TableRowLayout::BodyBreak) {
        // Only remembered here. The new body is opened by the next body row, so a break before the
        // first body row or after the last one leaves no empty body.
        bodyBreak_ = true;
        return false;
    }
    if (headerRow_) {
        if (!headOpen_) out += "<thead>\n";
        headOpen_ = true;
    } else {
        if (headOpen_) out += "</thead>\n\n";
        headOpen_ = false;
        if (!bodyOpen_)
            out += "<tbody>\n";
        else if (bodyBreak_)
            out += "</tbody>\n\n<tbody>\n";
        bodyOpen_ = true;
        bodyBreak_ = false;
    }
    out += "<tr>\n";
    return true;
}

bool HtmlWriter::enterCell(cmark_node* cell, std::string& out) {
    // Counted for left-out cells as well, so that the index stays equal to the column for the
    // spans and alignments.
    const uint16_t index = cell_++;
    uint16_t span = 1;
    if (rowLayout_) {
        if (rowLayout_->kind == TableRowLayout::BodyBreak ||
            rowLayout_->kind == TableRowLayout::Caption || index >= rowLayout_->cells)
            return false;
        // A span of 0 marks a cell taken over by the one to its left. Spans of 2, 0, 1 give a cell
        // two columns wide, nothing, and a plain cell that still takes the third column's
        // alignment.
        span = rowLayout_->spans.empty() ? 1 : rowLayout_->spans[index];
        if (span == 0) return false;
    }
    if (spannedOver_.count(cell)) return false;
    out += headerRow_ ? "\t<th" : "\t<td";
    if (alignments_ && index < columns_) appendAlignStyle(out, alignments_[index]);
    if (span > 1) {
        out += " colspan=\"";
        out += std::to_string(span);
        out += '"';
    }
    if (const auto rows = rowSpans_.find(cell); rows != rowSpans_.end()) {
        out += " rowspan=\"";
        out += std::to_string(rows->second);
        out += '"';
    }
    out += '>';
    return true;
}

namespace {
bool isDittoCell(cmark_node* cell) {
    cmark_node* text = cmark_node_first_child(cell);
    return text && text == cmark_node_last_child(cell) &&
           cmark_node_get_type(text) == CMARK_NODE_TEXT && literal(text) == "^^";
}
}  // namespace

// Runs over the whole table before its rows are written, because a cell's start tag must state how
// many rows it covers while those rows are still to come.
void HtmlWriter::findRowSpans(cmark_node* table) {
    rowSpans_.clear();
    spannedOver_.clear();
    // By column: the cell that starts there in the rows above, within one head or body.
    std::vector<cmark_node*> above;
    int section = -1;  // 1 in the head, 0 in a body
    for (cmark_node* row = cmark_node_first_child(table); row; row = cmark_node_next(row)) {
        if (row == captionRow_) continue;
        const TableRowLayout* layout = nullptr;
        bool header = false;
        if (row == cmark_node_first_child(table) && layout_) {
            layout = &layout_->first;
            header = !layout_->firstIsBody;
        } else if (row == cmark_node_first_child(table)) {
            header = cmark_gfm_extensions_get_table_row_is_header(row);
        } else {
            layout = doc_.rowLayout(row);
            header = layout && layout->kind == TableRowLayout::Header;
        }
        if (layout && (layout->kind == TableRowLayout::BodyBreak ||
                       layout->kind == TableRowLayout::Caption)) {
            above.clear();
            continue;
        }
        // Moving between head and body forgets the cells above, so a "^^" in the first body row is
        // not joined to a header cell and stays as text.
        if (int(header) != section) above.clear();
        section = int(header);
        size_t column = 0;
        uint16_t index = 0;
        for (cmark_node* cell = cmark_node_first_child(row); cell; cell = cmark_node_next(cell)) {
            const uint16_t i = index++;
            if (layout && i >= layout->cells) break;
            const uint16_t span = layout && !layout->spans.empty() ? layout->spans[i] : 1;
            if (span == 0) continue;
            if (isDittoCell(cell) && column < above.size() && above[column]) {
                // The count starts at 1 for the cell itself and each "^^" below adds one: a cell
                // with two of them under it ends at 3. above keeps pointing to the top cell, so
                // the second finds the same one.
                auto [entry, added] = rowSpans_.try_emplace(above[column], 1);
                ++entry->second;
                spannedOver_.insert(cell);
            } else {
                if (above.size() < column + span) above.resize(column + span, nullptr);
                above[column] = cell;
                // Only the column where a wide cell starts refers to it. A "^^" under one of its
                // other columns finds null and is written as text.
                for (size_t c = column + 1; c < column + span; ++c) above[c] = nullptr;
            }
            column += span;
        }
    }
}

// Ends whatever part is open and drops the layouts and span maps, whose nodes belong to this table
// only. One set of members is enough, because tables do not nest.
void HtmlWriter::closeTable(std::string& out) {
    if (headOpen_) out += "</thead>\n\n";
    if (bodyOpen_) out += "</tbody>\n";
    out += "</table>\n";
    headOpen_ = bodyOpen_ = bodyBreak_ = false;
    layout_ = nullptr;
    rowLayout_ = nullptr;
    rowSpans_.clear();
    spannedOver_.clear();
}

// Turns a paragraph that holds just one image into a figure and returns true, upon which the
// caller leaves the paragraph out. On false nothing has been written.
bool HtmlWriter::writeFigure(cmark_node* paragraph, std::string& out) {
    if (!doc_.options().figures || tocMode_) return false;
    cmark_node* image = cmark_node_first_child(paragraph);
    if (!image || image != cmark_node_last_child(paragraph) ||
        cmark_node_get_type(image) != CMARK_NODE_IMAGE)
        return false;
    // A picture without alt text is a figure, without a caption, when it has attributes.
    const bool caption = cmark_node_first_child(image) != nullptr;
    if (!caption) {
        std::string clean;
        const LinkDefinition* definition =
            doc_.linkDefinition(std::string(stringOrEmpty(cmark_node_get_title(image))), &clean);
        if (!definition || definition->attributes.empty()) return false;
    }
    cr(out);
    out += "<figure>\n";
    writeImage(image, out);
    if (caption) {
        out += "\n<figcaption>";
        // The image's children serve twice: here with their markup as the caption, and in
        // writeImage as plain text for alt.
        out += inlineHtml(image);
        out += "</figcaption>";
    }
    out += "\n</figure>\n";
    return true;
}

void HtmlWriter::writeImage(cmark_node* image, std::string& out) {
    const std::string_view raw = stringOrEmpty(cmark_node_get_url(image));
    const std::string src = plainText(raw);
    const bool marked = isReferenceMark(src);
    out += "<img src=\"";
    if (marked)
        out += src;
    else
        appendLinkAddress(out, raw);
    out += "\" alt=\"";
    std::string alt;
    appendPlainText(alt, image);
    appendEscapedHtml(out, alt);
    out += '"';
    std::string title(stringOrEmpty(cmark_node_get_title(image)));
    std::string clean;
    const LinkDefinition* definition = doc_.linkDefinition(title, &clean);
    if (definition) {
        title = std::move(clean);
        // The id written among the attributes, else the one made from the label.
        std::string id;
        // The loop does not stop at a match, so the last of several ids is the one used.
        for (const auto& [name, value] : definition->attributes)
            if (name == "id") id = plainText(value);
        if (id.empty()) id = labelFromText(plainText(definition->label));
        if (!id.empty()) {
            out += " id=\"";
            appendEscapedHtml(out, id);
            out += '"';
        }
    }
    // As for links, a marked image takes its title from the mark, with the end character
    // exchanged.
    if (marked) {
        out += src.substr(0, src.size() - 1);
        out += kTitleMarkEnd;
    } else {
        appendLinkTitle(out, title);
    }
    // These four are settled above. Naming them here keeps the definition from writing one of them
    // a second time.
    if (definition) appendAttributes(out, *definition, {"src", "alt", "title", "id"});
    out += " />";
}

void appendLinkAddress(std::string& out, std::string_view url) {
    const std::string plain = plainText(url);
    // The address is tested in decoded form. One that runs script is left out, so the attribute
    // around it stays empty while the element remains.
    if (!isScriptAddress(plain)) appendEscapedHref(out, plain);
}

void appendLinkTitle(std::string& out, std::string_view title) {
    const std::string plain = plainText(title);
    // An empty title gives no attribute at all.
    if (plain.empty()) return;
    out += " title=\"";
    appendEscapedHtml(out, plain);
    out += '"';
}

}  // namespace mmd::detail
