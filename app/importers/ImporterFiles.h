#pragma once
// Files the importers write beside their Markdown (pictures copied out of a package).
#include <QByteArray>
#include <QString>
#include <functional>

#include "platform/core/VTError.h"

namespace importers {

// The name itself when it is free, else "stem-2.ext", "stem-3.ext" ... (the first one free).
QString distinctFileName(const QString& name, const std::function<bool(const QString&)>& taken);

// Writes the whole file or leaves what stood there; the file system's error on failure.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, VTError* error = nullptr);

// A name taken from a package that names no file ("", "." or "..").
bool isUnusableFileName(const QString& name);

}  // namespace importers
