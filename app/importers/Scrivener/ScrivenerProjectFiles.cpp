#include "app/importers/Scrivener/ScrivenerProjectFiles.h"

#include <algorithm>

#include <QFile>
#include <QFileInfo>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "platform/core/PackageFiles.h"

namespace scrivener_files {

bool isRegularFile(const QString& path, const QString& projectPath) {
    // A FIFO or device is not a regular file; a link counts only when it stays in the project.
    return !path.isEmpty() && QFileInfo(path).isFile() && platform::staysInsidePackage(path, projectPath);
}

std::optional<QByteArray> readRegularFile(const QString& path, const QString& projectPath, qint64 maxBytes) {
    if (!isRegularFile(path, projectPath)) return std::nullopt;
    QFile file(path);
    if (file.size() > maxBytes || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    // Read in pieces: a read of the cap at once would first allocate the whole cap (256 MB)
    // for every file of a project, however small.
    QByteArray bytes;
    while (bytes.size() <= maxBytes) {
        const QByteArray piece = file.read(std::min<qint64>(1 << 20, maxBytes + 1 - bytes.size()));
        if (piece.isEmpty()) break;
        bytes += piece;
    }
    if (bytes.size() > maxBytes) return std::nullopt;
    return bytes;
}

void XMLDocFree::operator()(_xmlDoc* doc) const {
    if (doc) xmlFreeDoc(doc);
}

XMLDocPtr parseXMLTree(const QByteArray& bytes) {
    if (bytes.isEmpty() || bytes.size() > INT_MAX) return {};
    XMLDocPtr doc(xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) return {};
    // Entities declared by the file could expand without bound when text is gathered.
    if (doc->intSubset && doc->intSubset->entities) return {};
    if (!xmlDocGetRootElement(doc.get())) return {};
    return doc;
}

_xmlNode* rootElement(_xmlDoc* doc) { return doc ? xmlDocGetRootElement(doc) : nullptr; }

QString elementName(const _xmlNode* node) {
    return node && node->name ? QString::fromUtf8(reinterpret_cast<const char*>(node->name)) : QString();
}

bool hasAttribute(const _xmlNode* node, const char* name) {
    return node && xmlHasProp(node, reinterpret_cast<const xmlChar*>(name));
}

QString attribute(const _xmlNode* node, const char* name) {
    if (!node) return {};
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value) return {};
    QString s = QString::fromUtf8(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return s;
}

QString stringValue(const _xmlNode* node) {
    if (!node) return QStringLiteral("");
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE)
        return QString::fromUtf8(reinterpret_cast<const char*>(node->content));
    // Iterative: the text of every text node below, in document order.
    QByteArray out;
    const xmlNode* c = node->children;
    while (c) {
        if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
            out.append(reinterpret_cast<const char*>(c->content));
        if (c->type == XML_ELEMENT_NODE && c->children) {
            c = c->children;
            continue;
        }
        while (c && !c->next) {
            c = c->parent;
            if (c == node) c = nullptr;
        }
        if (c) c = c->next;
    }
    return QString::fromUtf8(out);
}

_xmlNode* firstChildElement(_xmlNode* node, const char* name) {
    _xmlNode* found = nullptr;
    forEachChildElement(node, name, [&](_xmlNode* c) {
        if (!found) found = c;
    });
    return found;
}

}  // namespace scrivener_files
