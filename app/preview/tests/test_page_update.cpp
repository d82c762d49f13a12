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

// Edits at the two ends of a long text in turn: each save sends only what it changed (the
// first-change marker moving from one end to the other does not patch all between), and the
// page stays what a fresh open shows.
TEST(PageUpdate, EditsAtFarPlacesInTurnSendOnlyTheirPieces) {
    const auto text = [](const QString& top, const QString& end) {
        QString t = "Top paragraph " + top + ".\n\n";
        for (int i = 0; i < 400; ++i) t += QStringLiteral("Paragraph %1 in the middle of the text.\n\n").arg(i);
        return t + "End paragraph " + end + ".\n";
    };
    const QString path = writeFile(scratchDir() + "/doc.md", text("one", "one").toUtf8());
    VTPreviewWindow* window = open(path);
    ASSERT_TRUE(window);
    const qsizetype bodySize = window->document()->html().size();
    const QList<std::pair<QString, QString>> saves = {{"two", "one"}, {"two", "two"}, {"three", "two"}, {"three", "three"}};
    for (const auto& [top, end] : saves) {
        writeFile(path, text(top, end).toUtf8());
        const QString shown = "Top paragraph " + top + ". End paragraph " + end + ".";
        ASSERT_TRUE(waitUntil([&] {
            return evaluate(*window, "(function(){var ps=document.querySelectorAll('#wrapper p');"
                                     "return ps[0].textContent.replace(/\\u200b/g,'')+' '+ps[ps.length-1].textContent.replace(/\\u200b/g,'');})()")
                       .toString() == shown;
        }, 30s)) << shown.toStdString();
        EXPECT_TRUE(window->lastUpdateScript().contains("patch:{from:"));
        EXPECT_LT(window->lastUpdateScript().size(), bodySize / 20) << top.toStdString() << "/" << end.toStdString();
    }
    const QString fresh = freshSnapshot(text("three", "three"));
    EXPECT_EQ(snapshot(*window).toStdString(), fresh.toStdString());
    closeWindow(window);
}
