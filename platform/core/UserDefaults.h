#pragma once
// User defaults, in place of Foundation's: a registration domain (defaults given by the
// program at start) under a persistent domain (what the user changed), stored as an XML
// property list. Missing keys read as 0, 0.0, false, a null string or an empty collection.
//
// Getters and setters may be called from any thread. Observers run on the main thread after
// the effective value of their key changed; every change is also posted on the default
// notification centre as "NSUserDefaultsDidChangeNotification" with the defaults object as
// sender. Changes are written after a short delay (coalescing bursts), at once through
// synchronize(), and when the application quits.
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

inline constexpr const char* kUserDefaultsDidChangeNotification =
    "NSUserDefaultsDidChangeNotification";
// Posted on the main thread when a save of the defaults fails (the file on disk is kept as it
// was), once until a save works again; userInfo "path" and "message" (why).
inline constexpr const char* kUserDefaultsSaveFailedNotification =
    "VTUserDefaultsSaveFailedNotification";

class UserDefaults {
  public:
    using ObserverToken = std::uint64_t;  // 0 is never a valid token
    using Observer =
        std::function<void(const QString& key, const QVariant& oldValue, const QVariant& newValue)>;

    // Delay between a change and its write.
    static constexpr int kSaveDelayMs = 250;

    // The application's defaults, stored in "Vantry.plist" in the config folder.
    static UserDefaults& standardUserDefaults();
    static QString standardFilePath();

    // Defaults stored in this file; it is read at once. A file that cannot be understood
    // is moved aside as "<name>.damaged-<UTC timestamp>" (with a logged warning) and the
    // defaults start empty; a file that exists but cannot be read is never written over.
    explicit UserDefaults(const QString& filePath);
    // Writes pending changes.
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    QString filePath() const;

    // Adds to (and replaces keys of) the registration domain. Values a property list
    // cannot hold are skipped with a logged error.
    void registerDefaults(const QVariantMap& defaults);
    QVariantMap registrationDomain() const;

    // The persistent value, else the registered one, else a null QVariant.
    QVariant objectForKey(const QString& key) const;
    // A string, or a number's text; otherwise a null string.
    QString stringForKey(const QString& key) const;
    // Numbers (truncated), booleans and the leading integer of a string; otherwise 0.
    qint64 integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    // Booleans, non-zero numbers, and strings "YES"/"true" (any case) or with a non-zero
    // leading integer; otherwise false.
    bool boolForKey(const QString& key) const;
    QVariantList arrayForKey(const QString& key) const;
    QVariantMap dictionaryForKey(const QString& key) const;
    QByteArray dataForKey(const QString& key) const;

    // Stores a property-list value; a null value removes the key. A value a property list
    // cannot hold is refused with a logged error (false).
    bool setObject(const QVariant& value, const QString& key);
    void setInteger(qint64 value, const QString& key);
    void setBool(bool value, const QString& key);
    void setDouble(double value, const QString& key);
    void removeObjectForKey(const QString& key);

    // Registered values overlaid by persistent ones.
    QVariantMap dictionaryRepresentation() const;
    QVariantMap persistentDomain() const;

    // Writes pending changes now. False when the write failed (logged; retried later).
    bool synchronize();

    ObserverToken addObserver(const QString& key, Observer observer);
    // Once this returns on the main thread, the observer is not called again.
    void removeObserver(ObserverToken token);

    // Both domains and a mark in the observers, to come back to: restoreState() puts the
    // domains back as they were (written out, no observer told) and removes every observer
    // added after the mark. The test harness starts and ends each test with them.
    struct State {
        QVariantMap registration;
        QVariantMap persistent;
        ObserverToken firstLaterObserver = 1;
    };
    State state() const;
    void restoreState(const State& state);

  private:
    struct Impl;
    std::shared_ptr<Impl> d;
};

// The application's defaults, for the many files that read and change them.
inline UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }

}  // namespace platform
