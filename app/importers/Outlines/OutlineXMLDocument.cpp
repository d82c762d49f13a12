#include "app/importers/Outlines/OutlineXMLDocument.h"

#include "app/importers/Outlines/OutlineRules.h"
#include "app/importers/XMLEventParser.h"

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <climits>
#include <cstring>
#include <vector>

namespace outlines {

namespace {

// Set by the parse running on this thread when the document declares an entity.
thread_local bool declaredEntity = false;

void refuseEntityDeclaration(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*,
                             xmlChar*) {
    declaredEntity = true;
    xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
}

// Unprefixed elements leave their default namespace, iteratively (the tree may be deep).
void dropDefaultNamespaces(xmlNodePtr root) {
    std::vector<xmlNodePtr> stack{root};
    while (!stack.empty()) {
        xmlNodePtr node = stack.back();
        stack.pop_back();
        if (node->type != XML_ELEMENT_NODE) continue;
        if (node->ns && !node->ns->prefix) node->ns = nullptr;
        for (xmlNodePtr child = node->children; child; child = child->next)
            if (child->type == XML_ELEMENT_NODE) stack.push_back(child);
    }
}

QString fromXml(const xmlChar* text) {
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
}

// Text and CDATA below the node; entity references are passed over (none can be declared).
void appendText(xmlNodePtr start, QByteArray& out) {
    std::vector<xmlNodePtr> stack{start};
    while (!stack.empty()) {
        xmlNodePtr node = stack.back();
        stack.pop_back();
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (node->content) out.append(reinterpret_cast<const char*>(node->content));
            continue;
        }
        if (node->type != XML_ELEMENT_NODE && node->type != XML_DOCUMENT_NODE &&
            node->type != XML_ATTRIBUTE_NODE)
            continue;
        // Children pushed in reverse, so they come off the stack in document order.
        std::vector<xmlNodePtr> children;
        for (xmlNodePtr child = node->children; child; child = child->next) children.push_back(child);
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
}

}  // namespace

std::unique_ptr<XMLDocument> XMLDocument::parse(const QByteArray& dataIn) {
    // The recovering parser ends the document at a NUL byte, leaving out every item after it.
    // A larger file is refused with a reason instead of taking the machine's memory.
    if (refusedAsTooLarge(dataIn.size())) return nullptr;
    const QByteArray data = importers::withNULBytesReplaced(dataIn);
    if (data.isEmpty() || data.size() > INT_MAX) return nullptr;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) return nullptr;
    declaredEntity = false;
    ctxt->sax->entityDecl = refuseEntityDeclaration;
    // Huge: an outline nested deeper than 256 levels is read whole, not cut off there with every
    // item after it (no entity can be declared, so nothing expands past the file's own size).
    xmlDocPtr doc = xmlCtxtReadMemory(
        ctxt, data.constData(), int(data.size()), nullptr, nullptr,
        XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    // A document the parser started is ours even when it gave up (it may not hand it back).
    if (!doc && ctxt->myDoc) doc = ctxt->myDoc;
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);
    if (!doc) return nullptr;
    if (declaredEntity || !xmlDocGetRootElement(doc)) {
        xmlFreeDoc(doc);
        return nullptr;
    }
    dropDefaultNamespaces(xmlDocGetRootElement(doc));
    return std::unique_ptr<XMLDocument>(new XMLDocument(doc));
}

XMLDocument::~XMLDocument() {
    xmlFreeDoc(m_doc);
}

xmlNodePtr XMLDocument::rootElement() const {
    return xmlDocGetRootElement(m_doc);
}

QList<xmlNodePtr> XMLDocument::elementsForXPath(const char* expression, xmlNodePtr context) const {
    QList<xmlNodePtr> found;
    xmlXPathContextPtr xpath = xmlXPathNewContext(m_doc);
    if (!xpath) return found;
    xpath->node = context ? context : reinterpret_cast<xmlNodePtr>(m_doc);
    xmlXPathObjectPtr result =
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression), xpath);
    if (result && result->type == XPATH_NODESET && result->nodesetval) {
        for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
            xmlNodePtr node = result->nodesetval->nodeTab[i];
            if (node && node->type == XML_ELEMENT_NODE) found.append(node);
        }
    }
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(xpath);
    return found;
}

xmlNodePtr XMLDocument::firstElementForXPath(const char* expression, xmlNodePtr context) const {
    const QList<xmlNodePtr> found = elementsForXPath(expression, context);
    return found.isEmpty() ? nullptr : found.first();
}

QString localName(xmlNodePtr node) {
    return node ? fromXml(node->name) : QString();
}

QString fullName(xmlNodePtr node) {
    if (!node) return QString();
    if (node->ns && node->ns->prefix)
        return fromXml(node->ns->prefix) + QLatin1Char(':') + fromXml(node->name);
    return fromXml(node->name);
}

bool hasName(xmlNodePtr node, const char* name, bool compareFullName) {
    if (!node || node->type != XML_ELEMENT_NODE || !node->name) return false;
    if (compareFullName && node->ns && node->ns->prefix) return false;
    return std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

QList<xmlNodePtr> childElements(xmlNodePtr node) {
    QList<xmlNodePtr> children;
    if (!node) return children;
    for (xmlNodePtr child = node->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE) children.append(child);
    return children;
}

QList<xmlNodePtr> childElementsNamed(xmlNodePtr node, const char* name, bool compareFullName) {
    QList<xmlNodePtr> children;
    if (!node) return children;
    for (xmlNodePtr child = node->children; child; child = child->next)
        if (hasName(child, name, compareFullName)) children.append(child);
    return children;
}

xmlNodePtr firstChildElementNamed(xmlNodePtr node, const char* name, bool compareFullName) {
    if (!node) return nullptr;
    for (xmlNodePtr child = node->children; child; child = child->next)
        if (hasName(child, name, compareFullName)) return child;
    return nullptr;
}

bool hasAttribute(xmlNodePtr node, const char* name) {
    return node && node->type == XML_ELEMENT_NODE &&
           xmlHasProp(node, reinterpret_cast<const xmlChar*>(name)) != nullptr;
}

QString attribute(xmlNodePtr node, const char* name) {
    if (!node || node->type != XML_ELEMENT_NODE) return QString(QLatin1String(""));
    xmlAttrPtr attr = xmlHasProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!attr) return QString(QLatin1String(""));
    if (attr->type == XML_ATTRIBUTE_DECL) {
        // A default value from the document's own DTD.
        const auto* decl = reinterpret_cast<xmlAttributePtr>(attr);
        return decl->defaultValue ? fromXml(decl->defaultValue) : QString(QLatin1String(""));
    }
    QByteArray text;
    appendText(reinterpret_cast<xmlNodePtr>(attr), text);
    return QString::fromUtf8(text);
}

QString stringValue(xmlNodePtr node) {
    if (!node) return QString(QLatin1String(""));
    QByteArray text;
    appendText(node, text);
    return QString::fromUtf8(text);
}

}  // namespace outlines
