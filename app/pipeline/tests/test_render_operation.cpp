// The render operation end to end: the operation's callbacks on a real queue, scheduling and
// generations, whole renders of real files through real child processes, stale and blank
// results, the streaming pasteboard and closing while a render runs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <atomic>
#include <thread>

#include "app/document/LiveDocuments.h"
#include "app/document/VTDeckRenderState.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentWatch.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTDocumentSettings.h"
#include "app/document/VTDocumentStatus.h"
#include "app/document/VTBlankPreviewState.h"
#include "app/document/VTStreamingPasteboard.h"
#include "app/document/tests/DocumentTestSupport.h"
#include "app/document/VTFileAccess.h"
#include "app/pipeline/RenderServices.h"
#include "app/pipeline/VTBlankPreviewRecovery.h"
#include "app/pipeline/VTPreviewPageForText.h"
#include "app/pipeline/VTStreamingPreviewPoll.h"
#include "app/pipeline/VTPreviewPages.h"
#include "app/pipeline/VTProcessorOperation.h"
#include "app/pipeline/VTScrollToEdit.h"
#include "app/processing/ProcessorChoice.h"
#include "platform/core/Dispatch.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/WebSchemes.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

using namespace std::chrono_literals;
using doctest::LogCapture;
using testsupport::readFile;
using testsupport::scratchDir;
using testsupport::spin;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

using platform::defaults;

// ---- The operation alone ----

struct RecordingDelegate : VTProcessorOperationDelegate {
    std::function<void()> body = [] {};
    QStringList calls;  // main thread only
    std::atomic<bool> bodyRan{false};
    void readAndProcessMarkdown() override {
        bodyRan = true;
        body();
    }
    void vtProcessorOperationDidFinish(VTProcessorOperation*) override { calls << "finish"; }
    void vtProcessorOperationEnsure(VTProcessorOperation*) override { calls << "ensure"; }
};

struct OperationFixture {
    RecordingDelegate delegate;
    std::shared_ptr<VTRenderAnchor> anchor = std::make_shared<VTRenderAnchor>(&delegate, [] {});
    platform::OperationQueue queue{QStringLiteral("Processing")};
    OperationFixture() { queue.setMaxConcurrentOperationCount(1); }
    std::shared_ptr<VTProcessorOperation> add() {
        auto operation = std::make_shared<VTProcessorOperation>(anchor);
        queue.addOperation(operation);
        return operation;
    }
};

TEST(ProcessorOperation, CallbacksFollowHowTheRunEnded) {
    struct Case {
        const char* name;
        int mode;  // 0 normal, 1 cancelled in the body, 2 the body throws
        QStringList expected;
    };
    // The work the body leaves for after the report runs after it, however the run ended.
    const QList<Case> cases = {{"normal", 0, {"finish", "after", "ensure"}},
                               {"cancelled in body", 1, {"after", "ensure"}},
                               {"body throws", 2, {"after", "ensure"}}};
    for (const Case& c : cases) {
        OperationFixture f;
        LogCapture log;
        std::atomic<bool> sawCancel{false};
        f.delegate.body = [&] {
            EXPECT_FALSE(VTProcessorOperation::isCurrentProcessorOperationCancelled());
            VTProcessorOperation::current()->afterReport([&] { f.delegate.calls << "after"; });
            if (c.mode == 1) {
                VTProcessorOperation::current()->cancel();
                sawCancel = VTProcessorOperation::isCurrentProcessorOperationCancelled();
            }
            if (c.mode == 2) throw std::runtime_error("broken pass");
        };
        f.add();
        ASSERT_TRUE(waitUntil([&] { return f.delegate.calls.contains("ensure"); }, 60s)) << c.name;
        spin(50ms);
        EXPECT_EQ(f.delegate.calls, c.expected) << c.name;
        if (c.mode == 1) {
            EXPECT_TRUE(sawCancel.load());
        }
        if (c.mode == 2) {
            EXPECT_TRUE(log.contains("Render failed: broken pass"));
        }
    }
    EXPECT_FALSE(VTProcessorOperation::isCurrentProcessorOperationCancelled());
}

TEST(ProcessorOperation, CancelledBeforeItStartsGetsNoCallback) {
    OperationFixture f;
    f.queue.setSuspended(true);
    auto operation = f.add();
    operation->cancel();
    f.queue.setSuspended(false);
    f.queue.waitUntilAllOperationsAreFinished();
    spin(100ms);
    EXPECT_FALSE(f.delegate.bodyRan.load());
    EXPECT_TRUE(f.delegate.calls.isEmpty());
}

TEST(ProcessorOperation, AGoneDocumentGetsNoCallback) {
    OperationFixture f;
    f.anchor->clear();
    f.add();
    f.queue.waitUntilAllOperationsAreFinished();
    spin(100ms);
    EXPECT_FALSE(f.delegate.bodyRan.load());
    EXPECT_TRUE(f.delegate.calls.isEmpty());
}

// ---- Whole renders ----

QString script(const QString& dir, const QString& name, const QString& body) {
    const QString path = writeFile(dir + "/" + name, ("#!/bin/sh\n" + body).toUtf8());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

struct RenderFixture {
    QString dir = scratchDir("render");
    std::shared_ptr<VTDocumentServices> services = std::make_shared<VTDocumentServices>();
    std::unique_ptr<MarkdownDocument> doc;
    QString main;

    RenderFixture() {
        MarkdownDocument::setServices(services);
        MultiMarkdown::VTInstallProcessorServices();
        defaults().setObject(QStringLiteral("CommonMark (GFM)"), QStringLiteral("defaultProcessor"));
    }
    ~RenderFixture() {
        if (doc) {
            doc->close();
            QPointer<MarkdownDocument> watched(doc.release());
            watched->deleteLater();
            waitUntil(
                [&] {
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                    return watched.isNull();
                },
                testsupport::kEndsWithin);
        }
    }
    void open(const QString& name, const QByteArray& text) {
        main = writeFile(dir + "/" + name, text);
        doc = std::make_unique<MarkdownDocument>();
        ASSERT_TRUE(doc->readFromURL(QUrl::fromLocalFile(main)));
    }
    // Starts a render and waits for its clean-up callback.
    bool render(LogCapture& log) {
        const int before = log.count("Finished processor operation") + log.count("Cancelled load");
        doc->loadFromBaseURL();
        return waitUntil(
            [&] {
                return log.count("Finished processor operation") + log.count("Cancelled load") >
                       before;
            },
            testsupport::kEndsWithin);
    }
};

QMap<QString, QString> readEnvironment(const QString& path) {
    QMap<QString, QString> env;
    for (const QString& line : QString::fromUtf8(readFile(path)).split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0) env.insert(line.left(eq), line.mid(eq + 1));
    }
    return env;
}

TEST(RenderScheduling, TwoLoadsInARowLeaveOneLiveRender) {
    RenderFixture f;
    LogCapture log;
    // A processor that takes half a second: the first render is still under way when the second
    // load comes, however loaded the machine (a render that has already ended cannot be
    // cancelled, and a text this short renders in a few milliseconds).
    defaults().setBool(true, "useCustomMarkdownProcessor");
    defaults().setObject(script(f.dir, "slow.sh", "sleep 0.5\necho '<h1>A</h1>'\n"), "customMarkdownProcessor");
    f.open("a.md", "# A\n\nText.\n");
    VTDocumentSettings::of(*f.doc).setUseCustomProcessor(true);
    const quint64 before = f.doc->watchReloadGeneration();
    f.doc->loadFromBaseURL();
    f.doc->loadFromBaseURL();
    EXPECT_EQ(f.doc->watchReloadGeneration(), before + 2);
    EXPECT_EQ(f.doc->watchReloadGenerationForPendingFinish(), before + 2);
    EXPECT_TRUE(f.doc->isProcessorOperationActive());
    EXPECT_TRUE(f.doc->flags().isUpdating());
    ASSERT_TRUE(waitUntil([&] { return !f.doc->isProcessorOperationActive(); }, 60s));
    spin(200ms);
    EXPECT_EQ(log.count("Done loading from baseURL"), 1);
    EXPECT_FALSE(f.doc->flags().isUpdating());
    EXPECT_TRUE(f.doc->renderTexts().html().contains("<h1"));
}

// A render that ends on its worker just before the next load is past cancelling: the newer
// render replaces it as it replaces a cancelled one, and the window is not handed its page.
TEST(RenderScheduling, ARenderEndedJustBeforeTheNextLoadIsNotApplied) {
    RenderFixture f;
    LogCapture log;
    f.open("a.md", "# A\n\nFirst text.\n");
    f.doc->loadFromBaseURL();
    // The main thread takes no event meanwhile, as when it is busy with the page.
    for (int i = 0; i < 6000 && f.doc->isProcessorOperationActive(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_FALSE(f.doc->isProcessorOperationActive());
    writeFile(f.main, "# A\n\nSecond text.\n");
    f.doc->loadFromBaseURL();
    ASSERT_TRUE(waitUntil([&] { return log.count("Finished processor operation") == 2; }, testsupport::kEndsWithin));
    spin(200ms);
    EXPECT_EQ(log.count("Done loading from baseURL"), 1);
    EXPECT_TRUE(f.doc->renderTexts().html().contains("Second text"));
    EXPECT_FALSE(f.doc->flags().isUpdating());
}

TEST(RenderBody, PreprocessorAndProcessorSeeTheirEnvironments) {
    RenderFixture f;
    LogCapture log;
    const QString pre = f.dir + "/pre.env";
    const QString proc = f.dir + "/proc.env";
    defaults().setBool(true, "useCustomPreprocessor");
    defaults().setObject(script(f.dir, "pre.sh", "env > '" + pre + "'\ncat\n"), "customPreprocessor");
    defaults().setBool(true, "useCustomMarkdownProcessor");
    defaults().setObject(script(f.dir, "proc.sh", "env > '" + proc + "'\necho '<p>done</p>'\n"),
                         "customMarkdownProcessor");
    f.open("env.md", "# Env\n");
    VTDocumentSettings::of(*f.doc).setUseCustomPreprocessor(true);
    VTDocumentSettings::of(*f.doc).setUseCustomProcessor(true);
    ASSERT_TRUE(f.render(log));
    const auto preEnv = readEnvironment(pre);
    const auto procEnv = readEnvironment(proc);
    ASSERT_FALSE(preEnv.isEmpty());
    ASSERT_FALSE(procEnv.isEmpty());
    EXPECT_EQ(preEnv.value("VANTRY_PHASE"), "PREPROCESS");
    EXPECT_EQ(preEnv.value("VANTRY_INCLUDES", "absent"), "");
    EXPECT_FALSE(preEnv.contains("CRITIC"));
    EXPECT_FALSE(preEnv.contains("FIRSTLOAD"));
    EXPECT_FALSE(preEnv.contains("BASE"));
    EXPECT_EQ(procEnv.value("VANTRY_PHASE"), "PROCESS");
    EXPECT_EQ(procEnv.value("VANTRY_INCLUDES", "absent"), "");
    EXPECT_TRUE(procEnv.contains("BASE"));
    EXPECT_EQ(procEnv.value("VANTRY_INCLUDES_PREPROCESSED"), "YES");
    for (const auto* env : {&preEnv, &procEnv})
        for (const QString& entry : env->value("PATH").split(':'))
            EXPECT_NE(entry, f.dir) << "the document's folder is on PATH";
    EXPECT_TRUE(f.doc->renderTexts().html().contains("<p>done</p>"));
}

TEST(RenderBody, UnchangedSaveSendsNothing) {
    RenderFixture f;
    LogCapture log;
    const QString counter = f.dir + "/runs";
    defaults().setBool(true, "useCustomMarkdownProcessor");
    defaults().setObject(script(f.dir, "count.sh", "echo x >> '" + counter + "'\ncat\n"),
                         "customMarkdownProcessor");
    f.open("same.md", "Same text.\n");
    VTDocumentSettings::of(*f.doc).setUseCustomProcessor(true);
    ASSERT_TRUE(f.render(log));
    ASSERT_EQ(readFile(counter).count('x'), 1);
    f.doc->setVeryFirstLoad(false);
    ASSERT_TRUE(f.render(log));
    EXPECT_TRUE(log.contains("No changes found after processing, exiting"));
    EXPECT_EQ(readFile(counter).count('x'), 1);
}

// The page is sent the marker script only for a page with markers in it: the page's own style
// block names the markers on every page.
TEST(RenderBody, OnlyAPageWithChangeMarkersIsSentTheMarkerScript) {
    struct PageKeptServices : VTDocumentServices {
        void updatePreviewWindow(MarkdownDocument&) override {}  // the page below stays
    };
    RenderFixture f;
    f.services = std::make_shared<PageKeptServices>();
    MarkdownDocument::setServices(f.services);
    LogCapture log;
    doctest::TestWindow window;
    f.open("marks.md", "# Marks\n\nFirst words of the text, long enough to be marked.\n");
    f.doc->setDocumentWindow(&window);
    ASSERT_TRUE(window.show("<html><body><script>window.sent = 0; window.Vantry = {config: {},"
                            " document: {normalizeDiffMarkers: function() { window.sent++; }}};"
                            "</script></body></html>",
                            QUrl::fromLocalFile(f.main)));
    const struct {
        const char* text;  // null: the first render
        bool marked;
    } saves[] = {
        {nullptr, false},
        {"# Marks\n\nFirst words of the text, long enough to be changed.\n", true},
        {"# Marks\n\nFirst words of the text, long enough to be changed.\n\nMore.\n", true},
    };
    int expected = 0;
    for (const auto& save : saves) {
        if (save.text) {
            f.doc->setVeryFirstLoad(false);
            writeFile(f.main, save.text);
        }
        ASSERT_TRUE(f.render(log));
        ASSERT_TRUE(f.doc->renderTexts().html().contains("diff-marker")) << "the style names them";
        EXPECT_EQ(f.doc->renderTexts().html().contains("<ins class=\"diff-marker\""), save.marked);
        expected += save.marked ? 1 : 0;
        // Scripts answer in order: this one is answered after the render's own.
        EXPECT_EQ(window.evaluate("window.sent").toInt(), expected) << (save.text ? save.text : "first");
    }
    f.doc->setDocumentWindow(nullptr);
}

// The deck parse reads the whole text beside every render: only a text a deck setting names
// as a deck pays for it (deck mode itself parses on its own path).
TEST(RenderBody, TheDeckParseRunsOnlyForATextThatCanBeADeck) {
    std::atomic<int> parses{0};
    VTRenderServices counting = VTRenderServices::current();
    const auto parse = counting.deckSourceFromMarkdown;
    counting.deckSourceFromMarkdown = [&parses, parse](const QString& text, const auto& metadata) {
        ++parses;
        return parse(text, metadata);
    };
    VTRenderServices::install(counting);
    struct Case {
        const char* name;
        QByteArray text;
        int parses;
    };
    const QList<Case> cases = {
        {"plain prose", "# Title\n\nSome text.\n\n---\n\nMore.\n", 0},
        {"metadata without deck keys", "Title: Notes\nAuthor: Me\n\nText.\n", 0},
        {"a deck setting in the metadata", "Title: Talk\nTheme: dark\n\n# One\n\n---\n\n# Two\n", 1},
        {"a deck line at the top", "deck: true\n\n# One\n\n---\n\n# Two\n", 1},
    };
    for (const Case& c : cases) {
        RenderFixture f;
        LogCapture log;
        f.open("talk.md", c.text);
        ASSERT_TRUE(f.render(log)) << c.name;
        EXPECT_EQ(parses.exchange(0), c.parses) << c.name;
    }
    VTRenderServices::reset();
}

TEST(RenderBody, DeletedFileShowsTheOpenFailurePage) {
    RenderFixture f;
    LogCapture log;
    f.open("gone.md", "# Gone\n");
    ASSERT_TRUE(QFile::remove(f.main));
    f.doc->loadFromBaseURL();
    ASSERT_TRUE(waitUntil([&] { return f.doc->flags().showingError(); }, 60s));
    EXPECT_TRUE(log.contains("ERROR No document"));
    EXPECT_TRUE(waitUntil([&] { return !f.doc->flags().isUpdating(); }, 60s));
}

// A file that is not UTF-8 and names no encoding is read in a guessed one: the status bar
// says which, so wrong characters have an explanation. A UTF-8 file gets no such word.
TEST(RenderBody, ATextInAGuessedEncodingSaysWhichInTheStatusBar) {
    QByteArray legacy;
    for (int i = 0; i < 200; ++i) legacy += "Caf\x8E cr\x8Fme br\x9Bl\x8E" "e, na\x95ve \xD2quote\xD3.\n";
    const struct {
        const char* name;
        QByteArray text;
        const char* shownAs;  // "" for no word
    } cases[] = {
        {"legacy.md", legacy, "Shown as "},
        {"plain.md", "Caf\xC3\xA9 cr\xC3\xA8me.\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenderFixture f;
        LogCapture log;
        f.open(c.name, c.text);
        ASSERT_TRUE(f.render(log));
        const QString html = f.doc->renderTexts().html();
        EXPECT_FALSE(html.contains(QChar(0xFFFD)));
        const auto status = [&] { return VTDocumentStatus::of(*f.doc).fullStatusMessage(); };
        if (*c.shownAs) {
            ASSERT_TRUE(waitUntil([&] { return status().startsWith(c.shownAs); }, 60s))
                << status().toStdString();
            EXPECT_TRUE(status().contains("not UTF-8")) << status().toStdString();
            // Saved as UTF-8, the next render takes the word back.
            writeFile(f.main, "Caf\xC3\xA9.\n");
            ASSERT_TRUE(f.render(log));
            EXPECT_TRUE(waitUntil([&] { return !status().startsWith(c.shownAs); }, 60s))
                << status().toStdString();
        } else {
            // What the main thread had queued by the render's end has run.
            bool drained = false;
            platform::dispatchMainAsync([&] { drained = true; });
            ASSERT_TRUE(waitUntil([&] { return drained; }, 60s));
            EXPECT_FALSE(status().startsWith("Shown as")) << status().toStdString();
        }
    }
    // A stray byte in a UTF-8 file: the rest shows as written, the byte as the replacement
    // character, and the status bar says so.
    RenderFixture f;
    LogCapture log;
    f.open("stray.md", "Caf\xC3\xA9 cr\xC3\xA8me \xFF br\xC3\xBBl\xC3\xA9" "e.\n");
    ASSERT_TRUE(f.render(log));
    EXPECT_TRUE(f.doc->renderTexts().html().contains(QString::fromUtf8("Café crème \uFFFD brûlée.")))
        << f.doc->renderTexts().html().toStdString();
    const auto status = [&] { return VTDocumentStatus::of(*f.doc).fullStatusMessage(); };
    ASSERT_TRUE(waitUntil([&] { return status().startsWith("Shown as UTF-8"); }, 60s)) << status().toStdString();
    EXPECT_TRUE(VTDocumentStatus::of(*f.doc).statusMessageVerbose().contains("but for 1 byte that is not"))
        << VTDocumentStatus::of(*f.doc).statusMessageVerbose().toStdString();
}

TEST(RenderBody, CsvRendersAsATable) {
    RenderFixture f;
    LogCapture log;
    f.open("x.csv", "name,size\napple,3\npear,5\n");
    ASSERT_TRUE(f.render(log));
    const QString html = f.doc->renderTexts().html();
    EXPECT_TRUE(html.contains("<table")) << html.left(2000).toStdString();
    EXPECT_TRUE(html.contains("pear"));
}

TEST(RenderBody, FrontEndAnswerThatIsNotTwoStringsGivesTheSlideFallback) {
    using VTPreviewPages::VTPreviewHTMLFromFrontEndAnswer;
    QString body = QStringLiteral("stale");
    EXPECT_EQ(VTPreviewHTMLFromFrontEndAnswer({"only one"}, true, body),
              "<p>This slide could not be processed.</p>");
    EXPECT_TRUE(body.isEmpty());
    EXPECT_EQ(VTPreviewHTMLFromFrontEndAnswer({"body", "page"}, false, body),
              "<p>This slide could not be processed.</p>");
    EXPECT_EQ(VTPreviewHTMLFromFrontEndAnswer({"body", "page"}, true, body), "page");
    EXPECT_EQ(body, "body");
    // A render keeps the answer's body on the document, for the in-place update.
    RenderFixture f;
    LogCapture log;
    f.open("x.md", "Some *words*\n");
    ASSERT_TRUE(f.render(log));
    EXPECT_TRUE(VTPreviewPageForText::of(*f.doc).vt_lastPreviewBodyFragment().contains("<em>words</em>"))
        << VTPreviewPageForText::of(*f.doc).vt_lastPreviewBodyFragment().toStdString();
}

TEST(RenderBody, LocalImagesGetTheLoadVersionAndIncludePathsAreEscapedOnce) {
    RenderFixture f;
    LogCapture log;
    writeFile(f.dir + "/d/a&b.md", "Included words.\n");
    writeFile(f.dir + "/d/a.png", "png");
    f.open("d/img.md",
           "![one](a.png)\n\n<p><img src=\"a.png?x=1\"></p>\n\n![three](https://example.com/i.png)\n\n"
           "{{a&b.md}}\n");
    ASSERT_TRUE(f.render(log));
    const QString html = f.doc->renderTexts().html();
    const QString v = QString::number(f.doc->loadVersion());
    EXPECT_TRUE(html.contains("src=\"a.png?v=" + v + "\"")) << html.toStdString();
    EXPECT_TRUE(html.contains("src=\"a.png?x=1&v=" + v + "\"") ||
                html.contains("src=\"a.png?x=1&amp;v=" + v + "\""))
        << html.toStdString();
    EXPECT_TRUE(html.contains("src=\"https://example.com/i.png\""));
    EXPECT_TRUE(html.contains("Included words."));
    // Named from the document's folder: the page carries no path of the user's.
    EXPECT_TRUE(html.contains("data-path=\"a&amp;b.md\"")) << html.toStdString();
    EXPECT_FALSE(html.contains("data-path=\"" + f.dir));
    EXPECT_FALSE(html.contains("&amp;amp;"));
}

namespace {

// A render of a document that includes files from outside its folder: the user allows each
// include when asked, and the grants it stores go again at the end.
struct OutsideIncludeRender : RenderFixture {
    const QVariant grants = defaults().objectForKey(VTFileAccess::kIncludeGrantsKey);
    const std::shared_ptr<doctest::ScriptedPrompter> prompter = doctest::installScriptedPrompter();
    ~OutsideIncludeRender() {
        VTSetSharedAccessPrompter(nullptr);
        if (grants.isValid()) defaults().setObject(grants, VTFileAccess::kIncludeGrantsKey);
        else defaults().removeObjectForKey(VTFileAccess::kIncludeGrantsKey);
    }
    // Waits for a page that holds an included file's boundary, into `html`. The question does
    // not hold up the render: the answer may come after it, and then lets a render after it read
    // the file. The page is read once no render is under way.
    bool waitForInclude(QString& html) {
        bool renderedAgain = false;
        return waitUntil(
            [&] {
                if (doc->isProcessorOperationActive() || doc->flags().isUpdating()) return false;
                html = doc->renderTexts().html();
                if (html.contains("begininclude")) return true;
                if (!renderedAgain) doc->loadFromBaseURL();
                renderedAgain = true;
                return false;
            },
            testsupport::kEndsWithin);
    }
};

}  // namespace

// A file included from outside the document's folder is named by the page scheme's name for
// it: its way from the document's folder would climb through the folders above, and name them.
// The name leads back to the file.
TEST(RenderBody, AnIncludeFromOutsideTheFolderIsNamedByItsServedName) {
    OutsideIncludeRender f;
    LogCapture log;
    const QString outside = writeFile(f.dir + "/Private Notes/chapter.md", "Chapter words.\n");
    f.open("d/book.md", ("# Book\n\n<<[" + outside + "]\n\nThe end.\n").toUtf8());
    ASSERT_TRUE(f.render(log));
    ASSERT_TRUE(waitUntil([&] { return f.prompter->alerts.size() == 1; }, testsupport::kEndsWithin));
    QString html;
    ASSERT_TRUE(f.waitForInclude(html)) << html.toStdString();
    EXPECT_EQ(f.prompter->alerts.size(), 1);
    ASSERT_TRUE(html.contains("hapter words.")) << html.toStdString();  // a change marker may follow its first letter
    const QRegularExpressionMatch begin =
        QRegularExpression("<span class=\"begininclude\"[^>]* data-path=\"([^\"]*)\" data-file=\"([^\"]*)\"").match(html);
    ASSERT_TRUE(begin.hasMatch()) << html.toStdString();
    EXPECT_FALSE(html.contains("Private Notes")) << html.toStdString();
    for (int group : {1, 2}) {
        EXPECT_TRUE(begin.captured(group).startsWith(platform::kServedFoldersRoot)) << begin.captured(group).toStdString();
        EXPECT_EQ(platform::realPathOfServed(begin.captured(group)), outside);
    }
    EXPECT_TRUE(html.contains("<span class=\"endinclude\" style=\"display:none\" data-path=\"" + begin.captured(1) + "\">"));
}

// The pictures and links of a file included from outside the document's folder are named by
// the page scheme's names too, in a Markdown include, a transclusion and a raw HTML include,
// and lead to the files.
TEST(RenderBody, PicturesOfAnIncludeFromOutsideTheFolderAreNamedByServedNames) {
    OutsideIncludeRender f;
    LogCapture log;
    const QString notes = f.dir + "/Private Notes";
    const QString picture = writeFile(notes + "/pic.png", "png");
    const QString paper = writeFile(notes + "/paper.pdf", "pdf");
    writeFile(notes + "/part.md", "Part words ![p](pic.png)\n");
    writeFile(notes + "/page.html", "<p>Raw words <img src=\"pic.png\"></p>\n");
    const QString chapter = writeFile(notes + "/chapter.md",
                                      "Chapter words.\n\n![a](pic.png)\n\n<img src=\"pic.png\">\n\n![b][ref]\n\n"
                                      "[ref]: pic.png\n\n{{part.md}}\n\n[Paper](paper.pdf)\n");
    f.open("d/book.md", ("# Book\n\n<<[" + chapter + "]\n\n<<{" + notes + "/page.html}\n\nThe end.\n").toUtf8());
    ASSERT_TRUE(f.render(log));
    QString html;
    ASSERT_TRUE(f.waitForInclude(html)) << html.toStdString();
    ASSERT_TRUE(html.contains("aw words")) << html.toStdString();
    EXPECT_FALSE(html.contains("Private")) << html.toStdString();
    // The body the page is updated from holds the same names (and the include comments, which
    // no style reads).
    for (const QString& page : {html, f.doc->renderTexts().sourceText()}) {
        QStringList named;
        static const QRegularExpression reference("(src|href)=\"(/[^\"?]*)");
        for (const QRegularExpressionMatch& m : reference.globalMatch(page)) {
            if (!m.captured(2).contains("vantry/f")) continue;
            named << m.captured(1) + " " + platform::realPathOfServed(QUrl::fromPercentEncoding(m.captured(2).toUtf8()));
        }
        EXPECT_EQ(named, QStringList({"src " + picture, "src " + picture, "src " + picture, "src " + picture,
                                      "href " + paper, "src " + picture}))
            << page.toStdString();
    }
    // A change to the picture renders the document again.
    EXPECT_TRUE(f.doc->includedFiles().contains(picture)) << f.doc->includedFiles().join(' ').toStdString();
}

// The page holds the body, and the put-back answers for one from the other: blocks an included
// file brings are drawn in both, once each, as on a page read whole.
TEST(RenderBody, BlocksAnIncludedFileBringsAreDrawnInThePageAndTheBody) {
    RenderFixture f;
    LogCapture log;
    writeFile(f.dir + "/inc.md",
              "```svg\n<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"1\" height=\"1\"/></svg>\n```\n\n"
              "```mermaid\ngraph TD; A-->B\n```\n\n```mermaid\ngraph TD; A-->B\n```\n");
    QByteArray text;
    for (int i = 0; i < 300; ++i) text += "Words and more words.\n\n";  // a body worth finding
    f.open("main.md", text + "{{inc.md}}\n\nLast words.\n");
    ASSERT_TRUE(f.render(log));
    const QString page = f.doc->renderTexts().html();
    const QString body = f.doc->renderTexts().sourceText();
    ASSERT_GT(body.size(), 4096);
    for (const QString& drawn : {page, body}) {
        EXPECT_EQ(drawn.count("<div class=\"vt-fenced-svg\"><svg"), 1) << drawn.right(600).toStdString();
        EXPECT_EQ(drawn.count("<pre><code class=\"mermaid\">"), 1) << drawn.right(600).toStdString();
    }
}

// ---- Saves and the file watch ----

// A processor that counts its runs and waits for a "go" file, which it takes, before it answers.
QString gatedProcessor(const QString& dir) {
    return script(dir, "gated.sh",
                  "touch '" + dir + "/started'\necho x >> '" + dir + "/runs'\ni=0\n"
                  "while [ ! -f '" + dir + "/go' ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done\n"
                  "rm -f '" + dir + "/go'\ncat\n");
}

TEST(RenderWatch, ASaveDuringARenderIsNotTakenAsShown) {
    RenderFixture f;
    LogCapture log;
    defaults().setBool(true, "useCustomMarkdownProcessor");
    defaults().setObject(gatedProcessor(f.dir), "customMarkdownProcessor");
    f.open("saved.md", "Version 1: alpha bravo charlie, a line long enough to show.\n");
    VTDocumentSettings::of(*f.doc).setUseCustomProcessor(true);
    const int before = log.count("Finished processor operation");
    f.doc->loadFromBaseURL();
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(f.dir + "/started"); }, 60s));
    writeFile(f.main, "Version 2: delta echo foxtrot, a line long enough to show.\n");  // after the read
    writeFile(f.dir + "/go", "");
    ASSERT_TRUE(waitUntil([&] { return log.count("Finished processor operation") > before; }, 60s));
    EXPECT_TRUE(f.doc->renderTexts().html().contains("bravo charlie"));
    // The file is not stamped as shown, so its watch event renders it.
    EXPECT_TRUE(f.doc->watch().fileIsChanged(f.main));
    EXPECT_FALSE(f.doc->watch().primaryFileIsAsShown());
    f.doc->watch().performCoalescedPrimaryFileReload();
    writeFile(f.dir + "/go", "");
    EXPECT_TRUE(waitUntil([&] { return f.doc->renderTexts().html().contains("echo foxtrot"); }, 60s));
}

TEST(RenderWatch, TheWatchReloadOfASaveAlreadyShownIsSkipped) {
    RenderFixture f;
    LogCapture log;
    const QString runs = f.dir + "/runs";
    defaults().setBool(true, "useCustomMarkdownProcessor");
    defaults().setObject(script(f.dir, "count.sh", "echo x >> '" + runs + "'\ncat\n"),
                         "customMarkdownProcessor");
    f.open("shown.md", "Version 1: alpha bravo charlie, a line long enough to show.\n");
    VTDocumentSettings::of(*f.doc).setUseCustomProcessor(true);
    ASSERT_TRUE(f.render(log));
    f.doc->setVeryFirstLoad(false);
    // A save, rendered at once, and the watch event of that same save.
    writeFile(f.main, "Version 2: delta echo foxtrot, a line long enough to show.\n");
    f.doc->loadFromBaseURL();
    f.doc->watch().scheduleCoalescedPrimaryFileReload();
    ASSERT_TRUE(waitUntil([&] { return log.contains("is as shown, skipped"); }, 60s))
        << log.lines().filter("Coalesced").join("\n").toStdString();
    // The page the render left is not blank (this document has no view whose page a later
    // check could probe, so only the page's own test counts here).
    EXPECT_FALSE(log.contains("Blank preview detected:"));
    EXPECT_TRUE(f.doc->renderTexts().html().contains("echo foxtrot"));
    EXPECT_EQ(readFile(runs).count('x'), 2);
    EXPECT_TRUE(f.doc->watch().primaryFileIsAsShown());
    // A later save is rendered by its watch event.
    writeFile(f.main, "Version 3: golf hotel india, a line long enough to show.\n");
    EXPECT_FALSE(f.doc->watch().primaryFileIsAsShown());
    f.doc->watch().performCoalescedPrimaryFileReload();
    EXPECT_TRUE(waitUntil([&] { return f.doc->renderTexts().html().contains("hotel india"); }, 60s));
    EXPECT_EQ(readFile(runs).count('x'), 3);
}

// ---- Blank previews ----

TEST(BlankPreview, ThreeRecoveriesThenTheErrorPageAndNoFurtherRender) {
    auto services = doctest::installCountingServices();
    LogCapture log;
    MarkdownDocument doc;
    const QString dir = scratchDir("blank");
    const QString file = writeFile(dir + "/b.md", "Some words\n");
    doc.setBaseURL(QUrl::fromLocalFile(file));
    doc.setFileURL(QUrl::fromLocalFile(file));
    doc.setText("Some words");
    // Over 200 characters, no content tag, a wrapper of tags only.
    QString filler;
    for (int i = 0; i < 30; ++i) filler += "<span></span>";
    doc.renderTexts().setHtml("<html><head></head><body><div id=\"wrapper\">" + filler + "</div></body></html>");
    VTBlankPreviewRecovery::checkAndFixBlankPreview(doc);
    EXPECT_EQ(VTBlankPreviewState::of(doc).blankPreviewRefreshAttempts(), 1);
    ASSERT_TRUE(waitUntil([&] { return doc.flags().showingError(); }, 60s));
    EXPECT_EQ(VTBlankPreviewState::of(doc).blankPreviewRefreshAttempts(), 3);
    EXPECT_EQ(log.count("Reloading existing HTML into preview"), 3);
    EXPECT_TRUE(log.contains("Blank preview persists after 3 refresh attempts"));
    EXPECT_EQ(services->renders, 0);
    EXPECT_TRUE(doc.text().isEmpty());
}

TEST(BlankPreview, MediaIsNeverBlankAndEmptyHtmlRendersAgain) {
    auto services = doctest::installCountingServices();
    LogCapture log;
    MarkdownDocument doc;
    const QString file = writeFile(scratchDir("blank") + "/m.md", "x\n");
    doc.setBaseURL(QUrl::fromLocalFile(file));
    doc.setText("x");
    doc.renderTexts().setHtml("<p><img src=\"a.png\"></p>");
    VTBlankPreviewState::of(doc).setBlankPreviewRefreshAttempts(2);
    VTBlankPreviewRecovery::checkAndFixBlankPreview(doc);
    EXPECT_EQ(VTBlankPreviewState::of(doc).blankPreviewRefreshAttempts(), 0);
    doc.renderTexts().setHtml(QString());
    VTBlankPreviewRecovery::checkAndFixBlankPreview(doc);
    EXPECT_EQ(services->renders, 1);
    EXPECT_TRUE(log.contains("Triggering refresh to fix blank preview for  document (attempt 1)"));
    // The render put a page into the preview, which resets the count.
    EXPECT_EQ(VTBlankPreviewState::of(doc).blankPreviewRefreshAttempts(), 0);
}

TEST(BlankPreview, ThePageProbeFindsAnEmptyWrapper) {
    // What the wrapper on screen holds, and whether its markup would be all white space.
    const struct { const char* wrapper; bool empty; } cases[] = {
        {"  ", true},
        {"\n\t \r\n", true},
        {"", true},
        {"&nbsp;", false},  // written out as "&nbsp;"
        {"<!-- a note -->", false},
        {"<p></p>", false},
        {" x ", false},
    };
    for (const auto& c : cases) {
        doctest::installCountingServices();
        LogCapture log;
        doctest::TestWindow window;
        MarkdownDocument doc;
        const QString file = writeFile(scratchDir("blank") + "/p.md", "words\n");
        doc.setBaseURL(QUrl::fromLocalFile(file));
        doc.setDocumentWindow(&window);
        doc.setText("words");
        doc.renderTexts().setFileSize(6);
        // The stored page looks fine; the page on screen may have an empty wrapper.
        doc.renderTexts().setHtml("<html><head><title>" + QString(200, 'x') +
                    "</title></head><body><div id=\"wrapper\"><p>words</p></div></body></html>");
        ASSERT_TRUE(window.show(QStringLiteral("<html><body><div id=\"wrapper\">%1</div></body></html>")
                                    .arg(QString::fromUtf8(c.wrapper)),
                                QUrl::fromLocalFile(file)));
        VTBlankPreviewRecovery::checkAndFixBlankPreview(doc);
        if (c.empty) {
            ASSERT_TRUE(waitUntil([&] { return VTBlankPreviewState::of(doc).blankPreviewRefreshAttempts() == 1; }, 60s)) << c.wrapper;
            EXPECT_TRUE(log.contains("Blank preview detected via DOM inspection (state=wrapper-empty"));
        } else {
            // Scripts answer in order: once this one has, the probe's answer is in.
            window.evaluate("true");
            EXPECT_EQ(VTBlankPreviewState::of(doc).blankPreviewRefreshAttempts(), 0) << c.wrapper;
            EXPECT_FALSE(log.contains("Blank preview detected")) << c.wrapper;
        }
        doc.setDocumentWindow(nullptr);
    }
}

TEST(BlankPreview, AnHtmlFileShownAsItIsIsNotBlank) {
    doctest::installCountingServices();
    LogCapture log;
    doctest::TestWindow window;
    MarkdownDocument doc;
    const QString page = "<html><head><title>" + QString(200, 'x') +
                         "</title></head><body><p>Plain page</p></body></html>";
    const QString file = writeFile(scratchDir("blank") + "/h.html", page.toUtf8());
    doc.setBaseURL(QUrl::fromLocalFile(file));
    doc.setDocumentWindow(&window);
    doc.setText(page);
    doc.renderTexts().setFileSize(page.size());
    doc.renderTexts().setHtml(page);
    ASSERT_TRUE(window.show(page, QUrl::fromLocalFile(file)));
    VTBlankPreviewRecovery::checkAndFixBlankPreview(doc);
    ASSERT_TRUE(waitUntil([&] { return log.contains("has no content wrapper: not blank"); }, 60s));
    EXPECT_EQ(VTBlankPreviewState::of(doc).blankPreviewRefreshAttempts(), 0);
    EXPECT_FALSE(log.contains("Blank preview detected"));
    doc.setDocumentWindow(nullptr);
}

// ---- The streaming pasteboard ----

TEST(StreamingPreview, WritesDifferingOnlyInWhiteSpaceRenderOnce) {
    LogCapture log;
    QStringList handedOn;
    QStringList bases;
    int placeholders = 0;
    VTRenderServices fake;
    fake.tempFileWithText = [&](const QString& text, const QString& window, const QString& id,
                                const QString& base) {
        EXPECT_EQ(window, "Streaming Preview");
        EXPECT_EQ(id, "vantry.streamingpreview");
        handedOn << text;
        bases << base;
        return true;
    };
    fake.showStreamingPreviewPlaceholder = [&] { ++placeholders; };
    VTRenderServices::install(fake);
    MarkdownDocument doc;
    platform::NamedPasteboard writer(QStringLiteral("vtStreamingPreview"));
    const QString folder = scratchDir("stream");
    const QString file = writeFile(folder + "/note.md", "x");

    ASSERT_TRUE(writer.write("# Hello\n"));
    VTStreamingPreviewPoll::checkPasteboard(doc, true);
    ASSERT_TRUE(writer.write("\n  # Hello  \n\n", QUrl::fromLocalFile(file)));
    VTStreamingPreviewPoll::checkPasteboard(doc, true);
    VTStreamingPreviewPoll::checkPasteboard(doc, true);  // nothing new
    ASSERT_TRUE(writer.write("   "));
    VTStreamingPreviewPoll::checkPasteboard(doc, true);
    ASSERT_TRUE(writer.write("# Hello"));
    VTStreamingPreviewPoll::checkPasteboard(doc, true);
    spin(100ms);
    EXPECT_EQ(handedOn, QStringList({"# Hello", "# Hello"}));
    EXPECT_EQ(placeholders, 1);
    EXPECT_TRUE(log.contains("skip duplicate content"));
    EXPECT_EQ(VTStreamingPasteboard::of(doc).lastChangeCount(), writer.changeCount());
    VTRenderServices::reset();
}

TEST(StreamingPreview, AFileUrlEntryGivesItsFolderAsBase) {
    VTRenderServices fake;
    QString base;
    fake.tempFileWithText = [&](const QString&, const QString&, const QString&, const QString& b) {
        base = b;
        return true;
    };
    VTRenderServices::install(fake);
    MarkdownDocument doc;
    platform::NamedPasteboard writer(QStringLiteral("vtStreamingPreview"));
    const QString folder = scratchDir("stream");
    const QString file = writeFile(folder + "/note.md", "x");
    ASSERT_TRUE(writer.write("text", QUrl::fromLocalFile(file)));
    VTStreamingPreviewPoll::checkPasteboard(doc, false);
    ASSERT_TRUE(waitUntil([&] { return !base.isEmpty(); }, 60s));
    EXPECT_TRUE(base == folder + "/" || base == folder) << base.toStdString();
    EXPECT_EQ(doc.fakeBaseURL(), base);
    VTRenderServices::reset();
}

// ---- Scroll-to-edit ----

TEST(ScrollToEdit, OverrideAndDeckSwitchAndTitles) {
    MarkdownDocument doc;
    defaults().setBool(true, "scrollToEdit");
    EXPECT_TRUE(VTScrollToEdit::of(doc).scrollToEditEnabled());
    VTScrollToEdit::of(doc).toggleScrollToEditForWindow();
    EXPECT_FALSE(VTScrollToEdit::of(doc).scrollToEditEnabled());
    VTScrollToEdit::of(doc).toggleScrollToEditForWindow();
    EXPECT_TRUE(VTScrollToEdit::of(doc).scrollToEditEnabled());
    ASSERT_TRUE(VTScrollToEdit::of(doc).scrollToEditOverride().has_value());
    defaults().setBool(false, "scrollToEdit");
    EXPECT_TRUE(VTScrollToEdit::of(doc).scrollToEditEnabled());
    VTDeckRenderState::of(doc).setDeckActive(true);
    VTDeckRenderState::of(doc).setDeckScrollToEdit(true);
    VTScrollToEdit::of(doc).toggleScrollToEditForWindow();
    EXPECT_FALSE(VTScrollToEdit::of(doc).scrollToEditEnabled());
    EXPECT_TRUE(*VTScrollToEdit::of(doc).scrollToEditOverride());
    EXPECT_EQ(VTScrollToEdit::scrollToEditPreferenceMenuTitle(nullptr), "Scroll to Edit");
    EXPECT_TRUE(VTScrollToEdit::scrollToEditPreferenceToolTip().startsWith("When updating"));
}

// ---- Closing while a render runs ----

TEST(RenderThreads, ClosingWhileASlowProcessorRunsNeverBlocks) {
    RenderFixture f;
    LogCapture log;
    const QString started = f.dir + "/started";
    defaults().setBool(true, "useCustomMarkdownProcessor");
    // Far longer than the bound below: closing must not wait for it.
    defaults().setObject(script(f.dir, "slow.sh", "touch '" + started + "'\nsleep 300\ncat\n"),
                         "customMarkdownProcessor");
    f.open("slow.md", "# Slow\n");
    VTDocumentSettings::of(*f.doc).setUseCustomProcessor(true);
    const Qt::HANDLE mainThread = QThread::currentThreadId();
    f.doc->loadFromBaseURL();
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(started); }, 60s));
    QElapsedTimer clock;
    clock.start();
    QPointer<MarkdownDocument> watched(f.doc.get());
    f.doc->close();
    f.doc.release()->deleteLater();
    spin(20ms);
    EXPECT_LT(clock.elapsed(), testsupport::kEndsWithinMillis);
    EXPECT_EQ(QThread::currentThreadId(), mainThread);
    // The processor is ended by the cancel and the document goes once its body returns.
    EXPECT_TRUE(waitUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return watched.isNull();
        },
        testsupport::kEndsWithin));
    // Exit waits for the thread that released the closed document's queues.
    EXPECT_TRUE(vtdocument::waitForReleasedQueues(testsupport::kEndsWithinMillis));
}

}  // namespace
