#pragma once
// Reads zip archives (minizip): walks the entries, extracts one into memory or entries into
// files. Archives come from outside, so extraction to disk refuses absolute names, ".."
// components, symbolic-link entries and existing symbolic links at the destination; sizes
// and entry counts are capped and checked against the bytes really inflated; a file is only
// replaced once its new contents have been written and verified in full.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class TWZipReader {
  public:
    struct Limits {
        qint64 maxEntries = 65536;                   // entries walked per walk
        qint64 maxEntrySize = 1024LL * 1024 * 1024;  // inflated bytes of one entry
        qint64 maxTotalSize = 4096LL * 1024 * 1024;  // inflated bytes per walk
    };

    // The block gets the reader, the entry's name ("/"-separated) and a stop flag.
    using EntryBlock =
        std::function<void(TWZipReader& reader, const QString& entryName, bool& stop)>;

    // A reader on the archive, or nothing when it cannot be opened as one.
    static std::unique_ptr<TWZipReader> zipReaderWithFile(const QString& path);
    // Writes the data to a private temporary file (removed with the reader) and opens it.
    static std::unique_ptr<TWZipReader> zipReaderWithData(const QByteArray& data);

    ~TWZipReader();
    TWZipReader(const TWZipReader&) = delete;
    TWZipReader& operator=(const TWZipReader&) = delete;

    // Calls the block for every file entry (folder entries and names that are empty or not
    // UTF-8 are passed over), in archive order, until the block sets the stop flag.
    void recurseWithBlock(const EntryBlock& block);

    // The whole data of the entry the walk has open; empty when it cannot be read, is too
    // large, or fails its size or checksum test.
    QByteArray extractCurrentEntry();
    // Writes the open entry to the file; the number of bytes written (0 on failure or when the
    // path contains "__MACOSX"). An existing file there is replaced only on success.
    qint64 extractCurrentEntryToFile(const QString& destinationPath);

    // The data of the first file entry with exactly this name (never one under "__MACOSX");
    // nothing when there is none. The entries' names are read once, into an index, so that a
    // package of many entries costs one walk, not one per entry asked for.
    std::optional<QByteArray> extractFile(const QString& entryName);
    // The same search, written to a file; the bytes written, 0 when not found.
    qint64 extractFile(const QString& entryName, const QString& intoPath);
    // Writes every file entry below the folder; returns the number of file entries (those
    // refused by the write rules are counted too).
    qint64 extractFilesIntoFolder(const QString& folderPath);
    // The distinct folders written into, in order of first use.
    QStringList extractedFiles() const { return m_extractedFilePaths; }

    static qint64 extractFilesFrom(const QString& archivePath, const QString& folderPath);
    static qint64 extractFilesFromData(const QByteArray& data, const QString& folderPath);

    const Limits& limits() const { return m_limits; }
    void setLimits(const Limits& limits) { m_limits = limits; }
    // Whether the last entry read was refused (too large, damaged, unreadable), so an empty
    // answer can be told from an empty entry.
    bool lastReadFailed() const { return m_lastReadFailed; }
    // The size the last entry read claimed in its header.
    qint64 lastDeclaredSize() const { return m_lastDeclaredSize; }

  private:
    TWZipReader() = default;
    bool initWithFile(const QString& path);
    bool initWithVolatileFile(const QString& path);

    struct CurrentEntry;
    // Reads the open entry through `sink` in 4096-byte chunks, enforcing the limits and
    // verifying size and checksum. False when anything is wrong.
    bool readCurrentEntry(const std::function<bool(const char*, qsizetype)>& sink);
    qint64 writeCurrentEntry(const QString& destinationPath, const QString& extractionRoot);
    // Reads the name and header of the entry the archive stands on; false for a folder entry
    // or a name that is empty or not UTF-8.
    bool readEntryHeader(CurrentEntry& entry);
    // Opens the first file entry of this name as the current entry (m_current), through the
    // index; false when there is none (lastReadFailed() set when it is there but cannot be opened).
    bool openIndexedEntry(const QString& entryName);
    struct Position {
        quint64 directoryOffset = 0;
        quint64 fileNumber = 0;
    };
    std::optional<QHash<QString, Position>> m_index;

    void* m_unzFile = nullptr;
    QString m_volatilePath;
    QStringList m_extractedFilePaths;
    Limits m_limits;
    std::unique_ptr<CurrentEntry> m_current;
    qint64 m_walkInflated = 0;
    bool m_lastReadFailed = false;
    qint64 m_lastDeclaredSize = 0;
};
