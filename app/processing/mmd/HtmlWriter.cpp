#include "app/processing/mmd/HtmlWriter.h"

#include <cmark-gfm-core-extensions.h>

#include <cstdlib>

#include "app/processing/Metadata.h"

namespace mmd::detail {
namespace {

void cr(std::string& out) {
    if (!out.empty() && out.back() != '\n') out += '\n';
}

std::string_view literal(cmark_node* n) {
    const char* s = cmark_node_get_literal(n);
    return s ? std::string_view(s) : std::string_view();
}

std::string_view stringOrEmpty(const char* s) {
    return s ? std::string_view(s) : std::string_view();
}

bool isTightParagraph(cmark_node* paragraph) {
    cmark_node* item = cmark_node_parent(paragraph);
    if (!item || cmark_node_get_type(item) != CMARK_NODE_ITEM) return false;
    cmark_node* list = cmark_node_parent(item);
    return list && cmark_node_get_type(list) == CMARK_NODE_LIST && cmark_node_get_list_tight(list);
}

bool hasLineBreak(cmark_node* container) {
    for (cmark_node* c = cmark_node_first_child(container); c; c = cmark_node_next(c)) {
        const cmark_node_type t = cmark_node_get_type(c);
        if (t == CMARK_NODE_SOFTBREAK || t == CMARK_NODE_LINEBREAK) return true;
    }
    return false;
}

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
    if (!title.isNull()) {
        out += "\t<title>";
        appendEscapedHtml(out, utf8(title.trimmed()));
        out += "</title>\n";
    }
    const QSet<QString>& skip = MultiMarkdown::mmdHeadHTMLFragmentSkipKeys();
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
    std::string out;
    out.reserve(doc_.source().body.size() + doc_.source().body.size() / 4 + 64);
    referenceCounts_.assign(doc_.footnotes().size() + 1, 0);
    walk(doc_.root(), out, true);
    writeFootnotes(out);
    return out;
}

std::string HtmlWriter::inlineHtml(cmark_node* node) {
    std::string out;
    walk(node, out, true);
    return out;
}

std::string HtmlWriter::tableOfContents() {
    std::string list;
    std::vector<int> levels;  // the level of each open list
    tocMode_ = true;
    cmark_iter* it = cmark_iter_new(doc_.root());
    cmark_event_type ev;
    while ((ev = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
        if (ev != CMARK_EVENT_ENTER) continue;
        cmark_node* n = cmark_iter_get_node(it);
        const cmark_node_type type = cmark_node_get_type(n);
        if (type == CMARK_NODE_FOOTNOTE_DEFINITION) break;  // they all stand at the end
        if (type != CMARK_NODE_HEADING) {
            if (type == CMARK_NODE_PARAGRAPH || type == CMARK_NODE_CODE_BLOCK ||
                type == CMARK_NODE_HTML_BLOCK)
                cmark_iter_reset(it, n, CMARK_EVENT_EXIT);
            continue;
        }
        const int level = doc_.headingLevel(n);
        const std::string& id = doc_.headingId(n);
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
        }
        list += "<li><a href=\"#";
        appendEscapedHtml(list, id);
        list += "\">";
        walk(n, list, true);
        list += "</a>";
        cmark_iter_reset(it, n, CMARK_EVENT_EXIT);
    }
    cmark_iter_free(it);
    tocMode_ = false;
    if (levels.empty()) return std::string();
    list += "</li>\n";
    while (levels.size() > 1) {
        list += "</ul>\n</li>\n";
        levels.pop_back();
    }
    list += "</ul>\n";
    return "<div class=\"TOC\">\n\n" + list + "</div>\n";
}

void HtmlWriter::walk(cmark_node* root, std::string& out, bool skipRoot) {
    const TableTypes& tables = doc_.tableTypes();
    const QuoteStyle& quotes = doc_.quotes();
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
                    cr(out);
                    out += "<li>";
                } else {
                    out += "</li>\n";
                }
                break;
            case CMARK_NODE_HEADING: {
                const char digit = char('0' + doc_.headingLevel(n));
                if (entering) {
                    const std::string& id = doc_.headingId(n);
                    cr(out);
                    out += "<h";
                    out += digit;
                    if (!id.empty()) {
                        out += " id=\"";
                        appendEscapedHtml(out, id);
                        out += '"';
                    }
                    out += '>';
                } else {
                    out += "</h";
                    out += digit;
                    out += ">\n";
                }
                break;
            }
            case CMARK_NODE_CODE_BLOCK: {
                cr(out);
                std::string_view info = stringOrEmpty(cmark_node_get_fence_info(n));
                const size_t space = info.find_first_of(" \t");
                if (space != std::string_view::npos) info = info.substr(0, space);
                out += "<pre><code";
                if (!info.empty()) {
                    out += " class=\"";
                    appendEscapedHtml(out, info);
                    out += '"';
                }
                out += '>';
                appendEscapedHtml(out, literal(n));
                out += "</code></pre>\n";
                break;
            }
            case CMARK_NODE_HTML_BLOCK: {
                cr(out);
                const std::string_view raw = literal(n);
                if (containsLabelMark(raw))
                    out += restoreLabels(raw);
                else
                    out += raw;
                break;
            }
            case CMARK_NODE_CUSTOM_BLOCK:
                cr(out);
                out += stringOrEmpty(entering ? cmark_node_get_on_enter(n)
                                              : cmark_node_get_on_exit(n));
                break;
            case CMARK_NODE_THEMATIC_BREAK:
                cr(out);
                out += "<hr />\n";
                break;
            case CMARK_NODE_PARAGRAPH: {
                const bool tight = isTightParagraph(n);
                if (entering) {
                    if (isCaptionBefore(n) || (!tight && writeFigure(n, out))) {
                        cmark_iter_reset(it, n, CMARK_EVENT_EXIT);
                        break;
                    }
                    if (!tight) {
                        cr(out);
                        out += "<p>";
                    }
                } else {
                    if (n == backlinkParagraph_) out += backlink_;
                    if (!tight) out += "</p>\n";
                }
                break;
            }
            case CMARK_NODE_TEXT:
                appendEscapedHtml(out, literal(n), quotes);
                break;
            case CMARK_NODE_SOFTBREAK:
                out += '\n';
                break;
            case CMARK_NODE_LINEBREAK:
                out += tocMode_ ? " " : "<br />\n";
                break;
            case CMARK_NODE_CODE:
                out += "<code>";
                appendEscapedHtml(out, literal(n));
                out += "</code>";
                break;
            case CMARK_NODE_HTML_INLINE: {
                const std::string_view raw = literal(n);
                if (containsLabelMark(raw))
                    out += restoreLabels(raw);
                else
                    out += raw;
                break;
            }
            case CMARK_NODE_CUSTOM_INLINE:
                out += stringOrEmpty(entering ? cmark_node_get_on_enter(n)
                                              : cmark_node_get_on_exit(n));
                break;
            case CMARK_NODE_EMPH:
                out += entering ? "<em>" : "</em>";
                break;
            case CMARK_NODE_STRONG:
                out += entering ? "<strong>" : "</strong>";
                break;
            case CMARK_NODE_LINK:
                if (tocMode_) break;
                if (entering) {
                    out += "<a href=\"";
                    appendEscapedHref(out, stringOrEmpty(cmark_node_get_url(n)));
                    out += '"';
                    const std::string_view title = stringOrEmpty(cmark_node_get_title(n));
                    if (!title.empty()) {
                        out += " title=\"";
                        appendEscapedHtml(out, title);
                        out += '"';
                    }
                    out += '>';
                } else {
                    out += "</a>";
                }
                break;
            case CMARK_NODE_IMAGE:
                if (tocMode_) {
                    std::string alt;
                    appendPlainText(alt, n);
                    appendEscapedHtml(out, alt);
                } else {
                    writeImage(n, out);
                }
                cmark_iter_reset(it, n, CMARK_EVENT_EXIT);
                break;
            case CMARK_NODE_FOOTNOTE_REFERENCE: {
                if (tocMode_ || !entering) break;
                const int number = std::atoi(std::string(literal(n)).c_str());
                const std::string& id = doc_.footnoteId(number);
                if (id.empty()) break;
                int& count = referenceCounts_[size_t(number)];
                ++count;
                out += "<a href=\"#fn:";
                out += id;
                out += "\" id=\"fnref";
                if (count > 1) out += std::to_string(count);
                out += ':';
                out += id;
                out += "\" title=\"see footnote\" class=\"footnote\">";
                out += std::to_string(number);
                out += "</a>";
                break;
            }
            case CMARK_NODE_FOOTNOTE_DEFINITION:
                // Written after the body, in number order.
                cmark_iter_reset(it, n, CMARK_EVENT_EXIT);
                break;
            default:
                if (type == tables.table && tables.table != CMARK_NODE_NONE) {
                    if (entering) {
                        openTable(n, out);
                    } else {
                        if (bodyOpen_) out += "</tbody>\n";
                        out += "</table>\n";
                        bodyOpen_ = false;
                    }
                } else if (type == tables.row && tables.row != CMARK_NODE_NONE) {
                    if (entering) {
                        if (n == captionRow_) {
                            cmark_iter_reset(it, n, CMARK_EVENT_EXIT);
                            break;
                        }
                        headerRow_ = cmark_gfm_extensions_get_table_row_is_header(n);
                        column_ = 0;
                        if (headerRow_) {
                            out += "<thead>\n";
                        } else if (!bodyOpen_) {
                            out += "<tbody>\n";
                            bodyOpen_ = true;
                        }
                        out += "<tr>\n";
                    } else {
                        out += "</tr>\n";
                        if (headerRow_) out += "</thead>\n\n";
                        headerRow_ = false;
                    }
                } else if (type == tables.cell && tables.cell != CMARK_NODE_NONE) {
                    const char* tag = headerRow_ ? "th" : "td";
                    if (entering) {
                        out += "\t<";
                        out += tag;
                        if (alignments_ && column_ < columns_)
                            appendAlignStyle(out, alignments_[column_]);
                        out += '>';
                    } else {
                        out += "</";
                        out += tag;
                        out += ">\n";
                        ++column_;
                    }
                }
                break;
        }
    }
    cmark_iter_free(it);
}

void HtmlWriter::writeFootnotes(std::string& out) {
    const std::vector<cmark_node*>& notes = doc_.footnotes();
    if (notes.empty()) return;
    cr(out);
    out += "\n<div class=\"footnotes\">\n<hr />\n<ol>\n\n";
    for (size_t i = 0; i < notes.size(); ++i) {
        const std::string& id = doc_.footnoteId(int(i + 1));
        backlink_ = "<a href=\"#fnref:" + id +
                    "\" title=\"return to body\" class=\"reversefootnote\">&#160;&#8617;</a>";
        cmark_node* last = cmark_node_last_child(notes[i]);
        backlinkParagraph_ =
            last && cmark_node_get_type(last) == CMARK_NODE_PARAGRAPH ? last : nullptr;
        out += "<li id=\"fn:";
        out += id;
        out += "\">\n";
        walk(notes[i], out, true);
        if (!backlinkParagraph_) {
            cr(out);
            out += "<p>" + backlink_ + "</p>\n";
        }
        cr(out);
        out += "</li>\n\n";
    }
    backlinkParagraph_ = nullptr;
    out += "</ol>\n</div>\n";
}

bool HtmlWriter::isCaption(cmark_node* container) const {
    cmark_node* first = cmark_node_first_child(container);
    cmark_node* last = cmark_node_last_child(container);
    if (!first || cmark_node_get_type(first) != CMARK_NODE_TEXT ||
        cmark_node_get_type(last) != CMARK_NODE_TEXT || hasLineBreak(container))
        return false;
    const std::string_view a = literal(first), b = literal(last);
    if (a.empty() || a.front() != '[' || b.empty() || b.back() != ']') return false;
    return first != last || a.size() > 2;
}

bool HtmlWriter::isCaptionBefore(cmark_node* paragraph) const {
    const TableTypes& tables = doc_.tableTypes();
    if (tables.table == CMARK_NODE_NONE) return false;
    cmark_node* next = cmark_node_next(paragraph);
    if (!next || cmark_node_get_type(next) != tables.table || !isCaption(paragraph)) return false;
    // A caption stands on the line right above the table. cmark numbers the lines of a
    // paragraph that the table took its header row from as line 0.
    const int line = cmark_node_get_start_line(paragraph);
    return line == 0 || cmark_node_get_end_line(paragraph) + 1 >= cmark_node_get_start_line(next);
}

cmark_node* HtmlWriter::captionRowOf(cmark_node* table) {
    cmark_node* row = cmark_node_last_child(table);
    if (!row || row == cmark_node_first_child(table) ||
        cmark_gfm_extensions_get_table_row_is_header(row))
        return nullptr;
    cmark_node* cell = cmark_node_first_child(row);
    if (!cell || !isCaption(cell)) return nullptr;
    for (cmark_node* c = cmark_node_next(cell); c; c = cmark_node_next(c))
        if (cmark_node_first_child(c)) return nullptr;
    // Only a line without cell separators is a caption; "| [x] |" is a row.
    if (doc_.sourceLine(cmark_node_get_start_line(row)).find('|') != std::string_view::npos)
        return nullptr;
    return row;
}

void HtmlWriter::writeCaption(cmark_node* container, bool below, std::string& out) {
    std::string text = inlineHtml(container);
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    out += below ? "<caption style=\"caption-side: bottom;\">" : "<caption>";
    out += text;
    out += "</caption>\n";
}

void HtmlWriter::openTable(cmark_node* table, std::string& out) {
    cr(out);
    out += "<table>\n";
    columns_ = cmark_gfm_extensions_get_table_columns(table);
    alignments_ = cmark_gfm_extensions_get_table_alignments(table);
    bodyOpen_ = false;
    cmark_node* prev = cmark_node_previous(table);
    captionRow_ = captionRowOf(table);
    if (prev && cmark_node_get_type(prev) == CMARK_NODE_PARAGRAPH && isCaptionBefore(prev))
        writeCaption(prev, false, out);
    else if (captionRow_)
        writeCaption(cmark_node_first_child(captionRow_), true, out);
    out += "<colgroup>\n";
    for (uint16_t i = 0; i < columns_; ++i) {
        out += "<col";
        if (alignments_) appendAlignStyle(out, alignments_[i]);
        out += "/>\n";
    }
    out += "</colgroup>\n\n";
}

bool HtmlWriter::writeFigure(cmark_node* paragraph, std::string& out) {
    if (!doc_.options().figures || tocMode_) return false;
    cmark_node* image = cmark_node_first_child(paragraph);
    if (!image || image != cmark_node_last_child(paragraph) ||
        cmark_node_get_type(image) != CMARK_NODE_IMAGE || !cmark_node_first_child(image))
        return false;
    cr(out);
    out += "<figure>\n";
    writeImage(image, out);
    out += "\n<figcaption>";
    out += inlineHtml(image);
    out += "</figcaption>\n</figure>\n";
    return true;
}

void HtmlWriter::writeImage(cmark_node* image, std::string& out) {
    out += "<img src=\"";
    appendEscapedHref(out, stringOrEmpty(cmark_node_get_url(image)));
    out += "\" alt=\"";
    std::string alt;
    appendPlainText(alt, image);
    appendEscapedHtml(out, alt);
    out += '"';
    const std::string_view title = stringOrEmpty(cmark_node_get_title(image));
    if (!title.empty()) {
        out += " title=\"";
        appendEscapedHtml(out, title);
        out += '"';
    }
    out += " />";
}

}  // namespace mmd::detail
