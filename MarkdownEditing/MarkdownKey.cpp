/*
 * Builds the keys of chords and decides whether a key-down event is one of them. fromName tries
 * the fixed names first and turns other single characters into character keys. matches tests named
 * keys by key code, special key or produced text, and character keys by their text alone.
 */
#include "MarkdownEditing/MarkdownKey.h"

#include "platform/core/TextBreaks.h"

namespace MarkdownEditing {

namespace {

bool isSingleNewline(const QString& s) {
    return s == QStringLiteral("\r") || s == QStringLiteral("\n");
}

}  // namespace

MarkdownKey MarkdownKey::character(const QString& character) {
    // Composing here lets the defaulted == treat e followed by U+0301 the same as U+00E9.
    return MarkdownKey(Kind::character, character.normalized(QString::NormalizationForm_C));
}

MarkdownKey MarkdownKey::named(Kind kind) {
    return MarkdownKey(kind, QString());
}

std::optional<MarkdownKey> MarkdownKey::fromName(const QString& name) {
    static const struct {
        const char* name;
        Kind kind;
    } names[] = {{"return", Kind::returnKey}, {"left", Kind::left}, {"right", Kind::right},
                 {"up", Kind::up},            {"down", Kind::down}, {"f6", Kind::f6},
                 {"f7", Kind::f7}};
    // Names are compared with exact case, so "F6" finds no entry and, having two characters, gives
    // no key.
    for (const auto& n : names)
        if (name == QLatin1String(n.name)) return named(n.kind);
    if (name.isEmpty() || platform::TextBreaks::characterCount(name) != 1) return std::nullopt;
    return character(name.toLower());
}

bool MarkdownKey::matches(const MarkdownKeyEvent& event) const {
    using Special = MarkdownKeyEvent::SpecialKey;
    switch (m_kind) {
        case Kind::returnKey:
            // One sign of Return is enough, so the keypad's Enter with code 76 matches too.
            return event.keyCode == MarkdownKeyEvent::ReturnKeyCode ||
                   event.keyCode == MarkdownKeyEvent::EnterKeyCode ||
                   event.specialKey == Special::carriageReturn ||
                   event.specialKey == Special::enter ||
                   isSingleNewline(event.charactersIgnoringModifiers) ||
                   isSingleNewline(event.characters);
        case Kind::left:
            return event.keyCode == MarkdownKeyEvent::LeftArrowKeyCode;
        case Kind::right:
            return event.keyCode == MarkdownKeyEvent::RightArrowKeyCode;
        case Kind::down:
            return event.keyCode == MarkdownKeyEvent::DownArrowKeyCode;
        case Kind::up:
            return event.keyCode == MarkdownKeyEvent::UpArrowKeyCode;
        case Kind::f6:
            return event.specialKey == Special::f6 || event.keyCode == MarkdownKeyEvent::F6KeyCode;
        case Kind::f7:
            return event.specialKey == Special::f7 || event.keyCode == MarkdownKeyEvent::F7KeyCode;
        case Kind::character:
            break;
    }
    const QString& i = event.charactersIgnoringModifiers;
    const QString& k = event.characters;
    const auto nfc = [](const QString& s) {
        return s.toLower().normalized(QString::NormalizationForm_C);
    };
    // Both sides are lower-cased and composed, so a key kept as B matches an event reporting b.
    if (!i.isEmpty() && nfc(i) == nfc(m_character)) return true;
    // Shift with the period key arrives as a period in i, since fromQKeyEvent undoes Shift by the
    // US layout.
    if (m_character == QLatin1String(">")) return i == QLatin1String(".") || k == QLatin1String(">");
    if (m_character == QLatin1String("<")) return i == QLatin1String(",") || k == QLatin1String("<");
    // A + typed without Shift, as on a keypad, stays + in i and is accepted for =.
    if (m_character == QLatin1String("=")) return i == QLatin1String("+");
    return false;
}

}  // namespace MarkdownEditing
