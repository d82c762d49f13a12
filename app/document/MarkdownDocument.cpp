/*
 * Implements access to the document's source fields, the free functions that let other code use a
 * document without its full class, and the include state kept for it. The free functions forward
 * to the document or to one of its components. The include state takes the document's lock instead
 * of one of its own, so its lists and the source fields are guarded together. That lock is
 * recursive, so a thread already holding it can still call these accessors.
 */
#include "app/document/MarkdownDocument.h"
#include "app/document/MarkdownDocumentState.h"

#include <mutex>

#include "app/document/MarkdownDocumentLockedProperty.h"
#include "app/document/VTDocumentLookups.h"
#include "app/document/VTIncludeState.h"
#include "app/document/VTPathUtilities.h"

VT_LOCKED_PROPERTY(QUrl, baseURL, setBaseURL, m_state->m_baseURL)
VT_LOCKED_PROPERTY(QUrl, fileURL, setFileURL, m_state->m_fileURL)
VT_LOCKED_PROPERTY(QString, origDoc, setOrigDoc, m_state->m_origDoc)
VT_LOCKED_PROPERTY(QString, originalFileLocation, setOriginalFileLocation,
                   m_state->m_originalFileLocation)
VT_LOCKED_PROPERTY(QString, fakeBaseURL, setFakeBaseURL, m_state->m_fakeBaseURL)
VT_LOCKED_PROPERTY(QString, HTMLBaseURL, setHTMLBaseURL, m_state->m_HTMLBaseURL)
VT_LOCKED_PROPERTY(QStringList, includedFiles, setIncludedFiles, m_state->m_includedFiles)


VTDocumentComponents& componentsOf(const MarkdownDocument& document) {
    return document.components();
}

QObject* vtdocument::asObject(MarkdownDocument* document) { return document; }
MarkdownDocument* vtdocument::documentFromObject(QObject* object) {
    // Null when the object is of another class or is itself null, so callers have to test the
    // result.
    return qobject_cast<MarkdownDocument*>(object);
}
platform::WebView* vtdocument::webViewOf(const MarkdownDocument& document) { return document.webView(); }
VTDocumentWindow* vtdocument::documentWindowOf(const MarkdownDocument& document) {
    return document.documentWindow();
}
QWidget* vtdocument::windowForSheetOf(const MarkdownDocument& document) { return document.windowForSheet(); }
QUrl vtdocument::fileURLOf(const MarkdownDocument& document) { return document.fileURL(); }
QUrl vtdocument::baseURLOf(const MarkdownDocument& document) { return document.baseURL(); }
QString vtdocument::origDocOf(const MarkdownDocument& document) { return document.origDoc(); }
QString vtdocument::fakeBaseURLOf(const MarkdownDocument& document) { return document.fakeBaseURL(); }
QString vtdocument::textOf(const MarkdownDocument& document) { return document.text(); }
std::optional<MultiMarkdown::MetadataDictionary> vtdocument::metadataOf(const MarkdownDocument& document) {
    return document.renderTexts().metadata();
}
bool vtdocument::isFountainDocument(const MarkdownDocument& document) { return document.isFountainDocument(); }
bool vtdocument::isVPDocument(const MarkdownDocument& document) {
    return document.kind().isVPDocument;
}
void vtdocument::setText(MarkdownDocument& document, const QString& text) { document.setText(text); }
void vtdocument::setShouldReload(MarkdownDocument& document, bool shouldReload) {
    document.flags().setShouldReload(shouldReload);
}
void vtdocument::setMetaBaseURL(MarkdownDocument& document, const QUrl& url) {
    // Kept in the include state, apart from the document's baseURL, which stays as it was.
    VTIncludeState::of(document).setMetaBaseURL(url);
}
void vtdocument::refreshWindowTitle(MarkdownDocument& document) { document.refreshWindowTitle(); }
void vtdocument::runJavascript(MarkdownDocument& document, const QString& script) { document.runJavascript(script); }
void vtdocument::safeExecuteJavaScript(MarkdownDocument& document, const QString& script) {
    document.safeExecuteJavaScript(script);
}

void MarkdownDocument::setFileLoadCount(const QStringList& entries) {
    VTIncludeState::of(*this).setFileLoadCount(entries);
}

QString MarkdownDocument::baseURLPath() const {
    return VTPath::pathOfURL(baseURL());
}

bool MarkdownDocument::addIncludedFile(const QString& path) {
    // The test and the append share one hold of the lock; otherwise two threads could both find
    // the path missing and list it twice.
    std::lock_guard<QRecursiveMutex> guard(m_lock);
    // The strings must match exactly, so a path and a file URL naming the same file count as two
    // entries.
    if (m_state->m_includedFiles.contains(path)) return false;
    m_state->m_includedFiles.append(path);
    return true;
}

QStringList MarkdownDocument::addIncludedFiles(const QStringList& paths) {
    std::lock_guard<QRecursiveMutex> guard(m_lock);
    // The set saves a scan of the whole list for each path. It is built under the same hold of the
    // lock, so it cannot fall behind the list.
    QSet<QString> listed(m_state->m_includedFiles.begin(), m_state->m_includedFiles.end());
    QStringList added;
    for (const QString& path : paths) {
        if (listed.contains(path)) continue;
        // Entered here as well, so repeats within the input are caught: with "a" listed, adding a,
        // b, b, c appends and returns b, c.
        listed.insert(path);
        m_state->m_includedFiles.append(path);
        added.append(path);
    }
    return added;
}

// Keeps only a reference, so the state must not outlive its document.
VTIncludeState::VTIncludeState(MarkdownDocument& document) : m_document(document) {}

// The document declares its components before its lock and fields, and members are destroyed in
// reverse order. Code added here should not count on either still existing.
VTIncludeState::~VTIncludeState() = default;

// A const document still gives a state that can be changed, because the document's components are
// mutable.
VTIncludeState& VTIncludeState::of(const MarkdownDocument& document) {
    return obtainComponent<VTIncludeState>(document);
}

VT_LOCKED_MEMBER(VTIncludeState, m_document.documentLock(), QStringList, fileLoadCount,
                 setFileLoadCount, m_fileLoadCount)

bool VTIncludeState::fileLoadCountContains(const QString& entry) const {
    // The lock is held for this one lookup. A caller that must look up and append as a single step
    // has to hold documentLock() around both calls.
    std::lock_guard<QRecursiveMutex> guard(m_document.documentLock());
    return m_fileLoadCount.contains(entry);
}

void VTIncludeState::appendFileLoadCount(const QString& entry) {
    std::lock_guard<QRecursiveMutex> guard(m_document.documentLock());
    // Unlike addIncludedFile(), this does not look for duplicates: an entry appended twice is
    // listed twice.
    m_fileLoadCount.append(entry);
}

VT_LOCKED_MEMBER(VTIncludeState, m_document.documentLock(), QUrl, metaBaseURL, setMetaBaseURL,
                 m_metaBaseURL)

bool VTIncludeState::processedTextPackIncludes() const {
    std::lock_guard<QRecursiveMutex> guard(m_document.documentLock());
    return m_processedTextPackIncludes;
}

void VTIncludeState::setProcessedTextPackIncludes(bool processed) {
    std::lock_guard<QRecursiveMutex> guard(m_document.documentLock());
    m_processedTextPackIncludes = processed;
}

bool VTIncludeState::hasOpenSecurityBookmark(const QString& path) const {
    std::lock_guard<QRecursiveMutex> guard(m_document.documentLock());
    return m_openSecurityBookmarks.contains(path);
}

void VTIncludeState::addOpenSecurityBookmark(const QString& path) {
    std::lock_guard<QRecursiveMutex> guard(m_document.documentLock());
    // A path already listed is skipped, so repeated calls do not make the list grow.
    if (!m_openSecurityBookmarks.contains(path)) m_openSecurityBookmarks.append(path);
}

QStringList VTIncludeState::openSecurityBookmarks() const {
    std::lock_guard<QRecursiveMutex> guard(m_document.documentLock());
    // The copy is made under the lock, so a caller can walk it while another thread adds paths.
    return m_openSecurityBookmarks;
}
