#pragma once
// The document's unique identifier: the file's inode number and its name without extension
// or spaces, taken once and kept until the window shows another file. Empty when the file
// has no path or cannot be read. A component of the document (made on first use); main
// thread. Its code is in MarkdownDocumentCommands.cpp.
#include <QString>

#include "app/document/VTDocumentComponents.h"

class MarkdownDocument;

class VTDocumentUniqueID : public VTDocumentComponent {
  public:
    explicit VTDocumentUniqueID(const MarkdownDocument& document);
    ~VTDocumentUniqueID() override;
    static VTDocumentUniqueID& of(const MarkdownDocument& document);

    QString getUniqueDocID();
    void clearUniqueDocID() { m_uniqueDocID.clear(); }

  private:
    const MarkdownDocument& m_document;
    QString m_uniqueDocID;
};
