#pragma once
// Spacing repairs for Markdown made from rich text or HTML: tables and fenced code that came out
// double-spaced become single-spaced again, prose paragraphs that were meant as line breaks are
// joined, and tabs before list markers become spaces. Stateless; any thread.
#include <QString>
#include <QStringList>

class VTMarkdownTableSpacing {
  public:
    // Tables, then fenced code.
    static QString normalizeDoubleSpacedMarkdownBlocks(const QString& markdown);
    static QString collapseDoubleSpacedTablesInMarkdown(const QString& markdown);
    // No two non-empty lines adjacent, and at least two non-empty lines.
    static bool fenceBodyIsUniformlyDoubleSpaced(const QStringList& lines);
    static QString collapsedFenceBodyFromLines(const QStringList& lines);
    static QString collapseDoubleSpacedFencedCodeInMarkdown(const QString& markdown);
    static bool lineLooksLikeHTMLBlock(const QString& line);
    // Headings, quotes, fences, table rows, list items, HTML blocks, rules, indented lines.
    static bool lineLooksStructural(const QString& line);
    static QString joinAdjacentProseParagraphsAsLineBreaks(const QString& markdown);
    static QString expandLeadingTabsBeforeListMarkers(const QString& text);
    // 0 joins prose paragraphs of imported Scrivener text, 1 makes line breaks paragraphs.
    static int effectiveScrivenerLineBreakPreference();
    static bool scrivenerShouldJoinProseParagraphsAsLineBreaks();
};
