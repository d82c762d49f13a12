// URL commands whose job is not done answer as failures with the reason: a processor the Dingus
// does not know, a window this build has not, and a page from this machine the user would not
// let a link fetch.
#include <atomic>
#include <optional>

#include "app/shell/tests/PreviewTestSupport.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/AttackHarness.h"
#include "tests/support/TimeBounds.h"

using namespace shelltest;

namespace {

QString encoded(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

class URLCommandsNotDone : public PreviewTest {
  protected:
    // A controller with the windows recorded; `withWindows` false: a build that has none of them.
    AppController& controllerWith(bool withWindows) {
        AppServices services;
        VTInstallURLCommandServices(services);
        if (withWindows) {
            services.showDingusWithProcessor = [this](const QString& processor) { shown << "dingus:" + processor; };
            services.showDingusWithOutsideText = [this](const QString& text) { shown << "text:" + text; };
            services.presentSettingsSection = [this](const QString& page) { shown << "pref:" + page; };
            services.openStyleManagerWindow = [this] { shown << "stylemanager"; };
        }
        services.showContentExtractor = [this](const QString& url) { shown << "extractor:" + url; };
        services.processURL = [this](const QString& url, const std::shared_ptr<VTWebPageRun>&) {
            ++fetches;
            return QVariantMap{{"error", "not reached: " + url}};
        };
        return makeController(std::move(services));
    }
    DefaultsSnapshot settings;
    QStringList shown;
    std::atomic<int> fetches{0};
};

TEST_F(URLCommandsNotDone, AWindowThatCannotShowWhatWasAskedIsAFailure) {
    struct Case {
        bool withWindows;
        QString url;
        QString reason;  // empty: it succeeds
        QString shown;
    } cases[] = {
        {true, "x-vantry-3://dingus?processor=Kramdown", "", "dingus:Kramdown"},
        {true, "x-vantry-3://dingus?processor=commonmark%20(gfm)&text=Hi", "", "dingus:commonmark (gfm) text:Hi"},
        {true, "x-vantry-3://dingus", "", "dingus:"},
        {true, "x-vantry-3://dingus?processor=Fancy", "dingus: there is no processor \u201cFancy\u201d", ""},
        {true, "x-vantry-3://dingus?processor=mmd6&text=Kept%20out", "dingus: there is no processor \u201cmmd6\u201d",
         ""},
        {true, "x-vantry-3://pref?page=Export", "", "pref:Export"},
        {true, "x-vantry-3://stylemanager", "", "pref:Style stylemanager"},
        {false, "x-vantry-3://dingus", "dingus: the Dingus is not available in this build", ""},
        {false, "x-vantry-3://dingus?processor=Kramdown", "dingus: the Dingus is not available in this build", ""},
        {false, "x-vantry-3://dingus?text=Hi", "dingus: the Dingus is not available in this build", ""},
        {false, "x-vantry-3://pref?page=Export", "pref: settings are not available in this build", ""},
        {false, "x-vantry-3://pref", "pref: settings are not available in this build", ""},
        {false, "x-vantry-3://stylemanager", "stylemanager: the style manager is not available in this build", ""},
    };
    for (const bool withWindows : {true, false}) {
        AppController& c = controllerWith(withWindows);
        for (const Case& k : cases) {
            if (k.withWindows != withWindows) continue;
            SCOPED_TRACE(k.url.toStdString());
            shown.clear();
            const VTURLEventReply reply = c.handleGetURLEvent(k.url, VTURLOrigin::Automation);
            EXPECT_EQ(reply.reply == AppController::Reply::Success, k.reason.isEmpty());
            EXPECT_EQ(reply.reason.toStdString(), k.reason.toStdString());
            EXPECT_EQ(shown.join(u' ').toStdString(), k.shown.toStdString());
        }
    }
}

// A link asks for a page on this machine and the user says no: nothing is fetched or shown, the
// one question is all the user sees, and a caller that waits gets the reason as its error.
TEST_F(URLCommandsNotDone, APageTheUserWouldNotLetALinkFetchIsTheCallersError) {
    testsupport::LoopbackListener listener;
    AppController& c = controllerWith(true);
    const QString page = "http://127.0.0.1:" + QString::number(listener.port()) + "/page.html";
    const struct {
        QString link;
        bool waits;  // a caller waits for the command's end
    } cases[] = {
        {"x-vantry-3://markdownify?url=" + encoded(page), false},
        {"x-vantry-3://extract?url=" + encoded(page), true},
        {"x-vantry-3://markdownify?manual=1&url=" + encoded(page), true},
        {"x-vantry-3://importurl?url=" + encoded(page), false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.link.toStdString());
        prompter->alerts.clear();
        prompter->alertAnswers = {kAlertFirstButtonReturn + 1};  // Don't Fetch
        auto ended = std::make_shared<std::optional<QString>>();
        VTURLRequest request;
        request.urlText = k.link;
        request.origin = VTURLOrigin::Outside;
        if (k.waits) request.whenDone = [ended](const QString& error) { *ended = error; };
        const VTURLEventReply reply = c.handleGetURLEvent(request);
        EXPECT_EQ(reply.reply, AppController::Reply::Success);  // asked later, after the host is looked up
        EXPECT_EQ(reply.pending, k.waits);
        ASSERT_TRUE(testsupport::waitUntil([&] {
            advance(10);
            return !prompter->alerts.empty() && (!k.waits || ended->has_value());
        }, testsupport::kEndsWithin));
        EXPECT_EQ(prompter->alerts[0].buttons.value(1), "Don't Fetch");
        if (k.waits) {
            EXPECT_EQ(ended->value().toStdString(),
                      ("Extract from URL failed: the user declined to fetch " + page + " (127.0.0.1)").toStdString());
        }
        for (int i = 0; i < 5; ++i) advance(20);
        EXPECT_EQ(prompter->alerts.size(), 1u);
    }
    EXPECT_EQ(listener.connectionCount(), 0);
    EXPECT_EQ(fetches, 0);
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u' ').toStdString();
}

}  // namespace
