/*
 * Turns leveled messages into formatted lines on standard error and in a daily file, using spdlog
 * for output. The settings live in one mutex-guarded state; changing the folder, the console
 * switch or the formatter just marks that state dirty, and the next message that passes the level
 * check rebuilds the logger before it is written. The on switch and maximum level are atomics
 * outside the mutex, so a filtered message costs no lock. Formatter callbacks run while the mutex
 * is held: they may log, but must not call the functions here that lock it.
 */
#include "platform/core/Log.h"
#include "platform/core/LogReset.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <vector>

#include <spdlog/formatter.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/daily_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "platform/core/StandardFolders.h"

namespace platform::log {
namespace {

// The daily sink's file limit: once it is exceeded, opening a new day's file deletes the oldest
// one.
constexpr uint16_t kKeptLogFiles = 7;

std::atomic<bool> g_on{false};
std::atomic<int> g_max{int(Level::Info)};

// Set while this thread is inside write(): a line logged while writing (a folder that cannot be
// made, a formatter that logs) goes straight to standard error instead of deadlocking.
thread_local bool t_inWrite = false;

class BuiltInFormatter final : public Formatter {
  public:
    QString formatLogMessage(const Message& m) override {
        QString icon;
        switch (m.level) {
            case Level::Error:
                icon = QString::fromUtf16(u"\U0001F53A: ");
                break;
            case Level::Warning:
                icon = QString::fromUtf16(u"\u26A0\uFE0F: ");
                break;
            case Level::Info:
                icon = QString::fromUtf16(u"\u2139\uFE0F: ");
                break;
            case Level::Debug:
                icon = QString::fromUtf16(u"\U0001F50D: ");
                break;
            case Level::Verbose:
                break;
        }
        // The newline belongs here because this output replaces spdlog's own pattern formatter,
        // which would otherwise end the line. A custom formatter has to end its lines too.
        return icon + QLocale().toString(m.timestamp.toLocalTime(), "yyyy/MM/dd HH:mm:ss:zzz") +
               QStringLiteral(" | ") + m.text + QLatin1Char('\n');
    }
};

Level levelFrom(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace:
            return Level::Verbose;
        case spdlog::level::debug:
            return Level::Debug;
        case spdlog::level::info:
            return Level::Info;
        case spdlog::level::warn:
            return Level::Warning;
        // Takes in spdlog's critical level as well, which has no counterpart here.
        default:
            return Level::Error;
    }
}

spdlog::level::level_enum spdLevel(Level level) {
    switch (level) {
        case Level::Error:
            return spdlog::level::err;
        case Level::Warning:
            return spdlog::level::warn;
        case Level::Info:
            return spdlog::level::info;
        case Level::Debug:
            return spdlog::level::debug;
        case Level::Verbose:
            return spdlog::level::trace;
    }
    return spdlog::level::info;
}

// The spdlog side of our formatter: every sink gets one of these, all sharing one Formatter.
class DelegatingFormatter final : public spdlog::formatter {
  public:
    explicit DelegatingFormatter(std::shared_ptr<Formatter> formatter)
        : m_formatter(std::move(formatter)) {}

    // Runs once per sink, so with console and file both active one message is formatted twice.
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
        Message message;
        message.level = levelFrom(msg.level);
        message.timestamp = QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(msg.time.time_since_epoch())
                .count());
        // The payload is a view with no guaranteed terminator, so its size must be passed along.
        message.text = QString::fromUtf8(msg.payload.data(), qsizetype(msg.payload.size()));
        const QByteArray line = m_formatter->formatLogMessage(message).toUtf8();
        dest.append(line.constData(), line.constData() + line.size());
    }

    std::unique_ptr<spdlog::formatter> clone() const override {
        return std::make_unique<DelegatingFormatter>(m_formatter);
    }

  private:
    std::shared_ptr<Formatter> m_formatter;
};

struct State {
    std::mutex mutex;
    std::shared_ptr<spdlog::logger> logger;
    std::shared_ptr<spdlog::sinks::daily_file_sink_mt> fileSink;
    std::shared_ptr<Formatter> formatter;  // null: built-in
    // Kept apart from the configured formatter, which may already have been replaced while the old
    // sinks are still open; the removal calls must go to the one that got the add calls.
    std::shared_ptr<Formatter> attached;   // the formatter the current sinks use
    int attachments = 0;
    // A folder set to an empty string differs from an unset one: it turns the file off.
    std::optional<QString> folder;  // unset: the default folder
    bool console = true;
    bool dirty = true;
};

// Never destroyed: code running during static destruction may still log.
State& state() {
    static State* s = new State;
    return *s;
}

// Balances every didAddToLogger with one willRemoveFromLogger, two when console and file were both
// attached. The logger and the state each hold the file sink, so both references must go before
// the file closes.
void detach(State& s) {
    if (s.attached)
        for (int i = 0; i < s.attachments; ++i) s.attached->willRemoveFromLogger();
    s.attached.reset();
    s.attachments = 0;
    s.logger.reset();
    s.fileSink.reset();
}

// Builds the logger and its sinks; called with the mutex held.
void rebuild(State& s) {
    detach(s);
    // Cleared before the file is tried, so a folder that cannot be opened is reported once per
    // settings change, not for every message.
    s.dirty = false;
    std::shared_ptr<Formatter> formatter = s.formatter ? s.formatter : builtInFormatter();
    std::vector<spdlog::sink_ptr> sinks;
    if (s.console) sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());

    const QString folder = s.folder ? *s.folder : defaultLogFolder();
    if (!folder.isEmpty()) {
        const QString base = folder + QStringLiteral("/Vantry.log");
        try {
            // Throwing sends this failure down the same path as a sink that cannot open its file:
            // it is reported, and logging goes on with the console sink if there is one.
            if (!QDir().mkpath(folder)) throw spdlog::spdlog_ex("cannot create the folder");
            // Rotates at midnight (hour 0, minute 0) and, with truncation off, appends when the
            // program restarts on the same day.
            s.fileSink = std::make_shared<spdlog::sinks::daily_file_sink_mt>(
                QFile::encodeName(base).toStdString(), 0, 0, false, kKeptLogFiles);
            sinks.push_back(s.fileSink);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Could not open the log file %s: %s\n", base.toUtf8().constData(),
                         e.what());
        }
    }
    for (auto& sink : sinks) {
        sink->set_formatter(std::make_unique<DelegatingFormatter>(formatter));
        formatter->didAddToLogger();
    }
    s.attached = formatter;
    s.attachments = int(sinks.size());
    s.logger = std::make_shared<spdlog::logger>("Vantry", sinks.begin(), sinks.end());
    // Filtering has already happened in enabled(); the logger's default level of info would drop
    // debug and verbose lines.
    s.logger->set_level(spdlog::level::trace);
    // The log exists to find faults: every line reaches the file even if the app then dies.
    s.logger->flush_on(spdlog::level::trace);
}

}  // namespace

bool enabled(Level level) {
    // Relies on Level values rising from most to least severe: with a maximum of Warning, Error
    // passes and Info does not.
    return g_on.load() && int(level) <= g_max.load();
}

void write(Level level, const QString& message) {
    if (!enabled(level)) return;
    if (t_inWrite) {
        std::fprintf(stderr, "%s\n", message.toUtf8().constData());
        return;
    }
    t_inWrite = true;
    const QByteArray utf8 = message.toUtf8();
    try {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.dirty) rebuild(s);
        // Passed as a plain string view, so braces in the message are not read as format
        // placeholders.
        s.logger->log(spdLevel(level), spdlog::string_view_t(utf8.constData(), utf8.size()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Logging failed (%s): %s\n", e.what(), utf8.constData());
    }
    t_inWrite = false;
}

void configure(bool on, Level maxLevel) {
    // The maximum is stored before the switch, so a thread that sees logging turned on does not
    // filter by the old maximum.
    g_max = int(maxLevel);
    g_on = on;
}

Level levelForDebugLevel(int debugLevel) {
    switch (debugLevel) {
        case 1:
            return Level::Error;
        case 2:
            return Level::Warning;
        // Any other number, including 0 and negatives, selects everything.
        default:
            return Level::Verbose;
    }
}

void configureFromDefaults(bool debugMode, int debugLevel) {
    configure(debugMode, levelForDebugLevel(debugLevel));
}

void setLogFolder(const QString& folder) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.folder = folder;
    s.dirty = true;
}

QString defaultLogFolder() {
    return platform::cacheFolder() + QStringLiteral("/Logs");
}

// Asks the sink because it adds the date to the base name. Null until a message has opened a file;
// after a folder change it still names the old file until the next message is written.
QString currentLogFile() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.fileSink ? QFile::decodeName(QByteArray::fromStdString(s.fileSink->filename()))
                      : QString();
}

void setConsoleEnabled(bool on) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.console = on;
    s.dirty = true;
}

void setFormatter(std::shared_ptr<Formatter> formatter) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.formatter = std::move(formatter);
    s.dirty = true;
}

// Restores the defaults but leaves open sinks in place; they are replaced when logging is on again
// and a message gets through.
void reset() {
    configure(false, Level::Info);
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.formatter.reset();
    s.folder.reset();
    s.console = true;
    s.dirty = true;
}

std::shared_ptr<Formatter> builtInFormatter() {
    static const std::shared_ptr<Formatter> f = std::make_shared<BuiltInFormatter>();
    return f;
}

}  // namespace platform::log
