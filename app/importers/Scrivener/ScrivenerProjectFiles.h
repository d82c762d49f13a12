#pragma once
// Reading the files of a project that comes from outside: regular files inside the project
// only (a FIFO or a device in place of a document would block the read, a link that leads out
// of the project would read someone else's file), with a size cap, and XML trees read strictly
// without network, DTD loading or entity substitution.
#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

struct _xmlDoc;
struct _xmlNode;

namespace scrivener_files {

inline constexpr qint64 kMaxProjectFileBytes = 256LL * 1024 * 1024;

// The bytes of a regular file inside the project (its links resolved) no larger than the cap;
// none otherwise.
std::optional<QByteArray> readRegularFile(const QString& path, const QString& projectPath,
                                          qint64 maxBytes = kMaxProjectFileBytes);
// A regular file whose links, if any, lead to a place inside the project.
bool isRegularFile(const QString& path, const QString& projectPath);

struct XMLDocFree {
    void operator()(_xmlDoc* doc) const;
};
using XMLDocPtr = std::unique_ptr<_xmlDoc, XMLDocFree>;

// A well-formed document without entity declarations; none otherwise (also past libxml2's
// nesting limit).
XMLDocPtr parseXMLTree(const QByteArray& bytes);

// Element helpers (the names as written, no namespaces).
_xmlNode* rootElement(_xmlDoc* doc);
QString elementName(const _xmlNode* node);
QString attribute(const _xmlNode* node, const char* name);
bool hasAttribute(const _xmlNode* node, const char* name);
// The text of every text node below the node.
QString stringValue(const _xmlNode* node);
// Child elements named `name` ("*" for any).
template <class F>
void forEachChildElement(_xmlNode* node, const char* name, F&& fn);
_xmlNode* firstChildElement(_xmlNode* node, const char* name);

}  // namespace scrivener_files

#include <libxml/tree.h>

#include <cstring>

template <class F>
void scrivener_files::forEachChildElement(_xmlNode* node, const char* name, F&& fn) {
    if (!node) return;
    for (xmlNode* c = node->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (std::strcmp(name, "*") == 0 || std::strcmp(reinterpret_cast<const char*>(c->name), name) == 0)
            fn(c);
    }
}
