// The document's render fields: what the render body writes from its worker thread and the
// main thread reads, each under the document lock, and the document's answers to the
// processor front end (VTProcessingSender) and to the first-change markers.
#include <QFileInfo>
#include <QWidget>

#include "app/document/MarkdownDocument.h"
#include "app/document/MarkdownDocumentLockedProperty.h"
#include "app/document/VTPathUtilities.h"
#include "app/pipeline/RenderServices.h"
#include "app/pipeline/VTProcessorOperation.h"

// Gives the render worker and the main thread one shared set of values, with m_lock guarding each
// access made through the accessors. The lock covers a single call, so two fields read one after
// the other may come from different renders. The later methods derive answers from that state:
// metadata lookups, whether the last render was cancelled, and which names and paths stand for the
// document.
VT_LOCKED_PROPERTY(QString, text, setText, m_text)
VT_LOCKED_PROPERTY(QString, sourceText, setSourceText, m_sourceText)
VT_LOCKED_PROPERTY(QString, oldText, setOldText, m_oldText)
VT_LOCKED_PROPERTY(QString, oldText2, setOldText2, m_oldText2)
VT_LOCKED_PROPERTY(QString, lastDiffHTML, setLastDiffHTML, m_lastDiffHTML)
VT_LOCKED_PROPERTY(QString, lastProcessedSourceTextForDiff, setLastProcessedSourceTextForDiff,
                   m_lastProcessedSourceTextForDiff)
VT_LOCKED_PROPERTY(QString, scrivenerCompiledMarkdownForDiff, setScrivenerCompiledMarkdownForDiff,
                   m_scrivenerCompiledMarkdownForDiff)
VT_LOCKED_PROPERTY(QString, lastScrivenerCompiledMarkdownForDiff,
                   setLastScrivenerCompiledMarkdownForDiff, m_lastScrivenerCompiledMarkdownForDiff)
VT_LOCKED_PROPERTY(QString, scrivenerPriorCompileForDiff, setScrivenerPriorCompileForDiff,
                   m_scrivenerPriorCompileForDiff)
VT_LOCKED_PROPERTY(QString, processorPreviewCSSPath, setProcessorPreviewCSSPath,
                   m_processorPreviewCSSPath)
VT_LOCKED_PROPERTY(VTProcessingEnvironment, env, setEnv, m_env)
VT_LOCKED_PROPERTY(std::optional<MultiMarkdown::MetadataDictionary>, metadata, setMetadata,
                   m_metadata)

#undef VT_LOCKED_PROPERTY

void MarkdownDocument::setEnvValue(const QString& key, const QString& value) {
    std::lock_guard<QRecursiveMutex> guard(m_lock);
    // Changing one entry under a single hold of the lock keeps the other entries intact; reading
    // env() and writing it back with setEnv() would drop what another thread stored in between.
    m_env.insert(key, value);
}

QString MarkdownDocument::printTitle() const {
    std::lock_guard<QRecursiveMutex> guard(m_lock);
    return m_printTitle;
}

QString MarkdownDocument::metaValue(const QString& key, const QString& fallback) const {
    std::lock_guard<QRecursiveMutex> guard(m_lock);
    // The fallback serves both absent metadata and an absent key. A key that is present with an
    // empty value returns that empty value.
    if (m_metadata) {
        const auto found = m_metadata->constFind(key);
        if (found != m_metadata->constEnd()) return found.value();
    }
    return fallback;
}

QVariantMap MarkdownDocument::perDocumentProcessors() const {
    std::lock_guard<QRecursiveMutex> guard(m_lock);
    return m_perDocumentProcessors;
}

void MarkdownDocument::setPerDocumentProcessors(const QVariantMap& choice) {
    std::lock_guard<QRecursiveMutex> guard(m_lock);
    m_perDocumentProcessors = choice;
}

std::optional<OstrelDocumentValues> MarkdownDocument::ostrelDocumentValues() const {
    OstrelDocumentValues values;
    values.processCriticMarkup = m_processCriticMarkup;
    const QUrl url = fileURL();
    // A document without a URL leaves this field as constructed, yet the result itself always
    // holds a value.
    if (!url.isEmpty()) values.fileURL = url;
    return values;
}

QWidget* MarkdownDocument::windowForSheet() const {
    return m_windowWidget.data();
}

bool MarkdownDocument::isRenderCancelled() const {
    std::shared_ptr<VTProcessorOperation> operation;
    {
        std::lock_guard<QRecursiveMutex> guard(m_lock);
        // The document does not keep the operation alive through this field. The shared pointer
        // taken here does so for the checks below, which run after the lock is released.
        operation = m_lastRenderOperation.lock();
    }
    // A conversion outside a render (an export) is never cancelled by one.
    return operation && operation->isCancelled() && !operation->isFinished();
}

bool MarkdownDocument::isCurrentProcessorOperationCancelled() const {
    return VTProcessorOperation::isCurrentProcessorOperationCancelled();
}

void MarkdownDocument::setPreviewStylesheetPath(const QString& path) {
    // An empty path keeps the stylesheet already set, so this setter cannot clear it.
    if (path.isEmpty()) return;
    std::lock_guard<QRecursiveMutex> guard(m_lock);
    m_cssPath = path;
}

QString MarkdownDocument::VTDisplayNameForDocumentPath(const QString& path) {
    const QString name = VTPath::lastPathComponent(path);
    if (name.endsWith(QLatin1String(".vttransient"))) {
        // The first "__" decides: "Notes__a__b.vttransient" gives "Notes". Without one, the name
        // just loses its extension below.
        const qsizetype split = name.indexOf(QLatin1String("__"));
        if (split >= 0) return name.left(split);
    }
    const QString extension = VTPath::pathExtension(name);
    // The extra 1 is the dot: "report.md" keeps 9 - 2 - 1 = 6 characters, "report".
    return extension.isEmpty() ? name : name.left(name.size() - extension.size() - 1);
}

QString MarkdownDocument::taskCheckboxSourcePath() const {
    const QString path = VTPath::pathOfURL(fileURL());
    // Only a directory is turned away here, so a path whose file does not exist is still returned.
    if (!path.isEmpty() && !QFileInfo(path).isDir()) return path;
    const QString basePath = baseURLPath();
    // The base path stands in only when the document's own path is a folder; with no path at all
    // the answer is empty, even if a base file exists.
    if (!path.isEmpty() && !basePath.isEmpty() && QFileInfo(basePath).isFile()) return basePath;
    return QStringLiteral("");
}
