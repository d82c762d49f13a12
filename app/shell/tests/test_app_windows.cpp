// The whole application as main() makes it, driven as a writer drives it: the windows the
// menus open on a laptop's screen, the command palette's ranking, the extractor without a
// network, the proofing panel beside its window, the help, and the editing commands of a
// preview window.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <functional>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTApplicationState.h"
#include "app/document/VTPageReadiness.h"
#include "app/document/VTRenderTexts.h"
#include "app/analysis/VTStatisticsPanels.h"
#include "app/analysis/VTStatisticsViews.h"
#include "app/navigation/QuickActionPanelController.h"
#include "app/navigation/VTWelcomeWindowController.h"
#include "app/settings/VTSettingsWindowController.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/preview/VTMiniMap.h"
#include "app/preview/VTExternalApplications.h"
#include "app/shell/VTApplicationServices.h"
#include "app/shell/tests/LaunchedAppSupport.h"
#include "app/shell/tests/ShellTestSupport.h"
#include "app/web_import/VTContentExtractorController.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewSync.h"
#include "platform/ui/Workspace.h"
#include "tests/support/OffscreenScreen.h"
#include "tests/support/TimeBounds.h"

using namespace shelltest;
using namespace std::chrono_literals;

// Named, not anonymous: the fixture is the base of the cases, and the unity build joins files.
namespace appwindows {

QString rectText(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QString nameOf(const QWidget* w) {
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), w->windowTitle());
}

// What of a window lies off the screen's available area: its frame, or a button the user
// cannot reach (one inside a scrolled list can be scrolled to).
QStringList offScreen(QWidget* window) {
    const QRect area = window->screen()->availableGeometry();
    QStringList problems;
    if (!area.contains(window->frameGeometry()))
        problems << nameOf(window) + " frame " + rectText(window->frameGeometry()) + " outside " + rectText(area);
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(window) || button->window() != window) continue;
        bool scrolled = false;
        for (QWidget* p = button->parentWidget(); p && p != window; p = p->parentWidget())
            if (qobject_cast<QAbstractScrollArea*>(p)) scrolled = true;
        if (scrolled) continue;
        const QRect shown(button->mapToGlobal(QPoint(0, 0)), button->size());
        if (!area.contains(shown) || !window->geometry().contains(shown))
            problems << nameOf(window) + " button \"" + button->text() + "\" at " + rectText(shown);
    }
    return problems;
}

class AppWindows : public LaunchedApp {
  protected:
    // A launch as main() makes it, with one document open in its window.
    VTPreviewWindow* launchWithDocument(const QByteArray& text = "# A Title\n\nSome text of a writer, with words.\n") {
        return launchWith(text, "doc.md");
    }
    template <typename T>
    static T* shown() {
        for (QWidget* w : shownWindows())
            if (auto* t = qobject_cast<T*>(w)) return t;
        return nullptr;
    }
};

}  // namespace appwindows

using namespace appwindows;

TEST_F(AppWindows, EveryWindowTheMenusOpenFitsALaptopScreen) {
    testsupport::OffscreenScreen screen(1366, 768);
    ASSERT_EQ(screen.problem(), QString());
    // The mini map draws from a page of its own, laid out while the window is open, at times
    // of its choosing; the cases here look at the windows the menus open.
    platform::UserDefaults::standardUserDefaults().setBool(false, "enableMiniMap");
    VTPreviewWindow* window = launchWithDocument();
    ASSERT_TRUE(window);
    EXPECT_EQ(offScreen(window), QStringList());
    struct Case {
        const char* action;
        const char* title;  // a part of the window's title or of its class name
    };
    const Case cases[] = {
        {"showOverviewQuickConfig:", "Vantry"},
        {"openPreferences:", "Settings"},
        {"installCliTool:", "Vantry"},
        {"showContentExtractor:", "Content Extractor"},
        {"saveHTML:", "Save as HTML"},
        {"showExportPalette:", "Export Palette"},
        {"saveContinuousPDFWithProfile:", "Save as PDF"},
        {"savePaginatedPDFWithProfile:", "Export PDF"},
        {"saveEPUB:", "Save as EPUB"},
        {"openInDingus:", "Dingus"},
        {"showTempKeywordsHUD:", "Highlight Keywords"},
        {"checkWordRepetition:", "Word Repetition"},
        {"showDetailedStats:", "VTDetailedStatsSheet"},
        {"showMiniDetails:", "VTMiniStatsPanel"},
        {"showStyleStealer:", "Style Stealer"},
        {"openGallery:", "Style Gallery"},
        {"openStyleGenerator:", "Style Generator"},
        {"openStyleManagerWindow:", "Manage Styles"},
        {"showTabQuickOpen:", "Quick Open"},
        {"showQuickActionPalette:", "Command Palette"},
        {"showMarkdownHelp:", "Markdown Reference"},
        {"showKeyboardShortcuts:", "Keyboard Shortcuts"},
        {"showVantryInternalHelp:", "Vantry Help"},
        {"showDebugLog:", "Debug Log"},
        {"showProcessorLog:", "Processor Log"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.action);
        ASSERT_TRUE(activate(window));
        const QList<QWidget*> before = shownWindows();
        QAction* item = openedItem(QString::fromLatin1(k.action));
        ASSERT_TRUE(item);
        ASSERT_TRUE(item->isEnabled());
        const auto matches = [&k](QWidget* w) {
            return w->windowTitle().contains(QLatin1String(k.title)) ||
                   QLatin1String(w->metaObject()->className()).contains(QLatin1String(k.title));
        };
        // A save panel runs its own loop: it is looked at, and answered, from inside it.
        QStringList problems;
        bool found = false;
        QTimer modal;
        modal.setInterval(100);
        QObject::connect(&modal, &QTimer::timeout, [&] {
            QWidget* panel = QApplication::activeModalWidget();
            if (!panel || !matches(panel)) return;
            found = true;
            problems << offScreen(panel);
            if (auto* dialog = qobject_cast<QDialog*>(panel)) dialog->reject();
            else panel->close();
        });
        modal.start();
        item->trigger();
        QList<QWidget*> opened;
        testsupport::waitUntil([&] {
            opened.clear();
            for (QWidget* w : shownWindows())
                if (!before.contains(w)) opened << w;
            return found || std::any_of(opened.begin(), opened.end(), matches);
        }, 30s);
        modal.stop();
        testsupport::spin(200ms);  // the window's own placement after it shows
        for (QWidget* w : shownWindows())
            if (!before.contains(w) && !opened.contains(w)) opened << w;
        // A page laid out for the program (a PDF's) lies on no screen, over none of these.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->testAttribute(Qt::WA_DontShowOnScreen) &&
                w->frameGeometry().intersects(w->screen()->geometry()))
                problems << nameOf(w) + " laid out at " + rectText(w->frameGeometry()) + ", on the screen";
        for (QWidget* w : opened) {
            found = found || matches(w);
            problems << offScreen(w);
            w->close();
        }
        EXPECT_TRUE(found) << "no window opened";
        EXPECT_EQ(problems, QStringList());
        testsupport::waitUntil([&] { return shownWindows().size() <= before.size(); }, 10s);
    }
}

// Help › Quick Actions…, a few letters typed: the command they name comes first.
TEST_F(AppWindows, ThePaletteRanksTheCommandTheLettersName) {
    VTPreviewWindow* window = launchWithDocument();
    ASSERT_TRUE(window);
    struct Case {
        const char* typed;
        const char* first;
    };
    const Case cases[] = {
        {"readab", "Readability Statistics"},
        {"floating", "Floating Statistics"},
        {"next tab", "Next Tab"},
        {"nhh", "Next H1/H2 Header"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.typed);
        ASSERT_TRUE(activate(window));
        openedItem("showQuickActionPalette:")->trigger();
        QuickActionPanelController* palette = nullptr;
        // The keys go to its search field, each time it opens.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            palette = shown<QuickActionPanelController>();
            return palette && QApplication::focusWidget() == palette->searchField();
        }, 10s));
        QLineEdit* search = palette->searchField();
        QTest::keyClicks(search, QString::fromUtf8(k.typed));
        ASSERT_FALSE(palette->filteredOptions().empty());
        QStringList firstTitles;
        for (size_t i = 0; i < std::min<size_t>(3, palette->filteredOptions().size()); ++i)
            firstTitles << palette->filteredOptions()[i].title;
        EXPECT_EQ(firstTitles.value(0), QString::fromUtf8(k.first)) << firstTitles.join(" | ").toStdString();
        QTest::keyClick(search, Qt::Key_Escape);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !palette->isVisible(); }, 10s));
        // Closed, it gives the keys back to the window it served.
        EXPECT_TRUE(testsupport::waitUntil([&] { return QApplication::activeWindow() == window; }, 10s));
    }
    // The readability entry does what it says: the drawer opens on the readability figures.
    ASSERT_TRUE(activate(window));
    QAction* readability = openedItem("showReadability:");
    ASSERT_TRUE(readability && readability->isEnabled());
    readability->trigger();
    VTStatisticsPanels* panels = VTStatisticsPanels::forWindow(window);
    ASSERT_TRUE(panels);
    QString shown;
    EXPECT_TRUE(testsupport::waitUntil([&] {
        VTDrawerView* drawer = panels->drawerView();
        shown = drawer ? drawer->customText() : QString();
        return drawer && drawer->isVisible() && !shown.isEmpty() && !shown.startsWith("Calculating");
    }, testsupport::kEndsWithin))
        << shown.toStdString();
}

// File › Extract from URL… with a page nobody serves: the window says so and why, in its
// own words, and shows no page of the web engine's.
TEST_F(AppWindows, ExtractFromURLSaysWhyThePageCouldNotBeFetched) {
    VTPreviewWindow* window = launchWithDocument();
    ASSERT_TRUE(window);
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();  // nothing listens there now
    for (const char* button : {"Convert", "Manual"}) {
        SCOPED_TRACE(button);
        ASSERT_TRUE(activate(window));
        openedItem("showContentExtractor:")->trigger();
        VTContentExtractorController* extractor = nullptr;
        ASSERT_TRUE(testsupport::waitUntil([&] { return (extractor = shown<VTContentExtractorController>()); }, 10s));
        extractor->urlField()->clear();
        QTest::keyClicks(extractor->urlField(), QStringLiteral("http://127.0.0.1:%1/article.html").arg(port));
        QTest::mouseClick(QString::fromLatin1(button) == u"Convert" ? static_cast<QWidget*>(extractor->convertButton())
                                                                      : static_cast<QWidget*>(extractor->manualButton()),
                          Qt::LeftButton);
        ASSERT_TRUE(testsupport::waitUntil([&] { return extractor->statusText().startsWith("Failed to load page"); },
                                           testsupport::kEndsWithin))
            << extractor->statusText().toStdString();
        EXPECT_TRUE(extractor->statusText().contains("refused")) << extractor->statusText().toStdString();
        EXPECT_TRUE(extractor->statusText().contains(QStringLiteral("127.0.0.1:%1").arg(port)))
            << extractor->statusText().toStdString();
        // The line as shown fits its place; what it cannot show is in its tooltip.
        auto* status = extractor->findChild<QLabel*>("status");
        ASSERT_TRUE(status);
        EXPECT_LE(status->fontMetrics().horizontalAdvance(status->text()), status->width()) << status->text().toStdString();
        EXPECT_TRUE(status->text() == extractor->statusText() || status->toolTip() == extractor->statusText())
            << status->text().toStdString();
        // No page to pick from: the window is back to its address line, no engine page shown.
        EXPECT_FALSE(extractor->webView()->isVisible());
        EXPECT_FALSE(extractor->isExpanded());
        extractor->close();
        testsupport::waitUntil([&] { return !shown<VTContentExtractorController>(); }, 10s);
    }
}

// A web page served on this machine: every GET gets the same article.
class ArticleServer : public QObject {
  public:
    explicit ArticleServer(const QByteArray& html) : m_html(html) {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n")) return;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                  QByteArray::number(m_html.size()) + "\r\nConnection: close\r\n\r\n" + m_html);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }

  private:
    QTcpServer m_server;
    QByteArray m_html;
};

// The text painted in a window's page, once it holds `text` (or what it holds at the end).
QString pageTextOnceItShows(VTPreviewWindow* window, const QString& text) {
    QString shown;
    testsupport::waitUntil([&] {
        shown = platform::runJavaScriptSync(window->webView(),
                                            "document.getElementById('wrapper') ? document.getElementById('wrapper')"
                                            ".innerText : 'no preview: ' + (document.body ? document.body.innerText : '')",
                                            0, 10s)
                    .value_or(QVariant())
                    .toString();
        return shown.contains(text);
    }, testsupport::kEndsWithin);
    return shown;
}

// A web page imported (the markdownify URL with the page's address or with its HTML and a web
// base, and File › Extract from URL…) opens a window that shows the article's text.
TEST_F(AppWindows, AnImportedWebPageShowsItsTextInItsWindow) {
    VTPreviewWindow* first = launchWithDocument();
    ASSERT_TRUE(first);
    const QByteArray article =
        "<!DOCTYPE html><html><head><title>Harbour Notes</title></head><body><article><h1>Harbour Notes</h1>"
        "<p>The tide came in over the <a href=\"stones.html\">old stones</a> before the boats were out, and the "
        "harbour master wrote it down in his book.</p><p>By noon the gulls had the quay to themselves again, and "
        "nobody minded the rain that followed.</p><p>In the evening the lamps were lit along the harbour wall, one by "
        "one, and the last of the fishing boats came home with its nets full.</p></article></body></html>";
    ArticleServer server(article);
    const auto windowShowing = [&](const QString& text) -> VTPreviewWindow* {
        VTPreviewWindow* found = nullptr;
        testsupport::waitUntil([&] {
            for (QWidget* w : shownWindows())
                if (auto* p = qobject_cast<VTPreviewWindow*>(w); p && p != first && p->document() &&
                                                                  p->document()->isTransient())
                    found = p;
            return found != nullptr;
        }, testsupport::kEndsWithin);
        if (!found) return nullptr;
        const QString shown = pageTextOnceItShows(found, text);
        EXPECT_TRUE(shown.contains(text)) << shown.toStdString();
        return found;
    };
    const QString encodedPage = QString::fromLatin1(QUrl::toPercentEncoding(server.url("/article.html")));
    const QString pasted = QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(article)));
    const QStringList commands = {
        "vantry://markdownify?url=" + encodedPage,
        "vantry://markdownify?html=" + pasted + "&base=" + encodedPage,
    };
    for (const QString& command : commands) {
        SCOPED_TRACE(command.left(60).toStdString());
        controller->handleGetURLEvent(command, VTURLOrigin::Outside);
        VTPreviewWindow* imported = windowShowing("nobody minded the rain");
        ASSERT_TRUE(imported);
        // The article's link leads to its own site, not into this machine's files.
        QString link;
        testsupport::waitUntil([&] {
            link = platform::runJavaScriptSync(imported->webView(),
                                               "var a=Array.prototype.filter.call(document.querySelectorAll('#wrapper a'),"
                                               "function(l){return l.textContent==='old stones';})[0];a?a.href:''",
                                               0, 10s)
                       .value_or(QVariant())
                       .toString();
            return link == server.url("/stones.html");
        }, 30s);
        EXPECT_EQ(link, server.url("/stones.html"));
        imported->close();
        testsupport::waitUntil([&] { return !imported->isVisible(); }, 10s);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // File › Extract from URL…, Convert.
    ASSERT_TRUE(activate(first));
    openedItem("showContentExtractor:")->trigger();
    VTContentExtractorController* extractor = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (extractor = shown<VTContentExtractorController>()); }, 10s));
    extractor->urlField()->clear();
    QTest::keyClicks(extractor->urlField(), server.url("/article.html"));
    QTest::mouseClick(extractor->convertButton(), Qt::LeftButton);
    EXPECT_TRUE(windowShowing("nobody minded the rain")) << extractor->statusText().toStdString();
}

// The first start without a file: the Welcome window, closed, offers the Open dialog; Cancel
// there brings the Welcome window back instead of leaving the application without a window.
// Its line on rules says what a rule is.
TEST_F(AppWindows, CancellingTheFirstStartsOpenDialogBringsTheWelcomeWindowBack) {
    platform::UserDefaults::standardUserDefaults().setBool(true, "showQuickOverviewOnLaunch");
    AppServices services;
    VTInstallApplicationServices(services);
    controller = std::make_unique<AppController>(nullptr, std::move(services));
    controller->setLaunchArguments({}, {});
    controller->launch();
    VTWelcomeWindowController& welcome = VTWelcomeWindowController::sharedController();
    ASSERT_TRUE(testsupport::waitUntil([&] { return welcome.isVisible(); }, testsupport::kEndsWithin));
    QString rules;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        rules = platform::runJavaScriptSync(welcome.webView(),
                                            "Array.prototype.map.call(document.querySelectorAll('.card'),"
                                            "function(c){return c.innerText;}).filter(function(t){"
                                            "return t.indexOf('Tessary')>=0;}).join('')",
                                            0, 10s)
                    .value_or(QVariant())
                    .toString();
        return !rules.isEmpty();
    }, 30s));
    EXPECT_TRUE(rules.contains("each rule picks the files it applies to")) << rules.toStdString();
    welcome.closeWelcome();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !prompter->panels.empty(); }, testsupport::kEndsWithin));
    EXPECT_EQ(prompter->panels.front().title, "Open Document");
    // The panel was cancelled (the prompter has no answer): the Welcome window is back.
    EXPECT_TRUE(testsupport::waitUntil([&] { return welcome.isVisible(); }, testsupport::kEndsWithin));
    EXPECT_FALSE(shownWindows().isEmpty());
}

// History › Next File in Folder, then Previous File in Folder: each file is shown as it is, with
// no change marker (the other file the window showed is no earlier version of it).
TEST_F(AppWindows, NextAndPreviousFileInFolderShowNoChangeMarkers) {
    VTPreviewWindow* window =
        launchWithDocument("# Features\n\n- Live preview of every save\n- Styles\n- Export\n");
    ASSERT_TRUE(window);
    testsupport::writeFile(QFileInfo(window->document()->fileURL().toLocalFile()).absolutePath() + "/notes.md",
                           "# Notes\n\n- Written elsewhere\n- Other words\n\nA paragraph of the notes.\n");
    const auto shows = [&](const QString& text) {
        return testsupport::waitUntil([&] {
            return platform::runJavaScriptSync(window->webView(),
                                               "document.getElementById('wrapper')?document.getElementById('wrapper')"
                                               ".innerText:''",
                                               0, 10s)
                .value_or(QVariant())
                .toString()
                .contains(text);
        }, testsupport::kEndsWithin);
    };
    const auto markers = [&] {
        return platform::runJavaScriptSync(window->webView(),
                                           "document.querySelectorAll('#wrapper ins.diff-marker').length", 0, 10s)
            .value_or(QVariant(-1))
            .toInt();
    };
    for (const char* step : {"openNextFileInFolder:", "openPreviousFileInFolder:"}) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(activate(window));
        QAction* item = openedItem(QString::fromLatin1(step));
        ASSERT_TRUE(item);
        EXPECT_FALSE(item->shortcut().toString().contains("Ctrl+Alt"));  // the desktops take those
        item->trigger();
        ASSERT_TRUE(shows(QString::fromLatin1(step) == u"openNextFileInFolder:" ? "A paragraph of the notes"
                                                                                  : "Live preview of every save"));
        testsupport::spin(500ms);  // a marker comes with the page or not at all
        EXPECT_EQ(markers(), 0);
        EXPECT_FALSE(window->document()->renderTexts().html().contains("diff-marker\" data-counter"));
    }
}

// The keyboard reaches the menus: Alt and a menu's letter (Alt+F: File), F10 the first menu;
// Escape closes Settings, the Install Command Line Tool window and the Content Extractor.
TEST_F(AppWindows, MenusOpenFromTheKeyboardAndEscapeClosesThePanels) {
    VTPreviewWindow* window = launchWithDocument();
    ASSERT_TRUE(window);
    const auto openMenu = [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); };
    const struct {
        QKeySequence key;
        const char* menu;
    } menus[] = {{QKeySequence(Qt::ALT | Qt::Key_F), "File"},
                 {QKeySequence(Qt::ALT | Qt::Key_E), "Edit"},
                 {QKeySequence(Qt::ALT | Qt::Key_V), "View"},
                 {QKeySequence(Qt::ALT | Qt::Key_H), "Help"},
                 {QKeySequence(Qt::Key_F10), "Vantry"}};
    for (const auto& m : menus) {
        SCOPED_TRACE(m.menu);
        ASSERT_TRUE(activate(window));
        // Pressed in the page, where the writer's keys go.
        QWidget* keys = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QTest::keySequence(keys, m.key);
        ASSERT_TRUE(testsupport::waitUntil([&] { return openMenu() != nullptr; }, 10s));
        EXPECT_EQ(openMenu()->title(), QString::fromLatin1(m.menu));
        openMenu()->close();
        testsupport::waitUntil([&] { return openMenu() == nullptr; }, 10s);
    }
    const struct {
        const char* action;
        std::function<QWidget*()> panel;
    } panels[] = {
        {"openPreferences:", [] { return shown<VTSettingsWindow>(); }},
        {"installCliTool:", [] { return VTWelcomeWindowController::sharedController().isVisible()
                                            ? VTWelcomeWindowController::sharedController().window()
                                            : nullptr; }},
        {"showContentExtractor:", [] { return shown<VTContentExtractorController>(); }},
    };
    for (const auto& p : panels) {
        SCOPED_TRACE(p.action);
        ASSERT_TRUE(activate(window));
        openedItem(QString::fromLatin1(p.action))->trigger();
        QWidget* panel = nullptr;
        ASSERT_TRUE(testsupport::waitUntil([&] { return (panel = p.panel()); }, 10s));
        ASSERT_TRUE(activate(panel));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : panel, Qt::Key_Escape);
        EXPECT_TRUE(testsupport::waitUntil([&] { return !panel->isVisible(); }, 10s));
    }
}

// A window shown with the frame it had on a larger screen (a restored document window, Help,
// the Dingus) comes inside the laptop's screen.
TEST_F(AppWindows, AWindowFromALargerScreenFitsInsideASmallerOne) {
    testsupport::OffscreenScreen screen(1366, 768);
    ASSERT_EQ(screen.problem(), QString());
    platform::UserDefaults::standardUserDefaults().setBool(false, "enableMiniMap");
    VTPreviewWindow* window = launchWithDocument();
    ASSERT_TRUE(window);
    const QRect area = window->screen()->availableGeometry();
    const auto comesInside = [&](QWidget* w) {
        w->hide();
        w->setGeometry(300, 200, std::max(w->minimumWidth(), 1000), 1100);  // its frame on the larger screen
        w->show();
        return testsupport::waitUntil([&] { return area.contains(w->frameGeometry()); }, 10s);
    };
    EXPECT_TRUE(comesInside(window)) << rectText(window->frameGeometry()).toStdString();
    for (const char* action : {"openInDingus:", "showVantryInternalHelp:"}) {
        SCOPED_TRACE(action);
        const QList<QWidget*> before = shownWindows();
        ASSERT_TRUE(activate(window));
        openedItem(QString::fromLatin1(action))->trigger();
        QWidget* opened = nullptr;
        ASSERT_TRUE(testsupport::waitUntil([&] {
            for (QWidget* w : shownWindows())
                if (!before.contains(w)) opened = w;
            return opened != nullptr;
        }, testsupport::kEndsWithin));
        EXPECT_TRUE(comesInside(opened)) << nameOf(opened).toStdString() << " " << rectText(opened->frameGeometry()).toStdString();
        opened->close();
    }
}

// Menu items with nothing to do say so instead of doing nothing: Clipboard Preview with an
// empty clipboard, Next/Previous Tab in a window without tabs, the maker's web pages in a copy
// that names no maker site, Announcements… without a place to read them from, and Support Site
// on a desktop whose web links go to no browser or to the file manager (which would show the
// home folder).
TEST_F(AppWindows, MenuItemsWithNothingToDoSaySo) {
    VTPreviewWindow* window = launchWithDocument();
    ASSERT_TRUE(window);
    QGuiApplication::clipboard()->clear();
    const auto says = [&](const char* action, const QString& message) {
        SCOPED_TRACE(action);
        const size_t before = prompter->alerts.size();
        ASSERT_TRUE(activate(window));
        QAction* item = openedItem(QString::fromLatin1(action));
        ASSERT_TRUE(item);
        item->trigger();
        ASSERT_TRUE(testsupport::waitUntil([&] { return prompter->alerts.size() > before; }, 10s));
        EXPECT_EQ(prompter->alerts.back().messageText, message);
        EXPECT_FALSE(prompter->alerts.back().informativeText.isEmpty());
    };
    says("openClipboardPreview:", "The clipboard holds no text");
    says("selectNextTab:", "No other tab");
    says("selectPreviousTab:", "No other tab");
    says("openStyleShare:", "Share Your Styles is not available");
    says("openBrowserExtensions:", "Browser Extensions is not available");
    says("checkForAnnouncements:", "No announcements to show");
    says("openSupportSite:", "No web browser to open this page");
    // A file manager set up for web links is no browser either.
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    testsupport::writeFile(data + "/applications/files.desktop",
                           "[Desktop Entry]\nType=Application\nName=Files\nExec=true %U\n"
                           "MimeType=inode/directory;x-scheme-handler/https;\n");
    testsupport::writeFile(config + "/mimeapps.list",
                           "[Default Applications]\ninode/directory=files.desktop\nx-scheme-handler/https=files.desktop\n");
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return platform::Workspace::defaultApplicationForScheme("https").id == "files.desktop"; }, 10s));
    says("openSupportSite:", "No web browser to open this page");
}

// View › High Contrast changes the window where it was chosen at once, and back again.
TEST_F(AppWindows, HighContrastReachesTheFrontWindowAtOnce) {
    VTPreviewWindow* window = launchWithDocument();
    ASSERT_TRUE(window);
    const auto inverted = [&] {
        return platform::runJavaScriptSync(window->webView(), "document.documentElement.classList.contains('inverted')", 0, 10s)
            .value_or(QVariant())
            .toBool();
    };
    const bool before = inverted();
    for (const bool expected : {!before, before}) {
        ASSERT_TRUE(activate(window));
        openedItem("invertColors:")->trigger();
        EXPECT_TRUE(testsupport::waitUntil([&] { return inverted() == expected; }, testsupport::kEndsWithin)) << expected;
    }
}

// Edit › Proofing › Word Repetition, the window near the left edge or in the middle: the panel
// opens on the screen, beside the window, not over it.
TEST_F(AppWindows, WordRepetitionOpensOnTheScreenBesideItsWindow) {
    testsupport::OffscreenScreen screen(1366, 768);
    ASSERT_EQ(screen.problem(), QString());
    VTPreviewWindow* window = launchWithDocument("# Words\n\nThe cat and the cat and the cat sat.\n");
    ASSERT_TRUE(window);
    for (int x : {20, 600}) {
        SCOPED_TRACE(x);
        window->move(x, 40);
        ASSERT_TRUE(testsupport::waitUntil([&] { return window->frameGeometry().x() == x; }, 10s));
        ASSERT_TRUE(activate(window));
        openedItem("checkWordRepetition:")->trigger();
        QWidget* panel = nullptr;
        ASSERT_TRUE(testsupport::waitUntil([&] {
            for (QWidget* w : shownWindows())
                if (w->windowTitle() == "Word Repetition") panel = w;
            return panel != nullptr;
        }, 10s));
        testsupport::spin(200ms);
        EXPECT_EQ(offScreen(panel), QStringList());
        EXPECT_FALSE(panel->frameGeometry().intersects(window->frameGeometry()))
            << rectText(panel->frameGeometry()).toStdString() << " over " << rectText(window->frameGeometry()).toStdString();
        EXPECT_EQ(panel->frameGeometry().y(), window->frameGeometry().y());
        openedItem("checkWordRepetition:")->trigger();  // off again
        EXPECT_TRUE(testsupport::waitUntil([&] { return !panel->isVisible(); }, 10s));
    }
}

// Edit › Proofing › Word Repetition, on and off again: it renders the same text in another
// form, so the page shows no numbered change badges afterwards.
TEST_F(AppWindows, HighlightModesOnAndOffMarkNothingAsChanged) {
    VTPreviewWindow* window = launchWithDocument(
        "# Words\n\nThe cat and the cat and the cat sat.\n\nThe dog and the dog ran and ran.\n");
    ASSERT_TRUE(window);
    MarkdownDocument* doc = window->document();
    const auto page = [&](const QString& script) {
        return platform::runJavaScriptSync(window->webView(), script, 30s).value_or(QVariant()).toString();
    };
    // The page shows the mode (its sign in the page) and how many change badges it paints.
    const auto look = [&](const char* sign) {
        return page(QStringLiteral("(function(){var n=0;document.querySelectorAll('ins.diff-marker').forEach(function(m){"
                                   "var r=m.getBoundingClientRect(),s=getComputedStyle(m,'::before'),a=getComputedStyle(m,'::after');"
                                   "if(r.width>0||r.height>0||s.content!=='none'||a.content!=='none')n++;});"
                                   "return (document.documentElement.outerHTML.indexOf('%1')>=0?'on':'off')+' badges '+n;})()")
                        .arg(QString::fromLatin1(sign).replace(u'\'', QStringLiteral("\\'"))));
    };
    for (const char* state : {"on", "off", "on", "off"}) {
        ASSERT_TRUE(activate(window));
        openedItem("checkWordRepetition:")->trigger();
        const QString want = QStringLiteral("%1 badges 0").arg(QLatin1String(state));
        QString seen;
        EXPECT_TRUE(testsupport::waitUntil([&] {
            if (!VTPageReadiness::of(*doc).previewContentLoaded()) return false;
            seen = look("class=\"repeat");  // in the page only while the words are marked
            return seen == want;
        }, 60s)) << state << ": " << seen.toStdString();
        EXPECT_FALSE(doc->renderTexts().html().contains("<ins class=\"diff-marker\"")) << state;
    }
    for (QWidget* w : shownWindows())
        if (w->windowTitle() == "Word Repetition") w->close();
}

// Help › Vantry Help where the desktop's program for HTML pages is Vantry itself (or there is
// none): the help book's overview shows, in the built-in help window.
TEST_F(AppWindows, VantryHelpShowsTheHelpBook) {
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    testsupport::writeFile(data + "/applications/vantry.desktop",
                           "[Desktop Entry]\nType=Application\nName=Vantry\nExec=true %F\nMimeType=text/html;\n");
    testsupport::writeFile(config + "/mimeapps.list", "[Default Applications]\ntext/html=vantry.desktop\n");
    const QString overview = AppController::vantryHelpURL().toLocalFile();
    testsupport::waitUntil([&] { return platform::Workspace::defaultApplicationForFile(overview).id == "vantry.desktop"; },
                           10s);
    VTPreviewWindow* window = launchWithDocument();
    ASSERT_TRUE(window);
    ASSERT_TRUE(activate(window));
    openedItem("showVantryHelp:")->trigger();
    QWidget* help = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        for (QWidget* w : shownWindows())
            if (w->windowTitle().startsWith("Vantry Help")) help = w;
        return help != nullptr;
    }, 10s));
    platform::WebView* view = help->findChild<platform::WebView*>();
    ASSERT_TRUE(view);
    QString text;
    EXPECT_TRUE(testsupport::waitUntil([&] {
        text = platform::runJavaScriptSync(view, "document.body ? document.body.innerText : ''", 30s)
                   .value_or(QVariant())
                   .toString();
        return view->url().fileName() == "Overview.html" && text.size() > 100;
    }, testsupport::kEndsWithin))
        << view->url().toString().toStdString() << " " << text.left(200).toStdString();
}

// Edit › Select All in a preview window whose focus is on no text (a button, the window):
// the menu item is on, and it selects the page.
TEST_F(AppWindows, SelectAllInAPreviewWindowSelectsThePage) {
    VTPreviewWindow* window = launchWithDocument("# Heading\n\nFirst paragraph of the page.\n\nSecond paragraph.\n");
    ASSERT_TRUE(window);
    ASSERT_TRUE(activate(window));
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
    QAction* selectAll = openedItem("selectAll:");
    ASSERT_TRUE(selectAll);
    EXPECT_TRUE(selectAll->isEnabled());
    selectAll->trigger();
    QString selected;
    EXPECT_TRUE(testsupport::waitUntil([&] {
        selected = platform::runJavaScriptSync(window->webView(), "String(window.getSelection())", 30s)
                       .value_or(QVariant())
                       .toString();
        return selected.contains("First paragraph of the page.") && selected.contains("Second paragraph.");
    }, testsupport::kEndsWithin))
        << selected.toStdString();
    // With the page selected, Copy is on too.
    EXPECT_TRUE(testsupport::waitUntil([&] { return openedItem("copy:")->isEnabled(); }, 10s));
}

// Present Deck with one screen: the document window goes full screen showing the slides as the
// audience sees them, with no menu bar above them; ending the talk, by Escape or by leaving
// deck mode from the menu, gives the window back as it was, menu bar and all.
TEST_F(AppWindows, PresentingOnOneScreenFillsItWithoutTheMenuBarAndEndingGivesTheWindowBack) {
    QByteArray talk = "# One\n\n---\n\n# Two\n\nText.\n\n---\n\n# Three\n";
    for (int i = 0; i < 40; ++i) talk += "\n---\n\n# More " + QByteArray::number(i) + "\n\nA point of the talk, told at length.\n";
    VTPreviewWindow* window = launchWithDocument(talk);
    ASSERT_TRUE(window);
    ASSERT_EQ(QGuiApplication::screens().size(), 1);
    const auto pageSays = [&](const char* script) {
        return platform::runJavaScriptSync(window->webView(), script, 30s).value_or(QVariant()).toString();
    };
    // The mini map stands beside the page, as it does by default.
    VTMiniMapController* map = VTMiniMapController::forWindow(window);
    ASSERT_TRUE(map);
    ASSERT_TRUE(activate(window));
    ASSERT_TRUE(testsupport::waitUntil([&] { return map->overlay() && map->overlay()->isVisible(); },
                                       testsupport::kEndsWithin));
    struct Ending {
        const char* name;
        std::function<void()> end;
        bool deckStays;
    };
    const Ending endings[] = {
        {"Escape", [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }, true},
        {"Slide Deck Mode off", [&] { openedItem("toggleDeck:")->trigger(); }, false},
    };
    // The heading of the slide the page shows.
    const char* slide = "(function(){var h=document.querySelector('section[data-vt-slide].is-current h1');"
                        "return h?h.textContent:'';})()";
    for (const Ending& ending : endings) {
        ASSERT_TRUE(activate(window)) << ending.name;
        window->webView()->setFocus();
        const Qt::WindowStates before = window->windowState();
        ASSERT_TRUE(window->menuBar()->isVisible()) << ending.name;
        if (!pageSays("String(!!(window.Vantry&&Vantry.deck&&Vantry.deck.isActive()))").contains("true"))
            openedItem("toggleDeck:")->trigger();
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return pageSays("String(!!(window.Vantry&&Vantry.deck&&Vantry.deck.isActive()))") == "true";
        }, testsupport::kEndsWithin)) << ending.name;
        QAction* present = openedItem("presentDeck:");
        ASSERT_TRUE(present && present->isEnabled()) << ending.name;
        present->trigger();  // at once, as a writer may, before the slides are in
        EXPECT_TRUE(testsupport::waitUntil([&] {
            return window->isFullScreen() && !window->menuBar()->isVisible() &&
                   pageSays("document.body&&document.body.getAttribute('data-deck-role')") == "audience" && !pageSays(slide).isEmpty();
        }, testsupport::kEndsWithin)) << ending.name << " full screen " << window->isFullScreen()
                                      << " menu bar " << window->menuBar()->isVisible() << " slide \""
                                      << pageSays(slide).toStdString() << "\"";
        // The slides fill the window: nothing stands above or beside the page.
        EXPECT_EQ(window->webView()->mapTo(window, QPoint(0, 0)), QPoint(0, 0)) << ending.name;
        EXPECT_TRUE(testsupport::waitUntil([&] { return window->webView()->size() == window->size(); }, 10s))
            << ending.name << " page " << window->webView()->width() << "x" << window->webView()->height()
            << " in " << window->width() << "x" << window->height();
        // The keys the talk is given with: the arrow shows the next slide.
        ASSERT_TRUE(activate(window)) << ending.name;
        window->webView()->setFocus();
        const QString shownSlide = pageSays(slide);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        EXPECT_TRUE(testsupport::waitUntil([&] { return !pageSays(slide).isEmpty() && pageSays(slide) != shownSlide; },
                                           testsupport::kEndsWithin))
            << ending.name << ": " << shownSlide.toStdString() << " / " << pageSays(slide).toStdString();

        ending.end();
        EXPECT_TRUE(testsupport::waitUntil([&] {
            return !window->isFullScreen() && window->windowState() == before && window->menuBar()->isVisible();
        }, testsupport::kEndsWithin)) << ending.name << " full screen " << window->isFullScreen()
                                      << " menu bar " << window->menuBar()->isVisible();
        EXPECT_TRUE(testsupport::waitUntil([&] {
            return pageSays("document.body&&document.body.getAttribute('data-deck-role')") != "audience";
        }, testsupport::kEndsWithin)) << ending.name;
        // Out of the deck, the mini map is back beside the page.
        if (!ending.deckStays) {
            EXPECT_TRUE(testsupport::waitUntil([&] {
                return map->overlay()->isVisible() && window->webView()->width() + map->overlay()->width() == window->width();
            }, testsupport::kEndsWithin)) << ending.name;
        }
    }
}

// View › Slide Deck › Theme and Appearance list every choice: picking one repaints the slides
// in it and checks its item; Document Default gives the deck its own look again.
TEST_F(AppWindows, TheDeckMenusPickEachThemeAndAppearance) {
    VTPreviewWindow* window = launchWithDocument("# One\n\n---\n\n# Two\n");
    ASSERT_TRUE(window);
    ASSERT_TRUE(activate(window));
    const auto pageSays = [&](const char* script) {
        return platform::runJavaScriptSync(window->webView(), script, 30s).value_or(QVariant()).toString();
    };
    openedItem("toggleDeck:")->trigger();
    // Read once the deck's stylesheet is in: before it, a slide has no look of its own.
    const char* look = "(function(){var s=document.querySelector('section[data-vt-slide].is-current');"
                       "var l=document.getElementById('vt-deck-stylesheet');"
                       "return s&&l&&l.sheet?document.body.getAttribute('data-deck-theme')+' '+"
                       "getComputedStyle(s).backgroundColor:'';})()";
    ASSERT_TRUE(testsupport::waitUntil([&] { return !pageSays(look).isEmpty(); }, testsupport::kEndsWithin));
    const QString own = pageSays(look);
    // The items of a submenu by their titles, each validated as its menu opens.
    const auto item = [&](const char* action, const QString& title) -> QAction* {
        QAction* first = controller->mainMenuItemWithAction(action);
        auto* menu = first ? qobject_cast<QMenu*>(first->parent()) : nullptr;
        if (!menu) return nullptr;
        Q_EMIT menu->aboutToShow();
        for (QAction* a : menu->actions())
            if (a->text() == title) return a;
        return nullptr;
    };
    struct Pick {
        const char* action;
        const char* title;
    };
    const Pick picks[] = {{"deckTheme:", "Dracula"}, {"deckTheme:", "Paper"}, {"deckAppearance:", "Dark"}};
    QStringList looks = {own};
    for (const Pick& p : picks) {
        QAction* choice = item(p.action, p.title);
        ASSERT_TRUE(choice && choice->isEnabled()) << p.title;
        EXPECT_FALSE(choice->isChecked()) << p.title;
        choice->trigger();
        EXPECT_TRUE(testsupport::waitUntil([&] { return !looks.contains(pageSays(look)); }, testsupport::kEndsWithin))
            << p.title << ": " << pageSays(look).toStdString();
        looks << pageSays(look);
        EXPECT_TRUE(item(p.action, p.title)->isChecked()) << p.title;
        EXPECT_FALSE(item(p.action, "Document Default")->isChecked()) << p.title;
    }
    EXPECT_FALSE(item("deckTheme:", "Dracula")->isChecked());  // Paper came after it
    for (const char* action : {"deckTheme:", "deckAppearance:"}) item(action, "Document Default")->trigger();
    EXPECT_TRUE(testsupport::waitUntil([&] { return pageSays(look) == own; }, testsupport::kEndsWithin))
        << own.toStdString() << " / " << pageSays(look).toStdString();
    EXPECT_TRUE(item("deckTheme:", "Document Default")->isChecked());
}

// A mode turned on from the View menu and left by the page's own Exit control (clicked with the
// mouse) loses its check mark in the menu: the document's state sets it, not the click.
TEST_F(AppWindows, AModeLeftInThePageLosesItsCheckMark) {
    VTPreviewWindow* window = launchWithDocument("# Script\n\nWords to read aloud.\n\n---\n\n# Two\n\nMore words.\n");
    ASSERT_TRUE(window);
    ASSERT_TRUE(activate(window));
    auto* engine = window->webView()->findChild<QWebEngineView*>();
    ASSERT_TRUE(engine);
    QWidget* mouse = engine->focusProxy() ? engine->focusProxy() : engine;
    // The mini map stands beside the page, as it does by default.
    VTMiniMapController* map = VTMiniMapController::forWindow(window);
    ASSERT_TRUE(map);
    const auto stripShown = [&] { return map->overlay() && map->overlay()->isVisible(); };
    ASSERT_TRUE(testsupport::waitUntil(stripShown, testsupport::kEndsWithin));
    struct Mode {
        const char* action;
        const char* controls;  // the page's control bar of the mode
        const char* shown;     // the mode's page is in
    };
    const Mode modes[] = {{"toggleTeleprompter:", "#vt-teleprompter-controls", "true"}};
    for (const Mode& mode : modes) {
        QAction* item = openedItem(mode.action);
        ASSERT_TRUE(item && item->isEnabled()) << mode.action;
        EXPECT_FALSE(item->isChecked()) << mode.action;
        item->trigger();
        // The Exit button's middle, once the mode's bar is up.
        const QString exit = QStringLiteral("(function(){var b=Array.prototype.find.call(document.querySelectorAll("
                                            "'%1 button'),function(b){return /Exit/.test(b.title||b.textContent);});"
                                            "if(!b||!(%2))return null;var r=b.getBoundingClientRect();"
                                            "return r.width?[r.left+r.width/2,r.top+r.height/2]:null;})()")
                                 .arg(mode.controls, mode.shown);
        QVariantList box;
        ASSERT_TRUE(testsupport::waitUntil([&] {
            box = platform::runJavaScriptSync(window->webView(), exit, 30s).value_or(QVariant()).toList();
            return box.size() == 2;
        }, testsupport::kEndsWithin)) << mode.action;
        EXPECT_TRUE(testsupport::waitUntil([&] { return openedItem(mode.action)->isChecked(); }, 10s)) << mode.action;
        // The strip, a picture of the plain page, steps aside while the mode's page shows.
        EXPECT_TRUE(testsupport::waitUntil([&] { return !stripShown(); }, 10s)) << mode.action;
        const double zoom = window->webView()->zoomFactor();
        QTest::mouseClick(mouse, Qt::LeftButton, {},
                          mouse->mapFrom(engine, QPoint(qRound(box[0].toDouble() * zoom), qRound(box[1].toDouble() * zoom))));
        EXPECT_TRUE(testsupport::waitUntil([&] { return !openedItem(mode.action)->isChecked(); }, testsupport::kEndsWithin))
            << mode.action;
        EXPECT_TRUE(testsupport::waitUntil(stripShown, testsupport::kEndsWithin)) << mode.action;
    }
}

// Preview › Open in Editor, from the menu and by Ctrl+E, with a terminal editor chosen (as
// Settings picks Vim when it is the one installed): it opens in the desktop's terminal, and with
// no terminal there the user is told so.
TEST_F(AppWindows, OpenInEditorFromTheMenuOrCtrlEOpensTheChosenEditor) {
    VTPreviewWindow* window = launchWithDocument();
    ASSERT_TRUE(window);
    const QString file = window->document()->originalFileLocation();
    const QString bin = testsupport::scratchDir("bin");
    // Each writes its arguments whole, then names the file: a reader never sees half of them.
    const auto recorder = [&](const QString& name) {
        const QString path = testsupport::writeFile(
            bin + "/" + name, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.part\" && /bin/mv \"$0.part\" \"$0.args\"\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    };
    const QString editor = recorder("termedit");
    const QString entry = testsupport::writeFile(
        testsupport::scratchDir("apps") + "/vantry-test-termedit.desktop",
        ("[Desktop Entry]\nType=Application\nName=Term Edit\nExec=" + editor + " %F\nTerminal=true\n").toUtf8());
    VTExternalApplications::setExternalAppPreference(0, entry);
    const QByteArray path = qgetenv("PATH");
    const struct {
        const char* name;
        bool byKey;     // Ctrl+E, else the menu item
        bool terminal;  // a terminal program on PATH
    } cases[] = {{"menu, terminal", false, true}, {"Ctrl+E, terminal", true, true}, {"menu, no terminal", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompter->alerts.clear();
        const QString terminal = bin + "/x-terminal-emulator";
        QFile::remove(terminal);
        QFile::remove(terminal + ".args");
        if (c.terminal) recorder("x-terminal-emulator");
        qputenv("PATH", bin.toUtf8());
        ASSERT_TRUE(activate(window));
        QAction* item = openedItem("openInEditor:");
        ASSERT_TRUE(item);
        EXPECT_TRUE(item->isEnabled());
        if (c.byKey)
            QTest::keyClick(window, Qt::Key_E, Qt::ControlModifier);
        else
            item->trigger();
        if (c.terminal) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return QFileInfo::exists(terminal + ".args"); },
                                               testsupport::kEndsWithin));
            EXPECT_EQ(QString::fromUtf8(testsupport::readFile(terminal + ".args")).split('\n', Qt::SkipEmptyParts),
                      (QStringList{"-e", editor, file}));
            EXPECT_TRUE(prompter->alerts.empty());
        } else {
            EXPECT_TRUE(testsupport::waitUntil([&] { return !prompter->alerts.empty(); }, testsupport::kEndsWithin));
            ASSERT_EQ(prompter->alerts.size(), 1u);
            EXPECT_EQ(prompter->alerts[0].messageText, "No Terminal Found");
            // It names the Settings section by the title the Settings window shows.
            EXPECT_TRUE(prompter->alerts[0].informativeText.contains(QStringLiteral("Settings \u203A Applications")))
                << prompter->alerts[0].informativeText.toStdString();
        }
        qputenv("PATH", path);
    }
}

// Ctrl+W closes the window in front, also one without the menu bar: the help, a panel, a log,
// the extractor.
TEST_F(AppWindows, CtrlWClosesEveryWindowTheMenusOpen) {
    platform::UserDefaults::standardUserDefaults().setBool(false, "enableMiniMap");
    VTPreviewWindow* window = launchWithDocument();
    ASSERT_TRUE(window);
    const struct {
        const char* action;
        const char* title;  // a part of the window's title or of its class name
    } cases[] = {
        {"showVantryInternalHelp:", "Vantry Help"},     {"showMarkdownHelp:", "Markdown Reference"},
        {"showKeyboardShortcuts:", "Keyboard Shortcuts"}, {"showContentExtractor:", "Content Extractor"},
        {"checkWordRepetition:", "Word Repetition"},     {"showDetailedStats:", "VTDetailedStatsSheet"},
        {"openGallery:", "Style Gallery"},               {"openStyleManagerWindow:", "Manage Styles"},
        {"showDebugLog:", "Debug Log"},                  {"openPreferences:", "Settings"},
        {"openInDingus:", "Dingus"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.action);
        ASSERT_TRUE(activate(window));
        QAction* item = openedItem(QString::fromLatin1(k.action));
        ASSERT_TRUE(item && item->isEnabled());
        item->trigger();
        QWidget* opened = nullptr;
        ASSERT_TRUE(testsupport::waitUntil([&] {
            for (QWidget* w : shownWindows())
                if (w != window && (w->windowTitle().contains(QLatin1String(k.title)) ||
                                    QLatin1String(w->metaObject()->className()).contains(QLatin1String(k.title))))
                    opened = w;
            return opened != nullptr;
        }, 30s));
        ASSERT_TRUE(activate(opened));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : opened, Qt::Key_W,
                        Qt::ControlModifier);
        EXPECT_TRUE(testsupport::waitUntil([&] { return !opened->isVisible(); }, 10s)) << nameOf(opened).toStdString();
        if (opened->isVisible()) opened->close();
    }
}

// View › Document Statistics opens its sheet over the middle of its window, also when the
// screen is too short for it and the sheet is made shorter to fit: bringing a window within the
// screen does not pin it to the screen's corner before it has been placed.
TEST_F(AppWindows, TheStatisticsSheetOpensOverTheMiddleOfItsWindow) {
    platform::UserDefaults::standardUserDefaults().setBool(false, "enableMiniMap");
    const struct {
        const char* name;
        int height;  // of the screen
    } screens[] = {{"laptop", 768}, {"shorter than the sheet", 280}};
    for (const auto& s : screens) {
        SCOPED_TRACE(s.name);
        testsupport::OffscreenScreen screen(1366, s.height);
        ASSERT_EQ(screen.problem(), QString());
        VTPreviewWindow* window = controller ? nullptr : launchWithDocument();
        if (!window)
            for (QWidget* w : shownWindows())
                if (auto* p = qobject_cast<VTPreviewWindow*>(w)) window = p;
        ASSERT_TRUE(window);
        window->setGeometry(QRect(300, 0, 700, std::min(500, s.height)));
        ASSERT_TRUE(activate(window));
        openedItem("showDetailedStats:")->trigger();
        VTDetailedStatsSheet* sheet = nullptr;
        ASSERT_TRUE(testsupport::waitUntil([&] { return (sheet = shown<VTDetailedStatsSheet>()) != nullptr; }, 30s));
        testsupport::spin(200ms);  // the window's own placement after it shows
        EXPECT_TRUE(screen.problem().isEmpty());
        EXPECT_LE(std::abs(sheet->frameGeometry().center().x() - window->frameGeometry().center().x()), 2)
            << rectText(sheet->frameGeometry()).toStdString() << " over " << rectText(window->frameGeometry()).toStdString();
        EXPECT_EQ(offScreen(sheet), QStringList());
        sheet->close();
        ASSERT_TRUE(testsupport::waitUntil([&] { return !sheet->isVisible(); }, 10s));
    }
}

// A word selected in the page with the mouse, then Edit › Use Selection for Find and Edit › Find Next:
// the next place of that word is marked and selected.
TEST_F(AppWindows, UseSelectionForFindThenFindNextGoesToTheWordsNextPlace) {
    VTPreviewWindow* window = launchWithDocument("# Harbour\n\nThe lighthouse stood tall.\n\nShips passed the lighthouse at night.\n\n"
                                                 "Nobody kept the lighthouse any more.\n");
    ASSERT_TRUE(window);
    ASSERT_TRUE(activate(window));
    auto* engine = window->webView()->findChild<QWebEngineView*>();
    ASSERT_TRUE(engine);
    QWidget* mouse = engine->focusProxy() ? engine->focusProxy() : engine;
    const auto pageSays = [&](const QString& script) {
        return platform::runJavaScriptSync(window->webView(), script, 30s).value_or(QVariant());
    };
    // The ends of the first "lighthouse", in the page.
    QVariantList word;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        word = pageSays("(function(){var p=document.querySelector('#wrapper p');if(!p)return null;"
                        "var t=p.firstChild,i=t.data.indexOf('lighthouse');var r=document.createRange();"
                        "r.setStart(t,i);r.setEnd(t,i+10);var b=r.getBoundingClientRect();"
                        "return [b.left+1,b.right-1,b.top+b.height/2];})()").toList();
        return word.size() == 3;
    }, testsupport::kEndsWithin));
    const double zoom = window->webView()->zoomFactor();
    const auto point = [&](double x) {
        return mouse->mapFrom(engine, QPoint(qRound(x * zoom), qRound(word[2].toDouble() * zoom)));
    };
    QTest::mousePress(mouse, Qt::LeftButton, {}, point(word[0].toDouble()));
    for (int step = 1; step <= 10; ++step) {
        const QPoint to = point(word[0].toDouble() + (word[1].toDouble() - word[0].toDouble()) * step / 10);
        QMouseEvent move(QEvent::MouseMove, to, mouse->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(mouse, &move);
        testsupport::spin(20ms);
    }
    QTest::mouseRelease(mouse, Qt::LeftButton, {}, point(word[1].toDouble()));
    ASSERT_TRUE(testsupport::waitUntil([&] { return pageSays("String(window.getSelection()).trim()") == "lighthouse"; },
                                       testsupport::kEndsWithin))
        << pageSays("String(window.getSelection())").toString().toStdString();

    QAction* use = openedItem("useSelectionForFind:");
    ASSERT_TRUE(use && use->isEnabled());
    use->trigger();
    EXPECT_TRUE(testsupport::waitUntil([&] { return pageSays("Vantry.find.string") == "lighthouse"; }, testsupport::kEndsWithin));
    EXPECT_TRUE(testsupport::waitUntil([&] { return platform::FindPasteboard::string() == "lighthouse"; }, 10s));
    QAction* next = openedItem("doFindNext:");
    ASSERT_TRUE(next && next->isEnabled());
    for (int place : {1, 2}) {
        next->trigger();
        // The marked place is the word's, in the paragraph of that place.
        EXPECT_TRUE(testsupport::waitUntil([&] {
            return pageSays(QStringLiteral(
                       "(function(){var box=document.getElementById('vt-find-current');if(!box)return false;"
                       "var p=document.querySelectorAll('#wrapper p')[%1].getBoundingClientRect();"
                       "var b=box.getBoundingClientRect();return b.width>0&&b.top>=p.top-1&&b.bottom<=p.bottom+1&&"
                       "String(window.getSelection())==='lighthouse';})()").arg(place - 1)).toBool();
        }, testsupport::kEndsWithin)) << "place " << place;
    }
}

// View › Book Mode: the text stands as pages side by side, one screen at a time, with the
// page's number under it; Page Down and the wheel turn them; the item again gives the plain
// page back where the reader was.
TEST_F(AppWindows, BookModeLaysTheTextOutAsPagesThatTurnAndBack) {
    QByteArray text = "# A Book\n\n";
    for (int i = 1; i <= 80; ++i)
        text += "Paragraph " + QByteArray::number(i) + " of the story, long enough to wrap over a line or two "
                "of the page as a reader reads it.\n\n";
    VTPreviewWindow* window = launchWithDocument(text);
    ASSERT_TRUE(window);
    window->resize(800, 600);
    const auto page = [&](const QString& script) {
        return platform::runJavaScriptSync(window->webView(), script, 30s).value_or(QVariant());
    };
    // What the reader sees: the page number, whether anything scrolls down, and the
    // paragraphs shown inside the view.
    const auto numberShown = [&] {
        return page("(function(){var e=document.getElementById('vt-book-page');"
                    "return e&&e.getClientRects().length?e.textContent:'';})()").toString();
    };
    const auto inView = [&] {
        return page("Array.from(document.querySelectorAll('#wrapper p')).filter(function(p){"
                     "var r=p.getBoundingClientRect();return r.height>0&&r.left>=0&&r.right<=innerWidth&&r.top>=0&&"
                     "r.bottom<=innerHeight;}).map(function(p){return p.textContent.split(' ')[1];}).join(',')").toString();
    };
    const auto scrollsDown = [&] {
        return page("document.scrollingElement.scrollHeight>innerHeight+1&&"
                    "getComputedStyle(document.body).overflowY!=='hidden'").toBool();
    };
    ASSERT_TRUE(scrollsDown());
    ASSERT_TRUE(activate(window));
    QAction* book = openedItem("toggleBookMode:");
    ASSERT_TRUE(book && book->isEnabled());
    book->trigger();
    QString shown;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (shown = numberShown()).startsWith("Page 1 of "); },
                                       testsupport::kEndsWithin))
        << shown.toStdString();
    const int pages = shown.section(' ', 3).toInt();
    EXPECT_GT(pages, 2) << shown.toStdString();
    EXPECT_FALSE(scrollsDown());
    const QString first = inView();
    EXPECT_TRUE(first.startsWith("1,")) << first.toStdString();
    EXPECT_FALSE(first.contains("80"));
    // The menu shows the mode on.
    openedItem("toggleBookMode:");
    EXPECT_TRUE(testsupport::waitUntil([&] { openedItem("toggleBookMode:"); return book->isChecked(); }, 10s));

    // Page Down turns to the next page: other paragraphs, the page number one more.
    auto* engine = window->webView()->findChild<QWebEngineView*>();
    ASSERT_TRUE(engine);
    QWidget* keys = engine->focusProxy() ? engine->focusProxy() : engine;
    keys->setFocus();
    QTest::keyClick(keys, Qt::Key_PageDown);
    ASSERT_TRUE(testsupport::waitUntil([&] { return numberShown().startsWith("Page 2 of "); }, testsupport::kEndsWithin))
        << numberShown().toStdString();
    const QString second = inView();
    EXPECT_FALSE(second.isEmpty());
    EXPECT_FALSE(second.split(',').contains("1")) << second.toStdString();
    // The wheel turns the next one.
    const QPoint middle = keys->rect().center();
    QWheelEvent wheel(middle, keys->mapToGlobal(middle), QPoint(), QPoint(0, -360), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(keys, &wheel);
    ASSERT_TRUE(testsupport::waitUntil([&] { return numberShown().startsWith("Page 3 of "); }, testsupport::kEndsWithin))
        << numberShown().toStdString();
    const QString third = inView();
    ASSERT_FALSE(third.isEmpty());

    // Off again: the plain page, scrolled to what the third page began with.
    ASSERT_TRUE(activate(window));
    openedItem("toggleBookMode:")->trigger();
    ASSERT_TRUE(testsupport::waitUntil([&] { return numberShown().isEmpty() && scrollsDown(); }, testsupport::kEndsWithin));
    const QString after = inView();
    EXPECT_TRUE(after.split(',').contains(third.section(',', 0, 0)) ||
                after.split(',').contains(third.section(',', 1, 1)))
        << "the third page showed " << third.toStdString() << ", the plain page " << after.toStdString();
    EXPECT_TRUE(testsupport::waitUntil([&] { openedItem("toggleBookMode:"); return !book->isChecked(); }, 10s));
}

// View › Validate URLs on a page with web links (one good, one broken) and links to files
// beside it (one there, one missing): each broken one is struck out, the note counts them and
// goes; a page that changes while links are being checked loses the note at once.
TEST_F(AppWindows, ValidateURLsChecksWebAndLocalLinksAndItsNoteGoes) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                const QByteArray head = socket->readAll();
                const QByteArray line = head.left(head.indexOf("\r\n"));
                if (line.contains("/slow")) return;  // never answers
                const QByteArray status = line.contains("/good") ? "200 OK" : "404 Not Found";
                socket->write("HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
            });
        }
    });
    const QByteArray site = "http://127.0.0.1:" + QByteArray::number(server.serverPort());
    const QByteArray text = "# Links\n\n[good](" + site + "/good) [bad](" + site + "/bad) [here](chapter.md) "
                            "[gone](missing.md) [top](#links)\n";
    VTPreviewWindow* window = launchWithDocument(text);
    ASSERT_TRUE(window);
    testsupport::writeFile(QFileInfo(documentPath).absolutePath() + "/chapter.md", "# Chapter\n");
    const auto page = [&](const QString& script) {
        return platform::runJavaScriptSync(window->webView(), script, 30s).value_or(QVariant()).toString();
    };
    const auto note = [&] {
        return page("(function(){var e=document.getElementById('vt-tip');"
                    "return e&&e.getClientRects().length?e.textContent:'';})()");
    };
    // The links struck out, as they are painted.
    const auto struck = [&] {
        return page("Array.from(document.querySelectorAll('#wrapper a')).filter(function(a){"
                    "return getComputedStyle(a).textDecorationLine.indexOf('line-through')>=0;})"
                    ".map(function(a){return a.textContent;}).join(',')");
    };
    ASSERT_TRUE(activate(window));
    QAction* validate = openedItem("checkAllLinks:");
    ASSERT_TRUE(validate && validate->isEnabled());
    validate->trigger();
    QString said;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (said = note()) == "2 of 4 links are broken"; },
                                       testsupport::kEndsWithin))
        << said.toStdString();
    EXPECT_EQ(struck(), "bad,gone");
    EXPECT_TRUE(testsupport::waitUntil([&] { return note().isEmpty(); }, testsupport::kEndsWithin));
    EXPECT_EQ(struck(), "bad,gone");

    // A link that never answers keeps the check going; the page changes meanwhile.
    testsupport::writeFile(documentPath, text + "\n[slow](" + site + "/slow)\n");
    ASSERT_TRUE(testsupport::waitUntil([&] { return page("document.body.innerText").contains("slow"); },
                                       testsupport::kEndsWithin));
    ASSERT_TRUE(activate(window));
    openedItem("checkAllLinks:")->trigger();
    ASSERT_TRUE(testsupport::waitUntil([&] { return note().startsWith("Checking 5 links"); }, testsupport::kEndsWithin))
        << note().toStdString();
    testsupport::writeFile(documentPath, text + "\n[slow](" + site + "/slow) and more words.\n");
    EXPECT_TRUE(testsupport::waitUntil([&] { return page("document.body.innerText").contains("more words") && note().isEmpty(); },
                                       testsupport::kEndsWithin))
        << note().toStdString();

    // A page with only links to files checks those.
    testsupport::writeFile(documentPath, "# Local\n\nOnly files here: [here](chapter.md) and [gone](missing.md)\n");
    ASSERT_TRUE(testsupport::waitUntil([&] { return page("document.body.textContent").contains("Only files here"); },
                                       testsupport::kEndsWithin));
    ASSERT_TRUE(activate(window));
    openedItem("checkAllLinks:")->trigger();
    EXPECT_TRUE(testsupport::waitUntil([&] { return (said = note()) == "1 of 2 links are broken"; },
                                       testsupport::kEndsWithin))
        << said.toStdString();
    EXPECT_EQ(struck(), "gone");
}

// The command palette's Speed Read starts speed reading, and chosen again stops it.
TEST_F(AppWindows, SpeedReadStartsAndStopsFromThePalette) {
    // Words enough for minutes of reading: what stops it is the palette.
    QByteArray words = "# Words\n\n";
    for (int i = 0; i < 200; ++i) words += "One two three four five six seven eight nine ten. ";
    VTPreviewWindow* window = launchWithDocument(words + "\n");
    ASSERT_TRUE(window);
    const auto reading = [&] {
        return platform::runJavaScriptSync(window->webView(),
                                           "(function(){var e=document.getElementById('vt-speedread');"
                                           "return !!e&&e.getClientRects().length>0&&e.textContent.length>0;})()",
                                           30s)
            .value_or(QVariant())
            .toBool();
    };
    auto* engine = window->webView()->findChild<QWebEngineView*>();
    ASSERT_TRUE(engine);
    QWidget* keys = engine->focusProxy() ? engine->focusProxy() : engine;
    for (const bool expected : {true, false}) {
        SCOPED_TRACE(expected);
        ASSERT_TRUE(activate(window));
        // Opened by its key from the page being read.
        keys->setFocus();
        QTest::keyClick(keys, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
        QuickActionPanelController* palette = nullptr;
        ASSERT_TRUE(testsupport::waitUntil([&] {
            palette = shown<QuickActionPanelController>();
            return palette && QApplication::focusWidget() == palette->searchField();
        }, 10s));
        QTest::keyClicks(palette->searchField(), "Speed Read");
        ASSERT_FALSE(palette->filteredOptions().empty());
        ASSERT_EQ(palette->filteredOptions()[0].title, "Speed Read");
        QTest::keyClick(palette->searchField(), Qt::Key_Return);
        EXPECT_TRUE(testsupport::waitUntil([&] { return reading() == expected; }, testsupport::kEndsWithin));
        // It stays as chosen.
        testsupport::spin(500ms);
        EXPECT_EQ(reading(), expected);
    }
}

// An outline opened as a document shows what each item says: its title and its note.
// The page of an outline opened in its window reads every title and note of it.
void expectsTheOutlinesWords(VTPreviewWindow* window) {
    QString text;
    EXPECT_TRUE(testsupport::waitUntil([&] {
        text = platform::runJavaScriptSync(window->webView(), "document.body ? document.body.innerText : ''", 0, 10s)
                   .value_or(QVariant())
                   .toString();
        return text.contains("Closing words");
    }, testsupport::kEndsWithin));
    for (const char* said : {"Chapter alpha", "Why the tide turns", "Deep delta", "Deep note"})
        EXPECT_TRUE(text.simplified().contains(QLatin1String(said))) << said << " in " << text.toStdString();
}

TEST_F(AppWindows, AnOutlineOpensWithTheNotesOfItsItems) {
    VTPreviewWindow* window = launchWith(
        "<?xml version=\"1.0\"?><opml version=\"2.0\"><head><title>Plan</title></head><body>"
        "<outline text=\"Chapter alpha\" _note=\"Why the tide&#10;turns\"><outline text=\"Deep delta\" "
        "_note=\"Deep note\"/></outline><outline text=\"Closing words\"/></body></opml>",
        "plan.opml");
    ASSERT_TRUE(window);
    expectsTheOutlinesWords(window);
}

// A FreeMind map as Freeplane writes it (a node with formatting as rich text, notes as HTML),
// shown as an outline (Settings: "Embed as Mermaid diagrams", "iThoughts" off).
TEST_F(AppWindows, AMindMapOpensWithItsRichTextNodesAndTheirNotes) {
    platform::UserDefaults::standardUserDefaults().setBool(false, "embediThoughtsAsMermaid");
    VTPreviewWindow* window = launchWith(
        "<map version=\"freeplane 1.9.13\"><node TEXT=\"Plan\"><node><richcontent TYPE=\"NODE\"><html><body>"
        "<p>Chapter <b>alpha</b></p></body></html></richcontent><richcontent TYPE=\"NOTE\"><html><body><p>Why the "
        "tide</p><p>turns</p></body></html></richcontent><node TEXT=\"Deep delta\"><richcontent TYPE=\"NOTE\"><html>"
        "<body><p>Deep note</p></body></html></richcontent></node></node><node TEXT=\"Closing words\"/></node></map>",
        "plan.mm");
    ASSERT_TRUE(window);
    expectsTheOutlinesWords(window);
}
