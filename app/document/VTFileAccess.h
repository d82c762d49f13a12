#pragma once
// Read-permission test and pattern search over a folder's entries.
#include <QString>
#include <QStringList>
#include <functional>

namespace VTFileAccess {

// True when the process may open the file or folder at the path for reading.
bool isAccessible(const QString& path);
// Why the file or folder at the path may not be opened for reading (an errno value such as
// ENOENT or EACCES), 0 when it may.
int readErrorOf(const QString& path);
// Replaces the system's answer with the check's wherever the check gives a non-zero error (an
// empty check restores the system's). Tests running as root reach the refusal paths with it.
void setReadErrorCheck(std::function<int(const QString& path)> check);

// Whether the bytes are binary data rather than text in any encoding the reader tries: NUL bytes
// outside the pattern of UTF-16 or UTF-32 text, or a share of control characters no text has. A
// leading byte-order mark says text.
bool looksBinary(const QByteArray& sample);
// looksBinary over the first bytes of the file; false when it cannot be read.
bool holdsBinaryData(const QString& path);

// Names of the folder's direct entries (hidden ones included, in the order the file system
// lists them) whose name contains a match of the pattern (no options, not anchored). An
// unreadable folder or an invalid pattern gives an empty list.
QStringList findFilesInFolder(const QString& folder, const QString& pattern);

// Whether a document whose own folder is `documentFolder` may read the file at `path` through its
// text (an include, an index entry). Inside its folder: yes. Elsewhere only inside a folder the
// user granted, and never the system's live files (/proc, /sys, /dev) nor anything reached
// through a hidden entry (".ssh", ".git"), inside the document's folder or outside it. Links
// are resolved first. When a grant would allow it, `grantFolder` gets the folder to ask about;
// otherwise it is cleared.
bool documentMayRead(const QString& path, const QString& documentFolder,
                     QString* grantFolder = nullptr);

// A local picture an export may copy into what it writes (a book, a Word file, a page with
// embedded pictures, a bundle). Only the document's own pictures: a file that is a picture by
// its bytes and lies where its page may load it (the document's folder tree and folders the
// user granted, never through a hidden entry nor under /proc, /sys or /dev; the style folders
// and Vantry's resources). The file is opened once and judged by where that open file really
// is, so a link swapped in meanwhile leads nowhere. A refusal says why in `refusal` and in the
// log, naming the file.
struct ExportPicture {
    QByteArray bytes;
    QString mimeType;  // "image/png" ...
    QString path;      // where the file really is
    QString refusal;   // why it stays out ("" when taken)
    bool taken() const { return refusal.isEmpty(); }
};
// With `mediaToo`, audio, video and PDF files (by their bytes) are taken as well, for bundles
// that carry them.
ExportPicture readPictureForExport(const QString& path, const QString& documentFolder,
                                   qint64 maxBytes = qint64(64) * 1024 * 1024, bool mediaToo = false);
// Whether an export may copy the file at all: where the page may load it (see above), the
// contents not judged. For a stylesheet a page links, say.
bool exportMayRead(const QString& path, const QString& documentFolder);
// Folders of pictures every document may use (the user's styles); each source is asked on
// each decision.
void addPictureFolderSource(QStringList (*folders)());

// An SVG picture without what would make its renderer read another file: each element that links
// outside the picture itself (an href that is neither "#..." nor a data URL) goes, with what it
// holds, as a page showing the SVG as a picture loads nothing either. Document types,
// processing instructions and comments go too. Empty when the bytes are not well-formed XML.
QByteArray svgWithoutOutsideReferences(const QByteArray& svg);

// The settings key of the include grants: an array of {"documentFolder", "folder"}, both real
// paths: the documents of that folder may read the files of that folder's tree. A grant covers
// only while both paths still lead to themselves (no link put in their place).
inline constexpr const char* kIncludeGrantsKey = "includeFolderGrants";

// Asks the user, at most once per document and folder in a run and never blocking the caller,
// whether the documents of the folder of `documentPath` may read the files of `folder` (the
// question names both). A yes is kept as a grant for that document folder alone and `granted`
// then runs on the main thread.
void askToReadFolder(const QString& documentPath, const QString& folder,
                     std::function<void()> granted);

}  // namespace VTFileAccess
