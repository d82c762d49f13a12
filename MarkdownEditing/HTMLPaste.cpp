// Rendering the parsed HTML of a paste as Markdown. Text keeps its Markdown syntax but never
// becomes markup: "<" and reference-like "&" are escaped, code spans and fences grow longer
// than any backtick run inside them, link destinations that a bare destination cannot hold go
// between "<" and ">", and script links from the clipboard lose their target.
#include "MarkdownEditing/HTMLPaste.h"

#include <QStringList>
#include <unicode/uchar.h>

#include "MarkdownEditing/TextScanning.h"
#include "platform/core/MarkdownLiterals.h"

namespace MarkdownEditing::HTMLPaste {

namespace {

// Names here end the paragraph being gathered in renderBlocks and go to renderBlock. Matching is
// exact, which relies on the node names being lower-cased already.
bool isBlockElement(const QString& name) {
    static const QStringList names = {"h1", "h2", "h3",         "h4",  "h5",    "h6", "p",
                                      "ul", "ol", "blockquote", "pre", "table", "hr"};
    return names.contains(name);
}

// A container writes no markup of its own: renderBlocks renders its children as blocks. A name in
// neither list is treated as inline and joins the surrounding paragraph.
bool isContainerElement(const QString& name) {
    static const QStringList names = {"div",  "section", "article", "main",
                                      "body", "html",    "header",  "footer"};
    return names.contains(name);
}

bool isHeading(const QString& name) {
    // The length test comes first so that name[1] exists; it also keeps "hr" from going further
    // than the digit test and "h10" from passing at all.
    return name.size() == 2 && name[0] == u'h' && name[1] >= u'1' && name[1] <= u'6';
}

// A link the browser would run as script, however its scheme is spelled.
bool isScriptLink(const QString& href) {
    // Collects the lower-cased start of the link up to its first colon, so "Java", a line feed and
    // "Script:x" give "javascript:". Collecting ends at 17 characters, more than the longest
    // prefix compared below, so a long link without a colon is not copied whole.
    QString scheme;
    for (QChar c : href) {
        const char16_t u = c.unicode();
        if (u == u'\t' || u == u'\n' || u == u'\r') continue;  // URL parsers drop these
        if (scheme.isEmpty() && u <= 0x20) continue;         // and leading controls and spaces
        scheme.append(c.toLower());
        if (u == u':' || scheme.size() > 16) break;
    }
    // The colon is part of each prefix, so a relative link such as "data/report.html" keeps its
    // target.
    return scheme.startsWith(u"javascript:") || scheme.startsWith(u"vbscript:") ||
           scheme.startsWith(u"data:");
}

// One line break at the start and one at the end of preformatted text go.
QString trimOneLineBreak(QString text) {
    // CR LF is tested before the single characters so that the pair goes as one break. Further
    // breaks stay: two line feeds before the code leave one blank line in it.
    if (text.startsWith(QStringLiteral("\r\n")))
        text.remove(0, 2);
    else if (text.startsWith(u'\n') || text.startsWith(u'\r'))
        text.remove(0, 1);
    // This looks at what the first step left, so text that is a single line feed is already empty
    // here and nothing more is removed.
    if (text.endsWith(QStringLiteral("\r\n")))
        text.chop(2);
    else if (text.endsWith(u'\n') || text.endsWith(u'\r'))
        text.chop(1);
    return text;
}

// The code is taken through textContent, not the inline renderer, so it is neither escaped nor
// collapsed and its indentation survives.
QString renderCodeBlock(const HTMLNode& node) {
    const QString code = trimOneLineBreak(textContent(node));
    return platform::markdown::fencedCodeBlock(code, codeLanguage(node.attrs, node.children));
}

QString renderBlockquote(const HTMLNode& node, int depth, const QString& bullet) {
    // The children are rendered first and each finished line is prefixed after, blank separators
    // included, so paragraphs a and b stay in one quote. A nested quote gets a second "> " the
    // same way.
    const QString inner = renderBlocks(node.children, depth, bullet);
    if (inner.isEmpty()) return QString();
    QStringList lines = inner.split(u'\n');
    for (QString& line : lines) line.prepend(QStringLiteral("> "));
    return lines.join(u'\n');
}

// Gathers rows in document order, passing through wrappers such as thead and tbody. The pointers
// refer into the node tree, which must outlive them and stay unchanged.
void collectRows(const std::vector<HTMLNode>& nodes, bool top, std::vector<const HTMLNode*>& rows) {
    for (const HTMLNode& child : nodes) {
        if (child.isText()) continue;
        if (child.name == u"tr") {
            // A row is not searched further, so the rows of a table inside a cell do not mix with
            // the outer ones.
            rows.push_back(&child);
        } else if (top || child.name != u"table") {
            collectRows(child.children, false, rows);
        }
    }
}

// Whether the code point is one of ICU's word characters (the set "\w" and "\b" use).
bool isRegexWordCharacter(char32_t c) {
    if (u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC)) return true;
    return (U_GET_GC_MASK(c) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0 ||
           c == 0x200C || c == 0x200D;
}

// What ICU's "\b" answers between a name just matched (word characters) and position p.
bool wordBoundaryAfterName(const QString& s, qsizetype p) {
    // The end of the text counts as a boundary, so a fragment cut off right after "<ul" still
    // matches.
    if (p >= s.size()) return true;
    const char32_t c = TextScanning::codePointAt(s, p);
    // A combining mark or format character belongs to the letter before it, so no boundary lies
    // there. Otherwise ">" after "h1" is a boundary and the "0" of "h10" is not.
    if (u_hasBinaryProperty(UChar32(c), UCHAR_GRAPHEME_EXTEND) || u_charType(UChar32(c)) == U_FORMAT_CHAR)
        return false;
    return !isRegexWordCharacter(c);
}

}  // namespace

// The test of the pattern "<[\s/]*(h[1-6]|ul|ol|blockquote|pre|table|hr)\b" (case-insensitive),
// written out so a fragment of many megabytes is one pass, never cut short by a match limit.
bool hasBlockTag(const QString& html) {
    // Paragraphs are not in this list although isBlockElement has them: HTML with nothing but p
    // elements does not count as block content here.
    static const QStringList names = {"ul", "ol", "blockquote", "pre", "table", "hr"};
    const qsizetype n = html.size();
    for (qsizetype at = html.indexOf(u'<'); at >= 0; at = html.indexOf(u'<', at + 1)) {
        qsizetype p = at + 1;
        // Slashes and white space may stand between "<" and the name, so "</ ul" matches. The run
        // cannot cross another "<", so runs from different starts never overlap and the work stays
        // linear.
        while (p < n) {
            int units = 1;
            const char32_t c = TextScanning::codePointAt(html, p, &units);
            if (c != U'/' && !u_isUWhiteSpace(UChar32(c))) break;
            p += units;
        }
        // ASCII takes the short path; other characters are case-folded because some fold to ASCII,
        // such as the Kelvin sign to "k".
        auto folded = [&](qsizetype i) -> char16_t {
            const char16_t c = html[i].unicode();
            if (c < 0x80) return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
            return html[i].toCaseFolded().unicode();
        };
        if (p + 1 < n && folded(p) == u'h' && html[p + 1] >= u'1' && html[p + 1] <= u'6' &&
            wordBoundaryAfterName(html, p + 2))
            return true;
        for (const QString& name : names) {
            // This bound keeps folded() from reading past the end when the text stops inside a
            // name.
            if (p + name.size() > n) continue;
            bool same = true;
            for (qsizetype k = 0; k < name.size() && same; ++k) same = folded(p + k) == name[k];
            if (same && wordBoundaryAfterName(html, p + name.size())) return true;
        }
    }
    return false;
}

std::optional<QString> markdown(const QString& html, const QString& bullet) {
    // The cheap text test runs before the tree is built, so a paste without block tags costs no
    // parse.
    if (!hasBlockTag(html)) return std::nullopt;
    const HTMLNode root = parse(html);
    const QString out = renderBlocks(root.children, 0, bullet).trimmed();
    // A block tag does not guarantee output: a ul without items renders to an empty string, which
    // must not be reported as a result.
    if (out.isEmpty()) return std::nullopt;
    return out;
}

QString renderBlocks(const std::vector<HTMLNode>& nodes, int depth, const QString& bullet) {
    QStringList blocks;
    QString buffer;
    // Inline pieces are collapsed only once joined, since spacing depends on the neighbours. White
    // space between two block tags collapses to nothing and so adds no empty block.
    auto flush = [&] {
        QString collapsed = collapseWhitespace(buffer);
        if (!collapsed.isEmpty()) blocks.append(std::move(collapsed));
        buffer.clear();
    };
    for (const HTMLNode& node : nodes) {
        if (node.isText()) {
            buffer += platform::markdown::escapedText(node.text);
        } else if (isBlockElement(node.name)) {
            // The loose text before this element must be written first, or it would land after the
            // block.
            flush();
            QString block = renderBlock(node, depth, bullet);
            if (!block.isEmpty()) blocks.append(std::move(block));
        } else if (isContainerElement(node.name)) {
            flush();
            QString inner = renderBlocks(node.children, depth, bullet);
            if (!inner.isEmpty()) blocks.append(std::move(inner));
        } else {
            buffer += renderInline(node, depth, bullet);
        }
    }
    // Text after the last block is still in the buffer.
    flush();
    return blocks.join(QStringLiteral("\n\n"));
}

QString renderBlock(const HTMLNode& node, int depth, const QString& bullet) {
    const QString& name = node.name;
    if (isHeading(name)) {
        // The digit gives the number of marks: "h3" yields 3 and so "###".
        return QString(name[1].unicode() - u'0', u'#') + u' ' +
               collapseWhitespace(renderInlineChildren(node, depth, bullet));
    }
    if (name == u"p") return collapseWhitespace(renderInlineChildren(node, depth, bullet));
    if (name == u"ul" || name == u"ol") return renderList(node, name == u"ol", depth, bullet);
    if (name == u"blockquote") return renderBlockquote(node, depth, bullet);
    if (name == u"pre") return renderCodeBlock(node);
    if (name == u"table") return renderTable(node, bullet);
    if (name == u"hr") return QStringLiteral("---");
    // A name added to isBlockElement without a case above is rendered like a paragraph.
    return collapseWhitespace(renderInlineChildren(node, depth, bullet));
}

QString renderInline(const HTMLNode& node, int depth, const QString& bullet) {
    if (node.isText()) return platform::markdown::escapedText(node.text);
    const QString& name = node.name;
    // collapseWhitespace keeps line feeds, so this break survives the callers' clean-up.
    if (name == u"br") return QStringLiteral("\n");
    if (name == u"b" || name == u"strong" || name == u"i" || name == u"em") {
        const QString content = collapseWhitespace(renderInlineChildren(node, depth, bullet));
        // Without this, empty emphasis would leave bare markers in the text.
        if (content.isEmpty()) return QString();
        const QString marker = (name == u"b" || name == u"strong") ? QStringLiteral("**")
                                                                    : QStringLiteral("*");
        return marker + content + marker;
    }
    // Escapes have no effect inside a code span, so the raw text is passed on.
    if (name == u"code") return platform::markdown::codeSpan(textContent(node));
    if (name == u"a") {
        const QString content = collapseWhitespace(renderInlineChildren(node, depth, bullet));
        const QString href = node.attrs.value(QStringLiteral("href"));
        // Without a usable target only the label remains, as plain content.
        if (href.isEmpty() || isScriptLink(href)) return content;
        return u'[' + content + QStringLiteral("](") + platform::markdown::linkDestination(href) + u')';
    }
    // A list met inside inline content is a nested one: the line feed parts it from the item's
    // text and the greater depth indents it.
    if (name == u"ul" || name == u"ol")
        return u'\n' + renderList(node, name == u"ol", depth + 1, bullet);
    return renderInlineChildren(node, depth, bullet);
}

// The result is raw: callers collapse it, because a blank ending one child and one starting the
// next can only be merged after joining.
QString renderInlineChildren(const HTMLNode& node, int depth, const QString& bullet) {
    QString out;
    for (const HTMLNode& child : node.children) out += renderInline(child, depth, bullet);
    return out;
}

QString renderList(const HTMLNode& node, bool ordered, int depth, const QString& bullet) {
    const QString indent = QStringLiteral("  ").repeated(depth);
    QStringList lines;
    qint64 counter = 1;
    for (const HTMLNode& item : node.children) {
        if (item.name != u"li") continue;
        const QString content = collapseWhitespace(renderInlineChildren(item, depth, bullet));
        const QString marker =
            ordered ? QString::number(counter) + QStringLiteral(". ") : bullet + u' ';
        // Counted before the test for an empty item, so empty items use up a number too.
        ++counter;
        const QStringList pieces = content.split(u'\n');
        if (pieces.size() == 1 && pieces[0].isEmpty()) {
            // The marker's trailing space is dropped: "1. " becomes "1.".
            lines.append(indent + marker.chopped(1));
            continue;
        }
        lines.append(indent + marker + pieces[0]);
        // Later lines get no indent here because nested list lines already carry theirs. With
        // bullet "-", item a holding a list with b has the content "a", line feed, "  - b", and
        // gives "- a" and "  - b".
        for (qsizetype k = 1; k < pieces.size(); ++k) lines.append(pieces[k]);
    }
    return lines.join(u'\n');
}

QString renderTable(const HTMLNode& node, const QString& bullet) {
    std::vector<const HTMLNode*> rowNodes;
    collectRows(node.children, true, rowNodes);
    QList<QStringList> rows;
    qsizetype columns = 0;
    for (const HTMLNode* row : rowNodes) {
        QStringList cells;
        for (const HTMLNode& cell : row->children) {
            if (cell.name != u"td" && cell.name != u"th") continue;
            QString text = collapseWhitespace(renderInlineChildren(cell, 0, bullet));
            // Done after the cell is rendered, so pipes inside code spans and link targets are
            // covered as well; a bare one would start a new cell.
            text.replace(u'|', QStringLiteral("\\|"));
            cells.append(text);
        }
        if (cells.isEmpty()) continue;
        // The widest row sets the width, and this must be final before line() runs, which pads
        // shorter rows to it.
        columns = std::max(columns, cells.size());
        rows.append(cells);
    }
    if (rows.isEmpty()) return QString();
    auto line = [&](QStringList cells) {
        while (cells.size() < columns) cells.append(QString());
        return QStringLiteral("| ") + cells.join(QStringLiteral(" | ")) + QStringLiteral(" |");
    };
    QStringList lines;
    // A pipe table needs a header, so the first row serves as one whether its cells are th or td.
    // Rows "a, b" and "c" give "| a | b |", "| --- | --- |" and "| c |  |".
    lines.append(line(rows[0]));
    lines.append(line(QStringList(QList<QString>(columns, QStringLiteral("---")))));
    for (qsizetype r = 1; r < rows.size(); ++r) lines.append(line(rows[r]));
    return lines.join(u'\n');
}

QString textContent(const HTMLNode& node) {
    if (node.isText()) return node.text;
    QString out;
    for (const HTMLNode& child : node.children) out += textContent(child);
    return out;
}

QString codeLanguage(const QMap<QString, QString>& attrs, const std::vector<HTMLNode>& children) {
    auto fromClass = [](const QString& value) -> QString {
        const QStringList pieces = value.split(u' ', Qt::SkipEmptyParts);
        for (const QString& piece : pieces) {
            // The size test rejects a bare "language-", and the search goes on with the next
            // class. "hljs language-cpp" gives "cpp".
            if (piece.startsWith(u"language-") && piece.size() > 9) return piece.mid(9);
            if (piece.startsWith(u"lang-") && piece.size() > 5) return piece.mid(5);
        }
        return QString();
    };
    const QString own = fromClass(attrs.value(QStringLiteral("class")));
    if (!own.isEmpty()) return own;
    // Only direct children are looked at, and the first one that names a language wins.
    for (const HTMLNode& child : children) {
        if (child.name != u"code") continue;
        const QString language = fromClass(child.attrs.value(QStringLiteral("class")));
        if (!language.isEmpty()) return language;
    }
    return QString();
}

QString collapseWhitespace(const QString& text) {
    QString out;
    // The output is never longer than the input, since a written space stands for at least one
    // skipped blank.
    out.reserve(text.size());
    bool lineStart = true;
    bool pending = false;
    // Blanks inside a line are held back in pending, so what this removes is chiefly the
    // indentation of a line with nothing else on it.
    auto chopTrailingBlanks = [&] {
        qsizetype end = out.size();
        while (end > 0 && (out[end - 1] == u' ' || out[end - 1] == u'\t')) --end;
        out.truncate(end);
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        // CR LF is one ordinary character here, and a space with a mark is no space.
        const bool alone = c >= 0x80 || TextScanning::standsAlone(text, i);
        if (c == u'\n') {
            chopTrailingBlanks();
            out += u'\n';
            lineStart = true;
            // Forgetting the held blank here is what drops trailing blanks before a line feed.
            pending = false;
        } else if ((c == u' ' || c == u'\t') && alone) {
            if (lineStart)
                out += QChar(c);
            else
                pending = true;
        } else {
            // The held run is written as one space only now that more text follows: "a", space,
            // tab, "b" gives "a b".
            if (pending) out += u' ';
            out += QChar(c);
            // The line feed is copied together with its CR, so it does not reach the branch above
            // and blanks after it are still collapsed as inside a line.
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') out += text[++i];
            lineStart = false;
            pending = false;
        }
    }
    chopTrailingBlanks();
    qsizetype start = 0;
    while (start < out.size() && (out[start] == u'\n' || out[start] == u'\r')) ++start;
    qsizetype end = out.size();
    while (end > start && (out[end - 1] == u'\n' || out[end - 1] == u'\r')) --end;
    return start == 0 && end == out.size() ? out : out.mid(start, end - start);
}

}  // namespace MarkdownEditing::HTMLPaste
