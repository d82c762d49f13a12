#pragma once
// What the Word converter's parts share: reading libxml2 nodes, WordprocessingML property
// lists kept in the order the schema requires (Word refuses a document whose run or paragraph
// properties are out of order), and splitting a fragment into its run-level stretches and its
// whole paragraphs and tables.
#include <QList>
#include <QString>
#include <QStringView>

#include <libxml/tree.h>

namespace WordMarkup {

// The WordprocessingML namespace and the declaration its parts start with.
inline const QString kMainNamespace =
    QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
inline const QString kStandaloneDeclaration =
    QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");

// --- Nodes ---------------------------------------------------------------------------------
bool isElement(const xmlNode* node);
bool isText(const xmlNode* node);  // character data (not CDATA: script and style bodies)
QString lowerName(const xmlNode* node);
bool nameIs(const xmlNode* node, const char* lowerCaseName);
QString attribute(const xmlNode* node, const char* name);  // "" when missing
bool hasAttribute(const xmlNode* node, const char* name);
QString textValue(const xmlNode* node);    // a text node's characters
QString stringValue(const xmlNode* node);  // all text below the node
bool hasClassWord(const QString& classValue, QStringView word);
// Text is exactly "\n" or " " (the layout white space the converters skip).
bool isLayoutWhitespace(const QString& text);

// --- Property lists ------------------------------------------------------------------------
enum class PropertyKind { Run, Paragraph };

// The local name of a fragment's first element ("b" for "<w:b/>").
QString elementName(QStringView xml);
// The top-level elements of a sequence of elements.
QList<QStringView> childElements(QStringView xml);

class PropertyList {
  public:
    explicit PropertyList(PropertyKind kind) : m_kind(kind) {}
    static PropertyList parse(PropertyKind kind, QStringView children);

    // Replaces an element of the same name.
    void set(const QString& elementXML);
    // Only when no element of that name is there.
    void add(const QString& elementXML);
    void addAll(const PropertyList& other);
    bool contains(QStringView name) const;
    bool isEmpty() const { return m_items.isEmpty(); }
    // The elements in schema order.
    QString children() const;
    // "<w:rPr>…</w:rPr>" / "<w:pPr>…</w:pPr>", or "" when empty.
    QString wrapped() const;

  private:
    struct Item {
        int rank;
        QString name;
        QString xml;
    };
    PropertyKind m_kind;
    QList<Item> m_items;
};

// A style fragment's elements sorted into paragraph and run properties.
void splitStyleFragment(QStringView fragment, PropertyList& paragraph, PropertyList& run);

// Every run of the fragment takes the run properties it lacks from `outer` (its own win).
QString mergeIntoRuns(const QString& fragment, const PropertyList& outer);
// Every paragraph of the fragment takes the paragraph properties it lacks.
QString mergeIntoParagraphs(const QString& fragment, const PropertyList& outer);

// --- Fragments -----------------------------------------------------------------------------
// One past the end of the element whose start tag begins at `start` in serialized markup (the
// converter's own, or a page's), nested elements of the same name counted and self-closing ones
// not; -1 when it has no end. Both searches only move forward, so the cost is linear in the
// text however deep the nesting.
qsizetype elementEnd(const QString& s, qsizetype start, QStringView name);

struct Segment {
    bool block = false;  // a whole paragraph or table
    qsizetype start = 0;
    qsizetype length = 0;
};
bool containsBlock(const QString& fragment);
// The fragment cut into run-level stretches and blocks, in order.
QList<Segment> segments(const QString& fragment);
// Run-level stretches that hold more than white space, each wrapped in open…close; blocks pass.
QString wrapRunSegments(const QString& fragment, const QString& open, const QString& close);
bool isBlankMarkup(QStringView markup);

}  // namespace WordMarkup
