/*
 * Holds two tables indexed by a command's numeric value, one of names and one of built-in key
 * chords, and answers lookups from them. Name to command is a linear search, while the command
 * list and the chord table are built once on first use and then handed out by reference.
 */
#include "MarkdownEditing/MarkdownEditingCommand.h"

#include <QHashFunctions>
#include <array>

namespace MarkdownEditing {

namespace {

// Position is the sole link to the enum, so a command inserted in the middle needs its name at the
// same place here and its chords at the same place in buildDefaults.
constexpr const char* kNames[kMarkdownEditingCommandCount] = {
    "bold",           "italic",          "link",
    "image",          "htmlComment",     "indent",
    "outdent",        "indentByArrow",   "outdentByArrow",
    "commandReturn",  "blankLineAbove",  "cycleListMarker",
    "splitIntoLines", "increaseHeading", "decreaseHeading",
    "increaseBlockquote", "decreaseBlockquote", "toggleTask",
    "markTaskDone",   "moveBlockUp",     "moveBlockDown",
    "nextSentence",   "previousSentence", "expandSelection",
    "shrinkSelection", "magicReference", "magicFootnote",
};

MarkdownKeyChord chord(const char* character, quint32 modifiers) {
    return MarkdownKeyChord(MarkdownKey::character(QString::fromUtf8(character)), modifiers);
}

MarkdownKeyChord chord(MarkdownKey::Kind kind, quint32 modifiers) {
    return MarkdownKeyChord(MarkdownKey::named(kind), modifiers);
}

std::array<QList<MarkdownKeyChord>, kMarkdownEditingCommandCount> buildDefaults() {
    using namespace ModifierFlag;
    using K = MarkdownKey::Kind;
    // One list per command in enum order; a missing entry would still compile and leave the last
    // command with an empty list. A list may hold several chords: entry 13, counted from 0, is
    // increaseHeading and accepts "=" with or without Shift.
    return {{
        {chord("b", Command)},
        {chord("i", Command)},
        {chord("k", Command)},
        {chord("k", Shift | Command)},
        {chord("/", Command)},
        {chord("]", Command)},
        {chord("[", Command)},
        {chord(K::right, Control | Command)},
        {chord(K::left, Control | Command)},
        {chord(K::returnKey, Command)},
        {chord(K::returnKey, Shift | Command)},
        {chord("l", Shift | Command)},
        {chord("l", Control | Shift)},
        {chord("=", Option | Command), chord("=", Option | Shift | Command)},
        {chord("-", Option | Command)},
        {chord(">", Shift | Command)},
        {chord("<", Shift | Command)},
        {chord("t", Option | Command)},
        {chord("d", Command)},
        {chord(K::up, Control | Command)},
        {chord(K::down, Control | Command)},
        {chord(K::right, Option | Command)},
        {chord(K::left, Option | Command)},
        {chord(K::up, Option | Command)},
        {chord(K::down, Option | Command)},
        {chord(K::f6, 0), chord("r", Control | Command)},
        {chord(K::f7, 0), chord("f", Control | Command)},
    }};
}

}  // namespace

QString rawValue(MarkdownEditingCommand command) {
    return QString::fromLatin1(kNames[int(command)]);
}

std::optional<MarkdownEditingCommand> markdownEditingCommandFromRawValue(const QString& raw) {
    // No table name is empty, so empty text ends in nullopt like any unknown name.
    for (int i = 0; i < kMarkdownEditingCommandCount; ++i)
        if (raw == QLatin1String(kNames[i])) return MarkdownEditingCommand(i);
    return std::nullopt;
}

const QList<MarkdownEditingCommand>& allMarkdownEditingCommands() {
    static const QList<MarkdownEditingCommand> all = [] {
        QList<MarkdownEditingCommand> list;
        for (int i = 0; i < kMarkdownEditingCommandCount; ++i)
            list.append(MarkdownEditingCommand(i));
        return list;
    }();
    return all;
}

const QList<MarkdownKeyChord>& defaultShortcuts(MarkdownEditingCommand command) {
    // Initialization of a local static is thread-safe, and the returned reference stays valid
    // between calls.
    static const auto defaults = buildDefaults();
    return defaults[int(command)];
}

size_t qHash(MarkdownEditingCommand command, size_t seed) {
    // Names are distinct, so equal commands hash equally for the same seed. The leading :: is
    // needed because this function hides Qt's global overloads inside the namespace.
    return ::qHash(rawValue(command), seed);
}

}  // namespace MarkdownEditing
