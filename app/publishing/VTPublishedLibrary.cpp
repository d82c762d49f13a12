/*
 * Lists the account's published documents as display rows and keeps a copy on disk to show when
 * the service cannot be reached. A full reload goes from the client into the snapshot file and the
 * registry, and the rows are then built from both; a text search builds its rows straight from the
 * reply and stores nothing. Local file paths belong to the registry and are merged in each time
 * rows are made. A generation number ties each reply to its request, so that an older one cannot
 * replace newer rows.
 */
#include "app/publishing/VTPublishedLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>
#include <QPointer>

#include "app/publishing/VTPublishingServices.h"
#include "app/publishing/VTShareAccount.h"
#include "app/publishing/VTShareHTTPAPIClient.h"
#include "platform/core/SharedInstance.h"

// Any value other than "public" and "private", an empty one included, is shown as Unlisted.
QString VTPublishedLibraryRow::displayVisibility(const QString& visibility) {
    if (visibility == u"public") return QStringLiteral("Public");
    if (visibility == u"private") return QStringLiteral("Private");
    return QStringLiteral("Unlisted");
}

QList<VTPublishedLibraryRow> VTPublishedLibraryRow::rowsForRecords(const QList<VTPublishRecord>& records) {
    QList<VTPublishedLibraryRow> rows;
    for (const VTPublishRecord& r : records) {
        VTPublishedLibraryRow row;
        row.record = r;
        row.title = r.title.isEmpty() ? QStringLiteral("Untitled") : r.title;
        row.snippet = r.snippet.value_or(QString());
        // Shows only the file name, not its folder. The path is not checked, so a file that has
        // since been deleted is still named.
        const QString local = r.documentPath && !r.documentPath->isEmpty() ? QFileInfo(*r.documentPath).fileName()
                                                                          : QStringLiteral("No local file");
        const QString date = r.lastPublishedAt
                                 ? QLocale().toString(r.lastPublishedAt->toLocalTime().date(), QLocale::ShortFormat) +
                                       u' ' + QLocale().toString(r.lastPublishedAt->toLocalTime().time(), QLocale::ShortFormat)
                                 : QStringLiteral("Never");
        const QString mark = r.microblogPostURL.isEmpty() ? QString() : QStringLiteral(" · Micro.blog");
        // Gives, for example, "Public · notes.md · Never". The four values go in with one arg()
        // call, so a file name that itself contains "%3" is not expanded.
        row.detail = QStringLiteral("%1 · %2 · %3%4").arg(displayVisibility(r.visibility), local, date, mark);
        rows << row;
    }
    return rows;
}

VTPublishedLibrarySnapshot::VTPublishedLibrarySnapshot(const QString& filePath) : m_filePath(filePath) {
    load();
}

VTPublishedLibrarySnapshot& VTPublishedLibrarySnapshot::sharedSnapshot() {
    return platform::sharedInstance<VTPublishedLibrarySnapshot>([] { return new VTPublishedLibrarySnapshot(
        QDir(VTPublishingServices::dataFolder()).filePath(QStringLiteral("share-library-snapshot.json"))); });
}

// A file that is missing, unreadable or not a JSON array leaves the records as they were, which is
// empty at construction. Single entries that are not objects or do not yield a record are skipped,
// and the rest are kept.
void VTPublishedLibrarySnapshot::load() {
    QMutexLocker lock(&m_mutex);
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isArray()) return;
    QList<VTPublishRecord> records;
    for (const QJsonValue& v : doc.array())
        if (v.isObject())
            if (auto r = VTPublishRecord::recordWithDictionary(v.toObject())) records << *r;
    m_records = records;
}

// The local path means something on this computer only, so it is left out of the snapshot file;
// mergedRecordsFromRemote() puts it back from the registry.
QJsonObject VTPublishedLibrarySnapshot::remoteDictionaryForRecord(const VTPublishRecord& record) {
    QJsonObject o = record.dictionaryRepresentation();
    o.remove(QStringLiteral("document_path"));
    return o;
}

QList<VTPublishRecord> VTPublishedLibrarySnapshot::records() {
    QMutexLocker lock(&m_mutex);
    return m_records;
}

// Records without a private id are dropped. The list in memory is replaced even when the write
// fails, so false means only that the file is behind.
bool VTPublishedLibrarySnapshot::replaceWithRecords(const QList<VTPublishRecord>& records) {
    QMutexLocker lock(&m_mutex);
    m_records.clear();
    for (const VTPublishRecord& r : records)
        if (!r.privateID.isEmpty()) m_records << r;
    return persistLocked();
}

// The caller must hold m_mutex, which is not recursive; locking it again here would deadlock.
bool VTPublishedLibrarySnapshot::persistLocked() {
    QJsonArray array;
    for (const VTPublishRecord& r : std::as_const(m_records)) array.append(remoteDictionaryForRecord(r));
    return VTWriteJSONFileAtomically(m_filePath, QJsonDocument(array).toJson(QJsonDocument::Indented));
}

// Keeps the order and number of the remote records and changes only documentPath. A local record
// with no path or an empty one does not wipe a path the remote record carries.
QList<VTPublishRecord> VTPublishedLibraryMerger::mergedRecordsFromRemote(const QList<VTPublishRecord>& remote,
                                                                         VTPublishRegistry& registry) {
    QList<VTPublishRecord> merged;
    for (const VTPublishRecord& r : remote) {
        VTPublishRecord copy = r;
        if (auto local = registry.recordForPrivateID(r.privateID); local && local->documentPath && !local->documentPath->isEmpty())
            copy.documentPath = local->documentPath;
        merged << copy;
    }
    return merged;
}

// The account, snapshot and registry are kept as references, so they must outlive the controller.
VTPublishedLibraryController::VTPublishedLibraryController(std::shared_ptr<VTSharePublishing> client,
                                                           VTShareAccount& account, VTPublishedLibrarySnapshot& snapshot,
                                                           VTPublishRegistry& registry)
    : m_client(std::move(client)), m_account(account), m_snapshot(snapshot), m_registry(registry) {
    connect(&m_account, &VTShareAccount::accountDidChange, this,
            [this](VTShareAccount* a) { shareAccountDidChange(a); });
}

VTPublishedLibraryController::~VTPublishedLibraryController() {
    if (m_currentSearchTask) m_currentSearchTask->cancel();
}

VTPublishedLibraryController& VTPublishedLibraryController::sharedController() {
    return platform::sharedInstance<VTPublishedLibraryController>([] { return new VTPublishedLibraryController(VTShareHTTPAPIClient::create(VTShareAccount::sharedAccount()),
                                         VTShareAccount::sharedAccount(), VTPublishedLibrarySnapshot::sharedSnapshot(),
                                         VTPublishRegistry::sharedRegistry()); });
}

void VTPublishedLibraryController::shareAccountDidChange(VTShareAccount* account) {
    VTShareAccount& a = account ? *account : m_account;
    if (a.isConnected()) {
        reloadWithCompletion(nullptr);
    } else {
        m_bannerKind = VTBannerDisconnected;
        loadCachedRows();
    }
}

void VTPublishedLibraryController::loadCachedRows() {
    m_rows = VTPublishedLibraryRow::rowsForRecords(
        VTPublishedLibraryMerger::mergedRecordsFromRemote(m_snapshot.records(), m_registry));
}

// searchWithQuery() answers these two codes by disconnecting the account; other errors leave it
// connected and count as a failed load.
bool VTPublishedLibraryController::isReconnectError(const VTShareError& error) {
    return error.is(kVTShareAPIErrorDomain, 2) || error.is(kVTShareAPIErrorDomain, 3);
}

void VTPublishedLibraryController::reloadWithCompletion(std::function<void()> completion) {
    searchWithQuery(QString(), std::move(completion));
}

// Blank text means the full list. The completion runs at once when the same query is already
// loading or the account is disconnected, and otherwise after the reply. A request that is
// cancelled or overtaken does not run its completion, so callers must not count on one call for
// every search.
void VTPublishedLibraryController::searchWithQuery(const QString& text, std::function<void()> completion) {
    const QString trimmed = text.trimmed();
    const std::optional<QString> query = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    // Compares the trimmed text, so "notes " during a running search for "notes" starts no second
    // request. The completion runs before that search has its rows.
    if (m_loading && m_activeQuery == query) {
        if (completion) completion();
        return;
    }
    if (m_currentSearchTask) {
        // Moves the task out first, so the member is already empty if cancel() leads straight back
        // into this object.
        auto task = std::move(m_currentSearchTask);
        task->cancel();
    }
    m_activeQuery = query;
    // Shows the cached list while the full one loads. For a text search the present rows stay
    // until its reply comes.
    if (!query) loadCachedRows();
    if (!m_account.isConnected()) {
        m_loading = false;
        m_bannerKind = VTBannerDisconnected;
        loadCachedRows();
        if (completion) completion();
        return;
    }
    m_loading = true;
    // If request 4 is running and request 5 starts, the reply to 4 finds 5 in m_generation and is
    // ignored.
    const quint64 generation = ++m_generation;
    QPointer<VTPublishedLibraryController> self(this);
    m_currentSearchTask = m_client->listDocumentsWithQuery(
        query.value_or(QString()),
        [self, generation, completion](std::optional<QList<VTPublishRecord>> records, VTShareError error) {
            // The controller is gone but the caller may still be waiting, so the completion runs
            // without touching any state.
            if (!self) {
                if (completion) completion();
                return;
            }
            if (error.domain == QLatin1String(kVTShareNetworkErrorDomain) && error.code == kVTShareNetworkCancelled)
                return;
            if (generation != self->m_generation) return;
            self->m_loading = false;
            self->m_currentSearchTask.reset();
            if (!error) {
                const QList<VTPublishRecord> list = records.value_or(QList<VTPublishRecord>());
                if (self->m_activeQuery) {
                    self->m_rows = VTPublishedLibraryRow::rowsForRecords(
                        VTPublishedLibraryMerger::mergedRecordsFromRemote(list, self->m_registry));
                } else {
                    // Both stores must be updated before loadCachedRows(), which builds the rows
                    // from them. Only a full list may come here: a search result would cut the
                    // snapshot down to its matches.
                    self->m_snapshot.replaceWithRecords(list);
                    self->m_registry.applyRemoteMetadataFromRecords(list);
                    self->loadCachedRows();
                }
                self->m_bannerKind = VTBannerNone;
                if (completion) completion();
                return;
            }
            if (isReconnectError(error)) {
                self->m_account.disconnect();
                self->m_bannerKind = VTBannerDisconnected;
            } else {
                // With nothing cached there is nothing to show, so the load has failed; with
                // cached records only the refresh has, and the older rows stay usable.
                self->m_bannerKind = self->m_snapshot.records().isEmpty() ? VTBannerLoadFailed : VTBannerRefreshFailed;
            }
            self->loadCachedRows();
            if (completion) completion();
        });
}

// Removes only the registry's record. The snapshot is untouched, so a document it holds stays in
// the list.
void VTPublishedLibraryController::forgetLocalAssociationForPrivateID(const QString& privateID) {
    m_registry.removeRecordWithPrivateID(privateID);
    loadCachedRows();
}

// False with why left untouched means an empty private id or path; why is filled only when the
// save itself fails. The rows are rebuilt in either case once a save was tried.
bool VTPublishedLibraryController::linkLocalFileAtPath(const QString& path, const VTPublishRecord& record,
                                                       QString* why) {
    if (record.privateID.isEmpty() || path.isEmpty()) return false;
    // Prefers the registry's own record, so linking a file does not replace what is stored there
    // with the values of the row passed in.
    VTPublishRecord base = m_registry.recordForPrivateID(record.privateID).value_or(record);
    base.privateID = record.privateID;
    QString standardized = path;
    // With "/home/u" as home, "~/docs/../a.md" becomes "/home/u/docs/../a.md" and then
    // "/home/u/a.md". cleanPath() works on the text alone and does not ask whether the file
    // exists.
    if (standardized.startsWith(u'~')) standardized = QDir::homePath() + standardized.mid(1);
    base.documentPath = QDir::cleanPath(standardized);
    const bool saved = m_registry.saveRecord(base);
    if (!saved && why) *why = m_registry.lastWriteFailure();
    loadCachedRows();
    return saved;
}

// Leaves rows, banner and the running search alone, so it can go on beside a reload; the outcome
// reaches only the completion.
void VTPublishedLibraryController::downloadTextPackForRecord(const VTPublishRecord& record,
                                                             const QString& destinationPath,
                                                             std::function<void(VTShareError)> completion) {
    m_client->downloadTextPack(record.privateID, destinationPath, std::move(completion));
}
