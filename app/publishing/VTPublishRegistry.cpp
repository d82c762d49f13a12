#include "app/publishing/VTPublishRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include "platform/core/SaveFile.h"

#include <algorithm>

#include "app/publishing/VTPublishingServices.h"
#include "platform/core/SharedInstance.h"

namespace {

std::optional<QString> optionalString(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

QDateTime fromSeconds(double seconds) {
    return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0), Qt::UTC);
}

double toSeconds(const QDateTime& date) {
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

}  // namespace

std::optional<VTPublishRecord> VTPublishRecord::recordWithDictionary(const QJsonObject& o) {
    const std::optional<QString> id = optionalString(o, "private_id");
    if (!id || id->isEmpty()) return std::nullopt;
    VTPublishRecord r;
    r.privateID = *id;
    r.publicID = optionalString(o, "public_id").value_or(QString());
    if (auto u = optionalString(o, "url")) r.url = QUrl(*u);
    r.title = optionalString(o, "title").value_or(QString());
    r.visibility = optionalString(o, "visibility").value_or(QString());
    r.contentHash = optionalString(o, "content_hash").value_or(QString());
    const QJsonValue remix = o.value(QLatin1String("allow_remix"));
    r.allowRemix = remix.isBool() ? remix.toBool() : (remix.isDouble() && remix.toDouble() != 0);
    r.readingStyle = optionalString(o, "reading_style");
    r.snippet = optionalString(o, "snippet");
    if (o.value(QLatin1String("collection_ids")).isArray())
        r.collectionIDs = o.value(QLatin1String("collection_ids")).toArray();
    if (o.value(QLatin1String("collections")).isArray())
        r.collections = o.value(QLatin1String("collections")).toArray();
    if (auto u = optionalString(o, "microblog_post_url")) r.microblogPostURL = QUrl(*u);
    const QJsonValue microblogAt = o.value(QLatin1String("microblog_published_at"));
    if (microblogAt.isDouble()) {
        r.microblogPublishedAt = fromSeconds(microblogAt.toDouble());
    } else if (microblogAt.isString()) {
        QDateTime d = QDateTime::fromString(microblogAt.toString(), Qt::ISODateWithMs);
        if (d.isValid()) r.microblogPublishedAt = d;
    }
    const QJsonValue last = o.value(QLatin1String("last_published_at"));
    if (last.isDouble()) r.lastPublishedAt = fromSeconds(last.toDouble());
    r.documentPath = optionalString(o, "document_path");
    r.libraryPath = optionalString(o, "library_path");
    if (r.libraryPath && r.libraryPath->isEmpty()) r.libraryPath.reset();
    return r;
}

QJsonObject VTPublishRecord::dictionaryRepresentation() const {
    QJsonObject o;
    if (!privateID.isEmpty()) o.insert(QStringLiteral("private_id"), privateID);
    if (!publicID.isEmpty()) o.insert(QStringLiteral("public_id"), publicID);
    if (!url.isEmpty()) o.insert(QStringLiteral("url"), url.toString(QUrl::FullyEncoded));
    if (!title.isEmpty()) o.insert(QStringLiteral("title"), title);
    if (!visibility.isEmpty()) o.insert(QStringLiteral("visibility"), visibility);
    if (!contentHash.isEmpty()) o.insert(QStringLiteral("content_hash"), contentHash);
    o.insert(QStringLiteral("allow_remix"), allowRemix);
    if (readingStyle) o.insert(QStringLiteral("reading_style"), *readingStyle);
    if (snippet) o.insert(QStringLiteral("snippet"), *snippet);
    if (collectionIDs && !collectionIDs->isEmpty()) o.insert(QStringLiteral("collection_ids"), *collectionIDs);
    if (collections && !collections->isEmpty()) o.insert(QStringLiteral("collections"), *collections);
    if (!microblogPostURL.isEmpty())
        o.insert(QStringLiteral("microblog_post_url"), microblogPostURL.toString(QUrl::FullyEncoded));
    if (microblogPublishedAt) o.insert(QStringLiteral("microblog_published_at"), toSeconds(*microblogPublishedAt));
    if (lastPublishedAt) o.insert(QStringLiteral("last_published_at"), toSeconds(*lastPublishedAt));
    if (documentPath) o.insert(QStringLiteral("document_path"), *documentPath);
    if (libraryPath && !libraryPath->isEmpty()) o.insert(QStringLiteral("library_path"), *libraryPath);
    return o;
}

void VTSortRecordsNewestFirst(QList<VTPublishRecord>& records) {
    std::stable_sort(records.begin(), records.end(), [](const VTPublishRecord& a, const VTPublishRecord& b) {
        const qint64 ta = a.lastPublishedAt ? a.lastPublishedAt->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        const qint64 tb = b.lastPublishedAt ? b.lastPublishedAt->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        return ta > tb;
    });
}

bool VTWriteJSONFileAtomically(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    platform::SaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

VTPublishRegistry::VTPublishRegistry(const QString& filePath) : m_filePath(filePath) {
    load();
}

VTPublishRegistry& VTPublishRegistry::sharedRegistry() {
    return platform::sharedInstance<VTPublishRegistry>([] {
        return new VTPublishRegistry(QDir(VTPublishingServices::dataFolder()).filePath(QStringLiteral("share-publishes.json")));
    });
}

void VTPublishRegistry::load() {
    QMutexLocker lock(&m_mutex);
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty()) return;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isArray()) return;
    for (const QJsonValue& v : doc.array()) {
        if (!v.isObject()) continue;
        if (auto r = VTPublishRecord::recordWithDictionary(v.toObject())) m_records.insert(r->privateID, *r);
    }
}

bool VTPublishRegistry::persistLocked() {
    QJsonArray array;
    for (const VTPublishRecord& r : std::as_const(m_records)) array.append(r.dictionaryRepresentation());
    return VTWriteJSONFileAtomically(m_filePath, QJsonDocument(array).toJson(QJsonDocument::Indented));
}

QList<VTPublishRecord> VTPublishRegistry::allRecords() {
    QMutexLocker lock(&m_mutex);
    QList<VTPublishRecord> records = m_records.values();
    lock.unlock();
    VTSortRecordsNewestFirst(records);
    return records;
}

std::optional<VTPublishRecord> VTPublishRegistry::recordForPrivateID(const QString& privateID) {
    if (privateID.isEmpty()) return std::nullopt;
    QMutexLocker lock(&m_mutex);
    auto it = m_records.constFind(privateID);
    if (it == m_records.cend()) return std::nullopt;
    return it.value();
}

std::optional<VTPublishRecord> VTPublishRegistry::recordForDocumentURL(const QUrl& fileURL) {
    const QString raw = fileURL.isLocalFile() ? fileURL.toLocalFile() : fileURL.path();
    if (raw.isEmpty()) return std::nullopt;
    const QString path = QDir::cleanPath(raw);
    QMutexLocker lock(&m_mutex);
    for (const VTPublishRecord& r : std::as_const(m_records))
        if (r.documentPath && *r.documentPath == path) return r;
    return std::nullopt;
}

bool VTPublishRegistry::saveRecord(const VTPublishRecord& record) {
    if (record.privateID.isEmpty()) return false;
    QMutexLocker lock(&m_mutex);
    m_records.insert(record.privateID, record);
    return persistLocked();
}

bool VTPublishRegistry::removeRecordWithPrivateID(const QString& privateID) {
    QMutexLocker lock(&m_mutex);
    if (!m_records.remove(privateID)) return false;
    return persistLocked();
}

void VTPublishRegistry::applyRemoteMetadataFromRecords(const QList<VTPublishRecord>& remote) {
    for (const VTPublishRecord& r : remote) {
        if (r.privateID.isEmpty()) continue;
        VTPublishRecord merged;
        if (std::optional<VTPublishRecord> local = recordForPrivateID(r.privateID)) {
            merged = *local;
            merged.publicID = r.publicID;
            merged.url = r.url;
            merged.title = r.title;
            merged.visibility = r.visibility;
            merged.contentHash = r.contentHash;
            merged.allowRemix = r.allowRemix;
            merged.lastPublishedAt = r.lastPublishedAt;
        } else {
            merged = r;
            merged.documentPath.reset();
        }
        saveRecord(merged);
    }
}

namespace VTPublishedLibraryOpener {

std::optional<QString> existingLocalFileForRecord(const VTPublishRecord& record) {
    if (!record.documentPath || record.documentPath->isEmpty()) return std::nullopt;
    const QString path = QDir::cleanPath(*record.documentPath);
    const QFileInfo info(path);
    if (!info.exists() || info.isDir()) return std::nullopt;
    return path;
}

QString textPackAPIPathForPrivateID(const QString& privateID) {
    return QStringLiteral("documents/%1/textpack").arg(privateID);
}

QString defaultImportFilenameForRecord(const VTPublishRecord& record) {
    QString name = record.title;
    // A title from the service is only a name: no folders, no hidden files, a sane length.
    name.remove(u'/');
    name.remove(u'\\');
    name.remove(QChar(0));
    while (name.startsWith(u'.')) name.remove(0, 1);
    if (name.size() > 200) name.truncate(200);
    if (name.trimmed().isEmpty()) name = QStringLiteral("Untitled");
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0) name.truncate(dot);
    return name + QStringLiteral(".textpack");
}

}  // namespace VTPublishedLibraryOpener
