// Watch events on real files (inotify in temporary folders), with a counting render entry.
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

#include "app/document/DocumentWatchPaths.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentWatch.h"
#include "app/document/tests/DocumentTestSupport.h"
#include "platform/core/FileWatcher.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"

using namespace doctest;
using testsupport::readFile;
using testsupport::scratchDir;
using testsupport::spin;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

// A document on a real file in its own folder, with services that count renders. Members are built
// in the order written, and that order matters: the counting services are in place before the
// document exists, and the file is written before the constructor body points the document at it.
struct Fixture {
    std::shared_ptr<CountingServices> services = installCountingServices();
    QString dir = scratchDir();
    QString main = writeFile(dir + "/main.md", "# Main\n");
    MarkdownDocument doc;
    Fixture() {
        doc.setFileURL(QUrl::fromLocalFile(main));
        doc.setBaseURL(QUrl::fromLocalFile(main));
        doc.setOriginalFileLocation(main);
        // As after the first render: the primary file is stamped and watched.
        doc.watch().updateTimestampForBaseURL();
        doc.watch().startMonitoringFile();
    }
    bool watching(const QString& path) const { return doc.watch().fileWatcher()->isWatching(path); }
};

struct timespec modificationTime(const QString& path) {
    // Zeroed first, so a file that cannot be read gives a time of zero and not leftover memory.
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mtim;
}

void setModificationTime(const QString& path, struct timespec when) {
    // The two entries are the access and the modification time; both get the same value.
    const struct timespec times[2] = {when, when};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

}  // namespace

TEST(WatchEvents, DeleteAndRewriteOfThePrimaryRendersOnceAfterAQuarterSecond) {
    Fixture f;
    ASSERT_TRUE(QFile::remove(f.main));
    // Render times are taken on this same clock, so the two can be subtracted.
    const qint64 deleted = f.services->clock.elapsed();
    spin(100ms);
    writeFile(f.main, "# Main, saved again\n");
    ASSERT_TRUE(waitUntil([&] { return f.services->renders == 1; }, 60s));
    const qint64 after = f.services->renderTimesMs.first() - deleted;
    // The limit sits a little under 250 ms to allow for timer rounding.
    EXPECT_GE(after, 240);  // never before the quarter second
    EXPECT_FALSE(f.doc.watch().primaryAtomicSavePending());
    // The delete and the rewrite are separate events; the extra wait would show a second render if
    // they were not merged into one.
    spin(500ms);
    EXPECT_EQ(f.services->renders, 1);

    // Once the new page is ready the watch list is rebuilt and the new file is watched.
    f.doc.watch().startMonitoringFile();
    EXPECT_TRUE(f.watching(f.main));
    writeFile(f.main, "# Main, third\n");
    EXPECT_TRUE(waitUntil([&] { return f.services->renders == 2; }, 60s));
}

TEST(WatchEvents, SaveWhileUnwatchedIsCaughtWhenTheWatchReturns) {
    Fixture f;
    // An atomic save ends the watch; the reload renders the old text; a second save lands
    // before the page is ready to watch again.
    const QString temp = f.dir + "/main.md.tmp";
    writeFile(temp, "# Saved\n");
    // Renaming over the file puts a new file at the path, while the watch was on the old one, so
    // the watch ends here.
    ASSERT_EQ(::rename(QFile::encodeName(temp).constData(), QFile::encodeName(f.main).constData()),
              0);
    ASSERT_TRUE(waitUntil([&] { return f.services->renders == 1; }, 60s));
    // Lets the file system's clock move on, so the second save gets a later date than the first.
    spin(20ms);
    writeFile(f.main, "# Saved once more\n");
    // The second save raised no event, as nothing was watching. Starting the watch has to compare
    // the file's date with the stamp and ask for the render itself.
    f.doc.watch().startMonitoringFile();
    EXPECT_TRUE(waitUntil([&] { return f.services->renders == 2; }, 60s));
}

TEST(WatchEvents, WriteDuringARenderRendersOnceAfterIt) {
    Fixture f;
    // Keeps the next render open until finishRender is called, so the write below surely falls
    // inside it.
    f.services->holdRenders = true;
    f.doc.loadFromBaseURL();
    ASSERT_EQ(f.services->renders, 1);
    spin(20ms);
    writeFile(f.main, "# Changed while rendering\n");
    // Much longer than the quarter second a reload normally takes, so one that did not wait for
    // the render would have shown by now.
    spin(700ms);
    EXPECT_EQ(f.services->renders, 1);  // the reload keeps waiting for the render
    // The hold is lifted before the open render is finished; otherwise the reload that follows
    // would be held as well.
    f.services->holdRenders = false;
    f.services->finishRender(f.doc);
    EXPECT_TRUE(waitUntil([&] { return f.services->renders == 2; }, 60s));
    spin(500ms);
    EXPECT_EQ(f.services->renders, 2);
}

TEST(WatchEvents, IncludeChangedDuringARenderRendersOnceAfterIt) {
    Fixture f;
    const QString include = writeFile(f.dir + "/chapter.md", "one\n");
    f.doc.setIncludedFiles({include});
    // The watch list is built when monitoring starts, so it is started again after the included
    // files are set.
    f.doc.watch().startMonitoringFile();
    f.services->holdRenders = true;
    f.doc.loadFromBaseURL();
    spin(20ms);
    writeFile(include, "two, while rendering\n");
    // The change is seen, and its reload waits for the render.
    EXPECT_TRUE(waitUntil([&] { return f.doc.watch().pendingIncludeReload(); }, 60s));
    EXPECT_EQ(f.services->renders, 1);
    f.services->holdRenders = false;
    f.services->finishRender(f.doc);
    EXPECT_TRUE(waitUntil([&] { return f.services->renders == 2; }, 60s));
    spin(400ms);
    EXPECT_EQ(f.services->renders, 2);
    EXPECT_FALSE(f.doc.watch().pendingIncludeReload());
}

TEST(WatchEvents, IncludesRenderAtOnceOutlinesHardRefreshAfterHalfASecond) {
    Fixture f;
    const QString chapter = writeFile(f.dir + "/chapter.md", "one\n");
    const QString outline = writeFile(f.dir + "/plan.opml", "<opml/>");
    f.doc.setIncludedFiles({chapter, outline});
    f.doc.watch().startMonitoringFile();

    const qint64 before = f.services->clock.elapsed();
    writeFile(chapter, "two\n");
    ASSERT_TRUE(waitUntil([&] { return f.services->renders == 1; }, 60s));
    // Under 200 ms means that an included text file does not go through the primary file's
    // quarter-second delay.
    EXPECT_LT(f.services->renderTimesMs[0] - before, 200);
    EXPECT_TRUE(f.doc.includedFileChanged());

    writeFile(outline, "<opml version='2'/>");
    // The second write falls inside the half second and must start it afresh. If the delay still
    // ran from the first write, the render would come about 350 ms after the second one and miss
    // the 450 ms limit below.
    spin(150ms);
    writeFile(outline, "<opml version='2.0'/>");
    const qint64 last = f.services->clock.elapsed();
    ASSERT_TRUE(waitUntil([&] { return f.services->renders == 2; }, 60s));
    EXPECT_GE(f.services->renderTimesMs[1] - last, 450);
    EXPECT_TRUE(f.doc.flags().hardRefresh());
    spin(600ms);
    EXPECT_EQ(f.services->renders, 2);
}

TEST(WatchEvents, UnchangedSavesAndOwnWritesRenderNothing) {
    LogCapture log;
    Fixture f;
    // Written in place with the same bytes and the old date put back.
    const struct timespec before = modificationTime(f.main);
    // The write raises an event although the bytes are the same. With the old date put back, the
    // date check has nothing to tell the file apart by, and the reload is dropped.
    writeFile(f.main, readFile(f.main));
    setModificationTime(f.main, before);
    // Waiting for this message proves that the event arrived; a render count of zero alone could
    // just mean that it was still on its way.
    ASSERT_TRUE(waitUntil(
        [&] {
            return log.contains(f.main +
                                " reported, but fileIsChanged returned NO. (Possibly an "
                                "in-place save with unchanged timestamp)");
        },
        testsupport::kEndsWithin));
    // An attribute change at an unchanged date is dropped without a word.
    log.clear();
    ::chmod(QFile::encodeName(f.main).constData(), 0640);
    spin(300ms);
    EXPECT_FALSE(log.contains("File update"));

    // The program's own task-checkbox write.
    f.services->suppressedPaths.insert(f.main);
    writeFile(f.main, "- [x] done\n");
    spin(600ms);
    EXPECT_EQ(f.services->renders, 0);
    f.services->suppressedPaths.clear();
    EXPECT_TRUE(f.doc.watch().vt_watchModificationDateUnchanged(f.main));  // its stamp was taken
}

TEST(WatchEvents, ASaveLandingAsTheDocumentClosesOrGoesAwayRendersNothing) {
    // Closed or deleted, with the save not yet heard or its coalesced reload already pending.
    for (const bool deleted : {false, true}) {
        for (const bool heard : {false, true}) {
            SCOPED_TRACE(testing::Message() << "deleted=" << deleted << " heard=" << heard);
            auto services = installCountingServices();
            const QString main = writeFile(scratchDir() + "/main.md", "# Main\n");
            // Held by pointer, not through the fixture, because half of the cases destroy the
            // document in the middle of the test.
            auto doc = std::make_unique<MarkdownDocument>();
            doc->setFileURL(QUrl::fromLocalFile(main));
            doc->setBaseURL(QUrl::fromLocalFile(main));
            doc->setOriginalFileLocation(main);
            doc->watch().updateTimestampForBaseURL();
            doc->watch().startMonitoringFile();
            writeFile(main, "# Changed\n");
            // When heard, the reload is known to be pending before the document goes. Otherwise
            // the document goes at once, with the event possibly still unread.
            if (heard) {
                ASSERT_TRUE(waitUntil([&] { return doc->watch().fileWatchForcedReload(); },
                                      testsupport::kEndsWithin));
            }
            if (deleted)
                doc.reset();
            else
                doc->close();
            // A further write after the end checks that no watch is left behind; 600 ms is well
            // past the quarter-second delay.
            writeFile(main, "# Changed again\n");
            spin(600ms);
            EXPECT_EQ(services->renders, 0);
        }
    }
}

TEST(WatchEvents, ANoteOutsideTheListIsSkipped) {
    LogCapture log;
    Fixture f;
    const QString other = writeFile(f.dir + "/other.md", "x");
    // The event is made by hand and passed straight to the handler, since a file outside the list
    // is not watched and would raise none.
    platform::Notification n{
        vtdocument::watchEventName(platform::FileEventWrite), &f.doc, {{"path", other}}};
    f.doc.watch().fwHandler(n);
    EXPECT_TRUE(log.contains("[WatchEvent] Skipping " + other + " (not primary/included/css/js)"));
    EXPECT_EQ(f.services->renders, 0);
}

TEST(WatchEvents, VanishedFileShowsGoneAfterThreeSecondsWithoutBlocking) {
    Fixture f;
    TestWindow window;
    f.doc.setDocumentWindow(&window);
    // The quote and angle brackets would break the error page if the name were put into it
    // unescaped; the subhead must show them exactly as they are.
    const QString include = writeFile(f.dir + "/a\"<b>.md", "x");
    f.doc.setIncludedFiles({include});
    f.doc.setFileURL(QUrl::fromLocalFile(f.dir + "/no-longer-here.md"));  // unreadable as well
    f.doc.watch().startMonitoringFile();
    // These ticks come from the event loop, so they show whether it kept running during the wait.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(100);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(QFile::remove(include));
    ASSERT_TRUE(waitUntil([&] { return f.doc.flags().showingError(); }, 60s));
    // The page must not appear before the three seconds are nearly over, because a file that is
    // being saved may come back within them.
    EXPECT_GE(clock.elapsed(), 2900);
    // The main loop went on meanwhile (a 100 ms timer over three seconds; a loaded machine may
    // drop some of its ticks, a blocked loop drops them all).
    EXPECT_GE(ticks, 5);
    ASSERT_TRUE(waitUntil([&] { return window.view->title() == "Gone?"; }, 60s));
    const QString subhead =
        window.evaluate("document.querySelector('.subhead p').textContent").toString();
    EXPECT_EQ(subhead, "a\"<b>.md appears to have been deleted");
    // The key that checks again is this system's.
    const QString page = window.evaluate("document.body.textContent").toString();
    EXPECT_TRUE(page.contains("Ctrl+R (View > Reload Preview)")) << page.toStdString();
    EXPECT_FALSE(page.contains(QString::fromUtf8("⌘"))) << page.toStdString();
    EXPECT_EQ(f.services->renders, 0);
    // The window is declared after the fixture and so is destroyed first; the document has to let
    // go of it before that.
    f.doc.setDocumentWindow(nullptr);
}
