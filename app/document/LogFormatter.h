#pragma once
// The line format of every log line, shared by the console and the rolling file sink. The
// application creates one instance at launch and hands it to the logging layer:
//     platform::log::setFormatter(std::make_shared<DDVTLogFormatter>());
// The logging layer attaches it to both sinks, so its logger count is 2 in normal operation
// (sinks are made on the first line written while logging is on).
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <atomic>
#include <cstdint>

#include "platform/core/Log.h"

// A date format bound to a locale, standing in for a date formatter object. Formatting through
// one instance from several threads is safe.
struct VTLogDateFormatter {
    QString format;  // Qt date-time format
    QLocale locale;
    QString stringFromDate(const QDateTime& date) const;
};

class DDVTLogFormatter final : public platform::log::Formatter {
  public:
    // Key under which each thread keeps its own short date formatter (see stringFromDate()).
    static constexpr const char* kThreadFormatterKey = "MyCustomFormatter_NSDateFormatter";

    DDVTLogFormatter();

    // Icon, time "yyyy/MM/dd HH:mm:ss:SSS", " | ", the message and a line feed.
    QString formatLogMessage(const platform::log::Message& logMessage) override;
    void didAddToLogger() override;
    void willRemoveFromLogger() override;

    // The date as "yyyy-MM-dd HH:mm" through a per-thread formatter when the formatter serves
    // more than one logger; otherwise through the line's own formatter. Log lines do not use it.
    QString stringFromDate(const QDateTime& date) const;

    int32_t loggerCount() const { return atomicLoggerCount.load(); }
    // The level's icon ("" for verbose).
    static QString levelIcon(platform::log::Level level);

  private:
    std::atomic<int32_t> atomicLoggerCount{0};
    VTLogDateFormatter threadUnsafeDateFormatter;
};
