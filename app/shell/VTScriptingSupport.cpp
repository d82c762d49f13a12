/*
 * Helpers behind the scripting commands: they turn script values into the application's own names,
 * settings and records, and carry out exports, printing and profile changes. VTScriptingServices
 * hands most of its work to the export and profile managers, and reaches documents through a cast
 * that gives null for a foreign object. Overrides take effect by being written into the shared
 * defaults for a short while, so whatever writes them has to put the earlier values back. One
 * services object, made on first use and replaceable, is shared behind a mutex.
 */
#include "app/shell/VTScriptingSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <atomic>
#include <cmath>
#include <mutex>

#include "app/analysis/VTStatsStore.h"
#include "app/document/VTDocumentLookups.h"
#include "app/export/ExportFileNamingManager.h"
#include "app/export/ExportOperation.h"
#include "app/export/ExportProperties.h"
#include "app/export/ExportProfileManager.h"
#include "app/export/MarkdownDocumentPrint.h"
#include "app/export/MarkdownExportController.h"
#include "app/pdf/PageSize.h"
#include "app/shell/AppController.h"
#include "app/styles/VTStyleManager.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/SystemLog.h"
#include "platform/core/UserDefaults.h"

namespace {
using platform::defaults;
// A flag and not a counter: one clear ends the running state however many times it was set. It is
// atomic so that threads may read and write it without a lock.
std::atomic<bool> g_scriptedExportRunning{false};
}  // namespace

void VTAppleScriptLog(const QString& message) {
    if (!defaults().boolForKey(QStringLiteral("debugMode"))) return;
    const QString line = QStringLiteral("[AppleScript] %1").arg(message);
    DDLogInfo(line);
    platform::systemLog(line);
}

// The properties are translated to preference keys first, so the name returned is a preference key
// and may differ from what the script wrote. With several unknown keys the first in sorted order
// is returned; a null string means that each key is an export setting.
QString VTPropertyThatIsNoExportSetting(const QVariantMap& properties) {
    const QStringList& keys = ExportProfileManager::exportPreferenceKeys();
    const QVariantMap overrides = VTExportPreferencesFromProperties(properties);
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        if (!keys.contains(it.key())) return it.key();
    return QString();
}

// Only a value that really is a string counts. A number or list under "style" gives a null string,
// the same as no style at all, and is not converted to text.
QString VTExportPropertiesStyleName(const QVariantMap& properties) {
    const QVariant style = properties.value(QStringLiteral("style"));
    if (style.metaType().id() != QMetaType::QString) return QString();
    return style.toString();
}

void VTSetScriptedExportRunning() { g_scriptedExportRunning = true; }
void VTClearScriptedExportRunning() { g_scriptedExportRunning = false; }
bool VTIsScriptedExportRunning() { return g_scriptedExportRunning; }
void VTResetAppleEventTimeoutIfScripting() {}

// Compares cleaned path text without looking at the disk. The folder counts as within itself, and
// an empty argument is within nothing.
bool VTPathIsWithinFolder(const QString& path, const QString& folder) {
    if (path.isEmpty() || folder.isEmpty()) return false;
    const QString p = QDir::cleanPath(path);
    QString f = QDir::cleanPath(folder);
    if (p == f) return true;
    // The closing slash makes the prefix end at a folder boundary: without it "/a/docs/x.md" would
    // pass as inside "/a/doc". The root "/" already ends in one and must not get a second.
    if (!f.endsWith(u'/')) f += u'/';
    return p.startsWith(f);
}

QString VTPOSIXPathFromScriptPath(const QString& path) { return VTPosixPathFromOpenDocumentsString(path); }

const QStringList& VTAvailableProcessorNames() {
    static const QStringList names = {"MultiMarkdown", "Discount", "CommonMark (GFM)", "Kramdown",
                                      "Ostrel (beta)"};
    return names;
}

// Maps what a script may write to one fixed spelling, trying the short forms first, then the
// shared lookup, then the listed names. Empty and unknown input both give a null string, so a
// caller that must tell them apart has to check the input itself.
QString VTNormalizedProcessorName(const QString& name) {
    const QString lower = name.trimmed().toLower();
    if (lower.isEmpty()) return QString();
    if (lower == u"custom") return QStringLiteral("custom");
    // "cm" has to be the whole word, while "common" is enough as a beginning: " CommonMark " is
    // trimmed, lowered and comes back as "CommonMark (GFM)".
    if (lower == u"cm" || lower.startsWith(QLatin1String("common"))) return QStringLiteral("CommonMark (GFM)");
    if (lower.startsWith(QLatin1String("kram"))) return QStringLiteral("Kramdown");
    const QString canonical = VTCanonicalProcessorName(lower);
    if (!canonical.isEmpty()) return canonical;
    for (const QString& known : VTAvailableProcessorNames())
        if (known.compare(lower, Qt::CaseInsensitive) == 0) return known;
    return QString();
}

// Has three outcomes: a recognised word gives "true" or "false", blank input gives a present but
// null string, and anything else gives nullopt. Test the optional before the string, or blank and
// invalid input look alike.
std::optional<QString> VTNormalizedPreprocessorValue(const QString& value) {
    const QString lower = value.trimmed().toLower();
    if (lower.isEmpty()) return QString();
    if (lower == u"true" || lower == u"yes" || lower == u"custom") return QStringLiteral("true");
    if (lower == u"false" || lower == u"no") return QStringLiteral("false");
    return std::nullopt;
}

QStringList VTEnabledPreviewStyleNames() {
    QStringList names;
    for (const VTStyleEntry& entry : VTStyleManager::sharedManager().enabledEntries())
        if (!entry.name().isEmpty()) names << entry.name();
    return names;
}

// Empty statistics give an empty record, not one full of zeros. Once there are statistics, a
// figure missing from either map reads as 0. Reading time assumes 250 words a minute, so 1000
// words give 4.0.
QVariantMap VTScriptingStatisticsRecord(const QVariantMap& stats, const QVariantMap& readability) {
    if (stats.isEmpty()) return {};
    const qint64 words = stats.value(QStringLiteral("words")).toLongLong();
    const double gulpease = readability.value(QStringLiteral("gulpease")).toDouble();
    QVariantMap record{
        {"word_count", words},
        {"sentence_count", stats.value(QStringLiteral("sentences")).toLongLong()},
        {"character_count", stats.value(QStringLiteral("characters")).toLongLong()},
        {"paragraph_count", stats.value(QStringLiteral("paragraphs")).toLongLong()},
        {"average_words_per_sentence", readability.value(QStringLiteral("avgWords")).toDouble()},
        {"average_syllables_per_word", readability.value(QStringLiteral("avgSyllables")).toDouble()},
        {"complex_word_percentage", readability.value(QStringLiteral("complexWords")).toDouble()},
        {"reading_ease", readability.value(QStringLiteral("readingEase")).toDouble()},
        {"fog_index", readability.value(QStringLiteral("fogIndex")).toDouble()},
        {"grade_level", readability.value(QStringLiteral("gradeLevel")).toDouble()},
        {"gulpease", gulpease},
        {"reading_time_minutes", words > 0 ? double(words) / 250.0 : 0.0},
    };
    // Each lower bound belongs to its band: 80 gives 4, 79.9 gives 3 and 40 gives 2. A score of 0,
    // which is also what a missing one reads as, leaves the key out of the record.
    int band = 0;
    if (gulpease >= 80) band = 4;
    else if (gulpease >= 60) band = 3;
    else if (gulpease >= 40) band = 2;
    else if (gulpease > 0) band = 1;
    if (band != 0) record.insert(QStringLiteral("gulpease_band"), band);
    return record;
}

// Packs the first four characters with the first in the highest byte, filling short keys with
// spaces; later characters are ignored. "abc" becomes 0x61626320. Each character needs a code of
// at most 0xFF to keep to its own byte.
quint32 fourCharCodeFromString(const QString& key) {
    if (key.isEmpty()) return 0x6e756c6cu;  // 'null'
    QString padded = key;
    while (padded.size() < 4) padded += u' ';
    quint64 code = 0;
    code |= quint64(padded.at(0).unicode()) << 24;
    code |= quint64(padded.at(1).unicode()) << 16;
    code |= quint64(padded.at(2).unicode()) << 8;
    code |= quint64(padded.at(3).unicode());
    return quint32(code & 0xffffffffu);
}

// Unpacks from the highest byte down and always yields four characters. Padding stays, so
// 0x61626320 reads "abc " with the space at its end.
QString fourCharCodeText(quint32 code) {
    QString text;
    for (int shift = 24; shift >= 0; shift -= 8) text += QChar(ushort((code >> shift) & 0xff));
    return text;
}

// ---------------------------------------------------------------------------------------------
// The application's own services.

namespace {
MarkdownDocument* markdown(QObject* document) { return vtdocument::documentFromObject(document); }
ExportProfileManager& profiles() { return ExportProfileManager::sharedManager(); }

// The export keys' persistent values (absent ones as null), to put back later.
QVariantMap persistentValues(const QStringList& keys) {
    // Takes what is stored, not the value in effect, so that a key without a stored value can be
    // told apart and removed again later.
    const QVariantMap stored = defaults().persistentDomain();
    QVariantMap snapshot;
    for (const QString& key : keys) snapshot.insert(key, stored.value(key));
    return snapshot;
}
void restorePersistentValues(const QVariantMap& snapshot) {
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
        // Null marks a key that had no stored value when the snapshot was taken. Removing it
        // brings back that state, where writing null would leave an entry behind.
        if (it.value().isNull()) defaults().removeObjectForKey(it.key());
        else defaults().setObject(it.value(), it.key());
    }
    defaults().synchronize();
}
}  // namespace

bool VTScriptingServices::isExportableDocument(QObject* document) { return markdown(document) != nullptr; }

// Failure shows as an empty URL. The error pointer may be null, in which case the reason is
// dropped.
QUrl VTScriptingServices::exportDocument(QObject* document, const QUrl& target, ExportType type,
                                         const QString& profile, const QVariantMap& overrides,
                                         VTError* error) {
    MarkdownDocument* doc = markdown(document);
    if (!doc) {
        if (error) *error = VTError(QStringLiteral("ExportAppleScriptHandler"), 1, QStringLiteral("Invalid document object"));
        return QUrl();
    }
    return MarkdownDocumentExport::exportToURL(*doc, target, type, profile, overrides, error);
}

QUrl VTScriptingServices::exportDOC(QObject* document, const QUrl& target, const QString& profile,
                                    const QVariantMap& overrides, VTError* error) {
    MarkdownDocument* doc = markdown(document);
    if (!doc) {
        if (error) *error = VTError(QStringLiteral("ExportAppleScriptHandler"), 1, QStringLiteral("Invalid document object"));
        return QUrl();
    }
    // The profile is loaded before the overrides are written, so an override is the last write to
    // its key. A failed load ends the export before any override is applied.
    if (!profile.isEmpty() && !loadProfile(profile, error)) return QUrl();
    QUrl url = target;
    if (url.isEmpty()) {
        // Without a target the file goes beside its source. Only the last suffix is replaced:
        // "/a/notes.v2.md" gives "/a/notes.v2.doc".
        const QFileInfo source(vtdocument::fileURLOf(*doc).toLocalFile());
        url = QUrl::fromLocalFile(source.absolutePath() + QLatin1Char('/') + source.completeBaseName() +
                                  QStringLiteral(".doc"));
    }
    // An existing file is settled as for every other type.
    const QUrl resolved = ExportFileNamingManager::sharedManager().resolveFileConflict(url);
    if (resolved.isEmpty()) {
        if (error) *error = VTError(QStringLiteral("ExportOperationErrorDomain"), 1,
                                    QStringLiteral("User cancelled file conflict resolution"));
        return QUrl();
    }
    // Applied only after the early returns above, since nothing undoes the overrides by itself.
    // The export has to finish inside the call, because the settings are put back straight after
    // it, whether it succeeded or not.
    const auto restore = applyExportOverrides(overrides);
    const bool ok = MarkdownExportController::sharedController().exportDOCFromDocument(*doc, resolved, error);
    restore();
    return ok ? resolved : QUrl();
}

void VTScriptingServices::exportPaginatedPDF(QObject* document, const QUrl& target,
                                             std::function<void(bool ok, const VTError& error)> done) {
    // The document may be destroyed before the queued block runs. The guarded pointer then reads
    // null, and the block reports a closed document instead of using a dangling pointer.
    QPointer<QObject> guard(document);
    platform::dispatchMainAsync([guard, target, done] {
        VTError error;
        MarkdownDocument* doc = markdown(guard.data());
        const bool ok = doc && MarkdownExportController::sharedController().exportPaginatedPDFFromDocument(
                                   *doc, target, &error);
        if (!doc) error = VTError(QStringLiteral("ExportAppleScriptHandler"), 1, QStringLiteral("The document has closed"));
        if (done) done(ok, error);
    });
}

void VTScriptingServices::printDocument(QObject* document) {
    if (MarkdownDocument* doc = markdown(document)) MarkdownDocumentPrint::executePrintOperation(*doc);
}

QStringList VTScriptingServices::profileNames() { return profiles().profileNames(); }
bool VTScriptingServices::profileExists(const QString& name) { return profiles().profileExistsWithName(name); }
std::optional<QVariantMap> VTScriptingServices::preferencesForProfile(const QString& name) {
    // nullopt means an unknown name, which keeps it apart from a known profile whose preferences
    // are empty. The name must match a listed one exactly.
    if (!profiles().profileNames().contains(name)) return std::nullopt;
    return profiles().preferencesForProfile(name);
}
QString VTScriptingServices::descriptionForProfile(const QString& name) {
    return profiles().descriptionForProfile(name);
}
QString VTScriptingServices::currentProfileName() { return profiles().currentProfileName(); }
void VTScriptingServices::setCurrentProfileName(const QString& name) { profiles().setCurrentProfileName(name); }
bool VTScriptingServices::loadProfile(const QString& name, VTError* error) {
    return profiles().loadProfile(name, error);
}

bool VTScriptingServices::createProfile(const QString& name, const QVariantMap& overrides, VTError* error) {
    // The manager is given only a name, so the overrides reach the new profile by way of the
    // current settings.
    const auto restore = applyExportOverrides(overrides);
    const bool ok = profiles().createProfileWithName(name, error);
    restore();
    return ok;
}

bool VTScriptingServices::updateProfile(const QString& name, const QVariantMap& overrides, VTError* error) {
    ExportProfileManager& manager = profiles();
    const QString stored = manager.storedNameForProfile(name);
    if (stored.isNull()) {
        if (error) *error = VTError(QStringLiteral("ExportAppleScriptHandler"), 3,
                                    QStringLiteral("Profile '%1' not found").arg(name));
        return false;
    }
    // The profile's own values with the overrides laid over become the settings for as long as
    // it takes to save them into the profile; then the settings are put back.
    QVariantMap values = ExportProfileManager::filteredPreferencesFromProfileData(manager.preferencesForProfile(stored));
    // An override replaces the profile's value under the same key and leaves the rest: {a: 1, b:
    // 2} with {b: 3} is saved as {a: 1, b: 3}.
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it) values.insert(it.key(), it.value());
    // Covers every export key, not just the overridden ones, because the profile's whole set of
    // values is about to be applied. It must be taken before applyPreferences.
    const QVariantMap snapshot = persistentValues(ExportProfileManager::exportPreferenceKeys());
    // Automatic saving stays off until the old settings are back, so that the borrowed values are
    // not saved as if the user had chosen them. The result is held in ok so that a failed save
    // also restores and resumes.
    manager.suspendAutoSave();
    manager.applyPreferences(values);
    const bool ok = manager.saveCurrentPreferencesToProfile(stored, error);
    restorePersistentValues(snapshot);
    manager.resumeAutoSave();
    return ok;
}

// The caller must run the returned function once the work is done; dropping it leaves the
// overrides in the settings and automatic saving suspended.
std::function<void()> VTScriptingServices::applyExportOverrides(const QVariantMap& given) {
    // Only export settings: another key could name a program the next render runs.
    QVariantMap overrides;
    const QStringList& keys = ExportProfileManager::exportPreferenceKeys();
    for (auto it = given.cbegin(); it != given.cend(); ++it) {
        if (keys.contains(it.key()))
            overrides.insert(it.key(), it.value());
        else
            DDLogWarn(QStringLiteral("[AppleScript] \"%1\" is no export setting; not applied").arg(it.key().left(200)));
    }
    // Nothing was written or suspended here, so the function returned must do nothing: a resume
    // without its suspend would upset the pairing.
    if (overrides.isEmpty()) return [] {};
    const QVariantMap snapshot = persistentValues(overrides.keys());
    profiles().suspendAutoSave();
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it) defaults().setObject(it.value(), it.key());
    defaults().synchronize();
    // Shared by all copies of the returned function, so a second call does nothing. Otherwise it
    // would overwrite settings changed since and resume automatic saving twice.
    auto restored = std::make_shared<bool>(false);
    return [snapshot, restored] {
        if (*restored) return;
        *restored = true;
        restorePersistentValues(snapshot);
        profiles().resumeAutoSave();
    };
}

// Both inner maps are present even when no store can be made, and update() has to run before the
// figures are read. An empty "stats" map makes VTScriptingStatisticsRecord return an empty record.
QVariantMap VTScriptingServices::statisticsForText(const QString& text) {
    const auto store = VTStatsStore::createWithString(text);
    if (!store) return {{"stats", QVariantMap()}, {"readability", QVariantMap()}};
    store->update();
    return {{"stats", store->stats()}, {"readability", store->readability()}};
}

namespace {
// Guards the slot only; calls on the services object itself run outside the lock.
std::mutex g_servicesMutex;
std::shared_ptr<VTScriptingServices>& servicesSlot() {
    static std::shared_ptr<VTScriptingServices> slot;
    return slot;
}
}  // namespace

// Returns a plain reference that does not keep the object alive. It holds good only as long as the
// slot, or another owner, keeps that object.
VTScriptingServices& VTSharedScriptingServices() {
    std::lock_guard lock(g_servicesMutex);
    auto& slot = servicesSlot();
    if (!slot) slot = std::make_shared<VTScriptingServices>();
    return *slot;
}

// Replacing the services drops the slot's hold on the old object, so no reference to it should
// still be in use unless someone else owns it. Passing null makes the next request create a fresh
// default.
void VTSetSharedScriptingServices(std::shared_ptr<VTScriptingServices> services) {
    std::lock_guard lock(g_servicesMutex);
    servicesSlot() = std::move(services);
}
