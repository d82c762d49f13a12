#pragma once
// The program's general HTML importer: HTML in, Markdown out. The HTML is prepared with text
// passes (HTMLToMarkdownPreparation.cpp), parsed into element and text events (see
// HTMLMarkupEvents.h), written as Markdown while the events arrive, and tidied by clean-up
// passes and VTMarkdownTableSpacing. One conversion at a time per converter; a converter may be
// reused, and different converters may run on different threads at once.
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "app/web_import/HTMLMarkupEvents.h"

class HTMLToMarkdownConverter : private webimport::MarkupEventSink {
  public:
    HTMLToMarkdownConverter() = default;

    // When true, an HTML line break in running text becomes a paragraph break and runs of blank
    // lines outside code fences are collapsed (the Scrivener importer's choice).
    bool treatLineBreaksAsParagraphs() const { return m_treatLineBreaksAsParagraphs; }
    void setTreatLineBreaksAsParagraphs(bool on) { m_treatLineBreaksAsParagraphs = on; }
    // Where a picture's source goes, decided from the parsed source: the source to write, or
    // none for the picture's description in its place. Unset: every source as it stands.
    using PictureSource = std::function<std::optional<QString>(const QString& src)>;
    void setPictureSource(PictureSource source) { m_pictureSource = std::move(source); }
    // When true, the text of the HTML is the writer's words and never Markdown syntax (a book's
    // text, unlike Markdown typed into a rich-text editor): see literalText.
    void setTextIsLiteral(bool on) { m_textIsLiteral = on; }
    // Text escaped as prose (platform::markdown::escapedText) and, besides, with the fewest
    // backslashes that keep Markdown from reading it as syntax: emphasis delimiters that could
    // open or close, backticks, brackets, table pipes, a backslash before punctuation, and the
    // heading, list, quotation, setext and definition starts of a line. `before` is what the
    // text continues (its line start and the character before it count).
    static QString literalText(const QString& text, const QString& before);
    // Never null: "" for null or empty input.
    QString markdownFromHTML(const QString& html);
    // The main text as it stood before the closing clean-up passes of the last conversion.
    const QString& markdown() const { return m_markdown; }

    // Preparation of the HTML.
    static QString moveWhitespaceOutsideEmphasisTags(const QString& html);
    static QString expandAppleWhitespaceSpansInHTML(const QString& html);
    static QString normalizeHTMLForConversion(const QString& html);
    static QString htmlByMakingVoidElementsXMLSafe(const QString& html);
    // Paragraph class -> heading level (3, 4 or 5) from a style block's font sizes. With the
    // paragraphs each class has (uses), the body size is the size most paragraphs have;
    // without, the size most classes have.
    static std::optional<QMap<QString, int>> headingLevelMapFromCocoaStyleContent(
        const QString& css, const QMap<QString, int>* uses = nullptr);
    // The prepared HTML and the heading map of its first style block (steps before the parse).
    static QString preparedHTML(const QString& html,
                                std::optional<QMap<QString, int>>* headingMap = nullptr);

    // Clean-up of the Markdown.
    static QString stripEmptyEmphasisFromMarkdown(const QString& markdown);
    static QString stripEmphasisMarkersFromMarkdownHeadingLines(const QString& markdown);
    static QString stringByRemovingMarkdownEmphasisFromText(const QString& text);
    static QString collapseExtraBlankLinesOutsideFences(const QString& markdown);

    // Helpers of the element handlers.
    static QString imageBasenameFromSrc(const QString& src);
    static bool isPlaceholderImageLabel(const QString& label, const QString& src);
    static bool isFilenameLikeImageAltLabel(const QString& label);
    static bool isNonCaptionImageLabel(const QString& label, const QString& src);
    static std::optional<QString> markdownLanguageFromClassAttribute(const QString& value);
    static QString stringByCollapsingWhitespaceForInline(const QString& text);
    // A link target that would run script when followed ("javascript:", "vbscript:").
    static bool isScriptLinkTarget(const QString& href);

  private:
    void didStartElement(const QString& name, const webimport::MarkupAttributes& a) override;
    void didEndElement(const QString& name) override;
    void foundCharacters(const QString& text) override;
    void parseErrorOccurred(const QString& description) override;

    void reset();
    void beginMarkdownTable();
    void beginMarkdownTableRow();
    void flushOpenMarkdownTable();
    void appendMarkdownTable(const QList<QStringList>& rows, const QList<bool>& rowHasTH,
                             const QList<bool>& rowHasTD);
    static void appendMarkdownRow(const QStringList& cells, QString& target);
    void appendMarkdownForImageSrc(const QString& src, const QString& alt, const QString& title);
    int markdownListNestLevel() const;
    void appendMarkdownListIndent();
    void appendMarkdownListContinuationIndent();
    void openMarkdownCodeFenceIfNeeded();
    // The buffer character data goes to when no code span is open.
    QString& textTarget();
    QString& emphasisTarget();
    void finishCodeSpan();
    void finishCodeBlock();
    void finishBlockquote();
    static bool isSeparateBlock(const QString& name);
    void separateBlock();
    bool isInsideHeading() const { return m_currentHeadingLevel || m_currentParagraphHeadingLevel; }
    int classHeadingLevel(const std::optional<QString>& classValue) const;

    bool m_treatLineBreaksAsParagraphs = false;
    bool m_textIsLiteral = false;
    PictureSource m_pictureSource;

    QString m_markdown;
    QStringList m_listStack;
    int m_listItemIndex = 0;
    int m_listItemDepth = 0;
    int m_listItemParagraphCount = 0;
    // Where each open quotation's text starts in the main text: its lines are quoted when it
    // ends.
    QList<qsizetype> m_blockquoteStarts;
    // Open quotations, deeper ones included: past kMaxQuoteNesting a quotation joins the one
    // around it, so hostile nesting cannot multiply the text's size by its depth.
    int m_blockquoteDepth = 0;
    static constexpr int kMaxQuoteNesting = 32;
    bool m_inCodeBlock = false;
    bool m_codeFenceOpened = false;
    std::optional<QString> m_pendingCodeLanguage;
    // The code block's text starts here in the main text; its fence, longer than any backtick
    // run inside, is put in front when the block ends.
    qsizetype m_codeBlockStart = 0;
    QString m_codeBlockInfo;
    bool m_inCodeSpan = false;
    QString m_codeSpanText;
    int m_titleDepth = 0;
    // An open MathML formula: its depth, whether it is displayed, its TeX annotation (when it
    // has one) and its plain text.
    int m_mathDepth = 0;
    bool m_mathDisplayed = false;
    bool m_inTeXAnnotation = false;
    QString m_mathTeX;
    QString m_mathText;
    int m_currentHeadingLevel = 0;
    std::optional<QString> m_currentHeadingBuffer;
    int m_currentParagraphHeadingLevel = 0;
    std::optional<QMap<QString, int>> m_cocoaParagraphClassToHeadingLevel;
    std::optional<QString> m_currentLinkHref;
    std::optional<QString> m_currentLinkTextBuffer;
    std::optional<QList<QStringList>> m_currentTable;
    QList<bool> m_currentTableRowHasTH;
    QList<bool> m_currentTableRowHasTD;
    std::optional<QStringList> m_currentRow;
    bool m_currentRowHasTH = false;
    bool m_currentRowHasTD = false;
    std::optional<QString> m_currentCell;
    QStringList m_footnotes;
    int m_footnoteCounter = 0;
    QString m_currentFootnoteText;
    bool m_inFootnote = false;
    // Footnote references (links of class "footnote"): their text is the number, not content.
    QList<bool> m_openLinkIsFootnoteReference;
    int m_footnoteDefinitionCount = 0;
};
