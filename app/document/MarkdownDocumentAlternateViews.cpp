// Views of one file and the per-view rule overrides of a document.
#include <QFileInfo>
#include <QUuid>
#include <algorithm>
#include <mutex>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentViewCoordinator.h"

namespace {

std::shared_ptr<VTDocumentViewEnvironment> viewEnv() {
    return VTDocumentViewCoordinator::environment();
}

QStringList sorted(const QSet<QString>& set) {
    QStringList list(set.begin(), set.end());
    std::sort(list.begin(), list.end());
    return list;
}

}  // namespace

#define VT_GUARDED_FLAG(Type, getter, setter, member)   \
    Type MarkdownDocument::getter() const {             \
        std::lock_guard<QRecursiveMutex> guard(m_lock); \
        return member;                                  \
    }                                                   \
    void MarkdownDocument::setter(Type value) {         \
        std::lock_guard<QRecursiveMutex> guard(m_lock); \
        member = value;                                 \
    }

VT_GUARDED_FLAG(bool, isTransient, setTransient, m_isTransient)
VT_GUARDED_FLAG(bool, veryFirstLoad, setVeryFirstLoad, m_veryFirstLoad)
VT_GUARDED_FLAG(bool, isAlternateView, setIsAlternateView, m_isAlternateView)
VT_GUARDED_FLAG(quint64, viewOrdinal, setViewOrdinal, m_viewOrdinal)
VT_GUARDED_FLAG(bool, tessaryOverrideForcedReload, setTessaryOverrideForcedReload,
                m_tessaryOverrideForcedReload)

#undef VT_GUARDED_FLAG

QString MarkdownDocument::viewInstanceID() const {
    std::lock_guard<QRecursiveMutex> guard(m_lock);
    if (m_viewInstanceID.isEmpty())
        m_viewInstanceID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return m_viewInstanceID;
}

void MarkdownDocument::setViewInstanceID(const QString& identity) {
    std::lock_guard<QRecursiveMutex> guard(m_lock);
    m_viewInstanceID = identity;
}

QString MarkdownDocument::vt_stableViewInstanceIDForOrdinal(quint64 ordinal) {
    return QStringLiteral("view-%1").arg(ordinal);
}

bool MarkdownDocument::canOpenAlternateView() {
    return VTDocumentViewCoordinator::sharedCoordinator().canOpenAlternateViewForDocument(this);
}

void MarkdownDocument::openAlternateView(QObject* sender) {
    (void)sender;
    if (!canOpenAlternateView()) return;
    auto environment = viewEnv();
    if (environment->hasDocumentController()) environment->openAlternateViewForDocument(this);
}

void MarkdownDocument::vt_applyPendingAlternateViewIdentityIfNeeded() {
    auto environment = viewEnv();
    const QUrl url = fileURL();
    if (isAlternateView() || !environment->hasDocumentController() || url.isEmpty()) return;
    const QUrl bypass = environment->bypassDuplicateOpenForURL();
    if (bypass.isEmpty()) return;
    if (url != bypass && url.path() != bypass.path()) return;
    quint64 ordinal = environment->pendingAlternateViewOrdinal();
    if (ordinal == 0)
        ordinal = VTDocumentViewCoordinator::sharedCoordinator().nextViewOrdinalForFileURL(url);
    std::lock_guard<QRecursiveMutex> guard(m_lock);
    m_isAlternateView = true;
    m_viewOrdinal = ordinal;
    m_viewInstanceID = vt_stableViewInstanceIDForOrdinal(ordinal);
}

QSet<QString> MarkdownDocument::manuallyEnabledTessaryRuleIDs() const {
    std::lock_guard<QRecursiveMutex> guard(m_lock);
    return m_manuallyEnabledTessaryRuleIDs;
}

QString MarkdownDocument::pinnedTessaryRuleID() const {
    std::lock_guard<QRecursiveMutex> guard(m_lock);
    return m_pinnedTessaryRuleID;
}

bool MarkdownDocument::tessaryOverridesSuspended() const {
    std::lock_guard<QRecursiveMutex> guard(m_lock);
    return m_tessaryOverridesSuspended;
}

QString MarkdownDocument::vt_streamingPreviewSourceCriterion() const {
    std::lock_guard<QRecursiveMutex> guard(m_lock);
    return m_streamingPreviewSourceCriterion.isNull() ? QStringLiteral("")
                                                      : m_streamingPreviewSourceCriterion;
}

QString MarkdownDocument::vt_streamingPreviewFormatCriterion() const {
    std::lock_guard<QRecursiveMutex> guard(m_lock);
    return m_streamingPreviewFormatCriterion.isNull() ? QStringLiteral("")
                                                      : m_streamingPreviewFormatCriterion;
}

bool MarkdownDocument::vt_hasConfiguredTessaryOverrides() const {
    std::lock_guard<QRecursiveMutex> guard(m_lock);
    return !m_pinnedTessaryRuleID.isEmpty() || !m_manuallyEnabledTessaryRuleIDs.isEmpty();
}

bool MarkdownDocument::vt_areTessaryOverridesActive() const {
    std::lock_guard<QRecursiveMutex> guard(m_lock);
    return vt_hasConfiguredTessaryOverrides() && !m_tessaryOverridesSuspended;
}

bool MarkdownDocument::vt_isTessaryRuleManuallyEnabled(const QString& ruleID) const {
    if (ruleID.isEmpty()) return false;
    std::lock_guard<QRecursiveMutex> guard(m_lock);
    return m_manuallyEnabledTessaryRuleIDs.contains(ruleID);
}

void MarkdownDocument::vt_setTessaryRule(const QString& ruleID, bool manuallyEnabled) {
    if (ruleID.isEmpty()) return;
    {
        std::lock_guard<QRecursiveMutex> guard(m_lock);
        if (manuallyEnabled) {
            m_manuallyEnabledTessaryRuleIDs.insert(ruleID);
            m_tessaryOverridesSuspended = false;
        } else {
            m_manuallyEnabledTessaryRuleIDs.remove(ruleID);
            if (!vt_hasConfiguredTessaryOverrides()) m_tessaryOverridesSuspended = false;
        }
    }
    vt_persistTessaryViewState();
    auto environment = viewEnv();
    environment->updateTessaryPreviewMenusForCurrentDocument();
    environment->updateTessaryStatusIndicator(this);
    vt_refreshPreviewForTessaryOverrideChange();
}

void MarkdownDocument::vt_toggleTessaryRuleManuallyEnabled(const QString& ruleID) {
    vt_setTessaryRule(ruleID, !vt_isTessaryRuleManuallyEnabled(ruleID));
}

void MarkdownDocument::vt_setPinnedTessaryRuleID(const QString& ruleID) {
    {
        std::lock_guard<QRecursiveMutex> guard(m_lock);
        m_pinnedTessaryRuleID = ruleID.isEmpty() ? QString() : ruleID;
        if (!ruleID.isEmpty() || !vt_hasConfiguredTessaryOverrides())
            m_tessaryOverridesSuspended = false;
    }
    vt_persistTessaryViewState();
    auto environment = viewEnv();
    environment->updateTessaryPreviewMenusForCurrentDocument();
    environment->updateTessaryStatusIndicator(this);
    vt_refreshPreviewForTessaryOverrideChange();
}

QString MarkdownDocument::vt_pinnedTessaryRuleName() const {
    const QString pinned = pinnedTessaryRuleID();
    if (pinned.isEmpty()) return QString();
    for (const auto& rule : viewEnv()->tessaryRules())
        if (rule.ruleID == pinned) return rule.name;
    return QString();
}

bool MarkdownDocument::vt_tessaryRuleExistsWithID(const QString& ruleID) const {
    if (ruleID.isEmpty()) return false;
    for (const auto& rule : viewEnv()->tessaryRules())
        if (rule.ruleID == ruleID) return true;
    return false;
}

void MarkdownDocument::vt_toggleTessaryOverridesSuspended(QObject* sender) {
    (void)sender;
    {
        std::lock_guard<QRecursiveMutex> guard(m_lock);
        if (!vt_hasConfiguredTessaryOverrides()) return;
        m_tessaryOverridesSuspended = !m_tessaryOverridesSuspended;
    }
    vt_persistTessaryViewState();
    auto environment = viewEnv();
    environment->updateTessaryStatusIndicator(this);
    environment->updateTessaryPreviewMenusForCurrentDocument();
    vt_refreshPreviewForTessaryOverrideChange();
}

QVariantMap MarkdownDocument::vt_buildTessaryViewStateDictionary() const {
    std::lock_guard<QRecursiveMutex> guard(m_lock);
    return {
        {"manuallyEnabledTessaryRuleIDs", sorted(m_manuallyEnabledTessaryRuleIDs)},
        {"pinnedTessaryRuleID",
         m_pinnedTessaryRuleID.isEmpty() ? QStringLiteral("") : m_pinnedTessaryRuleID},
        {"tessaryOverridesSuspended", m_tessaryOverridesSuspended},
    };
}

void MarkdownDocument::vt_persistTessaryViewState() {
    const QUrl url = fileURL();
    if (url.isEmpty()) return;
    auto environment = viewEnv();
    if (!environment->shouldPersistPerDocumentUIState(this)) return;
    environment->saveStateUpdatesSynchronously(vt_buildTessaryViewStateDictionary(), url,
                                               viewInstanceID(), isAlternateView());
}

void MarkdownDocument::vt_restoreTessaryViewStateFromDictionary(const QVariant& state) {
    if (state.typeId() != QMetaType::QVariantMap) return;
    const QVariantMap dict = state.toMap();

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
    const QMetaType::Type type = QMetaType::Type(storedSuspended.typeId());
    const bool isNumber = type == QMetaType::Bool || type == QMetaType::Int ||
                          type == QMetaType::UInt || type == QMetaType::LongLong ||
                          type == QMetaType::ULongLong || type == QMetaType::Double;

    std::lock_guard<QRecursiveMutex> guard(m_lock);
    if (manual) m_manuallyEnabledTessaryRuleIDs = *manual;
    m_pinnedTessaryRuleID = pin;
    m_tessaryOverridesSuspended = isNumber && storedSuspended.toBool();
    if (!vt_hasConfiguredTessaryOverrides()) m_tessaryOverridesSuspended = false;
}

void MarkdownDocument::vt_noteStreamingPreviewTessaryCriteria() {
    auto environment = viewEnv();
    QPair<QString, QString> values{QStringLiteral(""), QStringLiteral("")};
    if (environment->isStreamingPreviewDocument(this).value_or(false))
        values = environment->streamingPreviewValues(this);
    std::lock_guard<QRecursiveMutex> guard(m_lock);
    m_streamingPreviewSourceCriterion = values.first.isNull() ? QStringLiteral("") : values.first;
    m_streamingPreviewFormatCriterion = values.second.isNull() ? QStringLiteral("") : values.second;
}

QVariantMap MarkdownDocument::vt_tessaryProcessingContext() const {
    const bool streaming =
        viewEnv()->isStreamingPreviewDocument(const_cast<MarkdownDocument*>(this)).value_or(false);
    std::lock_guard<QRecursiveMutex> guard(m_lock);
    const bool suspended = m_tessaryOverridesSuspended;
    return {
        {"manuallyEnabledRuleIDs",
         suspended ? QStringList() : sorted(m_manuallyEnabledTessaryRuleIDs)},
        {"pinnedTessaryRuleID", (suspended || m_pinnedTessaryRuleID.isEmpty())
                                    ? QStringLiteral("")
                                    : m_pinnedTessaryRuleID},
        {"tessaryOverridesSuspended", suspended},
        {"includes", m_includedFiles},
        {"isStreamingPreview", streaming},
        {"streamingPreviewSource", vt_streamingPreviewSourceCriterion()},
        {"streamingPreviewFormat", vt_streamingPreviewFormatCriterion()},
    };
}

void MarkdownDocument::vt_setTessaryProcessingContextOnController() {
    viewEnv()->setTessaryProcessingContext(vt_tessaryProcessingContext());
}

void MarkdownDocument::vt_clearTessaryProcessingContextOnController() {
    viewEnv()->setTessaryProcessingContext(std::nullopt);
}

void MarkdownDocument::vt_refreshPreviewForTessaryOverrideChange() {
    setTessaryOverrideForcedReload(true);
    setVeryFirstLoad(true);
    viewEnv()->refreshPreview(this);
}
