#pragma once
// A key-down event as the key chords read it, built from a QKeyEvent. Modifier flags and key
// codes use the values the stored chord lists were defined with: Command is Ctrl, Control is
// Meta, Option is Alt, Shift is Shift.
#include <QString>
#include <QtGlobal>

class QKeyEvent;

namespace MarkdownEditing {

namespace ModifierFlag {
inline constexpr quint32 CapsLock = 1u << 16;
inline constexpr quint32 Shift = 1u << 17;
inline constexpr quint32 Control = 1u << 18;
inline constexpr quint32 Option = 1u << 19;
inline constexpr quint32 Command = 1u << 20;
inline constexpr quint32 NumericPad = 1u << 21;
// The four flags a chord compares: Shift, Control, Option, Command.
inline constexpr quint32 ChordMask = 0x1E0000;
}  // namespace ModifierFlag

struct MarkdownKeyEvent {
    // The keys a chord can name by code.
    enum KeyCode : int {
        NoKeyCode = -1,
        ReturnKeyCode = 36,
        EnterKeyCode = 76,  // the keypad's Enter
        F6KeyCode = 97,
        F7KeyCode = 98,
        LeftArrowKeyCode = 123,
        RightArrowKeyCode = 124,
        DownArrowKeyCode = 125,
        UpArrowKeyCode = 126,
    };
    enum class SpecialKey { none, carriageReturn, enter, f6, f7 };

    int keyCode = NoKeyCode;
    SpecialKey specialKey = SpecialKey::none;
    // The text the key produced with its modifiers (QKeyEvent::text()).
    QString characters;
    // The text of the key without modifiers: the unshifted, lower-case character.
    QString charactersIgnoringModifiers;
    quint32 modifierFlags = 0;

    static MarkdownKeyEvent fromQKeyEvent(const QKeyEvent& event);
};

}  // namespace MarkdownEditing
