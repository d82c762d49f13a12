/*
 * Turns key presses seen by the X server into callbacks, even when another application has the
 * focus. Registering a shortcut translates the toolkit key into an X key symbol, then into a
 * keycode and a modifier mask, grabs that pair on the root window and files the callback under a
 * new id. Presses come in through the toolkit's native event filter or through a private
 * connection watched by a socket notifier, and both paths end in the same matching function. That
 * function only queues the callback, which is looked up again by id when it runs. The table of
 * grabs is the shared state: it decides when a server grab is made and when it is released.
 */
#include "platform/ui/GlobalShortcuts.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QSocketNotifier>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/SharedInstance.h"

namespace platform {

namespace {

// X modifier bits.
constexpr quint16 kShiftMask = 1;
constexpr quint16 kLockMask = 2;
constexpr quint16 kControlMask = 4;
constexpr quint16 kMod1Mask = 8;   // Alt
constexpr quint16 kMod2Mask = 16;  // Num Lock on common layouts
constexpr quint16 kMod4Mask = 64;  // Super
// Caps Lock and Num Lock do not change which shortcut a press means.
constexpr quint16 kIgnoredMasks[] = {0, kLockMask, kMod2Mask, quint16(kLockMask | kMod2Mask)};
// Shift, Control, Alt and Super add up to 1 + 4 + 8 + 64 = 77. Lock bits and mouse button bits in
// an event's state fall outside this mask and are dropped before matching.
constexpr quint16 kRelevantMask = kShiftMask | kControlMask | kMod1Mask | kMod4Mask;
constexpr quint8 kKeyPress = 2;
constexpr quint8 kBadAccess = 10;

// One registration. Several may hold the same keycode and modifiers; they then share a single set
// of server grabs.
struct Grab {
    xcb_keycode_t keycode = 0;
    quint16 modifiers = 0;
    GlobalShortcuts::Callback callback;
};

}  // namespace

// Owns the X side: the connection, the key symbol table and the grabs. Either the connection is
// borrowed from the toolkit and must never be closed here, or it is our own and is disconnected in
// close(); m_ownsConnection tells which.
class GlobalShortcuts::Private : public QAbstractNativeEventFilter {
  public:
    ~Private() override { close(); }

    // Connects on first use and returns true at once while a connection is held. The outcome of an
    // attempt is remembered with its DISPLAY value, so repeated calls after a failure neither
    // retry nor log again until DISPLAY changes.
    bool ensureConnection() {
        if (m_connection && m_ownsConnection && xcb_connection_has_error(m_connection)) {
            DDLogWarn(QStringLiteral("Global shortcuts: the X connection was lost"));
            // With the table emptied first, close() has no grabs to release and sends no requests
            // over the dead connection.
            m_grabs.clear();
            close();
        }
        if (m_connection) return true;
        // Tried once per display (a later DISPLAY may be reachable); never again on Wayland.
        const QByteArray display = qgetenv("DISPLAY");
        if (m_triedConnection && (m_wayland || display == m_triedDisplay)) return false;
        // Recorded before the attempt, so every early return below counts as tried.
        m_triedConnection = true;
        m_triedDisplay = display;
        const QString platformName = QGuiApplication::platformName();
        if (platformName.startsWith(QLatin1String("wayland"))) {
            m_wayland = true;
            DDLogWarn(QStringLiteral("Global shortcuts are not available on Wayland"));
            return false;
        }
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (x11 && x11->connection()) {
            // The toolkit's own connection: its events come through our filter.
            m_connection = x11->connection();
            m_ownsConnection = false;
            QCoreApplication::instance()->installNativeEventFilter(this);
        } else {
            if (qEnvironmentVariableIsEmpty("DISPLAY")) {
                DDLogWarn(QStringLiteral("Global shortcuts are not available: no X display"));
                return false;
            }
            int screen = 0;
            xcb_connection_t* connection = xcb_connect(nullptr, &screen);
            if (!connection || xcb_connection_has_error(connection)) {
                // xcb hands back a connection object even when connecting fails, and that object
                // still has to be released.
                if (connection) xcb_disconnect(connection);
                DDLogWarn(QStringLiteral("Global shortcuts are not available: the X display "
                                         "cannot be reached"));
                return false;
            }
            m_connection = connection;
            m_ownsConnection = true;
            m_screenNumber = screen;
            // Nothing else reads this private connection, so the notifier wakes the event loop
            // when the server sends data on its socket.
            m_notifier = new QSocketNotifier(xcb_get_file_descriptor(connection),
                                             QSocketNotifier::Read);
            QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier,
                             [this] { drainOwnConnection(); });
        }
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
        // Steps to the screen the display name selected: for ":0.1" the number is 1, so one step.
        // With the toolkit's connection the number stays at its initial 0 and the first screen is
        // used.
        for (int i = 0; i < m_screenNumber && it.rem; ++i) xcb_screen_next(&it);
        if (!it.rem) {
            close();
            return false;
        }
        m_root = it.data->root;
        m_symbols = xcb_key_symbols_alloc(m_connection);
        return m_symbols != nullptr;
    }

    // Can be called again after it has run, since each pointer is reset. Order matters: ungrabbing
    // and freeing the symbol table come while the connection still exists, and the notifier goes
    // before the descriptor it watches is closed.
    void close() {
        for (auto it = m_grabs.begin(); it != m_grabs.end(); ++it) ungrab(it.value());
        m_grabs.clear();
        if (m_symbols) xcb_key_symbols_free(m_symbols);
        m_symbols = nullptr;
        if (m_connection && !m_ownsConnection && QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
        delete m_notifier;
        m_notifier = nullptr;
        if (m_connection && m_ownsConnection) xcb_disconnect(m_connection);
        m_connection = nullptr;
    }

    // Grabs every lock variant; on any failure the ones made are let go.
    QString grab(xcb_keycode_t keycode, quint16 modifiers) {
        QList<xcb_void_cookie_t> cookies;
        // X matches a grab's modifiers exactly, so each lock state needs its own grab. For
        // Ctrl+Alt (4 + 8 = 12) the four masks are 12, 14, 28 and 30. The asynchronous modes keep
        // the keyboard and pointer from freezing while the grab is active.
        for (quint16 extra : kIgnoredMasks)
            cookies << xcb_grab_key_checked(m_connection, 1, m_root, quint16(modifiers | extra),
                                            keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        QString error;
        // All four requests are sent before the first reply is awaited. Every cookie is checked
        // even after a failure, and each error is freed; the first one found gives the message.
        for (const xcb_void_cookie_t& cookie : cookies) {
            if (xcb_generic_error_t* e = xcb_request_check(m_connection, cookie)) {
                if (error.isEmpty())
                    error = e->error_code == kBadAccess
                                ? QStringLiteral("the shortcut is held by another application")
                                : QStringLiteral("the X server refused the key grab (error %1)")
                                      .arg(e->error_code);
                std::free(e);
            }
        }
        if (!error.isEmpty()) {
            // Releasing a variant that was not obtained has no effect in X, so there is no need to
            // track which of the four succeeded.
            for (quint16 extra : kIgnoredMasks)
                xcb_ungrab_key(m_connection, keycode, m_root, quint16(modifiers | extra));
            xcb_flush(m_connection);
        }
        return error;
    }

    // Expects the caller to have removed the registration from the table, or to pass the table's
    // own entry, which is told apart by its address. Otherwise the entry would count as another
    // holder and the grab would stay.
    void ungrab(const Grab& grab) {
        if (!m_connection) return;
        // Another registration of the same combination keeps the grab.
        for (const Grab& other : std::as_const(m_grabs))
            if (&other != &grab && other.keycode == grab.keycode && other.modifiers == grab.modifiers)
                return;
        for (quint16 extra : kIgnoredMasks)
            xcb_ungrab_key(m_connection, grab.keycode, m_root, quint16(grab.modifiers | extra));
        // These requests are unchecked and only buffered; without the flush the key could stay
        // grabbed until something else is sent.
        xcb_flush(m_connection);
    }

    // Returns whether the press belonged to a registered shortcut; it does not wait for the
    // callbacks.
    bool handle(const xcb_generic_event_t* event) {
        // The top bit of the type marks an event sent by another client, so both 0x02 and 0x82
        // count as a key press.
        if ((event->response_type & 0x7f) != kKeyPress) return false;
        const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
        // Ctrl+Alt with Num Lock on arrives as 4 + 8 + 16 = 28, and 28 & 77 gives 12, the value
        // stored at registration.
        const quint16 state = press->state & kRelevantMask;
        bool matched = false;
        for (auto it = m_grabs.cbegin(); it != m_grabs.cend(); ++it) {
            if (it->keycode != press->detail || it->modifiers != state) continue;
            matched = true;
            // Only the id is carried into the queued call. If the shortcut is unregistered before
            // the call runs, the lookup finds nothing and the callback is skipped.
            const quint64 id = it.key();
            // After the event: the callback may register or unregister shortcuts.
            dispatchMainAsync([id] {
                auto& self = *GlobalShortcuts::shared().d;
                auto found = self.m_grabs.constFind(id);
                if (found != self.m_grabs.cend() && found->callback) {
                    // Copied because the callback may unregister itself, which would destroy the
                    // stored function while it is running.
                    const Callback callback = found->callback;
                    callback();
                }
            });
        }
        return matched;
    }

    // Returning true stops the toolkit from handling the press any further; unmatched events pass
    // through.
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t" || !message) return false;
        return handle(static_cast<xcb_generic_event_t*>(message));
    }

    void drainOwnConnection() {
        if (!m_connection) return;
        // One wake-up may stand for several events, so the queue is emptied. xcb allocates each
        // event with malloc and leaves it to the caller to free.
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            handle(event);
            std::free(event);
        }
        if (xcb_connection_has_error(m_connection)) {
            DDLogWarn(QStringLiteral("Global shortcuts: the X connection was lost"));
            m_grabs.clear();
            close();
        }
    }

    xcb_connection_t* m_connection = nullptr;
    bool m_ownsConnection = false;
    bool m_triedConnection = false;
    bool m_wayland = false;
    QByteArray m_triedDisplay;
    int m_screenNumber = 0;
    xcb_window_t m_root = 0;
    xcb_key_symbols_t* m_symbols = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    QHash<quint64, Grab> m_grabs;
    // Starts at 1 because an id of 0 means a failed registration.
    quint64 m_nextId = 1;
};

GlobalShortcuts::GlobalShortcuts() : d(std::make_unique<Private>()) {}
GlobalShortcuts::~GlobalShortcuts() = default;

GlobalShortcuts& GlobalShortcuts::shared() {
    // Lives as long as the process (the test harness makes it anew for each test, whose X
    // server is new too).
    return platform::sharedInstance<GlobalShortcuts>([] { return new GlobalShortcuts; });
}

bool GlobalShortcuts::isAvailable() {
    return d->ensureConnection();
}

quint32 GlobalShortcuts::keysymForKey(int key) {
    // Must come before the range test below: toolkit letters are the upper-case codes 0x41 to
    // 0x5a, and here they become the lower-case symbols, so Key_A gives 0x61.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return quint32(key - Qt::Key_A + 'a');
    if (key >= 0x20 && key <= 0x7e) return quint32(key);  // digits and punctuation: Latin-1
    // Function key symbols are consecutive from F1 at 0xffbe, so F5 gives 0xffbe + 4 = 0xffc2.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return quint32(0xffbe + (key - Qt::Key_F1));
    switch (key) {
        case Qt::Key_Escape: return 0xff1b;
        case Qt::Key_Tab: return 0xff09;
        case Qt::Key_Backspace: return 0xff08;
        case Qt::Key_Return: return 0xff0d;
        case Qt::Key_Enter: return 0xff8d;
        case Qt::Key_Insert: return 0xff63;
        case Qt::Key_Delete: return 0xffff;
        case Qt::Key_Pause: return 0xff13;
        case Qt::Key_Print: return 0xff61;
        case Qt::Key_Home: return 0xff50;
        case Qt::Key_Left: return 0xff51;
        case Qt::Key_Up: return 0xff52;
        case Qt::Key_Right: return 0xff53;
        case Qt::Key_Down: return 0xff54;
        case Qt::Key_PageUp: return 0xff55;
        case Qt::Key_PageDown: return 0xff56;
        case Qt::Key_End: return 0xff57;
        default: return 0;
    }
}

quint16 GlobalShortcuts::modifierMaskFor(Qt::KeyboardModifiers modifiers) {
    quint16 mask = 0;
    if (modifiers & Qt::ShiftModifier) mask |= kShiftMask;
    if (modifiers & Qt::ControlModifier) mask |= kControlMask;
    if (modifiers & Qt::AltModifier) mask |= kMod1Mask;
    if (modifiers & Qt::MetaModifier) mask |= kMod4Mask;
    return mask;
}

// The checks run from cheap to costly: an empty sequence or an unmapped key is refused before any
// X connection is attempted. An id is used up only on success.
GlobalShortcuts::Registration GlobalShortcuts::registerShortcut(const QKeySequence& sequence,
                                                                Callback callback) {
    Registration result;
    if (sequence.isEmpty()) {
        result.error = QStringLiteral("no shortcut");
        return result;
    }
    const QKeyCombination combination = sequence[0];
    const quint32 keysym = keysymForKey(combination.key());
    if (!keysym) {
        result.error = QStringLiteral("the key %1 cannot be a global shortcut")
                           .arg(QKeySequence(combination.key()).toString(QKeySequence::PortableText));
        return result;
    }
    if (!d->ensureConnection()) {
        result.error = QStringLiteral("global shortcuts are not available here");
        return result;
    }
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(d->m_symbols, keysym);
    // A symbol can sit on several keys; the first keycode listed is the one grabbed. The list is
    // allocated by xcb and freed here, and a missing list leaves the keycode at 0.
    const xcb_keycode_t keycode = codes ? codes[0] : 0;
    std::free(codes);
    if (!keycode || keycode == XCB_NO_SYMBOL) {
        result.error = QStringLiteral("the keyboard has no key for this shortcut");
        return result;
    }
    const quint16 modifiers = modifierMaskFor(combination.keyboardModifiers());
    bool alreadyGrabbed = false;
    // A combination this object already holds needs no new server grab. The new entry joins the
    // old one, and a press runs both callbacks.
    for (const Grab& g : std::as_const(d->m_grabs))
        if (g.keycode == keycode && g.modifiers == modifiers) alreadyGrabbed = true;
    if (!alreadyGrabbed) {
        const QString error = d->grab(keycode, modifiers);
        if (!error.isEmpty()) {
            result.error = error;
            return result;
        }
    }
    result.id = d->m_nextId++;
    d->m_grabs.insert(result.id, Grab{keycode, modifiers, std::move(callback)});
    return result;
}

bool GlobalShortcuts::unregisterShortcut(quint64 id) {
    auto it = d->m_grabs.find(id);
    if (it == d->m_grabs.end()) return false;
    // Copied out because erasing invalidates the iterator. Erasing comes first so that ungrab()
    // sees only the remaining holders of the combination.
    const Grab grab = it.value();
    d->m_grabs.erase(it);
    d->ungrab(grab);
    return true;
}

void GlobalShortcuts::unregisterAll() {
    // Works on a copy of the ids, since each call removes an entry from the table.
    const QList<quint64> ids = d->m_grabs.keys();
    for (quint64 id : ids) unregisterShortcut(id);
}

}  // namespace platform
