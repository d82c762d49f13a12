// Minimal logging until the spdlog-backed loggers land: writes enabled lines to stderr.
#include "platform/core/Log.h"

#include <atomic>
#include <cstdio>

namespace platform::log {
namespace {
std::atomic<bool> g_on{false};
std::atomic<int> g_max{int(Level::Info)};
}  // namespace

bool enabled(Level level) { return g_on.load() && int(level) <= g_max.load(); }

void write(Level level, const QString& message) {
    if (!enabled(level)) return;
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
}

void configure(bool on, Level maxLevel) {
    g_on = on;
    g_max = int(maxLevel);
}

void setLogFolder(const QString&) {}

}  // namespace platform::log
