#pragma once
// The document behind one preview window. It never edits or saves its file: it reads a
// source, watches it and shows it rendered. Its operations are spread over several files by
// feature; this header holds the source fields, the document lock, change detection and path
// resolution.
#include <QDateTime>
#include <QHash>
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
};
