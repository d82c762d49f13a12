#pragma once
// Outline mode of a document (headings numbered as a decimal or APA outline): the window's
// outline menu items, the choice kept with the window's state, the extensions that turn it on
// and the page told of it. The flags themselves stay on the document, whose render reads them.
// A component of the document (made on first use); main thread.
#include <QPointer>

#include "app/document/VTDocumentComponents.h"

class MarkdownDocument;
class QAction;

class VTPreviewOutline : public VTDocumentComponent {
  public:
    explicit VTPreviewOutline(MarkdownDocument& document);
    ~VTPreviewOutline() override;
    static VTPreviewOutline& of(const MarkdownDocument& document);

    // 0 none, 1 decimal, 2 APA; with `refresh`, a change is saved and the preview re-rendered.
    void setOutlineStyle(int tag, bool refresh);
    // The menu command: the outline mode of the item's tag, saved and rendered.
    void chooseOutlineMode(int tag) { setOutlineStyle(tag, true); }
    // The screenplay switch: the style chosen before it is kept and restored when it ends.
    void setIsFountainDocument(bool fountain);
    void syncOutlineModeInPreview();
    // Turns the outline on for a listed extension unless the view has a stored choice.
    void testForOutlineExtension();
    // The checkable "none", decimal and APA items of the window's outline menu.
    void setOutlineModeMenuItems(QAction* none, QAction* decimal, QAction* apa);

  private:
    MarkdownDocument& m_document;
    QPointer<QAction> m_outlineModeMenuItem;
    QPointer<QAction> m_outlineModeDecimalItem;
    QPointer<QAction> m_outlineModeAPAItem;
};
