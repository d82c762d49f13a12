/*
 * Routes language detection through one replaceable process-wide function guarded by a mutex,
 * using the spelling code's detection while that function is empty.
 */
#include "app/analysis/VTLanguage.h"

#include <QLocale>
#include <mutex>

#include "app/analysis/SpellingLanguage.h"

namespace VTTextLanguage {
namespace {
std::mutex& detectorMutex() {
    static std::mutex m;
    return m;
}
Detector& installed() {
    static Detector* d = new Detector;
    return *d;
}
}  // namespace

QString detectedLanguage(const QString& text, const QString& fallback) {
    Detector d;
    {
        // The detector is copied under the lock and called after its release, so a detector that
        // itself calls setDetector does not deadlock.
        std::lock_guard<std::mutex> lock(detectorMutex());
        d = installed();
    }
    if (!d) return NSString_VTSpell::detectedLanguage(text, fallback);
    const QString code = d(text, fallback);
    return code.isEmpty() ? fallback : code;
}

QString detectedLanguage(const QString& text) {
    return detectedLanguage(text, currentLocaleIdentifier());
}

void setDetector(Detector detector) {
    std::lock_guard<std::mutex> lock(detectorMutex());
    installed() = std::move(detector);
}

QString currentLocaleIdentifier() {
    return QLocale().name();
}

}  // namespace VTTextLanguage
