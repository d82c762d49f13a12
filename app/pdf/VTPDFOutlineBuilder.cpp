/*
 * Checks heading rows from JSON, then nests the survivors in one pass, in the order they came.
 * outlineForHeadings runs normalizeHeadingEntries first, so the nesting can rely on levels 1 to 6
 * and page indices from 0. A stack of open ancestors picks the parent of each entry.
 */
#include "app/pdf/VTPDFOutlineBuilder.h"

#include <QJsonObject>
#include <QSet>
#include <algorithm>

std::vector<VTPDFHeadingRow> VTPDFOutlineBuilder::normalizeHeadingEntries(const QJsonValue& value) {
    std::vector<VTPDFHeadingRow> rows;
    if (!value.isArray()) return rows;
    QSet<QString> seen;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isObject()) continue;
        const QJsonObject o = item.toObject();
        if (!o.value(QLatin1String("id")).isString() || !o.value(QLatin1String("title")).isString())
            continue;
        const QString id = o.value(QLatin1String("id")).toString();
        const QString title = o.value(QLatin1String("title")).toString().trimmed();
        // The first row with an id wins; later rows with that id are dropped.
        if (id.isEmpty() || title.isEmpty() || seen.contains(id)) continue;
        seen.insert(id);
        VTPDFHeadingRow row;
        row.id = id;
        // A missing or non-numeric level reads as 0 and becomes 1; a level of 9 becomes 6.
        row.level = std::clamp(int(o.value(QLatin1String("level")).toDouble()), 1, 6);
        row.title = title;
        row.pageIndex = std::max(0, int(o.value(QLatin1String("pageIndex")).toDouble()));
        row.x = o.value(QLatin1String("x")).toDouble();
        row.y = o.value(QLatin1String("y")).toDouble();
        rows.push_back(row);
    }
    return rows;
}

std::vector<VTPDFOutlineEntry> VTPDFOutlineBuilder::outlineForHeadings(
    const QJsonValue& headings, double contentTop, double contentOriginY, double contentOriginX,
    long drawnPageCount) {
    const std::vector<VTPDFHeadingRow> rows = normalizeHeadingEntries(headings);
    // With no page or one page this is 0, which keeps the clamp range below valid.
    const int lastIndex = drawnPageCount >= 2 ? int(drawnPageCount - 1) : 0;
    std::vector<VTPDFOutlineEntry> roots;
    // The stack holds paths of child indices, so growing a vector never leaves a dangling
    // pointer behind.
    std::vector<std::pair<int, std::vector<size_t>>> stack;
    auto at = [&roots](const std::vector<size_t>& path) -> VTPDFOutlineEntry& {
        VTPDFOutlineEntry* e = &roots[path[0]];
        for (size_t i = 1; i < path.size(); ++i) e = &e->children[path[i]];
        return *e;
    };
    // Headings of levels 1, 3, 2 give one root with two children: the 2 pops the 3 off the stack,
    // then finds the 1 as its parent.
    for (const VTPDFHeadingRow& row : rows) {
        VTPDFOutlineEntry entry;
        entry.title = row.title;
        entry.pageNumber = std::clamp(row.pageIndex, 0, lastIndex) + 1;
        entry.x = contentOriginX + row.x;
        // Flips y: with contentTop 800, a heading 30 points down lands at 770, and no lower than
        // contentOriginY.
        entry.y = std::max(contentOriginY, contentTop - row.y);
        while (!stack.empty() && stack.back().first >= row.level) stack.pop_back();
        std::vector<size_t> path;
        if (stack.empty()) {
            roots.push_back(entry);
            path = {roots.size() - 1};
        } else {
            path = stack.back().second;
            VTPDFOutlineEntry& parent = at(path);
            parent.children.push_back(entry);
            path.push_back(parent.children.size() - 1);
        }
        stack.emplace_back(row.level, path);
    }
    return roots;
}
