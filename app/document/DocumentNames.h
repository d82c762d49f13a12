#pragma once
// Names shown for a document's file, the identity of one of its views and its diagnostic
// line; none of them needs the document.
#include <QString>
#include <QtGlobal>

namespace vtdocument {

// The name before "__" of a "%@__%@.vttransient" file; null otherwise.
QString VTTransientDocumentSourceName(const QString& path);
// The window title for a path: the transient name, else the file name, or the full path
// when "showFullPathInWindowTitle" is on.
QString pathForWindowTitleFromPath(const QString& path);
// The stored-state identity of the view with that ordinal ("view-<ordinal>").
QString vt_stableViewInstanceIDForOrdinal(quint64 ordinal);
// A diagnostic line naming the shown file and the caller.
QString loggerLine(const QString& message, const QString& basePath, const QString& sender);

}  // namespace vtdocument
