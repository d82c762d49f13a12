#pragma once
// Secrets of the user kept by the desktop's keyring: the Secret Service over D-Bus (libsecret),
// one item per service and account. Calls are synchronous. A keyring that cannot be reached
// reads as absent and refuses writes; nothing here ever falls back to a file.
#include <QString>
#include <memory>
#include <optional>

namespace platform {

class Keyring {
  public:
    virtual ~Keyring();
    // The stored text, or nullopt when there is none or the keyring cannot be read.
    virtual std::optional<QString> read(const QString& service, const QString& account) = 0;
    // Creates or replaces the item; false when the keyring refused it.
    virtual bool write(const QString& service, const QString& account, const QString& value) = 0;
    // Deletes the item; true also when there was none.
    virtual bool remove(const QString& service, const QString& account) = 0;
};

// The Secret Service through libsecret, items of the schema "com.quenfield.vantry.share" with
// the attributes "service" and "account".
class SecretServiceKeyring : public Keyring {
  public:
    // Reads answer nothing once this was called (at exit): a read still waiting for the
    // secret service returns at once instead of running on into the library's teardown.
    static void cancelReads();
    std::optional<QString> read(const QString& service, const QString& account) override;
    bool write(const QString& service, const QString& account, const QString& value) override;
    bool remove(const QString& service, const QString& account) override;
};

// Items in memory only, for tests; `failWrites` refuses writes (all, or only the nth from 1).
class MemoryKeyring : public Keyring {
  public:
    std::optional<QString> read(const QString& service, const QString& account) override;
    bool write(const QString& service, const QString& account, const QString& value) override;
    bool remove(const QString& service, const QString& account) override;

    bool failAllWrites = false;
    int failWriteNumber = 0;  // 0: none
    int writeCount = 0;
    int itemCount() const;

  private:
    struct Items;
    std::shared_ptr<Items> m_items;
};

// The keyring the application uses (a SecretServiceKeyring unless replaced; null restores it).
std::shared_ptr<Keyring> sharedKeyring();
void setSharedKeyring(std::shared_ptr<Keyring> keyring);

}  // namespace platform
