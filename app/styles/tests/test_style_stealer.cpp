// The style stealer window: extraction results, saving and applying, and a real page from a
// local server (request filter, isolated bridge, selection lock, preview).
#include <QFileInfo>
#include <QTest>
#include <QLineEdit>
#include <QPushButton>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

#include "app/styles/VTStyleStealerController.h"
#include "platform/ui/HelpButtonImages.h"
#include "platform/ui/Pasteboard.h"
#include "app/styles/tests/LocalHTTPServer.h"
#include "app/styles/tests/StylesTestSupport.h"

using namespace stylestest;

namespace {

const char* kResult = R"({"styles": {"h1": {"color": "#123456"}, "p": {"margin": "0"}},
                          "fonts": {"imports": [], "fontFaces": []}})";

class StyleStealerTest : public StylesTest {
  protected:
    void TearDown() override {
        VTSetStyleStealerHooks({});
        StylesTest::TearDown();
    }
    QVariant run(QWebEnginePage* page, const QString& script, quint32 world = QWebEngineScript::MainWorld) {
        QVariant out;
        bool done = false;
        page->runJavaScript(script, world, [&](const QVariant& v) {
            out = v;
            done = true;
        });
        EXPECT_TRUE(testsupport::waitUntil([&] { return done; }));
        return out;
    }
};

}  // namespace

TEST_F(StyleStealerTest, UnusableResultsKeepThePreviousStylesheet) {
    VTStyleStealerController stealer;
    ASSERT_TRUE(stealer.styleExtracted(QString::fromUtf8(kResult)));
    const QString first = stealer.extractedStyles().value_or("");
    EXPECT_TRUE(first.contains("#wrapper h1 {\n    color: #123456;\n}"));
    EXPECT_TRUE(stealer.saveButton()->isEnabled());
    stealer.extractButton()->setEnabled(false);
    const QVariant bad[] = {QString("{not json"), QString(R"({"styles": {}, "fonts": null})"),
                            QString("[1, 2]"), QVariant(7),
                            QString(R"({"styles": {"h1": {"color": ")") + QString(1100000, u'x') +
                                QString(R"("}}, "fonts": {}})")};
    for (const QVariant& result : bad) {
        EXPECT_FALSE(stealer.styleExtracted(result));
        EXPECT_EQ(stealer.extractedStyles().value_or(""), first);
        EXPECT_TRUE(stealer.extractButton()->isEnabled());
        EXPECT_TRUE(stealer.progressIndicator()->isHidden());
    }
    // An object with both members works like its JSON text.
    QVariantMap object{{"styles", QVariantMap{{"h1", QVariantMap{{"color", "#123456"}}},
                                              {"p", QVariantMap{{"margin", "0"}}}}},
                       {"fonts", QVariantMap{}}};
    EXPECT_TRUE(stealer.styleExtracted(object));
    EXPECT_EQ(stealer.extractedStyles().value_or(""), first);
}

TEST_F(StyleStealerTest, SavingProposesTheHostAndApplyStyleUsesTheIdentifier) {
    defaults().setObject(QString("https://www.Example.com/blog/post"), "StyleStealerLastURL");
    const QString folder = testsupport::scratchDir("saved");
    QStringList proposed;
    QObject document;
    std::vector<qint64> applied;
    VTStyleStealerHooks hooks;
    hooks.savePanel = [&](const QString&, const QString& name, const QString&, QWidget*) {
        proposed << name;
        return std::optional<QString>(folder + "/" + name);
    };
    hooks.currentDocument = [&]() -> QObject* { return &document; };
    hooks.applyStyle = [&](QObject* d, qint64 n) {
        EXPECT_EQ(d, &document);
        applied.push_back(n);
        return true;
    };
    VTSetStyleStealerHooks(hooks);
    VTStyleStealerController stealer;
    EXPECT_EQ(stealer.pageURL(), "https://www.Example.com/blog/post");
    stealer.saveStyles();  // nothing extracted yet: nothing happens
    EXPECT_TRUE(proposed.isEmpty());
    ASSERT_TRUE(stealer.styleExtracted(QString::fromUtf8(kResult)));

    const qsizetype before = styles().count();
    prompter->answer(0);  // "Apply Style"
    stealer.saveStyles();
    ASSERT_EQ(proposed, QStringList{"Example.com.css"});
    const QString path = folder + "/Example.com.css";
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(QFileInfo(path).permissions() & QFile::WriteOwner);
    ASSERT_EQ(styles().count(), before + 1);
    const VTStyleEntry entry = styles().entryAtIndex(before);
    EXPECT_EQ(entry.name(), "Example.com");
    EXPECT_EQ(entry.path(), path);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0], styles().indexForEntryWithIdentifier(entry.identifier()));
    ASSERT_EQ(prompter->alerts.size(), 1u);
    EXPECT_EQ(prompter->alerts[0].buttons, (QStringList{"Apply Style", "Not Now"}));

    // The same file again updates its entry; "Not Now" leaves the document alone.
    prompter->answer(1);
    stealer.saveStyles();
    EXPECT_EQ(styles().count(), before + 1);
    EXPECT_EQ(styles().entryAtIndex(before).identifier(), entry.identifier());
    EXPECT_EQ(applied.size(), 1u);

    // A custom style of the same name but another file is not re-pointed.
    const VTStyleEntry other = addCustomStyle("Other.com", "p{}", "Other.com.css");
    hooks.savePanel = [&](const QString&, const QString&, const QString&, QWidget*) {
        return std::optional<QString>(folder + "/Other.com.css");
    };
    VTSetStyleStealerHooks(hooks);
    prompter->answer(1);
    stealer.saveStyles();
    EXPECT_EQ(styles().styleEntryWithIdentifier(other.identifier()).path(), other.path());
    EXPECT_EQ(styles().count(), before + 3);
}

TEST_F(StyleStealerTest, APageIsFilteredPickedAndPreviewed) {
    LocalHTTPServer server;
    server.page("/page.html",
                "<html><head><script src='" + server.url("/ext.js").toUtf8() +
                    "'></script><script src='/own.js'></script></head><body>"
                    "<div id='content'><h1>Title</h1><p>Text <a href='/other.html'>link</a></p></div>"
                    "<video src='/clip.MP4'></video></body></html>");
    server.route("/ext.js", {200, "application/javascript", "window.extRan = true;", {}});
    server.route("/own.js", {200, "application/javascript", "window.ownRan = true;", {}});
    server.page("/other.html", "<html><body>other</body></html>");

    VTStyleStealerController stealer;
    bool sampleLoaded = false;
    QObject::connect(&stealer, &VTStyleStealerController::loadDone, [&](bool ok) {
        if (ok && stealer.previewWebView()->url().scheme() == "data") sampleLoaded = true;
    });
    EXPECT_TRUE(stealer.profile()->isOffTheRecord());
    EXPECT_TRUE(stealer.profile()->httpUserAgent().endsWith(" (StyleStealer/1.0)"));
    QWebEnginePage* page = stealer.previewWebView()->page();
    // The sample page comes first (and is in before the address is asked for: a sample still
    // loading can otherwise land after the page).
    ASSERT_TRUE(testsupport::waitUntil([&] { return sampleLoaded; }));
    bool pageLoaded = false;
    QObject::connect(&stealer, &VTStyleStealerController::loadDone, [&](bool ok) {
        if (ok && stealer.previewWebView()->url().path() == "/page.html") pageLoaded = true;
    });
    stealer.urlField()->setText(server.url("/page.html", "localhost"));
    EXPECT_TRUE(stealer.extractButton()->isEnabled());
    stealer.extractStyles();
    EXPECT_TRUE(stealer.selectionNavigationLockEnabled());
    ASSERT_TRUE(testsupport::waitUntil([&] { return pageLoaded; }));
    EXPECT_EQ(run(page, "[window.extRan === true, window.ownRan === true, typeof window.styleStealer]").toList(),
              (QVariantList{false, true, "undefined"}));
    EXPECT_FALSE(server.requested.contains("/ext.js"));
    EXPECT_FALSE(server.requested.contains("/clip.MP4"));
    // Our scripts live apart from the page's: the selection functions are there.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return run(page, "typeof window.startContentSelection", QWebEngineScript::ApplicationWorld) == "function";
    }));
    EXPECT_EQ(run(page, "typeof window.startContentSelection"), "undefined");
    // While picking, a plain link click stays on the page: the window's navigation lock holds
    // it. (The page's picker, once started, would take the click itself and pick the link, so it
    // is stopped first. It is started a tenth of a second after the functions came in, by a
    // timer of this thread: once that has run, the stop reaches the page after the start.)
    testsupport::spin(std::chrono::milliseconds(300));
    run(page, "window.cleanupContentSelection(); true", QWebEngineScript::ApplicationWorld);
    run(page, "document.querySelector('a').click(); true");
    testsupport::spin(std::chrono::milliseconds(300));
    EXPECT_EQ(stealer.previewWebView()->url().path(), "/page.html");
    EXPECT_FALSE(server.requested.contains("/other.html"));

    bool extracted = false;
    QObject::connect(&stealer, &VTStyleStealerController::extractionFinished,
                     [&](bool ok) { extracted = ok; });
    // A click of the page's own script picks nothing, while the picker waits for the user's.
    run(page, "window.startContentSelection(); true", QWebEngineScript::ApplicationWorld);
    testsupport::spin(std::chrono::milliseconds(200));
    run(page, "document.getElementById('content').click(); document.querySelector('h1').click(); true");
    run(page, "window.__vtStyleExtractor.extractFrom(document.getElementById('content')); true",
        QWebEngineScript::ApplicationWorld);
    testsupport::spin(std::chrono::milliseconds(500));
    EXPECT_FALSE(extracted);
    EXPECT_FALSE(stealer.isInPreviewMode());
    run(page, "window.cleanupContentSelection(); true", QWebEngineScript::ApplicationWorld);
    // After the user's click the pick goes through (made here by the picker's own call).
    QWidget* input = stealer.previewWebView()->focusProxy();
    ASSERT_TRUE(input);
    QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(2, 2));
    run(page, "window.__vtStyleExtractor.extractFrom(document.getElementById('content')); true",
        QWebEngineScript::ApplicationWorld);
    ASSERT_TRUE(testsupport::waitUntil([&] { return extracted; }));
    EXPECT_TRUE(stealer.isInPreviewMode());
    EXPECT_FALSE(stealer.selectionNavigationLockEnabled());
    const QString css = stealer.extractedStyles().value_or("");
    EXPECT_TRUE(css.contains("Styles extracted from: " + server.url("/page.html", "localhost")));
    EXPECT_TRUE(css.contains("#wrapper h1 {"));
    EXPECT_TRUE(stealer.generatePreviewHTML().contains("<h1>Style Preview: Localhost</h1>"));
}

TEST_F(StyleStealerTest, TheLastAddressComesBackAndTheClipboardFillsAnEmptyField) {
    platform::GeneralPasteboard::shared().setString("  https://clip.example/page \n");
    {
        VTStyleStealerController stealer;
        EXPECT_EQ(stealer.urlField()->text(), "https://clip.example/page");
        EXPECT_TRUE(stealer.extractButton()->isEnabled());
        stealer.urlField()->setText("");
        EXPECT_FALSE(stealer.extractButton()->isEnabled());
        stealer.urlField()->setText("example.org");
        stealer.close();
    }
    platform::GeneralPasteboard::shared().setString("see https://clip.example for more");
    VTStyleStealerController again;
    EXPECT_EQ(again.urlField()->text(), "example.org");
    EXPECT_TRUE(again.extractButton()->isEnabled());
}

// The window's help button shows the highlighted help image, no title, and never takes the
// keyboard focus.
TEST_F(StyleStealerTest, TheHelpButtonShowsTheHelpImageAndTakesNoFocus) {
    VTStyleStealerController stealer;
    auto* help = stealer.urlField()->window()->findChild<QPushButton*>(QStringLiteral("helpButton"));
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->text().isEmpty());
    EXPECT_EQ(help->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(help->icon().pixmap(20).toImage(),
              platform::helpButtonImage(QStringLiteral("HelpButtonHighlight")).pixmap(20).toImage());
    stealer.close();
}
