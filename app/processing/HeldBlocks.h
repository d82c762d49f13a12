#pragma once
// Holding HTML comments and fenced code out of a text while a Markdown processor runs, and
// putting them back into its HTML. Held items are replaced by numbered placeholders that every
// processor passes through: "<!--VTHTMLCOMMENT-n-->" and, for code, the block's indentation,
// "<!--VTCODEBLOCK-n-->" and a line feed. Placeholder n names entry n of its hold list.
#include <QString>
#include <QStringList>

#include <functional>
#include <span>
#include <optional>

namespace MultiMarkdown {

// Holds every comment (last first, so the last comment of the text is number 0) and an
// unclosed comment at the end. Placeholders and table-of-contents comments stay in place.
// Unchanged when the list is null or the text empty.
QString holdHTMLComments(const QString& text, QStringList* heldHTMLComments);
// Puts comments back, also from the HTML-escaped placeholder form (then escaped again).
QString replaceHTMLComments(const QString& html, const QStringList& heldHTMLComments);

// Renders each fenced code block to "<pre><code class=...>" HTML and holds it. Numbering goes
// on after the code placeholders already in the text (held earlier by the render pipeline or
// by an earlier call), and their list entries are left empty: such placeholders are not
// restored here but by whoever held them.
QString holdFencedCodeBlocks(const QString& text, QStringList* heldCodeBlocks);
// Puts held code back (either end of a placeholder may be escaped), then draws SVG blocks.
QString replaceFencedCodeBlocks(const QString& html, const QStringList& heldCodeBlocks);
// Each fenced block replaced by one line feed.
QString stripFencedCodeBlocksFromString(const QString& text);
// Leaves one of each run of identical Mermaid diagrams that follow each other (only white
// space between them); a diagram repeated elsewhere on purpose stays.
QString dedupeAdjacentMermaidCodeBlocksInHTML(const QString& html);
// Whether the HTML holds a Mermaid block's opening tags (in any case), the dedupe's first
// question; and the dedupe for HTML whose answer is known.
bool holdsMermaidBlockOpening(const QString& html);
QString dedupeAdjacentMermaidCodeBlocksInHTML(const QString& html, bool holdsOpening);

// Every placeholder "<!--KIND-n-->" of the text, written as it is or HTML-escaped
// ("&lt;!--KIND-n--&gt;"), replaced by what `replace` answers for its number (ASCII digits, no
// overflow) and whether its opening was escaped; no answer keeps the placeholder. `kind`
// is the placeholder's name ("VTCODEBLOCK"). With mixedEnds either end may be escaped alone;
// otherwise both are escaped or neither. With ignoreCase ASCII letters match without case.
// One literal search: no per-character pattern match over the page.
QString replaceHeldPlaceholders(const QString& text, QLatin1StringView kind, bool mixedEnds,
                                bool ignoreCase,
                                const std::function<std::optional<QString>(qsizetype number, bool escaped)>& replace,
                                int* met = nullptr);
// The same with `replace` answering a string it keeps, or null: nothing is copied per placeholder.
// With `cuts` (places in the text, ascending), each is moved to its place in the result, or to -1
// when a placeholder stands across it: a part of the text between two cuts put back alone gives
// the result between them (a page's body, say, is not put back again).
QString replaceHeldPlaceholders(const QString& text, QLatin1StringView kind, bool mixedEnds,
                                bool ignoreCase,
                                const std::function<const QString*(qsizetype number, bool escaped)>& replace,
                                int* met = nullptr, std::span<qsizetype> cuts = {});

// Trailing white space removed from every line; lines joined with "\n" (a CR LF pair counts as
// two line ends).
QString trimLines(const QString& text);
// Only "<" and ">" escaped, so that Mermaid arrows survive and "&" stays as written.
QString escapeMermaidContentForHTML(const QString& source);

}  // namespace MultiMarkdown

// True when the string is exactly one held-block placeholder comment or a table-of-contents
// comment ("<!--TOC-->", "<!-- TOC min2 max3 -->").
bool VTIsHeldPlaceholderLine(const QString& line);
