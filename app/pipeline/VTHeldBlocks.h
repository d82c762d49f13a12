#pragma once
// The blocks a render holds out of the document's text while the Markdown processor and the
// text transforms run (screenplay snippets, HTML comments, code blocks, TeX math), and their
// put-back. A component of the document (made on first use), its code in
// PipelineHeldBlocks.cpp; written by the render's worker without a lock, like the text it
// holds the blocks of.
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <span>

#include "app/document/VTDocumentComponents.h"

class MarkdownDocument;
struct VTCheckedText;

class VTHeldBlocks : public VTDocumentComponent {
  public:
    explicit VTHeldBlocks(MarkdownDocument& document);
    ~VTHeldBlocks() override;
    static VTHeldBlocks& of(const MarkdownDocument& document);

    QStringList heldScrippets() const { return m_heldScrippets; }
    QStringList heldHTMLComments() const { return m_heldHTMLComments; }
    QStringList heldCodeBlocks() const { return m_heldCodeBlocks; }
    QStringList heldMathBlocks() const { return m_heldMathBlocks; }
    QString holdScrippets(const QString& text);
    QString holdHTMLComments(const QString& text);
    QString holdFencedCodeBlocks(const QString& text);
    QString holdMathBlocks(const QString& text);
    // With `svgWord`, the SVG check's last answer: a text inside the one it read (the body
    // after its page) is not read again, and this text's answer is kept in its place.
    QString replaceFencedCodeBlocks(const QString& text, VTCheckedText* svgWord = nullptr);
    // The same for a page and its body, in that order (the body is mostly part of the page).
    void replaceFencedCodeBlocksInPageAndBody(QString& page, QString& body, VTCheckedText* svgWord);
    QString replaceHTMLComments(const QString& text);
    QString replaceMathBlocks(const QString& text);
    QString replaceHeldScrippets(const QString& text);
    // The four put-backs into processed HTML (code skipped while the environment says the
    // processor restored code itself), then code white space normalised.
    QString replaceHeldBlocksInHTML(const QString& html, const QMap<QString, QString>& environment);
    // The four put-backs into the document's text; code always goes back, so nothing that
    // reads the text later meets a placeholder.
    QString replaceHeldBlocksInText(const QString& text);
    static QString normalizeCodeBlockWhitespaceInHTML(const QString& html);
    static QString convertCodeBlocksToMarkdown(const QString& html);
    // "cleanText", "scripts" and "style" (strings).
    static QVariantMap extractScripts(const QString& text);

    // The render's change test compares texts with their blocks held out: an edit only inside
    // a code block, a comment, a formula or a scrippet leaves them equal. So the blocks held by
    // the last render whose text became that test's baseline are kept, and a render that held
    // other blocks is a change.
    void keepHeldAsBaseline();
    bool heldSameAsBaseline() const;

  private:
    bool isHTML() const;
    // The held code put back, each of `cuts` moved as replaceHeldPlaceholders moves them.
    QString putBackCode(const QString& text, std::span<qsizetype> cuts = {});
    // The put-back form of one held code block.
    QString putBackForm(const QString& block, const QStringList& held);
    struct PutBackForms;
    // Those of this hold and the last, for a save's unchanged blocks (see putBackForm).
    std::unique_ptr<PutBackForms> m_putBackForms;
    // The blocks of the last hold, for the next one to take over (see holdFencedCodeBlocks).
    struct FenceBlockMemo;
    std::unique_ptr<FenceBlockMemo> m_fenceBlockMemo;

    MarkdownDocument& m_document;
    QStringList m_heldScrippets;
    QStringList m_heldHTMLComments;
    QStringList m_heldCodeBlocks;
    QStringList m_heldMathBlocks;
    QStringList m_baselineScrippets;
    QStringList m_baselineHTMLComments;
    QStringList m_baselineCodeBlocks;
    QStringList m_baselineMathBlocks;
};
