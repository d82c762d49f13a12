#pragma once
// The six header and footer texts a document's metadata gives its printed and exported pages
// (left, center, right; header then footer): each render sets them, the exports read them
// (an empty one: the setting's). A component of the document (made on first use).
#include <QStringList>

#include "app/document/VTDocumentComponents.h"

class MarkdownDocument;

class VTPrintHeadersAndFooters : public VTDocumentComponent {
  public:
    VTPrintHeadersAndFooters();
    ~VTPrintHeadersAndFooters() override;
    static VTPrintHeadersAndFooters& of(const MarkdownDocument& document);

    QStringList metadataHeadersAndFooters() const { return m_metadataHeadersAndFooters; }
    void setMetadataHeadersAndFooters(const QStringList& texts) {
        m_metadataHeadersAndFooters = texts;
    }

  private:
    QStringList m_metadataHeadersAndFooters;
};
