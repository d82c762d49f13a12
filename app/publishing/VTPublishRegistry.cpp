/*
 * Keeps the published documents in memory, keyed by private ID, and mirrors them to one JSON file.
 * The constructor loads the file; after that a change goes into the map and the whole list is
 * written again under the same mutex. A damaged file is renamed so that a new one can start, while
 * a file that cannot be read or renamed blocks writing, which keeps its content from being
 * replaced. A load problem is held until it is taken for a startup notice. The functions at the
 * end derive a local file or an import name from a record.
 */
#include "app/publishing/VTPublishRegistry.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include "platform/core/SaveFile.h"

#include <algorithm>
#include <utility>

#include "app/publishing/VTPublishingServices.h"
#include "platform/core/Log.h"
#include "platform/core/SharedInstance.h"
#include "platform/core/StartupNotices.h"

namespace {

// Missing, null and non-text values give nullopt, but empty text remains a value, so callers for
// whom it means nothing have to test for it.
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

// The private ID is the key of the registry, so an entry without one is refused. Other fields that
// are missing or of the wrong type stay empty or unset and do not cost the record.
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
    // Both a number of seconds and ISO text are read, but dictionaryRepresentation writes seconds,
    // so the text form is gone after the next save.
    if (microblogAt.isDouble()) {
        r.microblogPublishedAt = fromSeconds(microblogAt.toDouble());
    } else if (microblogAt.isString()) {
        QDateTime d = QDateTime::fromString(microblogAt.toString(), Qt::ISODateWithMs);
        if (d.isValid()) r.microblogPublishedAt = d;
    }
    const QJsonValue last = o.value(QLatin1String("last_published_at"));
    // Text is not read here, unlike the date above; the date then stays unset and the record sorts
    // last.
    if (last.isDouble()) r.lastPublishedAt = fromSeconds(last.toDouble());
    r.documentPath = optionalString(o, "document_path");
    r.libraryPath = optionalString(o, "library_path");
    // An empty path means the same as none, so it is folded into nullopt here and left out again
    // on writing.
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
    // Written even when the text is empty, because an unset style and an empty one are different
    // states and both have to survive a reload.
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

// A record without a date gets the lowest possible time and goes to the end. The stable sort
// leaves records with equal times, or with none, in the order they came in.
void VTSortRecordsNewestFirst(QList<VTPublishRecord>& records) {
    std::stable_sort(records.begin(), records.end(), [](const VTPublishRecord& a, const VTPublishRecord& b) {
        const qint64 ta = a.lastPublishedAt ? a.lastPublishedAt->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        const qint64 tb = b.lastPublishedAt ? b.lastPublishedAt->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        return ta > tb;
    });
}

// Returns true once the commit has succeeded; otherwise the reason goes into why, which may be
// null. The result of mkpath is not checked, since a folder that could not be made shows up as a
// failed open.
bool VTWriteJSONFileAtomically(const QString& path, const QByteArray& bytes, QString* why) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    platform::SaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly);
    // A short write, for example on a full disk, is cancelled and skips the commit, so that half a
    // list does not take the place of the file.
    if (written && file.write(bytes) != bytes.size()) {
        written = false;
        file.cancelWriting();
    }
    if (written) written = file.commit();
    if (!written && why) *why = file.errorString();
    return written;
}

// Loading does not report failure to the caller; the problem waits in takeLoadProblem.
VTPublishRegistry::VTPublishRegistry(const QString& filePath) : m_filePath(filePath) {
    load();
}

VTPublishRegistry& VTPublishRegistry::sharedRegistry() {
    return platform::sharedInstance<VTPublishRegistry>([] {
        auto* registry =
            new VTPublishRegistry(QDir(VTPublishingServices::dataFolder()).filePath(QStringLiteral("share-publishes.json")));
        // The problem is taken while the shared object is being made, so the user is told at
        // startup and not at the first failed save.
        if (const std::optional<VTPublishRegistryProblem> problem = registry->takeLoadProblem()) {
            // An empty movedTo covers both an unreadable file and a damaged one that could not be
            // renamed. Writing is blocked in either case, which is what the second notice says.
            if (!problem->movedTo.isEmpty())
                platform::postStartupNotice(
                    {QStringLiteral("Published Documents List Was Reset"),
                     QStringLiteral("The list of documents this computer published, %1, was damaged (%2), so Vantry "
                                    "started a new one. The damaged file is kept as %3.")
                         .arg(problem->path, problem->reason, problem->movedTo)});
            else
                platform::postStartupNotice(
                    {QStringLiteral("Published Documents List Could Not Be Read"),
                     QStringLiteral("The list of documents this computer published, %1, could not be read (%2). "
                                    "Vantry leaves the file as it is; what you publish now is not added to it.")
                         .arg(problem->path, problem->reason)});
        }
        return registry;
    });
}

// There are three outcomes: a missing or blank file starts an empty list that can be saved, an
// unreadable one blocks writing, and one with broken content goes to moveAsideLocked.
void VTPublishRegistry::load() {
    QMutexLocker lock(&m_mutex);
    QFile file(m_filePath);
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        // The content may be intact and just out of reach, so it must not be replaced by the empty
        // list held now; persistLocked refuses while this text is set.
        m_writeBlocked = QStringLiteral("the file there could not be read: %1").arg(file.errorString());
        m_problem = VTPublishRegistryProblem{m_filePath, QString(), file.errorString()};
        return;
    }
    const QByteArray bytes = file.readAll();
    // readAll returns what it got before an error, so the error has to be checked before parsing;
    // otherwise a partly read file would pass for a damaged one and be renamed.
    if (file.error() != QFileDevice::NoError) {
        m_writeBlocked = QStringLiteral("the file there could not be read: %1").arg(file.errorString());
        m_problem = VTPublishRegistryProblem{m_filePath, QString(), file.errorString()};
        return;
    }
    if (bytes.trimmed().isEmpty()) return;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        moveAsideLocked(QStringLiteral("%1 at byte %2").arg(parseError.errorString()).arg(parseError.offset));
        return;
    }
    if (!doc.isArray()) {
        moveAsideLocked(QStringLiteral("it holds no list of documents"));
        return;
    }
    for (const QJsonValue& v : doc.array()) {
        if (!v.isObject()) continue;
        // Entries are keyed by private ID, so if two share one, the later entry in the file wins.
        if (auto r = VTPublishRecord::recordWithDictionary(v.toObject())) m_records.insert(r->privateID, *r);
    }
}

// The caller holds m_mutex. After a successful rename the path is free, and the next save creates
// a new file there.
void VTPublishRegistry::moveAsideLocked(const QString& reason) {
    const QString target = platform::damagedAsidePath(m_filePath);
    VTPublishRegistryProblem problem{m_filePath, QString(), reason};
    if (QFile::rename(m_filePath, target)) {
        problem.movedTo = target;
        DDLogError(QStringLiteral("Vantry Share: the registry %1 is damaged (%2); kept it as %3 and started anew")
                       .arg(m_filePath, reason, target));
    } else {
        // The damaged file is still at the path, so a save would destroy what might be recovered
        // from it.
        m_writeBlocked = QStringLiteral("the damaged file there could not be moved aside");
        DDLogError(QStringLiteral("Vantry Share: the registry %1 is damaged (%2) and could not be moved aside; it "
                                  "is not written over")
                       .arg(m_filePath, reason));
    }
    m_problem = problem;
}

// Hands the problem out once and clears it, so a second call gives nullopt.
std::optional<VTPublishRegistryProblem> VTPublishRegistry::takeLoadProblem() {
    QMutexLocker lock(&m_mutex);
    return std::exchange(m_problem, std::nullopt);
}

// Returns a copy made under the lock. It is empty after a successful write and otherwise explains
// the last failed one.
QString VTPublishRegistry::lastWriteFailure() {
    QMutexLocker lock(&m_mutex);
    return m_lastWriteFailure;
}

// The caller holds m_mutex, so the list cannot change while it is turned into JSON. The whole list
// is written each time, and m_lastWriteFailure is set or cleared to match the result.
bool VTPublishRegistry::persistLocked() {
    if (!m_writeBlocked.isEmpty()) {
        m_lastWriteFailure = m_writeBlocked;
        return false;
    }
    QJsonArray array;
    for (const VTPublishRecord& r : std::as_const(m_records)) array.append(r.dictionaryRepresentation());
    QString why;
    if (!VTWriteJSONFileAtomically(m_filePath, QJsonDocument(array).toJson(QJsonDocument::Indented), &why)) {
        // Callers read an empty m_lastWriteFailure as success, so a failure without a reason gets
        // a general text.
        m_lastWriteFailure = why.isEmpty() ? QStringLiteral("the file could not be written") : why;
        DDLogError(QStringLiteral("Vantry Share: could not write %1: %2").arg(m_filePath, m_lastWriteFailure));
        return false;
    }
    m_lastWriteFailure.clear();
    return true;
}

QList<VTPublishRecord> VTPublishRegistry::allRecords() {
    QMutexLocker lock(&m_mutex);
    QList<VTPublishRecord> records = m_records.values();
    // The list is a copy, so sorting needs no lock and does not hold up other threads.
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

// The path is cleaned before the search, so "/a/../b.md" looks for "/b.md". The stored
// documentPath is compared as it is, which means it has to be saved in clean form to be found.
std::optional<VTPublishRecord> VTPublishRegistry::recordForDocumentURL(const QUrl& fileURL) {
    const QString raw = fileURL.isLocalFile() ? fileURL.toLocalFile() : fileURL.path();
    if (raw.isEmpty()) return std::nullopt;
    const QString path = QDir::cleanPath(raw);
    QMutexLocker lock(&m_mutex);
    for (const VTPublishRecord& r : std::as_const(m_records))
        if (r.documentPath && *r.documentPath == path) return r;
    return std::nullopt;
}

// The map is changed before the write, so after false for a failed write the record is still found
// in this run but is not in the file. lastWriteFailure then has the reason; a record with an empty
// ID is refused without setting one.
bool VTPublishRegistry::saveRecord(const VTPublishRecord& record) {
    if (record.privateID.isEmpty()) return false;
    QMutexLocker lock(&m_mutex);
    m_records.insert(record.privateID, record);
    return persistLocked();
}

// False means either that the ID was unknown, in which case nothing is written, or that the record
// is gone from memory but the file could not be updated.
bool VTPublishRegistry::removeRecordWithPrivateID(const QString& privateID) {
    QMutexLocker lock(&m_mutex);
    if (!m_records.remove(privateID)) return false;
    return persistLocked();
}

// Takes no lock itself, because recordForPrivateID and saveRecord each take it. Every remote
// record with an ID leads to a save of its own, and local records absent from the remote list are
// kept.
void VTPublishRegistry::applyRemoteMetadataFromRecords(const QList<VTPublishRecord>& remote) {
    for (const VTPublishRecord& r : remote) {
        if (r.privateID.isEmpty()) continue;
        VTPublishRecord merged;
        if (std::optional<VTPublishRecord> local = recordForPrivateID(r.privateID)) {
            // Starts from the local record so that what is not copied below survives, such as the
            // document path, reading style, snippet, collections and library path. The copied
            // fields are overwritten even when the remote value is empty.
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
            // The path names a file on this computer, and a record unknown here has no such file
            // yet.
            merged.documentPath.reset();
        }
        saveRecord(merged);
    }
}

namespace VTPublishedLibraryOpener {

// Checks the disk at each call, so a file that was moved or deleted since publishing gives
// nullopt, as does a folder at that path.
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

// The order matters: separators go first, then leading dots, then the length is cut and the last
// extension replaced. "../a/b.md" becomes "..ab.md", then "ab.md" and finally "ab.textpack".
QString defaultImportFilenameForRecord(const VTPublishRecord& record) {
    QString name = record.title;
    // A title from the service is only a name: no folders, no hidden files, a sane length.
    name.remove(u'/');
    name.remove(u'\\');
    name.remove(QChar(0));
    while (name.startsWith(u'.')) name.remove(0, 1);
    // The limit applies before the suffix is added, so the result can reach 209 UTF-16 units.
    if (name.size() > 200) name.truncate(200);
    if (name.trimmed().isEmpty()) name = QStringLiteral("Untitled");
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0) name.truncate(dot);
    return name + QStringLiteral(".textpack");
}

}  // namespace VTPublishedLibraryOpener
