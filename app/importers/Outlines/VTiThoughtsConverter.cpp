/*
 * Converts several mind-map and outline formats to Markdown, as a nested list, an embedded preview
 * picture or a Mermaid mind map. Each converter loads bytes from a file or an archive entry,
 * parses them as XML and collects lines that are joined at the end. Most describe their format to
 * a common tree writer through two functions, one giving a node's text and one its children;
 * OmniOutliner items arrive as a flat list, so their tree is rebuilt from ids first. Nodes are
 * plain pointers into the parsed document, which has to stay alive until the lines are written. An
 * empty optional means that nothing could be converted, while some list conversions fall back to a
 * link to the file.
 */
#include "app/importers/Outlines/VTiThoughtsConverter.h"

#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>
#include <functional>

#include "app/document/TWZipReader.h"
#include "app/document/VTPathUtilities.h"
#include "app/importers/Outlines/OutlineRules.h"
#include "app/importers/Outlines/OutlineXMLDocument.h"
#include "app/processing/TextFileReading.h"
#include "platform/core/PackageFiles.h"

using namespace outlines;

namespace {

// A failed read and an empty file both give empty bytes, so callers need only one test.
QByteArray fileBytes(const QString& path) {
    const VTResult<QByteArray> read = VTTextFileReading::readFileBytes(path);
    return read ? *read.value : QByteArray();
}

// A missing entry looks like an empty one. That suits optional entries such as the styles, while
// callers that need an entry test for empty bytes.
QByteArray archiveEntry(TWZipReader& zip, const char* name) {
    const std::optional<QByteArray> data = zip.extractFile(QString::fromLatin1(name));
    return data ? *data : QByteArray();
}

// The leading integer after optional white space and sign; 0 when there is none.
int leadingInteger(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace()) ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    // The value is capped at INT_MAX after each digit, so the next multiplication fits in 64 bits
    // and the final cast cannot overflow: "99999999999" gives 2147483647, and "12px" gives 12.
    qint64 value = 0;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i)
        value = qMin<qint64>(value * 10 + (text.at(i).unicode() - '0'), INT_MAX);
    return int(negative ? -value : value);
}

// Writes a tree of elements as node lines (mind map) or list lines (Markdown), children after
// their parent; stops descending at the depth cap.
struct TreeWriter {
    std::function<QString(xmlNodePtr, int depth)> line;  // the text after the indentation
    std::function<QList<xmlNodePtr>(xmlNodePtr)> children;
    // Spaces added per level: four for mind maps, while the list conversions set two.
    int step = 4;

    // Depth counts levels for the limit and for the line function, while indent counts spaces;
    // they are separate because a walk may start at depth 1 and indent 4. Only the first line of
    // an entry is indented here, so a line function that returns several lines must indent the
    // others itself.
    void write(xmlNodePtr node, int depth, int indent, QStringList& lines) const {
        lines.append(spaces(indent) + line(node, depth));
        const QList<xmlNodePtr> below = children(node);
        if (depth >= kMaxOutlineDepth) {
            // A node at the limit without children loses nothing, so only real omissions are
            // recorded.
            if (!below.isEmpty()) noteLeftOutDeepItems();
            return;
        }
        for (xmlNodePtr child : below) write(child, depth + 1, indent + step, lines);
    }
};

// The node lines must already carry their indentation; this only puts the opening frame and the
// closing fence around them.
QString mindMap(const QStringList& nodeLines) {
    QStringList lines = mindMapFrame();
    lines += nodeLines;
    lines.append(QString::fromLatin1(kMindMapFence));
    return joinedLines(lines);
}

// The label is cleaned before the test, so one that has nothing left after cleaning also gets the
// placeholder.
QString titleFromAttribute(xmlNodePtr node, const char* name) {
    const QString title = VTCleanOutlineLabel(attribute(node, name));
    return title.isEmpty() ? QStringLiteral("(unnamed)") : title;
}

// ---- MindManager

struct MindManagerTopic {
    QString title;
    QString shape;
    QList<xmlNodePtr> children;
};

// Looks only at direct children, so the text of a subtopic is not mistaken for the topic's own.
// The title is left uncleaned, and fields without an element stay empty.
MindManagerTopic mindManagerTopic(xmlNodePtr topic) {
    MindManagerTopic fields;
    for (xmlNodePtr child : childElements(topic)) {
        if (hasName(child, "Text"))
            fields.title = attribute(child, "PlainText");
        else if (hasName(child, "SubTopicShape"))
            fields.shape = attribute(child, "SubTopicShape");
        else if (hasName(child, "SubTopics"))
            fields.children = childElementsNamed(child, "Topic");
    }
    return fields;
}

// Only the end of the shape name counts, so any prefix before the colon is accepted: a value
// ending in ":Oval" gives double round brackets. Unknown and missing shapes get single round ones.
std::pair<QString, QString> mindManagerDelimiters(const QString& shape) {
    if (shape.endsWith(QLatin1String(":Rectangle")) || shape.endsWith(QLatin1String(":Octagon")))
        return {QStringLiteral("["), QStringLiteral("]")};
    if (shape.endsWith(QLatin1String(":Hexagon"))) return {QStringLiteral("{{"), QStringLiteral("}}")};
    if (shape.endsWith(QLatin1String(":Circle")) || shape.endsWith(QLatin1String(":Oval")))
        return {QStringLiteral("(("), QStringLiteral("))")};
    return {QStringLiteral("("), QStringLiteral(")")};
}

// ---- OmniOutliner

struct OmniItem {
    // Borrowed from the parsed document and valid only as long as that is.
    xmlNodePtr node = nullptr;
    QString id;
    // Unset when the attribute is missing, which sorts differently from an empty rank.
    std::optional<QString> rank;
    QString title;
    // The item's texts other than the last, in document order.
    QStringList notes;
    bool isTask = false;
    bool done = false;
};

// A link cell becomes a Markdown link whose address also serves as its name when it has none.
// Without an address only the name is left, since a link would lead nowhere.
QString omniCellText(xmlNodePtr cell) {
    if (attribute(cell, "type").toLower() == QLatin1String("link")) {
        const QString href = attribute(cell, "href");
        const QString name = hasAttribute(cell, "name") ? attribute(cell, "name") : href;
        return href.isEmpty() ? name : QStringLiteral("[%1](%2)").arg(name, href);
    }
    return stringValue(cell);
}

void readOmniTexts(const XMLDocument& doc, OmniItem& item) {
    QStringList texts;
    for (xmlNodePtr text : childElementsNamed(item.node, "text")) {
        // Cells are looked up at any depth below the text element, and a text without cells gives
        // its plain string value instead.
        const QList<xmlNodePtr> cells = doc.elementsForXPath(".//*[local-name()='cell']", text);
        QString value;
        if (cells.isEmpty()) {
            value = stringValue(text);
        } else {
            QStringList parts;
            for (xmlNodePtr cell : cells) {
                const QString part = omniCellText(cell);
                if (!part.isEmpty()) parts << part;
            }
            value = parts.join(QLatin1Char(' '));
        }
        const QString cleaned = VTCleanOutlineLabel(value);
        if (!cleaned.isEmpty()) texts << cleaned;
    }
    // The last non-empty text is the title and the ones before it are notes: "x", "y", "z" give
    // the title "z" and the notes "x" and "y". The title is taken off the list first, so it is not
    // repeated as a note.
    item.title = texts.isEmpty() ? QStringLiteral("(unnamed)") : texts.takeLast();
    item.notes = texts;
}

// Items without a rank come before those with one, and two without compare as equal, which keeps
// the ordering consistent for the sort. Ranks are compared as text.
bool rankLess(const OmniItem* a, const OmniItem* b) {
    if (!a->rank || !b->rank) return !a->rank && b->rank;
    return *a->rank < *b->rank;
}

QString trimmedRight(QString text) {
    while (!text.isEmpty() && (text.endsWith(QLatin1Char(' ')) || text.endsWith(QLatin1Char('\t'))))
        text.chop(1);
    return text;
}

}  // namespace

QString VTiThoughtsConverter::mermaidRoundedNodeLabelFromText(const QString& text) {
    return roundedNodeText(text);
}

QString VTiThoughtsConverter::mermaidRoundedNodeLabelFromOmniOutlinerText(const QString& text) {
    return roundedNodeTextForOmniOutliner(text);
}

std::optional<QString> VTiThoughtsConverter::markdownFromITMZFile(const QString& path,
                                                                  bool embedAsMermaid) {
    const std::unique_ptr<TWZipReader> zip = TWZipReader::zipReaderWithFile(path);
    if (!zip) return std::nullopt;
    QString name = baseNameOfPath(path);
    if (name.isEmpty()) name = QStringLiteral("iThoughts mind map");
    // The list form of this format is a picture: the preview stored in the archive is embedded as
    // a data URI, so the Markdown needs no second file. Without a preview there is nothing to
    // return.
    if (!embedAsMermaid) {
        const QByteArray preview = archiveEntry(*zip, "preview.png");
        if (preview.isEmpty()) return std::nullopt;
        return QStringLiteral("![%1](data:image/png;base64,%2)\n")
            .arg(markdownText(name), QString::fromLatin1(preview.toBase64()));
    }
    const QByteArray map = archiveEntry(*zip, "mapdata.xml");
    if (map.isEmpty()) return std::nullopt;

    // Maps a level number to its shape number. The map is sorted by key, so its last key is the
    // deepest level that has a style.
    QMap<int, int> styles;
    const QByteArray style = archiveEntry(*zip, "style.xml");
    if (const std::unique_ptr<XMLDocument> styleDoc = XMLDocument::parse(style)) {
        for (xmlNodePtr level : styleDoc->elementsForXPath(".//level"))
            if (hasAttribute(level, "n") && hasAttribute(level, "topicShape"))
                styles.insert(leadingInteger(attribute(level, "n")),
                              leadingInteger(attribute(level, "topicShape")));
    }
    const int maxLevel = styles.isEmpty() ? 0 : styles.lastKey();

    const std::unique_ptr<XMLDocument> doc = XMLDocument::parse(map);
    if (!doc) return std::nullopt;
    // When there is no "topics" element, the top topics are looked for directly below the root
    // element.
    xmlNodePtr container = doc->firstElementForXPath("//topics");
    if (!container) container = doc->rootElement();
    const QList<xmlNodePtr> tops = childElementsNamed(container, "topic", true);
    if (tops.isEmpty()) return emptyMapBlock();

    auto nodeText = [&](const QString& title, int depth) {
        if (styles.isEmpty()) return roundedNodeText(title);
        // Depths beyond the last styled level reuse that level's shape: with styles for 0 and 1,
        // depth 5 takes the style of 1. A gap in the numbering falls back to 3, the round
        // brackets.
        switch (styles.value(qMin(depth, maxLevel), 3)) {
            case 0: return standardNodeText(title, QStringLiteral("["), QStringLiteral("]"));
            case 1: return standardNodeText(title, QStringLiteral("(("), QStringLiteral("))"));
            case 2: return standardNodeText(title, QStringLiteral("{{"), QStringLiteral("}}"));
            case 3: return standardNodeText(title, QStringLiteral("("), QStringLiteral(")"));
            // Any other shape number gives a node without brackets.
            default: return standardNodeText(title, QString(), QString());
        }
    };
    TreeWriter writer;
    writer.line = [&](xmlNodePtr topic, int depth) { return nodeText(attribute(topic, "text"), depth); };
    writer.children = [](xmlNodePtr topic) { return childElementsNamed(topic, "topic", true); };
    QStringList lines;
    if (tops.size() == 1) {
        writer.write(tops.first(), 0, 2, lines);
    } else {
        // Several top topics share a root named after the file, so none of them is lost.
        lines.append(spaces(2) + nodeText(name, 0));
        // The top topics move down to depth 1 below the added root, so they take the style of
        // level 1, not that of level 0.
        for (xmlNodePtr top : tops) writer.write(top, 1, 4, lines);
    }
    return mindMap(lines);
}

// Accepts an archive, an unpacked folder or the XML file inside such a folder. Each branch sets
// the bytes and a name, which is only used for the link written when no list can be made; any
// other path leaves the bytes empty and gives nothing.
std::optional<QString> VTiThoughtsConverter::markdownFromMMAPFile(const QString& path,
                                                                  bool embedAsMermaid) {
    QByteArray bytes;
    QString name;
    if (VTPath::pathExtension(path).toLower() == QLatin1String("mmap")) {
        const std::unique_ptr<TWZipReader> zip = TWZipReader::zipReaderWithFile(path);
        if (!zip) return std::nullopt;
        bytes = archiveEntry(*zip, "Document.xml");
        name = baseNameOfPath(path);
    } else if (QFileInfo(path).isDir()) {
        // A folder package's map is read only when it stays inside the folder.
        const QString document = VTPath::appendingPathComponent(path, QStringLiteral("Document.xml"));
        if (platform::staysInsidePackage(document, path)) bytes = fileBytes(document);
        name = VTPath::lastPathComponent(path);
    } else if (VTPath::lastPathComponent(path) == QLatin1String("Document.xml")) {
        bytes = fileBytes(path);
        // The enclosing folder names the map, because the file itself is called the same in every
        // package.
        name = VTPath::lastPathComponent(VTPath::deletingLastPathComponent(path));
    }
    if (bytes.isEmpty()) return std::nullopt;

    const std::unique_ptr<XMLDocument> doc = XMLDocument::parse(bytes);
    xmlNodePtr central = nullptr;
    if (doc)
        central = firstChildElementNamed(
            doc->firstElementForXPath("//*[local-name()='OneTopic']"), "Topic");

    TreeWriter writer;
    writer.children = [](xmlNodePtr topic) { return mindManagerTopic(topic).children; };
    QStringList lines;
    if (embedAsMermaid) {
        // In mind-map form, XML that cannot be parsed gives nothing and a document without a
        // central topic gives an empty map. In list form both cases end in a link to the file.
        if (!doc) return std::nullopt;
        if (!central) return emptyMapBlock();
        writer.line = [](xmlNodePtr topic, int) {
            const MindManagerTopic fields = mindManagerTopic(topic);
            const auto [open, close] = mindManagerDelimiters(fields.shape);
            return standardNodeText(fields.title, open, close);
        };
        writer.write(central, 0, 2, lines);
        return mindMap(lines);
    }
    // Two spaces per level match the width of "- ", so a child item starts below its parent's text
    // and nests in Markdown.
    writer.step = 2;
    writer.line = [](xmlNodePtr topic, int) {
        const QString title = VTCleanOutlineLabel(mindManagerTopic(topic).title);
        return QStringLiteral("- ") + markdownText(title.isEmpty() ? QStringLiteral("(unnamed)") : title);
    };
    if (central) writer.write(central, 0, 0, lines);
    // No central topic was found, but the file had content, so the reader gets a link to it.
    if (lines.isEmpty())
        return linkLine(name.isEmpty() ? QStringLiteral("MindManager map") : name, path);
    return joinedLines(lines);
}

namespace {

// FreeMind and Freeplane keep a node with formatting, or more than one line, as HTML in a
// "richcontent" child of TYPE "NODE" instead of its TEXT, and its note in one of TYPE "NOTE":
// their text, each paragraph a line.
void collectHTMLLines(xmlNodePtr node, QStringList& lines, QString& current, int depth) {
    // Closes the line collected so far. White space is collapsed and empty lines are dropped, so
    // neighbouring block ends do not leave gaps.
    const auto endLine = [&] {
        const QString text = current.simplified();
        if (!text.isEmpty()) lines << text;
        current.clear();
    };
    // The recursion shares one current line, so inline markup does not split a sentence: "<p>a
    // <b>b</b></p><p>c</p>" gives "a b" and "c".
    for (xmlNodePtr c = node->children; c; c = c->next) {
        if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
            current += QString::fromUtf8(reinterpret_cast<const char*>(c->content));
            continue;
        }
        if (c->type != XML_ELEMENT_NODE) continue;
        if (depth > 64) {
            // Markup this deep is only wrapping: its words join the line, none left out.
            current += stringValue(c);
            continue;
        }
        const QByteArray name = QByteArray(reinterpret_cast<const char*>(c->name)).toLower();
        // These elements hold page data and not words of the map, so they are skipped with
        // everything below them.
        if (name == "head" || name == "style" || name == "script") continue;
        const bool block = name == "p" || name == "div" || name == "br" || name == "li" || name == "tr" ||
                           (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6');
        // A block closes the line before it as well as its own, so loose text in front of a
        // paragraph is not joined to it.
        if (block) endLine();
        collectHTMLLines(c, lines, current, depth + 1);
        if (block) endLine();
    }
    // Text after the last block is still pending at the end. Only the outermost call closes it; a
    // nested call doing so would break the line after every inline element.
    if (depth == 0) endLine();
}

// Uses the first child of the wanted type, even if it holds no text, and compares the type without
// regard to case. Without such a child the list is empty.
QStringList freeMindRichContentLines(xmlNodePtr node, const char* type) {
    for (xmlNodePtr rich : childElementsNamed(node, "richcontent")) {
        if (attribute(rich, "TYPE").compare(QLatin1String(type), Qt::CaseInsensitive) != 0) continue;
        QStringList lines;
        QString current;
        collectHTMLLines(rich, lines, current, 0);
        return lines;
    }
    return {};
}

QString freeMindTitle(xmlNodePtr node) {
    // A non-empty TEXT attribute wins over formatted content, whose lines are otherwise joined
    // into one title.
    if (!attribute(node, "TEXT").isEmpty()) return titleFromAttribute(node, "TEXT");
    const QString title = VTCleanOutlineLabel(freeMindRichContentLines(node, "NODE").join(QLatin1Char(' ')));
    return title.isEmpty() ? QStringLiteral("(unnamed)") : title;
}

}  // namespace

std::optional<QString> VTiThoughtsConverter::markdownFromFreeMindFile(const QString& path,
                                                                      bool embedAsMermaid) {
    const QByteArray bytes = fileBytes(path);
    if (bytes.isEmpty()) return std::nullopt;
    // A FreeMind map starts with its "map" element; anything else with that extension is not one.
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The cut at 256 bytes may fall inside a UTF-8 character. The decoder keeps an unfinished
    // sequence for a next call, so that alone does not count as an error.
    const QString head = decoder(bytes.left(256));
    const bool recognised = !decoder.hasError() && head.trimmed().startsWith(QLatin1String("<map"));
    // A file that is not recognised stays unparsed: the mind-map form then returns nothing and the
    // list form a link.
    const std::unique_ptr<XMLDocument> doc = recognised ? XMLDocument::parse(bytes) : nullptr;
    xmlNodePtr root = doc ? doc->firstElementForXPath("//map/node") : nullptr;

    TreeWriter writer;
    writer.children = [](xmlNodePtr node) { return childElementsNamed(node, "node"); };
    QStringList lines;
    if (embedAsMermaid) {
        if (!doc) return std::nullopt;
        if (!root) return emptyMapBlock();
        writer.line = [](xmlNodePtr node, int) {
            const QString text = attribute(node, "TEXT");
            return roundedNodeText(text.isEmpty() ? freeMindRichContentLines(node, "NODE").join(QLatin1Char(' ')) : text);
        };
        writer.write(root, 0, 2, lines);
        return mindMap(lines);
    }
    writer.step = 2;
    writer.line = [](xmlNodePtr node, int depth) {
        QString item = QStringLiteral("- ") + markdownText(freeMindTitle(node));
        // A node's note is the map's text too, below its title as an OPML item's note is.
        const QStringList note = freeMindRichContentLines(node, "NOTE");
        // This newline and the one before each note line leave a blank line between title and
        // note, so the note becomes a paragraph of its own.
        if (!note.isEmpty()) item += QLatin1Char('\n');
        // The indentation is repeated here because the writer indents only the first line. It
        // relies on a walk starting at indent 0 with two spaces per level: at depth 1 the bullet
        // has two spaces and the note six.
        for (const QString& line : note) item += QLatin1Char('\n') + spaces(depth * 2 + 4) + markdownText(line);
        return item;
    };
    if (root) writer.write(root, 0, 0, lines);
    if (lines.isEmpty()) {
        const QString name = baseNameOfPath(path);
        return linkLine(name.isEmpty() ? QStringLiteral("FreeMind map") : name, path);
    }
    return joinedLines(lines);
}

std::optional<QString> VTiThoughtsConverter::markdownFromOPMLFile(const QString& path,
                                                                  bool embedAsMermaid) {
    const QByteArray bytes = fileBytes(path);
    if (bytes.isEmpty()) return std::nullopt;
    const std::unique_ptr<XMLDocument> doc = XMLDocument::parse(bytes);
    xmlNodePtr body = doc ? doc->firstElementForXPath("//body") : nullptr;
    // Only outlines directly below the body are top items; nested ones are reached through the
    // writer.
    const QList<xmlNodePtr> tops = childElementsNamed(body, "outline");

    TreeWriter writer;
    writer.children = [](xmlNodePtr outline) { return childElementsNamed(outline, "outline"); };
    QStringList lines;
    if (embedAsMermaid) {
        // A file without a body gives nothing as a mind map, whereas a body without outlines gives
        // an empty one. In list form both lead to the link.
        if (!body) return std::nullopt;
        if (tops.isEmpty()) return emptyOutlineBlock();
        writer.line = [](xmlNodePtr outline, int) { return roundedNodeText(attribute(outline, "text")); };
        if (tops.size() == 1) {
            writer.write(tops.first(), 0, 2, lines);
        } else {
            // A mind map has one root, so several top outlines are placed below an added one and
            // start at depth 1.
            lines.append(spaces(2) + roundedNodeText(QStringLiteral("Outline")));
            for (xmlNodePtr top : tops) writer.write(top, 1, 4, lines);
        }
        return mindMap(lines);
    }
    writer.step = 2;
    writer.line = [](xmlNodePtr outline, int depth) {
        QString item = QStringLiteral("- ") + markdownText(titleFromAttribute(outline, "text"));
        // An outline's note (the "_note" outliners write) is the item's text too, below its title
        // as an OmniOutliner note is: left out, the preview hid what the outline says.
        const QString note = attribute(outline, "_note").trimmed();
        if (!note.isEmpty()) {
            item += QLatin1Char('\n');
            // Each line loses its own indentation before the item's is added, so leading spaces in
            // the note cannot change the list structure.
            for (const QString& line : note.split(QLatin1Char('\n')))
                item += QLatin1Char('\n') + spaces(depth * 2 + 4) + markdownText(line.trimmed());
        }
        return item;
    };
    for (xmlNodePtr top : tops) writer.write(top, 0, 0, lines);
    if (lines.isEmpty()) {
        const QString name = baseNameOfPath(path);
        return linkLine(name.isEmpty() ? QStringLiteral("Outline") : name, path);
    }
    return joinedLines(lines);
}

std::optional<QString> VTiThoughtsConverter::markdownFromOmniOutlinerFile(const QString& path,
                                                                          bool embedAsMermaid) {
    const std::unique_ptr<TWZipReader> zip = TWZipReader::zipReaderWithFile(path);
    if (!zip) return std::nullopt;
    const std::unique_ptr<XMLDocument> doc = XMLDocument::parse(archiveEntry(*zip, "contents.xml"));
    if (!doc) return std::nullopt;

    // Checkboxes are shown unless the first editor element says "no"; a missing entry, element or
    // attribute leaves them visible.
    bool statusVisible = true;
    if (const std::unique_ptr<XMLDocument> editors = XMLDocument::parse(archiveEntry(*zip, "editors.xml"))) {
        xmlNodePtr editor = editors->firstElementForXPath("//*[local-name()='editor']");
        if (editor && hasAttribute(editor, "status-visible") &&
            attribute(editor, "status-visible").toLower() == QLatin1String("no"))
            statusVisible = false;
    }

    // The items form a flat list in the file, and their nesting is given only by parent ids.
    const QList<xmlNodePtr> nodes =
        doc->elementsForXPath("//*[local-name()='items']/*[local-name()='item']");
    if (nodes.isEmpty()) return std::nullopt;
    // Created at full size at once, because the groups, the id table and the written set hold
    // pointers to the elements; growing the vector later would leave them dangling.
    std::vector<OmniItem> items(size_t(nodes.size()));
    QList<OmniItem*> topGroup;
    QHash<QString, QList<OmniItem*>> groups;
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        OmniItem& item = items[size_t(i)];
        item.node = nodes[i];
        item.id = attribute(item.node, "id");
        if (hasAttribute(item.node, "rank")) item.rank = attribute(item.node, "rank");
        readOmniTexts(*doc, item);
        // Having a checkbox element is what makes an item a task, and any state other than
        // "checked" counts as open.
        if (xmlNodePtr checkbox = firstChildElementNamed(item.node, "checkbox")) {
            item.isTask = true;
            item.done = stringValue(checkbox).toLower() == QLatin1String("checked");
        }
        const QString parent = attribute(item.node, "parent-id");
        // A missing and an empty parent id both mean the top level.
        if (parent.isEmpty()) {
            // The document's own root item stands for the whole outline and is not written.
            if (attribute(item.node, "is-root").toLower() == QLatin1String("yes")) continue;
            topGroup.append(&item);
        } else {
            groups[parent].append(&item);
        }
    }
    // The stable sort keeps document order among items with equal ranks or none. It moves only
    // pointers, so the items themselves stay in place.
    std::stable_sort(topGroup.begin(), topGroup.end(), rankLess);
    for (auto& group : groups) std::stable_sort(group.begin(), group.end(), rankLess);

    // Matches a Markdown link and captures its name, so that "[Docs](page)" is reduced to "Docs"
    // in a mind-map node.
    static const QRegularExpression link(QStringLiteral("\\[([^\\]]*)\\]\\([^)]*\\)"));
    QStringList lines;
    // Items are written once each: ids that point back at an ancestor cannot loop.
    QSet<const OmniItem*> written;
    // Held in a std::function so that the lambda can call itself through the captured name.
    std::function<void(const QList<OmniItem*>&, int, int)> write =
        [&](const QList<OmniItem*>& group, int indent, int depth) {
            for (const OmniItem* item : group) {
                // This also covers items that share an id: both look up the same group of
                // children, and the first one reached writes it.
                if (written.contains(item)) continue;
                written.insert(item);
                const QString prefix = statusVisible && item->isTask
                                           ? (item->done ? QStringLiteral("[x] ") : QStringLiteral("[ ] "))
                                           : QString();
                if (embedAsMermaid) {
                    QString text = prefix + item->title.trimmed();
                    text.replace(link, QStringLiteral("\\1"));
                    lines.append(trimmedRight(spaces(indent) + roundedNodeTextForOmniOutliner(text)));
                } else {
                    lines.append(spaces(indent) + QStringLiteral("- ") + prefix + markdownText(item->title));
                    if (!item->notes.isEmpty()) {
                        // The blank line and the four extra spaces make the notes paragraphs
                        // inside the list item.
                        lines.append(QString());
                        for (const QString& note : item->notes)
                            lines.append(spaces(indent + 4) + markdownText(note));
                    }
                }
                // Children are found by id, so an item without one cannot have any.
                if (item->id.isEmpty() || !groups.contains(item->id)) continue;
                // A group exists only when it has at least one item, so at the limit this records
                // a real omission.
                if (depth >= kMaxOutlineDepth) {
                    noteLeftOutDeepItems();
                    continue;
                }
                write(groups.value(item->id), indent + (embedAsMermaid ? 4 : 2), depth + 1);
            }
        };
    // An item whose parent the document does not hold, or that hangs in a loop of parents, is
    // reached from no top item: it follows them at the top level, so none is left out. Items
    // below the document's own root stay out with it.
    QHash<QString, const OmniItem*> byId;
    // When an id occurs twice, the first item in document order stands for it in the parent
    // lookup.
    for (const OmniItem& item : items)
        if (!item.id.isEmpty() && !byId.contains(item.id)) byId.insert(item.id, &item);
    // Each item's answer is kept, so a long chain of parents is walked once.
    QHash<const OmniItem*, bool> underRoot;
    const auto belowRoot = [&](const OmniItem& item) {
        QList<const OmniItem*> path;
        QSet<const OmniItem*> seen;
        bool found = false;
        // Climbs from the item through its parents. The walk ends at an unknown parent id, at an
        // item already seen, which means a loop, at a known answer or at the document's root.
        for (const OmniItem* at = &item; at && !seen.contains(at); at = byId.value(attribute(at->node, "parent-id"))) {
            if (const auto known = underRoot.constFind(at); known != underRoot.cend()) {
                found = *known;
                break;
            }
            seen.insert(at);
            path.append(at);
            // The same two conditions decide above which item is left out as the root, so the two
            // tests have to stay alike.
            if (attribute(at->node, "is-root").toLower() == QLatin1String("yes") &&
                attribute(at->node, "parent-id").isEmpty()) {
                found = true;
                break;
            }
        }
        // All items on the path lead to the same end, so the answer holds for each of them.
        for (const OmniItem* at : path) underRoot.insert(at, found);
        return found;
    };
    // The top items come first and claim what belongs below them, then the remaining items follow
    // in document order. The written test is repeated for each one because writing an item also
    // writes its descendants: if A and B name each other as parent, A is written at the top level
    // with B below it, and B is then skipped.
    const auto writeAll = [&](int indent) {
        write(topGroup, indent, 0);
        for (OmniItem& item : items)
            if (!written.contains(&item) && !belowRoot(item)) write({&item}, indent, 0);
    };
    if (embedAsMermaid) {
        writeAll(2);
        return mindMap(lines);
    }
    writeAll(0);
    // No lines means that the document held only its own root and items below it.
    if (lines.isEmpty()) return std::nullopt;
    return joinedLines(lines);
}
