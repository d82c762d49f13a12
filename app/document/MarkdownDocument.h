#pragma once
// The document behind one preview window. It never edits or saves its file: it reads a
// source, watches it and shows it rendered. Its operations are spread over several files by
// feature; this header holds the source fields, the document lock, change detection and path
// resolution.
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <optional>

// What was last seen of a watched file: its modification date and, when one could be taken,
// a hash of its contents.
struct WatchStamp {
    QDateTime time;
    std::optional<quint64> hash;  // absent: no hash was available
};

class MarkdownDocument : public QObject {
    Q_OBJECT

  public:
    explicit MarkdownDocument(QObject* parent = nullptr);
    ~MarkdownDocument() override;

    // The document's own lock (recursive, like an object monitor). It guards `timestamps` and
    // the source fields below; no file is read while it is held.
    QRecursiveMutex& documentLock() const { return m_lock; }

    // Source and kind.
    QUrl baseURL() const;
    void setBaseURL(const QUrl& url);
    // The platform document's own file URL.
    QUrl fileURL() const;
    void setFileURL(const QUrl& url);
    // The path as opened.
    QString origDoc() const;
    void setOrigDoc(const QString& path);
    QString originalFileLocation() const;
    void setOriginalFileLocation(const QString& path);
    // The file actually shown in a folder watch.
    QString fakeBaseURL() const;
    void setFakeBaseURL(const QString& path);
    // A base given by the document's metadata.
    QString HTMLBaseURL() const;
    void setHTMLBaseURL(const QString& base);
    // Files pulled in by includes (paths or file URLs).
    QStringList includedFiles() const;
    void setIncludedFiles(const QStringList& files);
    // Appends the path unless it is listed already; true when it was added.
    bool addIncludedFile(const QString& path);

    // Include state of one render. `fileLoadCount` lists the files loaded through includes
    // (and the merge flag "ALREADYMERGED"); the render empties it at its start.
    QStringList fileLoadCount() const;
    void setFileLoadCount(const QStringList& entries);
    bool fileLoadCountContains(const QString& entry) const;
    void appendFileLoadCount(const QString& entry);
    // An include base folder named by the document (substitute base or metadata), or empty.
    QUrl metaBaseURL() const;
    void setMetaBaseURL(const QUrl& url);
    // The bundle asset paths were made absolute in this render.
    bool processedTextPackIncludes() const;
    void setProcessedTextPackIncludes(bool processed);
    // Folders for which access was already sought.
    bool hasOpenSecurityBookmark(const QString& path) const;
    void addOpenSecurityBookmark(const QString& path);

    // Change detection. Stamps are keyed by canonical watch path.
    QString canonicalWatchPath(const QString& path) const;
    // The item's own modification date (a symbolic link's, not its target's); invalid when the
    // attributes cannot be read.
    QDateTime getFileModificationDate(const QString& path) const;
    // True when the file changed since its stamp; records a fresh stamp for paths other than
    // the primary file.
    bool fileIsChanged(const QString& path);
    void updateTimestampForPath(const QString& path, const QDateTime& date,
                                std::optional<quint64> hash);
    void updateTimestampForPath(const QString& path);
    void updateTimestampForBaseURL();
    bool vt_watchModificationDateUnchanged(const QString& path) const;
    // A copy of the stamp store.
    QHash<QString, WatchStamp> timestamps() const;
    // Empties the store (the window switched to another file).
    void removeAllTimestamps();

    // Path resolution.
    QString documentBaseDirectoryForLinks() const;
    QString htmlBasePathForPreviewResources() const;
    std::optional<QString> normalizedFilesystemPathForImageReference(const QString& reference,
                                                                     const QString& basePath) const;
    std::optional<QString> resolvedFilesystemPathForImageReference(const QString& reference) const;
    QString documentRelativePathForFilesystemPath(const QString& path) const;

    // A transient preview (text shown without a file of its own).
    bool isTransient() const;
    void setTransient(bool transient);
    // The next page load is a first load (no in-place update).
    bool veryFirstLoad() const;
    void setVeryFirstLoad(bool veryFirstLoad);

    // Views of one file (see VTDocumentViewCoordinator). The identity keys the view's stored
    // state: a default view's is a random UUID made on first read (its state is the file's
    // own); an alternate view's is "view-<ordinal>".
    QString viewInstanceID() const;
    void setViewInstanceID(const QString& identity);
    bool isAlternateView() const;
    void setIsAlternateView(bool alternate);
    quint64 viewOrdinal() const;  // 1 for the default view
    void setViewOrdinal(quint64 ordinal);
    static QString vt_stableViewInstanceIDForOrdinal(quint64 ordinal);
    bool canOpenAlternateView();
    // Menu action: asks the document controller for another view of this file.
    void openAlternateView(QObject* sender = nullptr);
    // Gives a document being opened as an alternate view its identity before its state is read.
    void vt_applyPendingAlternateViewIdentityIfNeeded();

    // Per-view rule overrides: rules enabled by hand, one pinned "Process" rule, and a switch
    // that keeps them configured but unapplied. Every change is stored in the view's state and
    // re-renders the preview.
    QSet<QString> manuallyEnabledTessaryRuleIDs() const;
    QString pinnedTessaryRuleID() const;  // "" when none
    bool tessaryOverridesSuspended() const;
    // Set by an override change; the render it starts treats the text as changed and clears it.
    bool tessaryOverrideForcedReload() const;
    void setTessaryOverrideForcedReload(bool forced);
    QString vt_streamingPreviewSourceCriterion() const;
    QString vt_streamingPreviewFormatCriterion() const;
    bool vt_hasConfiguredTessaryOverrides() const;
    bool vt_areTessaryOverridesActive() const;
    bool vt_isTessaryRuleManuallyEnabled(const QString& ruleID) const;
    void vt_setTessaryRule(const QString& ruleID, bool manuallyEnabled);
    void vt_toggleTessaryRuleManuallyEnabled(const QString& ruleID);
    // An empty ID unpins.
    void vt_setPinnedTessaryRuleID(const QString& ruleID);
    // The pinned rule's name; null when there is no pin or no such rule.
    QString vt_pinnedTessaryRuleName() const;
    bool vt_tessaryRuleExistsWithID(const QString& ruleID) const;
    void vt_toggleTessaryOverridesSuspended(QObject* sender = nullptr);
    // "manuallyEnabledTessaryRuleIDs", "pinnedTessaryRuleID", "tessaryOverridesSuspended".
    QVariantMap vt_buildTessaryViewStateDictionary() const;
    void vt_persistTessaryViewState();
    // Takes the three entries back from the view's stored state, dropping rules that no
    // longer exist; writes nothing and does not re-render.
    void vt_restoreTessaryViewStateFromDictionary(const QVariant& state);
    // Called by the render while it preprocesses, before the rules run.
    void vt_noteStreamingPreviewTessaryCriteria();
    // A snapshot for one rule run (safe on the render's worker).
    QVariantMap vt_tessaryProcessingContext() const;
    void vt_setTessaryProcessingContextOnController();
    void vt_clearTessaryProcessingContextOnController();
    void vt_refreshPreviewForTessaryOverrideChange();

    // ---- Source reading and held blocks (render pipeline) ----
    // The source text the render works on; written by the render's worker without a lock.
    QString text() const { return m_text; }
    void setText(const QString& text) { m_text = text; }
    // Folder of the images extracted from a Word file.
    QString docxAssetPath() const { return m_docxAssetPath; }
    void setDocxAssetPath(const QString& path) { m_docxAssetPath = path; }
    // The user's home folder from the password database (not $HOME), unless set.
    QString homeDir() const;
    void setHomeDir(const QString& path) { m_homeDir = path; }
    // Kind flags, set when the document is read.
    bool isHTML() const { return m_isHTML; }
    void setIsHTML(bool v) { m_isHTML = v; }
    bool isFolder() const { return m_isFolder; }
    void setIsFolder(bool v) { m_isFolder = v; }
    bool isScrivenerDocument() const { return m_isScrivenerDocument; }
    void setIsScrivenerDocument(bool v) { m_isScrivenerDocument = v; }
    bool isVPDocument() const { return m_isVPDocument; }  // a VoodooPad page
    void setIsVPDocument(bool v) { m_isVPDocument = v; }
    bool isMEDocument() const { return m_isMEDocument; }  // a MarsEdit post
    void setIsMEDocument(bool v) { m_isMEDocument = v; }
    bool isiThoughtsDocument() const { return m_isiThoughtsDocument; }
    void setIsiThoughtsDocument(bool v) { m_isiThoughtsDocument = v; }
    bool isFerventMindDocument() const { return m_isFerventMindDocument; }
    void setIsFerventMindDocument(bool v) { m_isFerventMindDocument = v; }
    bool isDOCXDocument() const { return m_isDOCXDocument; }
    void setIsDOCXDocument(bool v) { m_isDOCXDocument = v; }
    bool isBikeDocument() const { return m_isBikeDocument; }
    void setIsBikeDocument(bool v) { m_isBikeDocument = v; }

    // Reading the source by its kind (app/pipeline/SourceReading.cpp).
    bool tryOpenFile();
    std::optional<QString> tryOpenFileAtURL(const QUrl& url);
    bool vt_usesGeneratedFerventMindMarkdown() const;
    std::optional<QString> vt_generatedFerventMindMarkdownInFolder(const QString& folder) const;
    // The post open in MarsEdit as Markdown, or a Markdown message saying why there is none.
    QString getMarsEditPost();

    // Blocks held out of processing, and their put-back (app/pipeline/PipelineHeldBlocks.cpp).
    QStringList heldScrippets() const { return m_heldScrippets; }
    QStringList heldHTMLComments() const { return m_heldHTMLComments; }
    QStringList heldCodeBlocks() const { return m_heldCodeBlocks; }
    QStringList heldMathBlocks() const { return m_heldMathBlocks; }
    QString holdScrippets(const QString& text);
    QString holdHTMLComments(const QString& text);
    QString holdFencedCodeBlocks(const QString& text);
    QString holdMathBlocks(const QString& text);
    QString replaceFencedCodeBlocks(const QString& text);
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
    // ---- end of source reading and held blocks ----

  private:
    QString baseURLPath() const;
    // Where relative image references resolve when the document has no link folder.
    QString imageReferenceFallbackBase() const;

    mutable QRecursiveMutex m_lock;
    QHash<QString, WatchStamp> m_timestamps;

    QUrl m_baseURL;
    QUrl m_fileURL;
    QString m_origDoc;
    QString m_originalFileLocation;
    QString m_fakeBaseURL;
    QString m_HTMLBaseURL;
    QStringList m_includedFiles;
    QStringList m_fileLoadCount;
    QUrl m_metaBaseURL;
    bool m_processedTextPackIncludes = false;
    QSet<QString> m_openSecurityBookmarks;

    bool m_isTransient = false;
    bool m_veryFirstLoad = true;
    mutable QString m_viewInstanceID;
    bool m_isAlternateView = false;
    quint64 m_viewOrdinal = 1;
    QSet<QString> m_manuallyEnabledTessaryRuleIDs;
    QString m_pinnedTessaryRuleID;
    bool m_tessaryOverridesSuspended = false;
    bool m_tessaryOverrideForcedReload = false;
    QString m_streamingPreviewSourceCriterion;
    QString m_streamingPreviewFormatCriterion;

    // Source reading and held blocks.
    QString m_text;
    QString m_docxAssetPath;
    QString m_homeDir;
    bool m_isHTML = false;
    bool m_isFolder = false;
    bool m_isScrivenerDocument = false;
    bool m_isVPDocument = false;
    bool m_isMEDocument = false;
    bool m_isiThoughtsDocument = false;
    bool m_isFerventMindDocument = false;
    bool m_isDOCXDocument = false;
    bool m_isBikeDocument = false;
    QStringList m_heldScrippets;
    QStringList m_heldHTMLComments;
    QStringList m_heldCodeBlocks;
    QStringList m_heldMathBlocks;
};
