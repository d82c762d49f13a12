#pragma once
// File-manager helpers: the folder test used by the zip writer, and the application's
// support and cache folders.
#include <QString>
#include <optional>

#include "platform/core/VTError.h"

namespace TW {

// The standard folder kinds and domains that the search knows (the platform's numbers).
enum SearchPathDirectory { CachesDirectory = 13, ApplicationSupportDirectory = 14 };
enum SearchPathDomainMask { UserDomainMask = 1 };

inline constexpr const char* kDirectoryLocationDomain = "DirectoryLocationDomain";

// Yes when the item at the path, not following a final symbolic link, is a folder.
bool isFolder(const QString& path);

// The standard folder of that kind in that domain, joined with the component when one is
// given, created with intermediate folders. A kind/domain without a folder gives the error
// "DirectoryLocationDomain" 0; a folder that cannot be made gives the file system's error.
VTResult<QString> findOrCreateDirectory(SearchPathDirectory kind, int domainMask,
                                        const QString& appendComponent);

// The application's folder in the user's support (data) and cache folders; nothing (with an
// error logged) when it cannot be found or made.
std::optional<QString> applicationSupportDirectory();
std::optional<QString> applicationCacheDirectory();

}  // namespace TW
