/*
 * Checks the log level on each call, so a message reaches one destination only.
 */
#include "app/Tessary/VTTessaryLog.h"

#include <cstdio>

#include "platform/core/Log.h"

void VTTessarySystemLog(const QString& message) {
    if (platform::log::enabled(platform::log::Level::Error)) {
        DDLogError(message);
        return;
    }
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
}
