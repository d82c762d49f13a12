#pragma once
// The 52 on/off switches of the editor's automatic behaviours and presentation, each with its
// built-in default.
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace MarkdownEditing {

enum class MarkdownEditingFeature {
    characterPairing,
    htmlTagClosing,
    bracePairing,
    highlightWrap,
    strikethroughWrap,
    codeFencePairing,
    listContinuation,
    emptyItemCleanup,
    numberedListRenumber,
    blockquoteContinuation,
    blockquotePaste,
    indentOutdent,
    softTabs,
    tabIndentsListItems,
    headerContinuation,
    tableRowContinuation,
    tableEditing,
    multipleCursors,
    smartURLPaste,
    smartListPaste,
    smartHTMLPaste,
    imageDrop,
    boldItalic,
    listMarkerCycle,
    headingLevel,
    blockquoteLevel,
    markdownLink,
    htmlComment,
    magicReferenceLink,
    magicFootnote,
    moveBlock,
    sentenceNavigation,
    semanticSelection,
    taskLists,
    markTaskDone,
    checkboxClick,
    tabMagicLink,
    referenceCompletion,
    footnoteCompletion,
    wikiCompletion,
    wikiLinkPairing,
    criticMarkup,
    cleanupLists,
    cleanupParagraphs,
    cleanupTables,
    cleanupSmartTypography,
    syntaxHighlighting,
    tableMonospace,
    showInvisibles,
    highlightGremlins,
    lineNumbers,
    codeSpellingExclusion,
};

inline constexpr int kMarkdownEditingFeatureCount = 52;
// Bit i is the built-in default of the feature with index i.
inline constexpr quint64 kMarkdownEditingFeatureDefaultMask = 0x8BF7FFFFEEFE3ull;

// The case name.
QString rawValue(MarkdownEditingFeature feature);
// The case whose name equals the text exactly (case-sensitive, no trimming).
std::optional<MarkdownEditingFeature> markdownEditingFeatureFromRawValue(const QString& raw);
// All features in declaration order.
const QList<MarkdownEditingFeature>& allMarkdownEditingFeatures();
// The built-in default of the feature.
constexpr bool isEnabledByDefault(MarkdownEditingFeature feature) {
    return (kMarkdownEditingFeatureDefaultMask >> int(feature)) & 1u;
}

size_t qHash(MarkdownEditingFeature feature, size_t seed = 0);

}  // namespace MarkdownEditing

template <>
struct std::hash<MarkdownEditing::MarkdownEditingFeature> {
    size_t operator()(MarkdownEditing::MarkdownEditingFeature f) const {
        return MarkdownEditing::qHash(f);
    }
};
