#pragma once
// The slide deck's part of one document's render: whether deck mode is on and scrolls to the
// edit (the window's state saves and restores both), whether the last page was rendered as a
// deck, the deck source of the last render and the deck (source and page) kept on screen while
// a presentation waits. The deck mode (app/reading) switches it on the main thread; the render
// body writes the deck fields on its worker thread. No lock guards them. A component of the
// document (made on first use), its code in MarkdownDocumentRenderState.cpp.
#include <QString>
#include <memory>
#include <utility>

#include "app/document/VTDocumentComponents.h"

class MarkdownDocument;
class VTDeckSource;

class VTDeckRenderState : public VTDocumentComponent {
  public:
    explicit VTDeckRenderState(MarkdownDocument& document);
    ~VTDeckRenderState() override;
    static VTDeckRenderState& of(const MarkdownDocument& document);

    // Deck mode is on and the document is not HTML: the text goes through the deck source.
    bool vt_deckModeShouldProcess() const;
    bool deckActive() const { return m_deckActive; }
    void setDeckActive(bool v) { m_deckActive = v; }
    // Set by the deck's accept of a pending update until the page it loads takes it in.
    bool deckAllowPendingReload() const { return m_deckAllowPendingReload; }
    void setDeckAllowPendingReload(bool v) { m_deckAllowPendingReload = v; }
    bool deckRendered() const { return m_deckRendered; }
    void setDeckRendered(bool v) { m_deckRendered = v; }
    bool deckScrollToEdit() const { return m_deckScrollToEdit; }
    void setDeckScrollToEdit(bool v) { m_deckScrollToEdit = v; }
    const std::shared_ptr<VTDeckSource>& deckSource() const { return m_deckSource; }
    void setDeckSource(std::shared_ptr<VTDeckSource> source) { m_deckSource = std::move(source); }
    const std::shared_ptr<VTDeckSource>& deckOnScreenSource() const { return m_deckOnScreenSource; }
    void setDeckOnScreenSource(std::shared_ptr<VTDeckSource> source) {
        m_deckOnScreenSource = std::move(source);
    }
    QString deckOnScreenHTML() const { return m_deckOnScreenHTML; }
    void setDeckOnScreenHTML(const QString& html) { m_deckOnScreenHTML = html; }

  private:
    MarkdownDocument& m_document;
    bool m_deckActive = false;
    bool m_deckAllowPendingReload = false;
    bool m_deckRendered = false;
    bool m_deckScrollToEdit = false;
    std::shared_ptr<VTDeckSource> m_deckSource;
    std::shared_ptr<VTDeckSource> m_deckOnScreenSource;
    QString m_deckOnScreenHTML;
};
