#pragma once
// The document's stylesheet replaced inside the loaded page when its file (or, for Sass, a
// file beside it) changes, instead of a new render. A change that comes while a render runs is
// kept and applied once the render is done and the page is ready. A component of the document
// (made on first use), its code in MarkdownDocumentPage.cpp; main thread.
#include <QString>

#include "app/document/VTDocumentComponents.h"

class MarkdownDocument;

class VTPageStylesheetUpdate : public VTDocumentComponent {
  public:
    explicit VTPageStylesheetUpdate(MarkdownDocument& document);
    ~VTPageStylesheetUpdate() override;
    static VTPageStylesheetUpdate& of(const MarkdownDocument& document);

    // Whether a change of the file at the path reloads the page's stylesheet.
    bool vt_stylesheetChangeShouldRefreshPreview(const QString& path) const;
    // A stylesheet change waits for the running render.
    bool pendingCSSWatchUpdate() const { return m_pendingCSSWatchUpdate; }
    void setPendingCSSWatchUpdate(bool pending) { m_pendingCSSWatchUpdate = pending; }
    // Reloads the stylesheet in the page when a change waits and the page is ready.
    void applyPendingCSSWatchUpdateIfNeeded();

  private:
    MarkdownDocument& m_document;
    bool m_pendingCSSWatchUpdate = false;
};
