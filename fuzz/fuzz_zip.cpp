// The zip reader: every entry is walked and read into memory, and the archive is extracted
// into a fresh folder, where nothing may land outside it.
#include "app/document/TWZipReader.h"
#include "fuzz/FuzzTarget.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <cstdlib>

namespace {

int fuzzZip(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    auto reader = TWZipReader::zipReaderWithData(bytes);
    if (!reader) return 0;
    TWZipReader::Limits limits;
    limits.maxEntries = 256;
    limits.maxEntrySize = 1 << 20;
    limits.maxTotalSize = 8 << 20;
    reader->setLimits(limits);
    reader->recurseWithBlock([](TWZipReader& r, const QString&, bool&) {
        (void)r.extractCurrentEntry();
    });
    const QString box = fuzz::scratchRoot() + "/zip/box";
    QDir(box).removeRecursively();
    QDir().mkpath(box);
    (void)reader->extractFilesIntoFolder(box);
    // Everything written is inside the folder, and no symbolic link was made.
    const QString outside = fuzz::scratchRoot() + "/zip";
    for (const QString& name : QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        if (name != "box") std::abort();
    QDirIterator it(box, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (QFileInfo(it.next()).isSymLink()) std::abort();
    }
    QDir(box).removeRecursively();
    return 0;
}

}  // namespace

VANTRY_FUZZ_ENTRY(zip, fuzzZip)
