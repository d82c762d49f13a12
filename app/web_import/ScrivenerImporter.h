#pragma once
// The RTF side of the Scrivener importer: one RTF or RTFD file to Markdown plus a folder of
// image assets. The chain: the RTF source is rewritten as text (embedded and linked images
// written out, Scrivener markup rewritten), turned into HTML by our RTF reader (or by "unrtf"
// when the reader yields nothing), the HTML body is cleaned and its images copied into the
// assets folder, the HTML becomes Markdown through HTMLToMarkdownConverter, and the Markdown
// is cleaned; in Scrivener mode annotations, comments and footnotes are resolved as well.
//
// The project data the compile fills in (`comments`, `metadata`, `uuidToAnchorMap`) are plain
// members here; they are complete before a conversion starts and only read while it runs, so
// several conversions of one importer may run at once.
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

#include "platform/core/VTError.h"

class ScrivenerImporter {
  public:
    static constexpr const char* kErrorDomain = "ScrivenerImporter";

    struct ConversionResult {
        QString markdown;
        QStringList footnotes;  // definition lines of the inline footnotes (Scrivener mode)
    };

    // Comment identifier -> {"text", "isFootnote", "number"} (or a plain string: its text).
    QVariantMap comments;
    // Lower-case key -> value: the project data placeholders can show.
    QMap<QString, QString> metadata;
    QMap<QString, QString> uuidToAnchorMap;
    QSet<QString> usedAnchors;
    QString documentUUID;
    QString documentName;

    // The assets folder: "<base>/<uuid>-<url-safe name>-assets". Creates nothing.
    static QString assetsDirectoryForRTFPath(const QString& path, const QString& baseCacheDir,
                                             const QString& documentUUID);
    // A stable folder id for a path, so re-renders reuse one assets folder.
    static QString stableAssetDirectoryIDForProjectPath(const QString& path);

    // A single RTF document: "" on failure (and the destination is then not written).
    QString markdownFromRTFDocumentAtPath(const QString& path, const QString& destinationPath = {},
                                          QString* assetPath = nullptr, VTError* error = nullptr);
    std::optional<ConversionResult> convertRTFAtPath(const QString& path, const QString& assetsDir,
                                                     const QString& cacheFolder, bool scrivenerMode,
                                                     const QVariantMap* fileInfo,
                                                     const QString& projectPath,
                                                     const QString& baseURL,
                                                     VTError* error = nullptr);
    // The cleaned HTML body with its images in the assets folder. `preloadedHTML` is the page
    // of an RTFD package (already read).
    std::optional<QString> htmlFromRTFPath(const QString& path, const QString& rtf,
                                           const std::optional<QString>& preloadedHTML,
                                           const QString& assetsDir,
                                           const QString& documentBasePath) const;
    QString markdownFromHTML(const QString& html, bool scrivenerMode, const QString& baseURL,
                             const QString& projectPath) const;
    static QString postprocessMarkdown(const QString& markdown, bool tables = false);

    // Images.
    QString extractImagesFromRTF(const QString& rtf, const QString& cacheFolder,
                                 const QString& assetsDir) const;
    static QByteArray dataFromHexString(const QString& hex);
    static int hexValue(QChar c);
    static QString extractBodyContentFromHTML(const QString& html);
    static QString processMarkdownImagesInHTMLFragment(const QString& fragment);
    static QString stripHTMLTagsInsideMarkdownImageParagraphs(const QString& html);
    static QString normalizeMarkdownImageSyntaxInHTML(const QString& html);
    static QString repairBrokenMarkdownImageLinks(const QString& text);
    static QString resolveMarkdownImageURLsInHTMLFragment(const QString& fragment,
                                                          const QString& documentBasePath);
    // `namePrefix` keeps the numbered image names of different files apart in a shared folder.
    static QString rewriteImageSourcesInHTML(const QString& html, const QString& assetsDir,
                                             const QString& documentBasePath,
                                             const QString& namePrefix = {});
    static QString finalizeScrivenerMarkdownImagesInMarkdown(const QString& markdown,
                                                             const QString& projectPath,
                                                             const QString& baseURL);

    // Annotations, comments and footnotes.
    static QString extractInlineFootnotesFromRTF(const QString& rtf, QStringList* footnotes);
    QString commentTextForUUID(const QString& uuid) const;
    QString processAnnotationsAndComments(const QString& markdown) const;
    QString processFootnotesInMarkdown(const QString& markdown) const;
    static QString processInlineFootnotesInMarkdown(const QString& markdown);
    static QString moveAnnotationSpansOutsideFormatting(const QString& html);

    // Headings, placeholders, anchors.
    static QString adjustMarkdownHeadings(const QString& markdown, unsigned baseDepth);
    QString processScrivenerTag(const QString& tag, const QVariantMap* fileInfo,
                                const QString& projectPath, const QString& cacheFolder) const;
    QString slugifyAnchor(const QString& title);
    static QString urlSafeString(const QString& name);

    // Source preprocessing.
    QString preprocessRTF(const QString& rtf, const QVariantMap* fileInfo,
                          const QString& projectPath, const QString& cacheFolder,
                          bool scrivenerMode) const;
    static QString cleanRTFCodesFromString(const QString& text);

    // The fallback converter: "unrtf --html" on the file, or none.
    static std::optional<QString> htmlFromUnrtf(const QString& path);

  private:
    QString replaceCommentLinks(const QString& markdown, QStringList& notes) const;
};

// The folder of a base path: the folder holding a ".scriv" package, else the path itself.
QString VTScrivenerDocumentFolder(const QString& basePath);
QString VTStripLeadingDotSlash(const QString& path);
QString VTScrivenerResolveImagePath(const QString& target, const QString& folder);
