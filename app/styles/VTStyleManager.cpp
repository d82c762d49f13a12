// The style list: loading, seeding, lookups, changes and their write-back.
#include "app/styles/VTStyleManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include "platform/core/SaveFile.h"
#include <QSet>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <vector>

#include "app/document/VASandboxFileAccess.h"
#include "app/document/VTFileAccess.h"
#include "app/document/VTPathUtilities.h"
#include "app/preview/VTPageBridge.h"
#include "app/styles/VTSassCompiler.h"
#include "platform/core/Dispatch.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/ResourceLocator.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/VariantNumbers.h"
#include "platform/core/SharedInstance.h"

namespace {

using platform::defaults;

// In UTC, so stamps made in different time zones can be compared.
QDateTime now() {
    return QDateTime::currentDateTimeUtc();
}

bool isNumber(const QVariant& value) {
    return platform::isNumberVariant(value);
}

// Stops a started grant when the read is over, whichever way it ends.
struct GrantAccess {
    // Empty when there is no grant for the path; then neither start nor stop is called.
    QUrl url;
    explicit GrantAccess(const QString& path) {
        url = VASandboxFileAccess::getSecurityBookmark(QUrl::fromLocalFile(path));
        if (!url.isEmpty()) VASandboxFileAccess::startAccessingSecurityScopedResource(url);
    }
    ~GrantAccess() {
        if (!url.isEmpty()) VASandboxFileAccess::stopAccessingSecurityScopedResource(url);
    }
};

// Collects the two style folders and, on the main thread, the folder of each custom style with an
// absolute path: a style at /data/css/a.css adds /data/css. A folder that holds several styles
// appears several times. On the main thread the call may load the style list.
QStringList userStyleFolders() {
    QStringList folders;
    for (const QString& styles : {VTStyleManager::customStylesDirectoryPath(),
                                  VTStyleManager::legacyCustomStylesDirectoryPath()})
        if (!styles.isEmpty()) folders << styles;
    // The style list belongs to the main thread; an export on another one gets the style
    // folders alone.
    const QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no main thread to compare with, so that case gets the
    // short list too.
    if (!app || QThread::currentThread() != app->thread()) return folders;
    for (const VTStyleEntry& entry : VTStyleManager::sharedManager().orderedEntries())
        if (!entry.isBuiltin() && QDir::isAbsolutePath(entry.path()))
            folders << QFileInfo(entry.path()).absolutePath();
    return folders;
}

// A document's page may load the user's styles wherever they keep them (a style switch loads
// its file into the page), from the program's start; an export may take their pictures.
const bool g_stylesLoadIntoPages = [] {
    // Runs while static objects are initialised. It hands over the function and not a list of
    // folders, because the style list changes during the run.
    VTPageBridge::addPageFolderSource(userStyleFolders);
    VTFileAccess::addPictureFolderSource(userStyleFolders);
    return true;
}();

}  // namespace

// ---- class-level ------------------------------------------------------------------------------

VTStyleManager& VTStyleManager::sharedManager() {
    return platform::sharedInstance<VTStyleManager>([] { return new VTStyleManager(); });  // lives for the whole run
}

// Goes through the main thread, so a change made on another thread may call this as well.
void VTStyleManager::postStyleMenuUpdated() {
    platform::dispatchMain([] {
        platform::NotificationCenter::defaultCenter().post(
            QString::fromLatin1(kStyleMenuUpdatedNotification));
    });
}

// The stored default may be a number or a text. A number counts if it is a position in the list or
// the tag for no style. A text is compared, ignoring case, with each entry's name, resource name
// and identifier, and a match is written back as a number, so the next call takes the short way.
// With a freshly seeded list "GitHub" gives 3, and 3 replaces the text. Whatever cannot be
// resolved gives 0.
qint64 VTStyleManager::resolvedDefaultPreviewStyleIndex() {
    VTStyleManager& manager = sharedManager();
    const QVariant value = defaults().objectForKey(QString::fromLatin1(kDefaultStyleKey));
    const SnapshotPtr list = manager.loadedSnapshot();
    const qint64 count = list->entries.size();
    if (isNumber(value)) {
        // The cast cuts off the fraction, so 2.7 gives 2; toLongLong() would round a
        // floating-point value.
        const qint64 number = value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float
                                  ? qint64(value.toDouble())
                                  : value.toLongLong();
        if (isPreviewStyleNoneTag(number) || (number >= 0 && number < count)) return number;
        return 0;
    }
    if (value.typeId() != QMetaType::QString) return 0;
    const QString wanted = value.toString().toLower();
    for (const VTStyleEntry& entry : list->entries) {
        if (entry.name().toLower() != wanted && entry.bundleResource().toLower() != wanted &&
            entry.identifier().toLower() != wanted)
            continue;
        // Looks the identifier up again, so entries that share one resolve to the first of them,
        // as in the other lookups.
        const qint64 index = manager.indexForEntryWithIdentifier(entry.identifier());
        if (index == kNotFound) return 0;
        defaults().setInteger(index, QString::fromLatin1(kDefaultStyleKey));
        return index;
    }
    return 0;
}

// ---- snapshots and loading --------------------------------------------------------------------

VTStyleManager::SnapshotPtr VTStyleManager::makeSnapshot(QList<VTStyleEntry> entries) {
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->firstIndexOfIdentifier.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString identifier = entries[i].identifier();
        // The first of several equal identifiers wins: for a, b, a the index holds a at 0 and b at
        // 1.
        if (!snapshot->firstIndexOfIdentifier.contains(identifier))
            snapshot->firstIndexOfIdentifier.insert(identifier, i);
    }
    // Moved last, because the loop above still reads `entries`.
    snapshot->entries = std::move(entries);
    return snapshot;
}

// The lock covers only the copy of the pointer. The caller keeps its list for as long as it holds
// the pointer, even if a change publishes another one meanwhile.
VTStyleManager::SnapshotPtr VTStyleManager::snapshot() {
    std::lock_guard lock(m_snapshotMutex);
    return m_snapshot;
}

VTStyleManager::SnapshotPtr VTStyleManager::loadedSnapshot() {
    ensureLoaded();
    return snapshot();
}

// Loads the list once, at first use. `m_ready` is the quick way out after loading; until it is
// set, other threads wait at the change mutex. The thread that loads can pass that mutex again,
// which is why there is a second flag, `m_hasLoaded`.
void VTStyleManager::ensureLoaded() {
    if (m_ready.load()) return;
    std::lock_guard lock(m_changeMutex);
    if (m_hasLoaded.load()) return;  // this thread is loading already
    migrateLegacyCustomStylesDirectoryIfNeeded();
    // Set before loading, so a nested call on this thread returns instead of loading again.
    m_hasLoaded = true;
    loadEntries();
    // Set last: any earlier, another thread could skip the wait and read the list before it is
    // filled.
    m_ready = true;
}

// Puts the object back to its unloaded state without touching the stored defaults, so the next
// access reads them again. The locks are taken in the same order as in commit(), the change mutex
// first.
void VTStyleManager::resetForTesting() {
    std::lock_guard lock(m_changeMutex);
    m_ready = false;
    m_hasLoaded = false;
    m_batchDepth = 0;
    m_batchDirty = false;
    std::lock_guard snapshotLock(m_snapshotMutex);
    m_snapshot = std::make_shared<const Snapshot>();
}

// Takes over the stored records in their order and drops items that are not maps or are empty. One
// usable record is enough to keep the stored list; built-in styles missing from it are not added.
// Dropped items stay in the defaults until the next write.
void VTStyleManager::loadEntries() {
    const QVariant stored = defaults().objectForKey(QString::fromLatin1(kStylesKey));
    QList<VTStyleEntry> entries;
    if (stored.typeId() == QMetaType::QVariantList) {
        for (const QVariant& item : stored.toList())
            if (item.typeId() == QMetaType::QVariantMap && !item.toMap().isEmpty())
                entries << VTStyleEntry(item.toMap());
    }
    // Missing, not a list, empty, or nothing in it that is a record: start afresh.
    if (entries.isEmpty()) {
        seedEntriesFromDefaults();
        return;
    }
    {
        std::lock_guard lock(m_snapshotMutex);
        m_snapshot = makeSnapshot(entries);
    }
    // The styles themselves need no write here, but the legacy list depends on which files exist
    // now, so it is rebuilt at each load.
    refreshLegacyProjection(entries);
}

// Builds the first list: the built-in styles, then one custom style for each legacy record that
// has a path, in the old order. Each of these gets a new identifier, since only path and name are
// read from the legacy record.
void VTStyleManager::seedEntriesFromDefaults() {
    QList<VTStyleEntry> entries = builtinTemplates();
    const QVariant legacy = defaults().objectForKey(QString::fromLatin1(kLegacyListKey));
    if (legacy.typeId() == QMetaType::QVariantList) {
        for (const QVariant& item : legacy.toList()) {
            if (item.typeId() != QMetaType::QVariantMap) continue;
            const QVariantMap record = item.toMap();
            const QString path = record.value(QStringLiteral("path")).toString();
            if (path.isEmpty()) continue;
            QString name = record.value(QStringLiteral("name")).toString();
            // Only a missing name is replaced; a name that is stored but empty stays empty.
            if (!record.contains(QStringLiteral("name"))) name = QStringLiteral("Custom Style");
            VTStyleEntry entry = baseEntryTemplate();
            entry.setValue(VTStyleEntry::kIdentifier, generateIdentifierWithPrefix("custom"));
            entry.setPath(path);
            entry.setName(name);
            entry.setValue(VTStyleEntry::kSource, QString::fromLatin1(VTStyleEntry::kSourceCustom));
            entry.setValue(VTStyleEntry::kIsBuiltin, false);
            entry.setEnabled(true);
            entries << entry;
        }
    }
    {
        std::lock_guard lock(m_snapshotMutex);
        m_snapshot = makeSnapshot(entries);
    }
    // Must follow the new snapshot, because persistEntries() writes whatever snapshot is current.
    // It also rewrites the legacy list that was read above.
    persistEntries();
}

// Stores each entry's whole map, so fields this program does not know survive. The legacy list is
// derived from the same snapshot, which keeps the two in step.
void VTStyleManager::persistEntries() {
    const SnapshotPtr list = snapshot();
    QVariantList stored;
    stored.reserve(list->entries.size());
    for (const VTStyleEntry& entry : list->entries) stored << entry.values();
    defaults().setObject(stored, QString::fromLatin1(kStylesKey));
    defaults().synchronize();
    refreshLegacyProjection(list->entries);
}

void VTStyleManager::refreshLegacyProjection(const QList<VTStyleEntry>& entries) {
    defaults().setObject(legacyProjectionForEntries(entries), QString::fromLatin1(kLegacyListKey));
    defaults().synchronize();
}

// Reduces the list to name and path for custom styles whose file exists. With the nine built-in
// styles, a custom style A whose file is there and a B whose file is gone, the result holds A
// alone. B stays in the style list itself.
QVariantList VTStyleManager::legacyProjectionForEntries(const QList<VTStyleEntry>& entries) {
    QVariantList projection;
    for (const VTStyleEntry& entry : entries) {
        if (entry.isBuiltin()) continue;
        const QString path = entry.path();
        if (path.isEmpty() || !QFileInfo::exists(path)) continue;
        const QString name = entry.name().isEmpty() ? QStringLiteral("Custom Style") : entry.name();
        projection << QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("path"), path}};
    }
    return projection;
}

// The common end of every change. The new list is visible to readers at once, even inside a batch;
// only the write to the defaults is put off. Callers already hold the change mutex, so it has to
// allow locking again on the same thread.
void VTStyleManager::commit(QList<VTStyleEntry> entries) {
    std::lock_guard lock(m_changeMutex);
    {
        // Held only inside this block, because persistEntries() takes the snapshot lock itself.
        std::lock_guard snapshotLock(m_snapshotMutex);
        m_snapshot = makeSnapshot(std::move(entries));
    }
    if (m_batchDepth > 0)
        m_batchDirty = true;
    else
        persistEntries();
}

// Groups several changes into one write. The scope keeps the change mutex until it ends, so
// changes from other threads wait, and it must end on the thread that began it.
VTStyleManager::BatchScope::BatchScope(VTStyleManager& manager) : m_manager(manager) {
    m_manager.ensureLoaded();
    m_manager.m_changeMutex.lock();
    ++m_manager.m_batchDepth;
}

VTStyleManager::BatchScope::~BatchScope() {
    // Only the outermost scope writes: three updates inside two nested scopes give one write. An
    // inner scope leaves the dirty mark for the outer one, and a batch without changes writes
    // nothing.
    if (--m_manager.m_batchDepth == 0 && m_manager.m_batchDirty) {
        m_manager.m_batchDirty = false;
        m_manager.persistEntries();
    }
    // Unlocked after the write, so no other thread's change comes between the batch and its
    // storing.
    m_manager.m_changeMutex.unlock();
}

// ---- templates ---------------------------------------------------------------------------------

QList<QStringList> VTStyleManager::bundledPreviewStyles() {
    // Each pair is the shown name and the resource name. The order fixes the built-in positions
    // that entryForLegacyStyleNumber() relies on, and the resource name also forms the identifier,
    // so changing either affects lists already stored.
    return {{QStringLiteral("Alpine"), QStringLiteral("alpine")},
            {QStringLiteral("Ink"), QStringLiteral("ink")},
            {QStringLiteral("Meadow"), QStringLiteral("meadow")},
            {QStringLiteral("GitHub"), QStringLiteral("github")},
            {QStringLiteral("Ramble"), QStringLiteral("ramble")},
            {QStringLiteral("Good Neighbor"), QStringLiteral("GoodNeighbor")},
            {QStringLiteral("Lopash"), QStringLiteral("Lopash")},
            {QStringLiteral("Manuscript"), QStringLiteral("manuscript")},
            {QStringLiteral("Grouch"), QStringLiteral("Grouch")}};
}

QString VTStyleManager::generateIdentifierWithPrefix(const QString& prefix) {
    // Gives for example "custom-" followed by a random UUID of 36 lower-case characters.
    return prefix + u'-' + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

// Fills in the fields a new entry starts with; callers then overwrite what differs. Both stamps
// come from one reading of the clock, so a new entry has equal creation and update times.
VTStyleEntry VTStyleManager::baseEntryTemplate() {
    const QDateTime stamp = now();
    VTStyleEntry entry;
    entry.setValue(VTStyleEntry::kIdentifier, generateIdentifierWithPrefix(QStringLiteral("style")));
    entry.setValue(VTStyleEntry::kName, QStringLiteral("Style"));
    entry.setValue(VTStyleEntry::kPath, QString(""));
    entry.setValue(VTStyleEntry::kBundleResource, QString(""));
    entry.setValue(VTStyleEntry::kEnabled, true);
    entry.setValue(VTStyleEntry::kSource, QString::fromLatin1(VTStyleEntry::kSourceCustom));
    entry.setValue(VTStyleEntry::kIsBuiltin, false);
    entry.setValue(VTStyleEntry::kCreatedAt, stamp);
    entry.setValue(VTStyleEntry::kUpdatedAt, stamp);
    entry.setValue(VTStyleEntry::kVersion, 1);
    return entry;
}

// Built anew at each call, so the time stamps differ between calls while the identifiers stay the
// same.
QList<VTStyleEntry> VTStyleManager::builtinTemplates() {
    QList<VTStyleEntry> templates;
    qint64 row = 0;
    for (const QStringList& pair : bundledPreviewStyles()) {
        if (pair.size() < 2) continue;
        VTStyleEntry entry = baseEntryTemplate();
        // Derived from the resource name instead of being random, so a stored entry can be matched
        // with its template in a later run: "GoodNeighbor" gives "builtin-goodneighbor".
        entry.setValue(VTStyleEntry::kIdentifier, QStringLiteral("builtin-") + pair[1].toLower());
        entry.setName(pair[0]);
        entry.setValue(VTStyleEntry::kBundleResource, pair[1]);
        entry.setValue(VTStyleEntry::kIsBuiltin, true);
        entry.setValue(VTStyleEntry::kSource, QString::fromLatin1(VTStyleEntry::kSourceBuiltin));
        entry.setEnabled(true);
        // Counts from 0 in the order of the pairs: Alpine gets 0, GitHub 3.
        entry.setValue(VTStyleEntry::kSortIndex, row++);
        templates << entry;
    }
    return templates;
}

VTStyleEntry VTStyleManager::pristineBuiltinDictionaryForIdentifier(const QString& identifier) {
    for (const VTStyleEntry& entry : builtinTemplates())
        if (entry.identifier() == identifier) return entry;
    return {};
}

// Looks in the "styles" resource folder first and then among the resources without a folder. The
// answer is null unless the path found is a file.
QString VTStyleManager::builtinStylesheetPath(const QString& bundleResource) {
    if (bundleResource.isEmpty()) return QString();
    QString path = platform::ResourceLocator::resourcePath(bundleResource, QStringLiteral("css"),
                                                           QStringLiteral("styles"));
    if (path.isEmpty())
        path = platform::ResourceLocator::resourcePath(bundleResource, QStringLiteral("css"));
    return QFileInfo(path).isFile() ? path : QString();
}

// Compares names exactly, case included. If "Ink" is taken the answer is "Ink 2", then "Ink 3"; a
// number already in the name is not counted up, so a taken "Ink 2" becomes "Ink 2 2". The loop
// ends because the list is finite.
QString VTStyleManager::dedupeName(const QString& name) {
    const QString base = name.isEmpty() ? QStringLiteral("Style") : name;
    const SnapshotPtr list = loadedSnapshot();
    QSet<QString> taken;
    for (const VTStyleEntry& entry : list->entries) taken.insert(entry.name());
    if (!taken.contains(base)) return base;
    for (qint64 n = 2;; ++n) {
        const QString candidate = base + u' ' + QString::number(n);
        if (!taken.contains(candidate)) return candidate;
    }
}

// ---- reading -----------------------------------------------------------------------------------

QList<VTStyleEntry> VTStyleManager::orderedEntries() {
    return loadedSnapshot()->entries;
}

// Keeps the list order, but positions here are not style numbers: with the second style disabled,
// the third one stands at position 1.
QList<VTStyleEntry> VTStyleManager::enabledEntries() {
    QList<VTStyleEntry> out;
    for (const VTStyleEntry& entry : loadedSnapshot()->entries)
        if (entry.enabled()) out << entry;
    return out;
}

QList<VTStyleEntry> VTStyleManager::builtinEntries() {
    QList<VTStyleEntry> out;
    for (const VTStyleEntry& entry : loadedSnapshot()->entries)
        if (entry.isBuiltin()) out << entry;
    return out;
}

QList<VTStyleEntry> VTStyleManager::customEntries() {
    QList<VTStyleEntry> out;
    for (const VTStyleEntry& entry : loadedSnapshot()->entries)
        if (!entry.isBuiltin()) out << entry;
    return out;
}

qsizetype VTStyleManager::count() {
    return loadedSnapshot()->entries.size();
}

VTStyleEntry VTStyleManager::styleEntryWithIdentifier(const QString& identifier) {
    const SnapshotPtr list = loadedSnapshot();
    const auto it = list->firstIndexOfIdentifier.constFind(identifier);
    // An unknown identifier gives a null entry, which callers test with isNull().
    return it == list->firstIndexOfIdentifier.constEnd() ? VTStyleEntry() : list->entries[*it];
}

VTStyleEntry VTStyleManager::entryAtIndex(qint64 index) {
    const SnapshotPtr list = loadedSnapshot();
    if (index < 0 || index >= list->entries.size()) return {};
    return list->entries[index];
}

qint64 VTStyleManager::indexForEntryWithIdentifier(const QString& identifier) {
    const SnapshotPtr list = loadedSnapshot();
    const auto it = list->firstIndexOfIdentifier.constFind(identifier);
    return it == list->firstIndexOfIdentifier.constEnd() ? kNotFound : qint64(*it);
}

// Resolves a style number in up to three steps. A number inside the current list is a position in
// it. Otherwise 0 to 99 means a built-in template and 100 to 999 a record of the legacy list. With
// 12 styles, 10 is the eleventh entry, while 101 is the second legacy record, found again through
// its path.
VTStyleEntry VTStyleManager::entryForLegacyStyleNumber(qint64 number) {
    const SnapshotPtr list = loadedSnapshot();
    if (number < 0) return {};
    if (number < list->entries.size()) return list->entries[number];
    if (number > 999) return {};
    // Reached only for numbers past the end of the list. With three styles left, 5 means the
    // template "Good Neighbor", and the answer is that entry if it is still in the list.
    if (number < 100) {
        const QList<VTStyleEntry> templates = builtinTemplates();
        if (number >= templates.size()) return {};
        const auto it = list->firstIndexOfIdentifier.constFind(templates[number].identifier());
        return it == list->firstIndexOfIdentifier.constEnd() ? VTStyleEntry() : list->entries[*it];
    }
    const QVariant legacy = defaults().objectForKey(QString::fromLatin1(kLegacyListKey));
    if (legacy.typeId() != QMetaType::QVariantList) return {};
    const QVariantList items = legacy.toList();
    const qint64 position = number - 100;
    if (position >= items.size()) return {};
    const QString path = items[position].toMap().value(QStringLiteral("path")).toString();
    if (path.isEmpty()) return {};
    // The path must match as text, character for character; the first custom style that has it
    // wins.
    for (const VTStyleEntry& entry : list->entries)
        if (!entry.isBuiltin() && entry.path() == path) return entry;
    return {};
}

std::optional<QString> VTStyleManager::cssContentsForEntryIdentifier(const QString& identifier) {
    if (identifier.isEmpty()) return std::nullopt;
    const VTStyleEntry entry = styleEntryWithIdentifier(identifier);
    if (entry.isNull()) return std::nullopt;
    return cssContentsForEntry(entry);
}

// A built-in style is found through its resource name and a custom one through its path. No value
// means the text could not be had; for a Sass file the reason can be asked from
// VTSassCompiler::lastErrorMessageForPath().
std::optional<QString> VTStyleManager::cssContentsForEntry(const VTStyleEntry& entry) {
    if (entry.isNull()) return std::nullopt;
    if (entry.isBuiltin()) {
        const QString path = builtinStylesheetPath(entry.bundleResource());
        if (path.isEmpty()) return std::nullopt;
        return readStylesheetText(path).value;
    }
    if (entry.path().isEmpty()) return std::nullopt;
    const QString path = VTPath::expandingTildeInPath(entry.path());
    // Started before the file is looked at, since a sandbox may hide it without the grant, and
    // kept until the function returns, so it covers the read or the compile.
    GrantAccess access(path);
    const QFileInfo info(path);
    if (!info.exists() || info.isDir()) return std::nullopt;
    // The compiler starts and stops grants of its own inside this one.
    if (VTSassCompiler::pathUsesSass(path)) return VTSassCompiler::cssForStylesheetAtPath(path);
    return readStylesheetText(path).value;
}

QVariantList VTStyleManager::legacyCustomCSSProjection() {
    return legacyProjectionForEntries(loadedSnapshot()->entries);
}

// ---- changing ----------------------------------------------------------------------------------

qsizetype VTStyleManager::clampedIndex(qint64 index, qsizetype count) {
    // `count` itself is allowed and means the end of the list: with 12 entries, -1 gives 0 and 50
    // gives 12.
    return qsizetype(std::clamp<qint64>(index, 0, count));
}

// The entry is added without checking that the file exists or that the name is unique.
VTStyleEntry VTStyleManager::createCustomStyleWithName(const QString& name, const QString& path,
                                                       qint64 insertAtIndex, bool enabled) {
    ensureLoaded();
    // Held from reading the list to the commit. Without it, another thread's change made in
    // between would be lost when this list replaces it.
    std::lock_guard lock(m_changeMutex);
    VTStyleEntry entry = baseEntryTemplate();
    entry.setValue(VTStyleEntry::kIdentifier, generateIdentifierWithPrefix(QStringLiteral("custom")));
    entry.setName(name.isNull() ? QStringLiteral("Custom Style") : name);
    entry.setPath(path.isNull() ? QString("") : path);
    entry.setValue(VTStyleEntry::kSource, QString::fromLatin1(VTStyleEntry::kSourceCustom));
    entry.setValue(VTStyleEntry::kIsBuiltin, false);
    entry.setEnabled(enabled);
    entry.setValue(VTStyleEntry::kUpdatedAt, now());
    // A copy, so readers of the published snapshot see nothing until the commit.
    QList<VTStyleEntry> entries = snapshot()->entries;
    entries.insert(clampedIndex(insertAtIndex, entries.size()), entry);
    commit(std::move(entries));
    return entry;
}

// Writes the style's CSS to a new file and adds an entry for it. A Sass original is compiled
// first, so its duplicate is a plain ".css" file. The file comes before the entry: if any step
// fails, the list is unchanged and the answer is a null entry.
VTStyleEntry VTStyleManager::duplicateEntryWithIdentifier(const QString& identifier,
                                                          qint64 insertAtIndex) {
    ensureLoaded();
    std::lock_guard lock(m_changeMutex);
    const VTStyleEntry original = styleEntryWithIdentifier(identifier);
    if (original.isNull()) return {};
    const std::optional<QString> css = cssContentsForEntry(original);
    if (!css || css->isEmpty()) return {};
    const QString folder = targetDirectoryForDuplicateOfEntry(original);
    if (folder.isEmpty() || !ensureDirectoryExists(folder)) return {};
    const QString file = uniqueFilePathForName(
        original.name().isEmpty() ? QStringLiteral("Style") : original.name(), folder);
    if (file.isEmpty()) return {};
    platform::SaveFile out(file);
    const QByteArray bytes = css->toUtf8();
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        return {};

    // Starts from the original, so fields not set below are carried over, unknown ones and the
    // creation time included.
    VTStyleEntry copy = original;
    copy.setValue(VTStyleEntry::kIdentifier, generateIdentifierWithPrefix(QStringLiteral("style")));
    copy.setValue(VTStyleEntry::kIsBuiltin, false);
    copy.setValue(VTStyleEntry::kSource, QString::fromLatin1(VTStyleEntry::kSourceDuplicated));
    copy.setEnabled(true);
    copy.setValue(VTStyleEntry::kUpdatedAt, now());
    // With the resource name kept, the copy would also match it in
    // resolvedDefaultPreviewStyleIndex().
    copy.setValue(VTStyleEntry::kBundleResource, QString(""));
    copy.setPath(file);
    // Made unique among the styles in the list, while the file name was made unique in its folder,
    // so the two can end in different numbers.
    copy.setName(dedupeName(original.name()));
    QList<VTStyleEntry> entries = snapshot()->entries;
    entries.insert(clampedIndex(insertAtIndex, entries.size()), copy);
    commit(std::move(entries));
    return copy;
}

// Runs `block` on a copy of the entry and publishes the outcome. The block runs with the change
// mutex held, so it must not wait for a thread that changes styles. It must not change the list
// itself either: `entries` is taken before it runs, and the commit would put that older list back.
void VTStyleManager::updateEntryWithIdentifier(const QString& identifier,
                                               const std::function<void(VTStyleEntry&)>& block) {
    if (!block) return;
    ensureLoaded();
    std::lock_guard lock(m_changeMutex);
    const qint64 index = indexForEntryWithIdentifier(identifier);
    if (index == kNotFound) return;
    QList<VTStyleEntry> entries = snapshot()->entries;
    VTStyleEntry copy = entries[index];
    block(copy);
    // Stamped after the block, so a time the block sets does not last.
    copy.setValue(VTStyleEntry::kUpdatedAt, now());
    entries[index] = copy;
    commit(std::move(entries));
}

// Takes the entry out of the list and leaves its file on disk. Built-in and unknown identifiers
// are ignored.
void VTStyleManager::removeEntryWithIdentifier(const QString& identifier) {
    ensureLoaded();
    std::lock_guard lock(m_changeMutex);
    const qint64 index = indexForEntryWithIdentifier(identifier);
    if (index == kNotFound) return;
    QList<VTStyleEntry> entries = snapshot()->entries;
    if (entries[index].isBuiltin()) return;
    entries.removeAt(index);
    commit(std::move(entries));
}

// Moves the chosen entries as one block and keeps their order. For A B C D E with indexes 0 and 3
// and target 2, the block is A D and the target drops to 1, because only A stood before it. B C E
// remain, and the result is B A D C E. The set supplies the indexes in rising order and without
// duplicates, which the steps below need.
void VTStyleManager::moveEntriesAtIndexes(const std::set<qint64>& indexes, qint64 toIndex) {
    ensureLoaded();
    std::lock_guard lock(m_changeMutex);
    QList<VTStyleEntry> entries = snapshot()->entries;
    std::vector<qint64> moving;
    for (qint64 index : indexes)
        if (index >= 0 && index < entries.size()) moving.push_back(index);
    if (moving.empty()) return;
    QList<VTStyleEntry> block;
    for (qint64 index : moving) block << entries[index];
    // The target is lowered only by the moved positions that lie before it, so the block lands
    // just before the entry that stood at the target.
    qint64 target = toIndex;
    for (qint64 index : moving)
        if (index < toIndex) --target;
    // From the back, so the positions still to be removed do not shift.
    for (auto it = moving.rbegin(); it != moving.rend(); ++it) entries.removeAt(*it);
    // Clamped after the removal, because the list is shorter now; a target past the end appends
    // the block.
    qsizetype at = clampedIndex(target, entries.size());
    for (const VTStyleEntry& entry : block) entries.insert(at++, entry);
    commit(std::move(entries));
}

// Resets one built-in style where it stands in the list. Custom styles and unknown identifiers are
// left alone.
void VTStyleManager::restoreBuiltinEntryWithIdentifier(const QString& identifier) {
    ensureLoaded();
    std::lock_guard lock(m_changeMutex);
    const qint64 index = indexForEntryWithIdentifier(identifier);
    if (index == kNotFound) return;
    QList<VTStyleEntry> entries = snapshot()->entries;
    if (!entries[index].isBuiltin()) return;
    VTStyleEntry copy = entries[index];
    const VTStyleEntry pristine = pristineBuiltinDictionaryForIdentifier(identifier);
    if (!pristine.isNull()) {
        // Merged key by key: template fields win, and fields the template lacks are kept.
        for (auto it = pristine.values().constBegin(); it != pristine.values().constEnd(); ++it)
            copy.values().insert(it.key(), it.value());
    } else {
        // A built-in style without a template has nothing to go back to, so it is only enabled
        // again.
        copy.setEnabled(true);
    }
    copy.setValue(VTStyleEntry::kUpdatedAt, now());
    entries[index] = copy;
    commit(std::move(entries));
}

// Resets every built-in style and, on request, the order. Here a template replaces the whole
// entry, so extra fields go, unlike in restoreBuiltinEntryWithIdentifier(). Custom styles keep
// their values and their order among themselves.
void VTStyleManager::restoreAllBuiltinEntriesRestoringOrder(bool restoreOrder) {
    ensureLoaded();
    std::lock_guard lock(m_changeMutex);
    const QList<VTStyleEntry> templates = builtinTemplates();
    QHash<QString, VTStyleEntry> templateByIdentifier;
    for (const VTStyleEntry& t : templates) templateByIdentifier.insert(t.identifier(), t);

    QList<VTStyleEntry> entries = snapshot()->entries;
    for (VTStyleEntry& entry : entries) {
        if (!entry.isBuiltin()) continue;
        const auto it = templateByIdentifier.constFind(entry.identifier());
        if (it != templateByIdentifier.constEnd())
            entry = *it;
        else
            entry.setEnabled(true);
        entry.setValue(VTStyleEntry::kUpdatedAt, now());
    }
    // Rebuilds the list in three groups: built-in styles in template order, those without a
    // template in their old order, then the custom ones. A custom X followed by Ink and Alpine
    // becomes Alpine, Ink, X. Built-in entries with no identifier or a repeated one are left out.
    if (restoreOrder) {
        QHash<QString, VTStyleEntry> builtins;
        QList<QString> builtinOrder;  // for the ones without a template: their old order
        QList<VTStyleEntry> custom;
        for (const VTStyleEntry& entry : entries) {
            if (!entry.isBuiltin()) {
                custom << entry;
            } else if (!entry.identifier().isEmpty() && !builtins.contains(entry.identifier())) {
                builtins.insert(entry.identifier(), entry);
                builtinOrder << entry.identifier();
            }
        }
        QList<VTStyleEntry> ordered;
        for (const VTStyleEntry& t : templates) {
            const auto it = builtins.find(t.identifier());
            if (it == builtins.end()) continue;
            ordered << *it;
            // Taken out once placed, so the next loop finds only the styles without a template.
            builtins.erase(it);
        }
        for (const QString& identifier : builtinOrder)
            if (builtins.contains(identifier)) ordered << builtins.value(identifier);
        ordered << custom;
        entries = ordered;
    }
    commit(std::move(entries));
}

// ---- files -------------------------------------------------------------------------------------

QString VTStyleManager::customStylesDirectoryPath() {
    // Without a support folder the answer is a null path, which callers must check before adding a
    // file name.
    const QString support = platform::supportFolder();
    if (support.isEmpty()) return QString();
    return support + u'/' + QLatin1String(kCustomStylesFolderName);
}

QString VTStyleManager::legacyCustomStylesDirectoryPath() {
    const QString support = platform::supportFolder();
    if (support.isEmpty()) return QString();
    return support + u'/' + QLatin1String(kLegacyCustomStylesFolderName);
}

bool VTStyleManager::ensureDirectoryExists(const QString& path) {
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    // A file that already stands at the path gives false; it is not replaced.
    if (info.exists()) return info.isDir();
    return QDir().mkpath(path);
}

// Keeps only ASCII letters, digits, hyphen, underscore and space. Dots and slashes go, so the name
// cannot point to another folder or bring its own extension: "../a.b" becomes "ab". A name with
// nothing left becomes "Style".
QString VTStyleManager::sanitizedBaseNameForFile(const QString& name) {
    QString kept;
    kept.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
            u == u'-' || u == u'_' || u == u' ')
            kept += c;
    }
    // Kept short enough that " 99" and an extension still fit the file system's 255 bytes.
    kept = kept.left(kMaxFileBaseNameLength).trimmed();
    return kept.isEmpty() ? QStringLiteral("Style") : kept;
}

QString VTStyleManager::sanitizedDisplayName(const QString& name) {
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const QChar::Category category = c.category();
        // The two separators are tested by themselves because Unicode does not class them as
        // control characters; tabs and newlines are covered by the category.
        const bool breaksLine = c == QChar::LineSeparator || c == QChar::ParagraphSeparator ||
                                category == QChar::Other_Control;
        out += breaksLine ? QChar(u' ') : c;
    }
    out = out.trimmed();
    if (out.size() > kMaxDisplayNameLength) {
        // Counted in UTF-16 units, so a character outside the basic plane takes two.
        qsizetype cut = kMaxDisplayNameLength;
        // Not inside a surrogate pair.
        if (out.at(cut - 1).isHighSurrogate()) --cut;
        out = out.left(cut).trimmed();
    }
    return out;
}

// Gives one text for one file, for comparing paths. Links are resolved while the file exists;
// canonicalFilePath() is empty for a missing file, and then the standardised path has to do.
QString VTStyleManager::fileIdentityForPath(const QString& path) {
    if (path.isEmpty()) return QString();
    const QString expanded = VTPath::expandingTildeInPath(path);
    const QString canonical = QFileInfo(expanded).canonicalFilePath();
    return canonical.isEmpty() ? VTPath::standardizingPath(expanded) : canonical;
}

// Tries "Ink.css", then "Ink 2.css", "Ink 3.css" and so on. It only picks a path and creates no
// file.
QString VTStyleManager::uniqueFilePathForName(const QString& name, const QString& directory,
                                              const QString& extension) {
    if (directory.isEmpty()) return QString();
    const QString base = sanitizedBaseNameForFile(name);
    const QString ext = extension.isEmpty() ? QStringLiteral("css") : extension;
    // A dangling link counts as taken: writing there would go wherever it points.
    const auto taken = [](const QString& path) {
        const QFileInfo info(path);
        // exists() follows a link and is false when its target is missing, hence the second test.
        return info.exists() || info.isSymLink();
    };
    QString candidate = directory + u'/' + base + u'.' + ext;
    for (qint64 n = 2; taken(candidate); ++n)
        candidate = directory + u'/' + base + u' ' + QString::number(n) + u'.' + ext;
    return candidate;
}

// A duplicate goes beside its original. An entry without a path, as built-in templates are, uses
// the custom styles folder.
QString VTStyleManager::targetDirectoryForDuplicateOfEntry(const VTStyleEntry& entry) {
    const QString folder = entry.path().isEmpty() ? QString()
                                                  : VTPath::deletingLastPathComponent(entry.path());
    return folder.isEmpty() ? customStylesDirectoryPath() : folder;
}
