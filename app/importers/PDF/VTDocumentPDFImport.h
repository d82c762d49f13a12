#pragma once
// The live document's side of the PDF import and of the Skim-notes preview: one object per
// document (a child of it), answering the import's questions from the document and holding
// the document's VTPDFImport and VTSkimPreview. Created on the main thread; found from any
// thread.
#include <QObject>
#include <QPointer>

#include "app/importers/PDF/VTPDFImport.h"
#include "app/importers/PDF/VTSkimPreview.h"

class MarkdownDocument;

class VTDocumentPDFImport : public QObject, public VTPDFImportHost, public VTSkimPreviewHost {
    Q_OBJECT

  public:
    // The document's object; created when missing and `create` holds, which only the main
    // thread may do (elsewhere a missing object gives nullptr).
    static VTDocumentPDFImport* forDocument(MarkdownDocument* document, bool create = true);
    ~VTDocumentPDFImport() override;

    VTPDFImport& pdfImport() { return m_import; }
    VTSkimPreview& skimPreview() { return m_skim; }

    // The coalesced reload of a changed PDF: converts again into the cache folder of the new
    // content, unless a conversion is under way (main thread).
    void reconvertChangedPDF();

    // ---- VTPDFImportHost ----
    const MarkdownDocument* importingDocument() const override { return m_document; }
    bool isPDFImportDocument() const override;
    QString originalFileLocation() const override;
    QString origDoc() const override;
    QString watcherFolder() const override;
    QString noteTitle() const override;
    QString text() const override;
    void setText(const QString& text) override;
    QUrl baseURL() const override;
    void setBaseURL(const QUrl& url) override;
    void setOldBaseURL(const QUrl& url) override;
    void setDocxAssetPath(const QString& path) override;
    void setShouldReload(bool reload) override;
    bool isWatching() const override;
    bool setupAndStartStream() override;
    bool scrivenerCoalescedReloadRefreshing() const override;
    void setScrivenerCoalescedReloadRefreshing(bool refreshing) override;
    void resetBlankPreviewAttempts() override;
    void queueProcessorReloadFromCompiledText() override;
    void updateTimestampForPath(const QString& path) override;
    void showStatusMessage(const QString& message) override;
    void showNotice(const QString& headline, const QString& notice) override;
    void clearStatusMessage() override;
    void stopSpinner() override;
    void showErrorPage(const QString& title, const QString& headline, const QString& subhead,
                       const QString& subhead2, const QString& suggestion,
                       const QString& suggestion2) override;
    void showWarningAlert(const QString& message, const QString& informative) override;
    int askSkimNotesMode() override;
    bool cacheFolderInUseByAnotherDocument(const QString& folder) const override;

    // ---- VTSkimPreviewHost ----
    bool isSkimDocument() const override;
    bool isBeingTornDown() const override;
    bool isUpdating() const override;
    bool isProcessorOperationActive() const override;

  private:
    explicit VTDocumentPDFImport(MarkdownDocument* document);

    MarkdownDocument* m_document;
    VTPDFImport m_import;
    VTSkimPreview m_skim;
};
