#pragma once
// Texts of the statistics displays and the analyzer's progress, from the "Statistics" string
// table with built-in English fallbacks.
#include <QHash>
#include <QString>
#include <QVariantList>

// The table's text for the key; else the built-in English text; else the key itself.
QString VTStatisticsLocalizedString(const QString& key);

namespace vtlocalized {
const QHash<QString, QString>& statisticsFallbacks();
}  // namespace vtlocalized

// Fills a format of the string table: "%@" takes the next value as text, "%f" with an optional
// width and precision ("%2.1f", "%.0f") the next value as a number, "%%" is a percent sign.
// Anything else stays as written, so a damaged table text cannot misread the values.
QString VTStatisticsFormat(const QString& format, const QVariantList& values);
