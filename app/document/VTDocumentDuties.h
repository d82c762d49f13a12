#pragma once
// What the platform asks of every document, answered for a preview: it has no data to save,
// never autosaves or counts as edited, always lets its window close and keeps its window when
// its file is deleted; and its debugging description. A component of the document (made on
// first use); main thread.
#include <QByteArray>
#include <QString>
#include <functional>

#include "app/document/VTDocumentComponents.h"

class MarkdownDocument;

class VTDocumentDuties : public VTDocumentComponent {
  public:
    explicit VTDocumentDuties(const MarkdownDocument& document);
    ~VTDocumentDuties() override;
    static VTDocumentDuties& of(const MarkdownDocument& document);

    // A preview is never saved: no data, and the error code -4 (unimplemented) when asked.
    QByteArray dataOfType(const QString& typeName, int* errorCode) const;
    static bool autosavesInPlace() { return false; }
    bool windowShouldClose() const { return true; }
    // A deleted file never closes its preview.
    void accommodatePresentedItemDeletion(const std::function<void()>& completion) const {
        if (completion) completion();
    }
    // A preview never counts as edited, so closing never asks to save.
    bool isDocumentEdited() const { return false; }
    bool hasUnautosavedChanges() const { return false; }
    // The debugging description: kinds, flags, sizes and paths.
    QString description() const;

  private:
    const MarkdownDocument& m_document;
};
