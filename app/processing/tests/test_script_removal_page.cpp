// Script removal judged by a real headless web view: every hostile snippet below runs its
// payload when the page shows it as it came, and none runs once scripts are removed, while the
// text around it stays on the page.
#include <gtest/gtest.h>

#include <QObject>

#include "app/processing/HTMLCleanup.h"
#include "tests/support/QtPrinters.h"
#include "platform/ui/WebView.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

namespace {

struct Shown {
    bool settled = false;
    bool payloadRan = false;
    QString text;  // the page's visible text
};

// Shows the body in a page whose own script reports, once every image, frame and style of
// the page has loaded or failed (the load event waits for them, and their handlers run before
// it), whether a payload set window.__pwned.
Shown show(const QString& body) {
    platform::WebView view;
    view.resize(400, 300);
    const QString page =
        "<html><head><script>window.__pwned = 0; addEventListener('load', function () {"
        " setTimeout(function () { document.title = 'settled:' + window.__pwned; }, 0); });"
        "</script></head><body><div id=\"wrapper\">" +
        body + "</div></body></html>";
    view.loadHtml(page, QUrl::fromLocalFile(testsupport::scratchDir("page") + "/"));
    Shown shown;
    shown.settled = testsupport::waitUntil([&] { return view.title().startsWith("settled:"); },
                                           testsupport::kEndsWithin);
    shown.payloadRan = view.title() == "settled:1";
    bool done = false;
    view.runJavaScript("document.body.innerText", [&](const QVariant& v) {
        shown.text = v.toString();
        done = true;
    });
    testsupport::waitUntil([&] { return done; }, std::chrono::seconds(10));
    return shown;
}

}  // namespace

TEST(ScriptRemovalInAPage, NoPayloadRunsAndTheTextStays) {
    const struct {
        const char* payload;
        bool keepsWhatFollows;  // false: the snippet swallows the rest of the text
    } cases[] = {
        // An HTML5 parser ends this comment at "<!-->"; a parser that keeps it whole misses
        // the image.
        {"<!--><img src=x onerror=__pwned=1>-->", true},
        // noscript holds text to a browser with scripts on, markup to a parser without them.
        {"<noscript><p title=\"</noscript><img src=x onerror=__pwned=1>\"></noscript>", false},
        {"<noscript><!--</noscript><img src=x onerror=__pwned=1>--></noscript>", false},
        {"<svg><style><img src=x onerror=__pwned=1></style></svg>", true},
        {"<svg onload=__pwned=1>", true},
        {"<svg><animate onbegin=__pwned=1 attributeName=x dur=1s>", true},
        {"<details open ontoggle=__pwned=1>", true},
        {"<script>__pwned=1</script>", true},
        {"<iframe srcdoc=\"<script>parent.__pwned=1</script>\"></iframe>", true},
        {"<video><source onerror=__pwned=1></video>", true},
        {"<style onload=__pwned=1></style>", true},
        {"<link rel=stylesheet href=x onerror=__pwned=1>", true},
        {"<IMG SRC=x ONERROR=\"__pwned=1\"", false},
    };
    for (const auto& c : cases) {
        const char* payload = c.payload;
        const QString hostile = QStringLiteral("<p>before</p>%1<p>after</p>").arg(payload);
        const Shown raw = show(hostile);
        ASSERT_TRUE(raw.settled) << payload;
        EXPECT_TRUE(raw.payloadRan) << "the payload does not run as it came: " << payload;

        const QString stripped = VTNSString::stripScripts(hostile);
        const Shown clean = show(stripped);
        ASSERT_TRUE(clean.settled) << payload;
        EXPECT_FALSE(clean.payloadRan) << payload << " -> " << stripped.toStdString();
        EXPECT_TRUE(clean.text.contains("before")) << payload;
        if (c.keepsWhatFollows) {
            EXPECT_TRUE(clean.text.contains("after")) << payload;
        }
    }
}

TEST(ScriptRemovalInAPage, AddressesThatRunScriptGoWhereverTheyStand) {
    const struct {
        const char* html;
        const char* gone;
    } cases[] = {
        {"<a href=\"javascript:__pwned=1\">x</a>", "javascript"},
        {"<svg><a><animate attributeName=href values=\"#;javascript:__pwned=1\"/></a></svg>", "javascript"},
        {"<form action=\"  java&#x09;script:1\"><button formaction=\"vbscript:1\">b</button></form>", "script:"},
        {"<svg><use href=\"data:image/svg+xml,%3Csvg/%3E#x\"/></svg>", "data:"},
        {"<meta http-equiv=\"refresh\" content=\"0;url=javascript:1\">", "refresh"},
        {"<base href=\"https://elsewhere.example/\">", "elsewhere"},
        {"<object data=\"data:text/html,x\"></object><embed src=\"x\">", "data"},
        {"<xmp></xmp><style>/*</style><img src=x onerror=1>*/</style>", "onerror"},
    };
    for (const auto& c : cases) {
        const QString out = VTNSString::stripScripts(QString::fromUtf8(c.html));
        EXPECT_FALSE(out.contains(c.gone, Qt::CaseInsensitive)) << c.html << " -> " << out.toStdString();
    }
    // What is only text stays text, and an image of its own page stays.
    EXPECT_EQ(VTNSString::stripScripts("<p>see javascript: URLs</p><svg><use href=\"#dot\"/></svg>"),
              "<p>see javascript: URLs</p><svg><use href=\"#dot\"></use></svg>");
}
