#pragma once
// One key plus a set of modifiers: the unit in which editing commands are bound to the
// keyboard. Chords are stored in user defaults in their text form ("control+command+right",
// lists joined by ",") and shown in menu symbols ("⌃⌘→").
#include <QKeyEvent>
#include <QList>
#include <QString>
#include <optional>

#include "MarkdownEditing/MarkdownKey.h"
#include "MarkdownEditing/MarkdownKeyEvent.h"

namespace MarkdownEditing {

class MarkdownKeyChord {
  public:
    // Keeps only Shift, Control, Option and Command of the flags (ModifierFlag).
    MarkdownKeyChord(MarkdownKey key, quint32 modifiers);

    // Parses one chord; none when the text is no valid chord.
    static std::optional<MarkdownKeyChord> fromText(const QString& text);
    // The text forms joined by "," without blanks.
    static QString listText(const QList<MarkdownKeyChord>& chords);
    // Parses a list; none when any part is invalid or not acceptable. The empty text is the
    // empty list.
    static std::optional<QList<MarkdownKeyChord>> parseList(const QString& text);

    const MarkdownKey& key() const { return m_key; }
    quint32 modifiers() const { return m_modifiers; }

    // Control, Option or Command is held, or the key is F6 or F7.
    bool isAcceptableShortcut() const;
    // "control", "option", "shift", "command" as present, then the key name, joined by "+".
    QString textForm() const;
    // ⌃ ⌥ ⇧ ⌘ as present, then the key (upper-cased character, ↩ ← → ↑ ↓, F6, F7).
    QString displayString() const;

    // The event's four chord modifiers equal this chord's exactly and the event is the key.
    bool matches(const MarkdownKeyEvent& event) const;
    bool matches(const QKeyEvent& event) const {
        return matches(MarkdownKeyEvent::fromQKeyEvent(event));
    }

    friend bool operator==(const MarkdownKeyChord&, const MarkdownKeyChord&) = default;

  private:
    MarkdownKey m_key;
    quint32 m_modifiers;
};

}  // namespace MarkdownEditing
