#pragma once
// The Duver side of one document: compiling its project into the text and watching every file
// the compile read.
#include "app/document/VTDocumentComponents.h"

class MarkdownDocument;

class VTDuverDocument : public VTDocumentComponent {
  public:
    explicit VTDuverDocument(MarkdownDocument& document) : m_document(document) {}
    // The document's component, made on first use (any thread).
    static VTDuverDocument& of(const MarkdownDocument& document);

    void renderDuverDocument();

  private:
    MarkdownDocument& m_document;
};
