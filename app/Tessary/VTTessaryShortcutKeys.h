#pragma once
// The rules file keeps a rule's trigger shortcut as the Mac stores it: a virtual key code and
// a modifier-flag mask (Shift 1<<17, Control 1<<18, Option 1<<19, Command 1<<20). This one
// fixed table turns that into toolkit keys and back; Command is Ctrl, Control is Meta and
// Option is Alt here. Keys the table lacks (keypad keys among them) have no shortcut.
#include <QKeyCombination>
#include <optional>

namespace VTTessaryShortcutKeys {

inline constexpr quint64 kShiftFlag = 1ull << 17;
inline constexpr quint64 kControlFlag = 1ull << 18;
inline constexpr quint64 kOptionFlag = 1ull << 19;
inline constexpr quint64 kCommandFlag = 1ull << 20;

// The toolkit key of a virtual key code; nothing for a code the table lacks.
std::optional<Qt::Key> qtKeyForKeyCode(quint16 keyCode);
// The virtual key code of a toolkit key; nothing for a key the table lacks.
std::optional<quint16> keyCodeForQtKey(int qtKey);
Qt::KeyboardModifiers qtModifiersForFlags(quint64 flags);
quint64 flagsForQtModifiers(Qt::KeyboardModifiers modifiers);

// The stored shortcut as a key combination; nothing for an unknown key code.
std::optional<QKeyCombination> combinationFor(quint16 keyCode, quint64 flags);
struct StoredShortcut {
    quint16 keyCode = 0;
    quint64 flags = 0;
};
// A combination as stored; nothing when its key has no virtual key code.
std::optional<StoredShortcut> storedShortcutFor(QKeyCombination combination);

}  // namespace VTTessaryShortcutKeys
