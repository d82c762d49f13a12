#pragma once
// Dates of EPUB packages: metadata dates in the many ways people write them, turned into the
// package's UTC form "yyyy-MM-ddTHH:mm:ssZ".
#include <QDateTime>
#include <QString>
#include <optional>

namespace VTEPUBDates {

struct ParsedDate {
    QDateTime when;         // local time
    bool dateOnly = false;  // the text named a day, no time
};

QString currentDateToEPUB();
// No date: the current time.
QString epubDateFromDate(const std::optional<QDateTime>& date);
// Empty or unreadable text: the current time. A day without a time is that day at
// 00:00:00Z, whatever the local time zone.
QString epubDateFromString(const QString& text);
// The first of the accepted formats that reads the whole text (local time zone, no
// leniency); none when no format does.
std::optional<ParsedDate> parseFlexibleDateString(const QString& text);

}  // namespace VTEPUBDates
