#include "platform/core/ProcessMemory.h"

#include <QFile>

#include <malloc.h>

#include <mutex>

namespace platform {

qint64 anonymousResidentBytes() {
    QFile file(QStringLiteral("/proc/self/smaps_rollup"));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    // A few dozen short lines, read whole: the file reports no size, so it is "at its end"
    // before the first read.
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
