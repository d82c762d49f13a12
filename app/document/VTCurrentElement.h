#pragma once
// The preview element under the pointer, as the page last reported it ("type", "path",
// "text", "context", ...): the context menu, the link and image commands, the proofing and
// reading actions read it. A component of the document (made on first use); main thread.
#include <QVariantMap>

#include "app/document/VTDocumentComponents.h"

class MarkdownDocument;

class VTCurrentElement : public VTDocumentComponent {
  public:
    VTCurrentElement();
    ~VTCurrentElement() override;
    static VTCurrentElement& of(const MarkdownDocument& document);

    QVariantMap currentElement() const { return m_currentElement; }
    void setCurrentElement(const QVariantMap& element) { m_currentElement = element; }

  private:
    QVariantMap m_currentElement;
};
