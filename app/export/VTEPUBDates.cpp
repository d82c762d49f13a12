/*
 * Reads dates written in many styles with ICU and writes them as the UTC timestamps of EPUB
 * metadata. epubDateFromString sends its text through parseFlexibleDateString, which tries a fixed
 * list of patterns in order; a result with a time is converted to UTC, a bare day is not. Empty or
 * unreadable text ends in the current time, so the string functions always give a timestamp.
 */
#include "app/export/VTEPUBDates.h"

#include <QTimeZone>

#include <memory>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace VTEPUBDates {

namespace {


// `dateOnly` marks patterns without a time, so that callers can tell a bare day from one written
// with midnight.
struct Format {
    const char* pattern;
    bool dateOnly;
};

// In this order: the first that reads the whole text wins.
constexpr Format kFormats[] = {
    {"yyyy-MM-dd HH:mm", false}, {"yyyy-MM-dd", true},         {"M/d/yy", true},
    {"M/d/yy HH:mm", false},     {"M/d/yyyy", true},           {"M/d/yyyy HH:mm", false},
    {"d/M/yy", true},            {"d/M/yy HH:mm", false},      {"d/M/yyyy", true},
    {"d/M/yyyy HH:mm", false},   {"MMMM d, yyyy", true},       {"MMM d, yyyy", true},
    {"MMMM d, yyyy h:mma", false}, {"MMM d, yyyy h:mma", false}, {"MMMM d, yyyy HH:mm", false},
    {"MMM d, yyyy HH:mm", false}, {"d MMM yyyy", true},         {"d MMMM yyyy", true},
    {"d MMM yyyy HH:mm", false}, {"d MMMM yyyy HH:mm", false}, {"d MMM yyyy h:mma", false},
    {"d MMMM yyyy h:mma", false},
};

// Both string types hold UTF-16, so no conversion is needed. The constructor copies the
// characters, and the result may outlive `s`.
icu::UnicodeString toICU(const QString& s) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size()));
}

}  // namespace

QString epubDateFromDate(const std::optional<QDateTime>& date) {
    const QDateTime when = date && date->isValid() ? *date : QDateTime::currentDateTimeUtc();
    // The quoted T and Z are literal text, so the "Z" is true only because toUTC() comes first.
    return when.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QString currentDateToEPUB() { return epubDateFromDate(std::nullopt); }

QString epubDateFromString(const QString& text) {
    if (text.isEmpty()) return currentDateToEPUB();
    const std::optional<ParsedDate> parsed = parseFlexibleDateString(text);
    if (!parsed) return currentDateToEPUB();
    // The day is written without a zone conversion. Two hours east of UTC, 5 March at local
    // midnight would otherwise come out as 4 March, 22:00.
    if (parsed->dateOnly) return parsed->when.date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T00:00:00Z");
    return epubDateFromDate(parsed->when);
}

std::optional<ParsedDate> parseFlexibleDateString(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    const icu::UnicodeString subject = toICU(text);
    const icu::Locale posix("en_US_POSIX");
    const QByteArray zoneId = QTimeZone::systemTimeZoneId();
    for (const Format& f : kFormats) {
        UErrorCode status = U_ZERO_ERROR;
        icu::SimpleDateFormat format(icu::UnicodeString(f.pattern, -1, US_INV), posix, status);
        if (U_FAILURE(status)) continue;
        // Strict parsing is what lets the order of patterns work: "25/12/2024" fails as month 25
        // in the M/d patterns and is then read by a d/M one. "3/4/24" fits M/d first and means 4
        // March.
        format.setLenient(false);
        if (!zoneId.isEmpty())
            format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(zoneId.constData(), -1, US_INV)));
        icu::ParsePosition position(0);
        const UDate date = format.parse(subject, position);
        // A match must use up the text: "M/d/yy" would read the front of "3/5/24 10:30" and lose
        // the time, so it is passed over here.
        if (position.getErrorIndex() >= 0 || position.getIndex() != subject.length()) continue;
        ParsedDate result;
        // ICU's UDate is a double counting milliseconds since 1970, the same epoch Qt uses.
        result.when = QDateTime::fromMSecsSinceEpoch(qint64(date), QTimeZone(zoneId.isEmpty() ? QTimeZone::systemTimeZoneId() : zoneId));
        result.dateOnly = f.dateOnly;
        // startOfDay gives the day's first existing moment, which matters where a clock change
        // skips midnight.
        if (f.dateOnly) result.when = result.when.date().startOfDay(result.when.timeZone());
        return result;
    }
    return std::nullopt;
}

}  // namespace VTEPUBDates
