/*
 * Reads single settings from the shared standard user defaults; the typed readers first test the
 * raw object and convert it only when a value is stored.
 */
#include "app/processing/ProcessingSettings.h"

#include "platform/core/UserDefaults.h"

namespace processing {

using platform::UserDefaults;

QVariant settingValue(const QString& key) {
    return UserDefaults::standardUserDefaults().objectForKey(key);
}

bool boolSetting(const QString& key, bool fallback) {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // A stored false must win over a true fallback, and the bool alone could not tell it from a
    // missing key.
    return defaults.objectForKey(key).isValid() ? defaults.boolForKey(key) : fallback;
}

qint64 integerSetting(const QString& key, qint64 fallback) {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    return defaults.objectForKey(key).isValid() ? defaults.integerForKey(key) : fallback;
}

QString stringSetting(const QString& key, const QString& fallback) {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    return defaults.objectForKey(key).isValid() ? defaults.stringForKey(key) : fallback;
}

}  // namespace processing
