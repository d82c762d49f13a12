#pragma once
// The document behind one preview window. It never edits or saves its file: it reads a
// source, watches it and shows it rendered. Its operations are spread over several files by
// feature; this header holds the source fields, the document lock, change detection and path
// resolution.
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// What was last seen of a watched file: its modification date and, when one could be taken,
// a hash of its contents.
struct WatchStamp {
    QDateTime time;
    std::optional<quint64> hash;  // absent: no hash was available
};

class MarkdownDocument : public QObject {
    Q_OBJECT

  public:
    explicit MarkdownDocument(QObject* parent = nullptr);
    ~MarkdownDocument() override;

    // The document's own lock (recursive, like an object monitor). It guards `timestamps` and
    // the source fields below; no file is read while it is held.
    QRecursiveMutex& documentLock() const { return m_lock; }

    // Source and kind.
    QUrl baseURL() const;
    void setBaseURL(const QUrl& url);
    // The platform document's own file URL.
    QUrl fileURL() const;
    void setFileURL(const QUrl& url);
    // The path as opened.
    QString origDoc() const;
    void setOrigDoc(const QString& path);
    QString originalFileLocation() const;
    void setOriginalFileLocation(const QString& path);
    // The file actually shown in a folder watch.
    QString fakeBaseURL() const;
    void setFakeBaseURL(const QString& path);
    // A base given by the document's metadata.
    QString HTMLBaseURL() const;
    void setHTMLBaseURL(const QString& base);
    // Files pulled in by includes (paths or file URLs).
    QStringList includedFiles() const;
    void setIncludedFiles(const QStringList& files);

    // Change detection. Stamps are keyed by canonical watch path.
    QString canonicalWatchPath(const QString& path) const;
    // The item's own modification date (a symbolic link's, not its target's); invalid when the
    // attributes cannot be read.
    QDateTime getFileModificationDate(const QString& path) const;
    // True when the file changed since its stamp; records a fresh stamp for paths other than
    // the primary file.
    bool fileIsChanged(const QString& path);
    void updateTimestampForPath(const QString& path, const QDateTime& date,
                                std::optional<quint64> hash);
    void updateTimestampForPath(const QString& path);
    void updateTimestampForBaseURL();
    bool vt_watchModificationDateUnchanged(const QString& path) const;
    // A copy of the stamp store.
    QHash<QString, WatchStamp> timestamps() const;
    // Empties the store (the window switched to another file).
    void removeAllTimestamps();

    // Path resolution.
    QString documentBaseDirectoryForLinks() const;
    QString htmlBasePathForPreviewResources() const;
    std::optional<QString> normalizedFilesystemPathForImageReference(const QString& reference,
                                                                     const QString& basePath) const;
    std::optional<QString> resolvedFilesystemPathForImageReference(const QString& reference) const;
    QString documentRelativePathForFilesystemPath(const QString& path) const;

  private:
    QString baseURLPath() const;
    // Where relative image references resolve when the document has no link folder.
    QString imageReferenceFallbackBase() const;

    mutable QRecursiveMutex m_lock;
    QHash<QString, WatchStamp> m_timestamps;

    QUrl m_baseURL;
    QUrl m_fileURL;
    QString m_origDoc;
    QString m_originalFileLocation;
    QString m_fakeBaseURL;
    QString m_HTMLBaseURL;
    QStringList m_includedFiles;
};
