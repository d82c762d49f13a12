#pragma once
// The settings a document takes at its creation and the switches its commands and renders
// flip later: CriticMarkup, the custom processor and preprocessor, markup-error and new-document
// highlighting, readability, proofing, repeated words, the outline mode, the text's language
// (and whether it is written in a non-Latin script), the spelling tag and the locale. A
// component of the document, made first in its constructor; the render reads and sets the
// switches on its worker as it did on the document.
#include <QString>

#include "app/document/VTDocumentComponents.h"

class MarkdownDocument;

class VTDocumentSettings : public VTDocumentComponent {
  public:
    static VTDocumentSettings& of(const MarkdownDocument& document);

    bool processCriticMarkup() const { return m_processCriticMarkup; }
    void setProcessCriticMarkup(bool v) { m_processCriticMarkup = v; }
    bool useCustomProcessor() const { return m_useCustomProcessor; }
    void setUseCustomProcessor(bool v) { m_useCustomProcessor = v; }
    bool useCustomPreprocessor() const { return m_useCustomPreprocessor; }
    void setUseCustomPreprocessor(bool v) { m_useCustomPreprocessor = v; }
    bool highlightMarkupErrors() const { return m_highlightMarkupErrors; }
    bool highlightNewDocuments() const { return m_highlightNewDocuments; }
    // Spelling, grammar, comment and link switches are VTProofingSwitches'.
    bool proofing() const { return m_proofing; }
    void setProofing(bool v) { m_proofing = v; }
    bool analyzeReadability() const { return m_analyzeReadability; }
    bool highlightRepeats() const { return m_highlightRepeats; }
    void setHighlightRepeats(bool v) { m_highlightRepeats = v; }
    // The outline numbering (VTPreviewOutline's menu, app/preview, sets it).
    bool outlineMode() const { return m_outlineMode; }
    bool outlineModeAPA() const { return m_outlineModeAPA; }
    bool outlineModeDecimal() const { return m_outlineModeDecimal; }
    qint64 spellTag() const { return m_spellTag; }
    QString mainLocale() const { return m_mainLocale; }
    QString primaryLanguage() const { return m_primaryLanguage; }
    bool nonLatin() const { return m_nonLatin; }

  private:
    // The document sets them at its creation and reading; the window state saves and restores
    // them; the outline menu and the render's language step set theirs.
    friend class MarkdownDocument;
    friend class VTDocumentWindowState;
    friend class VTFolderWatchDisplay;
    friend class VTPreviewOutline;
    friend class VTRenderPass;

    bool m_processCriticMarkup = false;
    bool m_useCustomProcessor = false;
    bool m_useCustomPreprocessor = false;
    bool m_highlightMarkupErrors = false;
    bool m_highlightNewDocuments = false;
    bool m_analyzeReadability = false;
    bool m_proofing = false;
    bool m_highlightRepeats = false;
    bool m_outlineMode = false;
    bool m_outlineModeAPA = false;
    bool m_outlineModeDecimal = false;
    bool m_nonLatin = false;
    qint64 m_spellTag = 0;
    QString m_mainLocale;
    QString m_primaryLanguage;
};
