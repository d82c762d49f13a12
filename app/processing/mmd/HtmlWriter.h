#pragma once
// HTML in MultiMarkdown's shape from the parsed document: the body with footnotes at its end,
// the whole document with the metadata in its head, and the table of contents.
#include <string>

#include "app/processing/mmd/ParsedDocument.h"

namespace mmd::detail {

class HtmlWriter {
  public:
    explicit HtmlWriter(ParsedDocument& document) : doc_(document) {}

    // A fragment, or a whole document when one is asked for or the text has metadata.
    std::string html();
    // The headings as nested lists of links to their ids; "" when there are none.
    std::string tableOfContents();
    // The inline content of a node (a heading, a paragraph) as HTML.
    std::string inlineHtml(cmark_node* node);

  private:
    std::string body();
    void walk(cmark_node* root, std::string& out, bool skipRoot);
    void writeFootnotes(std::string& out);
    void openTable(cmark_node* table, std::string& out);
    bool isCaption(cmark_node* container) const;
    bool isCaptionBefore(cmark_node* paragraph) const;
    cmark_node* captionRowOf(cmark_node* table);
    void writeCaption(cmark_node* container, bool below, std::string& out);
    bool writeFigure(cmark_node* paragraph, std::string& out);
    void writeImage(cmark_node* image, std::string& out);

    ParsedDocument& doc_;
    bool tocMode_ = false;  // links flattened, footnote references left out
    cmark_node* backlinkParagraph_ = nullptr;
    std::string backlink_;
    std::vector<int> referenceCounts_;
    // The table being written (tables do not nest).
    cmark_node* captionRow_ = nullptr;
    const uint8_t* alignments_ = nullptr;
    uint16_t columns_ = 0;
    uint16_t column_ = 0;
    bool headerRow_ = false;
    bool bodyOpen_ = false;
};

}  // namespace mmd::detail
