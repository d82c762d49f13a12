#pragma once
// The reading state of the main document, shared by the converter's source files.
#include "app/importers/DOCX/DOCXToMarkdownConverter.h"

// A field's instruction (its w:instrText) until its separator, then its result, which is the
// document's text. A HYPERLINK field's result collects its text for the link.
struct DOCXToMarkdownConverter::FieldState {
    QString instruction;
    bool inResult = false;
    bool isLink = false;
    QString url;
    QString text;  // a link's text so far (escaped)
};

struct DOCXToMarkdownConverter::BodyState {
    // Paragraph.
    std::optional<QString> paragraph;  // the paragraph buffer
    int headingLevel = 0;
    bool codeParagraph = false;
    bool inList = false;
    std::optional<QString> listType;
    int listLevel = 0;
    bool pendingRule = false;
    bool inParagraphBorder = false;
    bool boldOpen = false, italicOpen = false, highlightOpen = false;
    QString highlightColor;

    // Run.
    std::optional<QString> run;
    bool runBold = false, runItalic = false, runHighlight = false, runCode = false;
    std::optional<QString> runHighlightColor;

    // Hyperlink.
    bool inHyperlink = false;
    std::optional<QString> linkId;
    QString linkText;
    bool linkBold = false, linkItalic = false, linkHighlight = false;
    std::optional<QString> linkHighlightColor;

    // Open fields, innermost last. The results of fields nested inside an instruction are part
    // of that instruction and not shown.
    QList<FieldState> fields;
    int fieldsPastCap = 0;  // begun past the cap on open fields, counted only
    bool inInstrText = false;
    // Phonetic guide text (w:rt of w:ruby), written after its base in parentheses.
    int rubyTextDepth = 0;
    QString rubyText;

    // Picture.
    std::optional<QString> pendingImageRelId;

    // Equations.
    bool inMath = false, inBlockMath = false;
    std::optional<QString> omml;

    // Tables.
    bool inTable = false;
    QList<QStringList> tableRows;
    std::optional<QStringList> row;
    std::optional<QList<CellRecord>> rowCells;
    std::optional<QString> cell;
    std::optional<CellRecord> cellRecord;
    QString textBuffer;
    std::optional<QString> pendingCaption;
    int nestedTableDepth = 0;  // tables inside a cell, flattened into it

    // Tracked changes: 0 none, 1 insertion, 2 deletion, 3 insertion inside a deletion.
    int changeType = 0;
    QString changeAuthor;
    QString deletionAuthorAroundInsertion;
    std::optional<QString> changeBuffer;
    std::optional<QString> pendingDeletion;  // untrimmed; trimmed where it is written
    QString pendingDeletionAuthor;
    std::optional<QString> substitutionInsertion;
    QString combined;
    int previousChangeType = 0;
    QString previousChangeAuthor;
    bool inNestedDeletion = false;

    // Comments: a range's text stays where it stands; the comment follows its reference.
    std::optional<QString> pendingCommentReferenceId;

    // Old properties of a recorded formatting change, and the fallback branch of alternate
    // content: read through without effect.
    int propertyChangeDepth = 0;
    int fallbackDepth = 0;
};
