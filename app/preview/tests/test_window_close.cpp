// Closing a document's window, as the user does, lets go of everything that belonged to it: the
// document object, its window, web view and page, the page the view's scheme served, its
// registrations and the conversion's kept segments.
#include <QApplication>
#include <QList>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <gtest/gtest.h>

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
