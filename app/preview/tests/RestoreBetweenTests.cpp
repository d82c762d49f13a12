// What one test of this folder changes goes with it: its settings, the front end's services (a
// test's style list) and the documents' services. The tests after it in the same run open real
// windows, which must render through the real ones from the settings every test starts with.
#include <gtest/gtest.h>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentServices.h"
#include "app/processing/FrontEndServices.h"
#include "platform/core/UserDefaults.h"

namespace {

class RestoreBetweenTests : public ::testing::EmptyTestEventListener {
    std::shared_ptr<const processing::FrontEndServices> m_front;
    std::shared_ptr<VTDocumentServices> m_document;
    QVariantMap m_settings;

    void OnTestStart(const ::testing::TestInfo&) override {
        m_front = processing::frontEndServices();
        m_document = MarkdownDocument::services();
        m_settings = platform::UserDefaults::standardUserDefaults().persistentDomain();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        if (m_front) processing::setFrontEndServices(*m_front);
        MarkdownDocument::setServices(m_document);
        platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
        const QVariantMap now = defaults.persistentDomain();
        for (auto it = now.cbegin(); it != now.cend(); ++it)
            if (!m_settings.contains(it.key())) defaults.removeObjectForKey(it.key());
        for (auto it = m_settings.cbegin(); it != m_settings.cend(); ++it)
            if (now.value(it.key()) != it.value()) defaults.setObject(it.value(), it.key());
    }
};

const bool g_installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new RestoreBetweenTests);
    return true;
}();

}  // namespace
