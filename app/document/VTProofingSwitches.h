#pragma once
// The page's proofing and reading switches of one document: spelling and grammar marks,
// comments, dimmed links and the six categories of proofing highlights. Setting a switch tells
// the page once the document follows its settings. A component of the document (made with it);
// main thread, except that a render may read the link switch.
#include <QString>

#include "app/document/VTDocumentComponents.h"

class MarkdownDocument;

class VTProofingSwitches : public VTDocumentComponent {
  public:
    explicit VTProofingSwitches(MarkdownDocument& document);
    ~VTProofingSwitches() override;
    static VTProofingSwitches& of(const MarkdownDocument& document);

    bool grammarShowing() const { return m_grammarShowing; }
    void setGrammarShowing(bool v);
    // Tells the page the spelling and grammar switches. The marks come from the proofing script,
    // which must run in the application's script world with the page script: while a switch
    // is on, the page is first given that script (it does nothing where it already runs).
    void sendSpellcheckState();
    // The script that runs the proofing script in the page unless it already runs there;
    // empty when the script cannot be read.
    static QString proofingScriptLoader();
    bool spellingShowing() const { return m_spellingShowing; }
    void setSpellingShowing(bool v);
    bool showComments() const { return m_showComments; }
    void setShowComments(bool v);
    bool dimLinks() const { return m_dimLinks; }
    void setDimLinks(bool v);
    // Six categories of proofing highlights, all on at first.
    bool highlightCategory(int index) const;

  private:
    // Reading a file resets the comment and link switches without telling the page; the
    // window state restores the switches as saved.
    friend class MarkdownDocument;
    friend class VTDocumentWindowState;

    MarkdownDocument& m_document;
    bool m_spellingShowing = false;
    bool m_grammarShowing = false;
    bool m_showComments = false;
    bool m_dimLinks = false;
    bool m_highlightCategories[6] = {true, true, true, true, true, true};
};
