#pragma once
// The element tree the outline readers query: libxml2 in recovering mode (malformed files of
// other applications still give what they hold), never the network, never a DTD, never
// entity substitution. A document that declares entities is refused outright: nothing here
// needs one, and expanding them is how a small file grows without bound. libxml2 also caps
// nesting at 256 levels, so walks over the tree stay shallow.
//
// Elements in a default namespace (XHTML, say) are taken out of it after parsing, so that the
// plain names of XPath queries ("//body/ul") find them; prefixed names keep their namespace.
#include <libxml/tree.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

namespace outlines {

class XMLDocument {
  public:
    // Nothing when no element tree could be recovered or the data declares entities; data
    // larger than kMaxOutlineFileSize is not parsed, and the read's refusal names it.
    static std::unique_ptr<XMLDocument> parse(const QByteArray& data);
    ~XMLDocument();
    XMLDocument(const XMLDocument&) = delete;
    XMLDocument& operator=(const XMLDocument&) = delete;

    xmlNodePtr rootElement() const;
    // The nodes the expression selects from the context (the document when null), in
    // document order; elements only.
    QList<xmlNodePtr> elementsForXPath(const char* expression, xmlNodePtr context = nullptr) const;
    xmlNodePtr firstElementForXPath(const char* expression, xmlNodePtr context = nullptr) const;

  private:
    explicit XMLDocument(xmlDocPtr doc) : m_doc(doc) {}
    xmlDocPtr m_doc;
};

// The element's name without prefix, and as written ("prefix:name").
QString localName(xmlNodePtr node);
QString fullName(xmlNodePtr node);
bool hasName(xmlNodePtr node, const char* name, bool compareFullName = false);

QList<xmlNodePtr> childElements(xmlNodePtr node);
QList<xmlNodePtr> childElementsNamed(xmlNodePtr node, const char* name, bool compareFullName = false);
xmlNodePtr firstChildElementNamed(xmlNodePtr node, const char* name, bool compareFullName = false);

bool hasAttribute(xmlNodePtr node, const char* name);
// The attribute's text ("" when missing).
QString attribute(xmlNodePtr node, const char* name);
// The text of the node and all its descendants, in document order.
QString stringValue(xmlNodePtr node);

}  // namespace outlines
