#pragma once
// One conversion's parsed text: the cmark tree of the prepared body and what every output
// writer shares about it (heading levels and ids, footnote ids, the metadata, the source lines).
#include <cmark-gfm.h>

#include <QString>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/processing/mmd/Options.h"
#include "app/processing/mmd/SourcePrepass.h"

namespace mmd::detail {

// Node kinds that the table extension registers at run time.
struct TableTypes {
    cmark_node_type table = CMARK_NODE_NONE;
    cmark_node_type row = CMARK_NODE_NONE;
    cmark_node_type cell = CMARK_NODE_NONE;
};

// Quote characters for smart typography, by the "Quotes Language" metadata.
struct QuoteStyle {
    std::string_view openDouble = "\xE2\x80\x9C", closeDouble = "\xE2\x80\x9D";
    std::string_view openSingle = "\xE2\x80\x98", closeSingle = "\xE2\x80\x99";
    bool english = true;
};

class ParsedDocument {
  public:
    ParsedDocument(std::string_view source, const Options& options);
    ~ParsedDocument();
    ParsedDocument(const ParsedDocument&) = delete;
    ParsedDocument& operator=(const ParsedDocument&) = delete;

    const Options& options() const { return options_; }
    cmark_node* root() const { return root_; }
    const TableTypes& tableTypes() const { return types_; }
    const PreparedSource& source() const { return prepared_; }
    const QuoteStyle& quotes() const { return quotes_; }

    // A metadata value by normalised key; null when absent.
    QString metadataValue(const QString& key) const;
    // The heading's level after "Base Header Level" (1 to 6).
    int headingLevel(cmark_node* heading) const;
    // The heading's id, unique within the document: assigned in the order first asked, which
    // every writer does in document order. Empty when ids are off.
    const std::string& headingId(cmark_node* heading);
    // Footnote number (1-based, as cmark numbers them) to the id used in "fn:" and "fnref:".
    const std::string& footnoteId(int number) const;
    const std::vector<cmark_node*>& footnotes() const { return footnotes_; }
    // One line of the prepared body (cmark's 1-based numbering), without its line end.
    std::string_view sourceLine(int line);
    // The prepared body from the start of line `first` to the start of line `last`.
    std::string_view sourceLines(int first, int last);

  private:
    void collectFootnotes();
    void ensureLineStarts();

    Options options_;
    PreparedSource prepared_;
    cmark_parser* parser_ = nullptr;
    cmark_node* root_ = nullptr;
    TableTypes types_;
    QuoteStyle quotes_;
    int levelShift_ = 0;
    std::unordered_map<cmark_node*, std::string> headingIds_;
    std::unordered_set<std::string> usedIds_;
    std::unordered_map<std::string, int> idSuffix_;
    std::vector<cmark_node*> footnotes_;
    std::vector<std::string> footnoteIds_;
    std::vector<size_t> lineStarts_;
};

// ---- Shared pieces of the writers ----------------------------------------------------------

// The text a node shows, without markup: text and code literals of its descendants.
void appendPlainText(std::string& out, cmark_node* node);
// MultiMarkdown's id rule: lower case, starting at the first letter, keeping letters, digits
// and "-", "_", ":" and "."; everything else (spaces, other punctuation) left out.
std::string labelFromText(std::string_view text);
// The explicit id carried by a heading's last text node, removing it from the text.
bool takeExplicitLabel(cmark_node* heading, std::string* label);

// An explicit heading id marked in a line that cmark did not read as a heading (inside raw
// HTML, say) put back as the "[id]" it was written as.
bool containsLabelMark(std::string_view s);
std::string restoreLabels(std::string_view s);

void appendEscapedHtml(std::string& out, std::string_view s);
void appendEscapedHref(std::string& out, std::string_view s);
// Text with smart quotes replaced for a language other than English.
void appendEscapedHtml(std::string& out, std::string_view s, const QuoteStyle& quotes);

}  // namespace mmd::detail
