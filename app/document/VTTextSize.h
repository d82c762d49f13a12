#pragma once
// The text zoom of one document's page: the multiplier the zoom commands set (the view takes
// the same value) and the saved zoom text the window state keeps. A component of the document
// (made on first use); main thread.
#include <QString>

#include "app/document/VTDocumentComponents.h"

class MarkdownDocument;

class VTTextSize : public VTDocumentComponent {
  public:
    explicit VTTextSize(MarkdownDocument& document);
    ~VTTextSize() override;
    static VTTextSize& of(const MarkdownDocument& document);

    // The remembered text zoom applied to a page.
    double textSizeMultiplier() const;
    void setTextSizeMultiplier(double multiplier);
    // The text size multiplier as "%f" ("1.000000" at first).
    QString textZoomLevel() const { return m_textZoomLevel; }

  private:
    // The window state saves and restores the zoom text.
    friend class VTDocumentWindowState;

    MarkdownDocument& m_document;
    float m_textSizeMultiplier = 1.0f;
    QString m_textZoomLevel;
};
