#pragma once
// Leveled logging for the whole application (spdlog beneath). Logging is off until the
// "debugMode" default is set; "debugLevel" picks the most verbose level written.
//
// Two sinks share one line formatter: the console (standard error) and a daily rolling file
// keeping 7 files. The application installs DDVTLogFormatter (app/document/LogFormatter.h)
// with setFormatter() at launch; until then a built-in formatter writes the same line format.
//
// Log files go to cacheFolder()/"Logs" (e.g. ~/.cache/Vantry/Logs/Vantry_2024-03-05.log):
// logs are disposable diagnostics, so they live with the caches, not with the user's data.
#include <QDateTime>
#include <QString>
#include <memory>

namespace platform::log {

enum class Level { Error = 0, Warning = 1, Info = 2, Debug = 3, Verbose = 4 };

// True when a message of this level would be written (cheap; call before costly formatting).
bool enabled(Level level);
void write(Level level, const QString& message);

// Turns logging on or off and sets the level; the shell calls this from the defaults.
void configure(bool on, Level maxLevel);
// The level for a "debugLevel" value: 1 errors, 2 errors and warnings, any other value every
// level.
Level levelForDebugLevel(int debugLevel);
// configure() from the "debugMode" and "debugLevel" defaults.
void configureFromDefaults(bool debugMode, int debugLevel);

// Sends lines also to this file folder (daily rolling, 7 files kept). Empty: console only.
// Until it is called the folder is defaultLogFolder().
void setLogFolder(const QString& folder);
QString defaultLogFolder();
// The file being written now ("" when there is none yet or logging goes to the console only).
QString currentLogFile();
// Turns the console sink off or on (on by default).
void setConsoleEnabled(bool on);

// What a line formatter reads of a message.
struct Message {
    Level level = Level::Info;
    QDateTime timestamp;
    QString text;
};

// Turns a message into the text line the sinks write. One instance serves every sink, and
// sinks format from their own threads, so implementations must be thread-safe.
class Formatter {
  public:
    virtual ~Formatter() = default;
    virtual QString formatLogMessage(const Message& message) = 0;
    // Called once for every sink the formatter is attached to, and once for every detachment.
    virtual void didAddToLogger() {}
    virtual void willRemoveFromLogger() {}
};

// Gives the formatter to every sink (null: the built-in one).
void setFormatter(std::shared_ptr<Formatter> formatter);
// The formatter used until setFormatter() is called.
std::shared_ptr<Formatter> builtInFormatter();

}  // namespace platform::log

inline void DDLogError(const QString& m) {
    platform::log::write(platform::log::Level::Error, m);
}
inline void DDLogWarn(const QString& m) {
    platform::log::write(platform::log::Level::Warning, m);
}
inline void DDLogInfo(const QString& m) {
    platform::log::write(platform::log::Level::Info, m);
}
inline void DDLogDebug(const QString& m) {
    platform::log::write(platform::log::Level::Debug, m);
}
inline void DDLogVerbose(const QString& m) {
    platform::log::write(platform::log::Level::Verbose, m);
}
