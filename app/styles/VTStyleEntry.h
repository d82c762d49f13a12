/*
 * Gives typed access to a style that is really a plain map of named values. The getters and
 * setters work straight on that map and cache nothing, so values() is at any moment the complete
 * record to store. A missing field reads as a null string, false or an invalid date instead of
 * failing.
 */
#pragma once
// One preview style: a record of named values, stored as it is (a dictionary) in the list under
// "styleManagerStyles". Fields the program does not know are kept and written back.
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// Copies are cheap, since the map is implicitly shared, and changing a copy leaves the original as
// it was.
class VTStyleEntry {
  public:
    static constexpr const char* kIdentifier = "identifier";
    static constexpr const char* kName = "name";
    static constexpr const char* kPath = "path";
    static constexpr const char* kBundleResource = "bundleResource";
    static constexpr const char* kIsBuiltin = "isBuiltin";
    static constexpr const char* kEnabled = "enabled";
    static constexpr const char* kSource = "source";
    static constexpr const char* kSortIndex = "sortIndex";
    static constexpr const char* kCreatedAt = "createdAt";
    static constexpr const char* kUpdatedAt = "updatedAt";
    static constexpr const char* kVersion = "version";

    static constexpr const char* kSourceBuiltin = "Builtin";
    static constexpr const char* kSourceCustom = "Custom";
    static constexpr const char* kSourceDuplicated = "Duplicated";

    VTStyleEntry() = default;
    explicit VTStyleEntry(QVariantMap values) : m_values(std::move(values)) {}

    // No entry at all (what lookups answer when nothing matches).
    bool isNull() const { return m_values.isEmpty(); }

    QString identifier() const { return string(kIdentifier); }
    QString name() const { return string(kName); }
    QString path() const { return string(kPath); }
    QString bundleResource() const { return string(kBundleResource); }
    QString source() const { return string(kSource); }
    // Missing values count as false.
    bool isBuiltin() const { return m_values.value(QLatin1String(kIsBuiltin)).toBool(); }
    bool enabled() const { return m_values.value(QLatin1String(kEnabled)).toBool(); }
    // Invalid when the field is missing or cannot be converted to a date.
    QDateTime createdAt() const { return m_values.value(QLatin1String(kCreatedAt)).toDateTime(); }
    QDateTime updatedAt() const { return m_values.value(QLatin1String(kUpdatedAt)).toDateTime(); }

    // The setters leave "updatedAt" alone; whoever changes a stored entry stamps it.
    void setName(const QString& name) { setValue(kName, name); }
    void setPath(const QString& path) { setValue(kPath, path); }
    void setEnabled(bool enabled) { setValue(kEnabled, enabled); }

    bool contains(const char* key) const { return m_values.contains(QLatin1String(key)); }
    QVariant value(const char* key) const { return m_values.value(QLatin1String(key)); }
    void setValue(const char* key, const QVariant& value) {
        m_values.insert(QLatin1String(key), value);
    }
    const QVariantMap& values() const { return m_values; }
    // Writable access for merging several fields at once; an entry whose map is emptied counts as
    // null.
    QVariantMap& values() { return m_values; }

    // Compares the whole record, time stamps and unknown fields included.
    bool operator==(const VTStyleEntry& other) const { return m_values == other.m_values; }

  private:
    // Text fields are not converted: a stored number 5 reads as a null string, not as "5".
    QString string(const char* key) const {
        const QVariant v = m_values.value(QLatin1String(key));
        return v.typeId() == QMetaType::QString ? v.toString() : QString();
    }

    QVariantMap m_values;
};
