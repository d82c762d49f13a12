#pragma once
// Inlining a local image into a page as a data URI.
#include <QString>

namespace Base64 {

// Encoded texts this long or longer are not inlined.
inline constexpr qint64 kMaxEncodedImageLength = 4 * 1024 * 1024;

// A local jpg, jpeg, gif or png file named by the reference (a path, a path relative to the
// base folder, or a file URL; percent escapes allowed) as "data:image/TYPE;base64,...". The
// reference comes back unchanged for another ending, a missing file or one too large.
QString base64EncodeImage(const QString& reference, const QString& basePath);
// The file such a reference names (not checked), and the type its ending gives ("" for none of
// the four).
QString imagePathForReference(const QString& reference, const QString& basePath);
QString imageTypeForReference(const QString& reference);

}  // namespace Base64
