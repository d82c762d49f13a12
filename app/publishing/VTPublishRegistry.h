#pragma once
// The documents this computer has published: one record each, kept by private id in
// "share-publishes.json" (written atomically after every change), and small questions about a
// record (its local file, the API path of its TextPack, the file name of an imported copy).
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>
#include <QUrl>
#include <optional>

class VTPublishRecord {
  public:
    QString privateID, publicID;
    QUrl url;
    QString title, visibility, contentHash;
    bool allowRemix = false;
    std::optional<QString> readingStyle, snippet;
    std::optional<QJsonArray> collectionIDs, collections;
    QUrl microblogPostURL;
    std::optional<QDateTime> microblogPublishedAt, lastPublishedAt;
    std::optional<QString> documentPath, libraryPath;

    static std::optional<VTPublishRecord> recordWithDictionary(const QJsonObject& o);
    QJsonObject dictionaryRepresentation() const;
    bool isValid() const { return !privateID.isEmpty(); }
};

// Newest lastPublishedAt first; no date counts as the distant past.
void VTSortRecordsNewestFirst(QList<VTPublishRecord>& records);
// Writes a JSON document atomically; false on failure (with why, when asked).
bool VTWriteJSONFileAtomically(const QString& path, const QByteArray& bytes, QString* why = nullptr);

// What was wrong with the registry file when it was read: moved aside (movedTo) when it was
// damaged, else left as it is and never written over.
struct VTPublishRegistryProblem {
    QString path;
    QString movedTo;
    QString reason;
};

class VTPublishRegistry {
  public:
    // A file that cannot be understood is kept aside as "<name>.damaged-<UTC time>" and the
    // registry starts empty; one that cannot be read is left alone and not written over.
    explicit VTPublishRegistry(const QString& filePath);
    // The user hears of a problem with its file once, as a notice.
    static VTPublishRegistry& sharedRegistry();

    QString filePath() const { return m_filePath; }
    void load();
    // The problem met when the file was read, handed out once.
    std::optional<VTPublishRegistryProblem> takeLoadProblem();
    // Why the last write of the file failed; empty once a write worked.
    QString lastWriteFailure();
    QList<VTPublishRecord> allRecords();
    std::optional<VTPublishRecord> recordForPrivateID(const QString& privateID);
    std::optional<VTPublishRecord> recordForDocumentURL(const QUrl& fileURL);
    bool saveRecord(const VTPublishRecord& record);
    bool removeRecordWithPrivateID(const QString& privateID);
    void applyRemoteMetadataFromRecords(const QList<VTPublishRecord>& remote);

  private:
    bool persistLocked();
    void moveAsideLocked(const QString& reason);
    QString m_filePath;
    QMutex m_mutex;
    QHash<QString, VTPublishRecord> m_records;
    std::optional<VTPublishRegistryProblem> m_problem;
    QString m_writeBlocked;  // why the file must not be written over ("" when it may)
    QString m_lastWriteFailure;
};

namespace VTPublishedLibraryOpener {
std::optional<QString> existingLocalFileForRecord(const VTPublishRecord& record);
QString textPackAPIPathForPrivateID(const QString& privateID);
QString defaultImportFilenameForRecord(const VTPublishRecord& record);
}  // namespace VTPublishedLibraryOpener
