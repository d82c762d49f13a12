/*
 * Keeps a reduce-motion flag in step with the desktop portal. The constructor subscribes to
 * changes and then asks for the current value without blocking; both answers are unwrapped,
 * inverted and stored by one setter. An override, when set, hides the stored value, and the change
 * signal follows the visible answer rather than the stored one.
 */
#include "platform/ui/MotionPreference.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "platform/ui/AppearanceSource.h"

namespace platform {
namespace {

// The portal wraps the value in one variant (ReadOne) or two (Read).
QVariant unwrapped(QVariant value) {
    // A Read reply takes two passes to reach the bool, a SettingChanged value one. The limit
    // bounds the loop for deeper nesting.
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

}  // namespace

MotionPreference& MotionPreference::shared() {
    // Created on first use and never deleted.
    static MotionPreference* preference = [] {
        QDBusConnection bus = QDBusConnection::sessionBus();
        return bus.isConnected() ? new MotionPreference(bus) : new MotionPreference();
    }();
    return *preference;
}

MotionPreference::MotionPreference(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(bus) {
    if (!m_bus.isConnected()) return;
    // Subscribed before the query, so a change made while the query is pending is not missed.
    m_bus.connect(QLatin1String(AppearanceSource::kPortalService),
                  QLatin1String(AppearanceSource::kPortalPath),
                  QLatin1String(AppearanceSource::kSettingsInterface),
                  QStringLiteral("SettingChanged"), this, SLOT(settingChangedMessage(QDBusMessage)));
    queryPortal();
}

MotionPreference::MotionPreference(QObject* parent)
    : QObject(parent), m_bus(QStringLiteral("vantry-no-bus")) {}

void MotionPreference::setOverride(std::optional<bool> reduce) {
    const bool before = reduceMotion();
    m_override = reduce;
    // Compares the effective answer, so an override equal to the current one emits nothing.
    if (reduceMotion() != before) Q_EMIT reduceMotionChanged(reduceMotion());
}

void MotionPreference::queryPortal() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(AppearanceSource::kPortalService), QLatin1String(AppearanceSource::kPortalPath),
        QLatin1String(AppearanceSource::kSettingsInterface), QStringLiteral("Read"));
    call << QLatin1String(kInterfaceNamespace) << QLatin1String(kEnableAnimationsKey);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QDBusVariant> reply = *w;
        if (reply.isError()) return;  // no portal: motion stays on
        const QVariant value = unwrapped(QVariant::fromValue(reply.value()));
        // A value of another type is ignored and the previous answer stays. Animations false gives
        // reduce true.
        if (value.metaType() == QMetaType::fromType<bool>()) setReduce(!value.toBool());
    });
}

void MotionPreference::settingChangedMessage(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    // The signal reports every portal setting, so namespace and key are both checked.
    if (arguments.size() != 3 || arguments[0].toString() != QLatin1String(kInterfaceNamespace) ||
        arguments[1].toString() != QLatin1String(kEnableAnimationsKey))
        return;
    const QVariant value = unwrapped(arguments[2]);
    if (value.metaType() == QMetaType::fromType<bool>()) setReduce(!value.toBool());
}

void MotionPreference::setReduce(bool reduce) {
    const bool before = reduceMotion();
    // Stored even under an override, so lifting the override shows the desktop's latest value.
    m_reduce = reduce;
    if (reduceMotion() != before) Q_EMIT reduceMotionChanged(reduceMotion());
}

}  // namespace platform
