#pragma once
// Where Vantry keeps its files on Linux, in place of the macOS Library folders:
//   support  $XDG_DATA_HOME/Vantry   (default ~/.local/share/Vantry)
//   cache    $XDG_CACHE_HOME/Vantry  (default ~/.cache/Vantry)
//   config   $XDG_CONFIG_HOME/Vantry (default ~/.config/Vantry)
// Each is created (mode 0700) when missing; on failure the path is still returned and the
// failure logged, so callers get a clear error when they write.
#include <QString>

namespace platform {

inline constexpr const char* kSupportFolderName = "Vantry";

QString supportFolder();
QString cacheFolder();
QString configFolder();
// A private per-user temporary folder (mode 0700) inside the cache folder, for pages and
// scratch files; created when missing.
QString privateTempFolder();

}  // namespace platform
