/*
 * Sends each line to the sink that is set, or to syslog when there is none.
 */
#include "platform/core/SystemLog.h"

#include <mutex>
#include <syslog.h>

namespace platform {
namespace {

std::mutex gSinkMutex;
SystemLogSink gSink;

void writeSyslog(const QString& line) {
    static std::once_flag opened;
    std::call_once(opened, [] { openlog("vantry", LOG_PID, LOG_USER); });
    // The line is an argument, never the format.
    syslog(LOG_NOTICE, "%s", line.toUtf8().constData());
}

}  // namespace

void systemLog(const QString& line) {
    SystemLogSink sink;
    {
        std::lock_guard lock(gSinkMutex);
        // Copied so that the sink runs with the mutex released and may itself log a line or
        // replace the sink.
        sink = gSink;
    }
    if (sink)
        sink(line);
    else
        writeSyslog(line);
}

void setSystemLogSink(SystemLogSink sink) {
    std::lock_guard lock(gSinkMutex);
    gSink = std::move(sink);
}

}  // namespace platform
