#pragma once
// Word documents (.docx packages) to Markdown for the preview. One converter per conversion:
// the package's parts are read in a fixed order (footnotes, relationships, comments, then the
// main document with its numbering part; the styles part on the first style-name lookup) by the
// strict event reader, each part by its own rules; a main part that is not well-formed is
// repaired once with libxml2's recovering parser and read again from a clean state.
//
// The body rules (DOCXToMarkdownConverterBody.cpp) write paragraphs, headings, lists, code,
// rules, runs with bold, italic, highlight and inline code, links, hyperlink fields, pictures,
// footnote references, tracked changes and comments as CriticMarkup, and tables as padded pipe
// tables; equations become LaTeX (DOCXToMarkdownConverterMath.cpp).
//
// Pictures are copied into one assets folder per document, "docx-" plus a stable id of the
// document's path in the cache folder's "Watchers"; it is emptied before each conversion and
// removed when the conversion fails. Document text is written with "<" and "&" escaped
// (outside code), since Word shows it literally.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "app/importers/ImporterFiles.h"
#include "app/importers/XMLEventParser.h"
#include "app/pipeline/PipelineSourceServices.h"
#include "platform/core/VTError.h"

class TWZipReader;

// Reads "word/styles.xml": paragraph style id to style name.
class DOCXStyleParserDelegate : public importers::XMLEventDelegate {
  public:
    QHash<QString, QString> styleIdToName;
    std::optional<QString> currentStyleId;

    void didStartElement(const QString& name, const importers::XMLAttributes& attributes) override;
    void didEndElement(const QString& name) override;
    void foundCharacters(const QString&) override {}
};

class DOCXToMarkdownConverter : private importers::XMLEventDelegate {
  public:
    static constexpr const char* kErrorDomain = "DOCXToMarkdownConverter";

    struct Result {
        QString markdown;
        QString assetPath;
        // What was left out, for the user ("" when nothing was): pictures past the number one
        // document may have, and pictures that could not be read or were too large.
        QString notice;
    };

    // Caps on what one conversion reads; an entry above its cap counts as missing.
    struct Limits {
        qint64 maxPartSize = 256LL * 1024 * 1024;   // one XML part, inflated
        qint64 maxMediaSize = 256LL * 1024 * 1024;  // one picture
        // A damaged main part above this size is not repaired: the recovering parser builds a
        // tree many times the part's size.
        qint64 maxRepairSize = 64LL * 1024 * 1024;
        // Distinct pictures copied out of one document.
        int maxPictures = 2000;
        // What one document inflates in all: its XML parts together (each is held and parsed),
        // and its parts and pictures together. A document past either fails with code 3.
        qint64 maxTotalPartSize = 256LL * 1024 * 1024;
        qint64 maxTotalSize = 1024LL * 1024 * 1024;
        // Characters written again at each use of what the document holds once (a comment at
        // each of its references, a link's address at each of its links): a small document
        // that refers to one long comment many times would write without bound. A document
        // past it fails with code 3.
        qint64 maxRepeatedText = 256LL * 1024 * 1024;
    };

    DOCXToMarkdownConverter();
    ~DOCXToMarkdownConverter() override;
    DOCXToMarkdownConverter(const DOCXToMarkdownConverter&) = delete;
    DOCXToMarkdownConverter& operator=(const DOCXToMarkdownConverter&) = delete;

    void setLimits(const Limits& limits) { m_limits = limits; }

    // The Markdown and the assets folder, or nothing with the error set. The assets folder's
    // path is handed out before any other work (the folder is removed again on failure).
    std::optional<Result> convertDocxAtPath(const QString& path, VTError* error = nullptr,
                                            QString* assetPath = nullptr);

    // The pipeline's Word service: a fresh converter for the one conversion (no assets
    // folder is handed out when it fails).
    static VTDocxConversion docxConversionAtPath(const QString& path);

    // The assets folder of a document: "Watchers/docx-<stable id of the path>" in the cache.
    static QString assetFolderForDocumentPath(const QString& path);

    // Equations.
    QString convertOMMLToLatex(const QString& fragment) const;
    static const QHash<QChar, QString>& greekLetterLatexMap();
    // Greek letters as LaTeX commands; a command followed by a letter gets a space.
    static QString stringByReplacingGreekLettersWithLatex(const QString& text);

    // The blank-line normalisation of the finished text.
    static QString normalizedMarkdown(const QString& text);

  private:
    enum class Part { Main, Footnotes, Comments, Numbering, Relationships };

    struct CellRecord {
        bool isCaption = false;
        QString text;
    };

    // Everything the main document's rules keep; reset before each read of the main part.
    struct BodyState;
    // One open field of the main document (DOCXToMarkdownConverterState.h).
    struct FieldState;

    void didStartElement(const QString& name, const importers::XMLAttributes& attributes) override;
    void didEndElement(const QString& name) override;
    void foundCharacters(const QString& text) override;
    // A cancelled import stops the main part's reading at the end of an element.
    bool shouldStop() override;

    // Package. A part or picture counts as missing when it is absent, damaged or above its own
    // cap; one that does not fit into what the document may still inflate sets
    // m_inflationCapPassed, and nothing more is inflated after it.
    std::optional<QByteArray> extractPart(const QString& name, bool picture = false);
    bool readOptionalPart(const QByteArray& data, Part part, const char* skippedMessage);
    void resetStateForMainDocumentBodyAndNumbering(const std::optional<QByteArray>& numbering);
    bool parseMainDocumentXML(const QByteArray& document,
                              const std::optional<QByteArray>& numbering, VTError* error);
    void parseNumberingXML(const QByteArray& data);
    std::optional<QString> styleNameForStyleId(const QString& styleId);
    void appendFootnoteSection();

    // The parts' own rules.
    void footnoteStart(const QString& name, const importers::XMLAttributes& a);
    void footnoteEnd(const QString& name);
    void commentsStart(const QString& name, const importers::XMLAttributes& a);
    void commentsEnd(const QString& name);
    void numberingStart(const QString& name, const importers::XMLAttributes& a);
    void relationshipStart(const QString& name, const importers::XMLAttributes& a);

    // Main document (DOCXToMarkdownConverterBody.cpp).
    void bodyStart(const QString& name, const importers::XMLAttributes& a);
    void bodyEnd(const QString& name);
    void bodyCharacters(const QString& text);
    // The letter a symbol element stands for; none (and counted as left out) when unknown.
    std::optional<QString> symbolCharacter(const importers::XMLAttributes& a);
    void paragraphStyle(const QString& styleId);
    void paragraphStart();
    void paragraphEnd();
    void clearParagraphState();
    // The paragraph's text by its kind, then its rule when it has a bottom border.
    void writeParagraph();
    void writeParagraphText();
    void runEnd();
    static void closeMark(QString& target, const QString& mark);
    void hyperlinkEnd();
    void pictureEnd();
    void fieldCharacter(const QString& type);
    // Inside the instruction of a field that holds the innermost one: its text is not shown.
    bool insideFieldInstruction() const;
    // The HYPERLINK field whose result is being read, if any.
    FieldState* collectingLinkField();
    void writeLinkFieldText(FieldState& field);
    // An imported part (w:altChunk): HTML or plain text is written where it stands.
    void alternativeFormatChunk(const QString& relationshipId);
    void tableStart(const QString& name);
    void tableEnd(const QString& name);
    void writeTable();
    // The insertion's text joins the held group of its author, or starts a new group.
    void groupInsertion(const QString& text);
    void insertionStart(const QString& author);
    void insertionEnd();
    void deletionStart(const QString& author);
    void deletionEnd();
    void commentReferenceEnd();
    // Counts text written from what the document holds once; past maxRepeatedText the reading
    // stops.
    void countRepeatedText(qsizetype characters);
    QString& paragraphTarget();
    QString& inlineTarget();
    void appendToRunTarget(const QString& text);
    void appendToParentBuffer(const QString& text);
    void flushCombinedChangeBuffer();
    void flushPendingDeletion();
    void flushTextBuffer();
    void settlePendingChanges();
    QString changeForm(int type, const QString& text, const QString& author) const;
    QString documentText(const QString& text) const;
    // The paragraph is code written as a fenced block (not in a table cell or a list).
    bool inCodeBlock() const;

    // Equations (DOCXToMarkdownConverterMath.cpp).
    void mathStart(const QString& name, const importers::XMLAttributes& a);
    void mathEnd(const QString& name);

    Limits m_limits;
    Part m_part = Part::Main;
    std::unique_ptr<TWZipReader> m_zipFile;
    QString m_assetPath;
    qint64 m_inflatedPartBytes = 0;
    qint64 m_inflatedBytes = 0;
    bool m_inflationCapPassed = false;

    QString m_markdown;
    QHash<QString, QString> m_relationships;
    QHash<QString, QString> m_imageRelToFile;
    // The package's entry names, read once: a missing part costs no walk of the archive.
    QSet<QString> m_entryNames;
    // Pictures copied so far: package entry -> file name in the assets folder.
    QHash<QString, QString> m_copiedPictures;
    // Text written from what the document holds once, and whether it passed its cap.
    qint64 m_repeatedText = 0;
    bool m_repeatedTextCapPassed = false;
    // The main part's paragraphs read, of all it holds: the import's progress.
    int m_paragraphsDone = 0;
    int m_paragraphsTotal = 0;
    int m_picturesPastCount = 0;    // left out: more than maxPictures distinct pictures
    int m_picturesUnreadable = 0;   // left out: missing, damaged or above maxMediaSize
    // A picture that could not be written into the assets folder fails the conversion.
    std::optional<VTError> m_pictureWriteFailure;
    int m_chunksLeftOut = 0;        // imported parts missing or in a format not read
    int m_symbolsLeftOut = 0;       // symbols of a font with no Unicode letters known here
    int m_runsLostInRepair = 0;     // text runs of a damaged main part its repair did not keep
    int m_runsBeforeRepair = 0;
    QStringList m_symbolFontsLeftOut;
    importers::DistinctFileNames m_pictureFileNames;

    // Footnotes part.
    QHash<QString, QString> m_footnoteIdToMarkdown;
    QStringList m_footnoteOrder;
    QSet<QString> m_footnoteIds;
    bool m_inFootnote = false;
    std::optional<QString> m_currentFootnoteId;
    QStringList m_currentFootnoteParagraphs;
    std::optional<QString> m_footnoteParagraph;
    std::optional<QString> m_footnoteRun;
    bool m_inTextElement = false;

    // Comments part.
    QHash<QString, QString> m_commentIdToText;
    std::optional<QString> m_noteId;
    std::optional<QString> m_noteBuffer;

    // Numbering part and style names.
    QHash<QString, QHash<int, QString>> m_listTypeForNumIdAndLevel;
    QHash<QString, QHash<int, QString>> m_abstractNumIdToLvlType;
    QHash<QString, QString> m_numIdToAbstractNumId;
    std::optional<QString> m_currentNumId;
    std::optional<QString> m_currentAbstractNumId;
    int m_currentIlvl = 0;
    bool m_ilvlRead = false;
    std::optional<QHash<QString, QString>> m_styleIdToName;

    bool m_shouldConvertTrackChanges = true;
    bool m_isMultiMarkdownDefault = true;
    std::unique_ptr<BodyState> m_s;
};
