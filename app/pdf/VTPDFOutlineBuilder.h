#pragma once
// The PDF outline (bookmarks) from the headings the page script reports after pagination:
// validated, de-duplicated by id and nested by level.
#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <vector>

struct VTPDFHeadingRow {
    QString id;
    int level = 1;  // 1 to 6
    QString title;
    int pageIndex = 0;
    double x = 0, y = 0;  // in the page's content area, y downwards (points)
};

struct VTPDFOutlineEntry {
    QString title;
    int pageNumber = 1;  // from 1
    double x = 0, y = 0;  // PDF page coordinates (origin lower-left)
    std::vector<VTPDFOutlineEntry> children;
};

class VTPDFOutlineBuilder {
  public:
    static std::vector<VTPDFHeadingRow> normalizeHeadingEntries(const QJsonValue& value);
    // Top-level entries; empty when no heading survives normalising.
    static std::vector<VTPDFOutlineEntry> outlineForHeadings(const QJsonValue& headings,
                                                             double contentTop,
                                                             double contentOriginY,
                                                             double contentOriginX,
                                                             long drawnPageCount);
};
