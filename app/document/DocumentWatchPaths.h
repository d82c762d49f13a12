#pragma once
// The rules of a document's watch list that need no document: which paths it admits, which
// of them are images, and the notification name of each event kind.
#include <QString>
#include <cstdint>

namespace vtdocument {

bool pathIsWatchableImage(const QString& path);
// The rule every watch-list entry must pass: non-empty, at most 1024 characters, not a
// web address or a template, wiki link or text fragment, and an existing file.
bool isAdmissibleWatchPath(const QString& standardizedPath);
QString watchEventName(uint32_t kind);

}  // namespace vtdocument
