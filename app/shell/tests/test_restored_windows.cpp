// Windows of the last session, as a writer meets them after Quit and a new start: a real
// preview window is read down a long text, the application quits as it does, and the next
// launch's restoration reopens it scrolled to the same place, showing the same page a fresh
// open shows.
#include <QApplication>
#include <QFile>
#include <QPointer>
#include <gtest/gtest.h>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTApplicationState.h"
#include "app/preview/VTPageBridge.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/preview/VTStylePopupButton.h"
#include "app/processing/ProcessorChoice.h"
#include "app/shell/tests/ShellTestSupport.h"
#include "app/document/VTPageReadiness.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/PropertyList.h"
#include "platform/ui/WebSchemes.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewSync.h"
#include "tests/support/TimeBounds.h"
#include "app/preview/VTDocumentPreviewStyle.h"
#include "app/styles/VTStyleManager.h"
#include "app/styles/VTStyleServices.h"
#include <QTest>

using namespace shelltest;
using namespace std::chrono_literals;

namespace {

const bool g_schemes = [] {
    platform::registerWebSchemes();
    return true;
}();

QVariant evaluate(VTPreviewWindow& window, const QString& script) {
    return platform::runJavaScriptSync(window.webView(), script, 60s).value_or(QVariant());
}

// What a reader sees of the page: the document's part (without first-change markers), the
// task boxes, footnote marks, coloured code, and the window's style picker.
QString pageSnapshot(VTPreviewWindow& window) {
    const QString page =
        evaluate(window,
                 "(function(){if(typeof Vantry==='undefined')return 'no page script';"
                 "var w=document.getElementById('wrapper');if(!w)return 'no wrapper';"
                 "var d=document.createElement('div');d.innerHTML=Vantry.document.getHTML();"
                 "d.querySelectorAll('ins.diff-marker').forEach(function(m){m.remove();});"
                 "return JSON.stringify({body:d.innerHTML,"
                 "boxes:w.querySelectorAll('input[type=checkbox]').length,"
                 "footnoteMarks:Array.prototype.map.call(w.querySelectorAll('a.footnote'),"
                 "function(a){return a.textContent;}).join(','),"
                 "colouredCode:w.querySelectorAll('code.hljs [class^=hljs-]').length>0});})()")
            .toString();
    return page + " picker:" + (window.stylePopup() && window.stylePopup()->isVisibleTo(&window) ? "shown" : "hidden");
}

QList<VTPreviewWindow*> previewWindows() {
    QList<VTPreviewWindow*> list;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<VTPreviewWindow*>(w); window && !window->isHidden()) list << window;
    return list;
}

// The page's script errors naming the page script, from the moment a window appears.
struct ScriptErrors {
    QStringList lines;
    QList<QPointer<VTPreviewWindow>> watched;
    void watchNewWindows() {
        for (VTPreviewWindow* window : previewWindows()) {
            if (watched.contains(window)) continue;
            watched << window;
            QObject::connect(window->webView(), &platform::WebView::consoleMessage, window,
                             [this](int, const QString& message, int, const QString&) {
                                 if (message.contains("Vantry is not defined")) lines << message;
                             });
        }
    }
};

// The window of the only document, once its page is in and settled (the same snapshot twice).
VTPreviewWindow* settledWindow(ScriptErrors& errors) {
    VTPreviewWindow* window = nullptr;
    const bool loaded = testsupport::waitUntil([&] {
        errors.watchNewWindows();
        const QList<VTPreviewWindow*> windows = previewWindows();
        window = windows.size() == 1 ? windows.first() : nullptr;
        return window && window->document() &&
               VTPageReadiness::of(*window->document()).previewContentLoaded() &&
               !pageSnapshot(*window).startsWith("no ");
    }, 60s);
    if (!loaded) return nullptr;
    QString shot = pageSnapshot(*window);
    testsupport::waitUntil([&] {
        const QString again = pageSnapshot(*window);
        const bool same = again == shot;
        shot = again;
        return same;
    }, testsupport::kEndsWithin);
    return window;
}

double scrollY(VTPreviewWindow& window) {
    return evaluate(window, "window.scrollY").toDouble();
}

class RestoredWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(g_schemes);
        freshRuntimeDir();
        prompter = std::make_shared<ScriptedPrompter>();
        VTSetSharedAccessPrompter(prompter);
        MultiMarkdown::VTInstallProcessorServices();
        platform::UserDefaults::standardUserDefaults().setBool(false, "showQuickOverviewOnLaunch");
        registeredBeforeLaunch = platform::UserDefaults::standardUserDefaults().registrationDomain();
    }
    void TearDown() override {
        for (VTPreviewWindow* w : previewWindows()) w->close();
        controller.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        VTSetSharedAccessPrompter(nullptr);
    }
    // A launch as main() makes it: the real documents, the files of the command line.
    AppController& launch(const QStringList& paths, AppServices services = {}) {
        controller = std::make_unique<AppController>(nullptr, std::move(services));
        controller->setLaunchArguments(paths, {});
        controller->launch();
        return *controller;
    }
    // Quit as the application does: the session saved while the windows are there, then the
    // toolkit closes them and the controller ends the run.
    void quit() {
        controller->prepareForQuit();
        QList<QPointer<VTPreviewWindow>> closing;
        for (VTPreviewWindow* w : previewWindows()) closing << w;
        for (const auto& w : closing) w->close();
        testsupport::waitUntil([&] {
            for (const auto& w : closing)
                if (w) return false;
            return true;
        }, 10s);
        controller->terminate();
        controller.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The next start is a new process: nothing registered yet, the user's settings kept.
        VTSetApplicationTerminating(false);
        platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
        platform::UserDefaults::State next = d.state();
        next.registration = registeredBeforeLaunch;
        d.restoreState(next);
    }

    std::shared_ptr<ScriptedPrompter> prompter;
    std::unique_ptr<AppController> controller;
    QVariantMap registeredBeforeLaunch;
};

}  // namespace

TEST_F(RestoredWindows, OpenScrolledWhereTheReaderLeftThemShowingWhatAFreshOpenShows) {
    QByteArray text = "# Long read\n\n- [ ] Open task\n- [x] Done task\n\nA claim[^note].\n\n"
                      "```cpp\nint main() { return 0; }\n```\n\n";
    for (int i = 0; i < 400; ++i)
        text += "Paragraph " + QByteArray::number(i) + " of a long text that a writer reads down.\n\n";
    text += "[^note]: The footnote.\n";
    const QString path = testsupport::writeFile(testsupport::scratchDir("restore") + "/long.md", text);

    QFile::remove(AppController::sessionFilePath());
    ScriptErrors freshErrors;
    launch({path});
    VTPreviewWindow* fresh = settledWindow(freshErrors);
    ASSERT_TRUE(fresh);
    const QString freshPage = pageSnapshot(*fresh);
    EXPECT_TRUE(freshPage.contains("\"boxes\":2")) << freshPage.toStdString();
    EXPECT_TRUE(freshPage.contains("\"footnoteMarks\":\"[1]\"")) << freshPage.toStdString();
    EXPECT_TRUE(freshPage.contains("\"colouredCode\":true")) << freshPage.toStdString();
    EXPECT_TRUE(freshPage.endsWith("picker:shown")) << freshPage.toStdString();
    const double line =
        evaluate(*fresh, "parseFloat(getComputedStyle(document.querySelector('#wrapper p')).lineHeight)||"
                         "document.querySelector('#wrapper p').getBoundingClientRect().height")
            .toDouble();
    ASSERT_GT(line, 0);

    const auto savedY = [] {
        const VTResult<QVariant> saved = platform::PropertyList::readFile(AppController::sessionFilePath());
        const QVariantList entries = saved ? saved.value->toMap().value("documents").toList() : QVariantList();
        return entries.size() == 1 ? entries[0].toMap().value("scrollPosition").toMap().value("y").toDouble() : -1.0;
    };
    ASSERT_TRUE(testsupport::waitUntil([&] { return savedY() == 0; }, testsupport::kEndsWithin)) << savedY();  // the open's own save

    // The reader scrolls down; the page reports where it is.
    evaluate(*fresh, "window.scrollTo(0, 4000); true");
    const double readAt = scrollY(*fresh);
    ASSERT_GT(readAt, 1000);
    ASSERT_TRUE(testsupport::waitUntil([&] { return fresh->bridge()->pageState().scrollY == readAt; }, 10s));
    // The saved session follows the reader (a crash still finds the place), and the quit
    // writes it again.
    EXPECT_TRUE(testsupport::waitUntil([&] { return savedY() == readAt; }, testsupport::kEndsWithin)) << savedY();
    QFile::remove(AppController::sessionFilePath());
    quit();
    EXPECT_EQ(savedY(), readAt);

    ScriptErrors restoredErrors;
    bool restorationDone = false;
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        AppController::kRestorationFinishedNotification,
        [&](const platform::Notification&) { restorationDone = true; });
    launch({});
    VTPreviewWindow* restored = settledWindow(restoredErrors);
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_TRUE(restored);
    EXPECT_TRUE(restorationDone);
    EXPECT_EQ(restored->document()->fileURL(), QUrl::fromLocalFile(path));
    testsupport::waitUntil([&] { return std::abs(scrollY(*restored) - readAt) <= line; }, testsupport::kEndsWithin);
    EXPECT_NEAR(scrollY(*restored), readAt, line);
    EXPECT_EQ(pageSnapshot(*restored).toStdString(), freshPage.toStdString());
    EXPECT_EQ(restoredErrors.lines, freshErrors.lines);
    EXPECT_TRUE(restoredErrors.lines.isEmpty()) << restoredErrors.lines.join('\n').toStdString();

    // Read further and quit again: the second session keeps the new place, not the first.
    evaluate(*restored, "window.scrollTo(0, 1500); true");
    const double second = scrollY(*restored);
    ASSERT_TRUE(testsupport::waitUntil([&] { return restored->bridge()->pageState().scrollY == second; }, 10s));
    quit();
    launch({});
    ScriptErrors againErrors;
    VTPreviewWindow* again = settledWindow(againErrors);
    ASSERT_TRUE(again);
    testsupport::waitUntil([&] { return std::abs(scrollY(*again) - second) <= line; }, testsupport::kEndsWithin);
    EXPECT_NEAR(scrollY(*again), second, line);
}

// A damaged place in the saved session opens the window at the top, its page whole.
TEST_F(RestoredWindows, ADamagedPlaceOpensAtTheTop) {
    QByteArray text = "# Long read\n\n";
    for (int i = 0; i < 200; ++i) text += "Paragraph " + QByteArray::number(i) + ".\n\n";
    const QString path = testsupport::writeFile(testsupport::scratchDir("damaged") + "/long.md", text);
    const QList<std::pair<const char*, QVariant>> cases = {
        {"words for numbers", QVariantMap{{"x", "left"}, {"y", "down"}}},
        {"above the top", QVariantMap{{"x", -20}, {"y", -300}}},
        {"not a point", QStringLiteral("4000")},
        {"a list", QVariantList{0, 4000}},
    };
    for (const auto& [name, place] : cases) {
        const QVariantMap entry{{"path", path}, {"frame", QVariantMap{{"x", 40}, {"y", 40}, {"width", 700}, {"height", 500}}},
                                {"scrollPosition", place}};
        ASSERT_FALSE(platform::PropertyList::writeFile(
            AppController::sessionFilePath(),
            QVariantMap{{"version", 1}, {"documents", QVariantList{entry}}, {"tabGroups", QVariantList{}}}))
            << name;
        launch({});
        ScriptErrors errors;
        VTPreviewWindow* window = settledWindow(errors);
        ASSERT_TRUE(window) << name;
        EXPECT_EQ(scrollY(*window), 0) << name;
        EXPECT_TRUE(pageSnapshot(*window).contains("Paragraph 199.")) << name;
        quit();
    }
}

// View > Reload Preview, chosen from the main menu of a launched application, makes the page
// anew (a short text and one large enough to be served by its start) and keeps the reader where
// they were.
TEST_F(RestoredWindows, ReloadPreviewFromTheViewMenuMakesThePageAnewWhereTheReaderWas) {
    for (const int paragraphs : {400, 30000}) {
        SCOPED_TRACE(paragraphs);
        QByteArray text = "# Long read\n\n";
        for (int i = 0; i < paragraphs; ++i)
            text += "Paragraph " + QByteArray::number(i) + " of a long text that a writer reads down.\n\n";
        const QString path = testsupport::writeFile(testsupport::scratchDir("reload") + "/long.md", text);
        QFile::remove(AppController::sessionFilePath());
        ScriptErrors errors;
        AppController& c = launch({path});
        VTPreviewWindow* window = settledWindow(errors);
        ASSERT_TRUE(window);
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return pageSnapshot(*window).contains("Paragraph " + QString::number(paragraphs - 1) + " "); },
            60s));
        evaluate(*window, "window.scrollTo(0, 20000); true");
        const double readAt = scrollY(*window);
        ASSERT_GT(readAt, 1000);
        ASSERT_TRUE(testsupport::waitUntil([&] { return window->bridge()->pageState().scrollY == readAt; }, 10s));
        evaluate(*window, "window.vtOldPage = true");

        window->show();
        window->activateWindow();
        ASSERT_TRUE(testsupport::waitUntil([&] { return QApplication::activeWindow() == window; }, 10s));
        QAction* reload = c.mainMenuItemWithAction("refreshPreview:");
        ASSERT_TRUE(reload);
        EXPECT_EQ(reload->text(), QStringLiteral("Reload Preview"));
        ASSERT_TRUE(c.validateMenuItem(reload));
        reload->trigger();

        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                return evaluate(*window, "window.vtOldPage !== true && !!document.getElementById('wrapper')").toBool();
            },
            60s));
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return VTPageReadiness::of(*window->document()).previewContentLoaded(); }, 60s));
        EXPECT_TRUE(testsupport::waitUntil([&] { return std::abs(scrollY(*window) - readAt) < 50; }, 20s))
            << scrollY(*window) << " vs " << readAt;
        EXPECT_TRUE(errors.lines.isEmpty()) << errors.lines.join('\n').toStdString();
        quit();
    }
}

// A writer's Ctrl+number picks the style of that number in the front window: the style pop-up
// of the window lists the same keys, and it must not make the press ambiguous.
TEST_F(RestoredWindows, CtrlNumberChoosesTheStyleInTheFrontWindow) {
    platform::UserDefaults::standardUserDefaults().setBool(true, "useCommandNumberForStyles");
    const QString path = testsupport::writeFile(testsupport::scratchDir("keys") + "/keys.md", "# Keys\n\nText.\n");
    QFile::remove(AppController::sessionFilePath());
    ScriptErrors errors;
    AppServices services;  // the Style menu as the application fills it
    VTFillStyleAppServices(services);
    launch({path}, std::move(services));
    VTPreviewWindow* window = settledWindow(errors);
    ASSERT_TRUE(window);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(testsupport::waitUntil([&] { return QApplication::activeWindow() == window; }, 10s));

    const QList<VTStyleEntry> enabled = VTStyleManager::sharedManager().enabledEntries();
    ASSERT_GE(enabled.size(), 3);
    VTDocumentPreviewStyle& style = VTDocumentPreviewStyle::of(*window->document());
    for (int number : {2, 3, 1}) {
        const qint64 wanted = VTStyleManager::sharedManager().indexForEntryWithIdentifier(
            enabled[number - 1].identifier());
        QTest::keyClick(window, Qt::Key(Qt::Key_0 + number), Qt::ControlModifier);
        EXPECT_TRUE(testsupport::waitUntil([&] { return style.selectedPreviewStyleTag() == wanted; }, 10s))
            << "Ctrl+" << number << " left the style at " << style.selectedPreviewStyleTag();
    }
    quit();
}

// A document with maths reopens where its reader left it, as one without: the typeset formulas
// change the page's height after the place is restored, and must not move the reader.
TEST_F(RestoredWindows, ADocumentWithMathsReopensWhereTheReaderLeftIt) {
  for (const char* engine : {"includeMathJax", "includeKatex"}) {
    SCOPED_TRACE(engine);
    platform::UserDefaults::standardUserDefaults().setBool(true, QString::fromLatin1(engine));
    QByteArray text = "# Maths\n\n";
    for (int i = 0; i < 150; ++i)
        text += "Paragraph " + QByteArray::number(i) + " with $x^" + QByteArray::number(i) +
                "$ inline and a display formula:\n\n$$\\int_0^" + QByteArray::number(i) +
                " f(t)\\,dt = \\frac{a}{b}$$\n\n";
    const QString path = testsupport::writeFile(testsupport::scratchDir(engine) + "/maths.md", text);
    QFile::remove(AppController::sessionFilePath());
    ScriptErrors errors;
    launch({path});
    VTPreviewWindow* fresh = settledWindow(errors);
    ASSERT_TRUE(fresh);
    evaluate(*fresh, "window.scrollTo(0, 6000); true");
    const double readAt = scrollY(*fresh);
    ASSERT_GT(readAt, 1000);
    ASSERT_TRUE(testsupport::waitUntil([&] { return fresh->bridge()->pageState().scrollY == readAt; }, 10s));
    quit();

    launch({});
    VTPreviewWindow* restored = settledWindow(errors);
    ASSERT_TRUE(restored);
    testsupport::waitUntil([&] { return std::abs(scrollY(*restored) - readAt) < 60; }, testsupport::kEndsWithin);
    EXPECT_NEAR(scrollY(*restored), readAt, 60);
    // The formulas were typeset, so the place held through their layout.
    EXPECT_TRUE(evaluate(*restored, "document.querySelectorAll('mjx-container, .katex').length > 100").toBool());
    quit();
    platform::UserDefaults::standardUserDefaults().removeObjectForKey(QString::fromLatin1(engine));
  }
}
