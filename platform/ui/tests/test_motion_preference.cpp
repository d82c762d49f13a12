// The motion preference against a desktop portal of our own on a private session bus.
#include <QDBusConnection>
#include <QDBusVariant>
#include <QProcess>

#include <gtest/gtest.h>

#include "platform/ui/MotionPreference.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;
using testsupport::spin;
using testsupport::waitUntil;

namespace {

// A session bus for this test alone.
class PrivateBus {
  public:
    // As the address stays empty on any failure, the tests assert it before connecting.
    PrivateBus() {
        m_daemon.start("dbus-daemon",
                       {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        // The daemon prints its address as one line; trimmed() takes off the line break, which is
        // no part of it.
        if (m_daemon.waitForStarted(5000) && m_daemon.waitForReadyRead(5000))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus() {
        // Both tests open "vm-client". Unless the name is dropped, Qt would return the old
        // connection instead of opening one to the next test's bus.
        QDBusConnection::disconnectFromBus("vm-portal");
        QDBusConnection::disconnectFromBus("vm-client");
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    QString address() const { return m_address; }

  private:
    QProcess m_daemon;
    QString m_address;
};

// The Settings interface of the portal, answering "enable-animations".
class FakeMotionPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
  public:
    // Starts as false so that the portal's first answer is visible: it turns reduceMotion() from
    // its initial false to true.
    bool animations = false;
    void change(bool value) {
        // Stored before the signal goes out, so a Read that follows it gives the same value.
        animations = value;
        Q_EMIT SettingChanged("org.gnome.desktop.interface", "enable-animations",
                              QDBusVariant(QVariant::fromValue(value)));
    }

  public Q_SLOTS:
    // The value sits in two variants, one inside the other, while the signal above carries it in
    // one; a reader has to handle both.
    QDBusVariant Read(const QString& nameSpace, const QString& key) {
        if (nameSpace != "org.gnome.desktop.interface" || key != "enable-animations") return {};
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(animations))));
    }

  Q_SIGNALS:
    void SettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);
};

}  // namespace

TEST(MotionPreference, FollowsThePortalsAnimationSetting) {
    // Outlives the objects declared below it, which therefore never lose their bus while in use.
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), "vm-portal");
    FakeMotionPortal portal;
    ASSERT_TRUE(service.registerService("org.freedesktop.portal.Desktop"));
    // Name and object are both in place before the preference exists, so its first query can be
    // answered.
    ASSERT_TRUE(service.registerObject("/org/freedesktop/portal/desktop", &portal,
                                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), "vm-client");
    platform::MotionPreference preference(client);
    EXPECT_FALSE(preference.reduceMotion());  // until the portal answers
    // The setting is inverted: animations false means reduced motion true. The answer arrives only
    // while events are processed.
    ASSERT_TRUE(waitUntil([&] { return preference.reduceMotion(); }, 60s));
    portal.change(true);
    ASSERT_TRUE(waitUntil([&] { return !preference.reduceMotion(); }, 60s));
    // The portal now says animations are on, which alone gives false, so true can come only from
    // the override.
    preference.setOverride(true);
    EXPECT_TRUE(preference.reduceMotion());
    // An empty override hands the decision back to the portal's last value, with no new signal
    // needed.
    preference.setOverride(std::nullopt);
    EXPECT_FALSE(preference.reduceMotion());
}

TEST(MotionPreference, WithoutAPortalMotionStaysOn) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), "vm-client");
    platform::MotionPreference preference(client);
    // The expected value is also the initial one, so no condition could show that the query has
    // ended; a fixed time lets a late answer do its work first.
    spin(300ms);
    EXPECT_FALSE(preference.reduceMotion());
    // Made without a connection argument and asked before any further events run: the starting
    // value is false here too.
    EXPECT_FALSE(platform::MotionPreference().reduceMotion());
}

#include "test_motion_preference.moc"
