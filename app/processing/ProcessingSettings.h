#pragma once
// The user's settings as the text transforms read them (the application's user defaults). A
// key without any value gives the fallback, which callers pass as the key's registered
// default, so a transform behaves the same whether or not the defaults were registered.
#include <QString>
#include <QVariant>

namespace processing {

QVariant settingValue(const QString& key);
bool boolSetting(const QString& key, bool fallback = false);
qint64 integerSetting(const QString& key, qint64 fallback = 0);
QString stringSetting(const QString& key, const QString& fallback = QString());

}  // namespace processing
