#pragma once
// The page for a text: the processor front end's whole page, or a fallback paragraph, and the
// body of the last one made. A component of the document (made on first use); the render's
// worker (or an export's thread) makes and reads it. The code is in RenderBody.cpp.
#include <QString>

#include "app/document/RenderValueMaps.h"
#include "app/document/VTDocumentComponents.h"

class MarkdownDocument;

class VTPreviewPageForText : public VTDocumentComponent {
  public:
    explicit VTPreviewPageForText(MarkdownDocument& document);
    ~VTPreviewPageForText() override;
    static VTPreviewPageForText& of(const MarkdownDocument& document);

    QString vt_previewHTMLForMarkdown(const QString& markdown, const QString& css,
                                      const QString& script, const QString& title,
                                      VTProcessingEnvironment& environment);
    QString vt_lastPreviewBodyFragment() const { return m_lastPreviewBodyFragment; }

  private:
    MarkdownDocument& m_document;
    QString m_lastPreviewBodyFragment;
};
