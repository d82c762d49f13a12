#pragma once
#include <unordered_map>
#include <unordered_set>
// HTML in MultiMarkdown's shape from the parsed document: the body with footnotes, citations
// and glossary at its end, the whole document with the metadata in its head, and the table of
// contents.
#include <string>
#include <vector>

#include "app/processing/mmd/InlineText.h"
#include "app/processing/mmd/ParsedDocument.h"

namespace mmd::detail {

class HtmlWriter : private WordWriter {
  public:
    explicit HtmlWriter(ParsedDocument& document) : doc_(document) {}

    // A fragment, or a whole document when one is asked for or the text has metadata.
    std::string html();
    // The headings of the levels asked for as nested lists of links to their ids; "" when
    // there are none.
    std::string tableOfContents(int minLevel = 1, int maxLevel = 6);
    // The inline content of a node (a heading, a paragraph) as HTML.
    std::string inlineHtml(cmark_node* node);

    // Where the footnotes stand in the fragment html() wrote: the body ends at `bodyEnd`, the
    // notes' list items run from `itemsBegin` to `itemsEnd`; `inBody` of the `total` notes
    // were numbered by references in the body, the others by references in notes.
    struct NotesLayout {
        size_t bodyEnd = 0, itemsBegin = 0, itemsEnd = 0;
        size_t inBody = 0, total = 0;
    };
    const NotesLayout& notesLayout() const { return notes_; }

  private:
    std::string body();
    void walk(cmark_node* root, std::string& out, bool skipRoot);
    // Reads the bracketed syntax of the leaf the walk has just entered.
    void resolve(cmark_iter* it, cmark_node* leaf);
    void writeText(cmark_node* text, std::string& out);
    void writeLink(cmark_node* link, bool entering, std::string& out);
    void writeConstruct(cmark_node* node, const InlineConstruct& c, bool entering,
                        std::string& out);
    void writeFootnoteReference(int number, std::string& out);
    void openGlossaryLink(int number, std::string& out);
    void openAbbreviation(int word, std::string_view full, std::string& out);
    void closeAbbreviation(std::string& out);
    // Defined words found in text.
    void open(std::string& out, Kind kind, int index) override;
    void close(std::string& out, Kind kind, int index) override;
    void writeFootnotes(std::string& out);
    void writeNoteList(bool glossary, std::string& out);
    void openTable(cmark_node* table, std::string& out);
    // False when the row is not written (a caption, the break between two bodies).
    bool enterRow(cmark_node* row, std::string& out);
    bool enterCell(cmark_node* cell, std::string& out);
    // The row spans of the table: "^^" alone in a cell joins it to the cell above.
    void findRowSpans(cmark_node* table);
    void closeTable(std::string& out);
    void writeCaption(cmark_node* container, std::string& out);
    bool writeFigure(cmark_node* paragraph, std::string& out);
    void writeImage(cmark_node* image, std::string& out);
    bool isReferenceMark(std::string_view url) const;
    // Definition lists: true when the item was written whole.
    bool enterListItem(cmark_node* item, std::string& out);
    void exitListItem(cmark_node* item, std::string& out);
    bool isTightParagraph(cmark_node* paragraph) const;
    void closeSections(size_t keep, std::string& out);

    ParsedDocument& doc_;
    NotesLayout notes_;
    bool tocMode_ = false;     // links flattened, footnote references left out
    bool tocWritten_ = false;  // a "{{TOC}}" request took the table of contents
    cmark_node* backlinkParagraph_ = nullptr;
    std::string backlink_;
    int inNote_ = 0;      // writing a footnote's text
    int inNoteList_ = 0;  // writing the citations or the glossary
    int inHeading_ = 0;
    int inLink_ = 0;
    int openDoubles_ = 0;                // double quotes open in the paragraph being written
    std::vector<int> abbreviationUses_;  // by abbreviation index
    bool abbreviationFirst_ = false;     // the open abbreviation is written out
    std::vector<int> referenceCounts_;
    std::vector<int> citationCounts_;  // uses shown so far, by number
    std::vector<int> glossaryCounts_;
    int obfuscating_ = 0;  // inside mailto links
    int inAbbreviation_ = 0;
    std::vector<int> sections_;  // levels of the open heading sections
    // Lists holding definition list items: which container is open.
    struct ListFrame {
        cmark_node* list = nullptr;
        char open = 0;  // 0, 'd' (<dl>) or 'l' (<ul>/<ol>)
        bool afterDefinition = false;
    };
    std::vector<ListFrame> lists_;
    // The table being written (tables do not nest).
    const TableLayout* layout_ = nullptr;
    const TableRowLayout* rowLayout_ = nullptr;
    cmark_node* captionRow_ = nullptr;
    const uint8_t* alignments_ = nullptr;
    uint16_t columns_ = 0;
    uint16_t cell_ = 0;
    bool headerRow_ = false;
    bool headOpen_ = false;
    bool bodyOpen_ = false;
    bool bodyBreak_ = false;
    std::unordered_map<cmark_node*, int> rowSpans_;  // cell to the rows it spans (over 1)
    std::unordered_set<cmark_node*> spannedOver_;    // "^^" cells, written as part of one above
};

// A link's or image's address as its attribute value (marks decoded, script addresses left
// out, escaped), and its title attribute with the space before it ("" for no title).
void appendLinkAddress(std::string& out, std::string_view url);
void appendLinkTitle(std::string& out, std::string_view title);

}  // namespace mmd::detail
