#pragma once
// Read-permission test and pattern search over a folder's entries.
#include <QString>
#include <QStringList>

namespace VTFileAccess {

// True when the process may open the file or folder at the path for reading.
bool isAccessible(const QString& path);

// Names of the folder's direct entries (hidden ones included, in the order the file system
// lists them) whose name contains a match of the pattern (no options, not anchored). An
// unreadable folder or an invalid pattern gives an empty list.
QStringList findFilesInFolder(const QString& folder, const QString& pattern);

}  // namespace VTFileAccess
