/*
 * Builds the text of log lines and counts the loggers that hold the formatter. Log lines use the
 * member date formatter whatever the count, while the public stringFromDate() moves to a
 * per-thread one once the count passes one. The count changes only in the attach and detach
 * callbacks, so those must stay paired.
 */
#include "app/document/LogFormatter.h"

#include <QHash>

using platform::log::Level;

QString VTLogDateFormatter::stringFromDate(const QDateTime& date) const {
    // Converted first, so a timestamp held in UTC prints in the machine's own time zone.
    return locale.toString(date.toLocalTime(), format);
}

DDVTLogFormatter::DDVTLogFormatter()
    : threadUnsafeDateFormatter{QStringLiteral("yyyy/MM/dd HH:mm:ss:zzz"), QLocale()} {}

QString DDVTLogFormatter::levelIcon(Level level) {
    switch (level) {
        case Level::Error:
            return QString::fromUtf16(u"\U0001F53A: ");
        case Level::Warning:
            return QString::fromUtf16(u"\u26A0\uFE0F: ");
        case Level::Info:
            return QString::fromUtf16(u"\u2139\uFE0F: ");
        case Level::Debug:
            return QString::fromUtf16(u"\U0001F50D: ");
        // Verbose falls through to the empty string. With no default label, a compiler can warn
        // when a new level lacks a case.
        case Level::Verbose:
            break;
    }
    return QString();
}

QString DDVTLogFormatter::formatLogMessage(const platform::log::Message& logMessage) {
    // "%@%@%@ | %@\n": icon, time, an always empty field, message.
    return levelIcon(logMessage.level) +
           threadUnsafeDateFormatter.stringFromDate(logMessage.timestamp) + QString() +
           QStringLiteral(" | ") + logMessage.text + QLatin1Char('\n');
}

void DDVTLogFormatter::didAddToLogger() {
    atomicLoggerCount.fetch_add(1);
}

void DDVTLogFormatter::willRemoveFromLogger() {
    atomicLoggerCount.fetch_sub(1);
}

QString DDVTLogFormatter::stringFromDate(const QDateTime& date) const {
    // The text changes shape with the count: 14:07:09:120 for one logger becomes 14:07 for two.
    if (atomicLoggerCount.load() > 1) {
        // Each thread keeps its own formatter, made on its first use.
        thread_local QHash<QString, VTLogDateFormatter> threadDictionary;
        const QString key = QString::fromLatin1(kThreadFormatterKey);
        auto it = threadDictionary.find(key);
        if (it == threadDictionary.end())
            it = threadDictionary.insert(
                key, VTLogDateFormatter{QStringLiteral("yyyy-MM-dd HH:mm"), QLocale()});
        return it->stringFromDate(date);
    }
    return threadUnsafeDateFormatter.stringFromDate(date);
}
