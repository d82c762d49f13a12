/*
 * Turns a parsed Markdown document into one RTF string. The block walk goes through the tree event
 * by event and hands what is not a block to the inline writer, while table cells get a small walk
 * of their own. Both append to one output buffer, and document text passes through the escaping
 * function before it lands there. Indentation, the list stack and pending bullets, item numbers or
 * note numbers are members, set when a container is entered and used by the next paragraph opened.
 * Body first, notes second: the notes are fetched after the body has been walked and the document
 * told to finish them.
 */
#include "app/processing/mmd/OtherWriters.h"

#include <cmark-gfm-core-extensions.h>

#include <cstdlib>
#include <vector>

#include "app/processing/mmd/Marks.h"
#include "app/processing/mmd/AsciiText.h"

namespace mmd::detail {
namespace {

using ascii::stringOrEmpty;

// RTF text: its three special characters escaped and everything beyond ASCII as \u escapes
// (UTF-16 units, surrogate pairs above U+FFFF), each with "?" as the fallback character.
void appendRtfText(std::string& out, std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            if (c == '\\' || c == '{' || c == '}') {
                out += '\\';
                // Control words such as \tab end with a space that the RTF reader swallows, so it
                // does not show as text. Control characters other than newline and tab match no
                // branch and are dropped.
                out += char(c);
            } else if (c == '\n') {
                out += ' ';
            } else if (c == '\t') {
                out += "\\tab ";
            } else if (c >= 0x20) {
                out += char(c);
            }
            continue;
        }
        int len = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // A sequence cut off by the end of the view is taken as a single byte, which keeps the
        // loop below from reading past the end.
        if (i + size_t(len) > s.size()) len = 1;
        char32_t cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < len; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3F);
        i += size_t(len);
        auto unit = [&](unsigned v) {
            out += "\\u";
            out += std::to_string(int(static_cast<int16_t>(static_cast<uint16_t>(v))));
            out += '?';
        };
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(unsigned(cp));
        }
    }
}

// Holds the state of one conversion. The buffer is moved out at the end, so an instance serves for
// one call of write().
class RtfWriter {
  public:
    explicit RtfWriter(ParsedDocument& doc) : doc_(doc) {}

    std::string write() {
        out_ += "{\\rtf1\\ansi\\ansicpg1252\\deff0\n";
        out_ += "{\\fonttbl{\\f0\\froman Times New Roman;}{\\f1\\fmodern Courier New;}}\n";
        const QString title = doc_.metadataValue(QStringLiteral("title")).trimmed();
        if (!title.isEmpty()) {
            const QByteArray t = title.toUtf8();
            out_ += "{\\info{\\title ";
            appendRtfText(out_, std::string_view(t.constData(), size_t(t.size())));
            out_ += "}}\n";
        }
        blocks(doc_.root());
        doc_.finishFootnotes();
        // Must follow finishFootnotes(), which in turn follows the walk of the body.
        const std::vector<cmark_node*>& notes = doc_.footnotes();
        if (!notes.empty()) {
            out_ += "{\\pard\\plain\\brdrb\\brdrs\\brdrw10\\brsp20\\sa180\\par}\n";
            for (size_t i = 0; i < notes.size(); ++i) {
                // Left pending for the first paragraph the note opens, so the number stands on the
                // same line as the note's text. The first note gets "1." and a tab.
                notePrefix_ = std::to_string(i + 1) + ".\\tab ";
                blocks(notes[i]);
            }
        }
        out_ += "}\n";
        return std::move(out_);
    }

  private:
    void resolve(cmark_iter* it, cmark_node* leaf) {
        // The iterator has looked ahead into the children the reading may have replaced.
        if (doc_.resolveLeaf(leaf)) cmark_iter_reset(it, leaf, CMARK_EVENT_ENTER);
    }

    void startParagraph(const char* format) {
        // Opens a group that the caller has to close with \par}. Because \pard and \plain reset
        // the formatting, nothing carries over from the paragraph before, and the indent has to be
        // written again each time.
        out_ += "{\\pard\\plain";
        if (indent_ > 0) {
            out_ += "\\li";
            out_ += std::to_string(indent_);
        }
        out_ += format;
        out_ += ' ';
        if (!itemPrefix_.empty()) {
            // The negative first-line indent hangs the bullet or number to the left of the text.
            // Clearing the prefix afterwards leaves later paragraphs of the same item indented but
            // unmarked.
            out_ += "\\fi-360 ";
            out_ += itemPrefix_;
            itemPrefix_.clear();
        }
        if (!notePrefix_.empty()) {
            out_ += notePrefix_;
            notePrefix_.clear();
        }
    }

    // One iterative walk, so that deeply nested quotes and lists cannot exhaust the stack.
    void blocks(cmark_node* root) {
        const TableTypes& tables = doc_.tableTypes();
        cmark_iter* it = cmark_iter_new(root);
        cmark_event_type ev;
        while ((ev = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
            cmark_node* n = cmark_iter_get_node(it);
            // Skipping the root's own events lets a footnote definition be passed in as root and
            // have its contents written, although the case below skips such definitions when met
            // inside a tree.
            if (n == root) continue;
            const bool entering = ev == CMARK_EVENT_ENTER;
            const cmark_node_type type = cmark_node_get_type(n);
            switch (type) {
                case CMARK_NODE_PARAGRAPH:
                    if (entering) {
                        resolve(it, n);
                        startParagraph("\\sa180");
                    } else {
                        out_ += "\\par}\n";
                    }
                    break;
                case CMARK_NODE_HEADING: {
                    static const char* formats[] = {
                        "\\sb240\\sa120\\keepn\\b\\fs36", "\\sb240\\sa120\\keepn\\b\\fs32",
                        "\\sb240\\sa120\\keepn\\b\\fs28", "\\sb240\\sa120\\keepn\\b\\fs26",
                        "\\sb240\\sa120\\keepn\\b\\fs24", "\\sb240\\sa120\\keepn\\b\\fs24"};
                    if (entering) {
                        doc_.headingId(n);  // takes a written id out of the heading's text
                        resolve(it, n);
                        // Indexes the six formats, so the level must lie between 1 and 6. Sizes
                        // after \fs are half-points: level 1 is 18 pt, levels 5 and 6 are 12 pt.
                        startParagraph(formats[doc_.headingLevel(n) - 1]);
                    } else
                        out_ += "\\par}\n";
                    break;
                }
                case CMARK_NODE_BLOCK_QUOTE:
                    // Indents are in twips, 1440 to the inch. Entering adds and leaving subtracts
                    // the same amount, so a list inside a quote stands at 1440 and the value
                    // returns to 0 after both.
                    indent_ += entering ? 720 : -720;
                    break;
                case CMARK_NODE_LIST:
                    if (entering) {
                        lists_.push_back({cmark_node_get_list_type(n) == CMARK_BULLET_LIST,
                                          cmark_node_get_list_start(n)});
                        indent_ += 720;
                    } else {
                        lists_.pop_back();
                        indent_ -= 720;
                    }
                    break;
                case CMARK_NODE_ITEM:
                    if (entering && !lists_.empty()) {
                        // A reference, so the increment below stays in the stack entry. A list
                        // starting at 3 yields 3, then 4, and a nested list counts in its own
                        // entry without disturbing this one.
                        List& list = lists_.back();
                        itemPrefix_ = list.bullet ? std::string("\\bullet\\tab ")
                                                  : std::to_string(list.number++) + ".\\tab ";
                    } else {
                        // Drops a prefix that no paragraph took up, as with an empty item, so it
                        // cannot appear in front of text after the list.
                        itemPrefix_.clear();
                    }
                    break;
                case CMARK_NODE_CODE_BLOCK:
                    codeBlock(n);
                    break;
                case CMARK_NODE_THEMATIC_BREAK:
                    out_ += "{\\pard\\plain\\brdrb\\brdrs\\brdrw10\\brsp20\\sa180\\par}\n";
                    break;
                case CMARK_NODE_HTML_BLOCK:
                case CMARK_NODE_HTML_INLINE:
                    break;
                case CMARK_NODE_FOOTNOTE_DEFINITION:
                    // Resetting to the exit event moves the walk past the whole subtree, and that
                    // exit is not delivered again. Notes are therefore left out of the body and
                    // written at the end by write().
                    cmark_iter_reset(it, n, CMARK_EVENT_EXIT);
                    break;
                default:
                    // The second test keeps a node of type NONE from passing as a table when no
                    // table type is known.
                    if (type == tables.table && tables.table != CMARK_NODE_NONE) {
                        table(n);
                        cmark_iter_reset(it, n, CMARK_EVENT_EXIT);
                    } else if (inlineNode(n, entering)) {
                        cmark_iter_reset(it, n, CMARK_EVENT_EXIT);
                    }
                    break;
            }
        }
        cmark_iter_free(it);
    }

    void codeBlock(cmark_node* n) {
        startParagraph("\\sa180\\f1\\fs20");
        const std::string restored = restoreMarks(stringOrEmpty(cmark_node_get_literal(n)));
        std::string_view code = restored;
        // Removes the one newline that ends the literal, which would otherwise add an empty last
        // line. "a\nb\n" becomes a, \line, b.
        if (!code.empty() && code.back() == '\n') code.remove_suffix(1);
        size_t start = 0;
        for (;;) {
            const size_t nl = code.find('\n', start);
            // Lines are split here because appendRtfText would turn each newline into a space. The
            // view points into the restored string, which has to live until the loop ends.
            appendRtfText(out_,
                          code.substr(start, nl == std::string_view::npos ? std::string_view::npos
                                                                          : nl - start));
            if (nl == std::string_view::npos) break;
            out_ += "\\line ";
            start = nl + 1;
        }
        out_ += "\\par}\n";
    }

    void table(cmark_node* t) {
        // At least one column, so the division below cannot be by zero.
        const int columns = std::max<int>(1, cmark_gfm_extensions_get_table_columns(t));
        const int width = 9000 / columns;
        for (cmark_node* row = cmark_node_first_child(t); row; row = cmark_node_next(row)) {
            const bool header = cmark_gfm_extensions_get_table_row_is_header(row);
            out_ += "\\trowd\\trgaph108";
            for (int c = 1; c <= columns; ++c) {
                out_ += "\\cellx";
                // \cellx gives the right edge of a cell, not its width: four columns give 2250,
                // 4500, 6750 and 9000.
                out_ += std::to_string(c * width);
            }
            out_ += '\n';
            int written = 0;
            for (cmark_node* cell = cmark_node_first_child(row); cell && written < columns;
                 cell = cmark_node_next(cell), ++written) {
                out_ += header ? "\\pard\\intbl\\b " : "\\pard\\intbl ";
                inlines(cell);
                out_ += header ? "\\b0\\cell\n" : "\\cell\n";
            }
            // The row has declared a fixed number of cells, so short rows are filled with empty
            // ones; the loop above leaves out cells beyond that number.
            for (; written < columns; ++written) out_ += "\\pard\\intbl\\cell\n";
            out_ += "\\row\n";
        }
        out_ += "\\pard\n";
    }

    void inlines(cmark_node* parent) {
        // Done before the iterator exists, so no reset is needed here, unlike in the block walk.
        doc_.resolveLeaf(parent);
        cmark_iter* it = cmark_iter_new(parent);
        cmark_event_type ev;
        while ((ev = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
            cmark_node* n = cmark_iter_get_node(it);
            if (n != parent && inlineNode(n, ev == CMARK_EVENT_ENTER))
                cmark_iter_reset(it, n, CMARK_EVENT_EXIT);
        }
        cmark_iter_free(it);
    }

    // Writes one inline event; true when the node's children are written already.
    bool inlineNode(cmark_node* n, bool entering) {
        switch (cmark_node_get_type(n)) {
            case CMARK_NODE_TEXT: {
                const std::string_view text = stringOrEmpty(cmark_node_get_literal(n));
                if (containsMarks(text)) {
                    std::string plain;
                    appendPlainMarks(plain, restoreLabels(text));
                    // Escaping comes last, so that braces or backslashes brought back from the
                    // marks are escaped too.
                    appendRtfText(out_, plain);
                } else {
                    appendRtfText(out_, text);
                }
                break;
            }
            case CMARK_NODE_CODE:
                out_ += "{\\f1 ";
                appendRtfText(out_, restoreMarks(stringOrEmpty(cmark_node_get_literal(n))));
                out_ += '}';
                break;
            case CMARK_NODE_SOFTBREAK:
                out_ += ' ';
                break;
            case CMARK_NODE_LINEBREAK:
                out_ += "\\line ";
                break;
            case CMARK_NODE_EMPH:
                // Formatting is held in a group, so the closing brace ends it and nested emphasis
                // restores what was around it.
                out_ += entering ? "{\\i " : "}";
                break;
            case CMARK_NODE_STRONG:
                out_ += entering ? "{\\b " : "}";
                break;
            case CMARK_NODE_LINK:
                if (entering) {
                    // Opens the field and its result group; the link's children follow as visible
                    // text, and the exit event closes both groups.
                    out_ += "{\\field{\\*\\fldinst HYPERLINK \"";
                    appendRtfText(out_, stringOrEmpty(cmark_node_get_url(n)));
                    out_ += "\"}{\\fldrslt ";
                } else {
                    out_ += "}}";
                }
                break;
            case CMARK_NODE_IMAGE: {
                std::string alt;
                appendPlainText(alt, n);
                out_ += '[';
                appendRtfText(out_, alt);
                out_ += ']';
                // The alt text was gathered from the children, so walking them as well would write
                // it twice.
                return true;
            }
            case CMARK_NODE_FOOTNOTE_REFERENCE:
                // This node type is not a leaf to the iterator and also gets an exit event, on
                // which the number must not be repeated.
                if (entering) {
                    out_ += "{\\super ";
                    out_ += std::to_string(doc_.footnoteNumber(n));
                    out_ += '}';
                }
                break;
            case CMARK_NODE_CUSTOM_INLINE:
                // Footnotes and citations have no text of their own; the others write theirs.
                if (const InlineConstruct* c = doc_.construct(n); c && entering) {
                    if (c->kind == InlineConstruct::Footnote) {
                        out_ += "{\\super " + std::to_string(c->number) + "}";
                    } else if (c->kind == InlineConstruct::Citation && !c->listedOnly) {
                        // A locator "p. 4" with number 2 gives "(p. 4, 2)", and without a locator
                        // "(2)".
                        out_ += '(';
                        if (!c->locator.empty()) {
                            appendRtfText(out_, c->locator);
                            out_ += ", ";
                        }
                        out_ += std::to_string(c->number) + ")";
                    }
                }
                break;
            default:
                break;
        }
        return false;
    }

    struct List {
        bool bullet;
        // Number of the next item; not used for bullet lists.
        int number;
    };

    ParsedDocument& doc_;
    std::string out_;
    int indent_ = 0;
    std::string itemPrefix_;
    std::string notePrefix_;
    std::vector<List> lists_;
};

}  // namespace

// The document is taken by non-const reference because writing changes it: leaves are resolved and
// footnotes finished along the way.
std::string writeRtf(ParsedDocument& document) {
    return RtfWriter(document).write();
}

}  // namespace mmd::detail
