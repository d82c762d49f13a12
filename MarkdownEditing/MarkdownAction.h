#pragma once
// The Markdown actions a host puts in menus, toolbars and key bindings, and the two standard
// emphasis actions the text view takes over. The view's action slots and the controller's
// action entry speak in these values.
#include <QString>

namespace MarkdownEditing {

enum class MarkdownAction {
    markdownToggleBold,
    markdownToggleItalic,
    markdownCycleListMarker,
    markdownInsertLink,
    markdownInsertImage,
    markdownInsertHTMLComment,
    markdownIncreaseHeading,
    markdownDecreaseHeading,
    markdownIncreaseBlockquote,
    markdownDecreaseBlockquote,
    markdownToggleTask,
    markdownMoveBlockUp,
    markdownMoveBlockDown,
    markdownExpandSelection,
    markdownShrinkSelection,
    markdownMagicReference,
    markdownMagicFootnote,
    markdownCriticAddition,
    markdownCriticDeletion,
    markdownCriticHighlight,
    markdownCriticComment,
    markdownCriticSubstitution,
    markdownAcceptCritic,
    markdownRejectCritic,
    markdownAcceptAllCritic,
    markdownRejectAllCritic,
    markdownCleanupLists,
    markdownCleanupParagraphs,
    markdownCleanupTables,
    markdownCleanupSmartTypography,
    markdownCleanupFull,
    markdownSplitSelectionIntoLines,
    toggleBoldface,
    toggleItalics,
};

inline constexpr int kMarkdownActionCount = 34;

// The case name ("markdownToggleBold").
QString rawValue(MarkdownAction action);

}  // namespace MarkdownEditing
