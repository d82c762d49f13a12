#pragma once
// Writes zip archives (minizip): entries from data, files, folder trees or file wrappers.
#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// An in-memory tree of files: a folder of named children, a regular file's contents, or a
// symbolic link (which has no regular contents).
struct TWFileWrapper {
    enum class Kind { RegularFile, Directory, SymbolicLink };
    Kind kind = Kind::RegularFile;
    QString filename;
    QByteArray regularFileContents;
    QList<TWFileWrapper> fileWrappers;  // children of a directory
};

class TWZipCreator {
  public:
    // Called for each file before it is added; setting `skip` leaves that file out.
    using ProgressBlock = std::function<void(const QString& filePath, bool& skip)>;

    // Creates the archive's folder, removes whatever stands at the path (a symbolic link is
    // removed itself, never followed) and opens a new archive there; nothing on failure.
    static std::unique_ptr<TWZipCreator> zipCreatorWithFile(const QString& path);
    // Commits an archive that is still open.
    ~TWZipCreator();
    TWZipCreator(const TWZipCreator&) = delete;
    TWZipCreator& operator=(const TWZipCreator&) = delete;

    // One entry with the whole data; absent data, an empty name or a closed archive add
    // nothing; empty data makes an empty entry. Deflated at the default level, or stored.
    void addData(const std::optional<QByteArray>& data, const QString& entryName, bool compress);
    // The file's contents (symbolic links followed), compressed.
    void addFile(const QString& path, const QString& entryName, bool compress);
    // Every non-folder item below the folder, under entryFolder/relative path.
    void addFolder(const QString& folderPath, const QString& entryFolderName);
    // Closes the archive. A failed close removes the incomplete file.
    void commitToFile();
    bool isOpen() const { return m_zipFile != nullptr; }

    static bool pathExtensionIsWorthCompressing(const QString& path);

    // Zips the files below the folder under their relative paths (the top-level ".DS_Store"
    // left out, folders themselves not stored). Nothing is written when the archive cannot be
    // created.
    static void zipFolder(const QString& folderPath, const QString& archivePath,
                          const ProgressBlock& progressBlock = {});
    // The wrapper's children at the top of the archive (a non-directory wrapper adds nothing).
    static void zipFileWrapper(const TWFileWrapper& wrapper, const QString& archivePath);
    static void recurseFileWrapper(const TWFileWrapper& wrapper, const QString& path,
                                   TWZipCreator& zip);

    // One entry's data goes to the library with a 32-bit length.
    static constexpr qint64 kMaxEntrySize = 0xFFFFFFFFLL;

  private:
    TWZipCreator() = default;
    bool initWithFile(const QString& path);

    void* m_zipFile = nullptr;
    QString m_path;
};
