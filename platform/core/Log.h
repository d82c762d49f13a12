#pragma once
// Leveled logging for the whole application (spdlog beneath). Logging is off until the
// "debugMode" default is set; "debugLevel" picks the most verbose level written.
// Lines carry the DDVTLogFormatter format (see app/document/DDVTLogFormatter.h).
#include <QString>

namespace platform::log {

enum class Level { Error = 0, Warning = 1, Info = 2, Debug = 3, Verbose = 4 };

// True when a message of this level would be written (cheap; call before costly formatting).
bool enabled(Level level);
void write(Level level, const QString& message);

// Turns logging on or off and sets the level; the shell calls this from the defaults.
void configure(bool on, Level maxLevel);
// Sends lines also to this file folder (daily rolling, 7 files kept). Empty: console only.
void setLogFolder(const QString& folder);

}  // namespace platform::log

inline void DDLogError(const QString& m) { platform::log::write(platform::log::Level::Error, m); }
inline void DDLogWarn(const QString& m) { platform::log::write(platform::log::Level::Warning, m); }
inline void DDLogInfo(const QString& m) { platform::log::write(platform::log::Level::Info, m); }
inline void DDLogDebug(const QString& m) { platform::log::write(platform::log::Level::Debug, m); }
inline void DDLogVerbose(const QString& m) {
    platform::log::write(platform::log::Level::Verbose, m);
}
