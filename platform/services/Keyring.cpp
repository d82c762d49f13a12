/*
 * Stores secrets under a service and account pair, either in the desktop's Secret Service or in a
 * hash in memory. Both keyrings implement one interface, and sharedKeyring() hands out the current
 * one, creating the Secret Service version when none is set. Reads from the Secret Service share
 * one cancellable, which cancelReads() trips for good; writes and removals do not use it.
 */
#include "platform/services/Keyring.h"

#include <QHash>
#include <QMutex>
#include <QPair>

#include <libsecret/secret.h>

namespace platform {

namespace {

// Items are matched by their two attributes and not by the schema's name. The null entry ends the
// attribute list, and the static keeps the schema alive for the calls that point to it.
const SecretSchema* schema() {
    static const SecretSchema s = {
        "com.quenfield.vantry.share",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// Cancelled once, at exit; never freed, since a read may hold it until the process ends.
GCancellable* readsCancellable() {
    static GCancellable* const cancellable = g_cancellable_new();
    return cancellable;
}

QMutex g_sharedMutex;
std::shared_ptr<Keyring> g_shared;

}  // namespace

Keyring::~Keyring() = default;

// The cancellable is not reset here, so reads begun later fail as well.
void SecretServiceKeyring::cancelReads() { g_cancellable_cancel(readsCancellable()); }

std::optional<QString> SecretServiceKeyring::read(const QString& service, const QString& account) {
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), readsCancellable(), &error, "service", s.constData(),
                                                "account", a.constData(), nullptr);
    // An error and a missing item both leave `secret` null, so the caller gets nullopt for either.
    if (error) g_error_free(error);
    if (!secret) return std::nullopt;
    // Copied into a QString first, because the library's buffer is released on the next line with
    // the function meant for secrets.
    QString value = QString::fromUtf8(secret);
    secret_password_free(secret);
    return value;
}

bool SecretServiceKeyring::write(const QString& service, const QString& account, const QString& value) {
    const QByteArray s = service.toUtf8(), a = account.toUtf8(), v = value.toUtf8();
    // The label is a display name for the item; lookups go by the attributes.
    const QByteArray label = (service + u' ' + account).toUtf8();
    GError* error = nullptr;
    const gboolean stored =
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(), v.constData(),
                                   nullptr, &error, "service", s.constData(), "account", a.constData(), nullptr);
    if (error) {
        g_error_free(error);
        return false;
    }
    return stored;
}

bool SecretServiceKeyring::remove(const QString& service, const QString& account) {
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service", s.constData(), "account",
                               a.constData(), nullptr);
    // FALSE without an error means there was nothing to delete.
    if (error) {
        g_error_free(error);
        return false;
    }
    return true;
}

// Held through a shared_ptr made at the first accepted write, so copies of the keyring taken after
// that see the same items.
struct MemoryKeyring::Items {
    QMutex mutex;
    QHash<QPair<QString, QString>, QString> values;
};

std::optional<QString> MemoryKeyring::read(const QString& service, const QString& account) {
    if (!m_items) return std::nullopt;
    QMutexLocker lock(&m_items->mutex);
    auto it = m_items->values.constFind({service, account});
    if (it == m_items->values.cend()) return std::nullopt;
    return it.value();
}

bool MemoryKeyring::write(const QString& service, const QString& account, const QString& value) {
    // Refused writes count too. With failWriteNumber 2 the second write fails and the third
    // succeeds; the count is at least 1 here, so 0 matches no write.
    ++writeCount;
    if (failAllWrites || writeCount == failWriteNumber) return false;
    if (!m_items) m_items = std::make_shared<Items>();
    QMutexLocker lock(&m_items->mutex);
    m_items->values.insert({service, account}, value);
    return true;
}

bool MemoryKeyring::remove(const QString& service, const QString& account) {
    if (!m_items) return true;
    QMutexLocker lock(&m_items->mutex);
    m_items->values.remove({service, account});
    return true;
}

int MemoryKeyring::itemCount() const {
    if (!m_items) return 0;
    QMutexLocker lock(&m_items->mutex);
    return int(m_items->values.size());
}

std::shared_ptr<Keyring> sharedKeyring() {
    // The lock covers both test and creation, so two first callers get the same keyring.
    QMutexLocker lock(&g_sharedMutex);
    if (!g_shared) g_shared = std::make_shared<SecretServiceKeyring>();
    return g_shared;
}

void setSharedKeyring(std::shared_ptr<Keyring> keyring) {
    QMutexLocker lock(&g_sharedMutex);
    // Callers that already hold the old keyring keep it alive and go on using it; later
    // sharedKeyring() calls return the new one.
    g_shared = std::move(keyring);
}

}  // namespace platform
