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
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QPointer>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/core/VTError.h"

class ScrivenerImporter;
class ScrivenerBinderItem;
class QObject;
namespace platform {
class OperationQueue;
}

// What a project compile reports. Progress and completion arrive on the main thread, a failure
// on the compiling thread. Each callback is optional: `implements...` says whether it is.
class ScrivenerImporterDelegate {
  public:
    virtual ~ScrivenerImporterDelegate() = default;
    virtual bool implementsProgress() const { return true; }
    virtual bool implementsFinish() const { return true; }
    virtual bool implementsFailure() const { return true; }
    virtual void scrivenerImporterDidUpdateProgress(ScrivenerImporter* importer, float fraction) {
        (void)importer, (void)fraction;
    }
    virtual void scrivenerImporterDidFinish(ScrivenerImporter* importer, const QString& markdown,
                                            const QString& destinationPath) {
        (void)importer, (void)markdown, (void)destinationPath;
    }
    virtual void scrivenerImporterDidFail(ScrivenerImporter* importer, const VTError& error) {
        (void)importer, (void)error;
    }
};

class ScrivenerImporter {
  public:
    static constexpr const char* kErrorDomain = "ScrivenerImporter";
    static constexpr const char* kProjectErrorDomain = "com.quenfield.vantry.scrivener";

    ScrivenerImporter();
    ~ScrivenerImporter();
    ScrivenerImporter(const ScrivenerImporter&) = delete;
    ScrivenerImporter& operator=(const ScrivenerImporter&) = delete;

    // ---- The project compile (app/importers/Scrivener) ----
    // `guard` is the delegate's QObject: posted callbacks are dropped once it is gone.
    void setDelegate(ScrivenerImporterDelegate* delegate, QObject* guard);
    ScrivenerImporterDelegate* delegate() const { return m_delegate; }
    QSet<QString> selectedUUIDs;
    bool suppressFinishDelegate = false;
    quint64 compileGeneration() const { return m_compileGeneration.load(); }
    QMap<QString, QString> uuidToTitleMap;

    void cancelPendingImport();
    // Told after each section's conversion (sections done, sections in all), from the compile's
    // workers; answering false stops the compile: the sections not begun are skipped and the
    // compile gives "" without a failure (compileWasStopped()).
    using SectionProgress = std::function<bool(int done, int total)>;
    void setSectionProgress(SectionProgress progress) { m_sectionProgress = std::move(progress); }
    bool compileWasStopped() const { return m_stopped.load(); }
    // The compiled Markdown of the selected documents; "" on failure. Blocks until every
    // conversion has ended. `destinationPath` may be empty.
    QString markdownForScrivenerProjectAtPath(const QString& projectPath, bool useHeaders,
                                              const QString& destinationPath = {},
                                              QString* assetPath = nullptr);

    // Binder reading.
    static QString scrivxPathForProject(const QString& projectPath);
    static std::optional<QString> projectIdentifierForScrivenerPath(const QString& projectPath);
    std::optional<QList<std::shared_ptr<ScrivenerBinderItem>>> binderSectionsForProjectPath(
        const QString& projectPath, bool draftOnly) const;
    static QSet<QString> defaultSelectedUUIDsForBinderSections(
        const QList<std::shared_ptr<ScrivenerBinderItem>>& sections);
    QList<QVariantMap> rtfFileListForScrivx(const QString& scrivxPath, const QString& projectPath,
                                            bool useHeaders, const QSet<QString>& selected);
    static bool isFolderBinderType(const QString& type);
    static bool isBinderRootFolderType(const QString& type);
    static bool isBinderSectionType(const QString& type);
    static bool isTextBinderType(const QString& type);

    // Compile settings and the metadata block.
    static QVariantMap compileSettingsMetadataForProjectPath(const QString& projectPath);
    static QString resolveCompileMetadataPlaceholderValue(const QString& value,
                                                          const QVariantMap& compileMeta);
    static bool shouldIncludeCompileMetadataKey(const QString& key, const QString& value);
    static QString mmdMetadataBlockFromCompileSettings(const QVariantMap& compileMeta);

    // Comments and project properties.
    static QVariantMap collectComments(const QString& projectPath);
    static QMap<QString, QString> getMetadata(const QString& scrivxPath);

    // Image diagnostics (per thread).
    static bool scrivenerImageDebugEnabled();
    static void setScrivenerImageDebugContext(const QString& docTitle, const QString& rtfPath);
    static void clearScrivenerImageDebugContext();
    static QString scrivenerImageDebugDocTitle();
    static QString scrivenerImageDebugRTFPath();
    static void logScrivenerImageStage(const QString& stage, const QString& text,
                                       const QString& note);
    // The line logScrivenerImageStage writes (for its callers' tests).
    static QString scrivenerImageStageLine(const QString& stage, const QString& text,
                                           const QString& note);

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
    // Slug -> the first suffix slugifyAnchor has not yet found taken: a project whose many
    // documents share a title would otherwise test every suffix again for each of them.
    QHash<QString, unsigned long> nextAnchorSuffix;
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
                                           const QString& documentBasePath,
                                           const QString& pictureRoot = {}) const;
    QString markdownFromHTML(const QString& html, bool scrivenerMode, const QString& baseURL,
                             const QString& projectPath) const;
    static QString postprocessMarkdown(const QString& markdown, bool tables = false);

    // Images.
    // Embedded pictures are written to the cache; a linked one is copied only from inside
    // `packageRoot` (a relative link is read from there), else it stays as written.
    QString extractImagesFromRTF(const QString& rtf, const QString& cacheFolder,
                                 const QString& assetsDir, const QString& packageRoot) const;
    static QByteArray dataFromHexString(const QString& hex);
    static QString extractBodyContentFromHTML(const QString& html);
    static QString processMarkdownImagesInHTMLFragment(const QString& fragment);
    static QString stripHTMLTagsInsideMarkdownImageParagraphs(const QString& html);
    static QString normalizeMarkdownImageSyntaxInHTML(const QString& html);
    static QString repairBrokenMarkdownImageLinks(const QString& text);
    static QString resolveMarkdownImageURLsInHTMLFragment(const QString& fragment,
                                                          const QString& documentBasePath);
    // `namePrefix` keeps the numbered image names of different files apart in a shared folder.
    // A picture file is copied only from inside `pictureRoot` (unset: the document's folder,
    // or the package `documentBasePath` names).
    static QString rewriteImageSourcesInHTML(const QString& html, const QString& assetsDir,
                                             const QString& documentBasePath,
                                             const QString& namePrefix = {},
                                             const QString& pictureRoot = {});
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
    struct CompileRun;
    void convertSection(CompileRun& run, quint64 generation, const QVariantMap& record,
                        qsizetype index, bool useHeaders);
    void reportFailure(const VTError& error);
    ScrivenerImporterDelegate* m_delegate = nullptr;
    QPointer<QObject> m_delegateGuard;
    std::unique_ptr<platform::OperationQueue> m_compileQueue;
    std::atomic<quint64> m_compileGeneration{0};
    SectionProgress m_sectionProgress;
    std::atomic<bool> m_stopped{false};
    QString replaceCommentLinks(const QString& markdown, QStringList& notes) const;
};

// The folder of a base path: the folder holding a ".scriv" package, else the path itself.
QString VTScrivenerDocumentFolder(const QString& basePath);
QString VTStripLeadingDotSlash(const QString& path);
QString VTScrivenerResolveImagePath(const QString& target, const QString& folder);
