// The preview page's code highlighting and mathematics: which scripts the page head brings for
// which settings, and what they do in a real headless page built from that head.
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <gtest/gtest.h>

#include "app/document/MarkdownDocument.h"
#include "app/pipeline/VTPreviewPages.h"
#include "app/processing/mmd/MarkdownToString.h"
#include "platform/core/ResourceLocator.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewSync.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

using namespace std::chrono_literals;
using testsupport::scratchDir;
using testsupport::waitUntil;

namespace {

using platform::defaults;

// Writes all four switches on every call, so a row of a case table can't inherit one from the row
// before. No other key is touched: a test that depends on mathJaxSource or additionalMathJaxConfig
// sets it itself. Call it before headFor, since the head is built from the values that stand at
// that moment.
void setTypesetDefaults(bool highlight, bool poetry, bool katex, bool mathJax) {
    defaults().setBool(highlight, QStringLiteral("syntaxHighlight"));
    defaults().setBool(poetry, QStringLiteral("codeIsPoetry"));
    defaults().setBool(katex, QStringLiteral("includeKatex"));
    defaults().setBool(mathJax, QStringLiteral("includeMathJax"));
}

// Builds the head from the document and the defaults as they are now. A later change to the
// defaults does not reach a head already returned, so tests set everything first and ask for the
// head last.
QString headFor(MarkdownDocument& doc) { return VTPreviewPages::VTPreviewPageScriptHead(doc, QString()); }

// A page made of the real head and a wrapper as the processors write it, in a view set up as
// the preview's is: the page untrusted, the page script in the application's script world,
// beside a stand-in bridge. `prefs` is the page configuration the native side would answer
// (JSON).
class TypesetPage {
  public:
    // The order matters: size, script world and bridge are all set before loadHtml, because the
    // load is what runs the injected scripts. The head and body go in as ready HTML, without
    // escaping, so a caller writes entities itself where it needs them.
    TypesetPage(const QString& head, const QString& body, const QString& prefs = QStringLiteral("{}")) {
        // The fixed size gives the page a viewport 600 pixels high, which the scroll test needs:
        // its text must overflow this height before window.scrollTo can move anything.
        m_view.resize(800, 600);
        m_view.show();
        m_view.setScriptWorld(QWebEngineScript::ApplicationWorld);
        m_view.setUntrustedPages(true);
        m_view.setWorldScriptSources({platform::ResourceLocator::resourcesFolder() + QStringLiteral("/"),
                                      VTPreviewPages::VTStagedPageScriptPath()});
        QWebEngineScript bridge;
        bridge.setName(QStringLiteral("stand-in bridge"));
        // Script worlds share the DOM but not the globals on window. The bridge must therefore be
        // in the same world as the page script, or window.Cocoa would not exist for it.
        bridge.setWorldId(QWebEngineScript::ApplicationWorld);
        // Runs before the document has content, so the bridge is in place before a script that the
        // page loads can ask for it.
        bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
        // The promise resolves to JSON text, not to an object: prefs is wrapped as a string
        // literal, so {"a":true} reaches the page script as a string that it has to parse.
        bridge.setSourceCode(QStringLiteral("window.Cocoa={getAllPreferences:function(){"
                                            "return Promise.resolve(%1);}};")
                                 .arg(QString::fromUtf8(QJsonStringFor(prefs))));
        // Must come before loadHtml. A script inserted after the document was created would miss
        // this load.
        m_view.page()->scripts().insert(bridge);
        // Both texts go through one call of arg, which replaces %1 and %2 in a single pass. With
        // two chained calls, a "%2" inside the head would be taken for the place of the body. The
        // line breaks around the body become text nodes of the wrapper, and these count in the
        // indices that the update tests compute.
        m_view.loadHtml(QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\">%1</head>"
                                       "<body class=\"mmd\">\n<div id=\"wrapper\">\n%2\n"
                                       "<!-- ##END VANTRY WRAPPER## -->\n</div></body></html>")
                            .arg(head, body),
                        QUrl::fromLocalFile(scratchDir(QStringLiteral("page")) + QStringLiteral("/doc.md")));
    }
    // Blocks until the script has answered or the call gives up. No answer becomes an invalid
    // QVariant, which reads as false, 0 or an empty string, so a failed script shows up as a wrong
    // value in the caller's check.
    QVariant eval(const QString& script) {
        return platform::runJavaScriptSync(&m_view, script, 60s).value_or(QVariant());
    }
    // Evaluates the condition again and again until it is true or the time is up. The !! turns an
    // element or null into a plain bool, so a bare querySelector call can serve as a condition. A
    // condition that throws counts as not yet true.
    bool waitFor(const QString& condition, std::chrono::milliseconds timeout = testsupport::kEndsWithin) {
        return waitUntil([&] { return eval(QStringLiteral("!!(%1)").arg(condition)).toBool(); }, timeout);
    }
    // Each && guards the next step, so the check is merely false while the page script is not
    // there yet. True does not mean that mathematics has been typeset: the MathJax tests go on to
    // wait for its output elements.
    bool loaded() {
        return waitFor(QStringLiteral("window.Vantry && Vantry.typeset && Vantry.typeset.loaded()"));
    }

  private:
    // Turns text into a quoted JavaScript literal: {"a":1} becomes "{\"a\":1}". Quotes and
    // backslashes are the only characters escaped, so the text must not contain line breaks.
    static QByteArray QJsonStringFor(const QString& text) {
        QByteArray out = "\"";
        for (const QChar c : text) {
            if (c == u'"' || c == u'\\') out += '\\';
            out += QString(c).toUtf8();
        }
        return out + "\"";
    }
    // Held by value, so the page and whatever a test has stored on its window end with this
    // object. A test that needs a second page builds a second TypesetPage.
    platform::WebView m_view;
};

// Begins with "def", which the highlighting test expects as the first keyword. The update tests
// use the block as the one already on the page.
const char* const kPython = "<pre><code class=\"python\">def f(x):\n    return x + 1\n</code></pre>";

}  // namespace

// Checks the head as text and loads no page. Each row gives the four settings, then which of the
// three libraries must appear. The negative expectations count as much as the positive ones: the
// fifth row, with only MathJax on, must bring neither highlighting nor KaTeX.
TEST(PreviewTypesetting, HeadBringsOnlyTheScriptsTheSettingsAsk) {
    struct Case {
        bool highlight, poetry, katex, mathJax;
        bool wantHighlight, wantKatex, wantMathJax;
    };
    const QList<Case> cases = {
        {true, false, false, false, true, false, false},
        {true, true, false, false, false, false, false},   // poetry turns highlighting off
        {false, false, false, false, false, false, false},
        {false, false, true, false, false, true, false},
        {false, false, false, true, false, false, true},
        {true, false, true, true, true, true, false},      // KaTeX wins over MathJax
    };
    for (const Case& c : cases) {
        setTypesetDefaults(c.highlight, c.poetry, c.katex, c.mathJax);
        MarkdownDocument doc;
        const QString head = headFor(doc);
        const std::string where = head.toStdString();
        // The closing quote in the searched text ties the match to the end of the attribute, so a
        // longer file name does not count.
        EXPECT_EQ(head.contains("/highlight.min.js\""), c.wantHighlight) << where;
        EXPECT_EQ(head.contains("id=\"vtsyntaxstyle\""), c.wantHighlight) << where;
        EXPECT_EQ(head.contains("/katex/katex.min.js\""), c.wantKatex) << where;
        EXPECT_EQ(head.contains("/katex/contrib/auto-render.min.js\""), c.wantKatex) << where;
        EXPECT_EQ(head.contains("id=\"MathJax-script\""), c.wantMathJax) << where;
    }
}

// Looks at the script's address in the head without loading a page, so the network addresses in
// the table are never fetched.
TEST(PreviewTypesetting, MathJaxComesFromTheConfiguredPlace) {
    setTypesetDefaults(false, false, false, true);
    struct Case {
        qint64 source;
        QString base, component, wantEnd;
    };
    // Source 0 takes the configured base, source 1 the built-in copy whatever the base says. The
    // first two rows show the joining: a slash is added after "es5" where it is missing, and none
    // is doubled where it is there. An empty component becomes tex-chtml.js. The last row asks for
    // source 0 but gets the built-in copy, because its base is no web address. Built-in rows start
    // at "/MathJax", as the folder before it depends on the installation.
    const QList<Case> cases = {
        {0, "https://cdn.example.org/mathjax@3/es5", "tex-svg.js",
         "src=\"https://cdn.example.org/mathjax@3/es5/tex-svg.js\""},
        {0, "https://cdn.example.org/es5/", "", "src=\"https://cdn.example.org/es5/tex-chtml.js\""},
        // A component that is no plain file name is not used.
        {0, "https://cdn.example.org/es5/", "../../evil.js", "src=\"https://cdn.example.org/es5/tex-chtml.js\""},
        // The built-in copy, with the standard component when the named one is not shipped.
        {1, "https://cdn.example.org/es5/", "tex-chtml.js", "/MathJax/es5/tex-chtml.js\""},
        {1, "", "tex-svg-full.js", "/MathJax/es5/tex-chtml.js\""},
        {0, "javascript:alert(1)//", "tex-chtml.js", "/MathJax/es5/tex-chtml.js\""},
    };
    for (const Case& c : cases) {
        defaults().setInteger(c.source, QStringLiteral("mathJaxSource"));
        defaults().setObject(c.base, QStringLiteral("mathJaxCDNBase"));
        defaults().setObject(c.component, QStringLiteral("mathJaxComponent"));
        MarkdownDocument doc;
        const QString head = headFor(doc);
        const qsizetype at = head.indexOf("<script id=\"MathJax-script\"");
        ASSERT_GE(at, 0) << head.toStdString();
        // Cuts out just the opening tag, with its closing bracket: from 100 to a bracket at 180
        // makes 81 characters. The address is then looked for in this tag alone and cannot match
        // elsewhere in the head.
        const QString tag = head.mid(at, head.indexOf('>', at) - at + 1);
        EXPECT_TRUE(tag.contains(c.wantEnd)) << tag.toStdString();
        // The configuration and the script that sets it up stand before the library.
        EXPECT_LT(head.indexOf("id=\"vt-mathjax-config\""), at);
        EXPECT_LT(head.indexOf("/mathjax-setup.js\""), at);
    }
}

TEST(PreviewTypesetting, MathJaxConfigurationCarriesTheOptionsAndStaysInsideItsScript) {
    setTypesetDefaults(false, false, false, true);
    defaults().setBool(true, QStringLiteral("mathNumberEquations"));
    defaults().setBool(true, QStringLiteral("mathNumberEquationsAMSOnly"));
    defaults().setInteger(1, QStringLiteral("mathNumberEquationsSide"));
    defaults().setBool(true, QStringLiteral("mathJaxEnableMhchem"));
    // An HTML parser ends a script element at the first closing script tag, even inside a JSON
    // string. This macro would cut the configuration short if it were written as it stands, so the
    // raw text must not appear in the head.
    defaults().setObject(QStringLiteral("{\"tex\":{\"macros\":{\"RR\":\"</script><b>\"}}}"),
                         QStringLiteral("additionalMathJaxConfig"));
    MarkdownDocument doc;
    const QString head = headFor(doc);
    EXPECT_TRUE(head.contains("\"tags\":\"ams\"")) << head.toStdString();
    EXPECT_TRUE(head.contains("\"tagSide\":\"right\""));
    EXPECT_TRUE(head.contains("[tex]/mhchem"));
    EXPECT_FALSE(head.contains("[tex]/physics"));
    EXPECT_FALSE(head.contains("</script><b>"));
}

TEST(PreviewTypesetting, CodeBlocksAreHighlightedNumberedOrLeftAlone) {
    setTypesetDefaults(true, false, false, false);
    MarkdownDocument doc;
    // The order of the blocks is the index that code() takes below: 0 Python, 1 plain, 2 forced
    // numbers, 3 no numbers, 4 mermaid, 5 huge. A new block belongs at the end, or the indices
    // shift. The huge one has 20,000 lines of 6 characters, 120,000 in all, which puts it past the
    // limit.
    const QString body = QString::fromLatin1(kPython) +
                         "\n<pre><code>plain words here\n</code></pre>\n"
                         "<pre class=\"linenums\"><code class=\"javascript\">var a = 1;\nvar b = 2;\n</code></pre>\n"
                         "<pre class=\"nolinenums\"><code class=\"javascript\">var c = 3;\n</code></pre>\n"
                         "<pre><code class=\"mermaid\">graph TD; A-->B</code></pre>\n"
                         "<pre><code class=\"python\" id=\"huge\">" + QString("x = 1\n").repeated(20000) +
                         "</code></pre>";
    // Line numbers are off here, so the numbers in block 2 can come only from the class on its
    // pre. The tip text is supplied by the test, which lets it recognise the message later.
    TypesetPage page(headFor(doc), body,
                     QStringLiteral("{\"syntaxHighlightOnlyLang\":\"YES\",\"syntaxLineNumbers\":false,"
                                    "\"tips\":{\"syntaxHighlightDisabledSize\":\"too big\"}}"));
    ASSERT_TRUE(page.loaded());
    // Evaluates an expression in which c is the i-th code element directly inside a pre, in
    // document order.
    const auto code = [&](int i, const QString& what) {
        return page.eval(QStringLiteral("(function(){var c=document.querySelectorAll('#wrapper pre > code')[%1];"
                                        "return %2;})()")
                             .arg(i)
                             .arg(what));
    };
    EXPECT_TRUE(code(0, "c.classList.contains('hljs') && c.querySelectorAll('span[class^=\"hljs-\"]').length > 0")
                    .toBool());
    EXPECT_EQ(code(0, "c.querySelector('.hljs-keyword').textContent").toString(), "def");
    // Only blocks with a language: the plain one keeps its single text node.
    EXPECT_TRUE(code(1, "!c.classList.contains('hljs') && c.childNodes.length === 1").toBool());
    // A force class numbers the block; its text is unchanged.
    EXPECT_EQ(code(2, "c.querySelectorAll('table.hljs-ln td.hljs-ln-numbers').length").toInt(), 2);
    // The text ends with a line break, which must not produce a third, empty row.
    EXPECT_EQ(code(2, "c.querySelectorAll('table.hljs-ln td.hljs-ln-code').length").toInt(), 2);
    EXPECT_EQ(code(2, "c.querySelector('td.hljs-ln-code').textContent").toString(), "var a = 1;");
    // A skip class wins over nothing: highlighted, but no numbers.
    EXPECT_TRUE(code(3, "c.classList.contains('hljs') && !c.querySelector('table')").toBool());
    // The block names a language, yet it must stay as it is: its text is the source of a diagram.
    EXPECT_TRUE(page.eval("!document.querySelector('#wrapper code.mermaid.hljs')").toBool());
    // A block over 100 KB stays plain, and the page says why.
    EXPECT_TRUE(page.eval("!document.getElementById('huge').classList.contains('hljs')").toBool());
    EXPECT_EQ(page.eval("document.getElementById('vt-tip').textContent").toString(), "too big");
}

TEST(PreviewTypesetting, LineNumbersSettingNumbersEveryHighlightedBlockFromItsStart) {
    setTypesetDefaults(true, false, false, false);
    MarkdownDocument doc;
    // The first block has three lines and starts at 7, which gives 7, 8 and 9. The second opts out
    // by its class although the setting is on.
    const QString body = "<pre><code class=\"python\" data-ln-start-from=\"7\">a = '''x\ny'''\nb = 2\n</code></pre>\n"
                         "<pre><code class=\"python nohljsln\">c = 3\n</code></pre>";
    TypesetPage page(headFor(doc), body, QStringLiteral("{\"syntaxLineNumbers\":true}"));
    ASSERT_TRUE(page.loaded());
    // Collects the number cells of the whole wrapper, so "7,8,9" also shows that the second block
    // added none. The map is borrowed from Array because a NodeList has no such method.
    EXPECT_EQ(page.eval("Array.prototype.map.call(document.querySelectorAll('#wrapper td.hljs-ln-numbers'),"
                        "function(t){return t.textContent;}).join(',')")
                  .toString(),
              "7,8,9");
    // A string spanning two lines keeps its colour on both.
    EXPECT_EQ(page.eval("document.querySelectorAll('#wrapper td.hljs-ln-code .hljs-string').length").toInt(), 2);
    EXPECT_EQ(page.eval("document.querySelectorAll('#wrapper table.hljs-ln').length").toInt(), 1);
}

TEST(PreviewTypesetting, InPlaceUpdateHighlightsTheNewBlockOnly) {
    setTypesetDefaults(true, false, false, false);
    MarkdownDocument doc;
    TypesetPage page(headFor(doc), QString::fromLatin1(kPython) + "\n<p>replace me</p>");
    ASSERT_TRUE(page.loaded());
    // Keeps a reference to the first text or span node of the highlighted block on window, where a
    // later eval can find it. Comparing it with === afterwards tells an untouched block from one
    // that was rebuilt with the same look.
    ASSERT_TRUE(page.eval("var first=document.querySelector('#wrapper pre code');"
                          "window.vtKept=first.firstChild; first.classList.contains('hljs')")
                    .toBool());
    // The patch counts child nodes, not elements. As the wrapper is written, its children are a
    // line break, the pre, a line break, the paragraph, a line break, the end comment and a line
    // break, so the paragraph is at 3 of a total of 7. Searching for it at run time keeps the test
    // right if the wrapper changes.
    const QVariant updated = page.eval(
        "(function(){var w=document.getElementById('wrapper'),n=w.childNodes,at=-1;"
        "for(var i=0;i<n.length;i++)if(n[i].tagName==='P')at=i;"
        "return Vantry.main.updatePreview({source:encodeURIComponent("
        "'<pre><code class=\"javascript\">let z = 1;</code></pre>'),"
        "patch:{from:at,remove:1,add:1,generation:0,total:n.length}});})()");
    ASSERT_TRUE(updated.toBool());
    EXPECT_TRUE(page.eval("document.querySelectorAll('#wrapper pre code')[1].classList.contains('hljs')").toBool());
    EXPECT_TRUE(page.eval("document.querySelectorAll('#wrapper pre code')[1].querySelector('.hljs-keyword')")
                    .isValid());
    // The untouched block keeps its very nodes.
    EXPECT_TRUE(page.eval("document.querySelector('#wrapper pre code').firstChild === window.vtKept").toBool());
}

TEST(PreviewTypesetting, AnEditedBlockUpdatedInPlaceIsHighlightedAgain) {
    setTypesetDefaults(true, false, false, false);
    MarkdownDocument doc;
    TypesetPage page(headFor(doc), QString::fromLatin1(kPython) + "\n<p>text</p>");
    ASSERT_TRUE(page.loaded());
    // The update has to meet a block that is already highlighted; otherwise this would only test a
    // first highlighting.
    ASSERT_TRUE(page.waitFor("document.querySelector('#wrapper pre code.hljs')"));
    // The same block with other code: the page keeps the pre and takes the new code's text.
    const QVariant updated = page.eval(
        "(function(){var w=document.getElementById('wrapper'),n=w.childNodes,at=-1;"
        "for(var i=0;i<n.length;i++)if(n[i].tagName==='PRE'){at=i;break;}"
        "window.vtPre=n[at];"
        "return Vantry.main.updatePreview({source:encodeURIComponent("
        "'<pre><code class=\"python\">def g(y):\\n    return y\\n</code></pre>'),"
        "patch:{from:at,remove:1,add:1,generation:0,total:n.length}});})()");
    ASSERT_TRUE(updated.toBool());
    // The patch says to remove one node and add one, yet the pre must be the same element as
    // before. Only its code changes, and highlighting has to run again on an element that was done
    // once.
    EXPECT_TRUE(page.eval("document.querySelector('#wrapper pre') === window.vtPre").toBool());
    EXPECT_TRUE(page.eval("document.querySelector('#wrapper pre code').textContent.indexOf('def g') === 0").toBool());
    EXPECT_TRUE(page.waitFor("document.querySelector('#wrapper pre code.hljs .hljs-keyword')"));
}

TEST(PreviewTypesetting, KatexTypesetsMathSpans) {
    setTypesetDefaults(false, false, true, false);
    MarkdownDocument doc;
    // Two math spans, one inline and one display, and a code block with the same delimiters, which
    // must keep its text.
    TypesetPage page(headFor(doc), "<p>Inline <span class=\"math\">\\(x^2\\)</span> and</p>\n"
                                   "<p><span class=\"math\">\\[\\frac{a}{b}\\]</span></p>\n"
                                   "<pre><code>\\(kept\\)</code></pre>");
    ASSERT_TRUE(page.loaded());
    EXPECT_TRUE(page.waitFor("document.querySelectorAll('#wrapper span.math .katex').length === 2"));
    EXPECT_EQ(page.eval("document.querySelectorAll('#wrapper .katex-display').length").toInt(), 1);
    EXPECT_EQ(page.eval("document.querySelector('#wrapper pre code').textContent").toString(), "\\(kept\\)");
    // An in-place update typesets the new node.
    ASSERT_TRUE(page.eval("Vantry.main.updatePreview({source:encodeURIComponent("
                          "'<p>Inline <span class=\"math\">\\\\(x^2\\\\)</span> and</p>\\n"
                          "<p><span class=\"math\">\\\\(y_1\\\\)</span></p>')})")
                    .toBool());
    // This update has no patch, so its source stands for the whole text. That text has two spans
    // again, x^2 and y_1: a count of 2 means that the new one was typeset too.
    EXPECT_EQ(page.eval("document.querySelectorAll('#wrapper span.math .katex').length").toInt(), 2);
}

TEST(PreviewTypesetting, BuiltInMathJaxTypesetsMathSpans) {
    setTypesetDefaults(false, false, false, true);
    // The built-in copy keeps the test off the network.
    defaults().setInteger(1, QStringLiteral("mathJaxSource"));
    MarkdownDocument doc;
    TypesetPage page(headFor(doc), "<p>Inline <span class=\"math\">\\(x^2\\)</span></p>");
    ASSERT_TRUE(page.loaded());
    EXPECT_TRUE(page.waitFor("document.querySelector('#wrapper span.math mjx-container')"));
}

TEST(PreviewTypesetting, AdditionalMathJaxConfigurationIsMergedOrReported) {
    setTypesetDefaults(false, false, false, true);
    defaults().setInteger(1, QStringLiteral("mathJaxSource"));
    // The backslashes are halved twice, by C++ and by JSON, so the macro's value is \mathbb{R}.
    defaults().setObject(QStringLiteral("{\"tex\":{\"macros\":{\"RR\":\"\\\\mathbb{R}\"}}}"),
                         QStringLiteral("additionalMathJaxConfig"));
    {
        // The inner scope ends the first page before the setting changes for the second.
        MarkdownDocument doc;
        TypesetPage page(headFor(doc), "<p><span class=\"math\">\\(\\RR\\)</span></p>");
        ASSERT_TRUE(page.loaded());
        ASSERT_TRUE(page.waitFor("document.querySelector('#wrapper mjx-container')"));
        // A double-struck letter can come only from the expanded macro, as the page's own text has
        // no more than \RR.
        EXPECT_TRUE(page.eval("!!document.querySelector('#wrapper mjx-assistive-mml mi[mathvariant=\"double-struck\"]')").toBool())
            << page.eval("document.querySelector('#wrapper mjx-container').outerHTML").toString().toStdString();
        // The page's own options stay: \\( \\) is still inline math.
        EXPECT_FALSE(page.eval("document.querySelector('#wrapper mjx-container').hasAttribute('display')").toBool());
    }
    // Not valid JSON. The page must still typeset with its own options, and show the tip as well.
    defaults().setObject(QStringLiteral("{tex: no json}"), QStringLiteral("additionalMathJaxConfig"));
    MarkdownDocument doc;
    TypesetPage page(headFor(doc), "<p><span class=\"math\">\\(x\\)</span></p>",
                     QStringLiteral("{\"tips\":{\"mathJaxConfigError\":\"bad config\"}}"));
    ASSERT_TRUE(page.loaded());
    EXPECT_TRUE(page.waitFor("document.querySelector('#wrapper mjx-container')"));
    EXPECT_TRUE(page.waitFor("document.getElementById('vt-tip') && "
                             "document.getElementById('vt-tip').textContent === 'bad config'"));
}

TEST(PreviewTypesetting, UpdateKeepsTheScrollPositionWhileMathJaxTypesets) {
    setTypesetDefaults(false, false, false, true);
    defaults().setInteger(1, QStringLiteral("mathJaxSource"));
    MarkdownDocument doc;
    QString body = "<p id=\"top\">top</p>\n";
    // Eighty lines and the top paragraph make the page high enough to scroll by 600 pixels.
    for (int i = 0; i < 80; ++i) body += QStringLiteral("<p>line %1</p>\n").arg(i);
    TypesetPage page(headFor(doc), body);
    ASSERT_TRUE(page.loaded());
    // Waits for the library to be ready, so that its start cannot disturb the scroll position
    // measured below.
    ASSERT_TRUE(page.waitFor("document.documentElement.getAttribute('data-vt-mathjax') === 'ready'"));
    ASSERT_EQ(page.eval("window.scrollTo(0, 600); window.scrollY").toInt(), 600);
    // Tall display math above the view, typeset after the update has returned.
    ASSERT_TRUE(page.eval("(function(){var w=document.getElementById('wrapper'),n=w.childNodes,at=-1;"
                          "for(var i=0;i<n.length;i++)if(n[i].id==='top')at=i;"
                          "return Vantry.main.updatePreview({source:encodeURIComponent("
                          "'<p><span class=\"math\">\\\\[\\\\begin{matrix}1\\\\\\\\2\\\\\\\\3\\\\\\\\4\\\\\\\\5"
                          "\\\\\\\\6\\\\end{matrix}\\\\]</span></p>'),"
                          "patch:{from:at,remove:1,add:1,generation:0,total:n.length}});})()")
                    .toBool());
    // MathJax puts the display attribute on display math. The six-row matrix is taller than the
    // one line it replaces above the view, so the text below it moves; the position counts only
    // once the matrix is there.
    ASSERT_TRUE(page.waitFor("document.querySelector('#wrapper mjx-container[display]')"));
    // Polls, because the position may be put right a moment after the math appears. What must hold
    // is the distance from the top of the page, not the line in view.
    EXPECT_TRUE(page.waitFor("window.scrollY === 600", testsupport::kEndsWithin)) << page.eval("window.scrollY").toInt();
}

TEST(PreviewTypesetting, RenderedMultiMarkdownGetsColouredCodeAndTypesetMath) {
    setTypesetDefaults(true, false, true, false);
    // Holds two formulas and one dollar sign that is a price. "$5." has no closing partner and
    // must stay text, so the page is expected to show exactly two typeset spans.
    const QByteArray markdown = "Inline $x^2$ costs $5.\n\n```python\nimport os\n```\n\n$$\\sum_i i$$\n";
    const QString body = QString::fromUtf8(mmd::markdown_to_string(markdown, mmd::EXT_SNIPPET, mmd::HTML_FORMAT));
    // KaTeX is checked on these spans below. If the processor wrote none, the test stops here
    // instead of waiting for output that cannot come.
    ASSERT_TRUE(body.contains("<span class=\"math\">")) << body.toStdString();
    MarkdownDocument doc;
    TypesetPage page(headFor(doc), body);
    ASSERT_TRUE(page.loaded());
    EXPECT_TRUE(page.waitFor("document.querySelectorAll('#wrapper span.math .katex').length === 2"))
        << body.toStdString();
    EXPECT_TRUE(page.eval("document.querySelector('#wrapper p').textContent.indexOf('$5') >= 0").toBool());
    EXPECT_EQ(page.eval("document.querySelector('#wrapper pre code .hljs-keyword').textContent").toString(), "import");
}
