#pragma once
// An export-properties record (a script's, an export profile's) as export-preference
// overrides.
#include <QString>
#include <QVariantMap>
#include <optional>

// The record as export-preference overrides: "style" dropped; "pageSize" as "printPageSize"
// (a custom size: "Custom…" with "printCustomPageWidth" and "printCustomPageHeight" in
// inches); "margins" as the four print margins in points; "fontSize" as "defaultPrintFontSize"
// with "overrideBaseFontSize"; every other key unchanged. Applying it twice changes nothing
// more.
QVariantMap VTExportPreferencesFromProperties(const QVariantMap& properties);
// One to four lengths ("1in", "2cm 1cm", "10 20 30") as top, left, bottom, right points; none
// for a text without a length or with a minus sign (a negative margin is no margin).
struct VTPrintMargins {
    double top = 0, left = 0, bottom = 0, right = 0;
};
std::optional<VTPrintMargins> VTScriptMarginLengthsFromText(const QString& text);
