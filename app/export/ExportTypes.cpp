/*
 * Maps export types to their names and file extensions and back through one table, with markdown
 * as the answer for an unknown name.
 */
#include "app/export/ExportTypes.h"

#include <array>

namespace ExportTypes {
namespace {

struct TypeRow {
    const char* name;
    const char* alias;  // second accepted name, or null
    const char* extension;
};

// The row index is the ExportType value, so rows must keep the enum's order, and the limit 11
// below must follow the table's size.
constexpr std::array<TypeRow, 12> kRows{{
    {"markdown", nullptr, "md"},
    {"html", nullptr, "html"},
    {"continuous pdf", "continuouspdf", "pdf"},
    {"paginated pdf", "paginatedpdf", "pdf"},
    {"epub", nullptr, "epub"},
    {"docx", nullptr, "docx"},
    {"odt", nullptr, "odt"},
    {"textbundle", nullptr, "textbundle"},
    {"textpack", nullptr, "textpack"},
    {"rtf", nullptr, "rtf"},
    {"rtfd", nullptr, "rtfd"},
    {"opml", nullptr, "opml"},
}};

}  // namespace

ExportType exportTypeFromString(const QString& name) {
    if (name.isNull()) return kMarkdown;
    const QString lower = name.toLower();
    for (size_t i = 0; i < kRows.size(); ++i) {
        if (lower == QLatin1String(kRows[i].name) ||
            (kRows[i].alias && lower == QLatin1String(kRows[i].alias)))
            return ExportType(i);
    }
    return kMarkdown;
}

QString stringFromExportType(ExportType type) {
    if (type < 1 || type > 11) return QStringLiteral("markdown");
    return QString::fromLatin1(kRows[size_t(type)].name);
}

QString fileExtensionForExportType(ExportType type) {
    // Type 0 is a valid row here; values outside the table, possible through a cast, give "txt"
    // instead of reading past its end.
    if (type < 0 || type > 11) return QStringLiteral("txt");
    return QString::fromLatin1(kRows[size_t(type)].extension);
}

}  // namespace ExportTypes
