#include "app/publishing/VTShareLibraryPath.h"

#include <QCollator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct PathBuilder {
    QString name;
    QString path;
    std::vector<std::unique_ptr<PathBuilder>> children;
};

void sortBuilder(PathBuilder& node, const QCollator& collator) {
    std::stable_sort(node.children.begin(), node.children.end(),
                     [&collator](const auto& a, const auto& b) { return collator.compare(a->name, b->name) < 0; });
    for (auto& child : node.children) sortBuilder(*child, collator);
}

void appendNodes(const PathBuilder& node, quint64 depth, QList<VTShareLibraryFolderNode>& out) {
    for (const auto& child : node.children) {
        out.append({child->name, child->path, depth});
        appendNodes(*child, depth + 1, out);
    }
}

}  // namespace

namespace VTShareLibraryPath {

bool isValidFolderPath(const QVariant& value) {
    if (value.metaType().id() != QMetaType::QString) return false;
    const QString path = value.toString();
    if (path.isEmpty() || path.contains(u'\\') || path.startsWith(u'/') || path.endsWith(u'/')) return false;
    const qsizetype bytes = path.toUtf8().size();
    if (bytes < 1 || bytes > 1024) return false;
    const QStringList segments = path.split(u'/');
    if (segments.size() < 1 || segments.size() > 15) return false;
    for (const QString& s : segments)
        if (s.isEmpty() || s == u"." || s == u"..") return false;
    return true;
}

QString folderPathByStrippingLeaf(const QString& documentPath) {
    const qsizetype slash = documentPath.lastIndexOf(u'/');
    return slash < 0 ? QString() : documentPath.left(slash);
}

bool folderPathIsKnownInPaths(const QString& folderPath, const QVariantList& knownPaths) {
    if (folderPath.isEmpty()) return true;
    for (const QVariant& v : knownPaths) {
        if (v.metaType().id() != QMetaType::QString) continue;
        const QString known = v.toString();
        if (known == folderPath || known.startsWith(folderPath + u'/')) return true;
    }
    return false;
}

bool folderPathIsKnownInPaths(const QString& folderPath, const QStringList& knownPaths) {
    QVariantList list;
    for (const QString& p : knownPaths) list << p;
    return folderPathIsKnownInPaths(folderPath, list);
}

QStringList pathsFromResponseData(const QByteArray& data) {
    QStringList paths;
    if (data.isEmpty()) return paths;
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    if (!doc.isArray()) return paths;
    for (const QJsonValue& v : doc.array()) {
        QString path;
        if (v.isObject() && v.toObject().value(QLatin1String("path")).isString())
            path = v.toObject().value(QLatin1String("path")).toString();
        else if (v.isString())
            path = v.toString();
        if (!path.isEmpty()) paths << path;
    }
    return paths;
}

QList<VTShareLibraryFolderNode> menuNodesFromPaths(const QVariantList& paths) {
    PathBuilder root;
    for (const QVariant& v : paths) {
        if (v.metaType().id() != QMetaType::QString || v.toString().isEmpty()) continue;
        PathBuilder* node = &root;
        QStringList prefix;
        for (const QString& segment : v.toString().split(u'/')) {
            if (segment.isEmpty()) break;
            prefix << segment;
            const QString joined = prefix.join(u'/');
            PathBuilder* next = nullptr;
            for (auto& child : node->children)
                if (child->path == joined) next = child.get();
            if (!next) {
                node->children.push_back(std::make_unique<PathBuilder>(PathBuilder{segment, joined, {}}));
                next = node->children.back().get();
            }
            node = next;
        }
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    sortBuilder(root, collator);
    QList<VTShareLibraryFolderNode> out;
    appendNodes(root, 0, out);
    return out;
}

QList<VTShareLibraryFolderNode> menuNodesFromPaths(const QStringList& paths) {
    QVariantList list;
    for (const QString& p : paths) list << p;
    return menuNodesFromPaths(list);
}

}  // namespace VTShareLibraryPath
