// Scripting commands over a private session bus that cannot do their job: each answers with a
// bus error that says why, and changes nothing.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "app/shell/tests/ScriptingTestSupport.h"

using namespace shelltest;

namespace {

// The interface name given to the property setter; the object path below it says which object on
// the bus carries that interface.
const QString kFailingApp = "com.quenfield.vantry.Application";
const QString kFailingRoot = "/com/quenfield/vantry";

// The tables hold only the last part of an error name, so "NotFound" is compared as the full
// dotted bus name.
QString busErrorName(const char* name) { return QString("com.quenfield.vantry.Error.") + name; }

// Gives these tests a suite name of their own; the client, services, prompter and start-up helpers
// they use are inherited.
class ScriptingFailures : public ScriptingTest {};

TEST_F(ScriptingFailures, URLCommandsThatCannotDoTheirJobAnswerWithAnError) {
    AppServices app;
    QStringList pages;
    // Records by reference, so the list must outlive the commands sent below. The callback returns
    // nothing, so it cannot itself report that a page is missing.
    app.openHelpToPage = [&pages](const QString& page) { pages << page; };
    // A handler is present but does nothing, and the login row still expects a refusal.
    app.handleLoginURLText = [](const QString&) {};
    ASSERT_TRUE(startScripting(std::move(app)));
    ASSERT_FALSE(openWindow("a.md").isEmpty());
    const struct {
        const char* url;
        const char* error;  // empty: it succeeds
    } cases[] = {
        {"x-vantry-3://help?page=index", ""},
        {"x-vantry-3://help?page=Not_A_Page", "help: there is no help page \u201cNot_A_Page\u201d"},
        {"x-vantry-3://scrivenerfilter", "scrivenerfilter: no open Scrivener project"},
        {"x-vantry-3://login?api_token=T&device_key=D&api_base=https%3A%2F%2Fapi.share.example",
         "login: the link was not requested (choose Connect Account\u2026 first)"},
    };
    // The same check serves success and failure: an empty error string makes `*k.error` the
    // terminating zero, so `isError` must then be false.
    for (const auto& k : cases) {
        const BusReply r = client->app("open location", BusClient::direct(QString::fromUtf8(k.url)));
        // Stops here if no reply came, since the fields compared next would then say nothing about
        // the command.
        ASSERT_TRUE(r.answered) << k.url;
        EXPECT_EQ(r.isError, *k.error != 0) << k.url;
        if (*k.error) {
            EXPECT_EQ(r.errorName, busErrorName("Failed")) << k.url;
        }
        // Compared for the successful row too, where the error text must be empty.
        EXPECT_EQ(r.errorText.toStdString(), std::string(k.error)) << k.url;
    }
    // The unknown page still reached the callback, although the caller was told there is no such
    // page. The scrivenerfilter and login rows added nothing to the list.
    EXPECT_EQ(pages, (QStringList{"index", "Not_A_Page"}));
}

TEST_F(ScriptingFailures, AnExportProfileThatIsNoneIsRefused) {
    ASSERT_TRUE(startScripting());
    // "Print" starts as the current profile, so the first row has to change something to pass.
    services->stored["Default"] = {};
    services->stored["Print"] = {};
    services->current = "Print";
    // The order of rows matters: "Default" comes first and switches the profile, and each refusal
    // after it must leave that choice alone. An unknown name is NotFound, while an empty string or
    // a number is BadParameter; the 3 is not turned into the name "3" and looked up.
    const struct {
        QVariant value;
        const char* error;
    } cases[] = {
        {"Default", ""},
        {"Nope", "NotFound"},
        {"", "BadParameter"},
        {3, "BadParameter"},
    };
    for (const auto& k : cases) {
        const BusReply r = client->set(kFailingRoot, kFailingApp, "exportProfile", k.value);
        EXPECT_EQ(r.isError, *k.error != 0) << k.value.toString().toStdString();
        if (*k.error) {
            EXPECT_EQ(r.errorName, busErrorName(k.error)) << k.value.toString().toStdString();
        }
        EXPECT_EQ(services->current, "Default");
    }
}

TEST_F(ScriptingFailures, AClipboardPreviewOfNothingIsAnError) {
    ASSERT_TRUE(startScripting());
    // The clipboard belongs to the whole application, so text left by earlier code would make the
    // command succeed here.
    QGuiApplication::clipboard()->clear();
    const BusReply empty = client->app("preview_clipboard");
    EXPECT_EQ(empty.errorName, busErrorName("Failed"));
    EXPECT_EQ(empty.errorText, "preview_clipboard: the clipboard holds no text");
    EXPECT_TRUE(prompter->alerts.empty());  // no window waits for a user who is not there
    QGuiApplication::clipboard()->setText("# Some text\n");
    // The same command with text present succeeds, which ties the refusal above to the empty
    // clipboard and not to the set-up.
    const BusReply text = client->app("preview_clipboard");
    EXPECT_FALSE(text.isError) << text.errorText.toStdString();
    // Leaves no text behind for whatever uses the clipboard next.
    QGuiApplication::clipboard()->clear();
}

}  // namespace
