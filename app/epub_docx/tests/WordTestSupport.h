/*
 * Turns HTML into Word markup for the tests and reads the result back through XPath. A fragment
 * goes through convertFragment, then wrapBody to become a parseable document, then Xml for the
 * queries; a finished file goes through readPackage, whose entries can be given to Xml directly.
 * The converter keeps counters between calls, so a conversion normally begins by resetting them.
 */
#pragma once
// Reading Word output back: fragments converted from small HTML, packages unzipped with the
// zip reader, parts parsed with libxml2 and queried by XPath with the usual prefixes.
#include <QMap>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include "app/document/TWZipReader.h"
#include "app/epub_docx/VTWordConverter.h"
#include "app/epub_docx/WordMarkup.h"

namespace wordtest {

// These prefixes belong to the queries. They match by namespace address, so a part may use other
// prefixes or a default namespace and still be found.
inline const char* kNamespaces[][2] = {
    {"w", "http://schemas.openxmlformats.org/wordprocessingml/2006/main"},
    {"r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"},
    {"m", "http://schemas.openxmlformats.org/officeDocument/2006/math"},
    {"ct", "http://schemas.openxmlformats.org/package/2006/content-types"},
    {"rel", "http://schemas.openxmlformats.org/package/2006/relationships"},
    {"cp", "http://schemas.openxmlformats.org/package/2006/metadata/core-properties"},
    {"dc", "http://purl.org/dc/elements/1.1/"},
    {"ep", "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"},
    {"a", "http://schemas.openxmlformats.org/drawingml/2006/main"},
};

// One parsed XML part; null doc when it does not parse.
class Xml {
  public:
    // XML_PARSE_HUGE lifts libxml2's built-in limits on text size and nesting depth, so a large
    // part is not rejected for its size.
    explicit Xml(const QByteArray& bytes) {
        m_doc = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, "UTF-8",
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    }
    ~Xml() { xmlFreeDoc(m_doc); }
    Xml(const Xml&) = delete;
    bool ok() const { return m_doc != nullptr; }

    // The string values of the nodes the expression selects.
    QStringList strings(const char* expr) const {
        QStringList out;
        eval(expr, [&](xmlXPathObjectPtr obj) {
            if (obj->type == XPATH_NODESET && obj->nodesetval)
                for (int i = 0; i < obj->nodesetval->nodeNr; ++i) {
                    xmlChar* v = xmlNodeGetContent(obj->nodesetval->nodeTab[i]);
                    out << QString::fromUtf8(reinterpret_cast<const char*>(v));
                    xmlFree(v);
                }
        });
        return out;
    }
    // Takes a node expression or a numeric one: "//w:p" and "count(//w:p)" give the same result.
    // An empty match is 0, while -1 means there was no usable answer, because the document did not
    // parse, the expression was bad or it gave another type.
    int count(const char* expr) const {
        int n = -1;
        eval(expr, [&](xmlXPathObjectPtr obj) {
            // libxml2 may leave nodesetval null for an empty set, which has to count as 0.
            if (obj->type == XPATH_NODESET) n = obj->nodesetval ? obj->nodesetval->nodeNr : 0;
            else if (obj->type == XPATH_NUMBER) n = int(obj->floatval);
        });
        return n;
    }
    QString string(const char* expr) const {
        const QStringList s = strings(expr);
        return s.isEmpty() ? QString() : s.first();
    }

  private:
    // Runs the expression in a new context and lends the result to the callback, which must copy
    // what it needs because the object is freed right after. The callback is not called when there
    // is no document or the expression is bad.
    template <class F>
    void eval(const char* expr, F&& f) const {
        if (!m_doc) return;
        xmlXPathContextPtr ctx = xmlXPathNewContext(m_doc);
        for (auto& ns : kNamespaces)
            xmlXPathRegisterNs(ctx, reinterpret_cast<const xmlChar*>(ns[0]), reinterpret_cast<const xmlChar*>(ns[1]));
        xmlXPathObjectPtr obj = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expr), ctx);
        if (obj) {
            f(obj);
            xmlXPathFreeObject(obj);
        } else {
            ADD_FAILURE() << "bad XPath " << expr;
        }
        xmlXPathFreeContext(ctx);
    }
    xmlDocPtr m_doc = nullptr;
};

// A body fragment of WordprocessingML wrapped as a document part, so it can be queried.
inline QByteArray wrapBody(const QString& fragment) {
    // The fragment uses prefixes without declaring them. This root binds w, r and m; without it
    // the names would not belong to their namespaces and the queries would find nothing.
    return (QStringLiteral("<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                           "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\"><w:body>") +
            fragment + QStringLiteral("</w:body></w:document>"))
        .toUtf8();
}

// The children of the HTML's body converted one by one by the dispatcher, in a fresh state.
inline QString convertFragment(const QString& html, const VTWordStyles* styles = nullptr, bool fresh = true) {
    // With `fresh` false the counters carry on from the previous call, so several fragments can be
    // converted as if they followed each other in one document.
    if (fresh) VTWordConverter::resetCounters();
    static const VTWordStyles defaults = VTWordConverter::defaultWordStyles();
    // The document belongs to this function and is freed once all children are converted; the
    // nodes handed to processElement are valid only until then.
    xmlDocPtr doc = VTWordConverter::parseHTML(QStringLiteral("<html><body>") + html + QStringLiteral("</body></html>"));
    QString out;
    xmlNode* root = xmlDocGetRootElement(doc);
    for (xmlNode* b = root ? root->children : nullptr; b; b = b->next) {
        if (!WordMarkup::nameIs(b, "body")) continue;
        for (xmlNode* c = b->children; c; c = c->next) out += VTWordConverter::processElement(c, styles ? styles : &defaults, QString());
    }
    xmlFreeDoc(doc);
    return out;
}

// Every entry of an archive.
inline QMap<QString, QByteArray> readPackage(const QString& path) {
    // The map sorts by name, so archive order is lost, and a repeated entry name keeps the last
    // content.
    QMap<QString, QByteArray> entries;
    auto reader = TWZipReader::zipReaderWithFile(path);
    if (!reader) return entries;
    reader->recurseWithBlock([&](TWZipReader& r, const QString& name, bool&) { entries.insert(name, r.extractCurrentEntry()); });
    return entries;
}

}  // namespace wordtest
