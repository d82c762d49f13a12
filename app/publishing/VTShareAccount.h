#pragma once
// The one connected account of this computer: the credentials kept in the keyring, a cache of
// them behind a lock (network callbacks read them), and the change signal. The keyring is read
// when the credentials are first needed, on a thread of its own: a keyring that does not answer
// (locked, broken, a service account with none) holds no window. Who asks waits a short time
// for the first answer, once; later asks answer at once until it comes (not connected).
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>

struct VTShareLoginURL;

class VTShareCredentialStorage {
  public:
    virtual ~VTShareCredentialStorage();
    virtual std::optional<QString> stringForKey(const QString& key) = 0;
    // A missing value deletes the entry.
    virtual bool setString(const std::optional<QString>& value, const QString& key) = 0;
    virtual void removeAllStoredValues();
};

// Items of the desktop's keyring (platform::sharedKeyring()), one per key, under the service.
class VTShareKeychainStorage : public VTShareCredentialStorage {
  public:
    static constexpr const char* kDefaultService = "com.quenfield.vantry.share";
    VTShareKeychainStorage() : m_service(QString::fromLatin1(kDefaultService)) {}
    explicit VTShareKeychainStorage(QString service) : m_service(std::move(service)) {}
    QString service() const { return m_service; }
    std::optional<QString> stringForKey(const QString& key) override;
    bool setString(const std::optional<QString>& value, const QString& key) override;

  private:
    QString m_service;
};

class VTShareAccount : public QObject {
    Q_OBJECT
  public:
    explicit VTShareAccount(std::shared_ptr<VTShareCredentialStorage> storage, QObject* parent = nullptr);

    static VTShareAccount& sharedAccount();
    // "VTShareAllowedAPIHosts" when it is a non-empty list of strings, else the service host.
    static QStringList allowedAPIHosts();

    // Reads the keyring again (in the background, waiting the short time for it).
    void reloadCredentials();
    // Starts the first read of the keyring without waiting for it (credentialsLoaded follows);
    // true when the credentials are in already (nothing follows).
    bool loadInBackground();
    // How long a caller waits for the keyring's first answer, at most.
    static constexpr int kFirstAnswerWaitMs = 3000;
    QString apiToken();
    QString deviceKey();
    QUrl apiBase();
    QString label();
    bool isConnected();
    bool storeLogin(const VTShareLoginURL* login);
    void disconnect();

    std::shared_ptr<VTShareCredentialStorage> storage() const { return m_storage; }

  Q_SIGNALS:
    // After a successful storeLogin and every disconnect; always delivered on the main thread.
    void accountDidChange(VTShareAccount* account);
    // The keyring answered a read of the credentials; on the main thread.
    void credentialsLoaded(VTShareAccount* account);

  private:
    struct Cache;
    void startLoad(bool again);
    void loadIfNeeded();
    void clearCache();
    void postChange();

    std::shared_ptr<VTShareCredentialStorage> m_storage;
    std::shared_ptr<Cache> m_cache;  // shared with a read still under way
};
