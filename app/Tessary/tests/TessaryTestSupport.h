/*
 * Records process-wide log messages and notifications for as long as a helper object lives. Each
 * helper hooks itself in when constructed and unhooks when destroyed, so it must exist before the
 * code under test runs. What they gather sits in shared state that the installed hook also holds.
 */
#pragma once
// Helpers of the rules tests: log lines and notifications observed while a helper lives.
#include <QMutex>
#include <QStringList>
#include <memory>

#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"

namespace tessarytest {

// The formatter is global and the destructor sets fixed values instead of those it found, so two
// captures must not overlap.
class LogCapture {
  public:
    LogCapture() : m_collector(std::make_shared<Collector>()) {
        platform::log::setConsoleEnabled(false);
        platform::log::setFormatter(m_collector);
        platform::log::configure(true, platform::log::Level::Debug);
    }
    ~LogCapture() {
        platform::log::configure(false, platform::log::Level::Info);
        platform::log::setFormatter(nullptr);
    }
    int count(const QString& text) const {
        QMutexLocker lock(&m_collector->mutex);
        int n = 0;
        for (const QString& line : m_collector->lines) n += line.contains(text) ? 1 : 0;
        return n;
    }
    bool contains(const QString& text) const { return count(text) > 0; }

  private:
    // Sees each message as it is formatted. The lock is needed because log calls may come from
    // other threads while a test is counting.
    struct Collector : platform::log::Formatter {
        QMutex mutex;
        QStringList lines;
        QString formatLogMessage(const platform::log::Message& m) override {
            QMutexLocker lock(&mutex);
            lines.append(m.text);
            return m.text + QLatin1Char('\n');
        }
    };
    std::shared_ptr<Collector> m_collector;
};

// Counts the notifications of one name posted on the default centre.
class NotificationCounter {
  public:
    explicit NotificationCounter(const QString& name)
        : m_count(std::make_shared<int>(0)) {
        // The observer shares the counter itself and does not capture this.
        auto count = m_count;
        m_token = platform::NotificationCenter::defaultCenter().addObserver(
            name, [count](const platform::Notification&) { ++*count; });
    }
    ~NotificationCounter() { platform::NotificationCenter::defaultCenter().removeObserver(m_token); }
    int count() const { return *m_count; }

  private:
    std::shared_ptr<int> m_count;
    platform::NotificationCenter::Token m_token = 0;
};

}  // namespace tessarytest
