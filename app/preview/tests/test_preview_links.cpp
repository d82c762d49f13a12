#include <QFileInfo>
#include <atomic>
#include <QJsonArray>
#include <QJsonObject>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include "app/document/DocumentStateManager.h"
#include "app/document/JSStringEscaping.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentSettings.h"
#include "app/document/VTAccessPrompter.h"
#include "app/document/VTCurrentElement.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/VTDocumentViews.h"
#include "app/document/VTPageReadiness.h"
#include "app/preview/VTBacklinks.h"
#include "app/preview/VTMiniMap.h"
#include "app/preview/VTMiniMapOverlayView.h"
#include "app/preview/VTPreviewContextMenu.h"
#include "app/preview/VTPreviewNavigation.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/pipeline/VTTaskCheckboxWriteBack.h"
#include "app/preview/VTWalkingRender.h"
#include "app/processing/ProcessorChoice.h"
#include "app/processing/WikiLinks.h"
#include "app/shell/VTRegisteredDefaults.h"
#include "platform/core/HTTPFetch.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebSchemes.h"
#include "platform/ui/WebViewSync.h"
#include "tests/support/AttackHarness.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"
#include "tests/support/WebSchemesAtStart.h"
#include "app/preview/tests/PreviewPageTesting.h"

using namespace std::chrono_literals;
using testsupport::readFile;
using testsupport::scratchDir;
using testsupport::waitUntil;
using testsupport::writeFile;
using Request = platform::WebView::NavigationRequest;
using Type = platform::WebView::NavigationType;

namespace {

using testsupport::g_schemesRegistered;

using platform::defaults;

// Answers alerts with a fixed button and records them.
struct FakePrompter : VTAccessPrompter {
    int answer = kAlertFirstButtonReturn;
    bool suppress = false;
    QList<VTAlertRequest> alerts;
    VTOpenPanelResult runOpenPanel(const VTOpenPanelRequest&) override { return {}; }
    int runAlert(const VTAlertRequest& request, QWidget*) override {
        alerts.append(request);
        return answer;
    }
    int runAlertWithSuppression(const VTAlertRequest& request, QWidget* anchor, bool* suppressed) override {
        if (suppressed) *suppressed = suppress;
        return runAlert(request, anchor);
    }
};

// What the desktop was asked to do.
struct Desktop {
    QList<QPair<QUrl, bool>> urls;
    QList<QPair<QString, QString>> opened;  // path, application
    QStringList revealed;
    QList<QPair<QUrl, QString>> newWindows;
    QList<QUrl> created;
    VTPreviewNavigation::Hooks h;
    Desktop() {
        h.openURL = [this](const QUrl& url, bool background) {
            urls.append({url, background});
            return true;
        };
        h.openWithApplication = [this](const QString& path, const QString& app) {
            opened.append({path, app});
            return true;
        };
        h.reveal = [this](const QString& path) {
            revealed.append(path);
            return true;
        };
        h.openInNewWindow = [this](const QUrl& url, const QString& heading) { newWindows.append({url, heading}); };
        h.createAndOpenFile = [this](const QUrl& url) { created.append(url); };
        VTPreviewNavigation::setHooksForTesting(h);
    }
    ~Desktop() { VTPreviewNavigation::setHooksForTesting({}); }
    // Every scheme has a client of its own, named after it, that runs a program.
    void namingSchemeClients() {
        h.applicationForScheme = [](const QString& scheme) {
            return platform::ApplicationInfo{scheme + "-client.desktop", "Remote " + scheme,
                                             "/usr/bin/" + scheme + "-client"};
        };
        VTPreviewNavigation::setHooksForTesting(h);
    }
};

// Records the files handed to their default application.
struct RecordingServices : VTDocumentServices {
    QStringList defaultOpens;
    bool openFileWithDefaultApplication(const QString& path) override {
        defaultOpens.append(path);
        return true;
    }
    QString defaultApplicationNameForFile(const QString&) override { return "Viewer"; }
};

using previewtest::clickElement;
using previewtest::evaluate;

VTPreviewWindow* openFile(const QString& path, const QString& shows) {
    // Every time: the services a test installs are put back when it ends.
    MultiMarkdown::VTInstallProcessorServices();
    const bool installed = true;
    EXPECT_TRUE(installed && g_schemesRegistered);
    VTPreviewWindow* window = VTPreviewWindow::open(path);
    if (!window) return nullptr;
    const bool ready = waitUntil(
        [&] {
            return evaluate(*window, "typeof Vantry !== 'undefined' && document.body ? "
                                     "document.body.innerText : ''")
                .toString()
                .contains(shows);
        },
        testsupport::kEndsWithin);
    return ready ? window : nullptr;
}

VTPreviewNavigation& navigationOf(VTPreviewWindow& window) {
    return *window.findChild<VTPreviewNavigation*>();
}

// A link the user clicked.
Request link(const QUrl& url, Qt::KeyboardModifiers modifiers = {}) {
    Request r;
    r.url = url;
    r.type = Type::LinkClicked;
    r.userGesture = true;
    r.modifiers = modifiers;
    return r;
}

// Triggers "Validate All Links" of the window's context menu, as the user picks it; false when
// the menu has no such item.
bool validateAllLinks(VTPreviewWindow& window) {
    VTPreviewContextMenu::Context context;
    std::unique_ptr<QMenu> menu(VTPreviewContextMenu::build(*window.document(), navigationOf(window), context, nullptr));
    for (QAction* a : menu->actions()) {
        if (a->text() == "Validate All Links") {
            a->trigger();
            return true;
        }
    }
    return false;
}

// The note the link check shows over the page.
QString linkCheckNote(VTPreviewWindow& window) {
    return evaluate(window, "(function(){var t=document.getElementById('vt-tip');return t?t.textContent:'';})()")
        .toString();
}

}  // namespace

TEST(PreviewLinks, ApplicationLinksAndDisplayNames) {
    EXPECT_EQ(VTLinkURLForFileAndHeading("/Users/a/Notes/plan.md", "next-steps"),
              "x-vantry-3://open?file=/Users/a/Notes/plan.md&id=next-steps#next-steps");
    EXPECT_EQ(VTLinkURLForFileAndHeading("/a b/c.md", "two words"),
              "x-vantry-3://open?file=/a%20b/c.md&id=two%20words#two%20words");
    EXPECT_EQ(VTLinkURLForFileAndHeading("/a&b.md", ""), "x-vantry-3://open?file=/a%26b.md");
    EXPECT_EQ(VTLinkURLForFileAndHeading("", "x"), "");
    EXPECT_EQ(VTDisplayNameForDocumentPath("/d/Report.final.md"), "Report.final");
    EXPECT_EQ(VTDisplayNameForDocumentPath("/c/Safari__123.vttransient"), "Safari");
    EXPECT_EQ(VTPreviewNavigation::normalizedPreviewAnchorURLString("file:///d/a.md?vtnav=1#sec"), "#sec");
    EXPECT_EQ(VTPreviewNavigation::normalizedPreviewAnchorURLString("file:///d/a.md#mjx-eqn-2"), "#mjx-eqn-2");
    EXPECT_EQ(VTPreviewNavigation::normalizedPreviewAnchorURLString("file:///d/a.md#sec"), "file:///d/a.md#sec");
}

TEST(PreviewLinks, PolicyActsOnEveryKindOfLink) {
    const QString folder = scratchDir();
    const QString doc = writeFile(folder + "/doc.md",
                                  "# Doc\n\n[n](notes.md) [a](https://example.com/a) [b](http://example.com/b) "
                                  "[mail](mailto:a@example.com) [cmd](x-vantry-3://open?file=/etc/passwd) "
                                  "[help](x-vantry-3://help)\n");
    writeFile(folder + "/notes.md", "# Notes\n\n## Setup\n\nnotes body\n");
    writeFile(folder + "/paper.pdf", "%PDF-1.4\n");
    writeFile(folder + "/page.html", "<p>x</p>");
    VTPreviewWindow* window = openFile(doc, "Doc");
    ASSERT_TRUE(window);
    auto services = std::make_shared<RecordingServices>();
    MarkdownDocument::setServices(services);
    auto prompter = std::make_shared<FakePrompter>();
    VTSetSharedAccessPrompter(prompter);
    Desktop desktop;
    defaults().setBool(true, "openFileInFinderWithoutAsking");
    VTPreviewNavigation& nav = navigationOf(*window);

    Request own;
    own.url = QUrl("https://example.com/");
    own.type = Type::Typed;
    own.ownLoad = true;
    EXPECT_TRUE(nav.decidePolicyForNavigation(own));
    // What a frame loads for itself goes ahead (the page's policy decides what it may be).
    Request frame = link(QUrl("https://example.com/"));
    frame.type = Type::Other;
    frame.isMainFrame = false;
    frame.userGesture = false;
    EXPECT_TRUE(nav.decidePolicyForNavigation(frame));
    // A navigation the page makes on its own, with no click of the user (its script, a
    // refresh, a window it opens), opens nothing and asks nothing.
    for (const QUrl& target : {QUrl("https://example.com/?secret"), QUrl("evil://run"),
                               QUrl::fromLocalFile(folder + "/paper.pdf"),
                               QUrl::fromLocalFile(folder + "/notes.md"), QUrl("x-vantry-3://open?file=/etc/passwd")}) {
        for (const Type type : {Type::LinkClicked, Type::Other, Type::Redirect}) {
            Request byPage = link(target);
            byPage.type = type;
            byPage.userGesture = false;
            EXPECT_FALSE(nav.decidePolicyForNavigation(byPage)) << target.toString().toStdString();
            byPage.newWindow = true;
            EXPECT_FALSE(nav.decidePolicyForNavigation(byPage)) << target.toString().toStdString();
        }
    }
    testsupport::spin(200ms);
    EXPECT_TRUE(desktop.urls.isEmpty());
    EXPECT_TRUE(services->defaultOpens.isEmpty());
    EXPECT_TRUE(desktop.newWindows.isEmpty());
    EXPECT_TRUE(prompter->alerts.isEmpty());

    // An in-page jump, and a fragment link to the document's folder: ignored natively.
    const QUrl page = window->webView()->url();
    QUrl jump = page;
    jump.setFragment("intro");
    EXPECT_FALSE(nav.decidePolicyForNavigation(link(jump)));
    QUrl folderJump = QUrl::fromLocalFile(folder);
    folderJump.setFragment("intro");
    EXPECT_FALSE(nav.decidePolicyForNavigation(link(folderJump)));
    // Missing files are ignored; a PDF goes to its default application.
    EXPECT_FALSE(nav.decidePolicyForNavigation(link(QUrl::fromLocalFile(folder + "/missing.md"))));
    EXPECT_FALSE(nav.decidePolicyForNavigation(link(QUrl::fromLocalFile(folder + "/paper.pdf"))));
    EXPECT_EQ(services->defaultOpens, QStringList({folder + "/paper.pdf"}));
    EXPECT_TRUE(prompter->alerts.isEmpty());

    // Web links go to the browser, in the background with Ctrl; other schemes to the desktop.
    EXPECT_FALSE(nav.decidePolicyForNavigation(link(QUrl("https://example.com/a"))));
    EXPECT_FALSE(nav.decidePolicyForNavigation(link(QUrl("http://example.com/b"), Qt::ControlModifier)));
    EXPECT_FALSE(nav.decidePolicyForNavigation(link(QUrl("mailto:a@example.com"))));
    // A click does not carry an address the document does not hold (a page script's own).
    EXPECT_FALSE(nav.decidePolicyForNavigation(link(QUrl("https://example.com/a?secret=1"))));
    EXPECT_FALSE(nav.decidePolicyForNavigation(link(QUrl("evil://run"))));
    // Odd schemes and invalid URLs are only logged.
    EXPECT_FALSE(nav.decidePolicyForNavigation(link(QUrl("javascript:alert(1)"))));
    EXPECT_FALSE(nav.decidePolicyForNavigation(link(QUrl("data:text/html,<b>x</b>"))));
    EXPECT_FALSE(nav.decidePolicyForNavigation(link(QUrl("http://[broken"))));
    ASSERT_EQ(desktop.urls.size(), 3);
    EXPECT_EQ(desktop.urls[0], qMakePair(QUrl("https://example.com/a"), false));
    EXPECT_EQ(desktop.urls[1], qMakePair(QUrl("http://example.com/b"), true));
    EXPECT_EQ(desktop.urls[2].first, QUrl("mailto:a@example.com"));
    // Our own commands only after a question that shows the URL.
    prompter->answer = kAlertFirstButtonReturn + 1;
    EXPECT_FALSE(nav.decidePolicyForNavigation(link(QUrl("x-vantry-3://open?file=/etc/passwd"))));
    ASSERT_TRUE(waitUntil([&] { return prompter->alerts.size() == 1; }, 60s));
    EXPECT_TRUE(prompter->alerts[0].informativeText.contains("x-vantry-3://open?file=/etc/passwd"));
    EXPECT_EQ(desktop.urls.size(), 3);
    // Followed, it goes to the application's URL commands as the page's request, not to the
    // desktop.
    QList<QUrl> followed;
    QString why;  // the commands' answer
    VTPreviewNavigation::setApplicationURLHandler([&](const QUrl& url) {
        followed.append(url);
        return why;
    });
    prompter->alerts.clear();
    prompter->answer = kAlertFirstButtonReturn;
    EXPECT_FALSE(nav.decidePolicyForNavigation(link(QUrl("x-vantry-3://help"))));
    ASSERT_TRUE(waitUntil([&] { return followed.size() == 1; }, 60s));
    EXPECT_EQ(followed[0], QUrl("x-vantry-3://help"));
    EXPECT_EQ(desktop.urls.size(), 3);
    EXPECT_EQ(prompter->alerts.size(), 1);
    // A link that led nowhere says why, once the user chose to follow it.
    why = "open: the user declined";
    prompter->alerts.clear();
    EXPECT_FALSE(nav.decidePolicyForNavigation(link(QUrl("x-vantry-3://open?file=/etc/passwd"))));
    ASSERT_TRUE(waitUntil([&] { return prompter->alerts.size() == 2; }, 60s));
    EXPECT_EQ(prompter->alerts[1].messageText, "The link could not be followed");
    EXPECT_EQ(prompter->alerts[1].informativeText, why);
    VTPreviewNavigation::setApplicationURLHandler(nullptr);

    // The link question: "Cancel" does nothing and stores nothing, even with the box ticked.
    prompter->alerts.clear();
    prompter->answer = kAlertFirstButtonReturn + 3;
    prompter->suppress = true;
    EXPECT_FALSE(nav.decidePolicyForNavigation(link(QUrl::fromLocalFile(folder + "/notes.md"))));
    EXPECT_EQ(prompter->alerts.size(), 1);
    EXPECT_FALSE(defaults().objectForKey("mdLinkBehavior").isValid() &&
                 defaults().integerForKey("mdLinkBehavior") != 0);
    // Behaviour 2: a new window with the heading; 3: the default application; 4: reveal.
    defaults().setInteger(2, "mdLinkBehavior");
    QUrl withHeading = QUrl::fromLocalFile(folder + "/notes.md");
    withHeading.setFragment("setup");
    EXPECT_FALSE(nav.decidePolicyForNavigation(link(withHeading)));
    ASSERT_EQ(desktop.newWindows.size(), 1);
    EXPECT_EQ(desktop.newWindows[0], qMakePair(QUrl::fromLocalFile(folder + "/notes.md"), QString("setup")));
    defaults().setInteger(4, "mdLinkBehavior");
    // A file with the shown file's extension counts as a document; so does a folder.
    EXPECT_FALSE(nav.decidePolicyForNavigation(link(QUrl::fromLocalFile(folder))));
    EXPECT_EQ(desktop.revealed, QStringList({folder}));
    defaults().setInteger(3, "mdLinkBehavior");
    EXPECT_FALSE(nav.decidePolicyForNavigation(link(QUrl::fromLocalFile(folder + "/notes.md"))));
    ASSERT_EQ(desktop.opened.size(), 1);
    EXPECT_EQ(desktop.opened[0].first, folder + "/notes.md");
    VTSetSharedAccessPrompter(nullptr);
    MarkdownDocument::setServices(nullptr);
}

// What the desktop would run for a file: its type and its default application's desktop entry.
struct HandlerServices : RecordingServices {
    QHash<QString, QPair<QString, platform::ApplicationInfo>> byName;  // file name -> type, handler
    QString contentTypeForFile(const QString& path) override { return byName.value(QFileInfo(path).fileName()).first; }
    platform::ApplicationInfo defaultApplicationForFile(const QString& path) override {
        return byName.value(QFileInfo(path).fileName()).second;
    }
};

// A clicked link that starts a program asks every time, naming the program: a link of another
// scheme than the web's and mail's, and a file whose default application runs it (whatever its
// name), even after "Do not ask again" on the plain open question.
TEST(PreviewLinks, ClickedLinksThatStartProgramsAskEveryTimeNamingTheProgram) {
    const QString folder = scratchDir();
    const QString doc = writeFile(folder + "/doc.md",
                                  "# Doc\n\n[ssh](ssh://me@host.example/) [smb](smb://server.example/share) "
                                  "[jar](tool.jar) [data](notes.dat) [inst](setup.bin) [pic](pic.png)\n");
    for (const char* name : {"tool.jar", "notes.dat", "setup.bin", "pic.png"}) writeFile(folder + "/" + name, "x");
    VTPreviewWindow* window = openFile(doc, "Doc");
    ASSERT_TRUE(window);
    auto services = std::make_shared<HandlerServices>();
    services->byName = {
        {"tool.jar", {"application/x-java-archive", {"openjdk-java.desktop", "OpenJDK Java Runtime", "java"}}},
        {"notes.dat", {"text/x-python", {"python3.desktop", "Python", "/usr/bin/python3.11"}}},
        {"setup.bin", {"application/octet-stream", {"wine.desktop", "Wine Windows Program Loader", "wine64"}}},
        {"pic.png", {"image/png", {"org.gnome.eog.desktop", "Image Viewer", "eog"}}},
    };
    MarkdownDocument::setServices(services);
    auto prompter = std::make_shared<FakePrompter>();
    VTSetSharedAccessPrompter(prompter);
    Desktop desktop;
    desktop.namingSchemeClients();
    defaults().setBool(true, "openFileInFinderWithoutAsking");  // the user ticked "Do not ask again"

    const auto click = [&](const QString& selector, int answer) {
        prompter->alerts.clear();
        prompter->answer = answer;
        prompter->suppress = true;
        EXPECT_TRUE(clickElement(*window, selector));
        return waitUntil([&] { return !prompter->alerts.isEmpty(); }, testsupport::kEndsWithin);
    };
    const struct {
        const char* selector;
        const char* named;
    } schemes[] = {{"a[href^=\"ssh:\"]", "“Remote ssh” (ssh-client.desktop, which runs /usr/bin/ssh-client)"},
                   {"a[href^=\"smb:\"]", "“Remote smb” (smb-client.desktop, which runs /usr/bin/smb-client)"}};
    for (const auto& c : schemes) {
        SCOPED_TRACE(c.selector);
        for (int round = 0; round < 2; ++round) {  // asked again at the next click
            ASSERT_TRUE(click(c.selector, kAlertFirstButtonReturn + 1));
            EXPECT_TRUE(prompter->alerts[0].informativeText.contains(c.named))
                << prompter->alerts[0].informativeText.toStdString();
            testsupport::spin(100ms);
            EXPECT_TRUE(desktop.urls.isEmpty());
        }
        ASSERT_TRUE(click(c.selector, kAlertFirstButtonReturn));
        ASSERT_TRUE(waitUntil([&] { return desktop.urls.size() == 1; }, testsupport::kEndsWithin));
        desktop.urls.clear();
    }
    // Files: the type or the handler runs code, whatever the name says.
    const struct {
        const char* selector;
        const char* says;
    } runners[] = {{"a[href=\"tool.jar\"]", "application/x-java-archive"},
                   {"a[href=\"notes.dat\"]", "“Python” (python3.desktop, which runs /usr/bin/python3.11)"},
                   {"a[href=\"setup.bin\"]", "“Wine Windows Program Loader” (wine.desktop, which runs wine64)"}};
    for (const auto& c : runners) {
        SCOPED_TRACE(c.selector);
        ASSERT_TRUE(click(c.selector, kAlertFirstButtonReturn + 1));
        const VTAlertRequest& asked = prompter->alerts[0];
        EXPECT_TRUE(asked.informativeText.contains("runs a program")) << asked.informativeText.toStdString();
        EXPECT_TRUE(asked.informativeText.contains(c.says)) << asked.informativeText.toStdString();
        EXPECT_TRUE(asked.suppressionButtonTitle.isEmpty()) << "never offered to stop asking";
        testsupport::spin(100ms);
        EXPECT_TRUE(services->defaultOpens.isEmpty());
    }
    ASSERT_TRUE(click("a[href=\"tool.jar\"]", kAlertFirstButtonReturn));
    EXPECT_TRUE(waitUntil([&] { return services->defaultOpens == QStringList{folder + "/tool.jar"}; },
                          testsupport::kEndsWithin));
    EXPECT_TRUE(defaults().boolForKey("openFileInFinderWithoutAsking"));
    // A picture still opens at once, as the user chose; mail links need no question.
    services->defaultOpens.clear();
    prompter->alerts.clear();
    ASSERT_TRUE(clickElement(*window, "a[href=\"pic.png\"]"));
    EXPECT_TRUE(waitUntil([&] { return services->defaultOpens == QStringList{folder + "/pic.png"}; },
                          testsupport::kEndsWithin));
    EXPECT_TRUE(prompter->alerts.isEmpty());
    VTPreviewNavigation::setHooksForTesting({});
    VTSetSharedAccessPrompter(nullptr);
    MarkdownDocument::setServices(nullptr);
    previewtest::closeWindow(window);
}

// A link in a frame's srcdoc page is a link the document holds: clicked there (one that leaves
// for the window, target "_top"; the page's policy keeps a frame itself from loading the web) it
// goes where the same link in the page goes, the browser or the question naming the program,
// frames in frames too; only one nested deeper than the page's link parse reads stays refused.
TEST(PreviewLinks, ALinkClickedInAFramesOwnPageIsTheDocumentsLink) {
    // `page` as the srcdoc of a frame that fills its place, `depth` frames deep.
    const auto framed = [](QString page, int depth, const QString& id) {
        for (int i = 0; i < depth; ++i) {
            page = "<iframe " + QString(i + 1 == depth ? "id=\"" + id + "\" " : QString()) +
                   "style=\"border:0;width:400px;height:200px;display:block\" srcdoc=\"<body style='margin:0'>" +
                   page.replace("&", "&amp;").replace("\"", "&quot;") + "\"></iframe>";
        }
        return page;
    };
    const auto link = [](const QString& href) {
        return "<a href=\"" + href + "\" target=\"_top\" style=\"display:block;height:200px\">go</a>";
    };
    const QString folder = scratchDir();
    const QString doc = writeFile(folder + "/doc.md",
                                  ("# Frames\n\n" + framed(link("https://example.com/deep"), 5, "deep") + "\n" +
                                   framed(link("https://example.com/one?a=1&amp;b=2"), 1, "one") + "\n" +
                                   framed(link("ssh://me@host.example/"), 2, "two") + "\n\nThe end.\n")
                                      .toUtf8());
    VTPreviewWindow* window = openFile(doc, "The end.");
    ASSERT_TRUE(window);
    const auto loaded = [&](const char* id) {
        return evaluate(*window, QStringLiteral("(function(){var f=document.getElementById('%1');"
                                                "var d=f&&f.contentDocument;while(d){var i=d.querySelector('iframe');"
                                                "if(!i)return !!d.querySelector('a');d=i.contentDocument;}return false;})()")
                                     .arg(QLatin1String(id)))
            .toBool();
    };
    const bool allLoaded = waitUntil([&] { return loaded("deep") && loaded("one") && loaded("two"); }, testsupport::kEndsWithin);
    ASSERT_TRUE(allLoaded);
    auto prompter = std::make_shared<FakePrompter>();
    prompter->answer = kAlertFirstButtonReturn + 1;
    VTSetSharedAccessPrompter(prompter);
    Desktop desktop;
    desktop.namingSchemeClients();
    // Too deep: refused, so the browser gets only the next click's link.
    ASSERT_TRUE(clickElement(*window, "#deep"));
    ASSERT_TRUE(clickElement(*window, "#one"));
    ASSERT_TRUE(waitUntil([&] { return !desktop.urls.isEmpty(); }, testsupport::kEndsWithin));
    EXPECT_EQ(desktop.urls.value(0).first, QUrl("https://example.com/one?a=1&b=2"));
    // A program's link is asked about, naming the program, as in the page.
    ASSERT_TRUE(clickElement(*window, "#two"));
    ASSERT_TRUE(waitUntil([&] { return !prompter->alerts.isEmpty(); }, testsupport::kEndsWithin));
    EXPECT_TRUE(prompter->alerts[0].informativeText.contains("“Remote ssh” (ssh-client.desktop"))
        << prompter->alerts[0].informativeText.toStdString();
    EXPECT_EQ(desktop.urls.size(), 1);
    VTPreviewNavigation::setHooksForTesting({});
    VTSetSharedAccessPrompter(nullptr);
    previewtest::closeWindow(window);
}

TEST(PreviewLinks, ClickedMarkdownLinkReplacesTheDocumentInPlaceAndScrolls) {
    const QString folder = scratchDir();
    const QString doc = writeFile(folder + "/doc.md", "# Doc\n\n[go](notes.md#setup) [in](#doc)\n");
    QString notes = "# Notes\n\n";
    for (int i = 0; i < 200; ++i) notes += "filler line " + QString::number(i) + "\n\n";
    notes += "## Setup\n\nsetup body\n";
    writeFile(folder + "/notes.md", notes.toUtf8());
    defaults().setInteger(1, "mdLinkBehavior");
    Desktop desktop;
    VTPreviewWindow* window = openFile(doc, "Doc");
    ASSERT_TRUE(window);
    // The file switched to has a stored outline style of its own.
    const QString view = VTDocumentViews::of(*window->document()).viewInstanceID();
    ASSERT_TRUE(DocumentStateManager::sharedManager().saveStateUpdatesSynchronously(
        {{"outlineStyleTag", 1}}, QUrl::fromLocalFile(folder + "/notes.md"), view, false));
    // A click sent by the page's script goes nowhere; the user's click does.
    evaluate(*window, "document.querySelector('a[href^=\"notes\"]').click(); 1");
    testsupport::spin(500ms);
    EXPECT_FALSE(evaluate(*window, "document.body ? document.body.innerText : ''").toString().contains("setup body"));
    // An in-page link stays in the page.
    ASSERT_TRUE(clickElement(*window, "a[href=\"#doc\"]"));
    ASSERT_TRUE(clickElement(*window, "a[href^=\"notes\"]"));
    // Until the new file's page is in, the document does not take the former file's page for
    // it (a heading sought there would be missed and dropped). Asked before the page, so that a
    // page loaded in between cannot make it look wrong.
    MarkdownDocument* document = window->document();
    bool claimedTheOldPage = false;
    ASSERT_TRUE(waitUntil(
        [&] {
            const bool loaded = document->baseURL() == QUrl::fromLocalFile(folder + "/notes.md") &&
                                VTPageReadiness::of(*document).previewContentLoaded();
            const bool shows = evaluate(*window, "document.body ? document.body.innerText : ''")
                                   .toString()
                                   .contains("setup body");
            claimedTheOldPage = claimedTheOldPage || (loaded && !shows);
            return shows;
        },
        testsupport::kEndsWithin));
    EXPECT_FALSE(claimedTheOldPage);
    EXPECT_EQ(document->baseURL(), QUrl::fromLocalFile(folder + "/notes.md"));
    EXPECT_EQ(document->noteTitle(), "notes");
    // The file left kept its window state; the new one got its own.
    EXPECT_TRUE(DocumentStateManager::sharedManager()
                    .syncPerDocumentUIStateForDocumentURL(QUrl::fromLocalFile(doc), view, false)
                    .has_value());
    EXPECT_TRUE(VTDocumentSettings::of(*document).outlineModeDecimal());
    EXPECT_TRUE(desktop.urls.isEmpty());
    EXPECT_TRUE(desktop.newWindows.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return evaluate(*window, "window.scrollY").toDouble() > 100; }, 60s))
        << evaluate(*window, "JSON.stringify([Array.prototype.map.call(document.querySelectorAll('h1,h2'), "
                             "function(h){return h.id;}), window.innerHeight, document.documentElement.scrollHeight])")
               .toString()
               .toStdString()
        << navigationOf(*window).getPendingDeepLinkHeadingId().toStdString();
    // The heading is taken once, by the page or by the window's own jump once the page is ready.
    EXPECT_TRUE(waitUntil([&] { return navigationOf(*window).getPendingDeepLinkHeadingId().isEmpty(); },
                          testsupport::kEndsWithin));
}

TEST(PreviewLinks, LinkCheckReportsStatusesAfterHeadAndGet) {
    // A loopback server: /head405 answers HEAD 405 and GET 200, /head500 answers 500.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QStringList requests;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &requests] {
                const QByteArray head = socket->readAll();
                const QByteArray line = head.left(head.indexOf("\r\n"));
                requests << QString::fromLatin1(line);
                QByteArray status = "200 OK";
                if (line.startsWith("HEAD /head405")) status = "405 Method Not Allowed";
                if (line.contains("/head500")) status = "500 Internal Server Error";
                socket->write("HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
            });
        }
    });
    const QString doc = writeFile(scratchDir() + "/links.md", "# Links\n");
    VTPreviewWindow* window = openFile(doc, "Links");
    ASSERT_TRUE(window);
    VTPreviewNavigation& nav = navigationOf(*window);
    QSignalSpy checked(&nav, &VTPreviewNavigation::linkChecked);
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();
    // A host that accepts and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    VTPreviewNavigation::setLinkCheckTimeoutForTesting(500);
    const QString base = QString("http://127.0.0.1:%1").arg(server.serverPort());
    nav.validateLinks(QJsonArray{QJsonObject{{"url", base + "/head405"}, {"id", 1}},
                                 QJsonObject{{"url", base + "/head500"}, {"id", 2}},
                                 QJsonObject{{"url", QString("http://127.0.0.1:%1/x").arg(closedPort)}, {"id", 3}},
                                 QJsonObject{{"url", "not a url"}, {"id", 4}},
                                 QJsonObject{{"url", QString("http://127.0.0.1:%1/slow").arg(silent.serverPort())}, {"id", 5}}});
    ASSERT_TRUE(waitUntil([&] { return checked.size() == 4; }, 60s));
    QHash<int, QJsonObject> byId;
    for (const auto& args : checked) {
        const QJsonObject o = args.at(0).toJsonObject();
        byId.insert(o.value("id").toInt(), o);
    }
    EXPECT_EQ(byId[1].value("status").toInt(), 200);
    EXPECT_EQ(byId[1].value("destination").toString(), base + "/head405");
    EXPECT_EQ(byId[2].value("status").toInt(), 500);
    EXPECT_EQ(byId[3].value("status").toInt(), 0);
    EXPECT_EQ(byId[3].value("destination").toString(), "");
    EXPECT_EQ(byId[5].value("status").toInt(), 0);
    EXPECT_FALSE(byId.contains(4));
    EXPECT_EQ(requests.filter("/head500").size(), 1);
    EXPECT_EQ(requests.filter("GET /head405").size(), 1);
    // The page got the records.
    EXPECT_TRUE(waitUntil([&] { return evaluate(*window, "Vantry.url.results.length").toInt() == 4; }, 60s));
    // A quote in a URL reaches the page intact.
    EXPECT_TRUE(VTPreviewNavigation::finishValidationScript(QJsonObject{{"url", "http://a/'x'"}})
                    .startsWith("Vantry.url.finishValidation(\""));
}

TEST(PreviewLinks, TheLinkCheckFollowsNoRedirectFromTheWebIntoThisMachine) {
    // A site (its 127.0.0.1 counts as public through the test seam) whose link redirects to a
    // service on this machine.
    testsupport::LoopbackListener inside;
    QTcpServer site;
    ASSERT_TRUE(site.listen(QHostAddress::LocalHost));
    QObject::connect(&site, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = site.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &inside] {
                socket->readAll();
                socket->write("HTTP/1.1 302 Found\r\nLocation: " + inside.url("/admin").toEncoded() +
                              "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
            });
        }
    });
    const QString doc = writeFile(scratchDir() + "/redirects.md", "# Links\n");
    VTPreviewWindow* window = openFile(doc, "Links");
    ASSERT_TRUE(window);
    VTPreviewNavigation& nav = navigationOf(*window);
    QSignalSpy checked(&nav, &VTPreviewNavigation::linkChecked);
    const QString link = QString("http://127.0.0.1:%1/moved").arg(site.serverPort());

    platform::setHostsTreatedAsPublic({QString("127.0.0.1:%1").arg(site.serverPort())});
    nav.validateLinks(QJsonArray{QJsonObject{{"url", link}, {"id", 1}}});
    ASSERT_TRUE(waitUntil([&] { return checked.size() == 1; }, 20s));
    const QJsonObject refused = checked.at(0).at(0).toJsonObject();
    EXPECT_EQ(refused.value("status").toInt(), 302) << "the link's own answer, not followed";
    EXPECT_EQ(refused.value("destination").toString(), link);
    EXPECT_EQ(inside.connectionCount(), 0);

    // A link on this machine may lead elsewhere on it.
    platform::setHostsTreatedAsPublic({});
    nav.validateLinks(QJsonArray{QJsonObject{{"url", link}, {"id", 2}}});
    ASSERT_TRUE(waitUntil([&] { return checked.size() == 2; }, 20s));
    EXPECT_EQ(checked.at(1).at(0).toJsonObject().value("status").toInt(), 200);
    EXPECT_GE(inside.connectionCount(), 1);
}

// What the page's text only names (in an attribute value, a comment, code) is not a link, and
// a link written with entities is one: the check takes the page's links as its parse holds them.
TEST(PreviewLinks, ValidateAllLinksChecksTheLinksThePageHoldsAndNoAddressItsTextOnlyNames) {
    testsupport::LoopbackListener listener;
    const QString at = listener.url("").toString();
    const QString text = QStringLiteral(
        "# Links\n\n[Plain](%1/plain)\n\n"
        "<a href=\"http&colon;&#x2F;&#x2F;127.0.0.1:%2&#x2F;encoded\">Encoded</a>\n\n"
        "<span title=\" href=%1/in-title \">Title.</span>\n\n"
        "<!-- <a href=\"%1/in-comment\">c</a> -->\n\n"
        "`href=%1/in-code x`\n\nThe end.\n").arg(at).arg(listener.port());
    const QString doc = writeFile(scratchDir() + "/checked.md", text.toUtf8());
    VTPreviewWindow* window = openFile(doc, "The end.");
    ASSERT_TRUE(window);
    // The user's "Validate All Links" of the preview's context menu.
    ASSERT_TRUE(validateAllLinks(*window));
    const auto note = [&] { return linkCheckNote(*window); };
    EXPECT_TRUE(waitUntil([&] { return note() == "All 2 links work"; }, testsupport::kEndsWithin)) << note().toStdString();
    EXPECT_EQ(evaluate(*window, "Array.from(document.querySelectorAll('#wrapper a.vt-valid-link')).map(function(a){"
                                "return a.textContent;}).join('|')").toString(),
              "Plain|Encoded");
    EXPECT_TRUE(listener.received().contains(" /plain "));
    EXPECT_TRUE(listener.received().contains(" /encoded "));
    for (const char* named : {"/in-title", "/in-comment", "/in-code"})
        EXPECT_FALSE(listener.received().contains(named)) << named;
    window->close();
}

// The link check looks a link's name up once and connects only to what it found: a name that
// answers one address for the check (the test's resolver, with a server on ::1) and this
// computer's 127.0.0.1 afterwards never reaches the 127.0.0.1 listener, for HEAD and for the
// GET that follows a refused HEAD.
TEST(PreviewLinks, ValidateAllLinksConnectsOnlyToTheAddressTheLinksNameWasJudgedBy) {
    testsupport::LoopbackListener here;  // 127.0.0.1, where the name turns afterwards
    QTcpServer judged;
    ASSERT_TRUE(judged.listen(QHostAddress::LocalHostIPv6, here.port()));
    QByteArray judgedReceived;
    QObject::connect(&judged, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = judged.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &judgedReceived] {
                const QByteArray head = socket->readAll();
                judgedReceived += head;
                // HEAD is refused, so the check asks again with GET.
                const QByteArray status = head.startsWith("HEAD") ? "405 Method Not Allowed" : "200 OK";
                socket->write("HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
            });
        }
    });
    std::atomic<int> lookups{0};
    platform::setNameResolverForTests([&lookups](const QString& name) {
        if (name != QLatin1String("localhost")) return QList<QHostAddress>();
        return ++lookups == 1 ? QList<QHostAddress>{QHostAddress::LocalHostIPv6}
                              : QList<QHostAddress>{QHostAddress::LocalHost};
    });
    const QString port = QString::number(here.port());
    const QString doc = writeFile(scratchDir() + "/judged.md",
                                  ("# Links\n\n[Site](http://localhost:" + port + "/page)\n\nThe end.\n").toUtf8());
    VTPreviewWindow* window = openFile(doc, "The end.");
    ASSERT_TRUE(window);
    // The user's "Validate All Links" of the preview's context menu.
    ASSERT_TRUE(validateAllLinks(*window));
    const auto note = [&] { return linkCheckNote(*window); };
    EXPECT_TRUE(waitUntil([&] { return note() == "All 1 links work" || note() == "The link works"; }, testsupport::kEndsWithin))
        << note().toStdString();
    platform::setNameResolverForTests({});
    EXPECT_TRUE(judgedReceived.contains("HEAD /page ")) << judgedReceived.toStdString();
    EXPECT_TRUE(judgedReceived.contains("GET /page ")) << judgedReceived.toStdString();
    EXPECT_TRUE(judgedReceived.contains("Host: localhost:" + port.toUtf8()));
    EXPECT_EQ(lookups.load(), 1) << "once for HEAD and GET alike";
    EXPECT_EQ(here.connectionCount(), 0) << here.received().toStdString();
    window->close();
}

TEST(PreviewLinks, NewFilesOnlyInsideTheDocumentsFolderAfterAQuestion) {
    const QString folder = scratchDir();
    const QString doc = writeFile(folder + "/doc.md", "# New\n");
    VTPreviewWindow* window = openFile(doc, "New");
    ASSERT_TRUE(window);
    auto prompter = std::make_shared<FakePrompter>();
    VTSetSharedAccessPrompter(prompter);
    Desktop desktop;
    defaults().setObject(QString("md"), "wikiLinkDefaultExtension");
    VTPreviewNavigation& nav = navigationOf(*window);
    EXPECT_EQ(nav.newFilePathForLink("Ideas"), folder + "/Ideas.md");
    EXPECT_EQ(nav.newFilePathForLink("../outside.md"), "");
    EXPECT_EQ(nav.newFilePathForLink("/etc/x.md"), "");
    EXPECT_FALSE(nav.createNewFile("../../evil"));
    EXPECT_TRUE(prompter->alerts.isEmpty());
    prompter->answer = kAlertFirstButtonReturn + 1;
    EXPECT_FALSE(nav.createNewFile("Ideas"));
    prompter->answer = kAlertFirstButtonReturn;
    EXPECT_TRUE(nav.createNewFile("Ideas"));
    ASSERT_EQ(prompter->alerts.size(), 2);
    EXPECT_EQ(prompter->alerts[1].messageText, "Create New File");
    EXPECT_EQ(prompter->alerts[1].informativeText, "Create " + folder + "/Ideas.md?");
    ASSERT_TRUE(waitUntil([&] { return desktop.created.size() == 1; }, 60s));
    EXPECT_EQ(desktop.created[0], QUrl::fromLocalFile(folder + "/Ideas.md"));
    VTSetSharedAccessPrompter(nullptr);
}

TEST(PreviewLinks, PageScriptAnswersTheCallsOfLinksBacklinksAndCheckboxes) {
    const QString doc = writeFile(scratchDir() + "/calls.md", "# Calls\n\n## Part two {#two}\n\ntext\n");
    VTPreviewWindow* window = openFile(doc, "Calls");
    ASSERT_TRUE(window);
    const QStringList calls = {
        "Vantry.util.store('backlinks', null); true",
        "Vantry.document.checkAndHideEmptySidebar(); true",
        // The sidebar names the file that links here, not the link's words (this file's name).
        "Vantry.document.showBacklinks([{\"file\":\"notes/a.md\",\"linkText\":\"calls\",\"targetFile\":\"calls.md\"}]); "
        "document.querySelectorAll('#vt-backlinks li').length === 1 && "
        "document.querySelector('#vt-backlinks li a').textContent === 'a'",
        "Vantry.url.finishValidation(\"{\\\"url\\\":\\\"http://a/'x'\\\",\\\"status\\\":404}\") && "
        "Vantry.url.results[0].url === \"http://a/'x'\"",
        "Vantry.document.applyTaskCheckboxEdit('/none.md', 0, true, false) === false",
        "typeof Vantry.document.jumpToHeading('nothing-here') === 'boolean'",
        "Vantry.document.contextMenuHeadingId() === ''",
    };
    for (const QString& call : calls)
        EXPECT_EQ(evaluate(*window, "(function(){ try { return eval(" + VTNSString::jsonStringLiteral(call) +
                                        ") === true; } catch (e) { return String(e); } })()"),
                  QVariant(true))
            << call.toStdString();
}

TEST(PreviewLinks, ClickedCheckboxIsWrittenBackWithoutAReRender) {
    defaults().setBool(true, "convertGithubCheckboxes");
    defaults().setBool(true, "taskCheckboxEditDontAsk");
    const QString path = writeFile(scratchDir() + "/tasks.md", "# Tasks\n\n- [ ] alpha\n- [ ] beta\n");
    VTPreviewWindow* window = openFile(path, "alpha");
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return evaluate(*window, "document.querySelectorAll('input[data-vt-task-index]').length").toInt() == 2; }, 60s))
        << evaluate(*window, "document.getElementById('wrapper').innerHTML").toString().toStdString();
    EXPECT_EQ(evaluate(*window, "document.querySelectorAll('input[data-vt-task-index]')[1]"
                                ".getAttribute('data-vt-task-text')").toString(), "beta");
    // A click sent by the page's script writes nothing and leaves the box as it was.
    evaluate(*window, "var b = document.querySelectorAll('input[data-vt-task-index]')[1];"
                      "b.setAttribute('data-kept', '1'); b.click(); 1");
    testsupport::spin(500ms);
    EXPECT_EQ(readFile(path), "# Tasks\n\n- [ ] alpha\n- [ ] beta\n");
    EXPECT_FALSE(evaluate(*window, "document.querySelectorAll('input[data-vt-task-index]')[1].checked").toBool());
    // The user's click writes it.
    ASSERT_TRUE(clickElement(*window, "input[data-vt-task-index=\"1\"]"));
    ASSERT_TRUE(waitUntil([&] { return readFile(path) == "# Tasks\n\n- [ ] alpha\n- [x] beta\n"; }, 60s));
    // The watch saw the program's own write and let it be: the box is the same element.
    QTest::qWait(2500);
    EXPECT_EQ(evaluate(*window, "document.querySelectorAll('input[data-vt-task-index]')[1].getAttribute('data-kept')")
                  .toString(), "1");
    EXPECT_TRUE(evaluate(*window, "document.querySelectorAll('input[data-vt-task-index]')[1].checked").toBool());
    // The watch survived the replacement: an outside edit still shows.
    writeFile(path, "# Tasks\n\n- [ ] alpha\n- [x] beta\n- [ ] gamma\n");
    EXPECT_TRUE(waitUntil([&] { return evaluate(*window, "document.body.innerText").toString().contains("gamma"); }, 60s));
    defaults().removeObjectForKey("convertGithubCheckboxes");
    defaults().removeObjectForKey("taskCheckboxEditDontAsk");
}

TEST(PreviewLinks, ContextMenusToggleMiniMapShowsTheMapWithTheApplicationsDefaults) {
    // The application's registered defaults, as a fresh user has them.
    const QVariant registered = VTRegisteredDefaultsTable({}).value("enableMiniMap");
    ASSERT_TRUE(registered.isValid());
    defaults().registerDefaults({{"enableMiniMap", registered}});
    defaults().removeObjectForKey("enableMiniMap");
    QString body = "# Map\n\n";
    for (int i = 0; i < 120; ++i) body += "Line " + QString::number(i) + " of a long page.\n\n";
    const QString doc = writeFile(scratchDir() + "/map.md", body.toUtf8());
    VTPreviewWindow* window = openFile(doc, "Line 3 of");
    ASSERT_TRUE(window);
    window->resize(800, 600);
    VTMiniMapController* map = VTMiniMapController::forWindow(window);
    ASSERT_TRUE(map);
    VTPreviewContextMenu::Context context;
    std::unique_ptr<QMenu> menu(VTPreviewContextMenu::build(*window->document(), navigationOf(*window), context, nullptr));
    QAction* toggle = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == "Toggle Mini Map") toggle = a;
    ASSERT_TRUE(toggle);
    ASSERT_TRUE(toggle->isEnabled());
    // On by default, the map comes with the page; the item hides it and shows it again.
    const auto shown = [&] { return map->overlay() && map->overlay()->isVisible(); };
    EXPECT_TRUE(waitUntil(shown, 60s));
    toggle->trigger();
    EXPECT_TRUE(waitUntil([&] { return !shown(); }, testsupport::kEndsWithin));
    toggle->trigger();
    EXPECT_TRUE(waitUntil(shown, testsupport::kEndsWithin));
    window->close();
    defaults().registerDefaults({{"enableMiniMap", false}});
}

TEST(PreviewLinks, ContextMenuFollowsTheElementUnderThePointer) {
    const QString folder = scratchDir();
    const QString doc = writeFile(folder + "/menu.md", "# Menu\n");
    writeFile(folder + "/pic.png", "png");
    VTPreviewWindow* window = openFile(doc, "Menu");
    ASSERT_TRUE(window);
    VTPreviewNavigation& nav = navigationOf(*window);
    MarkdownDocument& document = *window->document();
    defaults().setObject(QString("Gimp"), "externalImageEditor");
    defaults().removeObjectForKey("externalMarkupEditor");
    auto titlesFor = [&](const platform::WebView::ContextMenuRequest& request, const QString& heading) {
        VTCurrentElement::of(document).setCurrentElement({});
        VTPreviewContextMenu::Context context;
        context.request = request;
        context.headingId = heading;
        std::unique_ptr<QMenu> menu(VTPreviewContextMenu::build(document, nav, context, nullptr));
        return VTPreviewContextMenu::titles(*menu);
    };
    const QStringList common = {"Refresh", "Speed Read", "Teleprompter", "Reading Mode", "Book Mode",
                                "Scroll to Edit"};
    platform::WebView::ContextMenuRequest plain;
    QStringList titles = titlesFor(plain, "part-two");
    EXPECT_EQ(titles.mid(0, 6), common);
    EXPECT_EQ(titles.mid(6, 2), QStringList({"Copy Vantry Link to Heading", "Review This Folder"}));
    EXPECT_EQ(titles.mid(8), QStringList({"New View into Current File", "-", "Show Boundaries of Included Files",
                                          "Toggle Mini Map", "Show Comments", "Validate All Links", "Dim Links",
                                          "Highlight Keywords"}));
    platform::WebView::ContextMenuRequest image;
    image.mediaUrl = QUrl::fromLocalFile(folder + "/pic.png");
    image.isImage = true;
    titles = titlesFor(image, "");
    const qsizetype at = titles.indexOf("> Select Annotation Editor");
    ASSERT_GE(at, 0);
    EXPECT_EQ(titles.at(at + 1), "Edit with Gimp");
    EXPECT_TRUE(titles.at(at + 2).startsWith("Open in "));
    EXPECT_EQ(titles.at(at + 3), "Reveal in File Manager");
    EXPECT_FALSE(titles.contains("Review This Folder"));
    // No item shows a table key instead of its title.
    EXPECT_TRUE(titles.filter(QRegularExpression("^(> )?menu\\.")).isEmpty()) << titles.join(" | ").toStdString();
    platform::WebView::ContextMenuRequest web;
    web.linkUrl = QUrl("https://example.com/page");
    titles = titlesFor(web, "");
    const qsizetype copy = titles.indexOf("Copy URL");
    ASSERT_GE(copy, 0);
    EXPECT_EQ(titles.at(copy + 1), "Markdownify URL");
    EXPECT_TRUE(titles.at(copy + 2).startsWith("Open In "));
    // The heading id comes from the page: the first heading the click is in decides.
    evaluate(*window, "var h = document.createElement('h3'); h.textContent = 'No id'; var s = document.createElement('span');"
                      "h.appendChild(s); document.getElementById('wrapper').appendChild(h);"
                      "s.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true})); 1");
    EXPECT_EQ(evaluate(*window, "Vantry.document.contextMenuHeadingId()").toString(), "");
}

TEST(PreviewLinks, BacklinksMatchWholeNamesAndReachThePage) {
    const QVariantMap data = {
        {"sub/notes.md", QVariantList{QVariantMap{{"file", "a.md"}, {"linkText", "notes"}, {"targetFile", "sub/notes.md"}}}},
        {"mynotes.md", QVariantList{QVariantMap{{"file", "b.md"}, {"linkText", "mynotes"}, {"targetFile", "mynotes.md"}}}},
    };
    EXPECT_EQ(VTBacklinks::recordsForPath(data, "/d/sub/notes.md").size(), 1);
    EXPECT_EQ(VTBacklinks::recordsForPath(data, "/d/notes.md").value(0).toMap().value("file"), "a.md");
    EXPECT_TRUE(VTBacklinks::recordsForPath(data, "/d/tes.md").isEmpty());

    const QString folder = scratchDir();
    const QString target = writeFile(folder + "/target.md", "# Target\n");
    writeFile(folder + "/one.md", "See [[target]].\n");
    writeFile(folder + "/two.md", "Also [[target]] here.\n");
    // The folder is readable: no access prompt.
    struct Granted : VTNSString::VTWikiLinkFolderAccess {
        QUrl URLByEnsuringAccessToDirectoryAtPath(const QString& path, bool) override {
            return QUrl::fromLocalFile(path);
        }
        void stopAccessForURL(const QUrl&) override {}
    };
    VTNSString::setWikiLinkFolderAccess(std::make_shared<Granted>());
    defaults().setBool(true, "convertWikiLinks");
    VTPreviewWindow* window = openFile(target, "Target");
    ASSERT_TRUE(window);
    VTBacklinks::updateBacklinksData(*window->document());
    ASSERT_TRUE(waitUntil([&] { return evaluate(*window, "document.querySelectorAll('#vt-backlinks li').length").toInt() == 2; }, 60s));
    EXPECT_FALSE(VTBacklinks::getBacklinks(*window->document()).isNull());
    defaults().setBool(false, "convertWikiLinks");
    VTBacklinks::updateBacklinksData(*window->document());
    EXPECT_FALSE(VTBacklinks::backlinksData(*window->document()).has_value());
}

// Wiki links as the page paints them: a link to a file with blanks in its name is a working
// link (not the literal Markdown), and a missing target is marked and creates its file when
// the user clicks it and agrees.
TEST(PreviewLinks, WikiLinksToNamesWithBlanksWorkAndAMissingOneCreatesItsFile) {
    const QString folder = scratchDir();
    writeFile(folder + "/Target Note.md", "# Target\n");
    const QString doc = writeFile(folder + "/notes.md", "# Notes\n\nSee [[Target Note]] and [[Missing Note]].\n");
    struct Granted : VTNSString::VTWikiLinkFolderAccess {
        QUrl URLByEnsuringAccessToDirectoryAtPath(const QString& path, bool) override {
            return QUrl::fromLocalFile(path);
        }
        void stopAccessForURL(const QUrl&) override {}
    };
    VTNSString::setWikiLinkFolderAccess(std::make_shared<Granted>());
    defaults().setBool(true, "convertWikiLinks");
    auto prompter = std::make_shared<FakePrompter>();
    VTSetSharedAccessPrompter(prompter);
    Desktop desktop;
    VTPreviewWindow* window = openFile(doc, "See");
    ASSERT_TRUE(window);
    const QString text = evaluate(*window, "document.body.innerText").toString();
    EXPECT_FALSE(text.contains("](")) << text.toStdString();
    EXPECT_EQ(evaluate(*window, "(function(){var a=[].find.call(document.querySelectorAll('#wrapper a'),"
                                "function(a){return a.textContent==='Target Note';});"
                                "return a?decodeURIComponent(new URL(a.href).pathname):'';})()")
                  .toString(),
              folder + "/Target Note.md");
    // The missing one is marked as such, and looks clickable.
    EXPECT_EQ(evaluate(*window, "(function(){var s=document.querySelector('span.vtmissingfile');"
                                "return s?getComputedStyle(s).cursor+'|'+s.textContent:'';})()")
                  .toString(),
              "pointer|Missing Note");
    EXPECT_NE(evaluate(*window, "getComputedStyle(document.querySelector('span.vtmissingfile')).color").toString(),
              evaluate(*window, "getComputedStyle(document.querySelector('#wrapper p')).color").toString());
    ASSERT_TRUE(previewtest::clickElement(*window, "span.vtmissingfile"));
    ASSERT_TRUE(waitUntil([&] { return !desktop.created.isEmpty(); }, 10s));
    ASSERT_EQ(prompter->alerts.size(), 1);
    EXPECT_EQ(prompter->alerts[0].messageText, "Create New File");
    EXPECT_EQ(desktop.created, QList<QUrl>{QUrl::fromLocalFile(folder + "/Missing Note.md")});
    defaults().setBool(false, "convertWikiLinks");
    VTSetSharedAccessPrompter(nullptr);
    VTNSString::setWikiLinkFolderAccess(nullptr);
}
