#pragma once
// Pieces of the preview page shared by the processors and the page builder: stylesheet
// elements hoisted out of an HTML fragment, and manual page-break markers.
#include <QString>

namespace MultiMarkdown {

struct VTHoistedStylesheets {
    QString head;  // the stylesheet link and style elements, each followed by "\n"
    QString body;  // the rest, trimmed, without leading empty paragraphs
};
VTHoistedStylesheets hoistStylesheetTagsFromHTMLFragment(const QString& html);

// "<!-- BREAK -->" and "{pagebreak /}" / "{::pagebreak /}" as page-break elements.
QString convertManualPageBreakMarkersInHTML(const QString& html);

}  // namespace MultiMarkdown
