#pragma once
// The scroll-to-edit switch of one document: the application setting, the document's own
// override and the separate switch that slide-deck mode keeps; the menu item's title and
// tooltip. A component of the document (made on first use); main thread.
#include <QString>
#include <optional>

#include "app/document/VTDocumentComponents.h"

class MarkdownDocument;
class QMenuBar;

class VTScrollToEdit : public VTDocumentComponent {
  public:
    explicit VTScrollToEdit(MarkdownDocument& document);
    ~VTScrollToEdit() override;
    static VTScrollToEdit& of(const MarkdownDocument& document);

    bool scrollToEditEnabled() const;
    void toggleScrollToEditForWindow();
    std::optional<bool> scrollToEditOverride() const { return m_scrollToEditOverride; }
    QString scrollToEditMenuTitle() const;
    // The Control-Option-S item's title in the menu bar, else "Scroll to Edit".
    static QString scrollToEditPreferenceMenuTitle(const QMenuBar* mainMenu = nullptr);
    static QString scrollToEditPreferenceToolTip();
    static void setMainMenuForScrollToEditTitle(const QMenuBar* menu);

  private:
    MarkdownDocument& m_document;
    std::optional<bool> m_scrollToEditOverride;
};
