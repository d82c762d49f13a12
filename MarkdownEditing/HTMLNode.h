#pragma once
// One node of a parsed HTML fragment: an element (lower-cased name, attributes, children) or a
// text node (empty name, decoded text). The parser's root is a sentinel element named "root".
#include <QMap>
#include <QString>
#include <vector>

namespace MarkdownEditing {

struct HTMLNode {
    QString name;                   // lower-cased; empty for a text node
    QMap<QString, QString> attrs;   // lower-cased names to decoded values
    QString text;                   // text nodes only
    std::vector<HTMLNode> children;

    bool isText() const { return name.isEmpty(); }

    static HTMLNode textNode(QString text) {
        HTMLNode node;
        node.text = std::move(text);
        return node;
    }
    static HTMLNode element(QString name, QMap<QString, QString> attrs = {}) {
        HTMLNode node;
        node.name = std::move(name);
        node.attrs = std::move(attrs);
        return node;
    }

    friend bool operator==(const HTMLNode&, const HTMLNode&) = default;
};

}  // namespace MarkdownEditing
