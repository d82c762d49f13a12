#pragma once
// The document as its render's two stages see it: the processor front end's sender
// (VTProcessingSender) and the first-change markers' document (VTDiffMarkerDocument). A
// component of the document (made on first use, any thread) that answers every question from
// the document itself, so the document need not be either interface. Its code is in
// RenderFrontEnd.cpp. Like the document's own answers, each is safe on the render's worker.
#include "app/document/ProcessingSender.h"
#include "app/document/VTDiffMarkerDocument.h"
#include "app/document/VTDocumentComponents.h"

class MarkdownDocument;

class VTDocumentSender : public VTDocumentComponent,
                         public VTProcessingSender,
                         public VTDiffMarkerDocument {
  public:
    explicit VTDocumentSender(MarkdownDocument& document);
    ~VTDocumentSender() override;
    static VTDocumentSender& of(const MarkdownDocument& document);
    // The document behind a sender made here; null for any other sender (or none).
    static MarkdownDocument* documentOf(VTProcessingSender* sender);

    MarkdownDocument& document() const { return m_document; }

    // VTProcessingSender.
    QVariantMap perDocumentProcessors() const override;
    void setLastPassUsedCustomProc(bool used) override;
    bool useCustomPreprocessor() const override;
    bool isPlayground() const override;
    QString origDoc() const override;
    std::optional<OstrelDocumentValues> ostrelDocumentValues() const override;
    bool rendersOutsideText() const override;
    QWidget* windowForSheet() const override;
    bool isRenderCancelled() const override;
    void updateStatusMessage(const QString& message, const QString& verboseMessage) override;
    void vt_setTessaryProcessingContextOnController() override;
    void vt_clearTessaryProcessingContextOnController() override;
    bool tessaryRuleOverridePreviewStyle() const override;
    void setTessaryRuleOverridePreviewStyle(bool overridden) override;
    qint64 selectedPreviewStyleTag() const override;
    void setSavedPreviewStyleBeforeTessaryRule(qint64 tag) override;
    void setEmbeddedStyle(const QString& name) override;
    void setPreviewStylesheetPath(const QString& path) override;
    bool matchesActiveOrPinnedPreviewCSSPath(const QString& path) const override;

    // VTDiffMarkerDocument.
    bool isHTML() const override;
    bool isScrivenerDocument() const override;
    bool isRTFDocument() const override;
    bool isPDFImportDocument() const override;
    bool isStreamingPreviewDocument() const override;
    bool highlightRepeats() const override;
    bool pendingStyleFullHTMLLoad() const override;
    bool includedFileChanged() const override;
    bool veryFirstLoad() const override;
    quint64 watchReloadGeneration() const override;
    quint64 scrivenerPreviewProcessGeneration() const override;
    bool isCurrentProcessorOperationCancelled() const override;
    QString sourceText() const override;
    QString html() const override;
    void setHtml(const QString& html) override;
    void setMarkedHtml(const QString& html) override;
    QString oldText2() const override;
    void setOldText2(const QString& text) override;
    QString lastDiffHTML() const override;
    void setLastDiffHTML(const QString& html) override;
    QString lastProcessedSourceTextForDiff() const override;
    void setLastProcessedSourceTextForDiff(const QString& text) override;
    QString oldText() const override;
    void setOldText(const QString& text) override;
    QString scrivenerCompiledMarkdownForDiff() const override;
    QString lastScrivenerCompiledMarkdownForDiff() const override;
    void setLastScrivenerCompiledMarkdownForDiff(const QString& text) override;
    QString scrivenerPriorCompileForDiff() const override;
    void setScrivenerPriorCompileForDiff(const QString& text) override;

  private:
    MarkdownDocument& m_document;
};
