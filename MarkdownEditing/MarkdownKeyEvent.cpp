#include "MarkdownEditing/MarkdownKeyEvent.h"

#include <QKeyEvent>

namespace MarkdownEditing {

namespace {

quint32 flagsOf(Qt::KeyboardModifiers modifiers) {
    quint32 flags = 0;
    if (modifiers & Qt::ShiftModifier) flags |= ModifierFlag::Shift;
    if (modifiers & Qt::ControlModifier) flags |= ModifierFlag::Command;
    if (modifiers & Qt::MetaModifier) flags |= ModifierFlag::Control;
    if (modifiers & Qt::AltModifier) flags |= ModifierFlag::Option;
    if (modifiers & Qt::KeypadModifier) flags |= ModifierFlag::NumericPad;
    return flags;
}

// Qt reports the shifted symbol of a key ("?" for Shift with "/"); the key itself is the
// unshifted one of the US layout, the layout the built-in chords are written for.
char32_t unshiftedSymbol(char32_t c) {
    static const char16_t shifted[] = u"~!@#$%^&*()_+{}|:\"<>?";
    static const char16_t plain[] = u"`1234567890-=[]\\;',./";
    for (int i = 0; shifted[i]; ++i)
        if (c == shifted[i]) return plain[i];
    return c;
}

}  // namespace

MarkdownKeyEvent MarkdownKeyEvent::fromQKeyEvent(const QKeyEvent& event) {
    MarkdownKeyEvent out;
    out.modifierFlags = flagsOf(event.modifiers());
    out.characters = event.text();
    const int key = event.key();
    switch (key) {
        case Qt::Key_Return:
            out.keyCode = ReturnKeyCode;
            out.specialKey = SpecialKey::carriageReturn;
            out.charactersIgnoringModifiers = QStringLiteral("\r");
            return out;
        case Qt::Key_Enter:
            out.keyCode = EnterKeyCode;
            out.specialKey = SpecialKey::enter;
            out.charactersIgnoringModifiers = QStringLiteral("\r");
            return out;
        case Qt::Key_Left:
            out.keyCode = LeftArrowKeyCode;
            return out;
        case Qt::Key_Right:
            out.keyCode = RightArrowKeyCode;
            return out;
        case Qt::Key_Down:
            out.keyCode = DownArrowKeyCode;
            return out;
        case Qt::Key_Up:
            out.keyCode = UpArrowKeyCode;
            return out;
        case Qt::Key_F6:
            out.keyCode = F6KeyCode;
            out.specialKey = SpecialKey::f6;
            return out;
        case Qt::Key_F7:
            out.keyCode = F7KeyCode;
            out.specialKey = SpecialKey::f7;
            return out;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            out.charactersIgnoringModifiers = QStringLiteral("\t");
            return out;
        default:
            break;
    }
    // Below Qt's special keys, a key value is the Unicode character of the key (upper case for
    // letters).
    if (key > 0 && key < Qt::Key_Escape && key <= 0x10FFFF) {
        const char32_t shown = char32_t(key);
        const bool shift = event.modifiers() & Qt::ShiftModifier;
        const char32_t plain = shift ? unshiftedSymbol(shown) : shown;
        out.charactersIgnoringModifiers = QString::fromUcs4(&plain, 1).toLower();
        // Ctrl (Command) with a letter yields a control character in X11 ("\r" for Ctrl+M),
        // which would pass for Return; the characters are the key's own, as Command leaves them.
        if ((event.modifiers() & Qt::ControlModifier) && out.characters.size() == 1) {
            const char16_t c = out.characters[0].unicode();
            if (c < 0x20 || c == 0x7F) {
                const QString own = QString::fromUcs4(&shown, 1);
                out.characters = shift ? own : own.toLower();
            }
        }
    }
    return out;
}

}  // namespace MarkdownEditing
