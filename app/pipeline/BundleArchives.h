#pragma once
// Compressed bundles from outside (TextPack, compressed TextBundle, MindNode files) unpacked for
// the preview: each archive gets a folder of its own below the watcher folder, named after the
// archive and keyed by its full path, so that two archives of one name never mix, and emptied
// before every extraction, so that no file of an earlier version lingers. Extraction goes
// through the zip reader's guards (no absolute names, no "..", no links, bounded sizes).
#include <QString>
#include <optional>

#include "platform/core/VTError.h"

// The folder below `watcherRoot` that the archive at `archivePath` unpacks into.
QString VTBundleExtractionFolder(const QString& archivePath, const QString& watcherRoot);

// Unpacks the archive into its folder; the package folder (the archive's top folder, else the
// extraction folder itself) or an error.
// Each entry unpacks to at most kMaxBundleEntrySize, the archive to kMaxBundleTotalSize.
VTResult<QString> VTExtractBundleArchive(const QString& archivePath, const QString& watcherRoot);
inline constexpr qint64 kMaxBundleEntrySize = qint64(256) * 1024 * 1024;
inline constexpr qint64 kMaxBundleTotalSize = qint64(1024) * 1024 * 1024;

// Why the archive's text entry ("text.*" at the top or in its top folder) was not unpacked,
// when the archive is the reason: the size it claims is more than `maxBytes` (refused by its
// header before anything is inflated), its data does not inflate to what it claims (damaged,
// cut short), or the archive itself cannot be read.
struct VTBundleArchiveTextFault {
    enum class Kind { TooLarge, Damaged, Unreadable } kind;
    qint64 declaredSize = 0;
};
std::optional<VTBundleArchiveTextFault> VTBundleArchiveTextFaultOf(const QString& archivePath, qint64 maxBytes);
