#pragma once
// One conversion's parsed text: the cmark tree of the prepared body and what every output
// writer shares about it (heading levels and ids, footnote ids, the metadata, the source lines).
#include <cmark-gfm.h>

#include <QString>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/processing/mmd/ConversionBudget.h"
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
    // MultiMarkdown's punctuation beyond cmark's: "1-2" with an en dash, ". . ." an ellipsis.
    bool smartPunctuation = false;
};

// The titles of the links between the text and its notes, by the "Language" metadata.
struct NoteTitles {
    std::string_view seeFootnote = "see footnote", returnToBody = "return to body";
    std::string_view seeCitation = "see citation", seeGlossary = "see glossary";
};

// What the reference pass made of bracketed text, held by the custom inline node it became.
struct InlineConstruct {
    enum Kind { Citation, Glossary, Abbreviation, Footnote };
    Kind kind = Citation;
    int number = 0;           // citations, glossary entries and footnotes: 1-based, by first use
    std::string locator;      // a citation's "[p. 23]" text
    std::string title;        // an abbreviation's full text
    int word = -1;            // an abbreviation's index among the defined ones
    bool listedOnly = false;  // a citation that is listed in the bibliography, not shown
};

// A link definition as cmark resolves references with it: the label normalised, address and
// title unescaped; when the title carries the mark of the definition's attributes, the title
// around the mark and the record it names.
struct LinkReference {
    std::string label, url, titleBefore, titleAfter;
    bool hasRecord = false;
    LinkDefinition record;
    std::string looseKey;  // looseLabelKey of the label, when `asciiLabel`
    bool asciiLabel = false;
};

// The link definitions of a whole text, the first of each label, and by a loose form of
// their labels (looseLabelKey) the ones a part's bracketed text may name.
struct LinkReferenceTable {
    std::vector<const LinkReference*> entries;
    std::unordered_multimap<std::string_view, uint32_t> byKey;
    std::vector<std::shared_ptr<const void>> owners;  // what the entries point into
};
// The marks of Options::markReferences: kReferenceMark, the entry's index among those handed,
// then kAddressMarkEnd (the address, escaped) or kTitleMarkEnd (the title attribute).
inline constexpr char kReferenceMark = '\xfd';
inline constexpr char kAddressMarkEnd = '\xfc';
inline constexpr char kTitleMarkEnd = '\xfb';
// A definition without attributes (and no marks in its title), whose links and images a part
// may therefore be written with as marks: their HTML holds its address and title as they are
// written anywhere, and its record's label (an image's id).
bool markableReference(const LinkReference& r);
// The label without white space, '>', '\\' and '|' (which containers and table cells may
// add or take away) in ASCII lower case; false when it holds a byte beyond ASCII, whose case
// folding this form does not follow.
bool looseLabelKey(std::string_view label, std::string* key);
// The loose keys of every span of the body between "[" and "]" with no other bracket in it
// but escaped ones: all that cmark may look up as a label. False when they cannot be told
// (a span beyond ASCII, too many spans): every label may be named.
bool bracketLabelKeys(std::string_view body, std::vector<std::string>* keys);
// The entries of the table (indexes, in order) whose labels those keys may name.
std::vector<uint32_t> namedEntries(const LinkReferenceTable& table,
                                   const std::vector<std::string>& keys, bool complete);

// Words the text defines (abbreviations, glossary terms), found by longest match where they
// stand as whole words: not inside a longer word and not joined to one by a hyphen. A straight
// apostrophe in a word also matches the curly one smart typography makes of it.
class WordList {
  public:
    // A list in which a hyphen and a space are the same character ("foo bar" is "foo-bar").
    static WordList hyphensAsSpaces() {
        WordList list;
        list.hyphensAsSpaces_ = true;
        return list;
    }
    // The index of the word (in the order added); a word added again keeps its first index.
    int add(std::string_view word);
    bool empty() const { return nodes_.size() <= 1; }
    // The length of the longest word that starts at s[i] and ends at a word end, and its
    // index; 0 when none does (the caller checks the start).
    size_t match(std::string_view s, size_t i, int* index) const;
    // The word's index (curly apostrophes taken as straight ones); -1 when it is none.
    int find(std::string_view word) const;
    // Whether a word may start at s[i]: at the start or after something that is neither a
    // letter, a digit nor a hyphen.
    static bool mayStartAt(std::string_view s, size_t i);

  private:
    struct Node {
        std::vector<std::pair<unsigned char, int>> next;
        int value = -1;
    };
    int child(int node, unsigned char c) const;
    std::vector<Node> nodes_{Node()};
    int count_ = 0;
    bool hyphensAsSpaces_ = false;
};

// Abbreviations defined in the text and their full texts.
struct Abbreviations {
    WordList words;
    std::vector<std::string> fulls;  // by word index
    bool empty() const { return words.empty(); }
    void add(std::string_view abbreviation, std::string_view full) {
        if (words.add(abbreviation) == int(fulls.size())) fulls.emplace_back(full);
    }
};

class ParsedDocument {
  public:
    ParsedDocument(std::string_view source, const Options& options);
    ~ParsedDocument();
    ParsedDocument(const ParsedDocument&) = delete;
    ParsedDocument& operator=(const ParsedDocument&) = delete;

    const Options& options() const { return options_; }
    cmark_node* root() const { return root_; }
    // Throws ConversionBudgetExceeded once the conversion passed one of its limits.
    void checkBudget() { arena_.check(); }
    const TableTypes& tableTypes() const { return types_; }
    const PreparedSource& source() const { return prepared_; }
    const QuoteStyle& quotes() const { return quotes_; }
    const NoteTitles& noteTitles() const { return titles_; }

    // A metadata value by normalised key; null when absent.
    QString metadataValue(const QString& key) const;
    // The heading's level after "Base Header Level" (1 to 6).
    int headingLevel(cmark_node* heading) const;
    // The heading's id, unique within the document: assigned in the order first asked, which
    // every writer does in document order. Empty when ids are off.
    const std::string& headingId(cmark_node* heading);
    // Footnote number (1-based, as cmark numbers them) to the id used in "fn:" and "fnref:".
    const std::string& footnoteId(int number) const;
    // The footnotes numbered so far, in number order; finishFootnotes() adds those whose
    // references no writer reached.
    const std::vector<cmark_node*>& footnotes() const { return footnotes_; }
    void finishFootnotes();
    // Reads MultiMarkdown's bracketed syntax in a paragraph, heading or table cell (once; the
    // writers call it as they reach each, so that numbers follow the order of first use).
    // True when the leaf's children were replaced.
    bool resolveLeaf(cmark_node* leaf);
    // A footnote reference's number (1-based, in order of first use, inline footnotes
    // counted in); 0 for a node that is none.
    int footnoteNumber(cmark_node* reference) const;

    // The record behind a custom inline node the reference pass made; null for other nodes.
    const InlineConstruct* construct(cmark_node* node) const;
    // The citations and glossary entries used, in number order (indexes into the prepared
    // source's definitions), and their text parsed as Markdown.
    const std::vector<size_t>& citationsUsed() const { return citationsUsed_; }
    const std::vector<size_t>& glossaryUsed() const { return glossaryUsed_; }
    cmark_node* definitionDocument(bool glossary, size_t index);
    const Abbreviations& abbreviations() const { return abbreviations_; }
    // The glossary terms that are linked where they stand as words, by glossary index.
    const WordList& glossaryWords() const { return glossaryWords_; }
    // The glossary entry a word of glossaryWords() stands for.
    size_t glossaryForWord(int word) const { return glossaryByWord_[size_t(word)]; }
    // The number of a glossary entry (1-based, by first use), given it on its first use.
    int useGlossary(size_t index);
    // False when no text can hold a mark, a "^" or "~" span or an abbreviation, so that text
    // is written with escaping alone.
    bool textNeedsScan() const { return textNeedsScan_; }

    // The document-wide state of a conversion with Options::recordShared, which the segment
    // cache compares across the parts of a text: every heading id given, in order, before and
    // after it was made unique; the cross-reference labels looked up and what they found;
    // the lookup table of heading targets in the order it is filled (built here when no
    // lookup built it); and whether reading a heading's bracketed syntax changed its text.
    struct TargetLookup {
        std::string label;
        bool found = false;
        std::string id;
    };
    const std::vector<std::string>& naturalIds() const { return naturalIds_; }
    const std::vector<std::string>& assignedIds() const { return assignedIds_; }
    const std::vector<TargetLookup>& targetLookups() const { return targetLookups_; }
    const std::vector<std::pair<std::string, std::string>>& targetEntries();
    bool headingTextChanged() const { return headingTextChanged_; }
    // The link definitions cmark took from this text, in order (recordShared); false when one
    // carries an attribute mark that names no record.
    const std::vector<LinkReference>& ownLinkReferences() const { return ownReferences_; }
    bool linkReferencesExact() const { return referencesExact_; }
    // The bracket keys of the body (bracketLabelKeys) and the entries of the handed table
    // that were given to cmark for them (recordShared).
    const std::vector<std::string>& bracketKeys() const { return bracketKeys_; }
    bool bracketKeysComplete() const { return bracketKeysComplete_; }
    const std::vector<LinkReference>& givenLinkReferences() const { return givenReferences_; }

    // The link definition whose mark a link's or image's title carries, with the title
    // without it; null when the title carries none.
    const LinkDefinition* linkDefinition(std::string_view title, std::string* cleanTitle) const;

    // What the block rewrites recorded for a node; null when nothing was.
    const TableLayout* tableLayout(cmark_node* table) const;
    const TableRowLayout* rowLayout(cmark_node* row) const;
    const DefinitionItem* definitionItem(cmark_node* item) const;
    // The row below a table that is its caption; null when the table has none.
    cmark_node* captionRow(cmark_node* table);
    // One line of the prepared body (cmark's 1-based numbering), without its line end.
    std::string_view sourceLine(int line);
    // The prepared body from the start of line `first` to the start of line `last`.
    std::string_view sourceLines(int first, int last);
    // The same lines as the text had them before the block rewrites.
    std::string_view originalLines(int first, int last);

  private:
    void collectFootnotes();
    void ensureLineStarts();
    void buildTargets();
    // headingId(), with the label of the heading's text when `byText` is given.
    const std::string& assignHeadingId(cmark_node* heading, std::string* byText);
    // The id of the heading a cross-reference label names; null when none.
    const std::string* headingTarget(const std::string& label);
    // The text with "[%key]" replaced by the metadata values the reference pass puts there.
    std::string withMetadataValues(const std::string& text) const;
    int addFootnote(cmark_node* definition);
    // Citations, glossary entries, abbreviations, inline footnotes, metadata variables and
    // cross-references in bracketed text (References.cpp).
    void indexDefinitions();
    bool resolveInlines(cmark_node* container, bool brackets, int depth);
    InlineConstruct& newConstruct(cmark_node* node, InlineConstruct::Kind kind);
    // Code spans marked "{=format}": raw HTML for "html", left out for other formats.
    bool resolveRawSpans(cmark_node* container, int depth);
    void countFootnoteReference(cmark_node* reference);

    // First, so that it outlives every parser and tree below, and its clock starts before the
    // text is prepared.
    ConversionArena arena_;
    Options options_;
    PreparedSource prepared_;
    cmark_parser* parser_ = nullptr;
    cmark_node* root_ = nullptr;
    TableTypes types_;
    QuoteStyle quotes_;
    NoteTitles titles_;
    int levelShift_ = 0;
    std::unordered_map<cmark_node*, std::string> headingIds_;
    std::unordered_set<std::string> usedIds_;
    std::unordered_map<std::string, int> idSuffix_;
    std::vector<cmark_node*> footnotes_;
    std::vector<std::string> footnoteIds_;
    std::unordered_set<quint32> randomIds_;
    std::vector<size_t> lineStarts_;
    std::vector<std::string> naturalIds_, assignedIds_;
    size_t assignedCount_ = 0;
    std::vector<TargetLookup> targetLookups_;
    std::vector<std::pair<std::string, std::string>> targetOrder_;
    bool headingTextChanged_ = false;
    std::vector<size_t> originalStarts_;
    std::vector<LinkReference> ownReferences_;
    bool referencesExact_ = true;
    std::vector<std::string> bracketKeys_;
    bool bracketKeysComplete_ = false;
    std::vector<LinkReference> givenReferences_;

    // The reference pass.
    std::vector<cmark_node*> cmarkFootnotes_;                             // by cmark's number
    std::vector<int> footnoteByCmark_;                                    // cmark's number -> ours
    std::unordered_map<std::string, const std::string*> headingTargets_;  // label -> heading id
    bool targetsBuilt_ = false;
    std::unordered_map<std::string, size_t> citationIndex_, glossaryIndex_;
    std::vector<int> citationNumbers_, glossaryNumbers_;
    std::vector<size_t> citationsUsed_, glossaryUsed_;
    std::deque<InlineConstruct> constructs_;
    std::string selfId_;  // the heading whose text the reference pass is in
    bool textNeedsScan_ = true;
    bool rawSpans_ = false;  // the body holds "{="
    Abbreviations abbreviations_;
    WordList glossaryWords_ = WordList::hyphensAsSpaces();
    std::vector<size_t> glossaryByWord_;
    struct Definition {
        cmark_parser* parser = nullptr;
        cmark_node* root = nullptr;
    };
    std::unordered_map<size_t, Definition> definitionDocuments_;  // index*2 + glossary
};

// Feeds the whole text to a parser made with ConversionArena::mem() and finishes it, under the
// arena's limits: the document, or ConversionBudgetExceeded (the parser is then abandoned to the
// arena, never to be used or freed).
cmark_node* parseUnderBudget(ConversionArena& arena, cmark_parser* parser, std::string_view text);

// A node for the parsed tree. cmark joins only nodes made with one allocator, so every node the
// layer adds is made with the parsers' own.
inline cmark_node* newNode(cmark_node_type type) {
    return cmark_node_new_with_mem(type, ConversionArena::mem());
}

// ---- Shared pieces of the writers ----------------------------------------------------------

// The text a node shows, without markup: text and code literals of its descendants.
void appendPlainText(std::string& out, cmark_node* node);
// MultiMarkdown's id rule: lower case, starting at the first letter, keeping letters, digits
// and "-", "_", ":" and "."; everything else (spaces, other punctuation) left out.
std::string labelFromText(std::string_view text);
// The explicit id carried by a heading's last text node, removing it from the text.
bool takeExplicitLabel(cmark_node* heading, std::string* label);

// The id, or the first of "id-1", "id-2", ... that `used` does not hold yet (counted on from
// the suffix last given to it); the result is added to `used`.
std::string uniqueId(std::string id, std::unordered_set<std::string>& used,
                     std::unordered_map<std::string, int>& suffixes);

// An explicit heading id marked in a line that cmark did not read as a heading (inside raw
// HTML, say) put back as the "[id]" it was written as.
bool containsLabelMark(std::string_view s);
std::string restoreLabels(std::string_view s);

void appendEscapedHtml(std::string& out, std::string_view s);
void appendEscapedHtml(std::string& out, std::string_view s, bool smartPunctuation);
void appendEscapedHref(std::string& out, std::string_view s);
// Text with smart quotes replaced for a language other than English, and the punctuation of
// smart typography.
void appendEscapedHtml(std::string& out, std::string_view s, const QuoteStyle& quotes);
// A label compared the way MultiMarkdown compares citation keys and glossary terms: lower
// case, runs of white space as one space, trimmed, curly apostrophes as straight ones.
std::string normalizedLabel(std::string_view label);

}  // namespace mmd::detail
