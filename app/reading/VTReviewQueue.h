#pragma once
// Folder review bookkeeping: the canonical path that names a folder or file everywhere, the
// immutable snapshot of one folder's review (VTReviewQueue), the shared store of review
// records (one XML property list per folder in "$XDG_DATA_HOME/Vantry/ReviewQueues") and the
// content digest of a reviewable item with its signature cache.
//
// A file counts as reviewed only while its digest equals the digest stored when it was ticked.
// The store and the queues are used on the main thread; contentHashForFileURL may run anywhere.
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <limits>

// The path of a URL, standardised ("." and ".." removed) and with its symbolic links resolved
// (as far as they exist). Every path compared in review bookkeeping comes from here.
QString review_canonical_path(const QUrl& url);
// SHA-256 of the bytes as 64 lowercase hexadecimal digits.
QString VTReviewSHA256Hex(const QByteArray& bytes);

enum VTReviewFileState { VTReviewFileStateUnreviewed = 0, VTReviewFileStateReviewed = 1, VTReviewFileStateChanged = 2 };
enum VTReviewQueueFilter { VTReviewQueueFilterAll = 0, VTReviewQueueFilterUnreviewed = 1, VTReviewQueueFilterReviewed = 2 };

class VTReviewQueue {
  public:
    static constexpr qsizetype kNotFound = std::numeric_limits<qsizetype>::max();

    VTReviewQueue(const QList<QUrl>& fileURLs, const QHash<QString, QString>& reviewedHashes,
                  const QHash<QString, QString>& currentHashes);

    const QList<QUrl>& fileURLs() const { return m_fileURLs; }
    const QHash<QString, QString>& reviewedHashes() const { return m_reviewedHashes; }
    const QHash<QString, QString>& currentHashes() const { return m_currentHashes; }
    qsizetype totalCount() const { return m_fileURLs.size(); }
    qsizetype reviewedCount() const { return m_reviewedCount; }
    bool isComplete() const { return totalCount() > 0 && m_reviewedCount == totalCount(); }

    VTReviewFileState stateForName(const QString& name) const;
    qsizetype indexOfFileURL(const QUrl& url) const;
    bool containsFileURL(const QUrl& url) const { return indexOfFileURL(url) != kNotFound; }
    VTReviewFileState stateForFileURL(const QUrl& url) const;
    // The name alone decides: a changed item counts as unreviewed.
    bool isUnreviewedURL(const QUrl& url) const;
    QUrl firstUnreviewedURL() const;
    // The next unreviewed item after the given one, wrapping, never the item itself.
    QUrl nextUnreviewedURLAfterURL(const QUrl& url) const;
    QList<QUrl> fileURLsMatchingFilter(int filter) const;
    // "3 / 12"
    QString progressString() const;

  private:
    QList<QUrl> m_fileURLs;
    QHash<QString, QString> m_reviewedHashes;
    QHash<QString, QString> m_currentHashes;
    QHash<QString, qsizetype> m_indexByName;
    qsizetype m_reviewedCount = 0;
};

class VTReviewQueueStore {
  public:
    static constexpr const char* kDidChangeNotification = "VTReviewQueueDidChangeNotification";

    // The shared store over "<support folder>/ReviewQueues", made on first use.
    static VTReviewQueueStore& sharedStore();
    explicit VTReviewQueueStore(const QString& directory);

    QString directoryPath() const { return m_directory; }
    QString plistPathForFolderPath(const QString& folderPath) const;
    QVariantMap storedRecordForFolderPath(const QString& folderPath);
    QVariantMap mutableRecordForFolderPath(const QString& folderPath);
    bool writeRecord(const QVariantMap& record, const QString& folderPath);
    // Caches, writes and posts the change notification, whatever the write gave.
    void saveRecord(const QVariantMap& record, const QString& folderPath);
    // The record of this folder kept under the path it had before it was moved, or empty.
    QVariantMap recoverMovedRecordForFolderPath(const QString& folderPath);

    bool isReviewModeEnabledForFolderURL(const QUrl& folder);
    void setReviewModeEnabled(bool enabled, const QUrl& folder);
    QHash<QString, QString> reviewedHashesForFolderURL(const QUrl& folder);
    void markFileURLReviewed(const QUrl& item, const QString& hash);
    void unmarkFileURL(const QUrl& item);
    void markFileURLsReviewed(const QList<QUrl>& items, const QHash<QString, QString>& hashes);
    void unmarkFileURLs(const QList<QUrl>& items);

    // The digest of an item (a package: its first "text." member), or "" when it cannot be
    // read. Unchanged files (size, modification time to the nanosecond, file number) are not
    // read again.
    static QString contentHashForFileURL(const QUrl& item);

    // Told when a record could not be written (folder path, message for the reader).
    void setWriteFailureHandler(std::function<void(const QString& folderPath, const QString& message)> handler) {
        m_writeFailure = std::move(handler);
    }

    // The volume identity of a path: the file system's UUID, else "dev:" + device number ("" when
    // the path cannot be read); and its inode number (-1 when unknown).
    static QString volumeUUIDForPath(const QString& path);
    static qint64 fileNumberForPath(const QString& path);

  private:
    void failed(const QString& folderPath, const QString& message);

    QString m_directory;
    QHash<QString, QVariantMap> m_recordCache;
    std::function<void(const QString&, const QString&)> m_writeFailure;
};
