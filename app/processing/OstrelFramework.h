#pragma once
// The Ostrel framework, opened at run time. It is not part of this application and is absent on
// most systems: the library named by the "ostrelLibraryPath" setting, else "libostrel.so" from
// the library search path, must export all eight ostrel_* calls. When it cannot be opened or a
// call is missing, Ostrel is unavailable (the reason is logged once) and the processor front
// end hands documents that ask for it to the default processor.
#include <QString>
#include <memory>

#include "app/processing/OstrelABI.h"

namespace Ostrel {

inline constexpr const char* kOstrelLibraryPathKey = "ostrelLibraryPath";
inline constexpr const char* kDefaultOstrelLibrary = "libostrel.so";

struct Framework {
    ostrel_options_default_fn options_default = nullptr;
    ostrel_options_for_mode_fn options_for_mode = nullptr;
    ostrel_options_apply_meta_file_fn options_apply_meta_file = nullptr;
    ostrel_markdown_to_html_fn markdown_to_html = nullptr;
    ostrel_free_string_fn free_string = nullptr;
    ostrel_markdown_to_toc_entries_fn markdown_to_toc_entries = nullptr;
    ostrel_toc_entries_free_fn toc_entries_free = nullptr;
    ostrel_version_string_fn version_string = nullptr;
    QString libraryPath;     // as given to the loader
    void* handle = nullptr;  // closed with the last reference

    Framework() = default;
    Framework(const Framework&) = delete;
    Framework& operator=(const Framework&) = delete;
    ~Framework();
};

// The framework, loaded on first use; null when unavailable. Callers keep the pointer for the
// length of one conversion, so a reload never closes the library under a running call.
std::shared_ptr<const Framework> framework();
bool frameworkAvailable();
// Why the framework is unavailable ("" while it is available or not yet looked for).
QString unavailableReason();
// Forgets the loaded framework (or the failure); the next call looks again. For a changed
// library setting.
void reloadFramework();

}  // namespace Ostrel
