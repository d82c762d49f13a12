/*
 * Keeps one login in two places: the storage holds it between runs, and the mutex-guarded cache
 * answers the getters. A getter starts a read on a detached thread if none has filled the cache,
 * waits against a shared deadline, then copies its value under the lock. Logins and disconnects
 * write the storage first, then the cache, and raise a generation number so that a read already
 * under way cannot bring back older values. Signals are passed to the thread of the account or of
 * the application, whichever thread caused them.
 */
#include "app/publishing/VTShareAccount.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QWaitCondition>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/publishing/VTPublishingServices.h"
#include "app/publishing/VTShareLoginURL.h"
#include "platform/core/UserDefaults.h"
#include "platform/services/Keyring.h"
#include "platform/core/SharedInstance.h"

namespace {
// The entry names in the storage. Reading, storing and removing share them; a renamed key would
// leave values already stored under the old name unread.
const QString kToken = QStringLiteral("api_token");
const QString kDeviceKey = QStringLiteral("device_key");
const QString kAPIBase = QStringLiteral("api_base");
const QString kLabel = QStringLiteral("label");
}  // namespace

VTShareCredentialStorage::~VTShareCredentialStorage() = default;

// Deletes through setString with no value, so a storage that implements only the two pure virtual
// methods gets removal as well.
void VTShareCredentialStorage::removeAllStoredValues() {
    for (const QString& key : {kToken, kDeviceKey, kAPIBase, kLabel}) setString(std::nullopt, key);
}

std::optional<QString> VTShareKeychainStorage::stringForKey(const QString& key) {
    std::optional<QString> value = platform::sharedKeyring()->read(m_service, key);
    // An empty entry counts as missing, so callers have one case to handle.
    if (value && value->isEmpty()) return std::nullopt;
    return value;
}

bool VTShareKeychainStorage::setString(const std::optional<QString>& value, const QString& key) {
    if (!value) return platform::sharedKeyring()->remove(m_service, key);
    return platform::sharedKeyring()->write(m_service, key, *value);
}

// The cached credentials and the state of the keyring's read, shared with the reading thread
// (which may outlive the account when the keyring never answers).
struct VTShareAccount::Cache {
    QMutex mutex;
    QWaitCondition answered;
    QString token, deviceKey, label;
    QUrl apiBase;
    // Also set by a login or a disconnect: an emptied cache is then a known state, which
    // startLoad(false) does not fill again.
    bool loaded = false;
    bool reading = false;
    quint64 generation = 0;  // a login or disconnect makes a read under way stale
    // Until when callers wait for the first answer (0: not yet asked; past: no more waiting).
    qint64 waitUntil = 0;
};

VTShareAccount::VTShareAccount(std::shared_ptr<VTShareCredentialStorage> storage, QObject* parent)
    : QObject(parent), m_storage(std::move(storage)), m_cache(std::make_shared<Cache>()) {}

VTShareAccount& VTShareAccount::sharedAccount() {
    return platform::sharedInstance<VTShareAccount>([] {
        auto* a = new VTShareAccount(std::make_shared<VTShareKeychainStorage>());
        // The first caller may be on another thread; the account must live on the application's
        // thread for its queued calls to run there.
        if (QCoreApplication* app = QCoreApplication::instance()) a->moveToThread(app->thread());
        return a;
    });
}

QStringList VTShareAccount::allowedAPIHosts() {
    const QVariant value =
        platform::UserDefaults::standardUserDefaults().objectForKey(QStringLiteral("VTShareAllowedAPIHosts"));
    QStringList hosts;
    // The setting counts as a whole or not at all: a list of one string and one number is dropped,
    // and the service host is used alone.
    bool allStrings = value.metaType().id() == QMetaType::QVariantList || value.metaType().id() == QMetaType::QStringList;
    if (allStrings) {
        for (const QVariant& v : value.toList()) {
            if (v.metaType().id() != QMetaType::QString) {
                allStrings = false;
                break;
            }
            hosts << v.toString();
        }
    }
    if (allStrings && !hosts.isEmpty()) return hosts;
    const QString host = VTPublishingServices::serviceHost();
    return host.isEmpty() ? QStringList() : QStringList{host};
}

namespace {

// The credential reads under way. They run on threads of their own, so that no window waits
// for the keyring; the application's end waits for them (a read still inside the secret
// service's library when the process tears that library down crashes it).
std::mutex g_readersMutex;
std::condition_variable g_readersDone;
int g_readers = 0;

void endReadsAtExit() {
    // Cancelling comes first so that blocked reads can end; the wait is bounded at 5 seconds so
    // that a stuck one cannot hold up the exit for good.
    platform::SecretServiceKeyring::cancelReads();
    std::unique_lock<std::mutex> lock(g_readersMutex);
    g_readersDone.wait_for(lock, std::chrono::seconds(5), [] { return g_readers == 0; });
}

}  // namespace

void VTShareAccount::startLoad(bool again) {
    std::shared_ptr<Cache> cache = m_cache;
    quint64 generation = 0;
    {
        QMutexLocker lock(&cache->mutex);
        // One read runs at a time. With again set, a filled cache is read anew, but a read under
        // way is left to finish and no second one starts.
        if (cache->reading || (cache->loaded && !again)) return;
        cache->reading = true;
        generation = cache->generation;
    }
    // The thread gets its own shares of the storage and the cache, and the account only through a
    // QPointer, because the account may be destroyed first.
    std::shared_ptr<VTShareCredentialStorage> storage = m_storage;
    QPointer<VTShareAccount> self(this);
    static std::once_flag waitedForAtExit;
    std::call_once(waitedForAtExit, [] { qAddPostRoutine(endReadsAtExit); });
    {
        // Counted before the thread starts, so that endReadsAtExit cannot see zero while a read is
        // about to begin.
        std::lock_guard<std::mutex> lock(g_readersMutex);
        ++g_readers;
    }
    std::thread([cache, storage, generation, self] {
        // Read without holding the cache's lock, since each call may block for long and the
        // getters need that lock.
        const std::optional<QString> token = storage->stringForKey(kToken);
        const std::optional<QString> key = storage->stringForKey(kDeviceKey);
        const std::optional<QString> base = storage->stringForKey(kAPIBase);
        const std::optional<QString> label = storage->stringForKey(kLabel);
        {
            QMutexLocker lock(&cache->mutex);
            cache->reading = false;
            // If the read began at generation 3 and a disconnect made it 4, the values are
            // dropped. The reading flag is still cleared and the waiters are still woken.
            if (cache->generation == generation) {
                cache->token = token.value_or(QString());
                cache->deviceKey = key.value_or(QString());
                cache->apiBase = base && !base->isEmpty() ? QUrl(*base) : QUrl();
                cache->label = label.value_or(QString());
                cache->loaded = true;
            }
            cache->answered.wakeAll();
        }
        // Queued to the application object, so that the QPointer is checked and the signal sent on
        // its thread, after the cache has been updated.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [self] {
                if (self) Q_EMIT self->credentialsLoaded(self);
            }, Qt::QueuedConnection);
        std::lock_guard<std::mutex> lock(g_readersMutex);
        if (--g_readers == 0) g_readersDone.notify_all();
    }).detach();
}

// False means that a read is under way, a reload included, and that the signal is still to come.
bool VTShareAccount::loadInBackground() {
    startLoad(false);
    QMutexLocker lock(&m_cache->mutex);
    return m_cache->loaded && !m_cache->reading;
}

void VTShareAccount::reloadCredentials() {
    {
        QMutexLocker lock(&m_cache->mutex);
        m_cache->waitUntil = 0;  // a new first answer, waited for as the first was
    }
    startLoad(true);
    loadIfNeeded();
}

void VTShareAccount::loadIfNeeded() {
    startLoad(false);
    QMutexLocker lock(&m_cache->mutex);
    // The deadline is shared by the callers: if the first asks at 0 ms, one that asks at 1000 ms
    // waits at most 2000 ms, and one at 5000 ms does not wait.
    if (m_cache->waitUntil == 0) m_cache->waitUntil = QDateTime::currentMSecsSinceEpoch() + kFirstAnswerWaitMs;
    // The flag is tested again after each wake-up, as a condition may wake without cause.
    while (m_cache->reading) {
        const qint64 left = m_cache->waitUntil - QDateTime::currentMSecsSinceEpoch();
        if (left <= 0) break;
        m_cache->answered.wait(&m_cache->mutex, QDeadlineTimer(left));
    }
}

QString VTShareAccount::apiToken() {
    loadIfNeeded();
    QMutexLocker lock(&m_cache->mutex);
    return m_cache->token;
}
QString VTShareAccount::deviceKey() {
    loadIfNeeded();
    QMutexLocker lock(&m_cache->mutex);
    return m_cache->deviceKey;
}
QUrl VTShareAccount::apiBase() {
    loadIfNeeded();
    QMutexLocker lock(&m_cache->mutex);
    return m_cache->apiBase;
}
QString VTShareAccount::label() {
    loadIfNeeded();
    QMutexLocker lock(&m_cache->mutex);
    return m_cache->label;
}

// The three values are compared under one lock, so a login stored meanwhile is seen whole or not
// at all. The label is not needed to be connected.
bool VTShareAccount::isConnected() {
    loadIfNeeded();
    QMutexLocker lock(&m_cache->mutex);
    return !m_cache->token.isEmpty() && !m_cache->deviceKey.isEmpty() && !m_cache->apiBase.isEmpty();
}

void VTShareAccount::clearCache() {
    QMutexLocker lock(&m_cache->mutex);
    m_cache->token.clear();
    m_cache->deviceKey.clear();
    m_cache->apiBase = QUrl();
    m_cache->label.clear();
    m_cache->loaded = true;
    ++m_cache->generation;
}

// A login is kept whole or not at all: if one write fails, all entries are removed and the cache
// is emptied.
bool VTShareAccount::storeLogin(const VTShareLoginURL* login) {
    if (!login) return false;
    bool ok = true;
    // Each write is attempted whatever became of the others.
    ok = m_storage->setString(login->apiToken, kToken) && ok;
    ok = m_storage->setString(login->deviceKey, kDeviceKey) && ok;
    ok = m_storage->setString(login->apiBase.toString(QUrl::FullyEncoded), kAPIBase) && ok;
    // An empty label deletes the entry, so that the label of an earlier login does not stay
    // behind.
    ok = m_storage->setString(login->label.isEmpty() ? std::nullopt : std::optional<QString>(login->label),
                              kLabel) &&
         ok;
    if (!ok) {
        m_storage->removeAllStoredValues();
        clearCache();
        return false;
    }
    {
        QMutexLocker lock(&m_cache->mutex);
        m_cache->token = login->apiToken;
        m_cache->deviceKey = login->deviceKey;
        m_cache->apiBase = login->apiBase;
        m_cache->label = login->label;
        m_cache->loaded = true;
        ++m_cache->generation;
    }
    postChange();
    return true;
}

void VTShareAccount::disconnect() {
    m_storage->removeAllStoredValues();
    clearCache();
    postChange();
}

void VTShareAccount::postChange() {
    // On the account's own thread the signal goes out before the caller returns; from another
    // thread it is queued.
    if (QThread::currentThread() == thread()) {
        Q_EMIT accountDidChange(this);
        return;
    }
    QMetaObject::invokeMethod(this, [this] { Q_EMIT accountDidChange(this); }, Qt::QueuedConnection);
}
