#pragma once
// Guards and transforms around a Markdown processor: broken image markup is flagged in the
// text before it can swallow the rest of a document; in the HTML, SVG code blocks become
// drawings, checkbox inputs become preview task-list boxes and footnote numbers get (or lose)
// their brackets.
#include <QString>

namespace VTImageMarkupGuard {
// The text with unclosed images, unclosed image links and doubled image addresses replaced by
// visible error spans (class "vterrormsg"); the same text when nothing was found.
QString guardMalformedImageMarkup(const QString& text);
}  // namespace VTImageMarkupGuard

namespace VTFencedSVG {
// Code blocks of language "svg" drawn as inline SVG inside "<div class="vt-fenced-svg">".
// Only SVG elements pass; scripts, foreign objects, event-handler attributes and script URLs
// are removed. Unchanged when the "renderFencedSVG" setting is off.
QString renderFencedSVGCodeBlocksInHTML(const QString& html);
}  // namespace VTFencedSVG

namespace MultiMarkdown {
// Every checkbox input made a read-only task-list box of the preview.
QString finalizePreviewTaskListHTML(const QString& html);
// Footnote reference numbers with brackets ("footnoteBrackets" on) or without.
QString formatFootnotesInHTML(const QString& html);
// Table-of-contents HTML of a Markdown text.
QString getTableOfContents(const QString& text);
}  // namespace MultiMarkdown
