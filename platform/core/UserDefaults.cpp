/*
 * Keeps settings in two layers, registered defaults and saved values, and looks a key up in the
 * saved layer first. Setters go through store(), which changes the saved layer, schedules a
 * delayed save and, when the effective value differs, has observers told by way of the main
 * thread. save() writes a snapshot of the saved layer to the property list file. load() fills that
 * layer at construction; a damaged file is moved aside, and one that cannot be read or moved
 * blocks saving. The typed getters convert stored values by fixed rules.
 */
#include "platform/core/UserDefaults.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <limits>
#include <atomic>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <tuple>
#include <vector>

#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/PropertyList.h"
#include "platform/core/StartupNotices.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/VariantNumbers.h"

namespace platform {
namespace {

bool sameValue(const QVariant& a, const QVariant& b) {
    if (a.isValid() != b.isValid()) return false;
    if (!a.isValid()) return true;
    // QVariant's own comparison finds an integer 1 equal to a double 1.0. The type check keeps
    // them apart, so replacing one with the other counts as a change.
    return a.typeId() == b.typeId() && a == b;
}

bool isNumber(const QVariant& v) {
    return platform::isNumberVariant(v);
}

// The leading number of a string, as NSString's integerValue and doubleValue read it:
// leading whitespace, a sign, digits (and for reals a fraction and exponent); the rest is
// ignored. The prefix is empty when there is no number.
QString numericPrefix(const QString& s, bool allowFraction) {
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n && s[i].isSpace()) ++i;
    // The result starts here, at the sign or first digit: " -12.5e3px" gives "-12.5e3" with
    // fractions allowed and "-12" without.
    const qsizetype start = i;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) ++i;
    auto digits = [&] {
        const qsizetype from = i;
        while (i < n && s[i] >= u'0' && s[i] <= u'9') ++i;
        return i - from;
    };
    qsizetype mantissa = digits();
    if (allowFraction && i < n && s[i] == u'.') {
        ++i;
        // Digits on one side of the point are enough, so ".5" and "5." are numbers, while "."
        // alone is not.
        mantissa += digits();
    }
    if (mantissa == 0) return QString();
    if (allowFraction && i < n && (s[i] == u'e' || s[i] == u'E')) {
        const qsizetype mark = i;
        ++i;
        if (i < n && (s[i] == u'+' || s[i] == u'-')) ++i;
        // An e without digits after it is no exponent, so the position goes back to it: "3em"
        // gives "3".
        if (digits() == 0) i = mark;
    }
    return s.mid(start, i - start);
}

qint64 clampToInteger(double d) {
    if (std::isnan(d)) return 0;
    // This bound is 2 to the power 63, one more than the largest qint64. Casting a double outside
    // the range, or NaN, is undefined in C++, so those cases are settled before the cast.
    if (d >= 9.2233720368547758e18) return std::numeric_limits<qint64>::max();
    if (d <= -9.2233720368547758e18) return std::numeric_limits<qint64>::min();
    return qint64(d);
}

qint64 integerFromString(const QString& s) {
    const QString prefix = numericPrefix(s, false);
    if (prefix.isEmpty()) return 0;
    bool ok = false;
    const qint64 v = prefix.toLongLong(&ok);
    if (ok) return v;
    // The prefix is a sign and digits, so toLongLong() can only have failed on its size, and the
    // sign tells which limit to return.
    return prefix.startsWith(u'-') ? std::numeric_limits<qint64>::min()
                                   : std::numeric_limits<qint64>::max();
}

double doubleFromString(const QString& s) {
    const QString prefix = numericPrefix(s, true);
    return prefix.isEmpty() ? 0.0 : prefix.toDouble();  // C locale, whatever the user's
}

}  // namespace

struct UserDefaults::Impl {
    struct ObserverEntry {
        QString key;
        // Shared, so that deliver() can keep a callback alive while its entry is removed.
        std::shared_ptr<Observer> callback;
    };

    QString path;
    // What the user hears of the file at the start (the standard defaults only).
    std::vector<StartupNotice> loadNotices;
    // Sent as the sender of the notifications.
    const UserDefaults* owner = nullptr;

    // Guards registration, persistent and dirty. It is released before observers are told, so they
    // can read and set defaults themselves.
    mutable std::shared_mutex lock;
    QVariantMap registration;
    QVariantMap persistent;
    bool dirty = false;
    bool writeBlocked = false;  // the file on disk must not be replaced

    std::mutex saveMutex;  // one write at a time, in order
    std::atomic<bool> saveScheduled{false};
    std::atomic<bool> saveFailing{false};  // the last save failed and was reported

    std::mutex observerMutex;
    std::map<ObserverToken, ObserverEntry> observers;
    // Tokens only rise, which restoreState() relies on to find the observers added after a given
    // point. Starting at 1 leaves 0 free to mean no observer.
    ObserverToken nextToken = 1;

    // Queued calls hold this instead of a shared pointer, so they do nothing once the defaults are
    // gone.
    std::weak_ptr<Impl> self;

    // The caller holds lock, shared or exclusive. With neither a saved nor a registered value the
    // result is an invalid QVariant.
    QVariant effectiveLocked(const QString& key) const {
        auto it = persistent.constFind(key);
        if (it != persistent.constEnd()) return *it;
        return registration.value(key);
    }

    // Called from the constructor, before another thread can reach the object, so it fills
    // persistent without taking lock.
    void load() {
        VTResult<QVariant> r = PropertyList::readFile(path);
        if (r) {
            if (r.value->typeId() == QMetaType::QVariantMap) {
                persistent = r.value->toMap();
                return;
            }
            moveAside(QStringLiteral("its top level is not a dictionary"));
            return;
        }
        switch (r.error.code) {
            case PropertyList::FileNotFound:
                // A missing file is a plain first start: nothing is reported and a later save may
                // create it.
                return;
            case PropertyList::ReadFailed:
                // The file may hold good settings that just cannot be read now, so a save must not
                // replace them with the empty set held here.
                writeBlocked = true;
                DDLogError(QStringLiteral("%1; defaults start empty and will not be saved over it")
                               .arg(r.error.message));
                loadNotices.push_back({QStringLiteral("Settings Could Not Be Read"),
                                   QStringLiteral("%1. Vantry uses its default settings and leaves the file as it "
                                                  "is; changes to the settings will not be saved.")
                                       .arg(r.error.message)});
                return;
            default:
                moveAside(r.error.message);
        }
    }

    void moveAside(const QString& why) {
        const QString stamp =
            QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QString target = path + QStringLiteral(".damaged-") + stamp;
        // The stamp counts whole seconds, so a further damaged file within the same second gets
        // the ending -2, the next one -3.
        for (int n = 2; QFileInfo::exists(target); ++n)
            target = path + QStringLiteral(".damaged-") + stamp + '-' + QString::number(n);
        if (QFile::rename(path, target)) {
            DDLogWarn(QStringLiteral("Defaults file %1 is damaged (%2); moved it to %3 and "
                                     "started with empty defaults")
                          .arg(path, why, target));
            loadNotices.push_back({QStringLiteral("Settings Were Reset"),
                               QStringLiteral("The settings file %1 was damaged (%2), so Vantry started with its "
                                              "default settings. The damaged file is kept as %3.")
                                   .arg(path, why, target)});
        } else {
            // The damaged file still sits at path, where a save would overwrite the only copy.
            writeBlocked = true;
            DDLogError(QStringLiteral("Defaults file %1 is damaged (%2) and could not be moved "
                                      "aside; it will not be written over")
                           .arg(path, why));
            loadNotices.push_back({QStringLiteral("Settings Could Not Be Read"),
                               QStringLiteral("The settings file %1 is damaged (%2) and could not be moved aside. "
                                              "Vantry uses its default settings and leaves the file as it is; "
                                              "changes to the settings will not be saved.")
                                   .arg(path, why)});
        }
    }

    void scheduleSave() {
        if (!QCoreApplication::instance()) return;  // written by synchronize() and at teardown
        // The first change queues the delayed call; changes that follow before it runs are written
        // along with it.
        if (saveScheduled.exchange(true)) return;
        std::weak_ptr<Impl> weak = self;
        performAfterDelay(kSaveDelayMs, [weak] {
            if (auto s = weak.lock()) {
                // Cleared before saving, so that a change made during the write schedules another
                // save and does not count on this one, whose snapshot may already be taken.
                s->saveScheduled = false;
                s->save();
            }
        });
    }

    // Returns true when there is nothing to write as well as after a write. saveMutex is taken
    // before lock, and lock is held only for the snapshot, so readers and setters do not wait for
    // the disk.
    bool save() {
        std::lock_guard saving(saveMutex);
        QVariantMap snapshot;
        {
            std::unique_lock l(lock);
            if (!dirty) return true;
            if (writeBlocked) {
                DDLogError(QStringLiteral("Not saving defaults over %1, which could not be read")
                               .arg(path));
                return false;
            }
            snapshot = persistent;
            // Cleared under the same lock as the snapshot is taken, so a change made during the
            // write sets it again and is not lost.
            dirty = false;
        }
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (VTError e = PropertyList::writeFile(path, snapshot)) {
            DDLogError(QStringLiteral("Could not save defaults: %1").arg(e.message));
            {
                std::unique_lock l(lock);
                // The snapshot did not reach the file, so the next save, be it from a change,
                // synchronize() or teardown, has to write again.
                dirty = true;
            }
            // Said once until a save works again, not at every retry.
            if (!saveFailing.exchange(true)) {
                const UserDefaults* sender = owner;
                const QVariantMap info{{QStringLiteral("path"), path},
                                       {QStringLiteral("message"), e.message}};
                dispatchMain([sender, info] {
                    NotificationCenter::defaultCenter().post(
                        QString::fromLatin1(kUserDefaultsSaveFailedNotification), sender, info);
                });
            }
            return false;
        }
        // Lets the next failure be reported again.
        saveFailing = false;
        return true;
    }

    // Matching callbacks are collected first and called with the mutex released, so an observer
    // may add or remove observers. They run in the order they were added, since the map is sorted
    // by token.
    void deliver(const QString& key, const QVariant& oldValue, const QVariant& newValue) {
        std::vector<std::pair<ObserverToken, std::shared_ptr<Observer>>> matching;
        {
            std::lock_guard l(observerMutex);
            for (const auto& [token, entry] : observers)
                if (entry.key == key) matching.emplace_back(token, entry.callback);
        }
        for (auto& [token, callback] : matching) {
            bool live;
            {
                std::lock_guard l(observerMutex);
                // A callback run earlier in this loop may have removed this observer, which then
                // must not be called any more.
                live = observers.count(token) != 0;
            }
            if (live) (*callback)(key, oldValue, newValue);
        }
        // Posted once per change, after the observers of the key, and without naming the key.
        NotificationCenter::defaultCenter().post(
            QString::fromLatin1(kUserDefaultsDidChangeNotification), owner);
    }

    void changed(const QString& key, const QVariant& oldValue, const QVariant& newValue) {
        // Saving a value equal to the registered one changes the file but not what readers see:
        // with 5 registered, setting 5 stores it and tells nobody.
        if (sameValue(oldValue, newValue)) return;
        std::weak_ptr<Impl> weak = self;
        dispatchMain([weak, key, oldValue, newValue] {
            if (auto s = weak.lock()) s->deliver(key, oldValue, newValue);
        });
    }

    // value is normalised; a null value removes the key.
    void store(const QString& key, const QVariant& value) {
        QVariant oldValue, newValue;
        bool modified = false;
        {
            std::unique_lock l(lock);
            oldValue = effectiveLocked(key);
            auto it = persistent.find(key);
            if (!value.isValid()) {
                if (it != persistent.end()) {
                    persistent.erase(it);
                    modified = true;
                }
            } else if (it == persistent.end() || !sameValue(*it, value)) {
                persistent.insert(key, value);
                modified = true;
            }
            if (modified) dirty = true;
            // Read again through both layers, so removing a saved 7 over a registered 5 is
            // reported as a change from 7 to 5, not to nothing.
            newValue = effectiveLocked(key);
        }
        if (!modified) return;
        scheduleSave();
        changed(key, oldValue, newValue);
    }
};

UserDefaults& UserDefaults::standardUserDefaults() {
    // Never destroyed: it is flushed when the application quits instead.
    static UserDefaults* standard = [] {
        auto* defaults = new UserDefaults(standardFilePath());
        for (const StartupNotice& notice : defaults->d->loadNotices) postStartupNotice(notice);
        // Post routines run while the QCoreApplication is being destroyed. This covers changes
        // made after aboutToQuit, and defaults first used before the application object existed,
        // when there is nothing to connect to below.
        qAddPostRoutine([] { standardUserDefaults().synchronize(); });
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app,
                             [defaults] { defaults->synchronize(); });
        return defaults;
    }();
    return *standard;
}

QString UserDefaults::standardFilePath() {
    return configFolder() + QStringLiteral("/Vantry.plist");
}

UserDefaults::UserDefaults(const QString& filePath) : d(std::make_shared<Impl>()) {
    d->path = filePath;
    d->owner = this;
    // Set here because the shared pointer must already own the Impl, and before a change can queue
    // a call that needs it.
    d->self = d;
    d->load();
}

UserDefaults::~UserDefaults() {
    // A delayed save still queued will find its weak pointer expired, so unsaved changes are
    // written now.
    d->save();
}

QString UserDefaults::filePath() const {
    return d->path;
}

void UserDefaults::registerDefaults(const QVariantMap& defaults) {
    // Gathered under the lock and reported after it is released, because observers may read
    // defaults through the same lock.
    std::vector<std::tuple<QString, QVariant, QVariant>> changes;
    {
        std::unique_lock l(d->lock);
        for (auto it = defaults.begin(); it != defaults.end(); ++it) {
            VTResult<QVariant> norm = PropertyList::normalized(it.value());
            if (!norm) {
                DDLogError(QStringLiteral("Default \"%1\" not registered: %2")
                               .arg(it.key(), norm.error.message));
                // One value that cannot be normalised is skipped and the others are still
                // registered.
                continue;
            }
            const QVariant before = d->effectiveLocked(it.key());
            // Adds to earlier registrations, replacing a key registered before. This layer is not
            // written to the file, so dirty stays as it is.
            d->registration.insert(it.key(), *norm.value);
            // For a key with a saved value both sides are that value, and changed() then reports
            // nothing.
            changes.emplace_back(it.key(), before, d->effectiveLocked(it.key()));
        }
    }
    for (auto& [key, before, after] : changes) d->changed(key, before, after);
}

QVariantMap UserDefaults::registrationDomain() const {
    std::shared_lock l(d->lock);
    return d->registration;
}

QVariant UserDefaults::objectForKey(const QString& key) const {
    std::shared_lock l(d->lock);
    return d->effectiveLocked(key);
}

QString UserDefaults::stringForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    switch (v.typeId()) {
        case QMetaType::QString:
            return v.toString();
        case QMetaType::Bool:
            return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        case QMetaType::Double:
            // The shortest text that reads back as the same double, so 0.1 gives "0.1" and not a
            // long run of digits.
            return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
        default:
            // Lists, dictionaries, data and missing keys give a null string.
            return isNumber(v) ? v.toString() : QString();
    }
}

qint64 UserDefaults::integerForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    switch (v.typeId()) {
        case QMetaType::Bool:
            return v.toBool() ? 1 : 0;
        case QMetaType::Double:
        case QMetaType::Float:
            // The fraction is cut off towards zero: 2.9 gives 2 and -2.9 gives -2.
            return clampToInteger(v.toDouble());
        case QMetaType::QString:
            // "42 items" gives 42 and "abc" gives 0.
            return integerFromString(v.toString());
        default:
            return isNumber(v) ? v.toLongLong() : 0;
    }
}

double UserDefaults::doubleForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::Bool) return v.toBool() ? 1.0 : 0.0;
    if (v.typeId() == QMetaType::QString) return doubleFromString(v.toString());
    return isNumber(v) ? v.toDouble() : 0.0;
}

bool UserDefaults::boolForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        if (s.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ||
            s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        // Other strings go by their leading integer: "2" and "-1" are true, while "no", "0" and
        // "0.5" are false, since reading stops at the point.
        return integerFromString(s) != 0;
    }
    if (isNumber(v)) return v.toDouble() != 0.0;
    return false;
}

QVariantList UserDefaults::arrayForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    // Nothing is converted: a value of another type gives an empty list, just as a missing key
    // does. dictionaryForKey() and dataForKey() follow the same rule.
    return v.typeId() == QMetaType::QVariantList ? v.toList() : QVariantList();
}

QVariantMap UserDefaults::dictionaryForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

QByteArray UserDefaults::dataForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

bool UserDefaults::setObject(const QVariant& value, const QString& key) {
    if (!value.isValid()) {
        d->store(key, QVariant());
        return true;
    }
    VTResult<QVariant> norm = PropertyList::normalized(value);
    if (!norm) {
        DDLogError(QStringLiteral("Default \"%1\" not set: %2").arg(key, norm.error.message));
        // The value held before stays in place.
        return false;
    }
    d->store(key, *norm.value);
    return true;
}

void UserDefaults::setInteger(qint64 value, const QString& key) {
    d->store(key, value);
}
void UserDefaults::setBool(bool value, const QString& key) {
    d->store(key, value);
}
void UserDefaults::setDouble(double value, const QString& key) {
    d->store(key, value);
}
void UserDefaults::removeObjectForKey(const QString& key) {
    d->store(key, QVariant());
}

QVariantMap UserDefaults::dictionaryRepresentation() const {
    std::shared_lock l(d->lock);
    QVariantMap all = d->registration;
    // Saved values are laid over the registered ones, the same precedence as in objectForKey().
    for (auto it = d->persistent.begin(); it != d->persistent.end(); ++it)
        all.insert(it.key(), it.value());
    return all;
}

QVariantMap UserDefaults::persistentDomain() const {
    std::shared_lock l(d->lock);
    return d->persistent;
}

bool UserDefaults::synchronize() {
    return d->save();
}

UserDefaults::ObserverToken UserDefaults::addObserver(const QString& key, Observer observer) {
    // No real observer has token 0, so passing it to removeObserver() does nothing.
    if (!observer) return 0;
    std::lock_guard l(d->observerMutex);
    ObserverToken token = d->nextToken++;
    d->observers.emplace(token,
                         Impl::ObserverEntry{key, std::make_shared<Observer>(std::move(observer))});
    return token;
}

void UserDefaults::removeObserver(ObserverToken token) {
    // The order of these two declarations matters. Locals are destroyed in reverse, so the mutex
    // is released first, and a captured object whose destructor calls back into the observer
    // functions does not deadlock.
    std::shared_ptr<Observer> dropped;  // released outside the lock
    std::lock_guard l(d->observerMutex);
    auto it = d->observers.find(token);
    if (it == d->observers.end()) return;
    dropped = std::move(it->second.callback);
    d->observers.erase(it);
}

UserDefaults::State UserDefaults::state() const {
    State s;
    {
        std::shared_lock l(d->lock);
        s.registration = d->registration;
        s.persistent = d->persistent;
    }
    std::lock_guard l(d->observerMutex);
    // The token the next observer will get, so those added after this point have this token or a
    // higher one.
    s.firstLaterObserver = d->nextToken;
    return s;
}

// Puts both layers back without telling observers, and drops those added since the state was
// taken. Observers removed since then are not brought back.
void UserDefaults::restoreState(const State& state) {
    std::vector<std::shared_ptr<Observer>> dropped;  // released outside the lock
    {
        std::lock_guard l(d->observerMutex);
        // With firstLaterObserver at 5, tokens 1 to 4 stay and those from 5 up go.
        for (auto it = d->observers.lower_bound(state.firstLaterObserver); it != d->observers.end();) {
            dropped.push_back(std::move(it->second.callback));
            it = d->observers.erase(it);
        }
    }
    // Written now: a delayed write still pending (or dropped with the test's other delayed
    // calls) is not waited for.
    d->saveScheduled = false;
    {
        std::unique_lock l(d->lock);
        d->registration = state.registration;
        // Equal contents leave dirty as it was, so restoring an unchanged, already saved state
        // does not write the file.
        if (d->persistent != state.persistent) {
            d->persistent = state.persistent;
            d->dirty = true;
        }
    }
    d->save();
}

}  // namespace platform
