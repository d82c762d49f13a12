/*
 * Exercises the find bar that covers a plain-text HTML source view with a web page showing the
 * same source. The fixture builds a real window around the controller, and the tests then feed it
 * source, open the bar, type into its field and ask the page through scripts what it shows and
 * highlights. Page loads and highlighting finish later than the calls that start them, so page
 * state is polled, while widget state such as visibility and focus is checked at once. Find
 * strings reported by the controller are collected by a delegate, whose last entry is compared
 * with the query.
 */
#include <cstdlib>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "app/preview/VFWebView.h"
#include "app/preview/VTSourceViewSearchController.h"
#include "platform/ui/WebSchemes.h"
#include "platform/ui/WebViewSync.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"
#include "tests/support/WebSchemesAtStart.h"

using namespace std::chrono_literals;
using testsupport::waitUntil;

namespace {

using testsupport::g_schemes;

// Keeps the reported find strings in order. The tests read the last one, which needs at least one
// report to have come in.
struct Recorder : VTSourceViewSearchControllerDelegate {
    QStringList strings;
    void sourceViewSearchControllerDidUpdateFindString(VTSourceViewSearchController*,
                                                       const QString& s) override {
        strings << s;
    }
};

// The container and the text view belong to their Qt parents, so the raw pointers need no delete.
// The window is declared first and therefore destroyed last: the controller goes while the widgets
// it was given still exist.
struct Fixture {
    QWidget window;
    QWidget* container;
    QPlainTextEdit* source;
    std::unique_ptr<VTSourceViewSearchController> controller;
    Recorder recorder;
    Fixture() {
        // The fatal ASSERT macros return from the function and cannot be used in a constructor,
        // hence EXPECT here and below.
        EXPECT_TRUE(g_schemes);
        window.resize(700, 500);
        auto* layout = new QVBoxLayout(&window);
        container = new QWidget(&window);
        layout->addWidget(container);
        auto* inner = new QVBoxLayout(container);
        source = new QPlainTextEdit(container);
        inner->addWidget(source);
        controller = std::make_unique<VTSourceViewSearchController>(container, source);
        controller->setDelegate(&recorder);
        window.show();
        // The tests check visibility and keyboard focus, which need a window that is really on
        // screen.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, 60000));
    }
    // A script that gives no value yields an invalid QVariant, which the callers read as an empty
    // string, 0 or false.
    QVariant eval(const QString& script) {
        return platform::runJavaScriptSync(controller->webView(), script, 60s).value_or(QVariant());
    }
    // Waits until loading has ended and the source element's text equals the expected one. While
    // the element does not exist the script gives an empty string instead of failing.
    bool sourceShown(const QString& expected) {
        return waitUntil([&] {
            return !controller->webView()->isLoading() &&
                   eval("var p = document.getElementById('vt-source'); p ? p.textContent : ''")
                           .toString() == expected;
        }, testsupport::kEndsWithin);
    }
    int matches() { return eval("document.querySelectorAll('.vf-find-match').length").toInt(); }
};

}  // namespace

TEST(SourceFindBar, ShowsTheSourceAsTextAndHighlightsAsTheUserTypes) {
    Fixture f;
    const QString html = "<p>Fish &amp; chips</p>\n<p>fish again</p>";
    f.controller->updateSourceHTML(html);
    // Short lines are not held back: the load is under way although the bar is still closed.
    EXPECT_FALSE(f.controller->deferredSourceLoad());
    ASSERT_TRUE(f.sourceShown(html));  // "<", ">" and "&" appear as themselves
    EXPECT_EQ(f.eval("getComputedStyle(document.getElementById('vt-source')).whiteSpace").toString(),
              "pre-wrap");

    f.controller->showFindBar();
    EXPECT_TRUE(f.controller->isFindBarVisible());
    EXPECT_FALSE(f.source->isVisible());
    EXPECT_EQ(f.controller->searchBarView()->height(), VTSourceViewSearchController::kBarHeight);
    EXPECT_TRUE(f.controller->searchField()->hasFocus());
    QTest::keyClicks(f.controller->searchField(), "FISH");
    // The typed "FISH" has to find both "Fish" and "fish", so two matches show that case is
    // ignored.
    EXPECT_TRUE(waitUntil([&] { return f.matches() == 2; }, 60s));
    EXPECT_EQ(f.recorder.strings.last(), "FISH");

    // Escape hides the bar, clears the field and the highlights, and gives the focus back.
    QTest::keyClick(f.controller->searchField(), Qt::Key_Escape);
    EXPECT_FALSE(f.controller->isFindBarVisible());
    EXPECT_TRUE(f.controller->searchField()->text().isEmpty());
    // The field is empty by now, yet the last report is still the query: closing the bar does not
    // leave an empty find string as the latest one.
    EXPECT_EQ(f.recorder.strings.last(), "FISH");
    EXPECT_TRUE(f.source->isVisible());
    EXPECT_TRUE(f.source->hasFocus());
    // Idleness is asked first, so a count taken while highlights are still being changed is not
    // accepted.
    EXPECT_TRUE(waitUntil([&] { return f.controller->webView()->highlightingIdle() && f.matches() == 0; }, 60s));
}

TEST(SourceFindBar, LongOneLineSourceLoadsOnlyWhenTheBarOpensWithoutWrapping) {
    Fixture f;
    const QString line = "<p>" + QString(10000, QLatin1Char('x')) + " needle</p>";
    // The single line has 3 + 10000 + 7 + 4 = 10014 characters. The next text is nearly as long
    // with 10001, but its line break leaves lines of 5000: the length of a line decides, not the
    // total.
    EXPECT_TRUE(VTSourceViewSearchController::hasLongLines(line));
    EXPECT_FALSE(VTSourceViewSearchController::hasLongLines(QString(5000, 'x') + "\n" + QString(5000, 'x')));
    // The spy is connected before the update so that a load started within the call would be
    // counted too.
    QSignalSpy started(f.controller->webView(), &platform::WebView::loadStarted);
    f.controller->updateSourceHTML(line);
    EXPECT_TRUE(f.controller->deferredSourceLoad());
    // Running the event loop for a while gives a merely queued load the chance to start and be
    // noticed.
    testsupport::spin(200ms);
    EXPECT_EQ(started.count(), 0);

    f.controller->showFindBarWithQuery("needle");
    // Opening the bar is what releases the held-back load; the flag drops at once, before the page
    // is in.
    EXPECT_FALSE(f.controller->deferredSourceLoad());
    ASSERT_TRUE(f.sourceShown(line));
    EXPECT_EQ(f.eval("getComputedStyle(document.getElementById('vt-source')).whiteSpace").toString(), "pre");
    // The query given with the bar is applied once the page is in.
    EXPECT_TRUE(waitUntil([&] { return f.matches() == 1; }, 60s));
    EXPECT_EQ(f.controller->searchField()->selectedText(), "needle");

    // Showing it again keeps the text and selects it.
    f.controller->searchField()->deselect();
    // The bar is still open with "needle" in its field, so the query passed now is dropped.
    f.controller->showFindBarWithQuery("other");
    EXPECT_EQ(f.controller->searchField()->text(), "needle");
    EXPECT_EQ(f.controller->searchField()->selectedText(), "needle");
}

TEST(SourceFindBar, FindNextWhileHiddenOpensTheBarAndTheCloseButtonHidesIt) {
    Fixture f;
    f.controller->updateSourceHTML("<b>bold</b>");
    ASSERT_TRUE(f.sourceShown("<b>bold</b>"));
    // The text is set while the bar is hidden. Find Next must open the bar without clearing it and
    // then search for it.
    f.controller->searchField()->setText("bold");
    f.controller->findNext();
    EXPECT_TRUE(f.controller->isFindBarVisible());
    EXPECT_EQ(f.controller->searchField()->text(), "bold");
    EXPECT_TRUE(waitUntil([&] { return f.matches() == 1; }, 60s));
    QTest::mouseClick(f.controller->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(f.controller->isFindBarVisible());
    EXPECT_EQ(f.recorder.strings.last(), "bold");
}

TEST(SourceFindBar, ColoursAndSchemeNames) {
    // The channels 255, 0 and 16 become FF, 00 and 10. Half brightness is 127.5 of 255 and comes
    // out as 128, or 80 in hex. An invalid colour falls back to white, written in lower case.
    struct Case {
        QColor color;
        QString hex;
    } cases[] = {{QColor(255, 0, 16), "#FF0010"},
                 {QColor::fromHsvF(0, 0, 0.5), "#808080"},
                 {QColor(), "#ffffff"}};
    for (const Case& c : cases) EXPECT_EQ(VTSourceViewSearchController::hexString(c.color), c.hex);
    EXPECT_EQ(VTSourceViewAppearance::schemeNameForAppearance(true), "PageSchemePreviewDark");
    EXPECT_EQ(VTSourceViewAppearance::schemeNameForAppearance(false), "PageSchemePreview");

    Fixture f;
    // These are the colours in force before any appearance update.
    EXPECT_EQ(f.controller->backgroundHex(), "#ffffff");
    EXPECT_EQ(f.controller->textHex(), "#202727");
    f.controller->updateSourceHTML("<i>x</i>");
    ASSERT_TRUE(f.sourceShown("<i>x</i>"));
    f.controller->updateAppearanceWithBackgroundColor(QColor(0, 0, 0), QColor(255, 255, 255));
    // The page is already loaded, so the new background has to reach the live document. The
    // browser reports it in rgb() form, not as the hex text.
    EXPECT_TRUE(waitUntil([&] {
        return f.eval("getComputedStyle(document.body).backgroundColor").toString() == "rgb(0, 0, 0)";
    }, testsupport::kEndsWithin));
}

TEST(SourceFindBar, LongSourceLooksAsInOnePieceAndEveryMatchIsFound) {
    // Blank lines, a leading line break and a long line fall on the places where a long
    // source is split for showing.
    QString body;
    // Every seventh piece, starting with the first, is a bare line break, so the body itself
    // begins with one. Since each piece ends its line, the later bare breaks make blank lines.
    for (int i = 0; body.size() < 5 * VTSourceViewSearchController::kSourceBlockLength; ++i)
        body += i % 7 == 0 ? QStringLiteral("\n") : QStringLiteral("<p>line %1 &amp; fish</p>\n").arg(i);
    const int fish = int(body.count(QStringLiteral("fish")));
    // The long-line case holds one line of 9000 + 5 = 9005 characters between two bodies, which is
    // enough to turn wrapping off for the whole source.
    struct Case {
        const char* name;
        QString source;
        const char* whiteSpace;
    } cases[] = {
        {"lines", body, "pre-wrap"},
        {"leading break", "\n" + body + "\n\n", "pre-wrap"},
        {"long line", body + QString(9000, QLatin1Char('y')) + " fish\n" + body, "pre"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // With the bar open first, the source with the long line is loaded at once instead of
        // being held back.
        f.controller->showFindBar();
        f.controller->updateSourceHTML(c.source);
        QString shown = c.source;
        // One break is removed, not all: the "leading break" source starts with two, its own and
        // the body's, and must still show the second.
        if (shown.startsWith('\n')) shown.remove(0, 1);  // a pre drops its first line break
        ASSERT_TRUE(f.sourceShown(shown));
        EXPECT_EQ(f.eval("getComputedStyle(document.getElementById('vt-source')).whiteSpace").toString(),
                  c.whiteSpace);
        // A copy of all of it gives what a copy of the same text in one piece gives: no extra
        // line where a block ends.
        EXPECT_TRUE(f.eval("var p=document.getElementById('vt-source'),c=document.createElement('pre');"
                           "c.textContent=p.textContent;p.parentNode.appendChild(c);var s=getSelection();"
                           "s.selectAllChildren(p);var a=s.toString();s.selectAllChildren(c);var b=s.toString();"
                           "s.removeAllRanges();c.remove();a===b&&a.length>=p.textContent.length-1")
                        .toBool());
        // The same text in one node of a pre takes the same room (a long line's width may
        // round to the other pixel). Both are laid out in the same pass: the shown page was
        // laid out while it loaded, and the engine's state then (its caches, the view's size)
        // is not the one a copy made now meets.
        const QStringList room =
            f.eval("var p=document.getElementById('vt-source'),q=p.cloneNode(true),"
                   "c=document.createElement('pre');q.removeAttribute('id');c.textContent=p.textContent;"
                   "p.parentNode.appendChild(q);p.parentNode.appendChild(c);"
                   "var r=[q.childNodes.length,q.offsetHeight,c.offsetHeight,q.scrollWidth,c.scrollWidth];"
                   "q.remove();c.remove();r.join(' ')")
                .toString()
                .split(QLatin1Char(' '));
        // The entries are read by index below. A script without an answer gives an empty text,
        // which splits into one entry and stops the case here.
        ASSERT_EQ(room.size(), 5) << room.join(' ').toStdString();
        // The source is at least five block lengths long, so more than four child nodes show that
        // it really was split.
        EXPECT_GT(room[0].toInt(), 4) << "blocks";
        EXPECT_EQ(room[1], room[2]) << "height in blocks and in one piece";
        EXPECT_LE(std::abs(room[3].toInt() - room[4].toInt()), 1) << "width in blocks and in one piece";
        QTest::keyClicks(f.controller->searchField(), "fish");
        // The first two sources contain the body once; the third contains it twice plus one extra
        // word, so it expects 2 * fish + 1 matches.
        const int expected = int(c.source.count(QStringLiteral("fish")));
        EXPECT_GE(expected, fish);
        // Typing passes through the shorter queries "f", "fi" and "fis", so the count is accepted
        // only once highlighting has settled.
        EXPECT_TRUE(waitUntil([&] { return f.controller->webView()->highlightingIdle() && f.matches() == expected; }, 120s))
            << f.matches() << " of " << expected;
    }
}
