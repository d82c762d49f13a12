// The whole application as main() makes it, driven from its menus, the preview's right-click,
// its keys and its URLs: the copy formats, the bars of every window, the numbered views of one
// file (also as tabs), the transient copies a closed window leaves behind, the palette's own
// key and the older preferences window.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include "app/analysis/VTDocumentStatistics.h"
#include "app/analysis/VTStatsStore.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTApplicationState.h"
#include "app/document/VTPageReadiness.h"
#include "app/navigation/QuickActionPanelController.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/preview/VTWindowChrome.h"
#include "app/settings/AppPrefsWindowController.h"
#include "app/settings/AppPrefsDelegate.h"
#include "app/shell/VTApplicationServices.h"
#include "app/shell/tests/LaunchedAppSupport.h"
#include "app/shell/tests/ShellTestSupport.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewSync.h"
#include "platform/ui/WindowTabGroup.h"
#include "tests/support/TimeBounds.h"

using namespace shelltest;
using namespace std::chrono_literals;

// Named, not anonymous: the fixture is the base of the cases, and the unity build joins files.
namespace windowcommands {

class WindowCommands : public LaunchedApp {
  protected:
    // A launch as main() makes it, with one document open in its window.
    VTPreviewWindow* launchWithDocument(const QByteArray& text = "# A Title\n\nSome text of a writer.\n",
                                        const QString& name = "doc.md") {
        return launchWith(text, name);
    }
    // The menu a right-click in the page shows.
    static QMenu* rightClick(VTPreviewWindow* window) {
        auto* view = window->findChild<QWebEngineView*>();
        if (!view) return nullptr;
        Q_EMIT view->customContextMenuRequested(QPoint(20, 20));
        QMenu* shown = nullptr;
        testsupport::waitUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* menu = qobject_cast<QMenu*>(w); menu && menu->isVisible()) shown = menu;
            return shown != nullptr;
        }, 10s);
        return shown;
    }
    static QAction* itemTitled(QMenu* menu, const QString& title) {
        for (QAction* a : menu->actions())
            if (a->text() == title) return a;
        return nullptr;
    }
    // Every title a window takes (the blank a tab group sets on the way left out).
    struct TitlesShown : QObject {
        QStringList titles;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::WindowTitleChange)
                if (auto* w = qobject_cast<QWidget*>(watched); w && !w->windowTitle().isEmpty()) titles << w->windowTitle();
            return false;
        }
    };
    // The window list at the end of the Window menu, as it opens.
    QStringList windowMenuList() {
        QMenu* menu = controller->windowMenu();
        Q_EMIT menu->aboutToShow();
        QStringList titles;
        for (QAction* a : menu->actions())
            if (a->property("vtTag").isValid() && a->property("vtTag").toInt() >= 1000) titles << a->text();
        titles.sort();
        return titles;
    }
};

}  // namespace windowcommands

using namespace windowcommands;

// The preview's right-click and the Edit menu offer Copy Markdown, Copy HTML and Copy Rich
// Text; each puts the document on the clipboard in its form.
TEST_F(WindowCommands, CopyFormatsFromTheRightClickAndTheEditMenu) {
    const QByteArray text = "# A Title\n\nSome text of a writer.\n";
    VTPreviewWindow* window = launchWithDocument(text);
    ASSERT_TRUE(window);
    ASSERT_TRUE(activate(window));
    platform::GeneralPasteboard& pasteboard = platform::GeneralPasteboard::shared();

    QMenu* menu = rightClick(window);
    ASSERT_TRUE(menu);
    for (const char* title : {"Copy Markdown", "Copy HTML", "Copy Rich Text"})
        EXPECT_TRUE(itemTitled(menu, title)) << title;
    pasteboard.clearContents();
    itemTitled(menu, "Copy Markdown")->trigger();
    menu->close();
    EXPECT_EQ(pasteboard.string(), QString::fromUtf8(text));

    pasteboard.clearContents();
    QAction* html = openedItem("copySource:");
    ASSERT_TRUE(html && html->isEnabled());
    EXPECT_EQ(html->text(), "Copy HTML");
    html->trigger();
    EXPECT_TRUE(pasteboard.string().contains("<h1")) << pasteboard.string().toStdString();
    EXPECT_TRUE(pasteboard.string().contains("Some text of a writer."));

    pasteboard.clearContents();
    QAction* rich = openedItem("copyRTF:");
    ASSERT_TRUE(rich && rich->isEnabled());
    rich->trigger();
    EXPECT_TRUE(testsupport::waitUntil([&] { return !pasteboard.rtf().isEmpty(); }, testsupport::kEndsWithin));
    EXPECT_TRUE(pasteboard.rtf().startsWith("{\\rtf"));
    EXPECT_TRUE(pasteboard.string().contains("Some text of a writer.")) << pasteboard.string().toStdString();

    pasteboard.clearContents();
    QAction* markdown = openedItem("copyMarkdown:");
    ASSERT_TRUE(markdown && markdown->isEnabled());
    markdown->trigger();
    EXPECT_EQ(pasteboard.string(), QString::fromUtf8(text));
}

// Copy Markdown of part of the page keeps its formulas as their TeX, with either engine: the
// typeset formula was taken out of the copy, and "Markdown copied" said nothing was missing.
void copiesFormulasAsTeX(VTPreviewWindow* window, QAction* copyMarkdown) {
    const auto evaluate = [&](const char* script) {
        return platform::runJavaScriptSync(window->webView(), script, 0, 10s).value_or(QVariant()).toString();
    };
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return evaluate("String(document.querySelectorAll('mjx-container, .katex').length)") == "2";
    }, 20s)) << evaluate("document.body.innerHTML").toStdString();
    // The paragraph with the inline formula and the displayed one, not the heading.
    evaluate("(function(){var ps=document.querySelectorAll('#wrapper p');var r=document.createRange();"
             "r.setStartBefore(ps[0]);r.setEndAfter(ps[1]);var s=getSelection();s.removeAllRanges();s.addRange(r);"
             "return String(s.rangeCount);})()");
    platform::GeneralPasteboard& pasteboard = platform::GeneralPasteboard::shared();
    pasteboard.clearContents();
    ASSERT_TRUE(copyMarkdown && copyMarkdown->isEnabled());
    copyMarkdown->trigger();
    const QString copied = pasteboard.string();
    EXPECT_TRUE(copied.contains("Energy $E = mc^2$ inline")) << copied.toStdString();
    EXPECT_TRUE(copied.contains("$$\\int_0^1 x\\,dx$$")) << copied.toStdString();
    EXPECT_FALSE(copied.contains("Maths")) << copied.toStdString();
}

const QByteArray kFormulas = "# Maths\n\nEnergy \\\\(E = mc^2\\\\) inline, and displayed:\n\n"
                             "\\\\[\\int_0^1 x\\,dx\\\\]\n\nClosing words.\n";

TEST_F(WindowCommands, CopyMarkdownOfASelectionKeepsItsMathJaxFormulas) {
    platform::UserDefaults::standardUserDefaults().setBool(true, "includeMathJax");
    VTPreviewWindow* window = launchWithDocument(kFormulas);
    ASSERT_TRUE(window);
    ASSERT_TRUE(activate(window));
    copiesFormulasAsTeX(window, openedItem("copyMarkdown:"));
}

TEST_F(WindowCommands, CopyMarkdownOfASelectionKeepsItsKaTeXFormulas) {
    platform::UserDefaults::standardUserDefaults().setBool(true, "includeKatex");
    VTPreviewWindow* window = launchWithDocument(kFormulas);
    ASSERT_TRUE(window);
    ASSERT_TRUE(activate(window));
    copiesFormulasAsTeX(window, openedItem("copyMarkdown:"));
}

// View › Show or Hide Status Bars and Title Bars: every document window hides its bar, and
// the second choice brings it back.
TEST_F(WindowCommands, TheViewMenuHidesAndShowsTheBarsOfTheWindows) {
    VTPreviewWindow* window = launchWithDocument();
    ASSERT_TRUE(window);
    ASSERT_TRUE(activate(window));
    VTWindowChrome* chrome = window->chrome();
    ASSERT_TRUE(chrome);
    ASSERT_FALSE(chrome->statusBarHidden());
    openedItem("toggleStatusBars:")->trigger();
    EXPECT_TRUE(testsupport::waitUntil([&] { return window->statusBar()->height() == 0; }, 10s));
    EXPECT_TRUE(chrome->statusBarHidden());
    openedItem("toggleStatusBars:")->trigger();
    EXPECT_TRUE(testsupport::waitUntil([&] { return window->statusBar()->height() > 0; }, 10s));
    EXPECT_FALSE(chrome->statusBarHidden());

    ASSERT_FALSE(chrome->titlebarHidden());
    openedItem("toggleTitleBars:")->trigger();
    EXPECT_TRUE(testsupport::waitUntil([&] { return chrome->titlebarHidden(); }, 10s));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    openedItem("toggleTitleBars:")->trigger();
    EXPECT_TRUE(testsupport::waitUntil([&] { return !chrome->titlebarHidden(); }, 10s));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
}

// File › New View into Current File: each window of the file says which view it is, in its
// title bar and in the Window menu; closing one gives the other its plain name back.
TEST_F(WindowCommands, NewViewsIntoAFileAreNumberedInTheirTitlesAndTheWindowMenu) {
    VTPreviewWindow* first = launchWithDocument("# A\n\nText.\n", "a.md");
    ASSERT_TRUE(first);
    ASSERT_TRUE(activate(first));
    EXPECT_EQ(first->windowTitle(), "a.md");
    QAction* newView = nullptr;
    for (QAction* menu : first->menuBar()->actions())
        if (menu->menu())
            for (QAction* a : menu->menu()->actions())
                if (a->property("vtAction").toString() == "openAlternateView:") newView = a;
    ASSERT_TRUE(newView);
    newView->trigger();
    VTPreviewWindow* second = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        for (VTPreviewWindow* w : previewWindows())
            if (w != first) second = w;
        return loaded(second);
    }, 60s));
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return first->windowTitle() == "a.md — View 1" && second->windowTitle() == "a.md — View 2";
    }, 10s)) << first->windowTitle().toStdString() << " / " << second->windowTitle().toStdString();
    EXPECT_EQ(windowMenuList(), (QStringList{"a.md — View 1", "a.md — View 2"}));

    second->close();
    EXPECT_TRUE(testsupport::waitUntil([&] { return first->windowTitle() == "a.md"; }, 10s))
        << first->windowTitle().toStdString();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(windowMenuList(), QStringList{"a.md"});
}

// With documents opening as tabs, a new view into the file joins the first one's tab group, and
// so does a file made with File › New File: every tab, the group's window and the Window menu
// keep saying which view is which.
TEST_F(WindowCommands, NewViewsJoiningATabGroupKeepTheirNumbers) {
    platform::UserDefaults::standardUserDefaults().setInteger(2, "documentTabbingMode");
    VTPreviewWindow* first = launchWithDocument("# A\n\nText.\n", "a.md");
    ASSERT_TRUE(first);
    ASSERT_TRUE(activate(first->window()));
    QAction* newView = nullptr;
    for (QAction* menu : first->menuBar()->actions())
        if (menu->menu())
            for (QAction* a : menu->menu()->actions())
                if (a->property("vtAction").toString() == "openAlternateView:") newView = a;
    ASSERT_TRUE(newView);
    newView->trigger();
    platform::WindowTabGroup* group = nullptr;
    VTPreviewWindow* second = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        group = platform::WindowTabGroup::tabGroupForWindow(first);
        if (!group || group->windows().size() != 2) return false;
        second = qobject_cast<VTPreviewWindow*>(group->windows().at(1));
        return loaded(second);
    }, 60s));
    const auto tabs = [group] {
        QStringList texts;
        for (int i = 0; i < group->tabBar()->count(); ++i) texts << group->tabBar()->tabText(i);
        return texts;
    };
    const QStringList numbered{"a.md — View 1", "a.md — View 2"};
    // The titles settle once both views have re-checked theirs.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return first->document()->property("vtWindowTitleRechecks").toInt() > 0 &&
               second->document()->property("vtWindowTitleRechecks").toInt() > 0 && tabs() == numbered;
    }, 10s)) << tabs().join(" | ").toStdString();
    EXPECT_EQ(first->windowTitle(), numbered[0]);
    EXPECT_EQ(second->windowTitle(), numbered[1]);
    EXPECT_TRUE(numbered.contains(group->hostWindow()->windowTitle())) << group->hostWindow()->windowTitle().toStdString();
    EXPECT_EQ(windowMenuList(), numbered);

    // File › New File opens its file as a tab of the same group: the views keep their numbers,
    // never showing the bare name on the way.
    TitlesShown shown;
    first->installEventFilter(&shown);
    second->installEventFilter(&shown);
    const QString created = QFileInfo(documentPath).absolutePath() + "/b.md";
    // The save dialog is answered as a user does; any other modal window that comes instead is
    // named and closed, so that the test fails rather than waits for good.
    QTimer answer;
    bool answered = false;
    int ticksSinceAnswer = 0;
    QStringList unexpected;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && !answered) {
            // Typed into its name field; a dialog still building its field is answered later.
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            if (!name || !name->isVisible()) return;
            answered = true;
            name->clear();
            QTest::keyClicks(name, created);
            QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
        } else if (dialog) {
            // Still up a while after its answer (the answer came before its loop ran): again.
            if (++ticksSinceAnswer % 50 == 0) QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
        } else {
            unexpected << modal->metaObject()->className() + QStringLiteral(" ") + modal->windowTitle();
            if (auto* other = qobject_cast<QDialog*>(modal)) QMetaObject::invokeMethod(other, &QDialog::reject, Qt::QueuedConnection);
            else modal->close();
        }
    });
    answer.start(20);
    QAction* newFile = openedItem("newEmptyFile:");
    ASSERT_TRUE(newFile);
    newFile->trigger();
    answer.stop();
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(" | ").toStdString();
    ASSERT_TRUE(QFileInfo(created).isFile());
    const QStringList withTheNewFile{"a.md — View 1", "a.md — View 2", "b.md"};
    VTPreviewWindow* third = nullptr;
    EXPECT_TRUE(testsupport::waitUntil([&] {
        if (group->windows().size() != 3) return false;
        third = qobject_cast<VTPreviewWindow*>(group->windows().at(2));
        if (!loaded(third) || third->document()->property("vtWindowTitleRechecks").toInt() == 0) return false;
        QStringList sorted = tabs();
        sorted.sort();
        return sorted == withTheNewFile;
    }, 60s)) << tabs().join(" | ").toStdString();
    EXPECT_EQ(first->windowTitle(), numbered[0]);
    EXPECT_EQ(second->windowTitle(), numbered[1]);
    EXPECT_EQ(windowMenuList(), withTheNewFile);
    EXPECT_FALSE(shown.titles.contains("a.md")) << shown.titles.join(" | ").toStdString();
}

// A transient preview handed over by URL leaves its copy in the watcher cache while open;
// closing its window removes the copy and leaves the user's files alone.
TEST_F(WindowCommands, ClosingATransientPreviewRemovesItsCopy) {
    VTPreviewWindow* window = launchWithDocument();
    ASSERT_TRUE(window);
    controller->handleGetURLEvent("x-vantry-3://preview?text=%23%20Passing%20Note&window=notes&id=7");
    VTPreviewWindow* transient = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        for (VTPreviewWindow* w : previewWindows())
            if (w != window) transient = w;
        return loaded(transient);
    }, 60s));
    const QString copy = transient->document()->baseURL().toLocalFile();
    ASSERT_TRUE(copy.endsWith("notes__7.vttransient")) << copy.toStdString();
    ASSERT_TRUE(QFileInfo::exists(copy));
    transient->close();
    EXPECT_TRUE(testsupport::waitUntil([&] { return !QFileInfo::exists(copy); }, 10s));
    EXPECT_TRUE(QFileInfo::exists(documentPath));
    // Quitting closes the windows as the application goes: the copy goes with its window too.
    controller->handleGetURLEvent("x-vantry-3://preview?text=%23%20Second%20Note&window=notes&id=8");
    transient = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        for (VTPreviewWindow* w : previewWindows())
            if (w != window) transient = w;
        return loaded(transient);
    }, 60s));
    const QString second = transient->document()->baseURL().toLocalFile();
    ASSERT_TRUE(QFileInfo::exists(second));
    VTSetApplicationTerminating(true);
    transient->close();
    EXPECT_TRUE(testsupport::waitUntil([&] { return !QFileInfo::exists(second); }, 10s));
    VTSetApplicationTerminating(false);
    // The user's own document keeps its file when its window closes.
    window->close();
    EXPECT_TRUE(QFileInfo::exists(documentPath));
}

// With no key of its own stored, the palette's menu key (Ctrl+Shift+P) closes it again.
TEST_F(WindowCommands, ThePalettesMenuKeyClosesThePalette) {
    VTPreviewWindow* window = launchWithDocument();
    ASSERT_TRUE(window);
    ASSERT_TRUE(activate(window));
    ASSERT_FALSE(platform::UserDefaults::standardUserDefaults().objectForKey("globalActionPaletteKey").isValid());
    QAction* item = openedItem("showQuickActionPalette:");
    ASSERT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    item->trigger();
    QuickActionPanelController* palette = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        for (QWidget* w : shownWindows())
            if (auto* p = qobject_cast<QuickActionPanelController*>(w)) palette = p;
        return palette && QApplication::focusWidget() == palette->searchField();
    }, 10s));
    QTest::keyClick(palette->searchField(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !palette->isVisible(); }, 10s));
}

// Vantry › Older Preferences… opens the older preferences window.
TEST_F(WindowCommands, OlderPreferencesOpensTheOlderWindow) {
    VTPreviewWindow* window = launchWithDocument();
    ASSERT_TRUE(window);
    QAction* item = openedItem("openOlderPreferences:");
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    AppPrefsWindowController& prefs = AppPrefsWindowController::sharedPrefsWindowController();
    EXPECT_TRUE(testsupport::waitUntil([&] { return prefs.isWindowLoaded() && prefs.window()->isVisible(); }, 10s));
    EXPECT_EQ(prefs.toolbarIdentifiers().size(), 8);
    prefs.close();
}

// What the page paints, through a script in the window's page.
static QString pageAnswer(VTPreviewWindow* window, const QString& script) {
    return platform::runJavaScriptSync(window->webView(), script, 30s).value_or(QVariant()).toString();
}

// The sum of a computed "rgb(r, g, b)" colour's channels.
static int brightness(const QString& rgb) {
    int sum = 0;
    static const QRegularExpression number("\\d+");
    auto it = number.globalMatch(rgb);
    for (int i = 0; i < 3 && it.hasNext(); ++i) sum += it.next().captured(0).toInt();
    return sum;
}

// View › High Contrast darkens the page and the window's own chrome at once, and the second
// choice makes both light again at once.
TEST_F(WindowCommands, HighContrastDarkensThePageAndTheWindowAndBackAtOnce) {
    VTPreviewWindow* window = launchWithDocument();
    ASSERT_TRUE(window);
    ASSERT_TRUE(activate(window));
    const QString background = "getComputedStyle(document.body).backgroundColor";
    const QString light = pageAnswer(window, background);
    ASSERT_GT(brightness(light), 600) << light.toStdString();
    ASSERT_GT(window->palette().color(QPalette::Window).lightness(), 80);
    openedItem("invertColors:")->trigger();
    QString shown;
    EXPECT_TRUE(testsupport::waitUntil([&] {
        shown = pageAnswer(window, background);
        return brightness(shown) < 200;
    }, 10s)) << shown.toStdString();
    EXPECT_LT(window->palette().color(QPalette::Window).lightness(), 80);
    EXPECT_LT(window->statusBar()->palette().color(QPalette::Window).lightness(), 80);
    openedItem("invertColors:")->trigger();
    EXPECT_TRUE(testsupport::waitUntil([&] {
        shown = pageAnswer(window, background);
        return shown == light;
    }, 10s)) << shown.toStdString();
    EXPECT_GT(window->palette().color(QPalette::Window).lightness(), 80);
}

// A file whose extension the outline setting lists opens as a numbered outline, decimal or
// APA by the setting: each heading's text is painted after its number (the longer numbers
// "1.1. " and "II. " push their text further than "1. " and "I. ").
TEST_F(WindowCommands, OutlineModeNumbersTheHeadingsOfThePage) {
    // Where each heading's own text starts, from the heading's left edge.
    const QString offsets =
        "[].map.call(document.querySelectorAll('#wrapper h1, #wrapper h2'),function(h){"
        "var r=document.createRange();r.selectNodeContents(h);var t=r.getClientRects()[0];"
        "return Math.round(t.left-h.getBoundingClientRect().left);}).join(',')";
    struct Case {
        bool apa;
        const char* kind;
    };
    for (const Case& k : {Case{false, "decimal"}, Case{true, "apa"}}) {
        SCOPED_TRACE(k.kind);
        platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
        d.setObject(QVariantList{"outline"}, "outlineModeExtensions");
        d.setBool(k.apa, "outlineModeDefaultAPA");
        VTPreviewWindow* window =
            launchWithDocument("# One\n\nText.\n\n## Part\n\nMore.\n\n# Two\n\nEnd.\n", "list.outline");
        ASSERT_TRUE(window);
        EXPECT_TRUE(testsupport::waitUntil([&] {
            return pageAnswer(window, "document.body.classList.contains('vtoutlinestyle')") == "true";
        }, 20s));
        const QStringList at = pageAnswer(window, offsets).split(',');
        ASSERT_EQ(at.size(), 3) << at.join(',').toStdString();
        const int one = at[0].toInt(), part = at[1].toInt(), two = at[2].toInt();
        EXPECT_GT(one, 5) << at.join(',').toStdString();
        if (k.apa) {
            EXPECT_GT(two, one) << at.join(',').toStdString();  // "II. " after "I. "
        } else {
            EXPECT_GT(part, 5) << at.join(',').toStdString();
            EXPECT_NEAR(two, one, 2) << at.join(',').toStdString();  // "2. " as wide as "1. "
        }
        TearDown();
        SetUp();
    }
}

// The page asks for a selection's statistics (the status bar counts the selection until it
// goes) and has the CriticMarkup views of a marked page counted.
TEST_F(WindowCommands, ThePageAsksForSelectionAndCriticMarkupStatistics) {
    VTPreviewWindow* window = launchWithDocument(
        "# Notes\n\nOne two three four five six seven eight nine ten.\n\n"
        "Kept words {++and added ones++} and {--gone--} words.\n");
    ASSERT_TRUE(window);
    VTDocumentStatistics* statistics = VTDocumentStatistics::forDocument(window->document());
    ASSERT_TRUE(statistics);
    ASSERT_TRUE(testsupport::waitUntil([&] { return statistics->wordCountNumber() > 12; }, testsupport::kEndsWithin));
    const qint64 whole = statistics->wordCountNumber();
    pageAnswer(window,
               "(function(){var p=document.querySelectorAll('#wrapper p')[0];var r=document.createRange();"
               "r.selectNodeContents(p);var s=getSelection();s.removeAllRanges();s.addRange(r);return 1;})()");
    EXPECT_TRUE(testsupport::waitUntil([&] { return statistics->wordCountNumber() == 10; }, 10s))
        << statistics->wordCountNumber();
    pageAnswer(window, "getSelection().removeAllRanges(), 1");
    EXPECT_TRUE(testsupport::waitUntil([&] { return statistics->wordCountNumber() == whole; }, 10s))
        << statistics->wordCountNumber();
    // The original and edited views were counted from the page.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        auto store = statistics->mainStats();
        return store && store->hasStatsForType("original") && store->hasStatsForType("edited");
    }, testsupport::kEndsWithin));
}

// Outline Mode chosen from the Preview menu of an open window numbers its headings, and None
// takes the numbers away again (the text itself does not change).
TEST_F(WindowCommands, OutlineModeFromThePreviewMenuNumbersTheOpenPage) {
    VTPreviewWindow* window = launchWithDocument("# One\n\nText.\n\n## Part\n\nMore.\n\n# Two\n\nEnd.\n");
    ASSERT_TRUE(window);
    // How far the first heading's own text starts from the heading's left edge.
    const QString offset =
        "(function(){var h=document.querySelector('#wrapper h1');var r=document.createRange();"
        "r.selectNodeContents(h);return String(Math.round(r.getClientRects()[0].left-h.getBoundingClientRect().left));})()";
    ASSERT_TRUE(testsupport::waitUntil([&] { return !pageAnswer(window, offset).isEmpty(); }, testsupport::kEndsWithin));
    const int plain = pageAnswer(window, offset).toInt();
    for (int tag : {1, 2}) {
        SCOPED_TRACE(tag);
        ASSERT_TRUE(window->outlineModeItem(tag));
        window->outlineModeItem(tag)->trigger();
        EXPECT_TRUE(testsupport::waitUntil([&] { return pageAnswer(window, offset).toInt() > plain + 5; }, testsupport::kEndsWithin))
            << pageAnswer(window, "document.body.className").toStdString();
        // Still numbered once the refresh it started is over.
        testsupport::spin(1500ms);
        EXPECT_GT(pageAnswer(window, offset).toInt(), plain + 5) << pageAnswer(window, "document.body.className").toStdString();
        EXPECT_TRUE(window->outlineModeItem(tag)->isChecked());
    }
    window->outlineModeItem(0)->trigger();
    EXPECT_TRUE(testsupport::waitUntil([&] { return pageAnswer(window, offset).toInt() <= plain + 1; }, testsupport::kEndsWithin));
}
