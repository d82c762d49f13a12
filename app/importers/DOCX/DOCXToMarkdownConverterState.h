#pragma once
// The reading state of the main document, shared by the converter's source files.
#include "app/importers/DOCX/DOCXToMarkdownConverter.h"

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

    // Fields.
    bool inField = false, inFieldText = false, collectingInstrText = false;
    QString fieldURL, fieldText;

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

    // Comment ranges.
    std::optional<QString> activeCommentId;
    bool inCommentRange = false, redirectingToComment = false;
    QHash<QString, QString> commentOutput;
    std::optional<QString> pendingCommentReferenceId;

    // Old properties of a recorded formatting change, and the fallback branch of alternate
    // content: read through without effect.
    int propertyChangeDepth = 0;
    int fallbackDepth = 0;
};
