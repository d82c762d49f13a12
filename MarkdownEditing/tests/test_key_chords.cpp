// Key chords: text and display forms, parsing, acceptance and matching synthetic key events.
#include <gtest/gtest.h>

#include <QKeyEvent>

#include "MarkdownEditing/MarkdownEditingCommand.h"
#include "MarkdownEditing/MarkdownKeyChord.h"
#include "Printers.h"

using namespace MarkdownEditing;
using namespace MarkdownEditing::ModifierFlag;
using K = MarkdownKey::Kind;

namespace {

// Passes the character on with its case unchanged, so a chord built from "B" tests the folding to
// "b" in the chord class.
MarkdownKeyChord chord(const QString& c, quint32 modifiers) {
    return MarkdownKeyChord(MarkdownKey::character(c), modifiers);
}

MarkdownKeyChord named(K kind, quint32 modifiers) {
    return MarkdownKeyChord(MarkdownKey::named(kind), modifiers);
}

// C++17 builds a returned temporary directly in its target, so the table below can fill a
// QKeyEvent field without copying an event. Empty text stands for a press that brings no
// characters, as with the arrows.
QKeyEvent press(int key, Qt::KeyboardModifiers modifiers, const QString& text = QString()) {
    return QKeyEvent(QEvent::KeyPress, key, modifiers, text);
}

}  // namespace

// Two parsers read the same inputs. fromText reads one chord, even one that would not do as a
// shortcut; parseList splits at commas and refuses the whole list if one entry does not parse or
// is not acceptable. No value means refused, while the empty string gives a valid list of no
// chords.
TEST(MarkdownKeyChord, ParsesOneChordAndLists) {
    struct Case {
        QString input;
        std::optional<MarkdownKeyChord> single;
        std::optional<QList<MarkdownKeyChord>> list;
    };
    const MarkdownKeyChord cmdB = chord("b", Command);
    const Case cases[] = {
        {"Command+B", cmdB, QList{cmdB}},
        {"command+b", cmdB, QList{cmdB}},
        {"command + b", std::nullopt, std::nullopt},  // blanks are not trimmed
        {"cmd+b", std::nullopt, std::nullopt},
        {"command+shift", std::nullopt, std::nullopt},
        {"command+return", named(K::returnKey, Command), QList{named(K::returnKey, Command)}},
        {"RETURN", named(K::returnKey, 0), std::nullopt},  // a chord, but not acceptable
        {"f7", named(K::f7, 0), QList{named(K::f7, 0)}},
        {"f8", std::nullopt, std::nullopt},
        {"command+ab", std::nullopt, std::nullopt},
        {"shift+a", chord("a", Shift), std::nullopt},
        {"command+b,control+command+r", std::nullopt,
         QList{cmdB, chord("r", Control | Command)}},
        {"command+b,", std::nullopt, std::nullopt},
        {",command+b", std::nullopt, std::nullopt},
        {"command+b,,command+i", std::nullopt, std::nullopt},
        {"", std::nullopt, QList<MarkdownKeyChord>{}},
        {"command+", std::nullopt, std::nullopt},
        {"+b", std::nullopt, std::nullopt},
        {"command+command+b", cmdB, QList{cmdB}},  // a word twice adds nothing
        {"control+option+shift+command+\u00E9", chord("\u00E9", Control | Option | Shift | Command),
         QList{chord("\u00E9", Control | Option | Shift | Command)}},
        {"command+e\u0301", chord("\u00E9", Command), QList{chord("\u00E9", Command)}},
    };
    // The rows where the columns differ separate the two rules: "shift+a" is a chord but no list,
    // because Shift alone makes no shortcut, and "command+b,control+command+r" is a list of two
    // but no single chord.
    for (const Case& c : cases) {
        EXPECT_EQ(MarkdownKeyChord::fromText(c.input), c.single) << c.input.toStdString();
        EXPECT_EQ(MarkdownKeyChord::parseList(c.input), c.list) << c.input.toStdString();
    }
}

// The modifiers are a bit mask, so the order they were given in is lost. Both forms write them as
// control, option, shift, command; the text form has the key in lower case, the display form in
// upper case or as a symbol.
TEST(MarkdownKeyChord, TextAndDisplayForms) {
    struct Case {
        MarkdownKeyChord chord;
        QString text;
        QString display;
    };
    const Case cases[] = {
        {chord("b", Command), "command+b", "⌘B"},
        {chord("B", Command), "command+b", "⌘B"},
        {named(K::right, Control | Command), "control+command+right", "⌃⌘→"},
        {named(K::f6, 0), "f6", "F6"},
        {chord("=", Option | Shift | Command), "option+shift+command+=", "⌥⇧⌘="},
        {chord("k", Shift | Command), "shift+command+k", "⇧⌘K"},
        {named(K::down, Option | Command), "option+command+down", "⌥⌘↓"},
        {named(K::returnKey, Shift | Command), "shift+command+return", "⇧⌘↩"},
        {chord(",", Command), "command+,", "⌘,"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.chord.textForm(), c.text);
        EXPECT_EQ(c.chord.displayString(), c.display);
    }
    // A "," key does not survive a list; a "+" key does not parse at all.
    EXPECT_FALSE(MarkdownKeyChord::parseList(chord(",", Command).textForm()));
    EXPECT_FALSE(MarkdownKeyChord::fromText(chord("+", Command).textForm()));
    // The comma stands without a blank, since the parser does not trim blanks around words.
    EXPECT_EQ(MarkdownKeyChord::listText({chord("b", Command), named(K::f7, 0)}), "command+b,f7");
}

// A letter with Shift is ordinary typing, and Return alone breaks a line, so neither may become a
// shortcut. A function key types nothing and passes with Shift or with no modifier.
TEST(MarkdownKeyChord, AcceptanceNeedsControlOptionCommandOrAFunctionKey) {
    EXPECT_TRUE(chord("a", Control).isAcceptableShortcut());
    EXPECT_TRUE(chord("a", Option).isAcceptableShortcut());
    EXPECT_TRUE(chord("a", Command).isAcceptableShortcut());
    EXPECT_FALSE(chord("a", Shift).isAcceptableShortcut());
    EXPECT_FALSE(chord("a", 0).isAcceptableShortcut());
    EXPECT_TRUE(named(K::f7, Shift).isAcceptableShortcut());
    EXPECT_FALSE(named(K::returnKey, 0).isAcceptableShortcut());
    // Flags outside the four are dropped at construction.
    EXPECT_EQ(chord("a", Command | CapsLock | NumericPad).modifiers(), Command);
}

// Text alone cannot decide a match. With Ctrl held it can be a control character: Ctrl+B brings
// "\x02" yet must match a "b" chord, and Ctrl+M brings the same "\r" as Return. The chord
// modifiers must agree exactly, so an extra Shift refuses the event, while the keypad flag on
// Enter does not count.
TEST(MarkdownKeyChord, MatchesSyntheticKeyEvents) {
    struct Case {
        const char* what;
        MarkdownKeyChord chord;
        QKeyEvent event;
        bool matches;
    };
    const Case cases[] = {
        // Command is Ctrl, Control is Meta, Option is Alt.
        {"ctrl+b", chord("b", Command), press(Qt::Key_B, Qt::ControlModifier, "\x02"), true},
        {"meta+ctrl+r", chord("r", Control | Command),
         press(Qt::Key_R, Qt::ControlModifier | Qt::MetaModifier), true},
        {"shift+ctrl+b is no ctrl+b", chord("b", Command),
         press(Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier, "B"), false},
        {"ctrl+b without ctrl", chord("b", Command), press(Qt::Key_B, Qt::NoModifier, "b"), false},
        {"shift+ctrl+k", chord("k", Shift | Command),
         press(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, "K"), true},
        {"shift+ctrl+. is >", chord(">", Shift | Command),
         press(Qt::Key_Greater, Qt::ControlModifier | Qt::ShiftModifier, ">"), true},
        {"shift+ctrl+, is <", chord("<", Shift | Command),
         press(Qt::Key_Less, Qt::ControlModifier | Qt::ShiftModifier, "<"), true},
        {"alt+shift+ctrl+= (+)", chord("=", Option | Shift | Command),
         press(Qt::Key_Plus, Qt::AltModifier | Qt::ShiftModifier | Qt::ControlModifier, "+"),
         true},
        {"alt+ctrl+=", chord("=", Option | Command),
         press(Qt::Key_Equal, Qt::AltModifier | Qt::ControlModifier, "="), true},
        {"ctrl+return", named(K::returnKey, Command),
         press(Qt::Key_Return, Qt::ControlModifier, "\r"), true},
        {"keypad enter", named(K::returnKey, Command),
         press(Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, "\r"), true},
        {"meta+ctrl+right", named(K::right, Control | Command),
         press(Qt::Key_Right, Qt::ControlModifier | Qt::MetaModifier), true},
        {"meta+ctrl+left is no right", named(K::right, Control | Command),
         press(Qt::Key_Left, Qt::ControlModifier | Qt::MetaModifier), false},
        {"alt+ctrl+up", named(K::up, Option | Command),
         press(Qt::Key_Up, Qt::AltModifier | Qt::ControlModifier), true},
        {"alt+ctrl+down", named(K::down, Option | Command),
         press(Qt::Key_Down, Qt::AltModifier | Qt::ControlModifier), true},
        {"f6", named(K::f6, 0), press(Qt::Key_F6, Qt::NoModifier), true},
        {"f7", named(K::f7, 0), press(Qt::Key_F7, Qt::NoModifier), true},
        {"shift+f7 is no f7", named(K::f7, 0), press(Qt::Key_F7, Qt::ShiftModifier), false},
        {"no characters", chord("b", Command), press(Qt::Key_unknown, Qt::ControlModifier), false},
        // Ctrl+M and Ctrl+J give "\r" and "\n" as text; they are letters, not Return.
        {"ctrl+m is no return", named(K::returnKey, Command),
         press(Qt::Key_M, Qt::ControlModifier, "\r"), false},
        {"ctrl+j is no return", named(K::returnKey, Command),
         press(Qt::Key_J, Qt::ControlModifier, "\n"), false},
        {"ctrl+m is m", chord("m", Command), press(Qt::Key_M, Qt::ControlModifier, "\r"), true},
        {"meta+return", named(K::returnKey, Control),
         press(Qt::Key_Return, Qt::MetaModifier, "\r"), true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.chord.matches(c.event), c.matches) << c.what;
}

// The event is filled by hand because Qt's keyboard modifiers have no Caps Lock flag. The
// characters stay "B" in both steps, so the flags alone turn the match into a refusal.
TEST(MarkdownKeyChord, CapsLockDoesNotStopAMatch) {
    MarkdownKeyEvent event;
    event.characters = "B";
    event.charactersIgnoringModifiers = "B";
    event.modifierFlags = Command | CapsLock;
    EXPECT_TRUE(chord("b", Command).matches(event));
    event.modifierFlags = Command | Shift;
    EXPECT_FALSE(chord("b", Command).matches(event));
}

TEST(MarkdownKeyChord, IncreaseHeadingAnswersBothOfItsChords) {
    const auto& chords = defaultShortcuts(MarkdownEditingCommand::increaseHeading);
    // Ends the test if the count is wrong, since the indexing below would otherwise run past the
    // end of the list.
    ASSERT_EQ(chords.size(), 2);
    const QKeyEvent plain = press(Qt::Key_Equal, Qt::AltModifier | Qt::ControlModifier, "=");
    const QKeyEvent shifted =
        press(Qt::Key_Plus, Qt::AltModifier | Qt::ShiftModifier | Qt::ControlModifier, "+");
    // The two chords differ in Shift, so each event may match only one of them; a comparison that
    // ignored Shift would let both answer.
    EXPECT_TRUE(chords[0].matches(plain));
    EXPECT_FALSE(chords[1].matches(plain));
    EXPECT_FALSE(chords[0].matches(shifted));
    EXPECT_TRUE(chords[1].matches(shifted));
    // The "=" rule: an event whose unmodified character is "+" matches an "=" key.
    MarkdownKeyEvent plus;
    // The typed characters stay empty, so the match can only come from the unmodified character.
    // Shift is not set either, which is why the first chord is the one asked.
    plus.charactersIgnoringModifiers = "+";
    plus.modifierFlags = Option | Command;
    EXPECT_TRUE(chords[0].matches(plus));
}

TEST(MarkdownKeyEvent, BuiltFromAQKeyEvent) {
    const MarkdownKeyEvent e = MarkdownKeyEvent::fromQKeyEvent(
        press(Qt::Key_Question, Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier, "?"));
    EXPECT_EQ(e.modifierFlags, Shift | Command | Control);
    EXPECT_EQ(e.characters, "?");
    // This is the character the key gives without Shift on a US layout, although the event itself
    // only carries "?".
    EXPECT_EQ(e.charactersIgnoringModifiers, "/");
    EXPECT_EQ(e.keyCode, MarkdownKeyEvent::NoKeyCode);
    const MarkdownKeyEvent enter =
        MarkdownKeyEvent::fromQKeyEvent(press(Qt::Key_Enter, Qt::KeypadModifier, "\r"));
    // Keypad Enter has a key code of its own, yet a Return chord takes it too. No keypad flag may
    // show inside ChordMask, or that match would fail on the modifiers.
    EXPECT_EQ(enter.keyCode, MarkdownKeyEvent::EnterKeyCode);
    EXPECT_EQ(enter.modifierFlags & ChordMask, 0u);
    // The event has no text, so the letter has to come from the key number, in lower case.
    EXPECT_EQ(MarkdownKeyEvent::fromQKeyEvent(press(Qt::Key_A, Qt::AltModifier))
                  .charactersIgnoringModifiers,
              "a");
    // The "\r" that Ctrl+M brings must not reach either field. The key supplies both: "M" with
    // Shift applied, "m" without it.
    const MarkdownKeyEvent ctrlShiftM = MarkdownKeyEvent::fromQKeyEvent(
        press(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier, "\r"));
    EXPECT_EQ(ctrlShiftM.characters, "M");
    EXPECT_EQ(ctrlShiftM.charactersIgnoringModifiers, "m");
}
