#pragma once
// The app's fuzz targets: the entry (FuzzEntry.h) and what the app's parsers expect of the
// process, set up once by setUpProcess() (FuzzSupport.cpp).
#include <QByteArray>
#include <QList>
#include <QString>

#include "fuzz/FuzzEntry.h"

namespace fuzz {

// The temporary folder of this process (exists after setUpProcess()), with the configuration,
// data and cache folders of the app inside it.
QString scratchRoot();

// The bytes after the first as text: UTF-8, or UTF-16 when the flag is set, so that lone
// surrogates reach the parsers too.
QString textOf(const uint8_t* data, size_t size, bool utf16);

// The input cut into parts at each kPartSeparator, for targets that make a package (a zip or a
// folder) of several files: every part is one file, so the fuzzer works on the files' text
// instead of on compressed bytes. Missing parts are empty; the last one takes the rest.
inline constexpr char kPartSeparator[] = "\n\x1d\n";
QList<QByteArray> partsOf(const uint8_t* data, size_t size, int count);

// Writes the bytes to the path (folders made as needed); false when it cannot.
bool writeFile(const QString& path, const QByteArray& bytes);
// A zip archive of the entries (name, contents), stored or deflated by `compress`.
bool writeZip(const QString& path, const QList<QPair<QString, QByteArray>>& entries, bool compress);
// With VANTRY_FUZZ_SHOW set, prints what a target made of its input (to check seeds by hand).
void show(const char* what, const QString& text);

// Aborts when the process's working folder (a private one) is no longer empty: an importer
// wrote files where the document never asked for them.
void checkNothingInWorkingFolder();

// A fresh, empty folder under the scratch root (emptied when it exists).
QString freshFolder(const QString& name);

}  // namespace fuzz
