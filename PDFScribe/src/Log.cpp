/*
 * Sends error text to a replaceable sink, or to stderr when none is set. The sink is copied under
 * the lock but called outside it, so a sink may itself call setErrorSink without deadlock.
 */
#include "PDFScribe/Log.h"

#include <cstdio>
#include <mutex>

namespace PDFScribe {
namespace {
std::mutex& sinkLock() {
    static std::mutex lock;
    return lock;
}
ErrorSink& sinkSlot() {
    static ErrorSink sink;
    return sink;
}
}  // namespace

void setErrorSink(ErrorSink sink) {
    std::lock_guard<std::mutex> guard(sinkLock());
    sinkSlot() = std::move(sink);
}

void writeToErrorSink(std::string_view text) {
    ErrorSink sink;
    {
        std::lock_guard<std::mutex> guard(sinkLock());
        sink = sinkSlot();
    }
    if (sink) {
        sink(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace PDFScribe
