/*
 * Reads a JSON outline and writes its documents either as headings and nested lists or as one
 * Mermaid mind map each. The file entry point only loads bytes; the data entry point checks size
 * and format, then walks the documents. Both walks are recursive, count depth from 1 for a
 * document's top items and stop at the shared depth limit, recording when items were left out.
 * JSON values of an unexpected type are skipped or read as empty, so a damaged entry does not end
 * the import.
 */
#include "app/importers/Outlines/VTTreeOutlinerConverter.h"

#include <algorithm>

#include <QRegularExpression>
#include <QStringList>
#include <QVariant>

#include "app/importers/Outlines/OutlineRules.h"
#include "app/processing/TextFileReading.h"
#include "platform/core/Json.h"

using namespace outlines;

namespace {

// A level outside 1 to 6 becomes 2, so 0 and 9 both give 2. The upper bound keeps headings within
// Markdown's six levels.
int effectiveHeadingLevel(int level) {
    return level >= 1 && level <= 6 ? level : 2;
}

// Joins the words of a string with single spaces, so "a \n b" gives "a b". A missing or non-string
// value gives an empty text, which callers replace with their own placeholder.
QString collapsed(const QVariant& value) {
    if (value.typeId() != QMetaType::QString) return QString(QLatin1String(""));
    static const QRegularExpression whitespace(QStringLiteral("\\s+"),
                                                QRegularExpression::UseUnicodePropertiesOption);
    return value.toString().split(whitespace, Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

// A missing key or a value of another type becomes an empty list, so callers can loop without
// checking.
QVariantList listOf(const QVariant& value) {
    return value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList();
}

// Only maps count as items, matching the loops that write children; a stray string in the list
// must not be reported as a lost item.
bool hasItem(const QVariantList& children) {
    return std::any_of(children.begin(), children.end(),
                       [](const QVariant& child) { return child.typeId() == QMetaType::QVariantMap; });
}

// The indentation has to match exactly: "  - a" is an item for indent 2 but not for indent 0.
bool isListItemWithIndent(const QString& line, qsizetype indent) {
    qsizetype leading = 0;
    while (leading < line.size() && line.at(leading) == QLatin1Char(' ')) ++leading;
    return leading == indent && line.mid(leading, 2) == QLatin1String("- ");
}

// One writer serves all documents of a file, so the spacing rules can look back at the last line
// of the document before.
struct MarkdownWriter {
    int level = 2;
    QStringList lines;

    void notes(const QVariant& note, const QString& prefix) {
        if (note.typeId() != QMetaType::QString) return;
        QString text = note.toString().trimmed();
        if (text.isEmpty()) return;
        // Windows line ends are replaced first; the other way round, each would turn into two
        // newlines and look like a paragraph break.
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        for (const QString& piece : text.split(QLatin1String("\n\n"))) {
            // A single newline inside a paragraph becomes a space here: "a\nb\n\nc" is written as
            // the two paragraphs "a b" and "c".
            const QString paragraph = collapsed(piece);
            if (paragraph.isEmpty()) continue;
            addBlankLineIfNeeded(lines);
            lines.append(prefix + markdownText(paragraph));
        }
    }

    void item(const QVariantMap& item, int depth) {
        QString text = collapsed(item.value(QStringLiteral("text")));
        if (text.isEmpty()) text = QStringLiteral("(unnamed)");
        // Depths below the level become headings with one extra "#", as "# " is used for document
        // titles. With level 2, depth 1 gives "## " and depth 2 starts the list; with level 6 the
        // deepest heading has six marks.
        if (depth < level) {
            addBlankLineIfNeeded(lines);
            lines.append(QString(depth + 1, QLatin1Char('#')) + QLatin1Char(' ') + markdownText(text));
            notes(item.value(QStringLiteral("note")), QString());
        } else {
            // The first list depth starts at the margin: with level 2, depth 2 has no indentation
            // and depth 4 has four spaces.
            const QString indent = spaces(2 * (depth - level));
            // Only an item directly after a sibling's line follows without a blank line; one after
            // a heading, a note or an item of another depth asks for one.
            if (lines.isEmpty() || !isListItemWithIndent(lines.last(), indent.size())) addBlankLineIfNeeded(lines);
            lines.append(indent + QStringLiteral("- ") + markdownText(text));
            // Two more spaces line the note up with the text after "- ", which keeps it inside the
            // list item.
            notes(item.value(QStringLiteral("note")), indent + spaces(2));
        }
        const QVariantList below = listOf(item.value(QStringLiteral("children")));
        // The item at the limit is still written, only its children are not. Leaving them out is
        // recorded so that the import can fail instead of passing on a shortened outline.
        if (depth >= kMaxOutlineDepth) {
            if (hasItem(below)) noteLeftOutDeepItems();
            return;
        }
        for (const QVariant& child : below)
            if (child.typeId() == QMetaType::QVariantMap) this->item(child.toMap(), depth + 1);
    }
};

// The placeholder has no parentheses of its own because the round brackets added below are
// Mermaid's node shape.
QString treeOutlinerLabel(const QVariant& text) {
    QString label = collapsed(text);
    if (label.isEmpty()) label = QStringLiteral("unnamed");
    return QLatin1Char('(') + escapeMermaidLabelKeepingSlashes(label) + QLatin1Char(')');
}

// Mermaid reads the nesting from the indentation, so each level adds two spaces; depth is passed
// separately because it only serves the limit.
void writeMindMapItem(const QVariantMap& item, int indent, int depth, QStringList& lines) {
    lines.append(spaces(indent) + treeOutlinerLabel(item.value(QStringLiteral("text"))));
    const QVariantList below = listOf(item.value(QStringLiteral("children")));
    if (depth >= kMaxOutlineDepth) {
        if (hasItem(below)) noteLeftOutDeepItems();
        return;
    }
    for (const QVariant& child : below)
        if (child.typeId() == QMetaType::QVariantMap) writeMindMapItem(child.toMap(), indent + 2, depth + 1, lines);
}

}  // namespace

std::optional<QString> VTTreeOutlinerConverter::markdownFromTreeOutlinerData(const QByteArray& data,
                                                                             bool embedAsMermaid,
                                                                             int headingLevel) {
    if (data.isEmpty() || refusedAsTooLarge(data.size())) return std::nullopt;
    const VTResult<QVariant> parsed = platform::json::parse(data);
    if (!parsed || parsed.value->typeId() != QMetaType::QVariantMap) return std::nullopt;
    const QVariantMap top = parsed.value->toMap();
    const QVariant format = top.value(QStringLiteral("format"));
    // Valid JSON is not enough: the format key must hold exactly this string, or the file is
    // turned down.
    if (format.typeId() != QMetaType::QString || format.toString() != QLatin1String("treetab"))
        return std::nullopt;
    const QVariantList documents = listOf(top.value(QStringLiteral("documents")));
    if (documents.isEmpty()) return std::nullopt;

    QStringList lines;
    if (embedAsMermaid) {
        for (const QVariant& value : documents) {
            if (value.typeId() != QMetaType::QVariantMap) continue;
            const QVariantMap document = value.toMap();
            if (!lines.isEmpty()) lines.append(QString());
            lines += mindMapFrame();
            QString title = collapsed(document.value(QStringLiteral("title")));
            // The title is written even when empty, as "Outline", because a mind map needs a
            // single root above the items, which start two spaces further in.
            lines.append(spaces(2) + treeOutlinerLabel(title.isEmpty() ? QStringLiteral("Outline") : title));
            for (const QVariant& item : listOf(document.value(QStringLiteral("items"))))
                if (item.typeId() == QMetaType::QVariantMap) writeMindMapItem(item.toMap(), 4, 1, lines);
            lines.append(QString::fromLatin1(kMindMapFence));
        }
    } else {
        MarkdownWriter writer;
        writer.level = effectiveHeadingLevel(headingLevel);
        for (const QVariant& value : documents) {
            if (value.typeId() != QMetaType::QVariantMap) continue;
            const QVariantMap document = value.toMap();
            const QString title = collapsed(document.value(QStringLiteral("title")));
            if (!title.isEmpty()) {
                addBlankLineIfNeeded(writer.lines);
                writer.lines.append(QStringLiteral("# ") + markdownText(title));
            }
            for (const QVariant& item : listOf(document.value(QStringLiteral("items"))))
                if (item.typeId() == QMetaType::QVariantMap) writer.item(item.toMap(), 1);
        }
        lines = writer.lines;
    }
    // This is reached with no lines when no document is a map, or, for Markdown, when there are
    // neither titles nor items.
    if (lines.isEmpty()) return std::nullopt;
    return joinedLines(lines);
}

std::optional<QString> VTTreeOutlinerConverter::markdownFromTreeOutlinerFile(const QString& path,
                                                                             bool embedAsMermaid,
                                                                             int headingLevel) {
    if (path.isEmpty()) return std::nullopt;
    const VTResult<QByteArray> data = VTTextFileReading::readFileBytes(path);
    if (!data) return std::nullopt;
    return markdownFromTreeOutlinerData(*data.value, embedAsMermaid, headingLevel);
}
