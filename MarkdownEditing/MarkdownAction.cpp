/*
 * Turns an action value into its text name through a fixed table, so rawValue is a plain array
 * lookup with no search and no failure result.
 */
#include "MarkdownEditing/MarkdownAction.h"

#include <array>

namespace MarkdownEditing {

namespace {

// Indexed by the enum's numeric value, so the order must match MarkdownAction line for line. An
// extra name fails to compile, but a forgotten one leaves a null entry at the end and shifts the
// names after the gap.
constexpr std::array<const char*, kMarkdownActionCount> kNames = {
    "markdownToggleBold",          "markdownToggleItalic",       "markdownCycleListMarker",
    "markdownInsertLink",          "markdownInsertImage",        "markdownInsertHTMLComment",
    "markdownIncreaseHeading",     "markdownDecreaseHeading",    "markdownIncreaseBlockquote",
    "markdownDecreaseBlockquote",  "markdownToggleTask",         "markdownMoveBlockUp",
    "markdownMoveBlockDown",       "markdownExpandSelection",    "markdownShrinkSelection",
    "markdownMagicReference",      "markdownMagicFootnote",      "markdownCriticAddition",
    "markdownCriticDeletion",      "markdownCriticHighlight",    "markdownCriticComment",
    "markdownCriticSubstitution",  "markdownAcceptCritic",       "markdownRejectCritic",
    "markdownAcceptAllCritic",     "markdownRejectAllCritic",    "markdownCleanupLists",
    "markdownCleanupParagraphs",   "markdownCleanupTables",      "markdownCleanupSmartTypography",
    "markdownCleanupFull",         "markdownSplitSelectionIntoLines", "toggleBoldface",
    "toggleItalics",
};

}  // namespace

QString rawValue(MarkdownAction action) {
    return QString::fromLatin1(kNames[size_t(action)]);
}

}  // namespace MarkdownEditing
