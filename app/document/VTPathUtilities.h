#pragma once
// Path and text helpers with the semantics the document code relies on: tilde expansion,
// standardised paths, strict percent and UTF-8 decoding, and containment tested by path
// component (so "/a/b" is never taken as a parent of "/a/bc/x").
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

namespace VTPath {

// "~" and "~/..." become the home folder; "~user/..." that user's home folder. Anything else,
// and "~user" for an unknown user, is returned unchanged.
QString expandingTildeInPath(const QString& path);

// Tilde expanded, empty and "." components dropped, ".." applied to the component before it
// (at the root of an absolute path it is dropped), no trailing "/". "" stays "".
QString standardizingPath(const QString& path);

// The path with every symbolic link resolved, or "" when that cannot be done (nothing there).
QString resolvingSymlinksInPath(const QString& path);
// Standardised, then with its links resolved when something is there.
QString resolvedOrStandardizedPath(const QString& path);

// A file URL's local path, else the URL's path ("" for an empty URL).
QString pathOfURL(const QUrl& url);
// Lists of watched or included files hold file URLs or plain paths: the path either way.
QString pathOfEntry(const QString& entry);

// "/a/b" -> "/a", "/a" -> "/", "a" -> "", "/" -> "/".
QString deletingLastPathComponent(const QString& path);
// Joins with exactly one "/" between; an empty base gives the component.
QString appendingPathComponent(const QString& base, const QString& component);
QString lastPathComponent(const QString& path);
// The extension after the last "." of the last component ("" when none).
QString pathExtension(const QString& path);
// The last component without its extension: "/a/b.md" -> "b".
QString lastPathComponentWithoutExtension(const QString& path);

// Decodes "%XX" sequences as UTF-8. Nothing when a "%" is not followed by two hex digits or
// the bytes are not valid UTF-8.
std::optional<QString> removingPercentEncoding(const QString& text);

// The bytes as UTF-8, or nothing when they are not valid UTF-8.
std::optional<QString> decodeUtf8Strict(const QByteArray& bytes);

// True when `path` is `folder` itself or lies below it, compared by path component after
// both are standardised.
bool isPathWithin(const QString& path, const QString& folder);

}  // namespace VTPath
