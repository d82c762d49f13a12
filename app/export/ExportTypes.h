#pragma once
// The twelve kinds of export, their scripting names and their file extensions.
#include <QString>
#include <QtGlobal>

using ExportType = qint64;

namespace ExportTypes {

inline constexpr ExportType kMarkdown = 0;
inline constexpr ExportType kHTML = 1;
inline constexpr ExportType kContinuousPDF = 2;
inline constexpr ExportType kPaginatedPDF = 3;
inline constexpr ExportType kEPUB = 4;
inline constexpr ExportType kDOCX = 5;
inline constexpr ExportType kODT = 6;
inline constexpr ExportType kTextBundle = 7;
inline constexpr ExportType kTextPack = 8;
inline constexpr ExportType kRTF = 9;
inline constexpr ExportType kRTFD = 10;
inline constexpr ExportType kOPML = 11;

// Lower-cased name against the accepted names; a null or unknown name gives Markdown.
ExportType exportTypeFromString(const QString& name);
// "markdown" for 0 and for every value outside 1 to 11.
QString stringFromExportType(ExportType type);
// "txt" for every value outside 0 to 11.
QString fileExtensionForExportType(ExportType type);

}  // namespace ExportTypes
