#pragma once
// HTML taken from the clipboard turned into Markdown: headings, paragraphs, lists, quotes,
// code blocks and tables. A forgiving tokenizer builds the tree (anything parses: fragments,
// unclosed elements, stray closing tags), the renderer writes it out. HTML without a block-level
// tag is left to the ordinary paste.
#include <QMap>
#include <QString>
#include <optional>
#include <vector>

#include "MarkdownEditing/HTMLNode.h"

namespace MarkdownEditing::HTMLPaste {

// Elements opened deeper than this below the root are not nested further: their content joins
// the deepest element as text, so neither the tree nor its rendering recurses without bound.
constexpr int kMaxDepth = 100;

// ---- Tokenizer ----

struct Attributes {
    QMap<QString, QString> attrs;
    qsizetype position = 0;  // where scanning goes on
    bool selfClosing = false;
};

// The sentinel "root" with the fragment's nodes as its children. Comments, doctypes,
// processing instructions, script, style and a page's title vanish; character references are
// decoded.
HTMLNode parse(const QString& html);
// The attributes of a tag from the position after its name.
Attributes parseAttributes(const QString& html, qsizetype from);
// The six named references and the decimal and hexadecimal ones ("&#0;" gives U+FFFD).
QString decodeEntities(const QString& text);

// ---- Renderer ----

// The Markdown of the HTML with the bullet ("*", "-" or "+") for unordered items, or none when
// the HTML holds no block-level tag or renders to nothing.
std::optional<QString> markdown(const QString& html, const QString& bullet);
// Whether the HTML holds an opening or closing tag of h1-h6, ul, ol, blockquote, pre, table
// or hr.
bool hasBlockTag(const QString& html);

// A node sequence as blocks joined by one blank line.
QString renderBlocks(const std::vector<HTMLNode>& nodes, int depth, const QString& bullet);
QString renderBlock(const HTMLNode& node, int depth, const QString& bullet);
QString renderInline(const HTMLNode& node, int depth, const QString& bullet);
QString renderInlineChildren(const HTMLNode& node, int depth, const QString& bullet);
QString renderList(const HTMLNode& node, bool ordered, int depth, const QString& bullet);
QString renderTable(const HTMLNode& node, const QString& bullet);
// Every descendant text, markup ignored.
QString textContent(const HTMLNode& node);
// The language of a code block from "language-x" or "lang-x" classes of the pre element, then
// of its code children; empty when none.
QString codeLanguage(const QMap<QString, QString>& attrs, const std::vector<HTMLNode>& children);
// Runs of spaces and tabs inside a line become one space; indentation at line starts stays;
// trailing blanks and leading and trailing line breaks go.
QString collapseWhitespace(const QString& text);

}  // namespace MarkdownEditing::HTMLPaste
