#pragma once
// Finds the application's bundled files (page scripts, templates, styles, help pages) in its
// resources folder, much like a bundle's resource lookup. The folder is, in this order:
// $VANTRY_RESOURCES_DIR when set, <executable folder>/../share/vantry/resources when present,
// else the source tree's resources folder (for builds run in place).
#include <QByteArray>
#include <QString>
#include <QUrl>

#include "platform/core/VTError.h"

namespace platform {

inline constexpr const char* kResourceErrorDomain = "VTResourceErrorDomain";

enum ResourceError {
    ResourceNotFound = 1,
    ResourceInvalidName = 2,  // absolute, or with ".." components
    ResourceUnreadable = 3,
    ResourceTooLarge = 4
};

class ResourceLocator {
  public:
    static constexpr qint64 kDefaultReadLimit = 256LL * 1024 * 1024;

    // The resources folder in use, or "" when none exists.
    static QString resourcesFolder();
    // The path of `name` (with `type` as its extension when given, with or without a leading
    // dot) inside `subfolder` of the resources folder; "" when there is no such file or
    // folder, or when the name or subfolder is absolute or has ".." components.
    static QString resourcePath(const QString& name, const QString& type = QString(),
                                const QString& subfolder = QString());
    static QUrl resourceURL(const QString& name, const QString& type = QString(),
                            const QString& subfolder = QString());
    // The file's bytes, or an error saying why not.
    static VTResult<QByteArray> readResource(const QString& name, const QString& type = QString(),
                                             const QString& subfolder = QString(),
                                             qint64 maxBytes = kDefaultReadLimit);
};

}  // namespace platform
