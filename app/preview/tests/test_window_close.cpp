// Closing a document's window, as the user does, lets go of everything that belonged to it: the
// document object, its window, web view and page, the page the view's scheme served, its
// registrations, the conversion's kept segments and the page's render process.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QEventLoop>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/analysis/VTDocumentProofing.h"
#include "app/document/LiveDocuments.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentController.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/preview/tests/PreviewPageTesting.h"
#include "app/processing/ProcessorChoice.h"
#include "app/processing/mmd/SegmentCache.h"
#include "platform/ui/WebSchemes.h"
#include "platform/ui/WebView.h"
#include "tests/support/TestPictures.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"
#include "tests/support/WebSchemesAtStart.h"

using namespace std::chrono_literals;
using testsupport::waitUntil;

namespace {

using testsupport::g_schemes;

using Widgets = QList<QPointer<QWidget>>;

Widgets liveWebViews() {
    Widgets views;
    for (QWidget* w : QApplication::allWidgets())
        if (qobject_cast<platform::WebView*>(w)) views.append(w);
    return views;
}

Widgets liveDocumentWindows() {
    Widgets windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<VTPreviewWindow*>(w)) windows.append(w);
    return windows;
}

// Those alive now that were not before: an earlier test's window may still be closing, and its
// widgets go whenever they go (guarded, so that a new one at a freed one's address counts).
qsizetype newOnes(const Widgets& now, const Widgets& before) {
    qsizetype n = 0;
    for (const QPointer<QWidget>& w : now)
        if (!before.contains(w)) ++n;
    return n;
}

QByteArray prose(qsizetype bytes) {
    QByteArray t = "Title: Notes\n\n# Notes\n\n";
    for (int i = 1; t.size() < bytes; ++i) {
        const QByteArray n = QByteArray::number(i);
        t += "## Part " + n + "\n\nA paragraph with *emphasis*, `code` and a [link](https://example.org/" + n +
             ").\n\n- one\n- two\n\n| a | b |\n|---|---|\n| " + n + " | x |\n\n";
    }
    return t;
}

// Whether the process runs: a process that ended but is not reaped yet (a zombie) counts as gone.
bool processRuns(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end >= 0 && line.size() > end + 2 && line.at(end + 2) != 'Z';
}

qint64 parentOf(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> after = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return after.size() > 1 ? after.at(1).toLongLong() : 0;
}

QByteArray commandLineOf(qint64 pid) {
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll() : QByteArray();
}

// The web engine's render processes of this program: the children of its zygotes (which the
// engine starts as children of the program), each carrying the zygote's command line.
QList<qint64> rendererProcesses() {
    QList<qint64> renderers;
    const qint64 self = getpid();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || !processRuns(pid)) continue;
        const qint64 zygote = parentOf(pid);
        if (zygote > 1 && parentOf(zygote) == self && commandLineOf(zygote).contains("--type=zygote"))
            renderers.append(pid);
    }
    return renderers;
}

struct Case {
    const char* name;
    QByteArray text;
    bool withPicture;
    bool keepsSegments;  // the conversion kept its parts for the next render
};

}  // namespace

TEST(WindowClose, ClosingTheWindowFreesWhatBelongedToItsDocument) {
    ASSERT_TRUE(g_schemes);
    const Case cases[] = {
        {"note.md", "# A note\n\nShort.\n", false, false},
        // Past a megabyte: the page groups its blocks and the conversion keeps its segments.
        {"large.md", prose(1200 * 1024), false, true},
        {"picture.md", "# With a picture\n\n![dot](dot.png)\n", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MultiMarkdown::VTInstallProcessorServices();
        const QString folder = testsupport::scratchDir(QStringLiteral("close-%1").arg(QString::fromLatin1(c.name)));
        if (c.withPicture) testsupport::writeFile(folder + "/dot.png", testsupport::pngBytes(2, 2, Qt::red));
        const QString path = testsupport::writeFile(folder + "/" + c.name, c.text);
        const Widgets viewsBefore = liveWebViews();
        const Widgets windowsBefore = liveDocumentWindows();
        const qsizetype documentsBefore = VTDocumentController::shared().documents().size();

        QPointer<VTPreviewWindow> window = VTPreviewWindow::open(path);
        ASSERT_TRUE(window);
        ASSERT_TRUE(waitUntil(
            [&] {
                return previewtest::evaluate(*window, "typeof Vantry === 'object' && document.readyState === "
                                                      "'complete' && !!document.querySelector('#wrapper h1')")
                    .toBool();
            },
            60s));
        QPointer<MarkdownDocument> document = window->document();
        const MarkdownDocument* address = document.data();
        QPointer<platform::WebView> view = window->webView();
        QPointer<QWebEnginePage> page = view->page();
        QWebEngineProfile* profile = page->profile();
        const QUrl pageUrl = view->url();
        platform::PageSchemeHandler* scheme = platform::PageSchemeHandler::forProfile(profile);
        ASSERT_TRUE(scheme->servesPage(pageUrl)) << pageUrl.toString().toStdString();
        EXPECT_TRUE(VTDocumentProofing::registered(address));
        EXPECT_EQ(newOnes(liveWebViews(), viewsBefore), 1);
        if (c.keepsSegments) {
            EXPECT_GT(mmd::detail::segmentCacheBytes(), 0u);
        }

        window->close();
        ASSERT_TRUE(waitUntil([&] { return !window && !document && !view && !page; }, 60s))
            << "window " << !window << ", document " << !document << ", view " << !view << ", page " << !page;
        EXPECT_EQ(VTDocumentController::shared().documents().size(), documentsBefore);
        EXPECT_FALSE(VTPreviewWindow::forDocument(address));
        EXPECT_FALSE(VTDocumentProofing::registered(address));
        EXPECT_FALSE(scheme->servesPage(pageUrl));
        EXPECT_EQ(newOnes(liveWebViews(), viewsBefore), 0);
        EXPECT_EQ(newOnes(liveDocumentWindows(), windowsBefore), 0);
        // The converter's kept segments go a moment after the last document closed, and stay
        // while others are open (the next case's render finds them).
        if (vtdocument::liveDocumentCount() == 0) {
            EXPECT_TRUE(waitUntil([] { return mmd::detail::segmentCacheBytes() == 0; }, testsupport::kEndsWithin))
                << mmd::detail::segmentCacheBytes();
        }
    }
}

// Closing a window ends its page's render process soon after (a closed window's renderer
// otherwise stays, idle or busy, with all the memory of its page), and opening and closing
// several windows leaves no renderers beyond those of the windows still open.
TEST(WindowClose, ClosingTheWindowEndsItsRenderProcess) {
    ASSERT_TRUE(g_schemes);
    MultiMarkdown::VTInstallProcessorServices();
    const auto openReady = [](const QString& name, const QByteArray& text) -> VTPreviewWindow* {
        const QString folder = testsupport::scratchDir(QStringLiteral("renderer-%1").arg(name));
        VTPreviewWindow* window = VTPreviewWindow::open(testsupport::writeFile(folder + "/" + name, text));
        if (!window) return nullptr;
        const bool ready = waitUntil(
            [&] {
                return previewtest::evaluate(*window, "typeof Vantry === 'object' && document.readyState === "
                                                      "'complete' && !!document.querySelector('#wrapper h1')")
                    .toBool();
            },
            60s);
        return ready && window->webView()->page()->renderProcessPid() > 0 ? window : nullptr;
    };
    // Renderers of pages that an earlier test closed may still be ending.
    waitUntil([] { return rendererProcesses().isEmpty(); }, 10s);
    const qsizetype renderersBefore = rendererProcesses().size();

    // A short note, and a large page closed while it still takes its far part in and lays it out.
    const std::pair<const char*, QByteArray> singles[] = {{"single.md", "# One window\n\nShort.\n"},
                                                          {"single-large.md", prose(3 * 1024 * 1024)}};
    for (const auto& [name, text] : singles) {
        SCOPED_TRACE(name);
        QPointer<VTPreviewWindow> single = openReady(name, text);
        ASSERT_TRUE(single);
        const qint64 pid = single->webView()->page()->renderProcessPid();
        ASSERT_TRUE(processRuns(pid));
        EXPECT_TRUE(rendererProcesses().contains(pid));
        single->close();
        EXPECT_TRUE(waitUntil([&] { return !processRuns(pid); }, testsupport::kEndsWithin)) << "renderer " << pid;
    }

    // Closed from an event's handler that then waits in a loop of its own (a dialog, say): the
    // window is deleted only once that loop ends, and its renderer ends before that.
    {
        QPointer<VTPreviewWindow> window = openReady("nested.md", "# Closed in a nested loop\n\nText.\n");
        ASSERT_TRUE(window);
        const qint64 pid = window->webView()->page()->renderProcessPid();
        bool endedInside = false;
        QEventLoop outer;
        QTimer::singleShot(0, &outer, [&] {
            window->close();
            QEventLoop inner;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &inner, [&] {
                if (!processRuns(pid)) {
                    endedInside = true;
                    inner.quit();
                }
            });
            poll.start(20);
            QTimer::singleShot(testsupport::kEndsWithinMillis, &inner, &QEventLoop::quit);
            inner.exec();
            outer.quit();
        });
        outer.exec();
        EXPECT_TRUE(endedInside) << "renderer " << pid;
        EXPECT_TRUE(waitUntil([&] { return window.isNull(); }, testsupport::kEndsWithin));
    }

    QList<QPointer<VTPreviewWindow>> windows;
    QList<qint64> pids;
    for (int i = 0; i < 3; ++i) {
        VTPreviewWindow* window =
            openReady(QStringLiteral("several-%1.md").arg(i), "# Window " + QByteArray::number(i) + "\n\nText.\n");
        ASSERT_TRUE(window) << i;
        windows.append(window);
        pids.append(window->webView()->page()->renderProcessPid());
    }
    const qint64 keptPid = pids.takeLast();
    QPointer<VTPreviewWindow> kept = windows.takeLast();
    for (const QPointer<VTPreviewWindow>& window : windows) window->close();
    for (qint64 closed : pids) {
        if (closed == keptPid) continue;  // a page of its own only when the engine gave it one
        EXPECT_TRUE(waitUntil([&] { return !processRuns(closed); }, testsupport::kEndsWithin)) << "renderer " << closed;
    }
    EXPECT_TRUE(waitUntil([&] { return rendererProcesses().size() <= renderersBefore + 1; }, testsupport::kEndsWithin))
        << rendererProcesses().size() << " renderers, " << renderersBefore << " before";
    // The window left open keeps its page and its renderer.
    ASSERT_TRUE(kept);
    EXPECT_TRUE(processRuns(keptPid));
    EXPECT_TRUE(previewtest::evaluate(*kept, "!!document.querySelector('#wrapper h1')").toBool());
    kept->close();
    EXPECT_TRUE(waitUntil([&] { return !processRuns(keptPid); }, testsupport::kEndsWithin)) << "renderer " << keptPid;
}

// A call still pending on the page when its window goes is answered as the page goes: while the
// window is still whole, not once its teardown has left only the base classes' parts of it.
TEST(WindowClose, ACallPendingOnThePageIsAnsweredWhileTheWindowIsWhole) {
    ASSERT_TRUE(g_schemes);
    MultiMarkdown::VTInstallProcessorServices();
    const QString folder = testsupport::scratchDir(QStringLiteral("pending-call"));
    VTPreviewWindow* window = VTPreviewWindow::open(testsupport::writeFile(folder + "/pending.md", "# Pending\n\nText.\n"));
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil(
        [&] { return previewtest::evaluate(*window, "!!document.querySelector('#wrapper h1')").toBool(); }, 60s));
    QPointer<QObject> asObject(window);
    bool answered = false, whole = false;
    window->webView()->runJavaScript(QStringLiteral("document.title"), [&](const QVariant&) {
        answered = true;
        whole = qobject_cast<VTPreviewWindow*>(asObject.data()) != nullptr;
    });
    delete window;  // in the same turn: the page has not answered yet
    EXPECT_TRUE(answered);
    EXPECT_TRUE(whole);
}
