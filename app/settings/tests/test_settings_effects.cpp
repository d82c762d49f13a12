// Settings of the reading tools, chosen in their Settings row, change what a real preview shows.
#include <gtest/gtest.h>

#include <QCheckBox>

#include "app/document/MarkdownDocument.h"
#include "app/pdf/VTPDFPostProcessor.h"
#include "app/pdf/tests/PDFTestSupport.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/processing/ProcessorChoice.h"
#include "app/reading/VTReadingTools.h"
#include "app/settings/VTSettingsCatalog.h"
#include "app/settings/VTSettingsRowView.h"
#include "app/document/VTPageReadiness.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/tests/LoopbackHTTPServer.h"
#include "platform/ui/WebSchemes.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewSync.h"
#include "tests/support/TestPictures.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;

namespace {

const bool g_effectSchemes = [] {
    platform::registerWebSchemes();
    return true;
}();

// Ticks or clears the key's check box as its row in the Settings window does.
bool chooseInSettingsRow(const QString& key, bool on) {
    for (const VTSettingsSection& section : settingsCatalog())
        for (const VTSettingsSubsection& card : section.subsections)
            for (const VTSettingItem& item : card.items) {
                if (item.kind.storedKey() != key) continue;
                VTSettingsRowView row(item, section.id, card.id);
                row.refresh();  // as a shown card does
                auto* box = qobject_cast<QCheckBox*>(row.controlView());
                if (!box && row.controlView()) box = row.controlView()->findChild<QCheckBox*>();
                if (!box) return false;
                if (box->isChecked() != on) box->click();
                return platform::UserDefaults::standardUserDefaults().boolForKey(key) == on;
            }
    return false;
}

// Puts the key back as the sandbox had it.
struct RestoredSetting {
    QString key;
    QVariant was;
    explicit RestoredSetting(QString k)
        : key(std::move(k)), was(platform::UserDefaults::standardUserDefaults().objectForKey(key)) {}
    ~RestoredSetting() {
        auto& defaults = platform::UserDefaults::standardUserDefaults();
        if (was.isValid()) defaults.setObject(was, key);
        else defaults.removeObjectForKey(key);
    }
};

QVariant evaluateIn(platform::WebView* view, const QString& script) {
    return platform::runJavaScriptSync(view, script, 60s).value_or(QVariant());
}

// A preview window of `text`, its page loaded and its script ready.
VTPreviewWindow* openPreview(const QString& name, const QByteArray& text) {
    MultiMarkdown::VTInstallProcessorServices();
    VTPreviewWindow* window =
        VTPreviewWindow::open(testsupport::writeFile(testsupport::scratchDir() + u'/' + name, text));
    if (!window) return nullptr;
    window->resize(800, 600);
    window->show();
    const bool ready = testsupport::waitUntil(
        [&] {
            return window->document() &&
                   VTPageReadiness::of(*window->document()).previewContentLoaded() &&
                   evaluateIn(window->webView(),
                              "typeof Vantry!=='undefined'&&!!Vantry.highlights&&"
                              "!!document.getElementById('wrapper')")
                       .toBool();
        },
        60s);
    return ready ? window : nullptr;
}

}  // namespace

// A reading highlight shows outside reading mode only while the setting is on; reading mode
// shows it either way.
TEST(SettingsEffects, ReadingHighlightsShowWhenIdleOnlyWhenAsked) {
    ASSERT_TRUE(g_effectSchemes);
    RestoredSetting restore(QStringLiteral("showReadingHighlightsWhenIdle"));
    VTPreviewWindow* window = openPreview("highlights.md", "Alpha beta gamma delta.\n\nAnother paragraph.\n");
    ASSERT_TRUE(window);
    platform::WebView* view = window->webView();
    ASSERT_FALSE(evaluateIn(view, "Vantry.highlights.highlight('beta gamma')").toString().isEmpty());
    const QString painted = QStringLiteral(
        "(function(){var m=document.querySelector('mark.vt-reading-highlight');"
        "return !!m&&getComputedStyle(m).backgroundColor!=='rgba(0, 0, 0, 0)';})()");
    struct Case {
        bool setting, readingMode, shown;
    } cases[] = {{true, false, true}, {false, false, false}, {false, true, true}, {true, true, true}};
    VTReadingTools* tools = VTReadingTools::forDocument(window->document());
    bool reading = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "setting " << c.setting << ", reading mode " << c.readingMode);
        ASSERT_TRUE(chooseInSettingsRow(QStringLiteral("showReadingHighlightsWhenIdle"), c.setting));
        if (reading != c.readingMode) {
            tools->performCommand(QStringLiteral("toggleReadingMode:"));
            ASSERT_TRUE(testsupport::waitUntil(
                [&] { return evaluateIn(view, "Vantry.readingmode.active()").toBool() == c.readingMode; }, 60s));
            reading = c.readingMode;
        }
        EXPECT_TRUE(testsupport::waitUntil([&] { return evaluateIn(view, painted).toBool() == c.shown; }, 60s));
    }
    window->close();
}

// Speed reading starts with the first word of the document, or, when asked, with the first
// paragraph in view.
TEST(SettingsEffects, SpeedReadingStartsAtTheScrollPositionWhenAsked) {
    ASSERT_TRUE(g_effectSchemes);
    RestoredSetting restore(QStringLiteral("syncSpeedReadWithScrollPosition"));
    QByteArray text;
    for (int i = 1; i <= 80; ++i)
        text += "Para" + QByteArray::number(i) + " words that follow it on its line.\n\n";
    struct Case {
        bool setting;
        const char* firstWord;
    } cases[] = {{false, "Para1"}, {true, "Para40"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "setting " << c.setting);
        ASSERT_TRUE(chooseInSettingsRow(QStringLiteral("syncSpeedReadWithScrollPosition"), c.setting));
        VTPreviewWindow* window = openPreview(QStringLiteral("speed%1.md").arg(c.setting), text);
        ASSERT_TRUE(window);
        platform::WebView* view = window->webView();
        // The fortieth paragraph at the top of the view; the overlay's first word noted as it
        // appears (the words then move on by themselves).
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                return evaluateIn(view, "(function(){var p=document.querySelectorAll('#wrapper p')[39];"
                                        "if(!p)return false;window.scrollTo(0,p.getBoundingClientRect().top+"
                                        "window.scrollY);return Math.abs(p.getBoundingClientRect().top)<2;})()")
                    .toBool();
            },
            60s));
        evaluateIn(view, "window.vtFirstSpeedWord='';new MutationObserver(function(){var b=document."
                         "getElementById('vt-speedread');if(b&&!window.vtFirstSpeedWord)window.vtFirstSpeedWord="
                         "b.textContent;}).observe(document.body,{childList:true,subtree:true});true");
        VTReadingTools::forDocument(window->document())->performCommand(QStringLiteral("toggleSpeedRead:"));
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return !evaluateIn(view, "window.vtFirstSpeedWord").toString().isEmpty(); }, 60s));
        EXPECT_EQ(evaluateIn(view, "window.vtFirstSpeedWord").toString(), c.firstWord);
        window->close();
    }
}

// With footnotes at the page bottom, each note prints at the foot of the page that refers to
// it; without, the notes stay together where the document puts them, after its text.
TEST(SettingsEffects, FootnotesPrintAtTheFootOfTheirPageWhenAsked) {
    RestoredSetting restore(QStringLiteral("footnotesAtPageBottom"));
    QString body = QStringLiteral("<p>Opening text with a note<a href=\"#fn:1\" id=\"fnref:1\" "
                                  "class=\"footnote\">[1]</a>.</p>");
    for (int i = 1; i <= 70; ++i)
        body += QStringLiteral("<p>Filler paragraph %1 with words enough to wrap once at the end of its "
                               "line on the printed page.</p>")
                    .arg(i);
    body += QStringLiteral("<p>Closing text with a note<a href=\"#fn:2\" id=\"fnref:2\" class=\"footnote\">[2]</a>."
                           "</p><div class=\"footnotes\"><hr /><ol><li id=\"fn:1\"><p>First note text.</p></li>"
                           "<li id=\"fn:2\"><p>Second note text.</p></li></ol></div>");
    struct Case {
        bool setting;
        bool atTheirPages;
    } cases[] = {{false, false}, {true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "setting " << c.setting);
        ASSERT_TRUE(chooseInSettingsRow(QStringLiteral("footnotesAtPageBottom"), c.setting));
        HTMLToPDFGenerator generator;
        generator.setBounds(pdftest::testBounds());
        const pdftest::GenerationRun run =
            pdftest::generate(generator, pdftest::printPage(body), QSizeF(595.28, 841.89), VTPDFMargins{36, 36, 36, 36}, "Notes");
        ASSERT_FALSE(run.pdf.isEmpty()) << run.error.message.toStdString();
        const QString path = pdftest::save(run.pdf, QStringLiteral("notes%1.pdf").arg(c.setting));
        const int pages = VTPDFPageCount(run.pdf);
        ASSERT_GE(pages, 3);
        auto pageOf = [&](const QString& text) {
            for (int p = 1; p <= pages; ++p)
                if (pdftest::pageText(path, p).contains(text)) return p;
            return 0;
        };
        const int opening = pageOf("Opening text"), closing = pageOf("Closing text");
        const int first = pageOf("First note text"), second = pageOf("Second note text");
        EXPECT_EQ(opening, 1);
        EXPECT_GT(closing, 1);
        if (c.atTheirPages) {
            EXPECT_EQ(first, opening);
            EXPECT_EQ(second, closing);
        } else {
            EXPECT_GE(first, closing);
            EXPECT_EQ(second, first);
        }
        // Each note printed once, below the text of its page.
        const QString all = pdftest::tool("pdftotext", {path, "-"});
        EXPECT_EQ(all.count("First note text"), 1);
        if (c.atTheirPages) {
            const QString one = pdftest::pageText(path, 1);
            EXPECT_GT(one.indexOf("First note text"), one.lastIndexOf("Filler paragraph"));
        }
    }
}

// A remote picture that its server lets be kept for an hour, and then changes: with
// "cacheRemoteImages" off each render that loads the page (Reload Preview, opening) fetches it
// again and the page shows the server's new picture; on, the kept picture serves every render.
// A save that updates the page in place keeps the pictures the page shows.
TEST(SettingsEffects, RemotePicturesAreFetchedAgainForEachRenderUnlessKept) {
    testsupport::LoopbackHTTPServer server;
    // A slow picture comes whole after a while, the page waiting for it in between.
    const auto serve = [&](const QByteArray& path, int width, bool slow = false) {
        testsupport::LoopbackHTTPServer::Route route;
        if (slow) {
            route.kind = testsupport::LoopbackHTTPServer::Route::Kind::Trickle;
            route.intervalMs = 2000;
        }
        route.body = testsupport::pngBytes(width, 3, Qt::darkGreen);
        route.head = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nCache-Control: public, max-age=3600\r\n"
                     "Content-Length: " + QByteArray::number(route.body.size()) + "\r\nConnection: close";
        server.route(path, route);
    };
    RestoredSetting kept(QStringLiteral("cacheRemoteImages"));
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "fetched again");
        const QByteArray path = keep ? "/kept.png" : "/fresh.png";
        serve(path, 4);
        ASSERT_TRUE(chooseInSettingsRow(QStringLiteral("cacheRemoteImages"), keep));
        const QByteArray text = "# Pictures\n\n![a](" + server.url(path).toUtf8() + ")\n";
        VTPreviewWindow* window = openPreview(keep ? "kept.md" : "fresh.md", text);
        ASSERT_TRUE(window);
        MarkdownDocument& document = *window->document();
        // The width of the picture the page shows (0 while it loads or when it is broken), and
        // whether the page shows the text of the last save.
        const auto shown = [&](const char* words) {
            const QVariantList answer =
                evaluateIn(window->webView(),
                           QStringLiteral("(function(){var i=document.querySelector('#wrapper img');"
                                          "return [i&&i.complete?i.naturalWidth:0,"
                                          "document.getElementById('wrapper').textContent.indexOf('%1')>=0];})()")
                               .arg(QLatin1String(words)))
                    .toList();
            return answer.size() == 2 && answer[1].toBool() ? answer[0].toInt() : -1;
        };
        ASSERT_TRUE(testsupport::waitUntil([&] { return shown("Pictures") == 4; }, 60s));
        int requests = server.requestCount(path);
        ASSERT_GE(requests, 1);
        // Each render is known by what it changes: a save by its words, Reload Preview by a new
        // page (a mark left in the page is gone).
        struct Render {
            const char* what;
            const char* words;
            bool newPage;
            bool slowPicture;
            std::function<void()> run;
        } renders[] = {
            // View > Reload Preview.
            {"Reload Preview", "Pictures", true, false, [&] { document.refreshPreview(nullptr); }},
            // A save, then Reload Preview while the page of the one before still waits for the picture.
            {"Reload Preview during a load", "Bravo line", true, true,
             [&] {
                 testsupport::writeFile(document.originalFileLocation(), text + "\nBravo line.\n");
                 ASSERT_TRUE(testsupport::waitUntil([&] { return shown("Bravo line") >= 0; }, 60s));
                 document.refreshPreview(nullptr);
                 ASSERT_TRUE(testsupport::waitUntil(
                     [&] {
                         return keep ? !evaluateIn(window->webView(), "!!window.vtEarlierPage").toBool()
                                     : server.requestCount(path) > requests;
                     },
                     60s));
                 ASSERT_TRUE(evaluateIn(window->webView(), "window.vtEarlierPage=true").toBool());
                 document.refreshPreview(nullptr);
             }},
        };
        int width = 4;
        for (const Render& render : renders) {
            SCOPED_TRACE(render.what);
            // The server has another picture by now.
            serve(path, ++width, render.slowPicture);
            ASSERT_TRUE(evaluateIn(window->webView(), "window.vtEarlierPage=true").toBool());
            render.run();
            const int expected = keep ? 4 : width;
            EXPECT_TRUE(testsupport::waitUntil(
                [&] {
                    if (render.newPage &&
                        (!VTPageReadiness::of(document).previewContentLoaded() ||
                         !VTPageReadiness::of(document).previewWatchArmedThisLoad() ||
                         evaluateIn(window->webView(), "!!window.vtEarlierPage").toBool()))
                        return false;
                    return shown(render.words) == expected;
                },
                60s))
                << "shows " << shown(render.words);
            if (keep)
                EXPECT_EQ(server.requestCount(path), requests);
            else
                EXPECT_GT(server.requestCount(path), requests);
            requests = server.requestCount(path);
        }
        window->close();
    }
}
