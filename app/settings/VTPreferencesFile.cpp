// The preferences file: export of the defaults as JSON and its import with the per-key rules.
#include "app/settings/VTPreferencesFile.h"

#include <QColor>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QLocale>
#include "platform/core/SaveFile.h"
#include <QTimeZone>
#include <cmath>

#include "app/document/BookmarkAccessManager.h"
#include "app/document/VTAccessPrompter.h"
#include "app/document/VTFileAccess.h"
#include "app/preview/VTAppShell.h"
#include "app/preview/VTDocumentScripts.h"
#include "app/settings/AppPrefsWindowController.h"
#include "app/settings/VTSettingsCatalog.h"
#include "app/settings/VTSettingsDefaultsAccess.h"
#include "app/settings/VTSettingsEnvironment.h"
#include "app/styles/VTStyleManager.h"
#include "platform/core/BoundedRead.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"

namespace {

using platform::defaults;

// A case-sensitive prefix test, so any key beginning with "SU" counts, whatever follows. Such keys
// are dropped without a warning by both the export and the import plan.
bool isFrameworkKey(const QString& key) {
    return key.startsWith(QLatin1String("SU")) || key.startsWith(QLatin1String("SPU")) ||
           key.startsWith(QLatin1String("SSU"));
}

// Approvals, the rules file's digest and access grants (folder bookmarks, the folders whose
// documents may run scripts, load web content or read other folders by include) are this
// machine's decisions: a file from elsewhere must not carry them in.
const QSet<QString>& privateKeys() {
    static const QSet<QString> keys = {QStringLiteral("approvedDocumentProcessors"), QStringLiteral("tessaryRulesDigest"),
                                       QStringLiteral("sandboxSecureBookmarks"),
                                       QStringLiteral("sandboxRegularBookmarks"),
                                       QString::fromLatin1(VTDocumentScripts::kAllowedFoldersKey),
                                       QString::fromLatin1(VTRemoteContent::kAllowedFoldersKey),
                                       QString::fromLatin1(VTFileAccess::kIncludeGrantsKey),
                                       QString::fromLatin1(VTAppShell::kWordStylesBookmarkKey),
                                       QStringLiteral("VTTeleprompterRecordingFolderBookmark")};
    return keys;
}

// Exact names cover the single keys; the prefix covers the family of bookmark keys whose endings
// vary and so cannot be listed in the set.
bool isPrivateKey(const QString& key) {
    return privateKeys().contains(key) || key.startsWith(QLatin1String(BookmarkAccessManager::kBookmarkKeyPrefix));
}

// Writes local time with its offset from UTC, dropping fractions of a second. An offset of 19800
// seconds becomes 330 minutes and then "+05:30"; -12600 becomes "-03:30". The sign is taken off
// before dividing so that the remainder is never negative. The C locale keeps the digits
// independent of the user's language.
QString dateText(const QDateTime& date) {
    const QDateTime local = date.toLocalTime();
    QString text = QLocale::c().toString(local, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    const int offset = local.offsetFromUtc();
    if (offset == 0) return text + u'Z';
    const int minutes = std::abs(offset) / 60;
    return text + (offset < 0 ? u'-' : u'+') + QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QChar(u'0')).arg(minutes % 60, 2, 10, QChar(u'0'));
}

// "yyyy-MM-dd'T'HH:mm:ss" followed by "Z", "+hh:mm", "+hhmm" (or minus).
std::optional<QDateTime> parseDateText(const QString& text) {
    // Nineteen characters of date and time plus at least one for the zone. This also guarantees
    // that zone[0] below exists.
    if (text.size() < 20) return std::nullopt;
    const QDateTime base = QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    if (!base.isValid()) return std::nullopt;
    const QString zone = text.mid(19);
    int offset = 0;
    if (zone != QLatin1String("Z")) {
        QString digits = zone.mid(1);
        if ((zone[0] != u'+' && zone[0] != u'-')) return std::nullopt;
        // Both offset spellings are reduced to four digits here: "+05:30" leaves "05:30", then
        // "0530". Line by line that gives (5 * 60 + 30) * 60 = 19800 seconds, negated afterwards
        // for a minus sign.
        if (digits.size() == 5 && digits[2] == u':') digits.remove(2, 1);
        if (digits.size() != 4) return std::nullopt;
        for (const QChar c : digits)
            if (!c.isDigit()) return std::nullopt;
        offset = (digits.left(2).toInt() * 60 + digits.mid(2).toInt()) * 60;
        if (zone[0] == u'-') offset = -offset;
    }
    // Four digits can still spell an offset no time zone has, such as "+9900". QTimeZone does not
    // accept it, the date becomes invalid and the check below turns it into an empty result.
    QDateTime date(base.date(), base.time(), QTimeZone(offset));
    if (!date.isValid()) return std::nullopt;
    return date;
}

// A coarse type used to compare a stored value with an imported one. Other has two meanings: from
// kindOf() it is a type that cannot be stored, while in the catalogue table it marks a key that
// takes either a number or text. Code that handles Other must know which of the two sources it
// came from.
enum class ValueKind { None, Boolean, Number, String, Array, Dictionary, Data, Date, Other };

// Integer and floating types share one kind, so a setting stored as an int still matches a JSON
// number that was parsed as a double. Boolean stays separate, so an imported 1 does not match a
// stored true. A key missing from a map yields an invalid variant and therefore None, which the
// import plan relies on to detect settings without a value.
ValueKind kindOf(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr: return ValueKind::None;
        case QMetaType::Bool: return ValueKind::Boolean;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float: return ValueKind::Number;
        case QMetaType::QString: return ValueKind::String;
        case QMetaType::QVariantList:
        case QMetaType::QStringList: return ValueKind::Array;
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash: return ValueKind::Dictionary;
        case QMetaType::QByteArray: return ValueKind::Data;
        case QMetaType::QDateTime: return ValueKind::Date;
        default: return ValueKind::Other;
    }
}

QString kindName(ValueKind kind) {
    switch (kind) {
        case ValueKind::None: return QStringLiteral("none");
        case ValueKind::Boolean: return QStringLiteral("Boolean");
        case ValueKind::Number: return QStringLiteral("Number");
        case ValueKind::String: return QStringLiteral("String");
        case ValueKind::Array: return QStringLiteral("Array");
        case ValueKind::Dictionary: return QStringLiteral("Dictionary");
        case ValueKind::Data: return QStringLiteral("Data");
        case ValueKind::Date: return QStringLiteral("Date");
        case ValueKind::Other: break;
    }
    return QStringLiteral("Other");
}

// Text a property list (XML 1.0) can hold: no NUL or other C0 controls but tab and line
// ends, no non-characters, no unpaired surrogates.
bool isStorableText(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') return false;
        if (c == 0xFFFE || c == 0xFFFF) return false;
        // A character outside the basic plane takes two units, for example D83D DE00. The high
        // half must be followed by a low half, and the extra increment steps over it, so the
        // branch below sees only low halves that stand alone.
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= text.size() || !QChar::isLowSurrogate(text[i + 1].unicode())) return false;
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            return false;
        }
    }
    return true;
}

// Recurses through lists and maps, and one unfit element at any depth rejects the whole value. Map
// keys are held to the same text rule as strings. Empty containers pass.
bool isStorableValue(const QVariant& v) {
    switch (kindOf(v)) {
        case ValueKind::None:
        case ValueKind::Other: return false;
        // Infinity and NaN are refused. This test runs before the slider range check in the import
        // plan, where a NaN would slip through because both of its comparisons are false.
        case ValueKind::Number: return std::isfinite(v.toDouble());
        case ValueKind::String: return isStorableText(v.toString());
        case ValueKind::Array:
            for (const QVariant& e : v.toList())
                if (!isStorableValue(e)) return false;
            return true;
        case ValueKind::Dictionary: {
            const QVariantMap map = v.toMap();
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                if (!isStorableText(it.key()) || !isStorableValue(it.value())) return false;
            return true;
        }
        // Boolean, Data and Date are left, and they have no content that needs checking here.
        default: return true;
    }
}

// Archived objects (keyed or old typed-stream archives) and image files are never decoded
// from a file that came from elsewhere.
bool isArchiveOrImage(const QByteArray& bytes) {
    // Entries that contain a NUL need their length spelled out, since the constructor would
    // otherwise stop at the NUL and a shorter prefix would match. Only the start of the data is
    // compared, so empty data matches none of them.
    static const QList<QByteArray> signatures = {
        QByteArray("bplist"),           QByteArray("\x04\x0bstreamtyped", 13), QByteArray("streamtyped"),
        QByteArray("<?xml"),            QByteArray("\x89PNG", 4),               QByteArray("\xFF\xD8\xFF", 3),
        QByteArray("GIF8"),             QByteArray("II*\x00", 4),               QByteArray("MM\x00*", 4)};
    for (const QByteArray& signature : signatures)
        if (bytes.startsWith(signature)) return true;
    return false;
}

// The kind a catalogue key holds (for keys that have no value yet).
std::optional<ValueKind> catalogueKindForKey(const QString& key) {
    // Built once, on the first call, and kept for the life of the process, so later changes to the
    // catalogue would not show up here. Since insert() replaces, a key that occurs more than once
    // takes the kind found last in catalogue order.
    static const QHash<QString, ValueKind> kinds = [] {
        QHash<QString, ValueKind> out;
        for (const VTSettingsSection& section : settingsCatalog())
            for (const VTSettingsSubsection& card : section.subsections)
                for (const VTSettingItem& item : card.items) {
                    // Keys that switch other items on, off or out of sight are settings too, and
                    // may have no control of their own. Recording them as Boolean lets them be
                    // imported before they have a value.
                    for (const auto& condition : {item.enabledWhenKey, item.secondaryEnabledWhenKey, item.hiddenWhenKey})
                        if (condition) out.insert(*condition, ValueKind::Boolean);
                    const VTSettingKind& k = item.kind;
                    const QString stored = k.storedKey();
                    switch (k.type) {
                        case VTSettingKind::checkbox: out.insert(stored, ValueKind::Boolean); break;
                        case VTSettingKind::popup:
                        case VTSettingKind::slider: out.insert(stored, ValueKind::Number); break;
                        case VTSettingKind::tokenList: out.insert(stored, ValueKind::Array); break;
                        case VTSettingKind::integerField:
                        case VTSettingKind::previewStylePopup: out.insert(stored, ValueKind::Other); break;  // number or text
                        // One control stands for two stored flags, so both real keys are entered
                        // instead of the one from storedKey().
                        case VTSettingKind::yamlHandling:
                            out.insert(QStringLiteral("removeYAMLHeaders"), ValueKind::Boolean);
                            out.insert(QStringLiteral("convertYAMLToMMD"), ValueKind::Boolean);
                            break;
                        default:
                            // Items that store nothing have an empty key and must not add an entry
                            // under it. Every kind not named above is taken to hold text.
                            if (!stored.isEmpty()) out.insert(stored, ValueKind::String);
                            break;
                    }
                }
        return out;
    }();
    const auto it = kinds.constFind(key);
    if (it == kinds.constEnd()) return std::nullopt;
    return *it;
}

// The range of a slider's key: the window never stores a value outside it.
std::optional<std::pair<double, double>> catalogueRangeForKey(const QString& key) {
    // Kept apart from the table of kinds because the range applies even when the key already has a
    // value, whereas the catalogue kind is consulted for type only when there is none. It is also
    // built once, on first use.
    static const QHash<QString, std::pair<double, double>> ranges = [] {
        QHash<QString, std::pair<double, double>> out;
        for (const VTSettingsSection& section : settingsCatalog())
            for (const VTSettingsSubsection& card : section.subsections)
                for (const VTSettingItem& item : card.items)
                    if (item.kind.type == VTSettingKind::slider)
                        out.insert(item.kind.storedKey(), {item.kind.min, item.kind.max});
        return out;
    }();
    const auto it = ranges.constFind(key);
    if (it == ranges.constEnd()) return std::nullopt;
    return *it;
}

// Used only when the key has no current value to compare with. Other accepts a number or text. An
// array must hold nothing but strings, so ["md", 3] is refused while an empty list is accepted.
bool valueFitsCatalogueKind(ValueKind expected, const QVariant& value) {
    const ValueKind kind = kindOf(value);
    if (expected == ValueKind::Other) return kind == ValueKind::Number || kind == ValueKind::String;
    if (expected == ValueKind::Array) {
        if (kind != ValueKind::Array) return false;
        for (const QVariant& e : value.toList())
            if (kindOf(e) != ValueKind::String) return false;
        return true;
    }
    return kind == expected;
}

// Shows a value in a log warning in JSON form, so lists and maps stay readable; if JSON cannot be
// made, the variant's own text is used. Text of 250 characters is cut to 200 plus the ellipsis,
// which keeps a large imported value from flooding the log.
QString shortText(const QVariant& value) {
    const auto bytes = platform::json::generate(value);
    QString text = bytes ? QString::fromUtf8(*bytes.value) : value.toString();
    if (text.size() > 200) text = text.left(200) + QStringLiteral("\u2026");
    return text;
}

// The order of the buttons matters to callers: an answer is compared with kAlertFirstButtonReturn,
// so the confirming button has to come first. Without a list the alert has a single OK.
VTAlertRequest alert(const QString& message, const QString& informative, VTAlertRequest::Style style,
                     QStringList buttons = {QStringLiteral("OK")}) {
    VTAlertRequest r;
    r.messageText = message;
    r.informativeText = informative;
    r.style = style;
    r.buttons = std::move(buttons);
    return r;
}

void runAlert(const VTAlertRequest& request) {
    VTSharedAccessPrompter()->runAlert(request, nullptr);
}

// Only reports; it does not stop the import. Each caller has to return right after it.
void importFailed(const QString& informative) {
    runAlert(alert(QStringLiteral("Import Failed"), informative, VTAlertRequest::Style::Critical));
}

}  // namespace

// ---------------------------------------------------------------------------------------------

bool VTPreferenceKeyIsExportable(const QString& key) {
    // One rule for both directions: the export leaves these keys out, and the import plan ignores
    // them if a file contains them anyway. A new key that must stay on this machine therefore
    // needs only an entry in privateKeys().
    return !isFrameworkKey(key) && !isPrivateKey(key);
}

// These keys are exported like others; the set matters on import, where they are skipped unless
// the user ticks the box. A new setting that holds a command, a path to run or a host belongs
// here, or it will be imported without being named in the confirmation.
const QSet<QString>& VTPreferenceKeysNamingPrograms() {
    static const QSet<QString> keys = {
        QStringLiteral("customMarkdownProcessor"), QStringLiteral("customProcessorArguments"),
        QStringLiteral("customPreprocessor"),      QStringLiteral("customPreprocessorArguments"),
        QStringLiteral("externalEditorURL"),       QStringLiteral("externalImageEditorURL"),
        QStringLiteral("externalMarkupEditorURL"), QStringLiteral("ostrelLibraryPath"),
        QStringLiteral("hasMigratedToVTTessary"),
        // Script sources, the paths a page may write to, and answers to questions.
        QStringLiteral("localJS"),                 QStringLiteral("mathJaxCDNBase"),
        QStringLiteral("allowURLScriptCommands"),  QStringLiteral("taskCheckboxEditAllowedPaths"),
        QStringLiteral("openFileInFinderWithoutAsking"),
        // The hosts documents are published to and accounts are signed in at.
        QStringLiteral("VTShareServiceHost"),      QStringLiteral("VTShareAllowedAPIHosts")};
    return keys;
}

// Recurses so that nested values are converted as well. Elements without a value are left out
// instead of being written as null, so a list of 1, nothing, 2 comes out as [1, 2] and later
// positions shift.
QVariant VTJSONValueForPreferenceValue(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash: {
            QVariantMap out;
            const QVariantMap map = value.toMap();
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                const QVariant converted = VTJSONValueForPreferenceValue(it.value());
                if (converted.isValid()) out.insert(it.key(), converted);
            }
            return out;
        }
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            QVariantList out;
            for (const QVariant& element : value.toList()) {
                const QVariant converted = VTJSONValueForPreferenceValue(element);
                if (converted.isValid()) out.append(converted);
            }
            return out;
        }
        // The text carries no sign that it was data. On import it is decoded again only if the
        // key's current value is Data, so a key without a current value cannot get its bytes back
        // from the file.
        case QMetaType::QByteArray: return QString::fromLatin1(value.toByteArray().toBase64());
        case QMetaType::QDateTime: return dateText(value.toDateTime());
        // Colours in other models are first converted to RGB so that the four components mean what
        // the text says. Each is scaled and rounded: 0.5 gives 127.5, then 128, written as 80. Two
        // digits per component make nine characters in all, the length that
        // VTColorUnarchiveTransformer reads with alpha last.
        case QMetaType::QColor: {
            const QColor c = value.value<QColor>().toRgb();
            auto component = [](float f) { return long(std::lround(float(f * 255.0))); };
            return QString::asprintf("#%02lX%02lX%02lX%02lX", component(c.redF()), component(c.greenF()),
                                     component(c.blueF()), component(c.alphaF()));
        }
        case QMetaType::Bool:
        case QMetaType::QString: return value;
        case QMetaType::UnknownType:
        case QMetaType::Nullptr: return QVariant();
        // The remaining numeric types pass unchanged and stay JSON numbers; any other type is
        // reduced to its text form.
        default:
            if (kindOf(value) == ValueKind::Number) return value;
            return value.toString();
    }
}

// The map iterates in key order, so the names appear sorted in the confirmation however the file
// arranged them.
QStringList VTPreferencesProgramKeysInFile(const QVariantMap& file) {
    QStringList keys;
    for (auto it = file.cbegin(); it != file.cend(); ++it)
        if (VTPreferenceKeysNamingPrograms().contains(it.key())) keys.append(it.key());
    return keys;
}

// The share of the file's keys that the defaults already know: 3 of 4 gives 0.75. An empty file
// returns 1, which avoids dividing by zero and lets it pass the importer's test with nothing to
// write.
double VTPreferencesKnownKeyShare(const QVariantMap& file) {
    if (file.isEmpty()) return 1;
    const QVariantMap current = defaults().dictionaryRepresentation();
    qsizetype known = 0;
    for (auto it = file.cbegin(); it != file.cend(); ++it)
        if (current.contains(it.key())) ++known;
    return double(known) / double(file.size());
}

// Decides what an import would do without changing any setting; the caller logs the warnings and
// performs the writes. Each key ends as one write, one warning, or, for framework and private
// keys, nothing at all. The checks run in a fixed order, and later ones rely on what earlier ones
// ruled out. The key's current value decides the expected type, with the catalogue as fallback.
VTPreferencesImportPlan VTPlanPreferencesImport(const QVariantMap& file, const QSet<QString>& tickedProgramKeys) {
    VTPreferencesImportPlan plan;
    const QVariantMap current = defaults().dictionaryRepresentation();
    for (auto it = file.cbegin(); it != file.cend(); ++it) {
        const QString& key = it.key();
        const QVariant& value = it.value();
        if (!VTPreferenceKeyIsExportable(key)) continue;
        if (!AppPrefsWindowController::shouldImportPreferenceValue(value, key)) {
            plan.warnings << QStringLiteral("Skipped imported %1 = %2 (keeping current value)").arg(key, shortText(value));
            continue;
        }
        if (VTPreferenceKeysNamingPrograms().contains(key) && !tickedProgramKeys.contains(key)) {
            plan.warnings << QStringLiteral("Skipped key %1: names a program or path and was not chosen").arg(key);
            continue;
        }
        const QVariant existing = current.value(key);
        const ValueKind existingKind = kindOf(existing);
        const auto catalogueKind = catalogueKindForKey(key);
        // Past this point a key without a current value is certain to have a catalogue kind. The
        // dereference of catalogueKind further down depends on that.
        if (existingKind == ValueKind::None && !catalogueKind) {
            plan.warnings << QStringLiteral("Skipped key %1: not a setting of this application").arg(key);
            continue;
        }
        if (!isStorableValue(value)) {
            plan.warnings << QStringLiteral("Skipped key %1: the value cannot be stored").arg(key);
            continue;
        }
        const ValueKind importedKind = kindOf(value);
        // Both ends of the range are allowed: with 0 to 1, the value 1 is taken and 1.01 is
        // skipped. The value is skipped, not clamped, so the current setting stays. Values that
        // are not numbers pass on to the steps below.
        if (const auto range = catalogueRangeForKey(key); range && importedKind == ValueKind::Number &&
                                                          (value.toDouble() < range->first || value.toDouble() > range->second)) {
            plan.warnings << QStringLiteral("Skipped key %1: %2 is outside %3 to %4")
                                 .arg(key, shortText(value), QString::number(range->first), QString::number(range->second));
            continue;
        }
        // JSON has no date type, so the end of the key's name is the only hint that text may be a
        // date. Text that parses is stored as a date, and other text is kept as it is. This has to
        // come before the type comparison, since a stored Date never equals an imported String.
        if (key.endsWith(QLatin1String("Date")) || key.endsWith(QLatin1String("date"))) {
            if (importedKind == ValueKind::String) {
                const auto date = parseDateText(value.toString());
                plan.writes.append({key, date ? QVariant(*date) : value});
            } else {
                plan.writes.append({key, value});
            }
            continue;
        }
        if (existingKind == ValueKind::Data) {
            if (importedKind != ValueKind::String) {
                plan.warnings << QStringLiteral("Skipped key %1: type mismatch for NSData").arg(key);
                continue;
            }
            // By default Qt skips characters that are not Base64; with this option they make
            // decoding fail, so damaged text is reported instead of stored as different bytes.
            // Characters beyond Latin-1 turn into "?" first, which is not Base64 either.
            const auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                                QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded) {
                plan.warnings << QStringLiteral("Skipped key %1: could not convert string to NSData").arg(key);
                continue;
            }
            // The test needs the decoded bytes, because the signatures do not appear in the Base64
            // text.
            if (isArchiveOrImage(*decoded)) {
                plan.warnings << QStringLiteral("Skipped key %1: archived or image data is not imported").arg(key);
                continue;
            }
            plan.writes.append({key, *decoded});
            continue;
        }
        if (existingKind == ValueKind::String) {
            if (importedKind != ValueKind::String) {
                plan.warnings << QStringLiteral("Skipped key %1: type mismatch for NSString").arg(key);
                continue;
            }
            plan.writes.append({key, value});
            continue;
        }
        if (existingKind == ValueKind::None) {
            if (!valueFitsCatalogueKind(*catalogueKind, value)) {
                // In the catalogue Other means a number or text, so the warning says "Number"
                // instead of the unhelpful "Other".
                plan.warnings << QStringLiteral("Skipped key %1: type mismatch (existing: %2, imported: %3)")
                                     .arg(key, kindName(*catalogueKind == ValueKind::Other ? ValueKind::Number : *catalogueKind),
                                          kindName(importedKind));
                continue;
            }
            plan.writes.append({key, value});
            continue;
        }
        // Only the outer kind is compared: a list replaces a list whatever its elements are. A
        // stored true against an imported 1 falls through to the warning as Boolean and Number.
        if (existingKind == importedKind) {
            plan.writes.append({key, value});
            continue;
        }
        plan.warnings << QStringLiteral("Skipped key %1: type mismatch (existing: %2, imported: %3)")
                             .arg(key, kindName(existingKind), kindName(importedKind));
    }
    return plan;
}

// ---------------------------------------------------------------------------------------------

QString AppPrefsWindowController::exportedPreferencesFileName() {
    return QStringLiteral("VantryPreferences.vantryprefs");
}

// Looks at the name only, not at whether the file exists. The suffix is what follows the last dot,
// so "My.VANTRYPREFS" matches and "my.vantryprefs.json" does not.
bool AppPrefsWindowController::isVantryPreferencesFileURL(const QUrl& url) {
    return url.isLocalFile() &&
           QFileInfo(url.toLocalFile()).suffix().compare(QLatin1String("vantryprefs"), Qt::CaseInsensitive) == 0;
}

// Refuses one case, the number that stands for no preview style, so that the user's current style
// is kept. The whole-number comparison comes first because toLongLong() drops the fraction, and a
// value such as 3.5 must not be mistaken for tag 3. Text values pass.
bool AppPrefsWindowController::shouldImportPreferenceValue(const QVariant& value, const QString& key) {
    if (key != QLatin1String("defaultPreviewStyle")) return true;
    return !(kindOf(value) == ValueKind::Number && value.toDouble() == double(value.toLongLong()) &&
             VTStyleManager::isPreviewStyleNoneTag(value.toLongLong()));
}

void AppPrefsWindowController::importPreferencesFromExternalURL(const QUrl& url) {
    if (url.isEmpty()) return;
    const VTSettingsEnvironment& env = VTSettingsEnv();
    const QString page = QStringLiteral("Advanced");
    // The settings page is brought up before the import starts its alerts. Each callback is tested
    // before it is called, and if none is set the import still goes ahead.
    if (env.settingsWindowIsVisible && env.settingsWindowIsVisible()) {
        if (env.showSectionPage) env.showSectionPage(page);
    } else if (env.presentWithSectionPage) {
        env.presentWithSectionPage(page);
    }
    sharedPrefsWindowController().importPreferencesFromURL(url);
}

// Filters by key first and converts afterwards, so private values never enter the JSON. Only
// top-level keys are filtered. The error is filled in only on failure, and the caller may pass
// null for it.
std::optional<QByteArray> AppPrefsWindowController::exportedPreferencesJSONData(VTError* error) const {
    QVariantMap kept;
    const QVariantMap all = defaults().dictionaryRepresentation();
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        if (VTPreferenceKeyIsExportable(it.key())) kept.insert(it.key(), it.value());
    auto bytes = platform::json::generate(VTJSONValueForPreferenceValue(kept), platform::json::Format::Pretty);
    if (!bytes) {
        if (error) *error = bytes.error;
        return std::nullopt;
    }
    return *bytes.value;
}

void AppPrefsWindowController::exportPreferences() {
    const QString title = QStringLiteral("Export Preferences");
    const QString message = QStringLiteral("Choose where to save your preferences file:");
    std::optional<QString> path;
    // An environment that supplies its own panel replaces the Qt dialog. The dialog reports
    // cancelling as an empty string, so both routes end in the same test below, and cancelling
    // does nothing and shows no alert.
    if (const auto& panel = VTSettingsEnv().runSavePanel) {
        path = panel(title, message, exportedPreferencesFileName(), QStringLiteral("vantryprefs"));
    } else {
        const QString chosen = QFileDialog::getSaveFileName(nullptr, title, exportedPreferencesFileName(),
                                                            QStringLiteral("Vantry preferences (*.vantryprefs)"));
        if (!chosen.isEmpty()) path = chosen;
    }
    if (path && !path->isEmpty()) exportPreferencesToURL(QUrl::fromLocalFile(*path));
}

void AppPrefsWindowController::exportPreferencesToURL(const QUrl& url) {
    VTError error;
    const auto bytes = exportedPreferencesJSONData(&error);
    if (!bytes) {
        runAlert(alert(QStringLiteral("Export Failed"), QStringLiteral("Failed to create JSON: %1").arg(error.message),
                       VTAlertRequest::Style::Critical));
        return;
    }
    // The conditions are evaluated left to right, so commit() is reached only once the file has
    // opened and accepted the full number of bytes. A URL that is not local has an empty path and
    // fails before anything is opened.
    platform::SaveFile file(url.toLocalFile());
    const bool written = !url.toLocalFile().isEmpty() && file.open(QIODevice::WriteOnly) &&
                         file.write(*bytes) == bytes->size() && file.commit();
    if (!written) {
        runAlert(alert(QStringLiteral("Export Failed"), QStringLiteral("Failed to write preferences file."),
                       VTAlertRequest::Style::Critical));
        return;
    }
    runAlert(alert(QStringLiteral("Export Successful"),
                   QStringLiteral("Preferences exported to:\n%1").arg(url.toLocalFile()),
                   VTAlertRequest::Style::Informational));
}

void AppPrefsWindowController::importPreferences() {
    VTOpenPanelRequest request;
    request.title = QStringLiteral("Import Preferences");
    request.message = QStringLiteral("Choose a preferences file to import:");
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.allowsMultipleSelection = false;
    // Folders stay enabled so that the user can move through them, although canChooseDirectories
    // prevents one from being the result.
    request.shouldEnableURL = [](const QUrl& url) {
        return QFileInfo(url.toLocalFile()).isDir() || isVantryPreferencesFileURL(url);
    };
    const VTOpenPanelResult result = VTSharedAccessPrompter()->runOpenPanel(request);
    if (result.chosen && !result.urls.isEmpty()) importPreferencesFromURL(result.urls.first());
}

// Runs in stages: read, check, confirm, plan, write, save. Each stage before the writes can end
// the import with the settings untouched, and a failed save is undone at the end. Keep new checks
// ahead of the first setObject() call.
void AppPrefsWindowController::importPreferencesFromURL(const QUrl& url) {
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly)) {
        importFailed(QStringLiteral("Failed to read file: %1").arg(file.errorString()));
        return;
    }
    // Checked before reading, so an oversized file is refused without loading it. The shift turns
    // bytes into units of 1048576 for the message; 8388608 would show as 8.
    if (file.size() > kVTPreferencesFileMaxBytes) {
        importFailed(QStringLiteral("Failed to read file: %1")
                         .arg(QStringLiteral("The file is larger than %1 MB.").arg(kVTPreferencesFileMaxBytes >> 20)));
        return;
    }
    const QByteArray bytes = platform::readAtMost(file, kVTPreferencesFileMaxBytes + 1);
    // A read that fails part way can still have returned some bytes. Testing here reports the read
    // error instead of a misleading complaint about the JSON.
    if (file.error() != QFileDevice::NoError) {
        importFailed(QStringLiteral("Failed to read file: %1").arg(file.errorString()));
        return;
    }
    const auto parsed = platform::json::parse(bytes);
    if (!parsed || parsed.value->typeId() != QMetaType::QVariantMap) {
        importFailed(QStringLiteral("Invalid JSON format in preferences file."));
        return;
    }
    const QVariantMap members = parsed.value->toMap();
    // Exactly half is enough: 2 known keys of 4 pass, while 1 of 3 is refused. This catches JSON
    // files that belong to something else before the user is asked to confirm.
    if (VTPreferencesKnownKeyShare(members) < 0.5) {
        importFailed(QStringLiteral("The selected file does not appear to be a valid Vantry preferences file."));
        return;
    }

    // Keys that name programs or paths are listed in the confirmation and taken only when the
    // user ticks the box, which starts unticked.
    const QStringList programKeys = VTPreferencesProgramKeysInFile(members);
    VTAlertRequest confirm =
        alert(QStringLiteral("Import Preferences"),
              QStringLiteral("Importing preferences will overwrite your current settings. Continue?"),
              VTAlertRequest::Style::Warning, {QStringLiteral("Import"), QStringLiteral("Cancel")});
    QSet<QString> ticked;
    int answer = 0;
    if (programKeys.isEmpty()) {
        answer = VTSharedAccessPrompter()->runAlert(confirm, nullptr);
    } else {
        confirm.informativeText +=
            QStringLiteral("\n\nThese settings name programs or paths: %1.").arg(programKeys.join(QStringLiteral(", ")));
        confirm.suppressionButtonTitle = QStringLiteral("Also import the settings that name programs or paths");
        confirm.suppressionButtonChecked = false;
        bool includePrograms = false;
        answer = VTSharedAccessPrompter()->runAlertWithSuppression(confirm, nullptr, &includePrograms);
        // The box covers all the listed keys or none. If it stays unticked the set is empty, and
        // the plan skips each of them with a warning.
        if (includePrograms) ticked = QSet<QString>(programKeys.begin(), programKeys.end());
    }
    // Any answer but the first button, Import, ends here without a message, and nothing has been
    // written yet.
    if (answer != kAlertFirstButtonReturn) return;

    const VTPreferencesImportPlan plan = VTPlanPreferencesImport(members, ticked);
    for (const QString& warning : plan.warnings) DDLogWarn(warning);
    auto& d = defaults();
    // What the settings were, to put back when the import cannot be saved whole.
    const QVariantMap before = d.persistentDomain();
    bool processorImported = false;
    for (const auto& [key, value] : plan.writes) {
        // A refused value costs only its own key; the loop logs it and continues with the rest.
        if (!d.setObject(value, key)) DDLogWarn(QStringLiteral("Skipped key %1: the value cannot be stored").arg(key));
        processorImported = processorImported || key == QLatin1String("defaultProcessor");
    }
    // The derived processor flags follow the imported processor.
    if (processorImported) VTStoreDefaultProcessorFlags(d.stringForKey(QStringLiteral("defaultProcessor")), d);
    // This map is a copy, so removing keys from the defaults does not disturb the loop.
    const QVariantMap after = d.dictionaryRepresentation();
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (it.key().startsWith(QLatin1String("SU")) || it.key().startsWith(QLatin1String("SSU"))) {
            DDLogDebug(QStringLiteral("Removing framework key after import: %1").arg(it.key()));
            d.removeObjectForKey(it.key());
        }
    }
    if (!d.synchronize()) {
        // The settings file still holds the old settings: the ones in use go back to them, so
        // that a later save does not finish an import the user was told had failed.
        const QVariantMap now = d.persistentDomain();
        // Two passes restore the snapshot. With {a: 1, b: 2} before and {a: 5, c: 3} now, the
        // first pass removes c and the second puts a back to 1 and b to 2, since a missing key
        // compares as an invalid value. Because whole domains are compared, the derived flags and
        // the removed framework keys are covered as well.
        for (auto it = now.cbegin(); it != now.cend(); ++it)
            if (!before.contains(it.key())) d.removeObjectForKey(it.key());
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            if (now.value(it.key()) != it.value()) d.setObject(it.value(), it.key());
        importFailed(QStringLiteral("The preferences were read, but the settings file %1 could not be written. "
                                    "Nothing was imported; your settings are as they were.")
                         .arg(d.filePath()));
        return;
    }
    // Reached only after the save succeeded. The notification is posted before the alert is run,
    // so it does not wait for the user to dismiss the message.
    setIsDirty(true);
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("preferencesUpdatedNotification"));
    runAlert(alert(QStringLiteral("Import Successful"),
                   QStringLiteral("Preferences have been imported successfully. You may need to restart Vantry for "
                                  "some changes to take effect."),
                   VTAlertRequest::Style::Informational));
}
