#pragma once
// System-wide keyboard shortcuts: a key combination that reaches the application whichever
// application is in front. On X11 the keys are grabbed on the root window through xcb; the
// presses arrive through a native event filter when the toolkit runs on X11, else through a
// connection of our own to the display named by DISPLAY. Wayland gives clients no such grab,
// so there (and without any display) the shortcuts are unavailable.
//
// Main thread only; callbacks run on the main thread, after the event that carried the press.
#include <QKeySequence>
#include <QString>
#include <functional>
#include <memory>

namespace platform {

class GlobalShortcuts {
  public:
    using Callback = std::function<void()>;
    struct Registration {
        quint64 id = 0;  // 0: failed
        QString error;   // why it failed
        explicit operator bool() const { return id != 0; }
    };

    static GlobalShortcuts& shared();

    // Whether shortcuts can be registered at all here (an X11 display is reachable).
    bool isAvailable();
    // Registers the first combination of the sequence. Fails for an empty sequence, a key
    // without an X key symbol, a key the keyboard does not have, a combination another client
    // holds, or when unavailable.
    Registration registerShortcut(const QKeySequence& sequence, Callback callback);
    // False when the id is unknown.
    bool unregisterShortcut(quint64 id);
    void unregisterAll();

    // The X key symbol of a toolkit key (0 when there is none); exposed for tests.
    static quint32 keysymForKey(int qtKey);
    // The X modifier mask of toolkit modifiers (Ctrl: Control, Alt: Mod1, Meta: Mod4, Shift).
    static quint16 modifierMaskFor(Qt::KeyboardModifiers modifiers);

    GlobalShortcuts(const GlobalShortcuts&) = delete;
    GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;
    ~GlobalShortcuts();

  private:
    GlobalShortcuts();
    class Private;
    std::unique_ptr<Private> d;
};

}  // namespace platform
