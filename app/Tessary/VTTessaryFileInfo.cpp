/*
 * Gathers the facts about a file that rules are tested against, and computes the costly ones only
 * when asked. VTTessaryFileInfo answers by key name, from its own fields or through a
 * VTTessaryFactsCache created on first need. The cache keeps two kinds of result: those derived
 * from the text, which hold for one text at a time, and those stored by folder or path, which
 * outlast a change of text. Each text-based method goes through useText first, and that call drops
 * results belonging to an earlier text.
 */
#include "app/Tessary/VTTessaryFileInfo.h"

#include <QFile>

#include <dirent.h>

#include "app/Tessary/VTTessaryFilter.h"
#include "app/Tessary/VTTessaryTextSearch.h"
#include "app/document/VTPathUtilities.h"
#include "app/processing/Metadata.h"
#include "app/processing/Directives.h"
#include "platform/core/Log.h"

namespace {

// Strings that share one buffer are equal without reading them, which is the cheap case when the
// same text is passed again and again.
bool sameText(const QString& a, const QString& b) {
    if (a.size() != b.size()) return false;
    return a.constData() == b.constData() || a == b;
}

// The entries of one folder, hidden ones included, in the order the system lists them.
void appendEntries(const QString& folder, QStringList& out) {
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    // A folder that is missing or may not be read adds nothing, and the walk in treeFor goes on
    // with its parent.
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        // Skips just "." and ".."; names such as ".git" or "..x" are kept.
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        // The limit counts the list handed in, so it covers all folders of one walk together.
        // Breaking rather than returning lets closedir run.
        if (out.size() >= kVTTessaryMaxTreeEntries) break;
        out << VTPath::appendingPathComponent(folder, QFile::decodeName(name));
    }
    ::closedir(dir);
}

}  // namespace

// Only the latest text is remembered, so switching back and forth between two texts recomputes
// everything each time. A new field derived from the text must be reset here too, or it would
// answer for the old text. Folder trees and kinds do not depend on the text and stay.
void VTTessaryFactsCache::useText(const QString& text) {
    if (m_hasText && sameText(m_text, text)) return;
    m_text = text;
    m_hasText = true;
    m_metadata.reset();
    m_metaType.reset();
    m_lowered.reset();
    m_folded.reset();
    m_source.reset();
    m_format.reset();
    m_textSearches = m_foldedSearches = 0;
    m_textIndex.reset();
    m_foldedIndex.reset();
}

namespace {
// One scan costs about as much as a tenth of an index; a few scans come first.
constexpr int kScansBeforeIndex = 3;
}  // namespace

// The first three searches of a text scan it; the fourth builds the index, which then answers that
// one and all later ones until the text changes.
bool VTTessaryFactsCache::textContains(const QString& text, const QString& needle) {
    useText(text);
    if (m_textIndex) return m_textIndex->contains(needle);
    if (++m_textSearches <= kScansBeforeIndex) return VTTessaryContains(text, needle);
    m_textIndex = std::make_unique<VTTessaryTextIndex>(text);
    return m_textIndex->contains(needle);
}

// Counts its searches apart from textContains. The needle must already be folded, as only the text
// is folded here.
bool VTTessaryFactsCache::foldedTextContains(const QString& text, const QString& foldedNeedle) {
    // Must come before the look at m_foldedIndex, because this call discards an index built for
    // another text.
    const QString& folded = foldedTextFor(text);
    if (m_foldedIndex) return m_foldedIndex->contains(foldedNeedle);
    if (++m_foldedSearches <= kScansBeforeIndex) return VTTessaryContains(folded, foldedNeedle);
    m_foldedIndex = std::make_unique<VTTessaryTextIndex>(folded);
    return m_foldedIndex->contains(foldedNeedle);
}

// Folds the list from treeFor once per folder, keeping its order and its entry limit.
const QStringList& VTTessaryFactsCache::foldedTreeFor(const QString& parentFolder) {
    auto it = m_foldedTrees.find(parentFolder);
    if (it != m_foldedTrees.end()) return it.value();
    QStringList folded;
    for (const QString& entry : treeFor(parentFolder)) folded << VTTessaryFoldCase(entry);
    return m_foldedTrees.insert(parentFolder, folded).value();
}

QVariantMap VTTessaryFactsCache::metadataFor(const QString& text) {
    useText(text);
    if (!m_metadata) {
        ++m_metadataReads;
        QVariantMap map;
        if (const auto metadata = MultiMarkdown::extractAllMetadataFromString(text))
            for (auto it = metadata->constBegin(); it != metadata->constEnd(); ++it)
                map.insert(it.key(), it.value());
        // An empty map is stored as well, so a text without metadata is not parsed again.
        m_metadata = map;
    }
    return *m_metadata;
}

QString VTTessaryFactsCache::metaTypeFor(const QString& text) {
    useText(text);
    if (!m_metaType) {
        // The first match wins, and the ": " test looks through the whole text, not just its head.
        // The "% " test is thus reached only by a text with no ": " in it.
        if (text.startsWith(QLatin1String("---")))
            m_metaType = QStringLiteral("YAML");
        else if (text.contains(QLatin1String(": ")))
            m_metaType = QStringLiteral("MultiMarkdown");
        else if (text.startsWith(QLatin1String("% ")))
            m_metaType = QStringLiteral("Pandoc");
        else
            m_metaType = QStringLiteral("None");
    }
    return *m_metaType;
}

// The reference points into the cache and holds only until a call with a different text resets it;
// foldedTextFor works the same way.
const QString& VTTessaryFactsCache::loweredTextFor(const QString& text) {
    useText(text);
    if (!m_lowered) m_lowered = text.toLower();
    return *m_lowered;
}

const QString& VTTessaryFactsCache::foldedTextFor(const QString& text) {
    useText(text);
    if (!m_folded) m_folded = VTTessaryFoldCase(text);
    return *m_folded;
}

QString VTTessaryFactsCache::streamingPreviewSourceFor(const QString& text) {
    useText(text);
    // A missing value is stored as a null string, so the optional counts as filled and the search
    // is not repeated.
    if (!m_source) m_source = VTNSString::vt_streamingPreviewSourceValue(text).value_or(QString());
    return *m_source;
}

QString VTTessaryFactsCache::streamingPreviewFormatFor(const QString& text) {
    useText(text);
    if (!m_format) m_format = VTNSString::vt_streamingPreviewFormatValue(text).value_or(QString());
    return *m_format;
}

// Lists the folder itself and then each folder above it, nearest first, so the limit cuts off the
// farthest entries. The result is kept per folder, and files added later do not show up in it.
const QStringList& VTTessaryFactsCache::treeFor(const QString& parentFolder) {
    auto it = m_trees.find(parentFolder);
    if (it != m_trees.end()) return it.value();
    ++m_treeListings;
    QStringList tree;
    QString current = parentFolder;
    // The length test ends the walk before "/": from "/a/b" the entries of "/a/b" and "/a" are
    // listed, but not those of the root. An empty folder gives an empty list.
    while (current.size() >= 2 && tree.size() < kVTTessaryMaxTreeEntries) {
        appendEntries(current, tree);
        const QString parent = VTPath::deletingLastPathComponent(current);
        // Stops a path that no longer gets shorter from looping forever.
        if (parent == current) break;
        current = parent;
    }
    if (tree.size() >= kVTTessaryMaxTreeEntries)
        DDLogDebug(QStringLiteral("[Tessary] The folder tree above %1 has more than %2 entries; "
                                  "only the first are tested")
                       .arg(parentFolder)
                       .arg(kVTTessaryMaxTreeEntries));
    return m_trees.insert(parentFolder, tree).value();
}

QString VTTessaryFactsCache::kindFor(const QString& path) {
    auto it = m_kinds.constFind(path);
    if (it != m_kinds.constEnd()) return it.value();
    // Decided from the path with no content passed, which is why the result can be stored by path
    // alone.
    const QString kind = VTTessaryFilter::detectFileKind(path, QString());
    m_kinds.insert(path, kind);
    return kind;
}

// Decides what a full record answers to: valueForKey refuses a name not listed here, and
// dictionary walks this list. A new key needs an entry here and a branch in valueForKey.
const QStringList& VTTessaryFileInfo::keys() {
    static const QStringList k = {
        QStringLiteral("filename"),
        QStringLiteral("path"),
        QStringLiteral("extension"),
        QStringLiteral("parentfolder"),
        QStringLiteral("text"),
        QStringLiteral("phase"),
        QStringLiteral("metaType"),
        QStringLiteral("metadata"),
        QStringLiteral("includes"),
        QStringLiteral("fileIncludes"),
        QStringLiteral("tree"),
        QStringLiteral("kind"),
        QStringLiteral("manuallyEnabled"),
        QStringLiteral("manually enabled"),
        QStringLiteral("manuallyEnabledRuleID"),
        QStringLiteral("manuallyEnabledRuleIDs"),
        QStringLiteral("isStreamingPreview"),
        QStringLiteral("streamingPreviewSource"),
        QStringLiteral("streamingPreviewFormat"),
    };
    return k;
}

// Makes a record that knows six keys only. The flag matters because the other fields keep their
// defaults, and hasKey must report them as unknown rather than as empty.
VTTessaryFileInfo VTTessaryFileInfo::reduced(const QString& path, const QString& text,
                                             const QString& phase, const QString& kind) {
    VTTessaryFileInfo info;
    info.m_reduced = true;
    info.filename = VTPath::lastPathComponent(path);
    info.path = path;
    info.extension = VTPath::pathExtension(path);
    info.text = text;
    info.phase = phase;
    info.kind = kind;
    return info;
}

bool VTTessaryFileInfo::hasKey(const QString& key) const {
    if (!m_reduced) return keys().contains(key);
    return key == QLatin1String("filename") || key == QLatin1String("path") ||
           key == QLatin1String("extension") || key == QLatin1String("text") ||
           key == QLatin1String("phase") || key == QLatin1String("kind");
}

// Created on first use. Copies of the record made after that share the one cache, and so its
// results; copies made earlier create their own.
const std::shared_ptr<VTTessaryFactsCache>& VTTessaryFileInfo::cache() const {
    if (!m_cache) m_cache = std::make_shared<VTTessaryFactsCache>();
    return m_cache;
}

QString VTTessaryFileInfo::metaType() const { return cache()->metaTypeFor(text); }
QVariantMap VTTessaryFileInfo::metadata() const { return cache()->metadataFor(text); }
QStringList VTTessaryFileInfo::tree() const {
    // Tests for a null path, not an empty one: a record without a path has no tree.
    return path.isNull() ? QStringList() : cache()->treeFor(parentfolder);
}
const QString& VTTessaryFileInfo::loweredText() const { return cache()->loweredTextFor(text); }
const QString& VTTessaryFileInfo::foldedText() const { return cache()->foldedTextFor(text); }

namespace {

QVariantList listOf(const QStringList& l) {
    QVariantList out;
    out.reserve(l.size());
    for (const QString& s : l) out << s;
    return out;
}

}  // namespace

QVariant VTTessaryFileInfo::valueForKey(const QString& key) const {
    // An unknown key gives an invalid QVariant, while a known key with no text still gives a valid
    // one holding an empty string. On a reduced record this also prevents "tree" or "metadata"
    // from being worked out.
    if (!hasKey(key)) return QVariant();
    // Most tested first.
    if (key == QLatin1String("filename")) return filename;
    if (key == QLatin1String("path")) return path;
    if (key == QLatin1String("extension")) return extension;
    if (key == QLatin1String("text")) return text;
    if (key == QLatin1String("kind")) return kind;
    if (key == QLatin1String("phase")) return phase;
    if (key == QLatin1String("parentfolder")) return parentfolder;
    if (key == QLatin1String("metaType")) return metaType();
    if (key == QLatin1String("metadata")) return metadata();
    // Two spellings of one fact, as with "manuallyEnabled" and "manually enabled" below; both must
    // keep giving the same value.
    if (key == QLatin1String("includes") || key == QLatin1String("fileIncludes"))
        return listOf(includes);
    if (key == QLatin1String("tree")) return listOf(tree());
    if (key == QLatin1String("manuallyEnabled") || key == QLatin1String("manually enabled"))
        return manuallyEnabled;
    if (key == QLatin1String("manuallyEnabledRuleID")) return manuallyEnabledRuleID;
    if (key == QLatin1String("manuallyEnabledRuleIDs")) return listOf(manuallyEnabledRuleIDs);
    if (key == QLatin1String("isStreamingPreview")) return isStreamingPreview;
    if (key == QLatin1String("streamingPreviewSource")) return streamingPreviewSource;
    if (key == QLatin1String("streamingPreviewFormat")) return streamingPreviewFormat;
    return QVariant();
}

// Asks for every known key, so on a full record it forces the metadata parse and the folder walk.
// Use lookup where only a few keys are needed.
QVariantMap VTTessaryFileInfo::dictionary() const {
    QVariantMap map;
    for (const QString& key : keys())
        if (hasKey(key)) map.insert(key, valueForKey(key));
    return map;
}

// The function holds a bare pointer to this record, so the record must outlive it and stay in
// place. Values are read at call time, so later changes to the fields are seen.
VTKeyValueLookup VTTessaryFileInfo::lookup() const {
    return [this](const QString& key) { return valueForKey(key); };
}
