/*
 * Cleans titles from outline and mind-map sources and turns them into Mermaid node text, fixed
 * mind-map blocks and Markdown lines. A title is first tidied, replaced by "(unnamed)" if nothing
 * is left, tested for brackets, then escaped and last of all quoted. The escaping has three
 * layers, each built on the one before: the character table, then "$", then "/". Apart from that,
 * one text per thread records why a read was refused or cut short; it stays until it is cleared,
 * so it has to be cleared before the next read.
 */
#include "app/importers/Outlines/OutlineRules.h"

#include <QFileInfo>
#include <QUrl>

#include "app/document/VTPathUtilities.h"
#include "app/importers/XMLEventParser.h"

namespace {

// Separator_Space also covers the no-break space and other wide or narrow spaces. Line feeds are
// control characters and do not count, so trimming stops at them.
bool isHorizontalSpace(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

int countOf(const QString& text, QChar c) {
    return int(text.count(c));
}

}  // namespace

QString string_trimmed_of_whitespace(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isHorizontalSpace(text.at(start))) ++start;
    while (end > start && isHorizontalSpace(text.at(end - 1))) --end;
    if (start == 0 && end == text.size()) return text;
    return text.mid(start, end - start);
}

// One pass per step, whatever the label holds (a title of a million ")" is read in a few
// passes, not once per bracket).
QString VTCleanOutlineLabel(const QString& text) {
    QString label = string_trimmed_of_whitespace(text);
    if (label.isEmpty()) return QString(QLatin1String(""));
    label.remove(QLatin1Char('`'));
    static const char pairs[][2] = {{'(', ')'}, {'[', ']'}, {'{', '}'}};
    for (const auto& pair : pairs) {
        const QChar open = QLatin1Char(pair[0]);
        const QChar close = QLatin1Char(pair[1]);
        // Trimming never removes brackets: only the chopped closing ones change the counts.
        const int opens = countOf(label, open);
        int closes = countOf(label, close);
        qsizetype end = label.size();
        // Cuts closing brackets only while they outnumber the opening ones: "f(x))" has one "("
        // and two ")", so one is cut and "f(x)" stays. Spaces uncovered by a cut go too, so that a
        // bracket before them can be reached.
        while (end > 0 && label.at(end - 1) == close && closes > opens) {
            --end;
            --closes;
            while (end > 0 && isHorizontalSpace(label.at(end - 1))) --end;
        }
        label.truncate(end);
    }
    // Runs of spaces become one.
    QString single;
    // Only the plain space is merged; tabs and other spaces inside the label stay as they are.
    single.reserve(label.size());
    for (const QChar c : std::as_const(label))
        if (c != QLatin1Char(' ') || single.isEmpty() || single.back() != QLatin1Char(' ')) single += c;
    return single;
}

namespace outlines {

namespace {
// Each thread has its own reason, so reads running side by side do not mix theirs.
thread_local QString refusal;
}  // namespace

QString readRefusal() {
    return refusal;
}

void noteReadRefusal(const QString& why) {
    // The first reason stands: it is where the read went wrong.
    if (refusal.isEmpty()) refusal = why;
}

void clearReadRefusal() {
    refusal.clear();
}

bool refusedAsTooLarge(qsizetype bytes) {
    // The limit itself is still accepted: exactly 64 MB passes, one byte more is refused.
    if (bytes <= kMaxOutlineFileSize) return false;
    noteReadRefusal(QStringLiteral("it is larger than %1 MB, more than an outline is read from")
                        .arg(kMaxOutlineFileSize / (1024 * 1024)));
    return true;
}

void noteLeftOutDeepItems() {
    noteReadRefusal(QStringLiteral("its items nest deeper than %1 levels").arg(kMaxOutlineDepth));
}

// Goes over the source once, so the "&", "#" and ";" of the entities it writes are not escaped
// again: "a&b;" gives "a&amp;b&#59;". Replacing one character after another over the whole text
// would damage earlier entities.
QString escapeMermaidLabelCharacters(const QString& text) {
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '&': out += QLatin1String("&amp;"); break;
            case '<': out += QLatin1String("&lt;"); break;
            case '>': out += QLatin1String("&gt;"); break;
            case '"': out += QLatin1String("&quot;"); break;
            case ';': out += QLatin1String("&#59;"); break;
            case '#': out += QLatin1String("&#35;"); break;
            case '\\': out += QLatin1String("&#92;"); break;
            case '[': out += QLatin1String("&#91;"); break;
            case ']': out += QLatin1String("&#93;"); break;
            case '(': out += QLatin1String("&#40;"); break;
            case ')': out += QLatin1String("&#41;"); break;
            case '{': out += QLatin1String("&#123;"); break;
            case '}': out += QLatin1String("&#125;"); break;
            case '|': out += QLatin1String("&#124;"); break;
            default: out += c;
        }
    }
    return out;
}

QString escapeMermaidLabelKeepingSlashes(const QString& text) {
    // Every dollar sign becomes an entity: Mermaid would read "$5" as a back-reference.
    QString out = escapeMermaidLabelCharacters(text);
    // Has to follow the table, which would otherwise escape the "&", "#" and ";" of this entity.
    out.replace(QLatin1Char('$'), QLatin1String("&#36;"));
    return out;
}

namespace {

QString labelOrUnnamed(const QString& title) {
    const QString label = VTCleanOutlineLabel(title);
    return label.isEmpty() ? QStringLiteral("(unnamed)") : label;
}

bool holdsBracket(const QString& label) {
    for (const QChar c : label)
        if (QStringView(u"(){}[]").contains(c)) return true;
    return false;
}

// Takes text that is already escaped; quotes added earlier would turn into "&quot;".
QString quoted(const QString& escaped, bool quote) {
    return quote ? QLatin1Char('"') + escaped + QLatin1Char('"') : escaped;
}

}  // namespace

QString roundedNodeText(const QString& title) {
    return standardNodeText(title, QStringLiteral("("), QStringLiteral(")"));
}

QString roundedNodeTextForOmniOutliner(const QString& title) {
    const QString label = labelOrUnnamed(title);
    // Decided on the label before escaping, since its brackets are entities afterwards. "1.5" has
    // no bracket but is quoted for its full stop.
    const bool quote = holdsBracket(label) || label.contains(QLatin1Char('.'));
    return QLatin1Char('(') + quoted(escapeMermaidLabelKeepingSlashes(label), quote) +
           QLatin1Char(')');
}

QString standardNodeText(const QString& title, const QString& open, const QString& close) {
    const QString label = labelOrUnnamed(title);
    // With "[" and "]" as delimiters, the title "a/b (c)" becomes ["a&#47;b &#40;c&#41;"].
    return open + quoted(VTEscapeMermaidLabel(label), holdsBracket(label)) + close;
}

QStringList mindMapFrame() {
    return {QStringLiteral("```mermaid"), QStringLiteral("---"), QStringLiteral("config:"),
            QStringLiteral("  layout: tidy-tree"), QStringLiteral("---"),
            QStringLiteral("mindmap")};
}

QString emptyMapBlock() {
    // Repeats the lines of mindMapFrame as one string, as emptyOutlineBlock does, so a change to
    // the frame must be made in all three.
    return QStringLiteral("```mermaid\n---\nconfig:\n  layout: tidy-tree\n---\nmindmap\n  (empty map)\n```\n");
}

QString emptyOutlineBlock() {
    return QStringLiteral(
        "```mermaid\n---\nconfig:\n  layout: tidy-tree\n---\nmindmap\n  (empty outline)\n```\n");
}

QString joinedLines(const QStringList& lines) {
    // An empty list still gives one line end.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void addBlankLineIfNeeded(QStringList& lines) {
    if (!lines.isEmpty() && !lines.last().isEmpty()) lines.append(QString());
}

QString markdownText(const QString& text) {
    return importers::escapedXMLText(text);
}

QString baseNameOfPath(const QString& path) {
    const QString name = VTPath::lastPathComponent(path);
    const QString extension = VTPath::pathExtension(name);
    // The extra 1 is the dot: "map.opml" has 8 characters and an extension of 4, which leaves the
    // 3 of "map".
    return extension.isEmpty() ? name : name.left(name.size() - extension.size() - 1);
}

QString linkLine(const QString& displayName, const QString& path) {
    const QString url =
        QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
    // Both values go into one arg call, so a "%2" inside the display name is not taken for the
    // place of the URL.
    return QStringLiteral("[%1](%2)\n").arg(markdownText(displayName), url);
}

}  // namespace outlines

QString VTEscapeMermaidLabel(const QString& text) {
    QString out = outlines::escapeMermaidLabelKeepingSlashes(text);
    // Comes last, so that the "&", "#" and ";" of this entity are not escaped again.
    out.replace(QLatin1Char('/'), QLatin1String("&#47;"));
    return out;
}
