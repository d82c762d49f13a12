#pragma once
// Lines for the system log (syslog(3)), written whatever the leveled logging is set to: traces
// that must be there when a user reports a problem with logging off. Tests replace the sink to
// read the lines.
#include <QString>
#include <functional>

namespace platform {

void systemLog(const QString& line);

using SystemLogSink = std::function<void(const QString& line)>;
// Replaces where the lines go; null restores syslog. Safe from any thread.
void setSystemLogSink(SystemLogSink sink);

}  // namespace platform
