#pragma once
// What one render hands on to the next step, the page and the next render of its document:
// the processing environment, the processed body, the print title, the metadata, the pinned
// stylesheet, the per-document processor choice, the size of the source read and the
// first-change markers' texts. The document owns one (reached through renderTexts()); its code
// is in MarkdownDocumentRenderState.cpp.
//
// The render's worker thread writes most of these while the main thread reads them, so the
// accessors marked "locked" take the document's lock, and the two switches are atomic. The
// friends below (the document's own files, the render pass, the preview's style and outline
// code, the streaming pasteboard) also reach the fields directly, as they did on the document:
// some writes there (the style change's resets of the diff baselines) are the main thread's
// alone and take no lock.
#include <QRecursiveMutex>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <optional>

#include "app/document/RenderValueMaps.h"

class VTRenderTexts {
  public:
    explicit VTRenderTexts(QRecursiveMutex& documentLock) : m_lock(documentLock) {}
    VTRenderTexts(const VTRenderTexts&) = delete;
    VTRenderTexts& operator=(const VTRenderTexts&) = delete;

    // The processing environment of the render (replaced at every render). Locked.
    VTProcessingEnvironment env() const;
    void setEnv(const VTProcessingEnvironment& environment);
    void setEnvValue(const QString& key, const QString& value);
    // The processed body of the last render. Locked.
    QString sourceText() const;
    void setSourceText(const QString& text);
    // The title a print or export uses; the document's setPrintTitle takes the page's first
    // level-one heading into account. Locked.
    QString printTitle() const;
    // The document's metadata as the last render read it. Locked.
    std::optional<MultiMarkdown::MetadataDictionary> metadata() const;
    void setMetadata(const std::optional<MultiMarkdown::MetadataDictionary>& metadata);
    // The value stored under exactly that key, else the fallback. Locked.
    QString metaValue(const QString& key, const QString& fallback) const;
    // The stylesheet pinned for the next render (taken once by VTPreviewStyleState's
    // cssPathForProcessorOperation). Locked.
    QString processorPreviewCSSPath() const;
    void setProcessorPreviewCSSPath(const QString& path);
    // A style change waits for a whole page rather than an in-place update. Atomic.
    bool pendingStyleFullHTMLLoad() const { return m_pendingStyleFullHTMLLoad; }
    void setPendingStyleFullHTMLLoad(bool v) { m_pendingStyleFullHTMLLoad = v; }
    // The processor chosen for this document (the front end asks for it). Locked.
    QVariantMap perDocumentProcessors() const;
    void setPerDocumentProcessors(const QVariantMap& choice);
    // The size of the source text the render read, in bytes. Locked.
    qint64 fileSize() const;
    void setFileSize(const qint64& size);
    // The last render ran a custom processor. Atomic.
    bool lastPassUsedCustomProc() const { return m_lastPassUsedCustomProc; }
    void setLastPassUsedCustomProc(bool used) { m_lastPassUsedCustomProc = used; }

    // What the first-change markers read and write (all locked): the page's HTML, the source
    // texts of the last two renders, the HTML of the last in-place update and the source
    // that update was made from (the streaming preview clears it at each start of its poll).
    QString html() const;
    // marked: the first-change stage put its markers in this page. The page's own style block
    // names the markers too, so only this record tells whether the page carries any.
    void setHtml(const QString& html, bool marked = false);
    bool htmlCarriesDiffMarkers() const;
    // The error page shown in place of the last render's page (noted as it is decided), and
    // whether no render has made a page since: the end of the render that failed has nothing
    // to show over it.
    void noteErrorPageOverPage();
    bool noPageSinceErrorPage() const;
    QString oldText() const;
    void setOldText(const QString& text);
    QString oldText2() const;
    // The body is the start of the wrapper kept after it (the wrapper ends with a line more):
    // from then on the body shares the wrapper's buffer instead of holding a copy of its own.
    void setOldText2(const QString& text);
    QString lastDiffHTML() const;
    void setLastDiffHTML(const QString& html);
    QString lastProcessedSourceTextForDiff() const;
    void setLastProcessedSourceTextForDiff(const QString& text);

    // Bytes of the buffers the texts above hold, each buffer counted once however many texts
    // share it (tests and benches compare). Locked.
    qsizetype heldBytes() const;

  private:
    friend class MarkdownDocument;
    friend class VTDocumentWatch;
    friend class VTRenderPass;
    friend class VTFolderWatchDisplay;
    friend class VTPreviewOutline;
    friend class VTDocumentPreviewStyle;
    friend class VTStreamingPasteboard;

    QRecursiveMutex& m_lock;
    VTProcessingEnvironment m_env;
    QString m_sourceText;
    QString m_printTitle;
    std::optional<MultiMarkdown::MetadataDictionary> m_metadata;
    QString m_processorPreviewCSSPath;
    std::atomic<bool> m_pendingStyleFullHTMLLoad{false};
    QVariantMap m_perDocumentProcessors;
    std::atomic<bool> m_lastPassUsedCustomProc{false};
    qint64 m_fileSize = 0;
    QString m_html;
    quint64 m_htmlGeneration = 0;  // counts the pages renders set
    bool m_htmlMarked = false;     // m_html carries first-change markers
    quint64 m_htmlGenerationAtError = ~quint64(0);
    QString m_oldText;
    QString m_oldText2;
    QString m_lastDiffHTML;
    QString m_lastProcessedSourceTextForDiff;
};
