#pragma once
// The text as cmark is given it: valid UTF-8 with "\n" line ends, the metadata header (or YAML
// front matter) taken out, CriticMarkup resolved, math and escapes marked (InlineMarks.h) and
// MultiMarkdown's block syntax that cmark does not know rewritten into forms it does, with
// records of what was rewritten for the writers. One forward pass per step, each linear in the
// text.
#include <QList>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/processing/mmd/Options.h"

namespace mmd::detail {

// Marks an explicit heading id ("# Title [id]") inside the heading text: the id follows in hex
// between two of these, so that no Markdown character of the id reaches the inline parser.
inline constexpr char kLabelMark = '\x1f';

// A table row as the table rewrite wrote it (cmark reads every row with the table's full
// number of cells).
struct TableRowLayout {
    enum Kind : uint8_t { Body, Header, BodyBreak, Caption };
    Kind kind = Body;
    uint16_t cells = 0;           // cells the row had in the source; the rest are padding
    std::vector<uint16_t> spans;  // per cell: 1, a column span, or 0 for a cell spanned over
                                  // (empty: every cell is a single one)
};

struct TableLayout {
    TableRowLayout first;      // the row cmark takes as the header row
    bool firstIsBody = false;  // the table has no header row
    bool captionBelow = false;
    std::string label;  // "[Caption][label]"
    std::vector<bool> extendedColumns;  // by column: "---+" in the alignment row
};

// A definition list item, written as a list item whose line is recorded here.
struct DefinitionItem {
    bool term = false;
    bool loose = false;  // a blank line before the definition: its text is a paragraph
    int column = 1;      // of the item's marker, which tells it from an item nested in it
};

// A citation or glossary definition: its key as written and its Markdown.
struct NoteDefinition {
    std::string key;
    std::string text;
};

// A link definition's label and the attributes written after its address and title.
struct LinkDefinition {
    std::string label;
    std::vector<std::pair<std::string, std::string>> attributes;
};

struct PreparedSource {
    std::string body;                             // handed to cmark
    QList<std::pair<QString, QString>> metadata;  // normalised key, value; in header order
    bool hasMetadata = false;

    // The body before the block rewrites (a part of `text`), and for each body line the line
    // of it (1-based).
    std::string text;
    size_t originalStart = 0;
    size_t originalSize = 0;
    std::vector<uint32_t> originalLines;
    std::string_view original() const {
        return std::string_view(text).substr(originalStart, originalSize);
    }

    // Records of the block rewrites, by body line (cmark's numbering). Tables are found by
    // their last line: cmark misnumbers a header row taken from a paragraph.
    std::unordered_map<int, TableLayout> tables;
    std::unordered_map<int, TableRowLayout> tableRows;
    std::unordered_map<int, DefinitionItem> definitionItems;
    std::vector<NoteDefinition> citations;
    std::vector<NoteDefinition> glossary;
    std::vector<std::pair<std::string, std::string>> abbreviations;  // abbreviation, full text
    std::vector<LinkDefinition> linkDefinitions;
    // Fenced code still open at the end of the text, as the block rewrites read it.
    bool fenceOpenAtEnd = false;
};

PreparedSource prepareSource(std::string_view source, const Options& options);

// Invalid sequences, NUL and the label mark become U+FFFD; "\r\n" and "\r" become "\n".
void appendSanitizedUtf8(std::string& out, std::string_view in);

}  // namespace mmd::detail
