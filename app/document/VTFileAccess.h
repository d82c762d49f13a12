#pragma once
// Read-permission test and pattern search over a folder's entries.
#include <QString>
#include <QStringList>
#include <functional>

namespace VTFileAccess {

// True when the process may open the file or folder at the path for reading.
bool isAccessible(const QString& path);

// Names of the folder's direct entries (hidden ones included, in the order the file system
// lists them) whose name contains a match of the pattern (no options, not anchored). An
// unreadable folder or an invalid pattern gives an empty list.
QStringList findFilesInFolder(const QString& folder, const QString& pattern);

// Whether a document whose own folder is `documentFolder` may read the file at `path` through its
// text (an include, an index entry). Inside its folder: yes. Elsewhere only inside a folder the
// user granted, and never the system's live files (/proc, /sys, /dev) nor anything reached
// through a hidden entry outside the document's folder. Links are resolved first. When a grant
// would allow it, `grantFolder` gets the folder to ask about; otherwise it is cleared.
bool documentMayRead(const QString& path, const QString& documentFolder,
                     QString* grantFolder = nullptr);

// Asks the user, at most once per document and folder in a run and never blocking the caller,
// whether the document at `documentPath` may read the files of `folder`. A yes is kept as a grant
// of the folder and `granted` then runs on the main thread.
void askToReadFolder(const QString& documentPath, const QString& folder,
                     std::function<void()> granted);

}  // namespace VTFileAccess
