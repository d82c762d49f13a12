/*
 * Turns a Bike page into text in two stages: the page is parsed into an element tree and its top
 * rows are picked, then a recursive writer walks the rows and adds a line for each row that has
 * text. Both writers read a row's text, task state and child rows through the same helpers and
 * differ in how they form a line. Row text is built as Markdown, which the mind map strips again
 * for its labels. The rows are plain pointers into the tree, so the tree has to outlive the walk.
 */
#include "app/importers/Outlines/VTBikeConverter.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include "app/document/VTPathUtilities.h"
#include "app/importers/Outlines/OutlineRules.h"
#include "app/importers/Outlines/OutlineXMLDocument.h"
#include "app/processing/TextFileReading.h"

using namespace outlines;

namespace {

enum class TaskState { None, Open, Done };

// topRows owns nothing and is good only while doc lives. Moving the struct keeps the pointers
// valid, since the tree itself stays where it is.
struct BikeOutline {
    std::unique_ptr<XMLDocument> doc;
    QList<xmlNodePtr> topRows;
};

// A page that parses but has no list with rows gives an outline with empty topRows, which callers
// can tell from the nullopt of a failed parse.
std::optional<BikeOutline> parseOutline(const QString& html) {
    BikeOutline outline;
    outline.doc = XMLDocument::parse(html.toUtf8());
    if (!outline.doc) return std::nullopt;
    for (xmlNodePtr list : outline.doc->elementsForXPath("//body/ul | //ul", outline.doc->rootElement())) {
        // Lists come in document order, so an outer list is met before the ones nested in it.
        // Stopping at the first list with an li keeps nested rows from being taken for top rows;
        // lists without one are passed over.
        if (firstChildElementNamed(list, "li")) {
            outline.topRows = childElementsNamed(list, "li");
            break;
        }
    }
    return outline;
}

// Besides LF and CR: the Unicode next line, line separator and paragraph separator.
bool isLineEnd(QChar c) {
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x85) ||
           c == QChar(0x2028) || c == QChar(0x2029);
}

bool isSpaceOrLineEnd(QChar c) {
    return c.isSpace() || isLineEnd(c);
}

// The extra 1 is the dot: "notes.bike" has 10 characters and an extension of 4, so the first 5
// remain, "notes".
QString lastPathComponentWithoutExtension(const QString& path) {
    const QString name = VTPath::lastPathComponent(path);
    const QString extension = VTPath::pathExtension(name);
    return extension.isEmpty() ? name : name.left(name.size() - extension.size() - 1);
}

void appendInline(xmlNodePtr node, QString& buffer, int depth);

// Calls appendInline for each child, which comes back here for nested elements. The depth grows by
// one per element level, and that bounds the recursion.
void appendChildren(xmlNodePtr node, QString& buffer, int depth) {
    if (depth >= kMaxOutlineDepth) {
        // Formatting nested this deep is dropped; its words stay.
        QString text = stringValue(node);
        // U+FFFC is the object replacement character, a placeholder without words of its own. It
        // is dropped here just as it is from single text nodes.
        text.remove(QChar(0xFFFC));
        buffer += text;
        return;
    }
    for (xmlNodePtr child = node->children; child; child = child->next) appendInline(child, buffer, depth + 1);
}

QString firstNonEmptyAttribute(xmlNodePtr node, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const QString value = attribute(node, name);
        if (!value.isEmpty()) return value;
    }
    return QString();
}

// Appends one node as inline Markdown. Comments and other nodes that are neither text nor elements
// add nothing; elements without a Markdown form add just their children.
void appendInline(xmlNodePtr node, QString& buffer, int depth) {
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
        QString text = stringValue(node);
        text.remove(QChar(0xFFFC));
        buffer += text;
        return;
    }
    if (node->type != XML_ELEMENT_NODE) return;
    const QString name = localName(node).toLower();
    const bool embedded = name == QLatin1String("img") || name == QLatin1String("embed") ||
                          name == QLatin1String("object") || hasAttribute(node, "data-embed") ||
                          hasAttribute(node, "embed");
    if (embedded) {
        QString source = name == QLatin1String("object") ? attribute(node, "data")
                         : (name == QLatin1String("img") || name == QLatin1String("embed"))
                             ? attribute(node, "src")
                             : QString();
        if (source.isEmpty()) source = firstNonEmptyAttribute(node, {"data-embed", "embed", "data-src"});
        source = source.trimmed();
        // Without a source the element falls through to the name checks below, so text inside it
        // is still kept.
        if (!source.isEmpty()) {
            QString alt = attribute(node, "alt");
            // Taken before the source is percent-encoded, so the label stays readable: "pics/My
            // cat (1).png" without an alt gives "![My cat (1)](pics/My%20cat%20%281%29.png)".
            if (alt.isEmpty()) alt = lastPathComponentWithoutExtension(source);
            if (alt.isEmpty()) alt = VTPath::lastPathComponent(source);
            // The backslash has to go first; otherwise the backslashes added for the brackets
            // would be doubled themselves.
            alt.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
            alt.replace(QLatin1Char('['), QLatin1String("\\["));
            alt.replace(QLatin1Char(']'), QLatin1String("\\]"));
            source.replace(QLatin1Char(' '), QLatin1String("%20"));
            source.replace(QLatin1Char('('), QLatin1String("%28"));
            source.replace(QLatin1Char(')'), QLatin1String("%29"));
            if (!buffer.isEmpty() && !isSpaceOrLineEnd(buffer.back())) buffer += QLatin1Char(' ');
            // Both values go in with one arg call. With two chained calls, a "%20" or "%28" in a
            // value could be taken for a place marker.
            buffer += QStringLiteral("![%1](%2)").arg(alt, source);
            // Only a text node directly after the image is looked at, to keep its first word from
            // sticking to the closing parenthesis.
            xmlNodePtr next = node->next;
            if (next && next->type == XML_TEXT_NODE) {
                const QString following = stringValue(next);
                if (!following.isEmpty() && !isSpaceOrLineEnd(following.front())) buffer += QLatin1Char(' ');
            }
            return;
        }
    }
    if (name == QLatin1String("a")) {
        buffer += QLatin1Char('[');
        appendChildren(node, buffer, depth);
        buffer += QStringLiteral("](%1)").arg(attribute(node, "href"));
    } else if (name == QLatin1String("strong") || name == QLatin1String("b")) {
        buffer += QLatin1String("**");
        appendChildren(node, buffer, depth);
        buffer += QLatin1String("**");
    } else if (name == QLatin1String("em") || name == QLatin1String("i")) {
        buffer += QLatin1Char('*');
        appendChildren(node, buffer, depth);
        buffer += QLatin1Char('*');
    } else if (name == QLatin1String("br")) {
        // Two spaces before the newline make a hard line break in Markdown.
        buffer += QLatin1String("  \n");
    } else {
        appendChildren(node, buffer, depth);
    }
}

// Unlike QString::trimmed, this leaves line ends at the edges in place.
QString trimmedSpacesAndTabs(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start))) ++start;
    while (end > start && blank(text.at(end - 1))) --end;
    return text.mid(start, end - start);
}

// Reads only a p directly under the row, so the text of nested rows does not leak into this one. A
// row without a p counts as having no text.
QString rowText(const XMLDocument& doc, xmlNodePtr row) {
    xmlNodePtr paragraph = doc.firstElementForXPath("./p", row);
    if (!paragraph) return QString();
    QString buffer;
    appendChildren(paragraph, buffer, 0);
    return trimmedSpacesAndTabs(buffer);
}

bool isTrueFlag(const QString& value) {
    return value.toLower() == QLatin1String("true") || value == QLatin1String("1");
}

// A non-empty data-done settles the state without its value being read. After that the first
// non-empty attribute decides: data-checked="0" gives Open even when data-completed is "true".
TaskState taskState(xmlNodePtr row) {
    if (attribute(row, "data-type").toLower() != QLatin1String("task")) return TaskState::None;
    if (!attribute(row, "data-done").isEmpty()) return TaskState::Done;
    for (const char* name : {"data-checked", "data-completed"}) {
        const QString value = attribute(row, name);
        if (!value.isEmpty()) return isTrueFlag(value) ? TaskState::Done : TaskState::Open;
    }
    return TaskState::Open;
}

QList<xmlNodePtr> childRows(xmlNodePtr row) {
    return childElementsNamed(firstChildElementNamed(row, "ul"), "li");
}

// A row without text writes no line, but its children are still written, one level further in. A
// row at the depth limit is written too; only what lies below it is left out and noted.
void writeMarkdownRow(const XMLDocument& doc, xmlNodePtr row, const QString& indent, int depth,
                      QStringList& lines) {
    const QString text = rowText(doc, row);
    if (!text.isEmpty()) {
        QString line = indent;
        switch (taskState(row)) {
            case TaskState::Done: line += QStringLiteral("- [x] "); break;
            case TaskState::Open: line += QStringLiteral("- [ ] "); break;
            case TaskState::None: line += QStringLiteral("- "); break;
        }
        // A task that begins with a link gets a second space between the checkbox and the link's
        // bracket.
        if (taskState(row) != TaskState::None && text.startsWith(QLatin1Char('[')))
            line += QLatin1Char(' ');
        const QString shown = markdownText(text);
        // Heading and task are both values of data-type, so a heading never carries a checkbox: "-
        // **Plan**".
        if (attribute(row, "data-type").toLower() == QLatin1String("heading"))
            line += QStringLiteral("**%1**").arg(shown);
        else
            line += shown;
        lines.append(line);
    }
    const QList<xmlNodePtr> below = childRows(row);
    if (depth >= kMaxOutlineDepth) {
        if (!below.isEmpty()) noteLeftOutDeepItems();
        return;
    }
    for (xmlNodePtr child : below)
        writeMarkdownRow(doc, child, indent + spaces(4), depth + 1, lines);
}

QString bikeLabel(QString text) {
    if (text.isEmpty()) return QStringLiteral("(empty)");
    static const QRegularExpression link(QStringLiteral("!?\\[([^\\]]+)\\]\\([^\\)]+\\)"));
    // Each match is replaced by its bracketed words, "[site](a.html)" by "site", and the search
    // starts over. The text gets shorter every time, so the loop ends.
    for (QRegularExpressionMatch match = link.match(text); match.hasMatch(); match = link.match(text))
        text.replace(match.capturedStart(), match.capturedLength(), match.captured(1));
    text.remove(QLatin1String("**"));
    text.remove(QLatin1Char('*'));
    text = VTCleanOutlineLabel(text);
    // U+FF3B and U+FF3D are the full-width square brackets. Swapping them after the cleaning also
    // catches any that come out of it.
    text.replace(QChar(0xFF3B), QLatin1Char('['));
    text.replace(QChar(0xFF3D), QLatin1Char(']'));
    // Checked again because stripping can leave nothing, as with a text of "**".
    if (text.isEmpty()) return QStringLiteral("(empty)");
    return roundedNodeText(text);
}

// Nesting is expressed by indentation alone. Top rows start at 4 because the root node sits at 2.
void writeMindMapRow(const XMLDocument& doc, xmlNodePtr row, int indent, int depth, QStringList& lines) {
    QString text = rowText(doc, row);
    if (!text.isEmpty()) {
        const TaskState state = taskState(row);
        if (state == TaskState::Done) text = QStringLiteral("☑ ") + text;
        if (state == TaskState::Open) text = QStringLiteral("☐ ") + text;
        lines.append(spaces(indent) + bikeLabel(text));
    }
    const QList<xmlNodePtr> below = childRows(row);
    if (depth >= kMaxOutlineDepth) {
        if (!below.isEmpty()) noteLeftOutDeepItems();
        return;
    }
    for (xmlNodePtr child : below) writeMindMapRow(doc, child, indent + 4, depth + 1, lines);
}

}  // namespace

std::optional<QString> VTBikeConverter::markdownFromBikeFile(const QString& path, bool embedAsMermaid) {
    const VTResult<QByteArray> bytes = VTTextFileReading::readFileBytes(path);
    if (!bytes || bytes.value->isEmpty()) return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(*bytes.value);
    // The decoder does its work when the result is turned into a QString, so hasError means
    // something only after that line.
    if (decoder.hasError() || text.isEmpty()) return std::nullopt;
    // Only the mind map uses this name, for its root node; the list has no title line.
    QString root = lastPathComponentWithoutExtension(path);
    if (root.isEmpty()) root = QStringLiteral("Outline");
    return embedAsMermaid ? mermaidMindmapFromBikeHTML(text, root) : markdownFromBikeHTML(text);
}

std::optional<QString> VTBikeConverter::markdownFromBikeHTML(const QString& html) {
    const std::optional<BikeOutline> outline = parseOutline(html);
    if (!outline) return std::nullopt;
    QStringList lines;
    for (xmlNodePtr row : outline->topRows) writeMarkdownRow(*outline->doc, row, QString(), 0, lines);
    // Rows without text leave no line, so this can happen even when there are top rows.
    if (lines.isEmpty()) return QString(QLatin1String(""));
    return joinedLines(lines);
}

// A page without rows still gives a complete block holding just the root node, unlike the list
// form, which is then empty.
std::optional<QString> VTBikeConverter::mermaidMindmapFromBikeHTML(const QString& html,
                                                                   const std::optional<QString>& rootLabel) {
    const std::optional<BikeOutline> outline = parseOutline(html);
    if (!outline) return std::nullopt;
    QStringList lines = mindMapFrame();
    lines.append(spaces(2) + bikeLabel(rootLabel.value_or(QStringLiteral("Outline"))));
    for (xmlNodePtr row : outline->topRows) writeMindMapRow(*outline->doc, row, 4, 0, lines);
    lines.append(QString::fromLatin1(kMindMapFence));
    return joinedLines(lines);
}
