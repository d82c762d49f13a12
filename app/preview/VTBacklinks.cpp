/*
 * Scans a previewed file's folder for wiki links that point to it and hands the matching records
 * to the page as JavaScript calls. A request claims a process-wide flag, runs the scan on the
 * global thread pool, then returns to the main thread to store the result and refresh the page.
 * Results live in one mutex-guarded store keyed by document address, and an entry is dropped when
 * its document is destroyed. Requests that find the flag taken wait in the same store, and the end
 * of a scan starts the next one.
 */
#include "app/preview/VTBacklinks.h"

#include <QHash>
#include <QSet>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QPointer>
#include <QThreadPool>
#include <atomic>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTPathUtilities.h"
#include "app/processing/WikiLinks.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"

namespace {

std::atomic<bool> g_scanRunning{false};
std::atomic<bool> g_displayRunning{false};

struct Store {
    QMutex lock;
    QHash<const MarkdownDocument*, QVariantMap> data;
    // Documents that asked while another document's scan ran, in order, each once.
    QList<QPointer<MarkdownDocument>> waiting;
};

Store& store() {
    static Store s;
    return s;
}

// The address serves as a key only and is never dereferenced in the handler. Unwatching it there
// matters because a later document may get the same address and needs its own connection.
void forgetOnDestruction(MarkdownDocument& document) {
    static QSet<const MarkdownDocument*> watched;
    static QMutex watchedLock;
    QMutexLocker locker(&watchedLock);
    if (watched.contains(&document)) return;
    watched.insert(&document);
    const MarkdownDocument* key = &document;
    QObject::connect(&document, &QObject::destroyed, [key] {
        {
            // This lock is released before watchedLock is taken, so the two are never held
            // together here.
            QMutexLocker inner(&store().lock);
            store().data.remove(key);
        }
        QMutexLocker w(&watchedLock);
        watched.remove(key);
    });
}

void runScripts(MarkdownDocument& document, const QStringList& scripts) {
    for (const QString& script : scripts) document.safeExecuteJavaScript(script);
}

// Entries whose document has died are skipped. One scan at most is started, since the others must
// wait for the flag again.
void startNextWaitingScan() {
    QPointer<MarkdownDocument> next;
    {
        // The lock must end with this block: updateBacklinksData locks the same non-recursive
        // mutex and would deadlock.
        QMutexLocker locker(&store().lock);
        while (!store().waiting.isEmpty() && !next) next = store().waiting.takeFirst();
    }
    if (next) VTBacklinks::updateBacklinksData(*next);
}

}  // namespace

namespace VTBacklinks {

bool scanRunning() {
    return g_scanRunning.load();
}

// Returns a copy made under the lock, so callers can read it while another thread replaces the
// entry. An empty map means scanned without links, nullopt means no result kept.
std::optional<QVariantMap> backlinksData(const MarkdownDocument& document) {
    QMutexLocker locker(&store().lock);
    const auto it = store().data.constFind(&document);
    if (it == store().data.constEnd()) return std::nullopt;
    return *it;
}

void setBacklinksData(MarkdownDocument& document, const std::optional<QVariantMap>& data) {
    forgetOnDestruction(document);
    QMutexLocker locker(&store().lock);
    if (data)
        store().data.insert(&document, *data);
    else
        store().data.remove(&document);
}

void updateBacklinksData(MarkdownDocument& document) {
    if (!platform::UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("convertWikiLinks"))) {
        setBacklinksData(document, std::nullopt);
        return;
    }
    bool idle = false;
    // Test and claim are one atomic step, so two threads can't both start a scan. From here on,
    // each path that leaves must give the flag back.
    if (!g_scanRunning.compare_exchange_strong(idle, true)) {
        DDLogDebug(QStringLiteral("[Backlinks] A scan is running; this document is scanned after it"));
        QMutexLocker locker(&store().lock);
        bool queued = false;
        for (const auto& waiting : store().waiting) queued = queued || waiting.data() == &document;
        if (!queued) store().waiting.append(QPointer<MarkdownDocument>(&document));
        return;
    }
    const QString folder =
        VTPath::standardizingPath(VTPath::deletingLastPathComponent(VTPath::pathOfURL(document.baseURL())));
    const QString watchers = VTPath::standardizingPath(document.watcherFolder());
    // Files in a watcher folder are not scanned: the old result is dropped and the page refreshed
    // without it.
    if ((!watchers.isEmpty() && folder.startsWith(watchers)) || folder.contains(QLatin1String("/Watchers/"))) {
        setBacklinksData(document, std::nullopt);
        QPointer<MarkdownDocument> weak(&document);
        platform::dispatchMain([weak] {
            if (weak) updateBacklinksDisplay(*weak);
        });
        // Cleared before the next scan starts, which would otherwise find the flag taken and queue
        // itself again.
        g_scanRunning = false;
        startNextWaitingScan();
        return;
    }
    QString extension =
        platform::UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("wikiLinkDefaultExtension"));
    if (extension.isEmpty()) extension = QStringLiteral("md");
    forgetOnDestruction(document);
    QPointer<MarkdownDocument> weak(&document);
    // The worker gets copies of the folder and extension and leaves the document alone; the weak
    // pointer is checked on the main thread.
    QThreadPool::globalInstance()->start([weak, folder, extension] {
        const QVariantMap result = VTNSString::scanBacklinksInDirectory(folder, extension);
        platform::dispatchMainAsync([weak, result] {
            if (weak) {
                setBacklinksData(*weak, result);
                updateBacklinksDisplay(*weak);
            }
            // Done even when the document is gone, or no later scan could start.
            g_scanRunning = false;
            startNextWaitingScan();
        });
    });
}

QVariantList recordsForPath(const QVariantMap& data, const QString& path) {
    // A key that is present ends the search, even with an empty list. For "/n/a.md" the order is
    // "/n/a.md", "a.md", then the first key in sort order ending in "/a.md".
    if (data.contains(path)) return data.value(path).toList();
    const QString name = VTPath::lastPathComponent(path);
    if (data.contains(name)) return data.value(name).toList();
    // Whole path components only: "notes.md" never matches "mynotes.md".
    for (auto it = data.cbegin(); it != data.cend(); ++it)
        if (it.key().endsWith(u'/' + name)) return it.value().toList();
    return {};
}

void updateBacklinksDisplay(MarkdownDocument& document) {
    bool idle = false;
    if (!g_displayRunning.compare_exchange_strong(idle, true)) {
        DDLogDebug(QStringLiteral("[Backlinks] A display update is running; skipped"));
        return;
    }
    const QStringList empty = {QStringLiteral("Vantry.util.store('backlinks', null);"),
                               QStringLiteral("Vantry.document.checkAndHideEmptySidebar();")};
    const auto data = backlinksData(document);
    const QVariantList records = data ? recordsForPath(*data, VTPath::pathOfURL(document.baseURL())) : QVariantList();
    if (records.isEmpty()) {
        runScripts(document, empty);
    } else {
        const QByteArray json = QJsonDocument(QJsonArray::fromVariantList(records)).toJson(QJsonDocument::Compact);
        if (json.isEmpty())
            DDLogError(QStringLiteral("[Backlinks] The records could not be encoded"));
        else
            runScripts(document, {QStringLiteral("Vantry.document.showBacklinks(%1);").arg(QString::fromUtf8(json))});
    }
    g_displayRunning = false;
}

QString getBacklinks(const MarkdownDocument& document) {
    const auto data = backlinksData(document);
    if (!data) return QString();
    const QString name = VTPath::lastPathComponent(VTPath::pathOfURL(document.baseURL()));
    // Looks under the bare file name alone, without the full-path and suffix matches of
    // recordsForPath, so it can return null where the sidebar shows records.
    const QVariantList records = data->value(name).toList();
    if (records.isEmpty()) return QString();
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromVariantList(records)).toJson(QJsonDocument::Compact));
}

}  // namespace VTBacklinks
