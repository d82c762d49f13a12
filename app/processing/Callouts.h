#pragma once
// Callouts (Obsidian's "> [!type] Title" blockquotes and Xcode playground "- Note: text" items)
// turned into the nested-div HTML the preview styles draw as boxes, Xcode playground pages
// turned into Markdown, and callout markup taken out of HTML again.
#include <QHash>
#include <QString>
#include <QStringList>

namespace MultiMarkdown {

QString convertObsidianCallouts(const QString& text);
QString convertXcodePlaygroundCallouts(const QString& text);
// The title escaped, with `code`, **strong** and *emphasis* spans.
QString calloutTitleHTML(const QString& title);
// The Lucide icon of a callout type (lower case); a null or unknown type gets the note icon.
QString svgIconForCalloutType(const QString& type);
// "&", "<", ">", the double quote and "'" escaped.
QString escapeHTML(const QString& text);
// The Swift source of a playground page as Markdown: documentation comments become text,
// code becomes "swift" fences; image paths gain the resource folder's name (when given).
QString playgroundToMarkdown(const QString& source, const QString& resourceFolder = QString());
// The lines without the indentation they share (fenced blocks and blank lines untouched).
QStringList outdentMarkdownBlock(const QStringList& lines);
// Callout boxes reduced to their title and content, icons and callout attributes removed.
QString stripCalloutMarkup(const QString& html);

namespace detail {
// Inner shapes of the embedded Lucide icons, by the icon's file name ("flame", "x-circle").
const QHash<QString, QString>& lucideIconShapes();
}  // namespace detail

}  // namespace MultiMarkdown
