/*
 * Tells bare Mermaid diagrams from Markdown and wraps diagram source in fenced blocks. Apart from
 * a search for an existing fence, the tests judge a text by its first telling line and by the one
 * after a front matter between "---" lines. The conversion first uses them to refuse a text, then
 * cuts it into blocks at blank lines that precede a new diagram, and fences the blocks that are
 * diagrams. The file entry point hands back the text unchanged when the conversion refuses it.
 */
#include "app/importers/Outlines/VTMermaidConverter.h"

#include <QRegularExpression>
#include <QStringList>
#include <utility>
#include <vector>

#include "app/document/VTPathUtilities.h"
#include "app/importers/Outlines/OutlineRules.h"
#include "app/processing/TextFileReading.h"
#include "platform/core/MarkdownLiterals.h"

namespace {

// The patterns with "^" match only at the start of what they are given, so they expect a single
// trimmed line; linkOrImage and fence match anywhere in it.
struct Patterns {
    QRegularExpression heading{QStringLiteral("^#{1,6}\\s+")};
    QRegularExpression metadata{QStringLiteral("^[A-Za-z][A-Za-z0-9 _]*:\\s+")};
    QRegularExpression linkOrImage{QStringLiteral("\\[[^\\]]+\\]\\([^\\)]+\\)|!\\[[^\\]]*\\]")};
    QRegularExpression fence{QStringLiteral("```[ \\t]*[Mm]ermaid\\b")};
    QRegularExpression initDirective{QStringLiteral("^%%\\{\\s*init\\s*:")};
    // The closing word boundary keeps longer words out: "pie title Pets" matches, "pieces" does
    // not. Case matters here.
    QRegularExpression keyword{QStringLiteral(
        "^(?:flowchart|graph|sequenceDiagram|classDiagram|stateDiagram-v2|stateDiagram|erDiagram|"
        "gantt|pie|gitGraph|journey|mindmap|timeline|quadrantChart|block-beta|C4Context|"
        "C4Container|C4Component|C4Dynamic|C4Deployment|sankey-beta|xyChart-beta|kanban|"
        "architecture-beta|requirementDiagram|zenuml|packet-beta|info|radar-beta)\\b")};
};

const Patterns& patterns() {
    static const Patterns compiled;  // a function-local static: built once, thread-safe
    return compiled;
}

bool matches(const QRegularExpression& pattern, const QString& text) {
    return pattern.match(text).hasMatch();
}

bool isLineEnd(QChar c) {
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x85) ||
           c == QChar(0x2028) || c == QChar(0x2029);
}

// Walks the lines of a text: the pieces between line-end characters ("\r\n" gives an empty
// piece between the two). Lines are views, so a long text is never split up as a whole.
class LineWalker {
  public:
    explicit LineWalker(const QString& text, qsizetype from = 0) : m_text(text), m_pos(from) {}
    bool next(QStringView& line) {
        // A position equal to the size still gives one last, empty line: "a\n" yields "a" and then
        // "". The position is then size + 1, which ends the walk. An empty text yields one empty
        // line.
        if (m_pos > m_text.size()) return false;
        qsizetype end = m_pos;
        while (end < m_text.size() && !isLineEnd(m_text.at(end))) ++end;
        line = QStringView(m_text).mid(m_pos, end - m_pos);
        m_pos = end + 1;
        return true;
    }
    // Where the next line starts; size + 1 once the last line has been handed out.
    qsizetype position() const { return m_pos; }

  private:
    // Held by reference, so the text has to outlive the walker and the views it hands out.
    const QString& m_text;
    qsizetype m_pos;
};

QString trimmedLine(QStringView line) {
    return string_trimmed_of_whitespace(line.toString());
}

// Skips blank lines and "%%" comments. A line starting with "%%{" is a directive and counts.
QString firstMeaningfulLineOf(const QString& text, qsizetype from = 0) {
    LineWalker walker(text, from);
    QStringView line;
    while (walker.next(line)) {
        const QString t = trimmedLine(line);
        if (t.isEmpty()) continue;
        if (!t.startsWith(QLatin1String("%%")) || t.startsWith(QLatin1String("%%{"))) return t;
    }
    return QString();
}

QString firstLineOf(const QString& text) {
    LineWalker walker(text);
    QStringView line;
    walker.next(line);
    return trimmedLine(line);
}

// If the closing "---" is the last line, the result is empty, which the block loop below uses to
// spot a front matter standing alone. If it is never closed, the search starts from the top and
// returns the "---" itself.
QString firstMeaningfulLineAfterFrontMatterOf(const QString& text) {
    LineWalker walker(text);
    QStringView line;
    walker.next(line);
    if (trimmedLine(line) == QLatin1String("---") && walker.position() <= text.size()) {
        while (walker.next(line))
            if (trimmedLine(line) == QLatin1String("---")) return firstMeaningfulLineOf(text, walker.position());
    }
    return firstMeaningfulLineOf(text);
}

bool looksLikeMarkdown(const QString& line) {
    if (line.isEmpty()) return false;
    if (matches(patterns().heading, line)) return true;
    if (line.startsWith(QLatin1String("- ")) || line.startsWith(QLatin1String("* ")) ||
        line.startsWith(QLatin1String("+ ")))
        return true;
    if (line.front() >= QLatin1Char('0') && line.front() <= QLatin1Char('9') &&
        line.contains(QLatin1String(". ")))
        return true;
    return matches(patterns().linkOrImage, line);
}

bool startsDiagram(const QString& line) {
    return matches(patterns().keyword, line);
}

// After a front matter the keyword alone is enough here; the refusals of fences and Markdown-like
// lines in isMermaidDiagramContent do not apply to this second test.
bool isDiagramBlock(const QString& block) {
    if (VTMermaidConverter::isMermaidDiagramContent(block)) return true;
    return firstLineOf(block) == QLatin1String("---") &&
           startsDiagram(firstMeaningfulLineAfterFrontMatterOf(block));
}

QString wrapped(const QString& text) {
    const QString body = text.trimmed();
    if (body.isEmpty()) return QString(QLatin1String(""));
    // A fence line inside the diagram's text does not end the block.
    return platform::markdown::fencedCodeBlock(body, QStringLiteral("mermaid")) + QLatin1Char('\n');
}

}  // namespace

bool VTMermaidConverter::isMarkdownOrMMDContent(const QString& text) {
    if (text.isEmpty()) return false;
    const QString first = firstMeaningfulLineOf(text);
    if (first.isEmpty()) return false;
    if (first.compare(QLatin1String("#merge"), Qt::CaseInsensitive) == 0 ||
        matches(patterns().heading, first) || matches(patterns().metadata, first))
        return true;
    // Differs from the first line only when a closed front matter was skipped, so "---" does not
    // hide a Markdown heading or list that follows it.
    const QString next = firstMeaningfulLineAfterFrontMatterOf(text);
    if (next != first && looksLikeMarkdown(next)) return true;
    return looksLikeMarkdown(first);
}

// A text with a mermaid fence or a Markdown look is no bare diagram. Otherwise the first telling
// line has to be an init directive or a diagram keyword; behind a front matter only the keyword
// counts.
bool VTMermaidConverter::isMermaidDiagramContent(const QString& text) {
    if (text.isEmpty() || matches(patterns().fence, text) || isMarkdownOrMMDContent(text)) return false;
    const QString first = firstMeaningfulLineOf(text);
    if (matches(patterns().initDirective, first) || startsDiagram(first)) return true;
    if (firstLineOf(text) == QLatin1String("---"))
        return startsDiagram(firstMeaningfulLineAfterFrontMatterOf(text));
    return false;
}

std::optional<QString> VTMermaidConverter::markdownFromMermaidContent(
    const QString& content, const std::optional<QString>& fileExtension) {
    if (content.isEmpty()) return std::nullopt;
    const QString extension = fileExtension.value_or(QString()).toLower();
    if (matches(patterns().fence, content)) return std::nullopt;
    // An "mmd" text has to prove itself a diagram, while a "mermaid" text is taken as one unless
    // it reads as Markdown. A lone "foo" is refused as the first and fenced as the second.
    if (extension == QLatin1String("mmd")) {
        if (!isMermaidDiagramContent(content)) return std::nullopt;
    } else if (extension == QLatin1String("mermaid")) {
        if (isMarkdownOrMMDContent(content)) return std::nullopt;
    } else {
        return std::nullopt;
    }

    QString normalized = content;
    // The pair goes first; replacing single "\r" before it would turn each "\r\n" into two line
    // ends and create blank lines.
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = normalized.split(QLatin1Char('\n'));
    const qsizetype count = lines.size();
    // For each line, the next line after it that is not blank (count when none): one pass
    // from the end, so long runs of blank lines cost no more than one look each.
    std::vector<bool> blank(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i) blank[size_t(i)] = string_trimmed_of_whitespace(lines.at(i)).isEmpty();
    std::vector<qsizetype> nextFilled(static_cast<size_t>(count), count);
    // Each line takes the value before it can become the value itself. For "a", "", "", "b" the
    // result is 3, 3, 3, 4.
    for (qsizetype i = count - 1, after = count; i >= 0; --i) {
        nextFilled[size_t(i)] = after;
        if (!blank[size_t(i)]) after = i;
    }

    QStringList blocks;
    QStringList current;
    // Ends the current block and makes room for the next; a block that is blank after trimming is
    // dropped.
    auto close = [&] {
        const QString block = current.join(QLatin1Char('\n')).trimmed();
        if (!block.isEmpty()) blocks.append(block);
        current.clear();
    };
    for (qsizetype i = 0; i < count; ++i) {
        if (blank[size_t(i)]) {
            if (current.isEmpty()) continue;
            const qsizetype next = nextFilled[size_t(i)];
            const QString following = next < count ? string_trimmed_of_whitespace(lines.at(next)) : QString();
            // A blank line separates blocks only when a diagram or a "---" follows; other blank
            // lines stay inside the block. So "graph TD", "A-->B", "", "pie" gives two blocks,
            // with the blank line in neither.
            if (next < count && (startsDiagram(following) || following == QLatin1String("---"))) {
                close();
                continue;
            }
        }
        current.append(lines.at(i));
    }
    close();

    if (blocks.isEmpty()) {
        const QString whole = content.trimmed();
        if (!whole.isEmpty()) blocks.append(whole);
    }
    if (blocks.isEmpty()) return wrapped(content);
    // A single block is fenced without asking isDiagramBlock, so a "mermaid" text with an unlisted
    // keyword still becomes a diagram.
    if (blocks.size() == 1) return wrapped(blocks.first());
    // Every block is kept: a front matter set apart by a blank line goes with the diagram after
    // it (its title and settings), and words that are no diagram stay words between the fences.
    QStringList pieces;
    QString frontMatter;
    bool anyDiagram = false;
    for (QString block : blocks) {
        // The exchange hands over the waiting front matter and clears it in one step, so it is
        // joined to one block only.
        if (!frontMatter.isEmpty()) block = std::exchange(frontMatter, QString()) + QLatin1String("\n\n") + block;
        if (isDiagramBlock(block)) {
            pieces.append(wrapped(block));
            anyDiagram = true;
        } else if (firstLineOf(block) == QLatin1String("---") &&
                   firstMeaningfulLineAfterFrontMatterOf(block).isEmpty()) {
            // Held back until the next block: "---", "title: Pets", "---" and a later "pie" end up
            // in the same fence.
            frontMatter = block;
        } else {
            pieces.append(block + QLatin1Char('\n'));
        }
    }
    // A front matter with no block after it is kept as plain text.
    if (!frontMatter.isEmpty()) pieces.append(frontMatter + QLatin1Char('\n'));
    // With no recognised diagram among the blocks, the pieces are discarded and the whole content
    // goes into one fence.
    if (!anyDiagram) return wrapped(content);
    // The pieces end with a newline of their own, so this join leaves a blank line between them.
    return pieces.join(QLatin1Char('\n'));
}

std::optional<QString> VTMermaidConverter::readTextFromFile(const QString& path) {
    const VTResult<QByteArray> bytes = VTTextFileReading::readFileBytes(path);
    if (!bytes) return std::nullopt;
    const VTTextFileReading::TextReadResult detected =
        VTTextFileReading::decodeDetectingEncoding(*bytes.value, path);
    if (detected.text) return detected.text;
    // Tried in order when detection finds no text. UTF-8 comes before the single-byte encodings
    // because it can reject bytes that do not fit, while those accept nearly any data.
    for (const VTTextFileReading::StringEncoding encoding :
         {FileTextEncodingAttribute::kUTF8StringEncoding, FileTextEncodingAttribute::kMacOSRomanStringEncoding,
          FileTextEncodingAttribute::kISOLatin1StringEncoding,
          FileTextEncodingAttribute::kUnicodeStringEncoding}) {
        if (std::optional<QString> text = VTTextFileReading::decode(*bytes.value, encoding)) return text;
    }
    return std::nullopt;
}

// Gives nothing only when the file cannot be read or decoded. A text that is refused, such as
// Markdown in an "mmd" file, comes back as it was read.
std::optional<QString> VTMermaidConverter::markdownFromMermaidFile(const QString& path) {
    const std::optional<QString> text = readTextFromFile(path);
    if (!text) return std::nullopt;
    const std::optional<QString> markdown =
        markdownFromMermaidContent(*text, VTPath::pathExtension(path).toLower());
    return markdown ? markdown : text;
}
