#pragma once
#include <mutex>

namespace PDFScribe {
// Page rendering is serialised: poppler's rasteriser shares font caches across documents.
inline std::mutex& renderLock() {
    static std::mutex lock;
    return lock;
}
}  // namespace PDFScribe
