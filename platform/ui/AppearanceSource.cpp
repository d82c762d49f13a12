/*
 * Works out whether the application should look dark and emits appearanceChanged when that
 * changes. The desktop portal's colour scheme decides if it states a preference; otherwise the
 * lightness of the palette's window colour does. The portal's value comes from one asynchronous
 * Read at construction and from SettingChanged signals after it, and both end in
 * setPortalScheme(). Portal answers and palette changes meet in update(), which compares the
 * outcome with m_dark and stays silent if they agree.
 */
#include "platform/ui/AppearanceSource.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

#include "platform/core/Log.h"

namespace platform {
namespace {

// The portal wraps the value in one variant (ReadOne) or two (Read).
QVariant unwrapped(QVariant value) {
    // The bound keeps the loop finite. A value wrapped more than four deep stays a variant, fails
    // the conversion to a number and so counts as no preference.
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

AppearanceSource::PortalScheme schemeFromValue(const QVariant& raw) {
    const QVariant value = unwrapped(raw);
    bool ok = false;
    const uint number = value.toUInt(&ok);
    if (!ok) return AppearanceSource::PortalScheme::NoPreference;
    switch (number) {
        case 1:
            return AppearanceSource::PortalScheme::PreferDark;
        case 2:
            return AppearanceSource::PortalScheme::PreferLight;
        default:
            return AppearanceSource::PortalScheme::NoPreference;
    }
}

}  // namespace

AppearanceSource& AppearanceSource::shared() {
    // Created on first use and never deleted, so its destructor does not run during the program's
    // shutdown.
    static AppearanceSource* source = [] {
        QDBusConnection bus = QDBusConnection::sessionBus();
        return bus.isConnected() ? new AppearanceSource(bus) : new AppearanceSource();
    }();
    return *source;
}

AppearanceSource::AppearanceSource(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(bus), m_hasBus(bus.isConnected()) {
    // Set directly and without a signal: the palette serves until the portal answers, and that
    // answer is signalled only if it differs.
    m_dark = paletteIsDark();
    if (qApp) qApp->installEventFilter(this);
    if (!m_hasBus) {
        // Without a bus no answer will come, so the query counts as done.
        m_portalQueried = true;
        return;
    }
    // Subscribed before the query is sent, so a change made in between is not missed. If
    // subscribing fails, the current value is still asked for.
    if (!m_bus.connect(QLatin1String(kPortalService), QLatin1String(kPortalPath),
                       QLatin1String(kSettingsInterface), QStringLiteral("SettingChanged"), this,
                       SLOT(settingChangedMessage(QDBusMessage))))
        DDLogWarn(QStringLiteral("Appearance: cannot follow the desktop portal's settings"));
    queryPortal();
}

// QDBusConnection has no default constructor; a name under which no connection is registered gives
// one that is not connected.
AppearanceSource::AppearanceSource(QObject* parent)
    : QObject(parent), m_bus(QStringLiteral("vantry-no-bus")) {
    m_dark = paletteIsDark();
    m_portalQueried = true;
    if (qApp) qApp->installEventFilter(this);
}

AppearanceSource::~AppearanceSource() {
    if (qApp) qApp->removeEventFilter(this);
}

void AppearanceSource::queryPortal() {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(kPortalService), QLatin1String(kPortalPath),
                                       QLatin1String(kSettingsInterface), QStringLiteral("Read"));
    call << QLatin1String(kAppearanceNamespace) << QLatin1String(kColorSchemeKey);
    // The watcher is a child of this object, so if the source is destroyed first the callback does
    // not run. After 2000 ms without an answer the call ends as an error.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QDBusVariant> reply = *w;
        m_portalQueried = true;
        if (reply.isError()) {
            DDLogDebug(QStringLiteral("Appearance: no desktop portal answer (%1); "
                                      "following the palette")
                           .arg(reply.error().message()));
            // m_portalScheme is left alone, so a preference that a signal has delivered in the
            // meantime still holds.
            update();
            return;
        }
        setPortalScheme(schemeFromValue(QVariant::fromValue(reply.value())));
    });
}

void AppearanceSource::settingChangedMessage(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 3) return;
    settingChanged(arguments[0].toString(), arguments[1].toString(),
                   arguments[2].value<QDBusVariant>());
}

void AppearanceSource::settingChanged(const QString& nameSpace, const QString& key,
                                      const QDBusVariant& value) {
    if (nameSpace != QLatin1String(kAppearanceNamespace) || key != QLatin1String(kColorSchemeKey))
        return;
    // A signal may arrive before the answer to Read and tells as much as that answer would.
    m_portalQueried = true;
    setPortalScheme(schemeFromValue(QVariant::fromValue(value)));
}

void AppearanceSource::setPortalScheme(PortalScheme scheme) {
    m_portalScheme = scheme;
    update();
}

bool AppearanceSource::eventFilter(QObject* watched, QEvent* event) {
    // A filter on the application object sees the events of other objects too, hence the check on
    // watched. The event is passed on, not consumed.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) update();
    return QObject::eventFilter(watched, event);
}

void AppearanceSource::update() {
    bool dark = false;
    switch (m_portalScheme) {
        case PortalScheme::PreferDark:
            dark = true;
            break;
        case PortalScheme::PreferLight:
            dark = false;
            break;
        default:
            dark = paletteIsDark();
            break;
    }
    if (dark == m_dark) return;
    // Stored before the signal, so that a receiver asking the source already gets the new state.
    m_dark = dark;
    Q_EMIT appearanceChanged(dark);
}

bool AppearanceSource::paletteIsDark() {
    // Without a GUI application there is no palette to ask, and the answer is light.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    // Lightness runs from 0 to 255: a window grey of 32 is dark, while 128 and white at 255 are
    // not.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

}  // namespace platform
