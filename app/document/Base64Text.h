#pragma once
// What an export needs to inline a local image into a page as a data URI.
#include <QString>

namespace Base64 {

// Encoded texts this long or longer are not inlined.
inline constexpr qint64 kMaxEncodedImageLength = 4 * 1024 * 1024;

// The file an image reference names (a path, a path relative to the base folder, or a file
// URL; percent escapes allowed; not checked), and the type its ending gives: "jpg" for jpg and
// jpeg, "gif", "png", "" for any other.
QString imagePathForReference(const QString& reference, const QString& basePath);
QString imageTypeForReference(const QString& reference);

}  // namespace Base64
