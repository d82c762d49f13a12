/*
 * Binds a MarkdownKey to a set of modifiers, converts chords to and from text and compares them
 * with key events. One table, kModifiers, drives textForm, displayString and fromText, so a word
 * written by one is the word read by the other. The constructor masks the flags down to the chord
 * modifiers and matches masks the event the same way, which makes plain equality enough.
 */
#include "MarkdownEditing/MarkdownKeyChord.h"

namespace MarkdownEditing {

namespace {

struct ModifierWord {
    quint32 flag;
    const char* word;
    char16_t symbol;
};

// The fixed order of the text and display forms.
constexpr ModifierWord kModifiers[] = {
    {ModifierFlag::Control, "control", u'\u2303'},
    {ModifierFlag::Option, "option", u'\u2325'},
    {ModifierFlag::Shift, "shift", u'\u21E7'},
    {ModifierFlag::Command, "command", u'\u2318'},
};

QString keyName(const MarkdownKey& key) {
    switch (key.kind()) {
        case MarkdownKey::Kind::character:
            // fromText lower-cases the name as well, so a chord kept with B is written and read
            // back as b.
            return key.characterValue().toLower();
        case MarkdownKey::Kind::returnKey:
            return QStringLiteral("return");
        case MarkdownKey::Kind::left:
            return QStringLiteral("left");
        case MarkdownKey::Kind::right:
            return QStringLiteral("right");
        case MarkdownKey::Kind::up:
            return QStringLiteral("up");
        case MarkdownKey::Kind::down:
            return QStringLiteral("down");
        case MarkdownKey::Kind::f6:
            return QStringLiteral("f6");
        case MarkdownKey::Kind::f7:
            return QStringLiteral("f7");
    }
    return QString();
}

QString keySymbol(const MarkdownKey& key) {
    switch (key.kind()) {
        case MarkdownKey::Kind::character:
            return key.characterValue().toUpper();
        case MarkdownKey::Kind::returnKey:
            return QStringLiteral("\u21A9");
        case MarkdownKey::Kind::left:
            return QStringLiteral("\u2190");
        case MarkdownKey::Kind::right:
            return QStringLiteral("\u2192");
        case MarkdownKey::Kind::up:
            return QStringLiteral("\u2191");
        case MarkdownKey::Kind::down:
            return QStringLiteral("\u2193");
        case MarkdownKey::Kind::f6:
            return QStringLiteral("F6");
        case MarkdownKey::Kind::f7:
            return QStringLiteral("F7");
    }
    return QString();
}

}  // namespace

// Flags outside ChordMask, such as CapsLock, are dropped, since matches could not find them in a
// masked event.
MarkdownKeyChord::MarkdownKeyChord(MarkdownKey key, quint32 modifiers)
    : m_key(std::move(key)), m_modifiers(modifiers & ModifierFlag::ChordMask) {}

// Shift alone does not count: shift+b is how a capital B is typed, while F6 and F7 type no text.
bool MarkdownKeyChord::isAcceptableShortcut() const {
    constexpr quint32 required = ModifierFlag::Control | ModifierFlag::Option | ModifierFlag::Command;
    return (m_modifiers & required) != 0 || m_key.kind() == MarkdownKey::Kind::f6 ||
           m_key.kind() == MarkdownKey::Kind::f7;
}

QString MarkdownKeyChord::textForm() const {
    QString out;
    for (const ModifierWord& m : kModifiers) {
        if (m_modifiers & m.flag) {
            out += QLatin1String(m.word);
            out += u'+';
        }
    }
    return out + keyName(m_key);
}

QString MarkdownKeyChord::displayString() const {
    QString out;
    for (const ModifierWord& m : kModifiers)
        if (m_modifiers & m.flag) out += QChar(m.symbol);
    return out + keySymbol(m_key);
}

std::optional<MarkdownKeyChord> MarkdownKeyChord::fromText(const QString& text) {
    // Pieces are neither trimmed nor dropped when empty: "command + b" and "command++" fail.
    const QStringList pieces = text.split(u'+');
    quint32 modifiers = 0;
    // The pieces before the last must be modifier words, in any order and letter case;
    // control+command+right gives 0x40000 | 0x100000 = 0x140000 and the key right. A repeated word
    // sets the same bit again.
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        const QString word = pieces[i].toLower();
        bool known = false;
        for (const ModifierWord& m : kModifiers) {
            if (word == QLatin1String(m.word)) {
                modifiers |= m.flag;
                known = true;
                break;
            }
        }
        if (!known) return std::nullopt;
    }
    // split returns at least one piece, so last() is valid even for an empty text, whose empty
    // name is refused next.
    const QString name = pieces.last().toLower();
    if (name.isEmpty()) return std::nullopt;
    const auto key = MarkdownKey::fromName(name);
    if (!key) return std::nullopt;
    return MarkdownKeyChord(*key, modifiers);
}

QString MarkdownKeyChord::listText(const QList<MarkdownKeyChord>& chords) {
    QStringList forms;
    forms.reserve(chords.size());
    for (const MarkdownKeyChord& chord : chords) forms.append(chord.textForm());
    return forms.join(u',');
}

std::optional<QList<MarkdownKeyChord>> MarkdownKeyChord::parseList(const QString& text) {
    QList<MarkdownKeyChord> chords;
    // Splitting the empty text would give one empty piece, which fromText refuses.
    if (text.isEmpty()) return chords;
    for (const QString& piece : text.split(u',')) {
        const auto chord = fromText(piece);
        // One bad piece rejects the whole list: command+b,shift+c gives none, because shift+c
        // parses but is not acceptable.
        if (!chord || !chord->isAcceptableShortcut()) return std::nullopt;
        chords.append(*chord);
    }
    return chords;
}

bool MarkdownKeyChord::matches(const MarkdownKeyEvent& event) const {
    // Equality is exact, so command+b does not match an event that also holds Shift; keypad and
    // caps lock flags are masked away first.
    return (event.modifierFlags & ModifierFlag::ChordMask) == m_modifiers && m_key.matches(event);
}

}  // namespace MarkdownEditing
