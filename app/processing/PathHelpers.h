#pragma once
// Path members of the shared string utilities: folders and absolute paths from what a document
// or an include names, relative paths, shell quoting and installed-application identifiers.
// (The content hash and absolutePath live with the document core.)
#include "app/document/FileContentsHash.h"

#include <QString>

namespace VTNSString {

// The folder of a file, the folder itself (a ".scriv" package gives its parent), ending in
// "/"; the path unchanged when nothing exists there.
QString dirForPath(const QString& path);
// The path ending in "/".
QString ensureTrailingSlash(const QString& path);
// True when an installed application has this identifier (its desktop entry
// "<identifier>.desktop" lies in an applications folder). Never for a string with ":" or one
// that is not a plain identifier.
bool isValidBundleIdentifier(const QString& identifier);
// The path relative to the base folder ("../b/c.md" for "/a/b/c.md" against "/a/d").
QString stringWithPathRelativeTo(const QString& path, const QString& base);
// The string in single quotes for a POSIX shell ("it's" -> 'it'\''s').
QString shellQuote(const QString& text);

}  // namespace VTNSString
