// Every test of this binary leaves the settings as it found them, so the tests hold in any
// order and when the whole binary runs in one process.
#include <gtest/gtest.h>

#include <QVariantMap>

#include "platform/core/UserDefaults.h"

namespace {

class SettingsRestorer : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        m_stored = platform::UserDefaults::standardUserDefaults().persistentDomain();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
        const QVariantMap now = d.persistentDomain();
        for (auto it = now.cbegin(); it != now.cend(); ++it)
            if (!m_stored.contains(it.key())) d.removeObjectForKey(it.key());
        for (auto it = m_stored.cbegin(); it != m_stored.cend(); ++it)
            if (now.value(it.key()) != it.value()) d.setObject(it.value(), it.key());
    }
    QVariantMap m_stored;
};

const bool kInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SettingsRestorer);
    return true;
}();

}  // namespace
