/*
 * Converts feature switches to and from their names, and supplies the ordered list and the hash of
 * them. One name table indexed by the enum value drives both directions, and the hash is taken
 * from the name as well, so the table's order has to follow the enum's.
 */
#include "MarkdownEditing/MarkdownEditingFeature.h"

#include <QHashFunctions>

namespace MarkdownEditing {

namespace {

// Position is the only link to the enum: bracePairing has the value 2 and so must be the third
// name. A surplus name fails to compile, but a missing one leaves a null pointer at the end
// without an error.
constexpr const char* kNames[kMarkdownEditingFeatureCount] = {
    "characterPairing",     "htmlTagClosing",       "bracePairing",
    "highlightWrap",        "strikethroughWrap",    "codeFencePairing",
    "listContinuation",     "emptyItemCleanup",     "numberedListRenumber",
    "blockquoteContinuation", "blockquotePaste",    "indentOutdent",
    "softTabs",             "tabIndentsListItems",  "headerContinuation",
    "tableRowContinuation", "tableEditing",         "multipleCursors",
    "smartURLPaste",        "smartListPaste",       "smartHTMLPaste",
    "imageDrop",            "boldItalic",           "listMarkerCycle",
    "headingLevel",         "blockquoteLevel",      "markdownLink",
    "htmlComment",          "magicReferenceLink",   "magicFootnote",
    "moveBlock",            "sentenceNavigation",   "semanticSelection",
    "taskLists",            "markTaskDone",         "checkboxClick",
    "tabMagicLink",         "referenceCompletion",  "footnoteCompletion",
    "wikiCompletion",       "wikiLinkPairing",      "criticMarkup",
    "cleanupLists",         "cleanupParagraphs",    "cleanupTables",
    "cleanupSmartTypography", "syntaxHighlighting", "tableMonospace",
    "showInvisibles",       "highlightGremlins",    "lineNumbers",
    "codeSpellingExclusion",
};

}  // namespace

QString rawValue(MarkdownEditingFeature feature) {
    // The index is not checked, so the value must be a declared case.
    return QString::fromLatin1(kNames[int(feature)]);
}

std::optional<MarkdownEditingFeature> markdownEditingFeatureFromRawValue(const QString& raw) {
    for (int i = 0; i < kMarkdownEditingFeatureCount; ++i)
        if (raw == QLatin1String(kNames[i])) return MarkdownEditingFeature(i);
    return std::nullopt;
}

const QList<MarkdownEditingFeature>& allMarkdownEditingFeatures() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const QList<MarkdownEditingFeature> all = [] {
        QList<MarkdownEditingFeature> list;
        for (int i = 0; i < kMarkdownEditingFeatureCount; ++i)
            list.append(MarkdownEditingFeature(i));
        return list;
    }();
    return all;
}

size_t qHash(MarkdownEditingFeature feature, size_t seed) {
    return ::qHash(rawValue(feature), seed);
}

}  // namespace MarkdownEditing
