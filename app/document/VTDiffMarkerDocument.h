#pragma once
// What the first-change marker stage reads and writes on the document being rendered: its kind,
// the render flags and generations, the page HTML and the baselines that the previous render
// left. The document class implements it; the stage runs on the render's worker thread and
// relies on the processing queue running one render of a document at a time.
#include <QString>
#include <QtGlobal>

class VTDiffMarkerDocument {
  public:
    virtual ~VTDiffMarkerDocument() = default;

    // Kind.
    virtual bool isHTML() const = 0;
    virtual bool isScrivenerDocument() const = 0;
    virtual bool isRTFDocument() const = 0;
    virtual bool isPDFImportDocument() const = 0;
    virtual bool isStreamingPreviewDocument() const = 0;

    // Render state.
    virtual bool highlightRepeats() const = 0;
    virtual bool pendingStyleFullHTMLLoad() const = 0;
    virtual bool includedFileChanged() const = 0;
    virtual bool veryFirstLoad() const = 0;
    virtual quint64 watchReloadGeneration() const = 0;
    virtual quint64 scrivenerPreviewProcessGeneration() const = 0;
    virtual bool isCurrentProcessorOperationCancelled() const = 0;

    // The processed HTML body of this render (last resort for the fallback marker).
    virtual QString sourceText() const = 0;
    // The page HTML of this render; the stage replaces it with the page carrying the markers.
    virtual QString html() const = 0;
    virtual void setHtml(const QString& html) = 0;
    // The same for a page the stage put markers in (the document records that it carries them).
    virtual void setMarkedHtml(const QString& html) { setHtml(html); }

    // Baselines; a null string stands for "unset".
    virtual QString oldText2() const = 0;
    virtual void setOldText2(const QString& text) = 0;
    virtual QString lastDiffHTML() const = 0;
    virtual void setLastDiffHTML(const QString& html) = 0;
    virtual QString lastProcessedSourceTextForDiff() const = 0;
    virtual void setLastProcessedSourceTextForDiff(const QString& text) = 0;
    virtual QString oldText() const = 0;
    virtual void setOldText(const QString& text) = 0;
    virtual QString scrivenerCompiledMarkdownForDiff() const = 0;
    virtual QString lastScrivenerCompiledMarkdownForDiff() const = 0;
    virtual void setLastScrivenerCompiledMarkdownForDiff(const QString& text) = 0;
    virtual QString scrivenerPriorCompileForDiff() const = 0;
    virtual void setScrivenerPriorCompileForDiff(const QString& text) = 0;

    // Scrivener, RTF and PDF-import sources, whose Markdown an importer compiles.
    bool isCompiledImportDocument() const {
        return isScrivenerDocument() || isRTFDocument() || isPDFImportDocument();
    }
};
