#pragma once
// HTML to DOCX: one page and its CSS become a WordprocessingML package in a zip container. The
// converter is a set of class methods; what one conversion accumulates (relationship ids,
// images, links, notes, lists, bookmarks, comments) lives in a WordConversionState that every
// conversion starts afresh. Conversions run one at a time.
//
// Every converter returns WordprocessingML as text. Text enters markup only through
// encodeXMLText() (attributes through encodeXMLAttribute()). Fragments are either run-level
// content (runs, hyperlinks, tracked changes, comment and bookmark markers) or whole
// paragraphs and tables; a converter that meets both keeps them apart, so no paragraph ever
// lands inside a run and no run inside another.
#include <QHash>
#include <QDateTime>
#include <QImage>
#include <QSizeF>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <chrono>
#include <optional>

#include <libxml/tree.h>

#include "platform/core/VTError.h"

inline constexpr const char* kVTWordConverterErrorDomain = "VTWordConverterErrorDomain";
inline constexpr const char* kVTWordConverterParseErrorDomain = "VTWordConverterError";

// Style dictionary: style name -> run-property fragment, plus the character styles the CSS
// describes (present only when built from CSS).
struct VTWordStyles {
    QMap<QString, QString> styles;
    QMap<QString, QString> characterStyles;
    bool hasCharacterStyles = false;

    bool operator==(const VTWordStyles&) const = default;
};

// Parsed CSS: selector -> property (lower case) -> value.
using VTParsedCSS = QMap<QString, QMap<QString, QString>>;

struct VTWordImageRecord {
    QString relationshipId;
    QString path;       // decoded file path
    QString extension;  // without the dot; "png" when none was given
    QString id;         // the image number in decimal
    QString destPath;   // set once the file is copied into the package
};

struct VTWordComment {
    long id = 0;
    QString text;
    QString author;
    QString date;
};

// Everything one conversion accumulates. A fresh one at the start of every conversion.
struct WordConversionState {
    QList<VTWordImageRecord> imageMap;  // in registration order
    long nextImageNumber = 1;
    long nextRelationshipNumber = 10;
    QList<QPair<QString, QString>> hyperlinkTargets;  // relationship id, URL (in order)
    QHash<QString, QString> hyperlinkIdsByURL;
    QHash<QString, long> footnoteNumbers;
    long nextFootnoteNumber = 1;
    long numberingCounter = 0;
    QStringList abstractNumberings;
    QStringList numberingInstances;
    QHash<long, long> numberingAbstracts;  // numId -> the id of its abstract numbering
    bool usesNumbering = false;
    QSet<QString> bookmarkNames;
    long bookmarkSuffixCounter = 1;
    long nextBookmarkId = 1;
    QList<VTWordComment> comments;
    long commentCounter = 0;
    long revisionCounter = 0;
    bool usesComments = false;
    bool usesFootnotes = false;
    bool usesHeaderFooter = false;
    QSet<QString> headerRelationshipIds;
    QSet<QString> footerRelationshipIds;
    QString headerFooterLogoRun;
    QString headerFooterLogoRelId;
    bool addBlankLines = true;
    bool headerFooterLogoChecked = false;  // the logo default was read this conversion
    QStringList temporaryFiles;  // written for this conversion; removed when it ends
    QHash<QString, QString> pictureCopies;  // a local picture's real path -> its checked copy
    QStringList warnings;  // shown to the user through the warning handler as they arise
    // The first picture of the page that could not come into the package (its copy could not
    // be written, or it is one of the document's own and too large), and why: the conversion
    // fails with it rather than make a file without that picture.
    QString failure;
};

class VTWordConverter {
  public:
    VTWordConverter() = delete;

    // --- Driver -------------------------------------------------------------------------
    // Converts a whole HTML page. `css` absent: the default styles. `styleFilePath` is the
    // reference style without its ".xml" extension ("" for none). True when the DOCX stands
    // at the output path; otherwise the error says why and the old file there is untouched.
    static bool convertHTMLToWord(const QString& html, const std::optional<QString>& css,
                                  const QString& outputPath, const QVariantMap& properties,
                                  VTError* error, const QString& baseDir,
                                  const QString& styleFilePath);

    static void setMermaidExportImagePaths(const QStringList& paths);
    static void clearMermaidExportImagePaths();
    static QStringList mermaidExportImagePaths();

    // Warnings the user should see (a reference style that cannot be found). The export
    // engine installs a handler that shows them; the default one logs them.
    using WarningHandler = std::function<void(const QString& message)>;
    static void setWarningHandler(WarningHandler handler);
    static void warn(const QString& message);

    // The state of the conversion in progress (or of the last one).
    static WordConversionState& state();
    static void resetCounters();
    static QString nextDocumentRelationshipId();

    // HTML parsed as the converter parses it (libxml2's HTML parser, recovering, no network,
    // quiet), nesting below the body flattened past kMaxNestingDepth. Null when nothing
    // could be parsed. The caller frees it with xmlFreeDoc.
    static xmlDocPtr parseHTML(const QString& html);
    static constexpr int kMaxNestingDepth = 200;
    // Elements deeper than `maxDepth` below `root` are flattened: the element at that depth
    // keeps its text (and line breaks) as direct children, in order. Never recursive.
    static void flattenDeepNesting(xmlNode* root, int maxDepth);

    // The footnote id a reference value (href or id) gives, or "" for none.
    static QString footnoteIdFromReference(const QString& value);
    // The footnote id a link refers to ("" for none; back-references give none).
    static QString footnoteReferenceOfLink(xmlNode* link);
    // The number of a footnote id, given on first use.
    static long footnoteNumberFor(const QString& footnoteId);
    // The reference run for a footnote id, numbering it on first use.
    static QString footnoteReferenceRun(const QString& footnoteId);

    static QSize pixelSizeForExportImage(const QImage& image);
    static void wordExportEMUSizeForImage(const QImage& image, bool fillToPageWidth,
                                          long long* widthEMU, long long* heightEMU);
    static void wordExportEMUSizeForPixelSize(QSize pixels, bool fillToPageWidth,
                                              long long* widthEMU, long long* heightEMU);
    static bool isMermaidExportImageElement(xmlNode* element, const QString& imagePath);
    // The size in CSS pixels a page gives a picture of these pixels: its width and height
    // attributes or its style's (pixels, points, inches, centimetres, millimetres, or a share of
    // the printable width), the other side following the picture's shape; its own otherwise.
    static QSize sizeAskedForPicture(const QString& widthAttribute, const QString& heightAttribute,
                                     const QString& style, QSize pixels);
    static bool wordParagraphXMLIsWhitespaceOnly(const QString& xml);
    static QString stripTrailingSoftBreaksFromParagraphContent(const QString& runs);

    // --- CSS to Word styles --------------------------------------------------------------
    static VTParsedCSS parseCSS(const QString& css);
    static VTWordStyles wordStylesFromCSS(const VTParsedCSS& css);
    static VTWordStyles defaultWordStyles();
    static void ensureRequiredStylesInDictionary(VTWordStyles& styles);
    static QMap<QString, QString> parseInlineStyle(const QString& style);
    static std::optional<QString> wordHexFromCSSColor(const QString& value);

    // --- Package part templates ----------------------------------------------------------
    static QString wordDocumentTemplate();
    static QString wordStylesTemplate(const VTWordStyles& styles);
    static QString wordSanitizeStylesXML(const QString& xml);
    static QString wordNormalizeListParagraphInStylesXML(const QString& xml);
    // Inserts, before "</w:styles>", the styles the converters reference that the part lacks.
    static QString completeStylesXML(const QString& xml, const QString& referencingMarkup,
                                     const VTWordStyles& styles);
    static QString wordOrderedLvlTextForIlvl(long level);
    static QString wordBulletLvlTextForIlvl(long level);
    static void wordNumberingLevelGeometryForIlvl(long level, long* tabPos, long* indent);
    static QString wordNumberingLevelXMLForIlvl(long level, bool ordered);
    static QString wordAbstractNumberingDefinitionForId(long id, bool ordered);
    // A numbered list lettered or in roman numerals ("lowerLetter", "upperRoman", ...): its level
    // in that format, every level labelled by its own number alone ("c.", "iv."), as the page
    // labels it.
    static QString wordAbstractNumberingDefinitionForId(long id, long level, const QString& format);
    static QString wordNumberingTemplate();
    static QString wordDocumentRelsTemplate();
    static QString encodeXMLAttribute(const QString& text);
    static QString contentTypesTemplate();
    static QString wordCorePropertiesTemplate(const QVariantMap& properties);
    static QString wordAppPropertiesTemplate(const QVariantMap& properties = {});
    static QString wordSettingsTemplate();
    static QString wordFontTableTemplate();
    static QString wordThemeTemplate();

    // --- Element walk and paragraphs -----------------------------------------------------
    static QString processElement(xmlNode* node, const VTWordStyles* styles,
                                  const QString& baseDir);
    // The paragraph properties of a block's own paragraphs (its style from its class; a
    // figure caption's is Caption).
    static QString blockParagraphStyle(xmlNode* element, const QString& tag);
    static QString processBlockElement(xmlNode* element, const QString& tag,
                                       const VTWordStyles* styles, const QString& baseDir);
    static QString processUnknownElement(xmlNode* element, const QString& tag,
                                         const VTWordStyles* styles, const QString& baseDir);
    static void appendParagraphText(const QString& text, QString& content);
    static QString encodeXMLText(const QString& text);
    // Both encoders' escaping; a no-break space becomes "&#160;" when asked.
    static QString escapedXMLCharacters(const QString& text, bool nbspAsReference);
    // Comment placeholders of a paragraph's runs turned into comment ranges.
    static QString resolveCommentPlaceholders(const QString& runs);
    // Run-level content as one paragraph with the given "<w:pPr>" ("" for none).
    static QString paragraphXML(const QString& pPr, const QString& runs);

    // --- Blockquotes and callouts --------------------------------------------------------
    static QString processBlockquoteElement(xmlNode* element, const VTWordStyles* styles,
                                            const QString& baseDir, long level);
    static QString processCalloutElement(xmlNode* element, const VTWordStyles* styles,
                                         const QString& baseDir);

    // --- Lists and tables ----------------------------------------------------------------
    static QString processList(xmlNode* list, const VTWordStyles* styles, const QString& baseDir,
                               long parentNumId, const QString& parentType, long currentLevel);
    static QString processTable(xmlNode* table, const VTWordStyles* styles,
                                const QString& baseDir);

    // --- Footnotes, comments, hyperlinks and bookmarks -----------------------------------
    static void processFootnote(long number, const QString& text, const VTWordStyles* styles,
                                QMap<QString, QString>& footnotes);
    static QString footnotesXML(const QStringList& footnotes);
    static std::optional<QString> commentsXML();
    static bool isFootnoteBackReference(xmlNode* element);
    static QString processHyperlink(xmlNode* link, const QString& baseDir);
    static std::optional<QString> addHyperlink(const std::optional<QString>& url);
    static QString normalizeBookmarkName(const std::optional<QString>& text);
    static QString slugifyForBookmark(const QString& text);

    // --- Inline runs, revisions and comment capture --------------------------------------
    static QString processInlineElement(xmlNode* element, const QString& tag,
                                        const VTWordStyles* styles, const QString& baseDir);
    static QString closestWordHighlightForHex(const QString& hex);
    // A ruby element: each base with its reading as Word's own ruby (the reading above the base).
    static QString processRuby(xmlNode* ruby, const VTWordStyles* styles, const QString& baseDir);

    // --- Code blocks and definition lists ------------------------------------------------
    static QString processCodeBlockChildren(xmlNode* block, const VTWordStyles* styles,
                                            const QString& baseDir);
    static QString wordRunPropertiesForStyle(const std::optional<QString>& style);
    static QString processDefinitionList(xmlNode* list, const VTWordStyles* styles,
                                         const QString& baseDir);

    // --- Image map -----------------------------------------------------------------------
    static QString addImageWithPath(const QString& path, const std::optional<QString>& extension);
    static void copyImageFilesToWordDirectory(const QString& wordDirectory);
    static void resetImageMap();
    static std::optional<QString> decodeURLEncodedPath(const std::optional<QString>& path);

    // --- Image utilities -----------------------------------------------------------------
    static QString unescapeHTMLEntities(const std::optional<QString>& text);
    // Header and footer text with field and drawing markup: the markup stays, the rest
    // becomes escaped text runs.
    static QString wordRunsFromContent(const QString& content);
    static QString convertStrftimeToNSDateFormat(const QString& pattern);
    static bool headerFooterPropertiesHaveContent(const QVariantMap& properties);

    // --- Images and drawings -------------------------------------------------------------
    // One inline picture run for an img element; its description's text when the picture
    // cannot come in, "" when it has none.
    static QString processImage(xmlNode* image, const QString& baseDir);
    // The picture's run alone, "" when it cannot come in.
    static QString pictureRun(xmlNode* image, const QString& baseDir);
    static QString processImageWithPath(const QString& path, xmlNode* element);
    // Downloads into the private temporary folder (60 s, at most kMaxDownloadBytes).
    static std::optional<QString> downloadRemoteImage(const QString& url, VTError* error);
    static std::optional<QByteArray> dataFromImageDataURL(const QString& url);
    // `description`: the picture's text alternative (its alt text), "" for none.
    static QString wordDrawingRunXML(const QString& name, const QString& relId, const QString& imgID,
                                     long long widthEMU, long long heightEMU,
                                     const QString& description = QString());
    static QString wordDrawingRunXMLWithRelId(const QString& relId, const QString& imgID,
                                              long long widthEMU, long long heightEMU);
    static QString imageExtensionForData(const QByteArray& data);
    // A file of this conversion in the private temporary folder, removed when it ends.
    static QString temporaryFilePath(const QString& nameFormat, const QString& extension);
    static void removeTemporaryFiles();
    // Seams for tests: the download (default: VTRemoteFetch) and its time-out.
    using ImageDownloader = std::function<QByteArray(const QString& url, int timeoutMs, QString* error)>;
    static void setImageDownloader(ImageDownloader downloader);
    static void setDownloadTimeoutMs(int ms);
    static constexpr qint64 kMaxDownloadBytes = 20LL * 1024 * 1024;
    static constexpr qint64 kMaxRasterPixels = 100LL * 1000 * 1000;

    // --- Mermaid diagrams ----------------------------------------------------------------
    struct Range {
        qsizetype location = -1;  // -1: not found
        qsizetype length = 0;
        bool found() const { return location >= 0; }
        qsizetype end() const { return location + length; }
    };
    static QList<Range> mermaidSVGMatchRangesInHTML(const QString& html);
    static Range diagramContainerRangeForSVGElementInHTML(const QString& html, Range svgRange);
    static QSizeF sizeFromMermaidSVGElement(const QString& svg);
    static std::optional<QString> pngTempPathFromSVGXml(const QString& svg);
    static std::optional<QString> pngTempPathFromSVGXmlViaWebView(const QString& svg, QSize pixelSize);
    // How long the page of the fallback drawing may take to load (0: the usual bound).
    static void setDiagramPageLoadBoundForTesting(std::chrono::milliseconds bound);
    static QString replaceMermaidDiagramsWithImagesInHTML(const QString& html);
    // The class of the picture an SVG of the document's own (not a diagram) becomes: it keeps
    // its CSS size (its width and height) and stands in the text where the SVG stood.
    static constexpr const char* kOwnSVGPictureClass = "vt-svg-picture";
    static QString removeUnconvertedMermaidMarkupFromHTML(const QString& html);
    // The pixel size a diagram of this point size is drawn at: twice the size, kept within
    // kMaxRasterPixels.
    static QSize rasterPixelSizeForPointSize(QSizeF points);

    // --- HTML clean-up -------------------------------------------------------------------
    // The largest page convertHTMLToWord takes, the largest the preview holds (a 20 MB document's
    // page converts whole, the tree under 3 GB); a larger one fails, never cut.
    static constexpr qsizetype kMaxCleanHTMLLength = qsizetype(32) << 20;
    static QString cleanHTMLForWordExport(const QString& html);

    // --- Equations -----------------------------------------------------------------------
    static QString processMathJaxInline(xmlNode* element, const VTWordStyles* styles,
                                        const QString& baseDir);
    static QString processMathJaxDisplay(xmlNode* element, const VTWordStyles* styles,
                                         const QString& baseDir);
    static QString convertMathMLToOMML(const std::optional<QString>& mathml, bool isBlock = true);
    // The container current MathJax writes (its assistive MathML inside): "" when it holds none.
    static QString processMathJaxContainer(xmlNode* element);
    static QString convertMathMLElementToOMML(xmlNode* node);

    // --- Header and footer parts ---------------------------------------------------------
    static QString headerTemplate(const QVariantMap& content);
    static QString footerTemplate(const QVariantMap& content);
    static QString headerFooterPartOpenTag(const QString& rootName);
    static QString processHeaderFooterFieldContent(const QString& text, const QVariantMap& content,
                                                   const QString& part);
    static QString replaceVariablesInString(const QString& text, const QVariantMap& content,
                                            bool firstPageOnly);
    static QString substituteWordFields(const QString& text, const QString& part);
    static QString metadataValueForMDPlaceholder(const QString& key, const QVariantMap& content);
    static QString normalizedMetadataPlaceholderKey(const QString& key);
    static void ensureHeaderFooterLogoRegistered();
    static bool writePartRelationshipsForRelIds(const QSet<QString>& relIds,
                                                const QString& partName,
                                                const QString& wordDirectory, VTError* error);
    // The clock of the date and time placeholders (tests fix it; default: now).
    static void setHeaderFooterClock(std::function<QDateTime()> clock);

    // --- Zip container -------------------------------------------------------------------
    static bool createZipArchiveAtPath(const QString& archivePath, const QString& directory,
                                       VTError* error);
};
