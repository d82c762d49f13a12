#pragma once
// Files the importers write beside their Markdown (pictures copied out of a package).
#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include "platform/core/VTError.h"

namespace importers {

// File names handed out for one folder: a name itself when it is free, else "stem-2.ext",
// "stem-3.ext" ... (the first one free; each name remembers where its count stands). A name
// longer than a file system takes (past 200 bytes) is cut first, its extension kept.
class DistinctFileNames {
  public:
    QString claim(const QString& name);
    void clear();

  private:
    QSet<QString> m_taken;
    QHash<QString, int> m_next;
};

// Writes the whole file or leaves what stood there; the file system's error on failure.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, VTError* error = nullptr);

// A name taken from a package that names no file ("", "." or "..").
bool isUnusableFileName(const QString& name);

// What the conversions of opened documents left in the cache's "Watchers" folder: the Word
// documents' and books' folders ("docx-…", "epub-…") and the unpacked compressed bundles. Each
// is made again when its document renders, so quitting removes them all (never a folder a link
// stands for, never the PDF imports' cache, which is kept by content).
void removeConversionCaches();

// The conversions' folders ("docx-…", "epub-…") together stay within `bound` bytes: before a
// conversion writes `keep`, the least recently written of the others go until the rest fits.
inline constexpr qint64 kConversionCachesBound = qint64(2048) * 1024 * 1024;
void trimConversionCaches(const QString& keep, qint64 bound = kConversionCachesBound);

}  // namespace importers
