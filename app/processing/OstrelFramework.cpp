/*
 * Finds the Markdown library with dlopen on first use, resolves its calls by name and hands them
 * out as a shared Framework. The outcome, good or bad, is remembered in one mutex-guarded
 * LoadState until reloadFramework clears it. Each caller's shared pointer keeps the library open,
 * and the destructor closes it when the last one is gone.
 */
#include "app/processing/OstrelFramework.h"

#include <dlfcn.h>

#include <mutex>

#include "app/processing/ProcessingSettings.h"
#include "platform/core/Log.h"

namespace Ostrel {
namespace {

struct LoadState {
    std::mutex mutex;
    bool looked = false;
    std::shared_ptr<const Framework> framework;
    QString reason;
};

LoadState& state() {
    static LoadState s;
    return s;
}

template <typename Fn>
bool resolve(void* handle, const char* name, Fn* out, QString* missing) {
    *out = reinterpret_cast<Fn>(dlsym(handle, name));
    // Keeps the first missing name for the message; later ones do not replace it.
    if (!*out && missing->isEmpty()) *missing = QString::fromLatin1(name);
    return *out != nullptr;
}

std::shared_ptr<const Framework> load(QString* reason) {
    QString path = processing::stringSetting(QString::fromLatin1(kOstrelLibraryPathKey)).trimmed();
    if (path.isEmpty()) path = QString::fromLatin1(kDefaultOstrelLibrary);
    const QByteArray encoded = path.toUtf8();
    // Clears any older error, so the text read after a failed dlopen belongs to that call.
    dlerror();
    void* handle = dlopen(encoded.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        *reason = QStringLiteral("Ostrel framework not found (%1): %2")
                      .arg(path, why ? QString::fromLocal8Bit(why) : QStringLiteral("unknown"));
        return nullptr;
    }
    auto fw = std::make_shared<Framework>();
    // Set before the symbols are resolved, so that the early return below closes the library
    // through the destructor.
    fw->handle = handle;
    fw->libraryPath = path;
    QString missing;
    resolve(handle, "ostrel_options_default", &fw->options_default, &missing);
    resolve(handle, "ostrel_options_for_mode", &fw->options_for_mode, &missing);
    resolve(handle, "ostrel_options_apply_meta_file", &fw->options_apply_meta_file, &missing);
    resolve(handle, "ostrel_markdown_to_html", &fw->markdown_to_html, &missing);
    resolve(handle, "ostrel_free_string", &fw->free_string, &missing);
    resolve(handle, "ostrel_markdown_to_toc_entries", &fw->markdown_to_toc_entries, &missing);
    resolve(handle, "ostrel_toc_entries_free", &fw->toc_entries_free, &missing);
    resolve(handle, "ostrel_version_string", &fw->version_string, &missing);
    if (!missing.isEmpty()) {
        *reason = QStringLiteral("Ostrel framework at %1 lacks %2").arg(path, missing);
        return nullptr;  // closes the library
    }
    DDLogInfo(QStringLiteral("Loaded Ostrel framework from %1").arg(path));
    return fw;
}

}  // namespace

Framework::~Framework() {
    if (handle) dlclose(handle);
}

std::shared_ptr<const Framework> framework() {
    LoadState& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.looked) {
        // Set before loading, so a failure is not tried again on each call.
        s.looked = true;
        s.reason.clear();
        s.framework = load(&s.reason);
        if (!s.framework) DDLogWarn(s.reason);
    }
    return s.framework;
}

bool frameworkAvailable() {
    return framework() != nullptr;
}

QString unavailableReason() {
    LoadState& s = state();
    std::lock_guard lock(s.mutex);
    return s.reason;
}

void reloadFramework() {
    LoadState& s = state();
    std::shared_ptr<const Framework> old;
    {
        std::lock_guard lock(s.mutex);
        // old is declared outside the locked block, so if this was the last holder, dlclose runs
        // after the mutex is released. Conversions in progress keep their own pointer.
        old = std::move(s.framework);
        s.framework.reset();
        s.looked = false;
        s.reason.clear();
    }
}

}  // namespace Ostrel
