// The appearance source against a desktop portal of our own on a private session bus.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QPalette>
#include <QProcess>

#include <gtest/gtest.h>

#include "platform/ui/AppearanceSource.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;
using testsupport::spin;
using testsupport::waitUntil;

namespace {

// A session bus for this test alone.
class PrivateBus {
  public:
    // Leaves the address empty when the daemon does not start or prints nothing within its five
    // seconds, so a test checks address() before it connects.
    PrivateBus() {
        // --nofork keeps the daemon a direct child of this QProcess, so that kill() in the
        // destructor reaches it; --print-address=1 sends the bus address to standard output, where
        // it is read below.
        m_daemon.start("dbus-daemon",
                       {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        if (m_daemon.waitForStarted(5000) && m_daemon.waitForReadyRead(5000))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus() {
        // Qt keeps connections by name for the whole process. Both tests use "vt-client", and
        // connectToBus() would hand the second one the first one's connection, to a bus that is
        // gone, if the name were not dropped here.
        QDBusConnection::disconnectFromBus("vt-portal");
        QDBusConnection::disconnectFromBus("vt-client");
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    QString address() const { return m_address; }

  private:
    QProcess m_daemon;
    QString m_address;
};

// The Settings interface of the portal, answering "color-scheme".
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
  public:
    uint scheme = 1;
    int reads = 0;
    // The namespace goes into the signal only; the stored scheme changes whatever it is. A source
    // that answered a foreign signal by reading again would therefore get the new value and be
    // caught.
    void change(const QString& nameSpace, uint value) {
        scheme = value;
        // The signal wraps the value once, unlike Read, so the source has to unwrap both depths.
        Q_EMIT SettingChanged(nameSpace, "color-scheme", QDBusVariant(QVariant::fromValue(value)));
    }

  public Q_SLOTS:
    // Read wraps the value twice, as the portal does.
    QDBusVariant Read(const QString& nameSpace, const QString& key) {
        // Counted before the key is looked at, so a query for any setting shows in the total.
        ++reads;
        if (nameSpace != "org.freedesktop.appearance" || key != "color-scheme") return {};
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme))));
    }

  Q_SIGNALS:
    void SettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);
};

}  // namespace

TEST(AppearanceSource, FollowsThePortalsColorScheme) {
    // Declared first and so destroyed last: the source and the portal go while their bus still
    // runs.
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), "vt-portal");
    ASSERT_TRUE(service.isConnected());
    FakePortal portal;
    ASSERT_TRUE(service.registerService(platform::AppearanceSource::kPortalService));
    ASSERT_TRUE(service.registerObject(
        platform::AppearanceSource::kPortalPath, &portal,
        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));

    // The source is built only now, with name and object registered, so that its first query finds
    // the portal. A connection of its own makes the calls cross the bus.
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), "vt-client");
    platform::AppearanceSource source(client);
    QList<bool> changes;
    // Connected before events run again, since the list is expected to hold the first answer's
    // change to dark too.
    QObject::connect(&source, &platform::AppearanceSource::appearanceChanged,
                     [&changes](bool dark) { changes << dark; });
    ASSERT_TRUE(waitUntil([&] { return source.portalQueried(); }, 60s));
    EXPECT_EQ(portal.reads, 1);
    EXPECT_EQ(source.portalScheme(), platform::AppearanceSource::PortalScheme::PreferDark);
    EXPECT_TRUE(source.isDark());

    portal.change("org.freedesktop.appearance", 2);
    ASSERT_TRUE(waitUntil([&] { return !source.isDark(); }, 60s));
    // The portal now stores 1 (dark) while the source should stay at 2. There is no condition to
    // wait for when nothing is to happen, hence the fixed time.
    portal.change("org.gnome.desktop.interface", 1);  // another setting
    spin(200ms);
    EXPECT_FALSE(source.isDark());
    // No preference: the (light) palette decides, so nothing changes.
    portal.change("org.freedesktop.appearance", 0);
    // isDark() is already false and cannot tell when this signal arrives; the scheme can.
    ASSERT_TRUE(waitUntil(
        [&] {
            return source.portalScheme() == platform::AppearanceSource::PortalScheme::NoPreference;
        },
        testsupport::kEndsWithin));
    // True from the first answer (1), false from the change to 2; the foreign setting and the
    // change to 0 add nothing.
    EXPECT_EQ(changes, (QList<bool>{true, false}));
}

TEST(AppearanceSource, WithoutAPortalThePaletteDecides) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), "vt-client");
    platform::AppearanceSource source(client);
    // portalQueried() also turns true when the query brings no scheme; the scheme then stays
    // Unknown.
    ASSERT_TRUE(waitUntil([&] { return source.portalQueried(); }, 60s));
    EXPECT_EQ(source.portalScheme(), platform::AppearanceSource::PortalScheme::Unknown);
    EXPECT_FALSE(source.isDark());
    bool dark = false;
    QObject::connect(&source, &platform::AppearanceSource::appearanceChanged,
                     [&dark](bool d) { dark = d; });
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(30, 30, 30));
    // Applies to the whole application and outlasts this test, so a test that counts on a light
    // palette, like the one above, has to run earlier.
    QApplication::setPalette(palette);
    EXPECT_TRUE(waitUntil([&] { return dark; }, 60s));
    EXPECT_TRUE(source.isDark());
}

#include "test_appearance_source.moc"
