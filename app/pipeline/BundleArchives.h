#pragma once
// Compressed bundles from outside (TextPack, compressed TextBundle, MindNode files) unpacked for
// the preview: each archive gets a folder of its own below the watcher folder, named after the
// archive and keyed by its full path, so that two archives of one name never mix, and emptied
// before every extraction, so that no file of an earlier version lingers. Extraction goes
// through the zip reader's guards (no absolute names, no "..", no links, bounded sizes).
#include <QString>

#include "platform/core/VTError.h"

// The folder below `watcherRoot` that the archive at `archivePath` unpacks into.
QString VTBundleExtractionFolder(const QString& archivePath, const QString& watcherRoot);

// Unpacks the archive into its folder; the package folder (the archive's top folder, else the
// extraction folder itself) or an error.
VTResult<QString> VTExtractBundleArchive(const QString& archivePath, const QString& watcherRoot);
