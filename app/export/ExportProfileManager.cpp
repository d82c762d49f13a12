/*
 * Keeps named dictionaries of export settings in memory and mirrors them to one property-list
 * file, with one name marked as current. Settings flow from the user defaults through
 * currentExportPreferences() and normalization into a profile, and back through
 * filteredPreferencesFromProfileData() and applyPreferences(). A change notification from the
 * defaults leads to auto-save, which stores the settings in the current profile if they differ
 * from it. m_applying and the suspension count hold auto-save back, so a profile being applied is
 * not captured halfway. Editing methods resolve an existing profile's name through
 * storedNameForProfile() and then rewrite the whole file.
 */
#include "app/export/ExportProfileManager.h"

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <exception>

#include "platform/core/Log.h"
#include "platform/core/PropertyList.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/SharedInstance.h"

namespace {

using platform::defaults;

VTError profileError(int code, const QString& message) {
    return VTError(QString::fromLatin1(ExportProfileManager::kErrorDomain), code, message);
}

bool fail(VTError* error, int code, const QString& message) {
    if (error) *error = profileError(code, message);
    return false;
}

// Another platform's keyed archive (a binary property list written by NSKeyedArchiver) means
// nothing here.
bool isForeignKeyedArchive(const QByteArray& data) {
    // Both tests are needed: a plain binary property list has the header without the archiver
    // names, and other data may mention a name without the header. Both of those are kept.
    return data.startsWith("bplist00") &&
           (data.contains("NSKeyedArchiver") || data.contains("$archiver"));
}

}  // namespace

ExportProfileManager& ExportProfileManager::sharedManager() {
    // The lambda stands inside a member function, so it may call the private constructor.
    return platform::sharedInstance<ExportProfileManager>([] { return new ExportProfileManager(); });
}

// The order matters: the Default check looks at the loaded map, and the current name is settled
// once Default exists. The observer comes last, so no change notification reaches a half-built
// manager. No profile is applied here; the settings stay as the user left them.
ExportProfileManager::ExportProfileManager() {
    loadProfilesFromDisk();
    setupDefaultProfileIfNeeded();
    initializeCurrentProfileWithoutApplying();
    m_observer = platform::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(platform::kUserDefaultsDidChangeNotification),
        [this](const platform::Notification&) { handleUserDefaultsDidChange(); });
}

ExportProfileManager::~ExportProfileManager() {
    // The observer's lambda holds this, so it must not outlive the manager.
    if (m_observer) platform::NotificationCenter::defaultCenter().removeObserver(m_observer);
}

// Defines which settings belong to a profile; applying, saving and comparing all run over this
// list. A key added here is missing from profiles stored earlier, so applying such a profile
// removes that setting, and comparing it reports a change as soon as the setting has a value.
const QStringList& ExportProfileManager::exportPreferenceKeys() {
    static const QStringList keys = {
        "autoHyphenate", "fixWidows", "noSmartyPants", "footnoteBrackets",
        "outlineModeDefaultAPA", "codeIsPoetry", "codeCanWrap", "alwaysWrapCode", "detectRTL",
        "defaultPreviewStyle", "syntaxHighlight", "includeMathJax", "defaultMathJaxConfig",
        "includeKatex", "mathNumberEquations", "mathNumberEquationsSide",
        "mathNumberEquationsAMSOnly", "includeMermaid", "criticExportType",
        "printHeaderTopLeft", "printHeaderTopCenter", "printHeaderTopRight",
        "printHeaderBottomLeft", "printHeaderBottomCenter", "printHeaderBottomRight",
        "headerFooterDateFormat", "headerFooterTimeFormat", "printTOC", "breakAfterTOC",
        "toctype1", "toctype2", "toctype3", "toctype4", "toctype5", "toctype6",
        "suppressPrintLinks", "hrefAfterLinkTextforPrint", "hrIsPageBreak",
        "embedImagesInHTMLCopy", "printBackgrounds", "exportShowComments", "fixOrphans",
        "useFirstH1AsPrintTitle", "h1IsPageBreak", "firstH1IsPageBreak", "h2IsPageBreak",
        "breakBeforeFootnotes", "footnotesAtPageBottom", "overrideBaseFontSize",
        "defaultPrintFontSize", "topPrintMargin", "leftPrintMargin", "rightPrintMargin",
        "bottomPrintMargin", "headerFooterFont", "headerFooterFontSize", "headerFooterFontColor",
        "headerFooterLogo", "printHeaderFirstPage", "printFooterFirstPage", "pageNumberOffset",
        "printBorderBelowHeader", "printBorderAboveFooter", "pdfAuthor", "printPageSize",
        "printCustomPageWidth", "printCustomPageHeight", "includeHeadersAndFootersInExport",
        "continuousPDFOutputWidth", "continuousPDFUseCurrentWindow",
        "includeSyntaxHighlightInExport", "includeMathJaxInExport", "embedImagesInExport",
        "includePreviewTemplateInOutput", "previewTemplateToInclude", "includeKatexInExport",
        "lastSelectedDOCXStyle", "docxAddBlankLines", "wrapMarkdown", "wrapMarkdownWidth",
        "exportMarkdownLinksInline", "epubAuthor"};
    return keys;
}

// Extra settings recorded when the Default profile is generated. They are not applied, since
// applyPreferences() walks exportPreferenceKeys(), and a later save into the profile leaves them
// as first recorded.
const QStringList& ExportProfileManager::defaultSnapshotKeys() {
    static const QStringList keys = {
        "lastExportFormat", "copyImagesToFolder", "shouldLoadCritic", "shouldDetectCritic",
        "minimalJavaScript", "shouldCheckSpelling", "shouldCheckGrammar",
        "showPageBreaksInPreview", "analyzeReadability", "useSystemFindPasteboard",
        "syntaxHighlightOnlyLang", "syntaxLineNumbers", "processorRules", "defaultProcessor",
        "isMultiMarkdownDefault"};
    return keys;
}

QString ExportProfileManager::profilesFilePath() {
    const QString folder = platform::supportFolder();
    QDir().mkpath(folder);  // a failure shows later as a failed write, which is not reported
    return folder + QLatin1Char('/') + QLatin1String(kFileName);
}

// ---- values ----

bool ExportProfileManager::isPropertyListSafeObject(const QVariant& value) {
    // The switch looks at the type actually held, not at what it could convert to, so a QColor is
    // refused here although it has a text form.
    switch (value.metaType().id()) {
        case QMetaType::QString:
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::QDateTime:
            return true;
        case QMetaType::QByteArray:
            return !isForeignKeyedArchive(value.toByteArray());
        case QMetaType::QVariantList:
            // One unsuitable element refuses the whole list, at any depth: a list of 1 and a
            // QColor gives false. An empty list passes.
            for (const QVariant& element : value.toList())
                if (!isPropertyListSafeObject(element)) return false;
            return true;
        case QMetaType::QVariantMap: {
            const QVariantMap map = value.toMap();
            // Map keys are strings by type, so only the values need checking.
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                if (!isPropertyListSafeObject(it.value())) return false;
            return true;
        }
        default:
            return false;
    }
}

QVariant ExportProfileManager::userDefaultsSafeValueFromProfileValue(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return {};
    // Colours must be handled before the property-list test, which would refuse them.
    if (value.metaType().id() == QMetaType::QColor) {
        const QColor color = value.value<QColor>();
        if (!color.isValid()) return {};
        // Alpha is appended by hand because Qt's own HexArgb form puts it first. Red with alpha
        // 128 becomes "#FF000080", and alpha 5 is padded to "05"; an opaque red is just "#FF0000".
        return color.alpha() == 255 ? color.name(QColor::HexRgb).toUpper()
                                    : (color.name(QColor::HexRgb) +
                                       QStringLiteral("%1").arg(color.alpha(), 2, 16,
                                                                QLatin1Char('0')))
                                          .toUpper();
    }
    if (isPropertyListSafeObject(value)) return value;
    return {};
}

QVariantMap ExportProfileManager::normalizedPreferencesDictionary(const QVariantMap& preferences) {
    QVariantMap result;
    for (auto it = preferences.cbegin(); it != preferences.cend(); ++it) {
        const QVariant safe = userDefaultsSafeValueFromProfileValue(it.value());
        // An unusable value loses its key instead of being stored as null. In a profile, a missing
        // key means "not set", and applyPreferences() then removes the setting.
        if (safe.isNull()) {
            DDLogWarn(QStringLiteral("Skipping non-property-list export preference value for key %1")
                          .arg(it.key()));
            continue;
        }
        result.insert(it.key(), safe);
    }
    return result;
}

// Reads the raw values and leaves unset keys out. The result can still hold types the file cannot
// take, so callers normalize it before storing or comparing.
QVariantMap ExportProfileManager::currentExportPreferences() const {
    QVariantMap result;
    for (const QString& key : exportPreferenceKeys()) {
        const QVariant value = defaults().objectForKey(key);
        if (value.isValid() && !value.isNull()) result.insert(key, value);
    }
    return result;
}

// Leaves out what a profile holds besides export settings, such as its description and the
// defaultSnapshotKeys() values.
QVariantMap ExportProfileManager::filteredPreferencesFromProfileData(const QVariantMap& data) {
    QVariantMap result;
    for (const QString& key : exportPreferenceKeys())
        if (data.contains(key)) result.insert(key, data.value(key));
    return result;
}

// Replaces the export settings rather than merging into them: a map with only "printTOC" sets that
// one and removes every other key of the list, so nothing of the previous profile shows through.
void ExportProfileManager::applyPreferences(const QVariantMap& preferences) {
    const QVariantMap normalized = normalizedPreferencesDictionary(preferences);
    // Each write below can raise the defaults' change notification. Without the flag, auto-save
    // would store a half-applied mixture in the current profile.
    m_applying = true;
    for (const QString& key : exportPreferenceKeys()) {
        // The try block is inside the loop, so a key that throws a standard exception is logged,
        // the remaining keys are still applied and the flag is still cleared.
        try {
            if (normalized.contains(key)) {
                if (!defaults().setObject(normalized.value(key), key))
                    DDLogError(QStringLiteral("Failed to apply export preference '%1': %2")
                                   .arg(key, QStringLiteral("not a property-list value")));
            } else {
                defaults().removeObjectForKey(key);
            }
        } catch (const std::exception& e) {
            DDLogError(QStringLiteral("Failed to apply export preference '%1': %2")
                           .arg(key, QString::fromUtf8(e.what())));
        }
    }
    // Synchronizing comes before the flag is cleared, so a notification delivered during it is
    // ignored too.
    defaults().synchronize();
    m_applying = false;
}

// ---- profiles ----

bool ExportProfileManager::profileExistsWithName(const QString& name) const {
    return !storedNameForProfile(name).isNull();
}

// The exact spelling wins; otherwise the first key in map order that matches in lower case is
// returned, so "DEFAULT" finds "Default". Callers test the result with isNull(), and an empty name
// is never found.
QString ExportProfileManager::storedNameForProfile(const QString& name) const {
    if (name.isEmpty()) return {};
    if (m_profiles.contains(name)) return name;
    const QString lower = name.toLower();
    for (auto it = m_profiles.cbegin(); it != m_profiles.cend(); ++it)
        if (it.key().toLower() == lower) return it.key();
    return {};
}

// Captures the settings as they are now under a new name. The current profile does not change, so
// later edits still go to the old one until the new profile is loaded or activated.
bool ExportProfileManager::createProfileWithName(const QString& name, VTError* error) {
    if (name.isEmpty()) return fail(error, 1, QStringLiteral("Profile name cannot be empty"));
    if (profileExistsWithName(name))
        return fail(error, 2, QStringLiteral("Profile '%1' already exists").arg(name));
    m_profiles.insert(name, normalizedPreferencesDictionary(currentExportPreferences()));
    saveProfilesToDisk();
    return true;
}

bool ExportProfileManager::deleteProfileWithName(const QString& requested, VTError* error) {
    const QString name = storedNameForProfile(requested);
    if (name.isNull())
        return fail(error, 3, QStringLiteral("Profile '%1' does not exist").arg(requested));
    // Compares the stored spelling, so a request to delete "default" is refused as well.
    if (name == QLatin1String(kDefaultProfileName))
        return fail(error, 4, QStringLiteral("Cannot delete the default profile"));
    const bool wasCurrent = name == currentProfileName();
    // Removed before the switch, because setCurrentProfileName() writes the file itself and must
    // not write the deleted profile again. The save below covers the case where the profile was
    // not current.
    m_profiles.remove(name);
    if (wasCurrent) setCurrentProfileName(QString::fromLatin1(kDefaultProfileName));
    saveProfilesToDisk();
    return true;
}

bool ExportProfileManager::renameProfile(const QString& requested, const QString& newName,
                                         VTError* error) {
    const QString oldName = storedNameForProfile(requested);
    if (oldName.isNull())
        return fail(error, 5, QStringLiteral("Profile '%1' does not exist").arg(requested));
    if (profileExistsWithName(newName))
        return fail(error, 6, QStringLiteral("Profile '%1' already exists").arg(newName));
    const bool wasCurrent = oldName == currentProfileName();
    // value() returns a copy, so the data, description included, is stored under the new name
    // before the old entry goes.
    m_profiles.insert(newName, m_profiles.value(oldName));
    m_profiles.remove(oldName);
    // Set directly instead of through setCurrentProfileName(), so that the new entry and the new
    // current name reach the file in the single save below.
    if (wasCurrent) m_profileName = newName;
    saveProfilesToDisk();
    return true;
}

bool ExportProfileManager::duplicateProfile(const QString& requested, const QString& newName,
                                            VTError* error) {
    const QString source = storedNameForProfile(requested);
    if (source.isNull())
        return fail(error, 9, QStringLiteral("Source profile '%1' does not exist").arg(requested));
    if (profileExistsWithName(newName))
        return fail(error, 10, QStringLiteral("Profile '%1' already exists").arg(newName));
    // Copies the stored profile, not the settings in force, and so takes over the description and
    // the snapshot keys too. The copy does not become current.
    m_profiles.insert(newName, normalizedPreferencesDictionary(m_profiles.value(source).toMap()));
    saveProfilesToDisk();
    return true;
}

bool ExportProfileManager::saveCurrentPreferencesToProfile(const QString& requested,
                                                           VTError* error) {
    const QString name = storedNameForProfile(requested);
    if (name.isNull())
        return fail(error, 7, QStringLiteral("Profile '%1' does not exist").arg(requested));
    // Starts from the stored dictionary, so that the description and other keys outside the export
    // list survive the save.
    QVariantMap profile = m_profiles.value(name).toMap();
    // Clears the old export values first; a setting the user has since unset would otherwise stay
    // in the profile. If "pdfAuthor" is stored but no longer set, it is gone after this.
    for (const QString& key : exportPreferenceKeys()) profile.remove(key);
    const QVariantMap current = normalizedPreferencesDictionary(currentExportPreferences());
    for (auto it = current.cbegin(); it != current.cend(); ++it) profile.insert(it.key(), it.value());
    m_profiles.insert(name, profile);
    saveProfilesToDisk();
    return true;
}

// Applies the profile, makes it current and writes the file even when it was current already;
// activateProfileWithName() writes only when the name changes.
bool ExportProfileManager::loadProfile(const QString& requested, VTError* error) {
    const QString name = storedNameForProfile(requested);
    if (name.isNull())
        return fail(error, 8, QStringLiteral("Profile '%1' does not exist").arg(requested));
    applyPreferences(filteredPreferencesFromProfileData(m_profiles.value(name).toMap()));
    m_profileName = name;
    saveProfilesToDisk();
    return true;
}

bool ExportProfileManager::activateProfileWithName(const QString& requested, VTError* error) {
    const QString name = storedNameForProfile(requested);
    if (name.isNull())
        return fail(error, 8, QStringLiteral("Profile '%1' does not exist").arg(requested));
    // The previous profile is still current while the values are written. The m_applying flag is
    // what keeps them from being saved into it before the name changes on the next line.
    applyPreferences(filteredPreferencesFromProfileData(m_profiles.value(name).toMap()));
    setCurrentProfileName(name);
    return true;
}

QString ExportProfileManager::descriptionForProfile(const QString& requested) const {
    const QString name = storedNameForProfile(requested);
    if (name.isNull()) return QString(QLatin1String(""));
    return m_profiles.value(name).toMap().value(QStringLiteral("description")).toString();
}

void ExportProfileManager::setDescriptionForProfile(const QString& description,
                                                    const QString& requested) {
    const QString name = storedNameForProfile(requested);
    if (name.isNull()) return;
    QVariantMap profile = m_profiles.value(name).toMap();
    // An empty description is stored as no key at all. The key is not an export setting, so
    // changing it does not count as an unsaved change. An unknown profile name was already ignored
    // above.
    if (description.isEmpty())
        profile.remove(QStringLiteral("description"));
    else
        profile.insert(QStringLiteral("description"), description);
    m_profiles.insert(name, profile);
    saveProfilesToDisk();
}

// Returns a copy of the whole stored dictionary, including the description and snapshot keys, not
// just export settings.
QVariantMap ExportProfileManager::preferencesForProfile(const QString& requested) const {
    const QString name = storedNameForProfile(requested);
    return name.isNull() ? QVariantMap() : m_profiles.value(name).toMap();
}

// The name returned need not have a stored profile, so callers that go on to read the profile
// check m_profiles first.
QString ExportProfileManager::currentProfileName() const {
    return m_profileName.isNull() ? QString::fromLatin1(kDefaultProfileName) : m_profileName;
}

// Records the name only: it neither checks that the profile exists nor applies its values. An
// unchanged name returns early and saves a file write.
void ExportProfileManager::setCurrentProfileName(const QString& name) {
    if (!m_profileName.isNull() && m_profileName == name) return;
    m_profileName = name;
    saveProfilesToDisk();
}

bool ExportProfileManager::hasUnsavedChangesForCurrentProfile() const {
    const QString name = currentProfileName();
    if (!m_profiles.contains(name)) return false;
    // Filtered, so that a description or snapshot key does not look like a change.
    const QVariantMap stored = filteredPreferencesFromProfileData(m_profiles.value(name).toMap());
    // Normalized like the values put into profiles; a colour setting would otherwise never equal
    // its stored text.
    const QVariantMap current = normalizedPreferencesDictionary(currentExportPreferences());
    // Equal sizes, together with each current key being found in the stored map, prove that both
    // hold the same keys, so one loop is enough.
    if (stored.size() != current.size()) return true;
    for (auto it = current.cbegin(); it != current.cend(); ++it) {
        if (!stored.contains(it.key())) return true;
        const QVariant a = it.value();
        const QVariant b = stored.value(it.key());
        if (a == b) continue;
        // Numbers read back from the file may come in another numeric type.
        bool okA = false, okB = false;
        const double da = a.toDouble(&okA), db = b.toDouble(&okB);
        // Integer 12 and double 12.0 count as equal, and so do true and 1. Text is kept out of the
        // numeric comparison, since "1.0" and "1" would otherwise pass as the same string.
        const bool numeric = a.metaType().id() != QMetaType::QString &&
                             b.metaType().id() != QMetaType::QString;
        if (numeric && okA && okB && da == db) continue;
        return true;
    }
    return false;
}

void ExportProfileManager::setupDefaultProfileIfNeeded() {
    if (!m_profiles.contains(QLatin1String(kDefaultProfileName))) createInitialDefaultProfile();
}

// Puts the stored values of the current profile back into the settings. Unlike
// loadCurrentProfile(), it does nothing when there is no such profile.
void ExportProfileManager::resetToProfileDefaults() {
    if (m_profileName.isNull() || !m_profiles.contains(m_profileName)) return;
    applyPreferences(filteredPreferencesFromProfileData(m_profiles.value(m_profileName).toMap()));
}

void ExportProfileManager::loadCurrentProfile() {
    const QString name = currentProfileName();
    if (!m_profiles.contains(name)) {
        DDLogWarn(QStringLiteral("Profile does not exist: %1").arg(name));
        // Nothing is applied after this, because the new profile is taken from the settings
        // already in force.
        createInitialDefaultProfile();
        return;
    }
    applyPreferences(filteredPreferencesFromProfileData(m_profiles.value(name).toMap()));
}

// ---- start-up and file ----

void ExportProfileManager::loadProfilesFromDisk() {
    const QString path = profilesFilePath();
    m_profiles.clear();
    // State for the early returns below: no profiles, with Default as the current name. The
    // constructor then creates the Default profile.
    m_profileName = QString::fromLatin1(kDefaultProfileName);
    if (!QFileInfo::exists(path)) {
        DDLogWarn(QStringLiteral("No profiles data found, creating empty profiles"));
        return;
    }
    const VTResult<QVariant> read = platform::PropertyList::readFile(path);
    // A file that reads well but whose root is not a dictionary is treated as damaged too.
    if (!read.hasValue() || read.value->metaType().id() != QMetaType::QVariantMap) {
        // Keep the damaged file for the user: the new one must not be written over it.
        const QString aside = path + QStringLiteral(".damaged-") +
                              QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        // QFile::rename() does not overwrite an existing file; the UTC time in the name keeps
        // damaged files from different seconds apart.
        if (!QFile::rename(path, aside))
            DDLogError(QStringLiteral("Could not move the damaged profiles file aside: %1").arg(path));
        DDLogWarn(QStringLiteral("No profiles data found, creating empty profiles"));
        return;
    }
    const QVariantMap root = read.value->toMap();
    const QVariant profiles = root.value(QStringLiteral("profiles"));
    // Each part is checked by type on its own: an unusable "profiles" leaves the map empty, and an
    // unusable "currentProfile" gives a null name, which currentProfileName() reads as Default.
    if (profiles.metaType().id() == QMetaType::QVariantMap) m_profiles = profiles.toMap();
    const QVariant current = root.value(QStringLiteral("currentProfile"));
    m_profileName = current.metaType().id() == QMetaType::QString ? current.toString() : QString();
}

// Settles only the name. If the settings differ from the profile at start-up, the settings win:
// the next change notification saves them into it.
void ExportProfileManager::initializeCurrentProfileWithoutApplying() {
    const QString name = currentProfileName();
    if (m_profiles.contains(name)) {
        m_profileName = name;
        return;
    }
    DDLogWarn(QStringLiteral("Profile does not exist: %1").arg(name));
    createInitialDefaultProfile();
}

QVariantMap ExportProfileManager::generateInitialDefaultProfile() const {
    QVariantMap profile;
    // Walks both key lists through pointers to the static lists, so neither is copied. This is the
    // one place that reads the snapshot keys.
    for (const QStringList* keys : {&exportPreferenceKeys(), &defaultSnapshotKeys()}) {
        for (const QString& key : *keys) {
            const QVariant value = defaults().objectForKey(key);
            if (value.isValid() && !value.isNull()) profile.insert(key, value);
        }
    }
    return normalizedPreferencesDictionary(profile);
}

// Stores a fresh snapshot as Default, replacing any entry of that name, and makes it current in
// the same step. The notification carries no profile name, unlike the one sent after an auto-save.
void ExportProfileManager::createInitialDefaultProfile() {
    m_profiles.insert(QString::fromLatin1(kDefaultProfileName), generateInitialDefaultProfile());
    m_profileName = QString::fromLatin1(kDefaultProfileName);
    platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(kDidChangeNotification));
    saveProfilesToDisk();
}

void ExportProfileManager::saveProfilesToDisk() {
    QVariantMap root;
    root.insert(QStringLiteral("profiles"), QVariantMap(m_profiles));
    // Goes through the getter, so a null name is written as Default.
    root.insert(QStringLiteral("currentProfile"), currentProfileName());
    const VTError error = platform::PropertyList::writeFile(profilesFilePath(), root);
    // A failed write is only logged. The change stays in memory and goes out with the next
    // successful save, as the whole map is written each time.
    if (error) DDLogDebug(QStringLiteral("Could not write the export profiles: %1").arg(error.message));
}

// ---- auto-save ----

void ExportProfileManager::handleUserDefaultsDidChange() {
    // The notification centre delivers on the main thread.
    autoSaveCurrentProfileIfNeeded();
}

// Runs on every change of the defaults, also of unrelated ones; the comparison below keeps those
// from rewriting the file and notifying listeners.
void ExportProfileManager::autoSaveCurrentProfileIfNeeded() {
    // Suspension is counted: after two suspends and one resume the count is 1 and nothing is
    // saved. Resuming does not save by itself, but values still in place then are stored at the
    // next notification, so one-off values must be put back before resuming.
    if (m_applying || m_autoSaveSuspended > 0) return;
    const QString name = currentProfileName();
    if (!m_profiles.contains(name) || !hasUnsavedChangesForCurrentProfile()) return;
    VTError error;
    if (!saveCurrentPreferencesToProfile(name, &error)) {
        if (error)
            DDLogError(QStringLiteral("Failed to auto-save export profile '%1': %2")
                           .arg(name, error.message));
        else
            DDLogError(QStringLiteral("Failed to auto-save export profile '%1' due to unknown error")
                           .arg(name));
        return;
    }
    const QVariantMap info{{QStringLiteral("profileName"), name}};
    auto& center = platform::NotificationCenter::defaultCenter();
    // Sent after the profile is stored, so listeners that read it get the new values. The change
    // notification goes out before the save one, both with the profile's name.
    center.post(QString::fromLatin1(kDidChangeNotification), nullptr, info);
    center.post(QString::fromLatin1(kDidSaveNotification), nullptr, info);
}
