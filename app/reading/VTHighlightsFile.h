#pragma once
// The highlights exchange file ("vantry.highlights", a JSON object with a "highlights" array)
// as the document sees it: the checks an import passes before the page merges it, the empty
// sidecar, the export formats and names, the contexts handed to the page's export functions
// and the page scripts that move highlights in and out. Plain functions, no window.
#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include "platform/core/VTError.h"

namespace VTHighlightsFile {

inline constexpr const char* kErrorDomain = "VantryReadingHighlightsError";
// Highlights files and sidecars are read up to this size.
inline constexpr qint64 kMaxFileBytes = qint64(64) * 1024 * 1024;

struct Format {
    const char* title;
    const char* extension;
    const char* function;  // the page's Vantry.highlights function
};
inline constexpr int kFormatCount = 5;
// A number outside 0...4 counts as 0.
int clampFormat(int tag);
const Format& format(int tag);
// The popup's titles (two come from the reading-mode string table).
QString formatTitle(int tag);

// {"format":"vantry.highlights","formatVersion":1,"title":"","url":"","author":"","exportedAt":"","highlights":[]}
QString emptyFileText();
// Now, as 2025-03-04T05:06:07.089Z.
QString exportedAtNow();

// The checks of an import or a sidecar before the merge; on success the object to merge.
// Failures carry the reader's message (domain kErrorDomain, code 1).
VTResult<QJsonObject> validate(const QByteArray& text);
// The merge script for a validated object.
QString mergeScript(const QJsonObject& object);
// Whether sidecar text parses to an object with a non-empty "highlights" array.
bool hasHighlights(const QByteArray& text);
// The file's bytes: a regular file of at most kMaxFileBytes (a folder, a FIFO or a larger
// file gives a clear error and nothing is read past the check).
VTResult<QByteArray> readFile(const QString& path);

// Export names: "<base> Highlights.md", and a name with its extension swapped for a format.
QString exportBaseName(const QString& fileURLPath, const QString& displayName);
QString proposedExportName(const QString& baseName);
QString nameForFormat(const QString& currentName, int tag);

// The context object handed to the page's export functions, as compact JSON.
QByteArray contextJSON(const QString& title, const QString& author, const QString& url, const QString& css,
                       const QString& exportedAt);

// Page scripts.
QString sidecarExportScript(const QByteArray& contextJSON);
QString exportScript(const QByteArray& contextJSON, int tag);
extern const char* const kMergeReadyScript;
extern const char* const kRepaintScript;
QString savedNoticeScript(const QString& notice);

VTError error(const QString& message);

}  // namespace VTHighlightsFile
