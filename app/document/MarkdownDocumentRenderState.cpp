// The document's render fields: what the render body writes from its worker thread and the
// main thread reads, each under the document lock, and the members the processor front end
// and the first-change markers read through VTDocumentSender (app/pipeline); the components
// holding a compiled import's preview state and the deck's render state; its deletion
// deferred past a render body, and its queues released off the main thread.
#include <QEvent>
#include <QFileInfo>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "app/document/LiveDocuments.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/MarkdownDocumentState.h"
#include "app/document/VTDocumentWatch.h"
#include "app/document/VTDocumentSettings.h"
#include "app/document/MarkdownDocumentLockedProperty.h"
#include "app/document/VTApplicationState.h"
#include "app/document/VTDeckRenderState.h"
#include "app/document/VTDocumentLayerCalls.h"
#include "app/document/VTPathUtilities.h"
#include "app/document/VTPreviewStyleState.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTScrivenerPreviewState.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/OperationQueue.h"

VT_LOCKED_PROPERTY(QString, text, setText, m_state->m_text)

// ---- What a render hands on (VTRenderTexts) ----

VTRenderTexts& MarkdownDocument::renderTexts() {
    return m_state->m_renderTexts;
}

const VTRenderTexts& MarkdownDocument::renderTexts() const {
    return m_state->m_renderTexts;
}

#define VT_RENDER_LOCKED_TEXT(Type, getter, setter, member) \
    VT_LOCKED_MEMBER(VTRenderTexts, m_lock, Type, getter, setter, member)

VT_RENDER_LOCKED_TEXT(VTProcessingEnvironment, env, setEnv, m_env)
VT_RENDER_LOCKED_TEXT(QString, sourceText, setSourceText, m_sourceText)
VT_RENDER_LOCKED_TEXT(std::optional<MultiMarkdown::MetadataDictionary>, metadata, setMetadata,
                      m_metadata)
VT_RENDER_LOCKED_TEXT(QString, processorPreviewCSSPath, setProcessorPreviewCSSPath,
                      m_processorPreviewCSSPath)
VT_RENDER_LOCKED_TEXT(QVariantMap, perDocumentProcessors, setPerDocumentProcessors,
                      m_perDocumentProcessors)
VT_RENDER_LOCKED_TEXT(qint64, fileSize, setFileSize, m_fileSize)
VT_RENDER_LOCKED_TEXT(QString, oldText, setOldText, m_oldText)
VT_RENDER_LOCKED_TEXT(QString, lastDiffHTML, setLastDiffHTML, m_lastDiffHTML)
VT_RENDER_LOCKED_TEXT(QString, lastProcessedSourceTextForDiff, setLastProcessedSourceTextForDiff,
                      m_lastProcessedSourceTextForDiff)

#undef VT_RENDER_LOCKED_TEXT

namespace {

// `part` as it is, unless it is (nearly all of) the start of `whole`: then the same characters
// in whole's buffer. The share ends short of the buffer's end, as any QString may (Qt reads a
// string by its size); a change to it copies it first, as to any shared string.
QString startSharedWith(const QString& part, const QString& whole) {
    const QString::DataPointer& buffer = whole.data_ptr();
    // Only a start that leaves little of the whole aside: the share keeps the whole buffer.
    if (part.isEmpty() || !buffer.d || part.size() > whole.size() ||
        part.size() < whole.size() - whole.size() / 16 || part.data_ptr().d == buffer.d ||
        QStringView(whole).first(part.size()) != part)
        return part;
    QString::DataPointer start = buffer;
    start.size = part.size();
    return QString(std::move(start));
}

}  // namespace

QString VTRenderTexts::oldText2() const {
    std::lock_guard<QRecursiveMutex> guard(m_lock);
    return m_oldText2;
}

void VTRenderTexts::setOldText2(const QString& text) {
    std::lock_guard<QRecursiveMutex> guard(m_lock);
    m_oldText2 = text;
    m_sourceText = startSharedWith(m_sourceText, m_oldText2);
}

qsizetype VTRenderTexts::heldBytes() const {
    std::lock_guard<QRecursiveMutex> guard(m_lock);
    std::set<const void*> counted;
    qsizetype bytes = 0;
    for (const QString* text : {&m_html, &m_sourceText, &m_oldText, &m_oldText2, &m_lastDiffHTML,
                                &m_lastProcessedSourceTextForDiff}) {
        const QString::DataPointer& buffer = text->data_ptr();
        if (buffer.d && counted.insert(buffer.d).second)
            bytes += buffer.constAllocatedCapacity() * qsizetype(sizeof(QChar));
    }
    return bytes;
}

QString VTRenderTexts::html() const {
    std::lock_guard<QRecursiveMutex> guard(m_lock);
    return m_html;
}

void VTRenderTexts::setHtml(const QString& html, bool marked) {
    std::lock_guard<QRecursiveMutex> guard(m_lock);
    m_html = html;
    m_htmlMarked = marked;
    ++m_htmlGeneration;
}

bool VTRenderTexts::htmlCarriesDiffMarkers() const {
    std::lock_guard<QRecursiveMutex> guard(m_lock);
    return m_htmlMarked;
}

void VTRenderTexts::noteErrorPageOverPage() {
    std::lock_guard<QRecursiveMutex> guard(m_lock);
    m_htmlGenerationAtError = m_htmlGeneration;
}

bool VTRenderTexts::noPageSinceErrorPage() const {
    std::lock_guard<QRecursiveMutex> guard(m_lock);
    return m_htmlGenerationAtError == m_htmlGeneration;
}

void VTRenderTexts::setEnvValue(const QString& key, const QString& value) {
    std::lock_guard<QRecursiveMutex> guard(m_lock);
    m_env.insert(key, value);
}

QString VTRenderTexts::printTitle() const {
    std::lock_guard<QRecursiveMutex> guard(m_lock);
    return m_printTitle;
}

QString VTRenderTexts::metaValue(const QString& key, const QString& fallback) const {
    std::lock_guard<QRecursiveMutex> guard(m_lock);
    if (m_metadata) {
        const auto found = m_metadata->constFind(key);
        if (found != m_metadata->constEnd()) return found.value();
    }
    return fallback;
}

// ---- The compiled import's preview state (VTScrivenerPreviewState) ----

VTScrivenerPreviewState::VTScrivenerPreviewState(MarkdownDocument& document)
    : m_document(document) {}

VTScrivenerPreviewState::~VTScrivenerPreviewState() = default;

VTScrivenerPreviewState& VTScrivenerPreviewState::of(const MarkdownDocument& document) {
    return obtainComponent<VTScrivenerPreviewState>(document);
}

#define VT_SCRIVENER_LOCKED_TEXT(getter, setter, member) \
    VT_LOCKED_MEMBER(VTScrivenerPreviewState, m_document.documentLock(), QString, getter, setter, member)

VT_SCRIVENER_LOCKED_TEXT(scrivenerCompiledMarkdownForDiff, setScrivenerCompiledMarkdownForDiff,
                         m_scrivenerCompiledMarkdownForDiff)
VT_SCRIVENER_LOCKED_TEXT(lastScrivenerCompiledMarkdownForDiff,
                         setLastScrivenerCompiledMarkdownForDiff,
                         m_lastScrivenerCompiledMarkdownForDiff)
VT_SCRIVENER_LOCKED_TEXT(scrivenerPriorCompileForDiff, setScrivenerPriorCompileForDiff,
                         m_scrivenerPriorCompileForDiff)

#undef VT_SCRIVENER_LOCKED_TEXT

// ---- The deck's render state (VTDeckRenderState) ----

VTDeckRenderState::VTDeckRenderState(MarkdownDocument& document) : m_document(document) {}

VTDeckRenderState::~VTDeckRenderState() = default;

VTDeckRenderState& VTDeckRenderState::of(const MarkdownDocument& document) {
    return obtainComponent<VTDeckRenderState>(document);
}

bool VTDeckRenderState::vt_deckModeShouldProcess() const {
    return m_deckActive && !m_document.isHTML();
}

QWidget* MarkdownDocument::windowForSheet() const {
    return m_state->m_windowWidget.data();
}

QString MarkdownDocument::VTDisplayNameForDocumentPath(const QString& path) {
    const QString name = VTPath::lastPathComponent(path);
    if (name.endsWith(QLatin1String(".vttransient"))) {
        const qsizetype split = name.indexOf(QLatin1String("__"));
        if (split >= 0) return name.left(split);
    }
    const QString extension = VTPath::pathExtension(name);
    return extension.isEmpty() ? name : name.left(name.size() - extension.size() - 1);
}

// ---- Deferred deletion ----

bool MarkdownDocument::event(QEvent* event) {
    // A render body still uses the document: it is deleted once the body has returned.
    if (event->type() == QEvent::DeferredDelete && m_state->m_renderAnchor &&
        !m_state->m_renderAnchor->requestRelease()) {
        DDLogDebug(QStringLiteral("Document deletion deferred until its render returns"));
        return true;
    }
    return QObject::event(event);
}

namespace {
// A document's window and web view go on their own schedule after the document; the release
// waits until what closed with it has gone, and runs once for documents closed together.
constexpr int kMemoryReleaseDelayMs = 1500;
platform::PerformHandle g_memoryRelease = 0;  // main thread only

void scheduleMemoryRelease() {
    if (g_memoryRelease) platform::cancelPerform(g_memoryRelease);
    g_memoryRelease = platform::performAfterDelay(kMemoryReleaseDelayMs, [] {
        g_memoryRelease = 0;
        if (!VTApplicationIsTerminating())
            VTDocumentRenderCalls::current().releaseMemoryOfClosedDocuments();
    });
}

// The release threads still running, so that exit can wait for them.
std::mutex g_releaseMutex;
std::condition_variable g_releaseDone;
int g_releaseThreads = 0;
}  // namespace

void MarkdownDocumentSteps::releaseQueuesOffMainThread(MarkdownDocument& doc) {
    // Joining a queue waits for its running operation; that never happens on the main thread.
    auto processing = std::move(doc.m_state->m_processingOperations);
    auto miniMap = std::move(doc.m_state->m_miniMapOperations);
    auto readability = std::move(doc.m_state->m_readabilityOperations);
    {
        std::lock_guard<std::mutex> lock(g_releaseMutex);
        ++g_releaseThreads;
    }
    std::thread([p = std::move(processing), m = std::move(miniMap),
                 r = std::move(readability)]() mutable {
        p.reset();
        m.reset();
        r.reset();
        // The queues' threads are gone and with them what they kept of the last render.
        if (!VTApplicationIsTerminating())
            platform::dispatchMainAsync([] { scheduleMemoryRelease(); });
        std::lock_guard<std::mutex> lock(g_releaseMutex);
        --g_releaseThreads;
        g_releaseDone.notify_all();
    }).detach();
}

bool vtdocument::waitForReleasedQueues(int timeoutMs) {
    std::unique_lock<std::mutex> lock(g_releaseMutex);
    return g_releaseDone.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)),
                                  [] { return g_releaseThreads == 0; });
}

// Plain reads and writes of the document's fields.
QString MarkdownDocument::watcherFolder() const {
    return m_state->m_watcherFolder;
}
quint64 MarkdownDocument::watchReloadGenerationForPendingFinish() const {
    return m_state->m_watchReloadGenerationForPendingFinish;
}
std::weak_ptr<VTRenderAnchor> MarkdownDocument::renderAnchor() const {
    return m_state->m_renderAnchor;
}
bool MarkdownDocument::isHTML() const {
    return m_state->m_kind.isHTML;
}
bool MarkdownDocument::isScrivenerDocument() const {
    return m_state->m_kind.isScrivenerDocument;
}
bool MarkdownDocument::isRTFDocument() const {
    return m_state->m_kind.isRTFDocument;
}
bool MarkdownDocument::isPDFImportDocument() const {
    return m_state->m_kind.isPDFImportDocument;
}
bool MarkdownDocument::includedFileChanged() const {
    return m_watch->m_includedFileChanged;
}
quint64 MarkdownDocument::watchReloadGeneration() const {
    return m_state->m_watchReloadGeneration;
}

// ---- The preview style the render reads ----

VTPreviewStyleState::VTPreviewStyleState(MarkdownDocument& document) : m_document(document) {}

VTPreviewStyleState::~VTPreviewStyleState() = default;

VTPreviewStyleState& VTPreviewStyleState::of(const MarkdownDocument& document) {
    return obtainComponent<VTPreviewStyleState>(document);
}

qint64 VTPreviewStyleState::activePreviewStyleIndex() const {
    return m_activePreviewStyleIndex;
}
void VTPreviewStyleState::setActivePreviewStyleIndex(qint64 index) {
    m_activePreviewStyleIndex = index;
}
VT_LOCKED_MEMBER(VTPreviewStyleState, m_document.documentLock(), QString, activePreviewStyleIdentifier,
                 setActivePreviewStyleIdentifier, m_activePreviewStyleIdentifier)
bool VTPreviewStyleState::tessaryRuleOverridePreviewStyle() const {
    return m_tessaryRuleOverridePreviewStyle;
}
void VTPreviewStyleState::setTessaryRuleOverridePreviewStyle(bool v) {
    m_tessaryRuleOverridePreviewStyle = v;
}
qint64 VTPreviewStyleState::savedPreviewStyleBeforeTessaryRule() const {
    return m_savedPreviewStyleBeforeTessaryRule;
}
void VTPreviewStyleState::setSavedPreviewStyleBeforeTessaryRule(qint64 n) {
    m_savedPreviewStyleBeforeTessaryRule = n;
}
