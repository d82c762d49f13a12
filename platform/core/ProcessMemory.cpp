#include "platform/core/ProcessMemory.h"

#include <QFile>
#include <QThreadPool>

#include "platform/core/Dispatch.h"

#include <malloc.h>

#include <mutex>

namespace platform {

qint64 anonymousResidentBytes() {
    QFile file(QStringLiteral("/proc/self/smaps_rollup"));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    // A few dozen short lines. A file of /proc has no size, so it is read whole (atEnd() would
    // be true before the first read).
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.startsWith("Anonymous:")) continue;
        bool ok = false;
        const qint64 kilobytes = line.mid(10).trimmed().split(' ').value(0).toLongLong(&ok);
        return ok ? kilobytes * 1024 : -1;
    }
    return -1;
}

void releaseFreeHeapMemory() {
    malloc_trim(0);
}

namespace {
// Long enough for the rest of a save's work (the page's update, the idle passes after it) to
// end and free what it held; short enough that memory is back within a few seconds.
constexpr int kReleaseDelayMs = 1000;
PerformHandle g_release = 0;  // main thread only
}  // namespace

void releaseFreeHeapMemorySoon(qsizetype characters) {
    if (characters < kLargeTextCharacters) return;
    dispatchMain([] {
        if (g_release) cancelPerform(g_release);
        g_release = performAfterDelay(kReleaseDelayMs, [] {
            g_release = 0;
            // A pass over large heaps takes some milliseconds, the window's thread is not held.
            QThreadPool::globalInstance()->start([] { releaseFreeHeapMemory(); });
        });
    });
}

void keepHeapsTrimmed() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Fixed values turn the raising off: blocks up to 32 MB (the highest the raising
        // reaches) come from the heaps, and free space above 4 MB on a heap's top goes back.
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
        // No fast bins: a small block freed into one stays marked in use, so a large free
        // block before it cannot join the heap's top and be given back. When the next trim
        // (or any large request) gathers the fast bins, the whole run joins a thread heap's
        // top, which nothing then gives back. Freed small blocks still go to the per-thread
        // caches first, so small allocations stay fast.
        mallopt(M_MXFAST, 0);
    });
}

}  // namespace platform
