/*
 * Holds one view's rule overrides and carries each change through the same path: alter the state
 * under the document's lock, release that hold, store the state, update the menus and status
 * indicator, then request a forced preview refresh. The render side reads the result through
 * vt_tessaryProcessingContext, which blanks the overrides while they are suspended. Suspension
 * only has meaning while a pin or a manually enabled rule exists, so the setters and the restore
 * clear the flag once neither is left. The streaming criteria are separate: they are noted for the
 * render and are not part of the stored state.
 */
#include "app/document/VTDocumentViews.h"
#include "app/document/VTTessaryViewOverrides.h"

#include <QRecursiveMutex>
#include <QUrl>
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentViewCoordinator.h"

namespace {

std::shared_ptr<VTDocumentViewEnvironment> viewEnv() {
    return VTDocumentViewCoordinator::environment();
}

// A QSet iterates in no defined order, so sorting gives equal sets the same list in the stored
// state and in the processing context.
QStringList sorted(const QSet<QString>& set) {
    QStringList list(set.begin(), set.end());
    std::sort(list.begin(), list.end());
    return list;
}

}  // namespace

VTTessaryViewOverrides::VTTessaryViewOverrides(MarkdownDocument& document) : m_document(document) {}

VTTessaryViewOverrides::~VTTessaryViewOverrides() = default;

VTTessaryViewOverrides& VTTessaryViewOverrides::of(const MarkdownDocument& document) {
    return obtainComponent<VTTessaryViewOverrides>(document);
}

QSet<QString> VTTessaryViewOverrides::manuallyEnabledTessaryRuleIDs() const {
    // The lock is recursive because these getters also run inside methods that already hold it,
    // such as vt_tessaryProcessingContext. Returning a copy lets the caller use the set after the
    // lock is released.
    std::lock_guard<QRecursiveMutex> guard(m_document.documentLock());
    return m_manuallyEnabledTessaryRuleIDs;
}

QString VTTessaryViewOverrides::pinnedTessaryRuleID() const {
    std::lock_guard<QRecursiveMutex> guard(m_document.documentLock());
    return m_pinnedTessaryRuleID;
}

bool VTTessaryViewOverrides::tessaryOverridesSuspended() const {
    std::lock_guard<QRecursiveMutex> guard(m_document.documentLock());
    return m_tessaryOverridesSuspended;
}

QString VTTessaryViewOverrides::vt_streamingPreviewSourceCriterion() const {
    std::lock_guard<QRecursiveMutex> guard(m_document.documentLock());
    // A criterion that was never noted is a null string; callers get an empty but non-null one
    // instead.
    return m_streamingPreviewSourceCriterion.isNull() ? QStringLiteral("")
                                                      : m_streamingPreviewSourceCriterion;
}

QString VTTessaryViewOverrides::vt_streamingPreviewFormatCriterion() const {
    std::lock_guard<QRecursiveMutex> guard(m_document.documentLock());
    return m_streamingPreviewFormatCriterion.isNull() ? QStringLiteral("")
                                                      : m_streamingPreviewFormatCriterion;
}

bool VTTessaryViewOverrides::vt_hasConfiguredTessaryOverrides() const {
    std::lock_guard<QRecursiveMutex> guard(m_document.documentLock());
    return !m_pinnedTessaryRuleID.isEmpty() || !m_manuallyEnabledTessaryRuleIDs.isEmpty();
}

// The outer lock spans both reads, so the configured check and the suspended flag belong to the
// same moment; the nested call simply locks again.
bool VTTessaryViewOverrides::vt_areTessaryOverridesActive() const {
    std::lock_guard<QRecursiveMutex> guard(m_document.documentLock());
    return vt_hasConfiguredTessaryOverrides() && !m_tessaryOverridesSuspended;
}

bool VTTessaryViewOverrides::vt_isTessaryRuleManuallyEnabled(const QString& ruleID) const {
    if (ruleID.isEmpty()) return false;
    std::lock_guard<QRecursiveMutex> guard(m_document.documentLock());
    return m_manuallyEnabledTessaryRuleIDs.contains(ruleID);
}

// Enabling a rule also lifts suspension, so the new choice takes effect at once. An empty ID is
// ignored without storing or refreshing, but setting a rule to the state it already has still runs
// the whole update.
void VTTessaryViewOverrides::vt_setTessaryRule(const QString& ruleID, bool manuallyEnabled) {
    if (ruleID.isEmpty()) return;
    {
        // The braces end this hold before the state is stored and the environment is called.
        std::lock_guard<QRecursiveMutex> guard(m_document.documentLock());
        if (manuallyEnabled) {
            m_manuallyEnabledTessaryRuleIDs.insert(ruleID);
            m_tessaryOverridesSuspended = false;
        } else {
            m_manuallyEnabledTessaryRuleIDs.remove(ruleID);
            // Disabling keeps the suspension while something is still configured. With rule A
            // pinned and B enabled, removing B leaves a suspended view suspended; without the pin,
            // nothing remains and the flag resets.
            if (!vt_hasConfiguredTessaryOverrides()) m_tessaryOverridesSuspended = false;
        }
    }
    vt_persistTessaryViewState();
    auto environment = viewEnv();
    environment->updateTessaryPreviewMenusForCurrentDocument();
    environment->updateTessaryStatusIndicator(&m_document);
    vt_refreshPreviewForTessaryOverrideChange();
}

void VTTessaryViewOverrides::vt_toggleTessaryRuleManuallyEnabled(const QString& ruleID) {
    vt_setTessaryRule(ruleID, !vt_isTessaryRuleManuallyEnabled(ruleID));
}

void VTTessaryViewOverrides::vt_setPinnedTessaryRuleID(const QString& ruleID) {
    {
        std::lock_guard<QRecursiveMutex> guard(m_document.documentLock());
        m_pinnedTessaryRuleID = ruleID.isEmpty() ? QString() : ruleID;
        // A new pin always lifts suspension, whereas unpinning lifts it only when no manually
        // enabled rule remains.
        if (!ruleID.isEmpty() || !vt_hasConfiguredTessaryOverrides())
            m_tessaryOverridesSuspended = false;
    }
    vt_persistTessaryViewState();
    auto environment = viewEnv();
    environment->updateTessaryPreviewMenusForCurrentDocument();
    environment->updateTessaryStatusIndicator(&m_document);
    vt_refreshPreviewForTessaryOverrideChange();
}

// Copies the pin under the lock first, then searches the environment's current rules without this
// method holding it. A pin whose rule has gone therefore yields a null name while staying pinned.
QString VTTessaryViewOverrides::vt_pinnedTessaryRuleName() const {
    const QString pinned = pinnedTessaryRuleID();
    if (pinned.isEmpty()) return QString();
    for (const auto& rule : viewEnv()->tessaryRules())
        if (rule.ruleID == pinned) return rule.name;
    return QString();
}

bool VTTessaryViewOverrides::vt_tessaryRuleExistsWithID(const QString& ruleID) const {
    if (ruleID.isEmpty()) return false;
    for (const auto& rule : viewEnv()->tessaryRules())
        if (rule.ruleID == ruleID) return true;
    return false;
}

void VTTessaryViewOverrides::vt_toggleTessaryOverridesSuspended(QObject* sender) {
    (void)sender;
    {
        std::lock_guard<QRecursiveMutex> guard(m_document.documentLock());
        // With nothing configured there is nothing to suspend, so this leaves before storing or
        // refreshing and the flag keeps its value.
        if (!vt_hasConfiguredTessaryOverrides()) return;
        m_tessaryOverridesSuspended = !m_tessaryOverridesSuspended;
    }
    vt_persistTessaryViewState();
    auto environment = viewEnv();
    environment->updateTessaryStatusIndicator(&m_document);
    environment->updateTessaryPreviewMenusForCurrentDocument();
    vt_refreshPreviewForTessaryOverrideChange();
}

QVariantMap VTTessaryViewOverrides::vt_buildTessaryViewStateDictionary() const {
    std::lock_guard<QRecursiveMutex> guard(m_document.documentLock());
    return {
        {"manuallyEnabledTessaryRuleIDs", sorted(m_manuallyEnabledTessaryRuleIDs)},
        {"pinnedTessaryRuleID",
         m_pinnedTessaryRuleID.isEmpty() ? QStringLiteral("") : m_pinnedTessaryRuleID},
        {"tessaryOverridesSuspended", m_tessaryOverridesSuspended},
    };
}

// Without a file URL there is no key to store under, so the overrides then live only in memory.
// The environment can also decline storage for this document. Otherwise the entries are saved
// under the URL, the view's instance ID and whether it is the alternate view.
void VTTessaryViewOverrides::vt_persistTessaryViewState() {
    const QUrl url = m_document.fileURL();
    if (url.isEmpty()) return;
    auto environment = viewEnv();
    if (!environment->shouldPersistPerDocumentUIState(&m_document)) return;
    environment->saveStateUpdatesSynchronously(vt_buildTessaryViewStateDictionary(), url,
                                               VTDocumentViews::of(m_document).viewInstanceID(),
                                               VTDocumentViews::of(m_document).isAlternateView());
}

// Parses and checks everything into locals first, then assigns all three fields under one lock, so
// a reader never sees a half-restored state. A value that is not a map leaves the current state
// untouched.
void VTTessaryViewOverrides::vt_restoreTessaryViewStateFromDictionary(const QVariant& state) {
    if (state.typeId() != QMetaType::QVariantMap) return;
    const QVariantMap dict = state.toMap();

    // Stays unset when the stored entry is missing or not a list, which keeps the current set; a
    // stored empty list clears it. The pin differs: a missing, mistyped or unknown one always
    // clears the current pin.
    std::optional<QSet<QString>> manual;
    const QVariant storedIDs = dict.value("manuallyEnabledTessaryRuleIDs");
    if (storedIDs.typeId() == QMetaType::QVariantList ||
        storedIDs.typeId() == QMetaType::QStringList) {
        manual.emplace();
        for (const QVariant& id : storedIDs.toList())
            if (id.typeId() == QMetaType::QString && vt_tessaryRuleExistsWithID(id.toString()))
                manual->insert(id.toString());
    }
    const QVariant storedPin = dict.value("pinnedTessaryRuleID");
    QString pin;
    if (storedPin.typeId() == QMetaType::QString &&
        vt_tessaryRuleExistsWithID(storedPin.toString()))
        pin = storedPin.toString();
    const QVariant storedSuspended = dict.value("tessaryOverridesSuspended");
    // Only booleans and numbers may suspend. Without this check a stored string such as "true"
    // would also convert to true through toBool.
    const QMetaType::Type type = QMetaType::Type(storedSuspended.typeId());
    const bool isNumber = type == QMetaType::Bool || type == QMetaType::Int ||
                          type == QMetaType::UInt || type == QMetaType::LongLong ||
                          type == QMetaType::ULongLong || type == QMetaType::Double;

    std::lock_guard<QRecursiveMutex> guard(m_document.documentLock());
    if (manual) m_manuallyEnabledTessaryRuleIDs = *manual;
    m_pinnedTessaryRuleID = pin;
    m_tessaryOverridesSuspended = isNumber && storedSuspended.toBool();
    // Dropped rules can leave nothing configured. If the only stored rule no longer exists, a
    // stored suspension of true ends up false here.
    if (!vt_hasConfiguredTessaryOverrides()) m_tessaryOverridesSuspended = false;
}

// Asks the environment before taking the lock, then stores both criteria together. For a document
// that is not a streaming preview, or when the environment gives no answer, both become empty,
// which wipes values noted earlier.
void VTTessaryViewOverrides::vt_noteStreamingPreviewTessaryCriteria() {
    auto environment = viewEnv();
    QPair<QString, QString> values{QStringLiteral(""), QStringLiteral("")};
    if (environment->isStreamingPreviewDocument(&m_document).value_or(false))
        values = environment->streamingPreviewValues(&m_document);
    std::lock_guard<QRecursiveMutex> guard(m_document.documentLock());
    m_streamingPreviewSourceCriterion = values.first.isNull() ? QStringLiteral("") : values.first;
    m_streamingPreviewFormatCriterion = values.second.isNull() ? QStringLiteral("") : values.second;
}

// Must follow vt_noteStreamingPreviewTessaryCriteria within a render, since it reports the
// criteria noted last. While suspended, the rule list and pin go out empty: with A enabled and B
// pinned, the context carries an empty list, an empty pin and the suspended flag, and the fields
// themselves stay intact for resuming.
QVariantMap VTTessaryViewOverrides::vt_tessaryProcessingContext() const {
    const bool streaming =
        viewEnv()->isStreamingPreviewDocument(&m_document).value_or(false);
    std::lock_guard<QRecursiveMutex> guard(m_document.documentLock());
    const bool suspended = m_tessaryOverridesSuspended;
    return {
        {"manuallyEnabledRuleIDs",
         suspended ? QStringList() : sorted(m_manuallyEnabledTessaryRuleIDs)},
        {"pinnedTessaryRuleID", (suspended || m_pinnedTessaryRuleID.isEmpty())
                                    ? QStringLiteral("")
                                    : m_pinnedTessaryRuleID},
        {"tessaryOverridesSuspended", suspended},
        {"includes", m_document.includedFiles()},
        {"isStreamingPreview", streaming},
        {"streamingPreviewSource", vt_streamingPreviewSourceCriterion()},
        {"streamingPreviewFormat", vt_streamingPreviewFormatCriterion()},
    };
}

// Both flags are set before the refresh is requested, so a render started by that call already
// finds them.
void VTTessaryViewOverrides::vt_refreshPreviewForTessaryOverrideChange() {
    m_document.setTessaryOverrideForcedReload(true);
    m_document.setVeryFirstLoad(true);
    viewEnv()->refreshPreview(&m_document);
}
