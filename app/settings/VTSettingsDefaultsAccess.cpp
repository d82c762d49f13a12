/*
 * Turns what a settings control shows into what the defaults store holds, and back again. Each
 * setter converts the control's value, writes it, and only then asks for the unsaved-changes flag
 * to be recomputed, since that step has to see the new value. The pop-up and processor setters
 * settle which value to store, while the text functions at the end rebuild what a row displays. No
 * state is kept here apart from one constant set of keys; everything else lives in the shared
 * defaults and the settings bridge.
 */
#include "app/settings/VTSettingsDefaultsAccess.h"

#include <cmath>
#include <limits>

#include <QLocale>

#include "app/settings/VTSettingsPreferencesBridge.h"
#include "platform/core/UserDefaults.h"

platform::UserDefaults& settingsDefaults() {
    return platform::UserDefaults::standardUserDefaults();
}

// Built on first use and returned by reference for the life of the program. A key left out of this
// set marks the preferences dirty whenever it is stored through the setters below.
const QSet<QString>& settingsKeysExemptFromDirtyMarking() {
    static const QSet<QString> keys = {
        QStringLiteral("restoreWindowsOnLaunch"),      QStringLiteral("returnFocusToPreviousAppOnUpdate"),
        QStringLiteral("bringUpdatedDocumentToFront"), QStringLiteral("raiseWindowOnUpdate"),
        QStringLiteral("transparentInBackground"),     QStringLiteral("alphaLevel"),
        QStringLiteral("useCommandNumberForStyles")};
    return keys;
}

void settingsMarkDirty(const QString& key) {
    if (settingsKeysExemptFromDirtyMarking().contains(key)) return;
    VTSettingsPreferencesBridge::shared().markDirtyIfNeeded();
}

void settingsSetBool(bool value, const QString& key, bool invert) {
    // Comparing with != acts as XOR for two Booleans: a ticked box with invert set stores false,
    // an unticked one stores true.
    const bool stored = value != invert;
    settingsDefaults().setBool(stored, key);
    // The test uses the stored value, not the ticked state, so it still holds for an inverted row.
    // Turning "hashTextIsTag" back on does not restore "styleHashTags".
    if (key == QLatin1String("hashTextIsTag") && !stored) settingsDefaults().setBool(false, QStringLiteral("styleHashTags"));
    settingsMarkDirty(key);
}

void settingsSetObject(const QString& value, const QString& key) {
    settingsDefaults().setObject(value, key);
    settingsMarkDirty(key);
}

std::optional<qint64> settingsParseInteger(const QString& text) {
    const QString t = text.trimmed();
    qsizetype i = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) ++i;
    // Covers both empty text and a lone sign, and guarantees that t[0] exists further down.
    if (i == t.size()) return std::nullopt;
    // Only ASCII digits may follow the one optional sign, so "+-5" and "1 000" fail here.
    for (qsizetype j = i; j < t.size(); ++j)
        if (t[j] < u'0' || t[j] > u'9') return std::nullopt;
    bool ok = false;
    // toLongLong refuses a leading "+", so it is dropped first.
    const qint64 value = (t[0] == u'+' ? t.mid(1) : t).toLongLong(&ok, 10);
    // The digits were fine but the number does not fit 64 bits: 9223372036854775808 ends here, one
    // less is accepted.
    if (!ok) return std::nullopt;
    return value;
}

void settingsSetIntegerText(const QString& text, const QString& key) {
    // Text that is no integer is kept as a string instead of being dropped, and
    // settingsIntegerText shows that string again.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        settingsDefaults().setInteger(0, key);
    else if (const auto value = settingsParseInteger(trimmed))
        settingsDefaults().setInteger(*value, key);
    else
        settingsDefaults().setObject(trimmed, key);
    settingsMarkDirty(key);
}

QStringList settingsTokenListFromText(const QString& text) {
    QStringList out;
    for (const QString& piece : text.split(u',', Qt::SkipEmptyParts)) {
        // SkipEmptyParts drops only pieces of zero length, so pieces of blanks need the second
        // check: "a, ,b," gives "a" and "b". Order and duplicates are kept.
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty()) out.append(trimmed);
    }
    return out;
}

void settingsSetTokenList(const QString& text, const QString& key) {
    // Empty text stores an empty list; it does not remove the key.
    QVariantList list;
    for (const QString& token : settingsTokenListFromText(text)) list.append(token);
    settingsDefaults().setObject(list, key);
    settingsMarkDirty(key);
}

void settingsSetYAMLHandlingMode(int mode) {
    auto& d = settingsDefaults();
    // Both flags are cleared before one is set, so at most one is true afterwards. Mode 1, or any
    // number other than 2 and 3, leaves both off.
    d.setBool(false, QStringLiteral("convertYAMLToMMD"));
    d.setBool(false, QStringLiteral("removeYAMLHeaders"));
    if (mode == 3) d.setBool(true, QStringLiteral("convertYAMLToMMD"));
    if (mode == 2) d.setBool(true, QStringLiteral("removeYAMLHeaders"));
    VTSettingsPreferencesBridge::shared().markDirtyIfNeeded();
}

// Writes to the store it is given and leaves the dirty flag alone. The names are compared exactly,
// including case; any other processor turns both flags off.
void VTStoreDefaultProcessorFlags(const QString& processor, platform::UserDefaults& defaults) {
    defaults.setBool(processor == QLatin1String("MultiMarkdown"), QStringLiteral("isMultiMarkdownDefault"));
    defaults.setBool(processor == QLatin1String("Ostrel (beta)"), QStringLiteral("isOstrelDefault"));
}

void settingsSetDefaultProcessor(const QString& processor) {
    settingsSetObject(processor, QStringLiteral("defaultProcessor"));
    settingsSetBool(processor == QLatin1String("MultiMarkdown"), QStringLiteral("isMultiMarkdownDefault"));
    settingsSetBool(processor == QLatin1String("Ostrel (beta)"), QStringLiteral("isOstrelDefault"));
}

void settingsSetPopupChoice(const VTSettingKind& kind, int selectedIndex) {
    if (kind.defaultsKey.isEmpty()) return;
    // Without tagKey the position itself is stored. With tagKey and options valued 10, 20 and 30,
    // index 1 stores 20 instead of 1.
    qint64 value = selectedIndex;
    if (kind.tagKey && selectedIndex >= 0 && selectedIndex < kind.options.size())
        value = kind.options[selectedIndex].value;
    settingsDefaults().setInteger(value, kind.defaultsKey);
    settingsMarkDirty(kind.defaultsKey);
}

void settingsSetStringPopupChoice(const VTSettingKind& kind, int selectedIndex) {
    // An index of -1, which Qt uses for no selection, stores nothing here.
    if (kind.defaultsKey.isEmpty() || selectedIndex < 0 || selectedIndex >= kind.stringOptions.size()) return;
    const QString value = kind.stringOptions[selectedIndex].value;
    // This key has two derived flags, so it must not take the plain path below, which would leave
    // them describing the previous processor.
    if (kind.defaultsKey == QLatin1String("defaultProcessor"))
        settingsSetDefaultProcessor(value);
    else
        settingsSetObject(value, kind.defaultsKey);
}

double settingsSliderStoredValue(double value, double min, double max) {
    // With a range of 0 to 100, 12.5 becomes 13; with a range of 0 to 1, 0.35 stays as it is.
    return max - min >= 10 ? std::round(value) : value;  // std::round: halves away from zero
}

double settingsSetSliderValue(double value, double min, double max, const QString& key) {
    const double v = settingsSliderStoredValue(value, min, max);
    settingsDefaults().setDouble(v, key);
    settingsMarkDirty(key);
    return v;
}

std::optional<double> settingsCommitSliderText(const QString& text, double min, double max, const QString& key) {
    QString t = text.trimmed();
    if (t.toLower().endsWith(QLatin1String("px"))) t = t.chopped(2).trimmed();
    bool ok = false;
    // The C locale fixes the decimal point whatever the user's region, and refusing group
    // separators makes "1,500" fail instead of reading as 1500.
    QLocale posix = QLocale::c();
    posix.setNumberOptions(QLocale::RejectGroupSeparator);
    const double number = posix.toDouble(t, &ok);
    // Qt also parses "inf" and "nan" as numbers; without the finite check an infinity would be
    // clamped to a bound and stored.
    if (!ok || !std::isfinite(number)) return std::nullopt;
    // For a range of 0 to 200, "250PX" loses its suffix, reads as 250 and is stored as 200.
    double v = std::min(std::max(number, min), max);
    v = settingsSliderStoredValue(v, min, max);
    settingsDefaults().setDouble(v, key);
    settingsMarkDirty(key);
    return v;
}

QString settingsSliderValueText(double value) {
    // 12 shows as "12" and 12.34 as "12.3"; only the display is shortened, not the stored value.
    if (std::round(value) == value) return QString::asprintf("%.0f", value);
    return QString::asprintf("%.1f", value);
}

QString settingsTokenListText(const QString& key) {
    const QVariant value = settingsDefaults().objectForKey(key);
    // A missing key or a value of another type gives empty text.
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList) return QString();
    QStringList parts;
    for (const QVariant& element : value.toList()) {
        // One element that is not a string empties the whole text; no partial list is shown.
        if (element.typeId() != QMetaType::QString) return QString();
        parts.append(element.toString());
    }
    return parts.join(QStringLiteral(", "));
}

QString settingsIntegerText(const QString& key) {
    const QVariant value = settingsDefaults().objectForKey(key);
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Bool:
            return value.toString();
        case QMetaType::QString:
            if (!value.toString().isEmpty()) return value.toString();
            break;
        default:
            break;
    }
    // Reached for a missing key, an empty string or an unsupported type.
    return QStringLiteral("0");
}

int settingsYAMLHandlingMode() {
    // Conversion is tested first, so it wins if both flags happen to be stored as true.
    if (settingsDefaults().boolForKey(QStringLiteral("convertYAMLToMMD"))) return 3;
    if (settingsDefaults().boolForKey(QStringLiteral("removeYAMLHeaders"))) return 2;
    return 1;
}

bool settingsPerformButtonAction(const QString& rawValue) {
    const auto action = VTSettingsButtonActionFromString(rawValue);
    if (!action) return false;
    auto& bridge = VTSettingsPreferencesBridge::shared();
    // There is no default branch, so a compiler that checks enum switches can point out an action
    // added without a case. The result true means the name was recognised, not that the operation
    // succeeded.
    switch (*action) {
        case VTSettingsButtonAction::openTessary: bridge.openTessaryWindow(); break;
        case VTSettingsButtonAction::grantFullDiskAccess: bridge.grantFullDiskAccess(); break;
        case VTSettingsButtonAction::resetAlerts: bridge.resetAlerts(); break;
        case VTSettingsButtonAction::openStyleManager: bridge.openStyleManagerWindow(); break;
        case VTSettingsButtonAction::openStyleGallery: bridge.openStyleGallery(); break;
        case VTSettingsButtonAction::configureOstrel: bridge.presentConfigureOstrelSheet(); break;
        case VTSettingsButtonAction::openCustomWordStylesFolder: bridge.openCustomWordStylesFolder(); break;
        case VTSettingsButtonAction::manageDocumentScripts: bridge.manageDocumentScripts(); break;
        case VTSettingsButtonAction::openAdditionalJavaScript: bridge.openAdditionalJavaScriptWindow(); break;
    }
    return true;
}
