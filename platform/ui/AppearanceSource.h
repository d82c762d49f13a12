#pragma once
// Whether the desktop is in its dark or light appearance, and word when that changes: in
// place of the system's interface-theme notification.
//
// The answer comes from the desktop portal's "color-scheme" setting
// (org.freedesktop.portal.Settings, namespace "org.freedesktop.appearance": 1 prefers dark,
// 2 prefers light, 0 has no preference) on the session bus, followed through its
// SettingChanged signal. Without a portal, or while it states no preference, the lightness
// of the application palette's window colour decides. Use it on the main thread.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QString>

namespace platform {

class AppearanceSource : public QObject {
    Q_OBJECT
  public:
    enum class PortalScheme { Unknown = -1, NoPreference = 0, PreferDark = 1, PreferLight = 2 };

    static constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
    static constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
    static constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";
    static constexpr const char* kColorSchemeKey = "color-scheme";

    // The source over the session bus (palette only when there is none).
    static AppearanceSource& shared();

    // Asks the portal on this bus; until it answers, the palette decides.
    explicit AppearanceSource(const QDBusConnection& bus, QObject* parent = nullptr);
    // Palette only.
    explicit AppearanceSource(QObject* parent = nullptr);
    ~AppearanceSource() override;

    bool isDark() const { return m_dark; }
    PortalScheme portalScheme() const { return m_portalScheme; }
    // The portal's first answer (or its failure) has arrived.
    bool portalQueried() const { return m_portalQueried; }

  Q_SIGNALS:
    // The effective appearance changed.
    void appearanceChanged(bool dark);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private Q_SLOTS:
    void settingChangedMessage(const QDBusMessage& message);

  private:
    void settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);
    void queryPortal();
    void setPortalScheme(PortalScheme scheme);
    void update();
    static bool paletteIsDark();

    QDBusConnection m_bus;
    bool m_hasBus = false;
    PortalScheme m_portalScheme = PortalScheme::Unknown;
    bool m_portalQueried = false;
    bool m_dark = false;
};

}  // namespace platform
