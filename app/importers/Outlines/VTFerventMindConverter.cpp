/*
 * Reads the topic tree of a map and writes it through one of two recursive writers, each gathering
 * output in its own list for the entry function to join. Both take a topic's title and task state
 * from readTopic and its children from childTopics, so folding and missing titles work the same in
 * both forms. Depth is 0 for the top topics; it decides between heading and list item in one
 * writer, and sets indentation and default shape in the other. A writer's settings have to be in
 * place before its first write.
 */
#include "app/importers/Outlines/VTFerventMindConverter.h"

#include <QHash>
#include <QStringList>
#include <QUrl>

#include "app/importers/Outlines/OutlineRules.h"
#include "app/importers/Outlines/OutlineXMLDocument.h"

using namespace outlines;

namespace {

enum class TaskState { None, Open, Done };

// Accepts ASCII digits only. toLongLong alone would also take a sign or surrounding spaces, and
// image widths are written into HTML as they stand.
bool isDigits(const QString& text) {
    if (text.isEmpty()) return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

struct Topic {
    QString title;
    TaskState task = TaskState::None;
};

// Several text elements are joined with nothing between them. Without a task element, or with a
// progress that is not all digits, the topic is no task.
Topic readTopic(xmlNodePtr node) {
    QString title;
    for (xmlNodePtr text : childElementsNamed(node, "text")) title += stringValue(text);
    // The title has to fit on one heading, list or label line, so line ends and tabs become spaces
    // and runs of spaces shrink to one: "a\r\n\tb" becomes "a b".
    title.replace(QLatin1String("\r\n"), QLatin1String(" "));
    title.replace(QLatin1Char('\n'), QLatin1Char(' '));
    title.replace(QLatin1Char('\r'), QLatin1Char(' '));
    title.replace(QLatin1Char('\t'), QLatin1Char(' '));
    while (title.contains(QLatin1String("  "))) title.replace(QLatin1String("  "), QLatin1String(" "));
    title = title.trimmed();
    if (title.isEmpty()) title = QStringLiteral("(untitled)");

    Topic topic;
    const QString progress = attribute(firstChildElementNamed(node, "task"), "progress");
    if (isDigits(progress)) {
        bool ok = false;
        const qlonglong value = progress.toLongLong(&ok);
        if (ok && value == 100) {
            topic.task = TaskState::Done;
        } else {
            topic.task = TaskState::Open;
            // Progress 100 is done and 0 is open, both without a suffix; 40 is open and gives
            // "Title (40%)". A number too large for qlonglong is open as well and shown with its
            // digits as written.
            if (!ok || value != 0)
                title = QStringLiteral("%1 (%2%)").arg(title, ok ? QString::number(value) : progress);
        }
    }
    topic.title = title;
    return topic;
}

bool isFolded(xmlNodePtr node) {
    return attribute(node, "folded").toLower() == QLatin1String("true");
}

// Children hidden by folding count as none, so at the depth limit they are not noted as left out.
QList<xmlNodePtr> childTopics(xmlNodePtr node, bool visibleTopicsOnly) {
    if (visibleTopicsOnly && isFolded(node)) return {};
    return childElementsNamed(node, "topic");
}

// Keeps "/" and the other listed characters and encodes spaces and non-ASCII text: "my pic.png"
// becomes "my%20pic.png".
QString encodedPathPart(const QString& part) {
    return QString::fromLatin1(QUrl::toPercentEncoding(part, "!$&'()*+,;=:@/"));
}

struct MarkdownWriter {
    // The number of depths written as headings. The entry function keeps it within 1 to 6, so no
    // heading gets more than six "#".
    int level = 2;
    bool visibleOnly = false;
    QStringList blocks;

    void write(xmlNodePtr node, int depth) {
        const Topic topic = readTopic(node);
        const QString checkbox = topic.task == TaskState::Done   ? QStringLiteral("[x] ")
                                 : topic.task == TaskState::Open ? QStringLiteral("[ ] ")
                                                                 : QString();
        QStringList parts;
        // With level 2, depth 0 gives "# " and depth 1 "## "; depth 2 gives "- " without
        // indentation and depth 3 the same after two spaces.
        if (depth < level)
            parts << QString(depth + 1, QLatin1Char('#')) + QLatin1Char(' ') + checkbox + markdownText(topic.title);
        else
            parts << spaces(2 * (depth - level)) + QStringLiteral("- ") + checkbox + markdownText(topic.title);
        for (xmlNodePtr note : childElementsNamed(node, "note")) {
            const QString text = stringValue(note).trimmed();
            if (!text.isEmpty()) parts << markdownText(text);
        }
        // The width belongs to the topic and applies to each of its attachments.
        const QString width = attribute(node, "image-width");
        for (xmlNodePtr attachment : childElementsNamed(node, "attachment")) {
            const QString id = attribute(attachment, "id");
            const QString name = attribute(attachment, "name");
            // Both values are parts of the picture's path, so an attachment lacking either has
            // nothing to point to.
            if (id.isEmpty() || name.isEmpty()) continue;
            const QString path =
                QStringLiteral("assets/%1/%2").arg(encodedPathPart(id), encodedPathPart(name));
            // Markdown's image syntax has no width, so a picture with one is written as an img
            // tag.
            parts << (isDigits(width) ? QStringLiteral("<img src=\"%1\" width=\"%2\" />").arg(path, width)
                                      : QStringLiteral("![](%1)").arg(path));
        }
        blocks << parts.join(QLatin1String("\n\n"));
        const QList<xmlNodePtr> below = childTopics(node, visibleOnly);
        if (depth >= kMaxOutlineDepth) {
            if (!below.isEmpty()) noteLeftOutDeepItems();
            return;
        }
        for (xmlNodePtr child : below) write(child, depth + 1);
    }
};

struct MindMapWriter {
    // Default shape by depth, for topics without a shape of their own. A depth that is not listed
    // gives an empty string, which is drawn as the rounded form.
    QHash<qlonglong, QString> shapes;
    bool visibleOnly = false;
    QStringList lines;

    void write(xmlNodePtr node, int depth) {
        const Topic topic = readTopic(node);
        QString text = topic.title;
        if (topic.task == TaskState::Done) text = QStringLiteral("☑ ") + text;
        if (topic.task == TaskState::Open) text = QStringLiteral("☐ ") + text;
        QString shape = attribute(node, "shape");
        if (shape.isEmpty()) shape = shapes.value(depth);
        bool quote = false;
        // Brackets mark node shapes in Mermaid, so a label containing one is put in quotes. The
        // test runs on the text before escaping.
        for (const QChar c : text)
            if (QStringView(u"()[]{}").contains(c)) quote = true;
        QString label = VTEscapeMermaidLabel(text);
        if (quote) label = QLatin1Char('"') + label + QLatin1Char('"');
        const bool circle = shape == QLatin1String("circle");
        // Depth 0 is indented by 2 and depth 1 by 4. A circle gives "((label))"; other shape names
        // give "(label)".
        lines << spaces(2 * depth + 2) + (circle ? QStringLiteral("((") : QStringLiteral("(")) + label +
                     (circle ? QStringLiteral("))") : QStringLiteral(")"));
        const QList<xmlNodePtr> below = childTopics(node, visibleOnly);
        if (depth >= kMaxOutlineDepth) {
            if (!below.isEmpty()) noteLeftOutDeepItems();
            return;
        }
        for (xmlNodePtr child : below) write(child, depth + 1);
    }
};

}  // namespace

std::optional<QString> VTFerventMindConverter::markdownFromMapXMLData(const QByteArray& data,
                                                                      bool visibleTopicsOnly,
                                                                      bool embedAsMermaid, int headingLevel) {
    if (data.isEmpty()) return std::nullopt;
    const std::unique_ptr<XMLDocument> doc = XMLDocument::parse(data);
    if (!doc) return std::nullopt;
    xmlNodePtr root = doc->rootElement();
    // The parser takes any XML that yields a tree, so the root's name is what tells a map from
    // other documents.
    if (!hasName(root, "fervent-mind")) return std::nullopt;
    const QList<xmlNodePtr> tops = childElementsNamed(firstChildElementNamed(root, "topics"), "topic");

    if (embedAsMermaid) {
        MindMapWriter writer;
        writer.visibleOnly = visibleTopicsOnly;
        for (xmlNodePtr level : childElementsNamed(firstChildElementNamed(root, "look"), "level")) {
            const QString n = attribute(level, "n");
            const QString shape = attribute(level, "shape");
            bool ok = false;
            const qlonglong depth = n.toLongLong(&ok);
            // A signed, overflowing or non-numeric level is skipped, as is one without a shape.
            // When a level is listed twice, the later shape replaces the earlier.
            if (isDigits(n) && ok && !shape.isEmpty()) writer.shapes.insert(depth, shape);
        }
        QStringList lines = mindMapFrame();
        for (xmlNodePtr top : tops) writer.write(top, 0);
        lines += writer.lines;
        lines << QString::fromLatin1(kMindMapFence);
        return joinedLines(lines);
    }
    MarkdownWriter writer;
    // A level outside 1 to 6, such as 0 or 7, falls back to 2.
    writer.level = headingLevel >= 1 && headingLevel <= 6 ? headingLevel : 2;
    writer.visibleOnly = visibleTopicsOnly;
    for (xmlNodePtr top : tops) writer.write(top, 0);
    // A map without topics is still a valid map, so it gives a lone newline rather than nothing.
    if (writer.blocks.isEmpty()) return QStringLiteral("\n");
    return writer.blocks.join(QLatin1String("\n\n")) + QLatin1Char('\n');
}
