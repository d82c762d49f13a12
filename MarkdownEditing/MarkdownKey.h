#pragma once
// The key of a chord: one user-perceived character, or Return, an arrow key, F6 or F7.
#include <QString>
#include <optional>

#include "MarkdownEditing/MarkdownKeyEvent.h"

namespace MarkdownEditing {

class MarkdownKey {
  public:
    enum class Kind { character, returnKey, left, right, up, down, f6, f7 };

    // A character key. The character is kept in composed form (NFC), so canonically
    // equivalent spellings are the same key; letter case is kept.
    static MarkdownKey character(const QString& character);
    static MarkdownKey named(Kind kind);  // not for Kind::character
    // "return", "left", "right", "up", "down", "f6", "f7" give the named keys; any other name
    // of exactly one user-perceived character a character key (lower-cased); else none.
    static std::optional<MarkdownKey> fromName(const QString& name);

    Kind kind() const { return m_kind; }
    // The character of a character key; empty for named keys.
    const QString& characterValue() const { return m_character; }

    // Whether the key-down event is this key (modifiers are not looked at).
    bool matches(const MarkdownKeyEvent& event) const;

    friend bool operator==(const MarkdownKey&, const MarkdownKey&) = default;

  private:
    MarkdownKey(Kind kind, QString character) : m_kind(kind), m_character(std::move(character)) {}
    Kind m_kind;
    QString m_character;
};

}  // namespace MarkdownEditing
