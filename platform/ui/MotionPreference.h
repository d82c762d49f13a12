#pragma once
// Whether the user asked the desktop for less motion: in place of the system's reduce-motion
// accessibility setting. The answer is the inverse of the desktop portal's
// "enable-animations" setting (org.freedesktop.portal.Settings, namespace
// "org.gnome.desktop.interface") on the session bus, followed through its SettingChanged
// signal. Until the portal answers, and when no portal answers at all, it is "off". Use it on
// the main thread.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <optional>

namespace platform {

class MotionPreference : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* kInterfaceNamespace = "org.gnome.desktop.interface";
    static constexpr const char* kEnableAnimationsKey = "enable-animations";

    // The preference over the session bus.
    static MotionPreference& shared();

    explicit MotionPreference(const QDBusConnection& bus, QObject* parent = nullptr);
    // No bus: "off" until set.
    explicit MotionPreference(QObject* parent = nullptr);

    bool reduceMotion() const { return m_override.value_or(m_reduce); }
    // Tests and hosts may fix the answer; none returns to the desktop's.
    void setOverride(std::optional<bool> reduce);

  Q_SIGNALS:
    void reduceMotionChanged(bool reduce);

  private Q_SLOTS:
    void settingChangedMessage(const QDBusMessage& message);

  private:
    void queryPortal();
    void setReduce(bool reduce);

    QDBusConnection m_bus;
    bool m_reduce = false;
    std::optional<bool> m_override;
};

}  // namespace platform
