#pragma once
// The file-path members of the shared string utilities that the document core needs: the
// content hash of a watched file and the absolute form of a path a user wrote.
#include <QString>
#include <QtGlobal>

namespace VTNSString {

// Content hash of the file at `path`; 0 when it cannot be read (or is empty), never 0
// otherwise. Valid UTF-8 text is hashed over all of its bytes, so an edit anywhere in the file
// changes the value; any other file gets the bounded byte fingerprint VTFileContentsHash.
quint64 hashedContents(const QString& path);

// The path itself when something exists there or it begins with "/"; otherwise a leading "~/"
// is dropped and the rest is placed under the user's home folder.
QString absolutePath(const QString& path);

}  // namespace VTNSString

// Byte fingerprint of a file: seeded with its size, then h = h * 33 XOR byte over the first
// 64 KiB and, for larger files, the last 64 KiB. 0 when the file cannot be opened or sized, is
// empty, or is not a regular file. Stable across runs (the PDF import names folders after it).
quint64 VTFileContentsHash(const QString& path);
