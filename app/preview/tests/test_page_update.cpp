// Saves shown in place, as a writer makes them: after each save the page must be what a fresh
// open of the same text shows (the document's part, what exports take, the page's own parts
// outside it), whatever the text leaves open or hides in comments.
#include <QFile>
#include <QPointer>
#include <gtest/gtest.h>

#include "app/document/MarkdownDocument.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/processing/ProcessorChoice.h"
#include "platform/ui/WebSchemes.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewSync.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;
using testsupport::scratchDir;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

const bool g_schemesRegistered = [] {
    platform::registerWebSchemes();
    return true;
}();

QVariant evaluate(VTPreviewWindow& window, const QString& script) {
    return platform::runJavaScriptSync(window.webView(), script, 60s).value_or(QVariant());
}

// What the user sees and exports get, without the first-change markers a save adds: the
// document's part of the page, the exported body, and where the page's own parts ended up.
QString snapshot(VTPreviewWindow& window) {
    return evaluate(window,
                    "(function(){if(typeof Vantry==='undefined')return 'no page script';"
                    "var w=document.getElementById('wrapper');if(!w)return 'no wrapper';"
                    "function clean(html){var d=document.createElement('div');d.innerHTML=html;"
                    "d.querySelectorAll('ins.diff-marker').forEach(function(m){m.remove();});return d.innerHTML;}"
                    "return JSON.stringify({shown:clean(w.innerHTML),exported:clean(Vantry.document.getHTML()),"
                    "ownPartsInside:w.querySelectorAll('#generated-toc,script[src]').length,"
                    "tocOutside:!!document.querySelector('body > #generated-toc')});})()")
        .toString();
}

VTPreviewWindow* open(const QString& path) {
    MultiMarkdown::VTInstallProcessorServices();
    EXPECT_TRUE(g_schemesRegistered);
    VTPreviewWindow* window = VTPreviewWindow::open(path);
    if (!window) return nullptr;
    const bool ready = waitUntil(
        [&] { return window->document()->previewContentLoaded() && !snapshot(*window).startsWith("no "); }, 60s);
    return ready ? window : nullptr;
}

void closeWindow(VTPreviewWindow* window) {
    QPointer<VTPreviewWindow> closing(window);
    window->close();
    waitUntil([&] { return closing.isNull(); }, 10s);
}

QString freshSnapshot(const QString& text) {
    const QString path = writeFile(scratchDir() + "/doc.md", text.toUtf8());
    VTPreviewWindow* window = open(path);
    if (!window) return QStringLiteral("fresh page did not load");
    // The page's own scripts settle before it is read.
    QString shot = snapshot(*window);
    waitUntil([&] {
        const QString again = snapshot(*window);
        const bool same = again == shot;
        shot = again;
        return same;
    }, 10s);
    closeWindow(window);
    return shot;
}

}  // namespace

TEST(PageUpdate, EverySaveShowsWhatAFreshOpenOfTheSameTextShows) {
    struct Case {
        const char* name;
        QStringList saves;  // the first is the text opened
    };
    const QList<Case> cases = {
        {"an edit only inside a comment",
         {"Para one.\n\n<!-- a comment -->\n\nPara two.\n",
          "Para one changed.\n\n<!-- a comment -->\n\nPara two.\n",
          "Para one changed.\n\n<!-- a comment, edited -->\n\nPara two.\n"}},
        {"a div left open", {"Hello.\n", "Hello.\n\n<div>\nunclosed\n\nParagraph after it.\n"}},
        {"a script left open", {"Hello.\n", "Hello.\n\n<script>\nvar x = 1;\n\nParagraph after it.\n"}},
        {"a table left open", {"Hello.\n", "Hello.\n\n<table><tr><td>cell\n\nParagraph after it.\n"}},
        {"a comment left open", {"Hello.\n", "Hello.\n\n<!-- open comment\n\nParagraph after it.\n"}},
    };
    for (const Case& c : cases) {
        QStringList fresh;
        for (const QString& text : c.saves) fresh << freshSnapshot(text);
        // The fresh page keeps its own parts out of the document's.
        EXPECT_TRUE(fresh.last().contains("\"ownPartsInside\":0")) << c.name << ": " << fresh.last().toStdString();
        EXPECT_TRUE(fresh.last().contains("\"tocOutside\":true")) << c.name << ": " << fresh.last().toStdString();

        const QString path = writeFile(scratchDir() + "/doc.md", c.saves.first().toUtf8());
        VTPreviewWindow* window = open(path);
        ASSERT_TRUE(window) << c.name;
        for (qsizetype i = 1; i < c.saves.size(); ++i) {
            writeFile(path, c.saves[i].toUtf8());  // the file watch alone picks it up
            waitUntil([&] { return snapshot(*window) == fresh[i]; }, 30s);
            EXPECT_EQ(snapshot(*window).toStdString(), fresh[i].toStdString()) << c.name << ", save " << i;
        }
        closeWindow(window);
    }
}
