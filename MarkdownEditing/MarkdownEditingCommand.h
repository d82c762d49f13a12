#pragma once
// The 27 keyboard-driven editing commands, each with its built-in key chords. The order is
// significant: key events are matched against the commands from bold to magicFootnote.
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "MarkdownEditing/MarkdownKeyChord.h"

namespace MarkdownEditing {

enum class MarkdownEditingCommand {
    bold,
    italic,
    link,
    image,
    htmlComment,
    indent,
    outdent,
    indentByArrow,
    outdentByArrow,
    commandReturn,
    blankLineAbove,
    cycleListMarker,
    splitIntoLines,
    increaseHeading,
    decreaseHeading,
    increaseBlockquote,
    decreaseBlockquote,
    toggleTask,
    markTaskDone,
    moveBlockUp,
    moveBlockDown,
    nextSentence,
    previousSentence,
    expandSelection,
    shrinkSelection,
    magicReference,
    magicFootnote,
};

inline constexpr int kMarkdownEditingCommandCount = 27;

// The case name.
QString rawValue(MarkdownEditingCommand command);
// The case whose name equals the text exactly (case-sensitive, no trimming).
std::optional<MarkdownEditingCommand> markdownEditingCommandFromRawValue(const QString& raw);
// All commands in declaration order.
const QList<MarkdownEditingCommand>& allMarkdownEditingCommands();
// The built-in chords, in the order they are tried.
const QList<MarkdownKeyChord>& defaultShortcuts(MarkdownEditingCommand command);

size_t qHash(MarkdownEditingCommand command, size_t seed = 0);

}  // namespace MarkdownEditing

template <>
struct std::hash<MarkdownEditing::MarkdownEditingCommand> {
    size_t operator()(MarkdownEditing::MarkdownEditingCommand c) const {
        return MarkdownEditing::qHash(c);
    }
};
