// Views of one file (the per-view rule overrides are VTTessaryViewOverrides').
#include "app/document/VTDocumentViews.h"

#include <QFileInfo>
#include <QUuid>
#include <algorithm>
#include <mutex>

#include "app/document/DocumentNames.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/MarkdownDocumentState.h"
#include "app/document/VTDocumentViewCoordinator.h"
#include "app/document/VTTessaryViewOverrides.h"

namespace {

std::shared_ptr<VTDocumentViewEnvironment> viewEnv() {
    return VTDocumentViewCoordinator::environment();
}

}  // namespace

// Defines a getter and a setter that each hold the document lock for a single access. Reading a
// flag and then setting it is two holds, between which another thread may change it.
#define VT_GUARDED_FLAG(Type, getter, setter, member)   \
    Type MarkdownDocument::getter() const {             \
        std::lock_guard<QRecursiveMutex> guard(m_lock); \
        return member;                                  \
    }                                                   \
    void MarkdownDocument::setter(Type value) {         \
        std::lock_guard<QRecursiveMutex> guard(m_lock); \
        member = value;                                 \
    }

VT_GUARDED_FLAG(bool, isTransient, setTransient, m_state->m_isTransient)
VT_GUARDED_FLAG(bool, veryFirstLoad, setVeryFirstLoad, m_state->m_veryFirstLoad)
VT_GUARDED_FLAG(bool, tessaryOverrideForcedReload, setTessaryOverrideForcedReload,
                m_state->m_tessaryOverrideForcedReload)

#undef VT_GUARDED_FLAG

VTDocumentViews::VTDocumentViews(MarkdownDocument& document) : m_document(document) {}

VTDocumentViews::~VTDocumentViews() = default;

VTDocumentViews& VTDocumentViews::of(const MarkdownDocument& document) {
    return obtainComponent<VTDocumentViews>(document);
}

bool VTDocumentViews::isAlternateView() const {
    std::lock_guard<QRecursiveMutex> guard(m_document.documentLock());
    return m_isAlternateView;
}

void VTDocumentViews::setIsAlternateView(bool alternate) {
    std::lock_guard<QRecursiveMutex> guard(m_document.documentLock());
    m_isAlternateView = alternate;
}

quint64 VTDocumentViews::viewOrdinal() const {
    std::lock_guard<QRecursiveMutex> guard(m_document.documentLock());
    return m_viewOrdinal;
}

void VTDocumentViews::setViewOrdinal(quint64 ordinal) {
    std::lock_guard<QRecursiveMutex> guard(m_document.documentLock());
    m_viewOrdinal = ordinal;
}

QString VTDocumentViews::viewInstanceID() const {
    std::lock_guard<QRecursiveMutex> guard(m_document.documentLock());
    // The identity is made on the first request and then kept. Holding the lock across the test
    // and the assignment stops two threads from each making their own.
    if (m_viewInstanceID.isEmpty())
        m_viewInstanceID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return m_viewInstanceID;
}

void VTDocumentViews::setViewInstanceID(const QString& identity) {
    std::lock_guard<QRecursiveMutex> guard(m_document.documentLock());
    // Setting an empty identity makes the next viewInstanceID() create a new one.
    m_viewInstanceID = identity;
}

QString vtdocument::vt_stableViewInstanceIDForOrdinal(quint64 ordinal) {
    // Ordinal 2 gives "view-2", so the same ordinal leads to the same identity every time, unlike
    // the random one made on demand.
    return QStringLiteral("view-%1").arg(ordinal);
}

bool VTDocumentViews::canOpenAlternateView() {
    return VTDocumentViewCoordinator::sharedCoordinator().canOpenAlternateViewForDocument(
        &m_document);
}

void VTDocumentViews::openAlternateView(QObject* sender) {
    (void)sender;
    // Asked again here, so a caller that skipped canOpenAlternateView() still cannot get past the
    // coordinator's answer.
    if (!canOpenAlternateView()) return;
    auto environment = viewEnv();
    if (environment->hasDocumentController())
        environment->openAlternateViewForDocument(&m_document);
}

// Turns this document into an alternate view when its file is the one the environment names as
// allowed to open twice. A document that is already an alternate view returns early, so a second
// call cannot change its ordinal.
void VTDocumentViews::vt_applyPendingAlternateViewIdentityIfNeeded() {
    auto environment = viewEnv();
    const QUrl url = m_document.fileURL();
    if (isAlternateView() || !environment->hasDocumentController() || url.isEmpty()) return;
    const QUrl bypass = environment->bypassDuplicateOpenForURL();
    if (bypass.isEmpty()) return;
    // Equal paths are enough, so two URLs that differ only in another part, such as a query, still
    // match.
    if (url != bypass && url.path() != bypass.path()) return;
    quint64 ordinal = environment->pendingAlternateViewOrdinal();
    // Zero means that no ordinal is pending, so the coordinator supplies the next one for this
    // file.
    if (ordinal == 0)
        ordinal = VTDocumentViewCoordinator::sharedCoordinator().nextViewOrdinalForFileURL(url);
    // Taken only after the calls to the environment and the coordinator. The three fields then
    // change in one hold, so code holding the lock never sees an alternate view with its old
    // ordinal or identity.
    std::lock_guard<QRecursiveMutex> guard(m_document.documentLock());
    m_isAlternateView = true;
    m_viewOrdinal = ordinal;
    m_viewInstanceID = vtdocument::vt_stableViewInstanceIDForOrdinal(ordinal);
}

// The context goes to the shared view environment, not to this document, so it stays in force
// beyond this call. Pair it with vt_clearTessaryProcessingContextOnController().
void MarkdownDocument::vt_setTessaryProcessingContextOnController() {
    viewEnv()->setTessaryProcessingContext(VTTessaryViewOverrides::of(*this).vt_tessaryProcessingContext());
}

void MarkdownDocument::vt_clearTessaryProcessingContextOnController() {
    viewEnv()->setTessaryProcessingContext(std::nullopt);
}

