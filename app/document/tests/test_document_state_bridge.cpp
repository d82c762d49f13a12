// The page object window.documentStateManager, from the real page script in a real web view,
// against the real store.
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "app/document/DocumentStateManager.h"
#include "app/document/DocumentStatePageBridge.h"
#include "platform/core/Json.h"
#include "platform/core/PropertyList.h"
#include "platform/core/StandardFolders.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewSync.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;
using testsupport::scratchDir;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

// The fields are public so that a test can change the document's file or start its closing while
// the bridge is in use.
class FakeDocument : public DocumentStatePageHost {
  public:
    QUrl fileURL;
    platform::WebView* view = nullptr;
    bool closing = false;
    QUrl documentFileURL() const override { return fileURL; }
    platform::WebView* documentWebView() const override { return view; }
    bool isDeallocating() const override { return closing; }
};

// A JSON string is also a JavaScript literal and brings its own quotes, so callers splice the
// result into a script without adding any.
QString jsString(const QString& text) {
    return QString::fromUtf8(*platform::json::generate(QVariant(text)).value);
}

// Connects a real web view, the bridge and the store around one fake document. SetUp leaves a
// loaded page that knows the document, and tests then talk to it through eval and run, while
// stored looks past the page into the store itself.
class DocumentStateBridgeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const QString folder = scratchDir("docs");
        docPath = writeFile(folder + "/my notes.md", "# Notes\n");
        // A second file in the same folder, used to show that the page cannot reach a neighbour's
        // state.
        otherPath = writeFile(folder + "/other.md", "# Other\n");
        document.fileURL = QUrl::fromLocalFile(docPath);
        document.view = &view;
        view.resize(400, 300);
        // Registered before the first load, so that the page can find window.Cocoa.
        view.setBridgeObject("Cocoa", &bridge);
        // Runs for every load, since a new page starts without the state manager and needs it
        // registered again.
        loadConnection = QObject::connect(&view, &platform::WebView::loadFinished, [this](bool) {
            ++loads;
            bridge.registerJavaScriptStateManagement();
        });
        // A fatal failure here makes GoogleTest skip the test body, so no test runs against a page
        // that is not ready.
        ASSERT_TRUE(loadPage());
    }
    // The lambda uses the fixture, so it is disconnected before the members it touches are
    // destroyed.
    void TearDown() override { QObject::disconnect(loadConnection); }

    // Loads a fresh page and waits until its page object knows the document and the native
    // bridge is there.
    bool loadPage() {
        // Loads are counted rather than flagged, so that a reload waits for its own finish and not
        // for an earlier one.
        const int before = loads;
        view.loadHtml("<html><body>state</body></html>", document.fileURL);
        if (!waitUntil([&] { return loads > before; }, 60s)) return false;
        // The page holds the encoded form, so "my notes.md" has to be compared as "my%20notes.md".
        const QString expected = document.fileURL.toString(QUrl::FullyEncoded);
        return waitUntil(
            [&] {
                const QVariant url = eval(
                    "window.documentStateManager && window.Cocoa ? "
                    "window.documentStateManager.documentURL : null");
                // For a document without a file the expected text is empty, and so is the text of
                // an invalid value. The validity check keeps a page that is not ready from passing
                // as a match.
                return url.isValid() && url.toString() == expected;
            },
            10s);
    }

    QVariant eval(const QString& script) {
        // A script that fails or times out gives an invalid QVariant, which reads as 0, false or
        // an empty string in the checks.
        return platform::runJavaScriptSync(&view, script, 60s).value_or(QVariant());
    }

    // Runs page script that pushes its callbacks' arguments onto window.answers, and waits
    // for `count` answers.
    QVariantList run(const QString& script, int count) {
        // Each answer is stored as the array of the callback's arguments, so answers[i][0] is the
        // result and answers[i][1] the message. The names m and url are there for the script that
        // follows.
        eval(
            "window.answers = []; window.record = function() {"
            " window.answers.push(Array.prototype.slice.call(arguments)); };"
            "var m = window.documentStateManager, url = m.documentURL;" +
            script);
        // The outcome of the wait is not reported: after a timeout the answers that did come are
        // returned, which is why callers assert the size first.
        waitUntil([&] { return eval("window.answers.length").toInt() >= count; }, 60s);
        // Leaves time for surplus answers, so that a callback called twice shows up in the size.
        spin();
        return eval("JSON.stringify(window.answers)").isValid()
                   ? platform::json::parse(eval("JSON.stringify(window.answers)").toString())
                         .value.value_or(QVariant())
                         .toList()
                   : QVariantList();
    }
    void spin() { testsupport::spin(100ms); }

    std::optional<QVariantMap> stored(const QString& path) {
        // Empty when nothing is stored for the file, which differs from a stored but empty state.
        return store.syncPerDocumentUIStateForDocumentURL(QUrl::fromLocalFile(path));
    }

    // Members are built in this order and destroyed in reverse: the bridge needs the document and
    // the store to exist first, and the view, which was given the bridge, goes before it.
    DocumentStateManager store{platform::supportFolder()};
    FakeDocument document;
    DocumentStatePageBridge bridge{document, store};
    platform::WebView view;
    QMetaObject::Connection loadConnection;
    int loads = 0;
    QString docPath;
    QString otherPath;
};

TEST_F(DocumentStateBridgeTest, RequestsRunInOrderOneAtATime) {
    const QVariantList answers =
        run("m.saveState({a: 1, nested: {x: 1}, list: [1]}, url, record);"
            "m.updateState({nested: {y: 2}, list: [2]}, url, record, {deepMerge: true});"
            "m.updateState({b: 'q'}, url);"  // no callback: still performed
            "m.updateState({list: [3]}, url, record);"
            "m.loadState(url, record);",
            4);
    // Five requests but four answers, since the third has no callback. Its effect is seen in the
    // "b" entry of the loaded state.
    ASSERT_EQ(answers.size(), 4);
    EXPECT_EQ(answers[0].toList(), (QVariantList{true, ""}));
    EXPECT_EQ(answers[1].toList(), (QVariantList{true, ""}));
    EXPECT_EQ(answers[2].toList(), (QVariantList{true, ""}));
    // Deep merging adds y beside x in "nested". The later updates ask for no deep merge and
    // replace only the keys they name, so "list" ends as [3] and "nested" is kept.
    EXPECT_EQ(answers[3].toList().value(0).toMap(),
              (QVariantMap{{"a", 1},
                           {"b", "q"},
                           {"list", QVariantList{3}},
                           {"nested", QVariantMap{{"x", 1}, {"y", 2}}}}));
    EXPECT_EQ(answers[3].toList().value(1).toString(), "");
    // Read natively as well, so the page's view of the state is confirmed by the store.
    EXPECT_EQ(stored(docPath)->value("b").toString(), "q");
    // An emptied queue must be marked idle, or later requests would wait for one that has already
    // finished.
    EXPECT_EQ(eval("window.documentStateManager._processing").toBool(), false);
}

TEST_F(DocumentStateBridgeTest, FailuresAnswerWithTheirMessages) {
    ASSERT_TRUE(
        store.saveStateUpdatesSynchronously({{"secret", "other"}}, QUrl::fromLocalFile(otherPath)));
    const QString other = jsString(QUrl::fromLocalFile(otherPath).toString(QUrl::FullyEncoded));
    // The path goes through "x/.." and ends at other.md. The dots stay in the URL text, so the
    // comparison with the page's document has to cope with them.
    const QString sneaky =
        jsString(QUrl::fromLocalFile(QFileInfo(docPath).absolutePath() + "/x/../other.md")
                     .toString(QUrl::FullyEncoded));
    const QString refused = "Document URL is not this page's document";
    // The first value of a failed answer depends on the request: a load gives null, while a save
    // or update gives false. Having nothing stored is no failure, so that load gives null with an
    // empty message.
    struct Case {
        const char* name;
        QString script;
        QVariant value;
        QString message;
    } cases[] = {
        {"nothing stored yet", "m.loadState(url, record);", QVariant(), ""},
        {"array state", "m.saveState([1, 2], url, record);", false, "Invalid saveState payload"},
        {"updates not an object", "m.updateState('x', url, record);", false,
         "Invalid updateState payload"},
        {"no action", "m._queue({documentURL: url}, record);", false,
         "Missing document state action"},
        {"unknown action", "m._queue({action: 'eraseAll', documentURL: url}, record);", false,
         "Unknown document state action"},
        {"empty URL", "m.saveState({a: 1}, '', record);", false, "Missing document URL"},
        {"unparsable URL", "m.saveState({a: 1}, 'file:///a b', record);", false,
         "Invalid document URL"},
        {"another document's load", "m.loadState(" + other + ", record);", QVariant(), refused},
        {"another document's save", "m.saveState({secret: 'mine'}, " + other + ", record);", false,
         refused},
        {"another document through ..", "m.updateState({secret: 'x'}, " + sneaky + ", record);",
         false, refused},
        {"web URL", "m.loadState('https://example.com/a.md', record);", QVariant(), refused},
    };
    for (const Case& c : cases) {
        // All cases use the same page, so every refusal must also free the queue for the next
        // request.
        const QVariantList answers = run(c.script, 1);
        ASSERT_EQ(answers.size(), 1) << c.name;
        EXPECT_EQ(answers[0].toList().value(0), c.value) << c.name;
        EXPECT_EQ(answers[0].toList().value(1).toString(), c.message) << c.name;
    }
    EXPECT_FALSE(stored(docPath));  // none of them wrote anything
    // The neighbour's state was stored beforehand, so both an overwrite and a merge through the
    // page would show here.
    EXPECT_EQ(stored(otherPath), (QVariantMap{{"secret", "other"}}));

    // A null value cannot be stored: the store's own message, and nothing written.
    const QVariantList nulls = run("m.updateState({a: null}, url, record);", 1);
    ASSERT_EQ(nulls.size(), 1);
    EXPECT_EQ(nulls[0].toList().value(0), false);
    // Only the presence of a message is checked, so the store may change its wording.
    EXPECT_FALSE(nulls[0].toList().value(1).toString().isEmpty());
    EXPECT_FALSE(stored(docPath));
}

TEST_F(DocumentStateBridgeTest, AnswersCarryAwkwardTextAndSkipUnwritableStates) {
    // A message with quotes, backslashes and line breaks reaches the callback unchanged.
    const QString message = "it's C:\\path\\ 'quoted'\nsecond line";
    // Puts a request in hand without sending one. The quote inside the identifier means that it
    // needs escaping just as the message does.
    eval(
        "window.got = null; var m = window.documentStateManager; m._inHandId = \"id'1\";"
        "m._callbacks = {\"id'1\": function(s, e) { window.got = [s, e]; }};");
    store.callJavaScriptCallback("id'1", false, message, &view, document.fileURL);
    // The script call returns before the page has run it, so the callback is awaited.
    ASSERT_TRUE(waitUntil([&] { return eval("window.got !== null").toBool(); }, 60s));
    EXPECT_EQ(eval("window.got[1]").toString(), message);
    EXPECT_EQ(eval("window.got[0]").toBool(), false);

    // A state holding dates is answered as null.
    ASSERT_TRUE(store.saveStateUpdatesSynchronously(
        {{"lastSaved", QDateTime::currentDateTimeUtc()}}, document.fileURL));
    QVariantList answers = run("m.loadState(url, record);", 1);
    ASSERT_EQ(answers.size(), 1);
    // JSON has no date type, so the page gets null with an empty message, the same answer as for a
    // document with nothing stored.
    EXPECT_EQ(answers[0].toList(), (QVariantList{QVariant(), ""}));

    // A request the page cannot write as JSON is answered, and the queue goes on.
    answers =
        run("var loop = {}; loop.self = loop; m.saveState(loop, url, record);"
            "m.updateState({after: 1}, url, record);",
            2);
    ASSERT_EQ(answers.size(), 2);
    // JSON.stringify throws on an object that contains itself. The answer is the one for a request
    // without an action, and the update behind it still goes through.
    EXPECT_EQ(answers[0].toList(), (QVariantList{false, "Missing document state action"}));
    EXPECT_EQ(answers[1].toList(), (QVariantList{true, ""}));
}

TEST_F(DocumentStateBridgeTest, NewPageDropsRequestsOfTheOldOne) {
    // While the document is closing, the page's calls are ignored: its request stays current.
    document.closing = true;
    eval(
        "window.documentStateManager.saveState({old: 1}, "
        "window.documentStateManager.documentURL, function() { window.oldAnswered = true; });");
    spin();
    // The identifier is taken while the old page is still there; after the reload only the test
    // knows it.
    const QString oldId = eval("window.documentStateManager._currentCallbackId").toString();
    ASSERT_FALSE(oldId.isEmpty());

    ASSERT_TRUE(loadPage());
    // The new page must start with no callbacks waiting; the fallback to an empty object covers a
    // page that has not created the table yet.
    EXPECT_EQ(
        eval("Object.keys(window.documentStateManager._pendingCallbacks || {}).length").toInt(), 0);
    // Two requests of the new page: the first current, the second waiting behind it.
    eval(
        "window.answers = []; var m = window.documentStateManager;"
        "m.saveState({fresh: 1}, m.documentURL, function(s, e) { window.answers.push('first'); });"
        "m.updateState({more: 2}, m.documentURL, function(s, e) { window.answers.push('second'); "
        "});");
    spin();
    // Both requests must still be open at this point, or the late answer below would have no queue
    // to disturb.
    EXPECT_EQ(eval("window.answers.length").toInt(), 0);
    // A late answer to the old page's request must not push the new page's queue on (which
    // would replace its current request); both of its requests are answered, in order.
    store.callJavaScriptCallback(oldId, true, "", &view, document.fileURL);
    ASSERT_TRUE(waitUntil([&] { return eval("window.answers.length").toInt() == 2; }, 60s));
    spin();
    EXPECT_EQ(eval("window.answers.join()").toString(), "first,second");
    // Comparing with true gives false for a variable that was never set, as is the case on a fresh
    // page.
    EXPECT_FALSE(eval("window.oldAnswered === true").toBool());
    // There is no "old" key: the request ignored on the first page must leave nothing in the
    // store.
    EXPECT_EQ(stored(docPath), (QVariantMap{{"fresh", 1}, {"more", 2}}));
}

TEST_F(DocumentStateBridgeTest, DocumentWithoutFileReachesNoState) {
    document.fileURL = QUrl();
    // SetUp loaded the page with a file, so it is loaded again for the page object to take over
    // the empty URL.
    ASSERT_TRUE(loadPage());
    const QString some = jsString(QUrl::fromLocalFile(docPath).toString(QUrl::FullyEncoded));
    // Two requests that fail differently: the first names a real file that is not this page's
    // document, and the second passes the page's own URL, which is empty.
    const QVariantList answers =
        run("m.saveState({a: 1}, " + some + ", record); m.saveState({a: 1}, url, record);", 2);
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers[0].toList().value(0), false);
    EXPECT_EQ(answers[0].toList().value(1).toString(), "Document URL is not this page's document");
    EXPECT_EQ(answers[1].toList().value(0), false);
    EXPECT_EQ(answers[1].toList().value(1).toString(), "Missing document URL");
    // The file named in the first request exists, so its state has to be checked to show that the
    // refusal came before any write.
    EXPECT_FALSE(stored(docPath));
}

}  // namespace
