/*
 * Runs the page function that tells math dollars from loose ones inside a real web view and
 * compares the text it leaves behind. The page is loaded once, and each row then replaces the
 * content of its single div, so no row sees the result of another.
 */
#include <gtest/gtest.h>

#include <QUrl>
#include <chrono>

#include "app/export/MarkdownExportController.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewSync.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;

// The page function as the reader's browser runs it.
TEST(LooseDollarMath, RewritesInARealPage) {
    platform::WebView view;
    bool loaded = false;
    // Only the end of loading is noted, not whether it succeeded.
    QObject::connect(&view, &platform::WebView::loadFinished, [&](bool) { loaded = true; });
    view.loadHtml(QStringLiteral("<html><body><div id=\"t\"></div><script>%1</script></body></html>")
                      .arg(MarkdownExportController::looseDollarMathFunction()),
                  QUrl::fromLocalFile(testsupport::scratchDir("page") + "/page.html"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return loaded; }, 60s));

    struct Row {
        const char* html;
        bool escape;
        const char* text;  // the text content afterwards
    };
    // A pair such as $a^2$ becomes \(a^2\), but $x$5 does not, as a digit follows the closing
    // dollar. With escape on, leftover dollars gain a backslash; with it off they stay. Code and
    // finished KaTeX are skipped.
    const Row rows[] = {
        {"It costs $5 and some words and $10 today", true, "It costs \\$5 and some words and \\$10 today"},
        {"It costs $5 and some words and $10 today", false, "It costs $5 and some words and $10 today"},
        {"area $a^2$ here", false, "area \\(a^2\\) here"},
        {"show $$x+y$$ whole", true, "show $$x+y$$ whole"},
        {"open $$ only", true, "open \\$\\$ only"},
        {"tail $", false, "tail $"},
        {"price $x$5 and", true, "price \\$x\\$5 and"},
        {"escaped \\$y$", false, "escaped $y$"},
        {"<code>$a$</code> and <span class=\"katex\">$b$</span>", false, "$a$ and $b$"},
    };
    for (const Row& row : rows) {
        // Backslashes are doubled before quotes are escaped; the other order would double the
        // backslashes just added.
        const QString script =
            QStringLiteral("(function(){var t=document.getElementById('t'); t.innerHTML=%1;"
                           "vantryRewriteLooseDollarMath(t,%2); return t.textContent;})()")
                .arg(QStringLiteral("'%1'").arg(QString::fromLatin1(row.html).replace("\\", "\\\\").replace("'", "\\'")),
                     row.escape ? "true" : "false");
        const auto result = platform::runJavaScriptSync(&view, script, 60s);
        ASSERT_TRUE(result.has_value()) << row.html;
        EXPECT_EQ(result->toString(), QString::fromLatin1(row.text)) << row.html;
    }
}
