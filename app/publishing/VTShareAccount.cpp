#include "app/publishing/VTShareAccount.h"

#include <QCoreApplication>
#include <QThread>

#include "app/publishing/VTPublishingServices.h"
#include "app/publishing/VTShareLoginURL.h"
#include "platform/core/UserDefaults.h"
#include "platform/services/Keyring.h"
#include "platform/core/SharedInstance.h"

namespace {
const QString kToken = QStringLiteral("api_token");
const QString kDeviceKey = QStringLiteral("device_key");
const QString kAPIBase = QStringLiteral("api_base");
const QString kLabel = QStringLiteral("label");
}  // namespace

VTShareCredentialStorage::~VTShareCredentialStorage() = default;

void VTShareCredentialStorage::removeAllStoredValues() {
    for (const QString& key : {kToken, kDeviceKey, kAPIBase, kLabel}) setString(std::nullopt, key);
}

std::optional<QString> VTShareKeychainStorage::stringForKey(const QString& key) {
    std::optional<QString> value = platform::sharedKeyring()->read(m_service, key);
    if (value && value->isEmpty()) return std::nullopt;
    return value;
}

bool VTShareKeychainStorage::setString(const std::optional<QString>& value, const QString& key) {
    if (!value) return platform::sharedKeyring()->remove(m_service, key);
    return platform::sharedKeyring()->write(m_service, key, *value);
}

VTShareAccount::VTShareAccount(std::shared_ptr<VTShareCredentialStorage> storage, QObject* parent)
    : QObject(parent), m_storage(std::move(storage)) {
    reloadCredentials();
}

VTShareAccount& VTShareAccount::sharedAccount() {
    return platform::sharedInstance<VTShareAccount>([] {
        auto* a = new VTShareAccount(std::make_shared<VTShareKeychainStorage>());
        if (QCoreApplication* app = QCoreApplication::instance()) a->moveToThread(app->thread());
        return a;
    });
}

QStringList VTShareAccount::allowedAPIHosts() {
    const QVariant value =
        platform::UserDefaults::standardUserDefaults().objectForKey(QStringLiteral("VTShareAllowedAPIHosts"));
    QStringList hosts;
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

void VTShareAccount::reloadCredentials() {
    const std::optional<QString> token = m_storage->stringForKey(kToken);
    const std::optional<QString> key = m_storage->stringForKey(kDeviceKey);
    const std::optional<QString> base = m_storage->stringForKey(kAPIBase);
    const std::optional<QString> label = m_storage->stringForKey(kLabel);
    QMutexLocker lock(&m_mutex);
    m_token = token.value_or(QString());
    m_deviceKey = key.value_or(QString());
    m_apiBase = base && !base->isEmpty() ? QUrl(*base) : QUrl();
    m_label = label.value_or(QString());
    m_loaded = true;
}

void VTShareAccount::loadIfNeeded() {
    {
        QMutexLocker lock(&m_mutex);
        if (m_loaded) return;
    }
    reloadCredentials();
}

QString VTShareAccount::apiToken() {
    loadIfNeeded();
    QMutexLocker lock(&m_mutex);
    return m_token;
}
QString VTShareAccount::deviceKey() {
    loadIfNeeded();
    QMutexLocker lock(&m_mutex);
    return m_deviceKey;
}
QUrl VTShareAccount::apiBase() {
    loadIfNeeded();
    QMutexLocker lock(&m_mutex);
    return m_apiBase;
}
QString VTShareAccount::label() {
    loadIfNeeded();
    QMutexLocker lock(&m_mutex);
    return m_label;
}

bool VTShareAccount::isConnected() {
    loadIfNeeded();
    QMutexLocker lock(&m_mutex);
    return !m_token.isEmpty() && !m_deviceKey.isEmpty() && !m_apiBase.isEmpty();
}

void VTShareAccount::clearCache() {
    QMutexLocker lock(&m_mutex);
    m_token.clear();
    m_deviceKey.clear();
    m_apiBase = QUrl();
    m_label.clear();
    m_loaded = true;
}

bool VTShareAccount::storeLogin(const VTShareLoginURL* login) {
    if (!login) return false;
    bool ok = true;
    // Each write is attempted whatever became of the others.
    ok = m_storage->setString(login->apiToken, kToken) && ok;
    ok = m_storage->setString(login->deviceKey, kDeviceKey) && ok;
    ok = m_storage->setString(login->apiBase.toString(QUrl::FullyEncoded), kAPIBase) && ok;
    ok = m_storage->setString(login->label.isEmpty() ? std::nullopt : std::optional<QString>(login->label),
                              kLabel) &&
         ok;
    if (!ok) {
        m_storage->removeAllStoredValues();
        clearCache();
        return false;
    }
    {
        QMutexLocker lock(&m_mutex);
        m_token = login->apiToken;
        m_deviceKey = login->deviceKey;
        m_apiBase = login->apiBase;
        m_label = login->label;
        m_loaded = true;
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
    if (QThread::currentThread() == thread()) {
        Q_EMIT accountDidChange(this);
        return;
    }
    QMetaObject::invokeMethod(this, [this] { Q_EMIT accountDidChange(this); }, Qt::QueuedConnection);
}
