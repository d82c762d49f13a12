#pragma once
// The reading highlights a TextBundle carries beside its text (highlights.json): the render
// looks for the file once per document, with the bundle's package, and keeps its text here
// (the reading tools merge the sidecar from disk themselves). A component of the document
// (made on first use); the render's worker. Header-only: it needs nothing of the document but
// its component store.
#include <QString>
#include <memory>

#include "app/document/VTDocumentComponents.h"

class MarkdownDocument;

class VTTextBundleHighlights : public VTDocumentComponent {
  public:
    static VTTextBundleHighlights& of(const MarkdownDocument& document) {
        return componentsOf(document).obtain<VTTextBundleHighlights>(
            [] { return std::make_unique<VTTextBundleHighlights>(); });
    }

    // The bundle's highlights were looked for (found or not).
    bool textBundleHighlightsLoaded() const { return m_textBundleHighlightsLoaded; }
    void setTextBundleHighlightsLoaded(bool loaded) { m_textBundleHighlightsLoaded = loaded; }
    QString pendingTextBundleHighlightsJSON() const { return m_pendingTextBundleHighlightsJSON; }
    void setPendingTextBundleHighlightsJSON(const QString& json) {
        m_pendingTextBundleHighlightsJSON = json;
    }

  private:
    bool m_textBundleHighlightsLoaded = false;
    QString m_pendingTextBundleHighlightsJSON;
};
