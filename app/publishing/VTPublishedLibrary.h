/*
 * Supplies the library window with its rows and state through plain getters. The controller shares
 * ownership of its client but holds the account, snapshot and registry by reference. It declares
 * no signal for changed rows, so the window reads the getters again after loading the cache, right
 * after starting a search, and once more in the search's completion.
 */
#pragma once
// The model of the Published Documents window: the account's published documents fetched and
// searched on the service, the last full list kept as a snapshot on disk (without local paths),
// merged with the local registry so each knows its local file, and display rows.
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/publishing/VTPublishRegistry.h"
#include "app/publishing/VTShareError.h"

class VTShareAccount;
class VTSharePublishing;
class VTShareTask;

struct VTPublishedLibraryRow {
    QString title;
    QString detail;
    QString snippet;
    VTPublishRecord record;

    static QString displayVisibility(const QString& visibility);
    static QList<VTPublishedLibraryRow> rowsForRecords(const QList<VTPublishRecord>& records);
};

// Can't be copied, because a QMutex can't be, so it is passed around by reference. One object
// belongs to one file path, fixed at construction.
class VTPublishedLibrarySnapshot {
  public:
    explicit VTPublishedLibrarySnapshot(const QString& filePath);
    static VTPublishedLibrarySnapshot& sharedSnapshot();
    void load();
    static QJsonObject remoteDictionaryForRecord(const VTPublishRecord& record);
    QList<VTPublishRecord> records();
    bool replaceWithRecords(const QList<VTPublishRecord>& records);
    QString filePath() const { return m_filePath; }

  private:
    bool persistLocked();
    QString m_filePath;
    QMutex m_mutex;
    QList<VTPublishRecord> m_records;
};

namespace VTPublishedLibraryMerger {
QList<VTPublishRecord> mergedRecordsFromRemote(const QList<VTPublishRecord>& remote, VTPublishRegistry& registry);
}

// The window uses these values as indexes into its table of banner texts and clamps them to 0 to
// 3, so a new kind needs a new text there and a wider clamp.
enum VTPublishedLibraryBannerKind { VTBannerNone = 0, VTBannerRefreshFailed = 1, VTBannerLoadFailed = 2, VTBannerDisconnected = 3 };

class VTPublishedLibraryController : public QObject {
    Q_OBJECT
  public:
    VTPublishedLibraryController(std::shared_ptr<VTSharePublishing> client, VTShareAccount& account,
                                 VTPublishedLibrarySnapshot& snapshot, VTPublishRegistry& registry);
    ~VTPublishedLibraryController() override;
    static VTPublishedLibraryController& sharedController();

    bool isLoading() const { return m_loading; }
    QList<VTPublishedLibraryRow> rows() const { return m_rows; }
    std::optional<QString> activeQuery() const { return m_activeQuery; }
    int bannerKind() const { return m_bannerKind; }

    void shareAccountDidChange(VTShareAccount* account);
    void loadCachedRows();
    static bool isReconnectError(const VTShareError& error);
    void reloadWithCompletion(std::function<void()> completion);
    void searchWithQuery(const QString& query, std::function<void()> completion);
    void forgetLocalAssociationForPrivateID(const QString& privateID);
    // False when the registry could not be written (with why, when asked).
    bool linkLocalFileAtPath(const QString& path, const VTPublishRecord& record, QString* why = nullptr);
    // The window treats an error that tests true as failure, and calls linkLocalFileAtPath with
    // the same path only when there is none.
    void downloadTextPackForRecord(const VTPublishRecord& record, const QString& destinationPath,
                                   std::function<void(VTShareError)> completion);

  private:
    std::shared_ptr<VTSharePublishing> m_client;
    // These three references are not owned, so the account, snapshot and registry must outlive the
    // controller.
    VTShareAccount& m_account;
    VTPublishedLibrarySnapshot& m_snapshot;
    VTPublishRegistry& m_registry;
    bool m_loading = false;
    QList<VTPublishedLibraryRow> m_rows;
    std::optional<QString> m_activeQuery;
    int m_bannerKind = 0;
    std::shared_ptr<VTShareTask> m_currentSearchTask;
    quint64 m_generation = 0;
};
