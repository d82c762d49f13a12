#pragma once
// The menu commands a document's page answers: text zoom, grammar and find with the selection,
// the page script's table of contents, sections, link check, includes chart and mini map, and
// revealing the file or copying the current element's path. One per document (a component of
// it, made on first use), on the main thread.
#include "app/document/VTDocumentComponents.h"

class MarkdownDocument;
class QWidget;

class VTPageCommands : public VTDocumentComponent {
  public:
    explicit VTPageCommands(MarkdownDocument& document);
    ~VTPageCommands() override;
    static VTPageCommands& of(const MarkdownDocument& document);

    void zoomIn();
    void zoomOut();
    void zoomReset();
    void toggleGrammar();
    void findWithSelection();
    void zoomInWebView();
    void zoomOutWebView();
    void checkAllLinks();
    void toggleTOC();
    void collapseAllSections();
    void expandAllSections();
    void toggleIncludesChart();
    bool showingIncludeChart() const { return m_showingIncludeChart; }
    void toggleMiniMap();
    void miniMapDidFinishWithError();
    void revealInFinder();
    void copyCurrentElementPathAsURL();
    void openMostRecent();
    void dismissFilesizeAlert(QWidget* sender);

  private:
    void afterTextZoomChange();

    MarkdownDocument& m_document;
    bool m_showingIncludeChart = false;
};
