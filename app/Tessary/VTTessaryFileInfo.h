#pragma once
// The facts about a document's file that a rule's condition is tested against, under the 19
// keys below, and the per-run cache that keeps testing many rules cheap.
//
//   "filename" "path" "extension" "parentfolder" "text" "phase"     strings
//   "metaType"        "YAML", "MultiMarkdown", "Pandoc" or "None"
//   "metadata"        dictionary: metadata key -> string value
//   "includes" "fileIncludes"   paths of the included files (the same list)
//   "tree"            full paths of the entries of the parent folder and of every folder
//                     above it, the root excepted (at most 100,000; unreadable folders add
//                     nothing)
//   "kind"            the file kind (VTTessaryFilter::detectFileKind)
//   "manuallyEnabled" "manually enabled"   boolean: the rule tested is switched on by hand
//   "manuallyEnabledRuleID"    that rule's identifier
//   "manuallyEnabledRuleIDs"   every identifier switched on by hand for the document
//   "isStreamingPreview"       boolean; "streamingPreviewSource", "streamingPreviewFormat"
//
// Metadata, the lowered text and the tree are worked out when a condition first needs them
// and kept in a VTTessaryFactsCache: one per run, shared by the facts of every rule tested in
// it, so the metadata is read once per version of the text and the folders are listed once.
// A cache and the facts that use it belong to one thread at a time.
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "app/Tessary/VTPredicateEvaluation.h"
#include "app/Tessary/VTTessaryTextSearch.h"

inline constexpr qsizetype kVTTessaryMaxTreeEntries = 100000;

class VTTessaryFactsCache {
  public:
    // Facts that depend on the text alone; recomputed when the text changes.
    QVariantMap metadataFor(const QString& text);
    QString metaTypeFor(const QString& text);
    const QString& loweredTextFor(const QString& text);
    const QString& foldedTextFor(const QString& text);
    QString streamingPreviewSourceFor(const QString& text);
    QString streamingPreviewFormatFor(const QString& text);

    // Whether the text (its folded form) holds the needle (a folded needle). The first few
    // searches of a text scan it; later ones use an index of it built once.
    bool textContains(const QString& text, const QString& needle);
    bool foldedTextContains(const QString& text, const QString& foldedNeedle);

    const QStringList& treeFor(const QString& parentFolder);
    // The tree's entries, each folded (VTTessaryFoldCase).
    const QStringList& foldedTreeFor(const QString& parentFolder);
    QString kindFor(const QString& path);

    // How often the costly facts were worked out (for tests and measurements).
    int metadataReads() const { return m_metadataReads; }
    int treeListings() const { return m_treeListings; }

  private:
    void useText(const QString& text);

    QString m_text;
    bool m_hasText = false;
    std::optional<QVariantMap> m_metadata;
    std::optional<QString> m_metaType, m_lowered, m_folded, m_source, m_format;
    int m_textSearches = 0, m_foldedSearches = 0;
    std::unique_ptr<VTTessaryTextIndex> m_textIndex, m_foldedIndex;
    QHash<QString, QStringList> m_trees, m_foldedTrees;
    QHash<QString, QString> m_kinds;
    int m_metadataReads = 0;
    int m_treeListings = 0;
};

class VTTessaryFileInfo {
  public:
    // The 19 keys, in the order above.
    static const QStringList& keys();

    QString filename;
    QString path;
    QString extension;
    QString parentfolder;
    QString text;
    QString phase;
    QString kind;
    QStringList includes;  // also "fileIncludes"
    bool manuallyEnabled = false;
    QString manuallyEnabledRuleID;
    QStringList manuallyEnabledRuleIDs;
    bool isStreamingPreview = false;
    QString streamingPreviewSource;
    QString streamingPreviewFormat;

    // Facts holding only "filename", "path", "extension", "text", "phase" and "kind"; every
    // other key is absent.
    static VTTessaryFileInfo reduced(const QString& path, const QString& text,
                                     const QString& phase, const QString& kind);
    bool isReduced() const { return m_reduced; }
    bool hasKey(const QString& key) const;

    QString metaType() const;
    QVariantMap metadata() const;
    QStringList tree() const;
    const QString& loweredText() const;  // text.toLower(), kept for the run
    const QString& foldedText() const;   // VTTessaryFoldCase(text), kept for the run

    // The fact under the key; an invalid QVariant for an absent key.
    QVariant valueForKey(const QString& key) const;
    // All present facts (lists the tree).
    QVariantMap dictionary() const;
    // A lookup over these facts; it refers to them and must not outlive them.
    VTKeyValueLookup lookup() const;

    // The cache the lazy facts use (a private one until set).
    void setCache(std::shared_ptr<VTTessaryFactsCache> cache) { m_cache = std::move(cache); }
    const std::shared_ptr<VTTessaryFactsCache>& cache() const;

  private:
    bool m_reduced = false;
    mutable std::shared_ptr<VTTessaryFactsCache> m_cache;
};
