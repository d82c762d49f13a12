/*
 * Holds one process-wide sink behind a mutex and passes each message to whichever sink is current.
 */
#include "Screenplay/SPLog.h"

#include <memory>
#include <mutex>

namespace {

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<const SPLogSink>& currentSink() {
    static std::shared_ptr<const SPLogSink> sink;
    return sink;
}

}  // namespace

void SPSetLogSink(SPLogSink sink) {
    std::shared_ptr<const SPLogSink> next =
        sink ? std::make_shared<const SPLogSink>(std::move(sink)) : nullptr;
    std::lock_guard<std::mutex> lock(sinkMutex());
    currentSink() = std::move(next);
}

void SPLog(SPLogLevel level, const std::string& utf8Message) {
    std::shared_ptr<const SPLogSink> sink;
    {
        // Only the pointer is copied under the lock: the sink may then log or be replaced without
        // deadlock, and this copy keeps it alive during the call.
        std::lock_guard<std::mutex> lock(sinkMutex());
        sink = currentSink();
    }
    if (sink) (*sink)(level, utf8Message);
}
