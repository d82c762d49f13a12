#pragma once
// What kind of file a path names, by its extension and type identifier: whether the program
// shows it itself and whether it is an outline or a mind map. None of it needs a document.
#include <QString>
#include <QUrl>

namespace vtdocument {

// Whether the program shows such a file itself (otherwise: a Quick Look preview).
bool isRecognizedFileType(const QUrl& url, const QString& fileExtension,
                          const QString& typeIdentifier);
// The type identifier of a file: the listed identifiers by extension, else one from the
// file name's MIME type ("public.plain-text" for anything that inherits text/plain).
QString typeIdentifierForURL(const QUrl& url);
bool typeConformsToPlainText(const QString& typeIdentifier);
// Outline and mind-map extensions (lower-cased, not empty).
bool isOutlineExtension(const QString& extension);
// Documents of every type may be read off the main thread.
inline bool canConcurrentlyReadDocumentsOfType(const QString&) { return true; }

}  // namespace vtdocument
