/*
 * Checks which paths a document ends up watching and how it reacts when they change. Most tests
 * build a `Fixture`, feed the document includes, a stylesheet, rendered HTML or names reported by
 * a page, and then call `startMonitoringFile()`, which turns that state into watches. Results are
 * read back from `includedFiles()`, which may hold missing files, and from the file watcher's path
 * list, which holds just those really watched. Files must exist before the call that looks them
 * up, and tests that depend on change events wait in the event loop. Page scans are cached across
 * calls, so tests about scanning control what was scanned before.
 */
#include <QDir>
#include <cstdio>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

#include "app/document/DocumentWatchPaths.h"
#include "app/document/LiveDocuments.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentWatch.h"
#include "app/document/VTPreviewStyleState.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/tests/DocumentTestSupport.h"
#include "platform/core/FileWatcher.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"

using namespace doctest;
using testsupport::scratchDir;
using testsupport::spin;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

// A document on `main.md` in a fresh folder.
struct Fixture {
    // Members initialise in declaration order: `main` is written into `dir`, and the constructor
    // body then points `doc` at it. Reordering them would use `dir` before it has a value.
    QString dir = scratchDir();
    QString main = writeFile(dir + "/main.md", "# Main\n");
    MarkdownDocument doc;
    Fixture() {
        doc.setFileURL(QUrl::fromLocalFile(main));
        // Needed for the first `startMonitoringFile()` to watch anything. With no base URL that
        // call just adopts the file URL and leaves the watch list empty.
        doc.setBaseURL(QUrl::fromLocalFile(main));
        doc.setOriginalFileLocation(main);
    }
    QStringList watched() const { return doc.watch().fileWatcher()->watchedPaths(); }
};

}  // namespace

TEST(WatchList, AdmissionRule) {
    const QString dir = scratchDir();
    // This name is 1033 characters long, more than common file systems accept for one path
    // component, so the row uses the bare path and creates no file.
    const QString longName = dir + "/" + QString(1030, 'a') + ".md";
    // Refused names such as `$VAR.md` are written to disk first, so that their refusal comes from
    // the name and not from a missing file. A folder that exists is refused as well.
    const struct {
        QString path;
        bool admitted;
    } cases[] = {
        {writeFile(dir + "/httpd.md", "x"), true},  // only "scheme://" entries are addresses
        {writeFile(dir + "/notes.md", "x"), true},
        {dir + "/missing.md", false},
        {dir, false},
        {"", false},
        {"https://example.com/a.md", false},
        {writeFile(dir + "/$VAR.md", "x"), false},
        {writeFile(dir + "/[[wiki]].md", "x"), false},
        {writeFile(dir + "/Tab Syntax: x.md", "x"), false},
        {writeFile(dir + "/a: b.md", "x"), false},
        {longName, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vtdocument::isAdmissibleWatchPath(c.path), c.admitted)
            << c.path.toStdString();
    // Goes by the suffix alone, ignoring case: `a/b.WEBP` does not exist and still counts as an
    // image.
    EXPECT_TRUE(vtdocument::pathIsWatchableImage("a/b.WEBP"));
    EXPECT_FALSE(vtdocument::pathIsWatchableImage("a/b.tiff"));
}

TEST(WatchList, IncludesBecomeOneResolvedPathEachInFirstSeenOrder) {
    Fixture f;
    const QString a = writeFile(f.dir + "/inc/a.md", "a");
    const QString b = writeFile(f.dir + "/inc/b.md", "b");
    ASSERT_TRUE(QFile::link(a, f.dir + "/link-to-a.md"));
    // Five spellings for three files: a file URL, a symbolic link, a path with `..`, a plain path
    // and a missing file. Resolved in order they give b, a, b, a, gone, and dropping the repeats
    // leaves b, a, gone.
    f.doc.setIncludedFiles({QUrl::fromLocalFile(b).toString(), f.dir + "/link-to-a.md",
                            f.dir + "/inc/../inc/b.md", a, f.dir + "/gone.md"});
    f.doc.watch().startMonitoringFile();
    EXPECT_EQ(f.doc.includedFiles(), (QStringList{b, a, f.dir + "/gone.md"}));
    EXPECT_EQ(f.watched(), (QStringList{f.main, b, a}));  // the missing include is not watched
}

// Takes two calls: the first finds no base URL, sets it from the file URL and watches nothing, and
// the second finds it set and watches the file.
TEST(WatchList, WithoutBaseURLTheFileURLIsAdoptedAndNothingWatched) {
    const QString main = writeFile(scratchDir() + "/x.md", "x");
    MarkdownDocument doc;
    doc.setFileURL(QUrl::fromLocalFile(main));
    doc.watch().startMonitoringFile();
    EXPECT_EQ(doc.baseURL(), QUrl::fromLocalFile(main));
    EXPECT_TRUE(doc.watch().fileWatcher()->watchedPaths().isEmpty());
    doc.watch().startMonitoringFile();
    EXPECT_EQ(doc.watch().fileWatcher()->watchedPaths(), QStringList{main});
}

TEST(WatchList, SassSiblingsAreWatchedUpToAHundred) {
    // Set in the shared defaults object before monitoring starts, since the stylesheet is watched
    // here under this setting.
    platform::UserDefaults::standardUserDefaults().setBool(true, "trackCustomCSS");
    for (const int count : {100, 101}) {
        Fixture f;
        const QString styles = f.dir + "/styles";
        // Starts at 1 because `main.scss` is the remaining Sass file: for 100 the loop writes 99
        // partials, for 101 it writes 100. `notes.txt` must not count, or the expected size of 101
        // paths would be 102.
        for (int i = 1; i < count; ++i) writeFile(styles + QString("/_p%1.scss").arg(i), "");
        writeFile(styles + "/notes.txt", "");
        const QString css = writeFile(styles + "/main.scss", "a{}");
        VTPreviewStyleState::of(f.doc).setCssPath(css);
        f.doc.watch().startMonitoringFile();
        const QStringList watched = f.watched();
        if (count == 100) {
            EXPECT_EQ(watched.size(), 101) << count;  // the primary file and 100 Sass files
            EXPECT_EQ(watched.count(css), 1);
        } else {
            // Past the limit the siblings are dropped altogether instead of being cut to the first
            // hundred. The stylesheet itself stays watched.
            EXPECT_EQ(watched, (QStringList{f.main, css}));
        }
    }
}

TEST(WatchList, ImagesOfTheTextAndPage) {
    Fixture f;
    const QString shown = writeFile(f.dir + "/img/one.png", "p");
    const QString two = writeFile(f.dir + "/img/two x.jpg", "p");
    const QString retina = writeFile(f.dir + "/img/three.png", "p");
    // Each line covers one rule: `?v=3#top` is cut from the file name, `%20` is decoded to a
    // space, web and data addresses are skipped, and a srcset gives its candidates without the
    // `2x` part. The missing candidate is left out, and the second mention of `one.png` adds no
    // second entry.
    const QString text =
        "<img alt='a' src=\"img/one.png?v=3#top\">\n"
        "![two](img/two%20x.jpg \"title\")\n"
        "![web](https://example.com/x.png) ![data](data:image/png;base64,AAAA)\n"
        "<picture><source srcset='img/three.png 2x, img/missing.png 1x'></picture>\n"
        "<img src='img/one.png'>";
    QStringList found;
    f.doc.watch().collectImagePathsFromContent(text, f.dir, &found);
    EXPECT_EQ(found, (QStringList{shown, two, retina}));

    // Images of the rendered page join the includes and are watched (as images).
    f.doc.renderTexts().setHtml("<div id=\"wrapper\"><img src=\"img/one.png\"></div>");
    f.doc.watch().startMonitoringFile();
    // Only the image named by the rendered HTML is included. The three paths collected above went
    // into `found` and left the document's includes alone.
    EXPECT_EQ(f.doc.includedFiles(), QStringList{shown});
    EXPECT_EQ(f.watched(), (QStringList{f.main, shown}));
    EXPECT_TRUE(f.doc.watch().timestamps().contains(shown));  // images are stamped at once
}

// The scan of a text is kept for the next call with the same text; what its references name
// is looked up anew, and another text of the same length is scanned anew.
TEST(WatchList, ImagesOfARepeatedTextAreLookedUpAgain) {
    Fixture f;
    const QString text = "<img src=\"img/a.png\"> ![b](img/b.png)";
    QString sameLength = text;
    // Both names have nine characters, so a cache that compared just lengths would wrongly answer
    // for this text with the scan of `text`.
    sameLength.replace("img/b.png", "img/c.png");
    QStringList found;
    f.doc.watch().collectImagePathsFromContent(text, f.dir, &found);
    EXPECT_TRUE(found.isEmpty());  // neither file exists yet
    const QString a = writeFile(f.dir + "/img/a.png", "p");
    const QString b = writeFile(f.dir + "/img/b.png", "p");
    const QString c = writeFile(f.dir + "/img/c.png", "p");
    // A deep copy: equal characters at another address. The images exist by now, so a kept scan
    // must still check the disk again to find them.
    f.doc.watch().collectImagePathsFromContent(QString(text.constData(), text.size()), f.dir, &found);
    EXPECT_EQ(found, (QStringList{a, b}));
    found.clear();
    f.doc.watch().collectImagePathsFromContent(sameLength, f.dir, &found);
    EXPECT_EQ(found, (QStringList{a, c}));
    found.clear();
    f.doc.watch().collectImagePathsFromContent(text, f.dir, &found);
    EXPECT_EQ(found, (QStringList{a, b}));
    // A text over characters it does not own, changed in place between two calls.
    QString buffer = text;
    // Gives `buffer` characters of its own, so that the later replacement by a name of equal
    // length does not touch `text`.
    buffer.detach();
    // Puts a different text in between, so that the next call scans the raw buffer and is not
    // answered from the scan of `text`.
    f.doc.watch().collectImagePathsFromContent(sameLength, f.dir, &found);
    found.clear();
    f.doc.watch().collectImagePathsFromContent(QString::fromRawData(buffer.constData(), buffer.size()), f.dir, &found);
    EXPECT_EQ(found, (QStringList{a, b}));
    buffer.replace("img/b.png", "img/c.png");
    found.clear();
    // `fromRawData` copies nothing. Had the cache kept that string as it was, its kept text would
    // have changed along with `buffer`, compared equal and returned b.png again.
    f.doc.watch().collectImagePathsFromContent(QString::fromRawData(buffer.constData(), buffer.size()), f.dir, &found);
    EXPECT_EQ(found, (QStringList{a, c}));
}

TEST(WatchList, PageReportedFilesJoinTheIncludes) {
    Fixture f;
    const QString local = writeFile(f.dir + "/local.md", "");
    const QString http = writeFile(f.dir + "/httpd.md", "");
    const QString absolute = writeFile(f.dir + "/abs/x.css", "");
    // Relative names are resolved against the document's folder. `httpd.md` is kept although it
    // begins with http, the web address is dropped, and `sub/../local.md` reduces to the first
    // entry even though no `sub` folder exists.
    f.doc.watch().monitorAdditionalFiles("local.md,httpd.md,https://cdn.example.com/a.js," + absolute +
                                 ",sub/../local.md");
    EXPECT_EQ(f.doc.includedFiles(), (QStringList{local, http, absolute}));
    // Four paths are the primary file and the three includes. The wait allows the watches to be
    // set up after `monitorAdditionalFiles` has returned.
    EXPECT_TRUE(waitUntil([&] { return f.watched().size() == 4; }, 60s))
        << f.watched().join(", ").toStdString();

    // A page may not make the document watch without end.
    QStringList many;
    for (int i = 0; i < 1500; ++i) many << QString("f%1.md").arg(i);
    f.doc.watch().monitorAdditionalFiles(many.join(','));
    // Of the 1500 new names 1000 are taken, and the three earlier includes do not use up that
    // allowance. None of these files exists, as a missing file may still be an include.
    EXPECT_EQ(f.doc.includedFiles().size(), 3 + 1000);
}

TEST(WatchList, MovingThePrimaryFileFollowsIt) {
    auto services = installCountingServices();
    Fixture f;
    f.doc.watch().startMonitoringFile();
    const QString moved = f.dir + "/renamed.md";
    ASSERT_TRUE(QFile::rename(f.main, moved));
    // The rename reaches the document as a watcher event, so its URLs change only once the event
    // loop has run. The checks below rely on this wait.
    ASSERT_TRUE(waitUntil([&] { return f.doc.baseURL() == QUrl::fromLocalFile(moved); }, 60s));
    EXPECT_EQ(f.doc.origDoc(), moved);
    EXPECT_EQ(f.doc.originalFileLocation(), moved);
    EXPECT_EQ(f.doc.fileURL(), QUrl::fromLocalFile(moved));
    EXPECT_TRUE(waitUntil([&] { return services->renders == 1; }, 60s));
}

TEST(WatchList, AnImageEditedElsewhereIsNoticedOnReturn) {
    LogCapture log;
    Fixture f;
    const QString image = writeFile(f.dir + "/pic.png", "one");
    f.doc.watch().trackPendingExternalImageEditForPath(image);
    EXPECT_EQ(f.doc.watch().pendingExternalImageEditPath(), image);
    // A path that is not an image leaves the pending one in place instead of clearing it.
    f.doc.watch().trackPendingExternalImageEditForPath(f.dir + "/main.md");  // not an image
    EXPECT_EQ(f.doc.watch().pendingExternalImageEditPath(), image);
    // The pause lets the modification time move on, and the new text grows from 3 to 11 bytes, so
    // the edit shows in both time and size.
    spin(20ms);
    writeFile(image, "two, longer");
    f.doc.watch().checkPendingExternalImageEdit();  // the page is not ready: nothing yet
    EXPECT_FALSE(log.contains("[WatchEvent] External image edit detected"));
    QFile::remove(image);
    f.doc.watch().applicationDidBecomeActiveForImageEdit();
    EXPECT_EQ(f.doc.watch().pendingExternalImageEditPath(), image);  // still waits for a ready page
}

// The page of a save is scanned for images after the page before it: each edit of a long page
// without images finds what a scan of its page alone finds, wherever the edit makes an image
// reference, also one it completes from characters around it.
TEST(WatchList, EachEditedPageFindsTheImagesAFreshScanFinds) {
    Fixture f;
    const QString a = writeFile(f.dir + "/img/a.png", "p");
    const QString b = writeFile(f.dir + "/img/b.png", "p");
    QString page;
    // Builds a page of at least 40000 characters whose links are not images, so an image found
    // later can only come from the edit.
    for (int i = 0; page.size() < 40000; ++i)
        page += QStringLiteral("<p>Paragraph %1 with <a href=\"x.html\">a link</a>.</p>\n").arg(i);
    // The start of a paragraph near the middle, so that insertions fall between paragraphs and the
    // shortened page ends on a whole one.
    const qsizetype middle = page.indexOf("<p>", page.size() / 2);
    // Three near misses that name existing images but match nothing yet: `<im`, a Markdown link
    // without its bang, and `sr et`. One small edit completes each of them, using characters the
    // edit itself does not touch.
    const QString plainA = "<p><im src='img/a.png'> [b](img/b.png) sr et='img/b.png'</p>\n";
    struct Case {
        const char* name;
        QString before, after;
        QStringList images;
    };
    const QString withPlain = QString(page).insert(middle, plainA);
    // In the srcset case the tag still reads `<im`, so its `src` stays unmatched and only b is
    // expected. In the `<pXimg` case the edit removes two characters and adds none, so looking
    // only at inserted text would miss the image.
    const std::vector<Case> cases = {
        {"tag at the start", page, "<img src=\"img/a.png\">" + page, {a}},
        {"tag in the middle", page, QString(page).insert(middle, "<IMG SRC='img/b.png'>"), {b}},
        {"tag at the end", page, page + "<img src=\"img/a.png\">", {a}},
        {"tag completed by one letter", withPlain, QString(withPlain).replace("<im ", "<img "), {a}},
        {"Markdown image completed by its bang", withPlain, QString(withPlain).replace(" [b]", " ![b]"), {b}},
        {"srcset completed inside", withPlain, QString(withPlain).replace("sr et", "srcset"), {b}},
        {"text cut out before a tag's name", QString(page).insert(middle, "<pXimg src='img/a.png'>"),
         QString(page).insert(middle, "<img src='img/a.png'>"), {a}},
        {"page shortened, no image", page, page.left(middle), {}},
        {"images removed again", QString(page).insert(middle, "<img src='img/a.png'>"), page, {}},
        {"the same page again", withPlain, withPlain, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes the scan of `before` start from nothing, so that the scan of `after` can build on
        // that page alone and not on the previous case.
        vtdocument::forgetCachedPageScans();
        QStringList found;
        f.doc.watch().collectImagePathsFromContent(c.before, f.dir, &found);
        found.clear();
        f.doc.watch().collectImagePathsFromContent(c.after, f.dir, &found);
        EXPECT_EQ(found, c.images);
        // Drops the scans once more, so that `fresh` is a full scan of `after` to compare the
        // incremental result with.
        vtdocument::forgetCachedPageScans();
        QStringList fresh;
        f.doc.watch().collectImagePathsFromContent(c.after, f.dir, &fresh);
        EXPECT_EQ(found, fresh);
    }
    // Through the watch list: the page of the second render brings its image in.
    vtdocument::forgetCachedPageScans();
    f.doc.renderTexts().setHtml(page);
    f.doc.watch().startMonitoringFile();
    EXPECT_TRUE(f.doc.includedFiles().isEmpty());
    f.doc.renderTexts().setHtml(QString(page).insert(middle, "<img src='img/b.png'>"));
    f.doc.watch().startMonitoringFile();
    EXPECT_EQ(f.doc.includedFiles(), QStringList{b});
    EXPECT_TRUE(f.watched().contains(b));
}

// A renewal with the same includes keeps their watches; only added includes are watched anew
// and removed ones unwatched. A file an editor replaced is followed anew.
TEST(WatchList, RenewalsChangeOnlyTheWatchesThatChanged) {
    LogCapture log;
    Fixture f;
    const QString a = writeFile(f.dir + "/a.md", "a");
    const QString b = writeFile(f.dir + "/b.md", "b");
    const QString c = writeFile(f.dir + "/c.md", "c");
    // Counts log lines since the start of the test, so the expected numbers in the table add up
    // from row to row. `log` is declared first in order to capture the earliest watches too.
    const auto added = [&](const QString& path) {
        return log.count("[WatchSetup] added watch path " + path);
    };
    // Swapping a and b keeps the old watch order and adds nothing. The fourth row drops a and adds
    // c. In the last row a comes back, so it is watched a second time and goes to the end, while b
    // is still at 1.
    const struct {
        QStringList includes;
        QStringList watched;
        int addedA, addedB, addedC;  // how often each has been watched anew so far
    } renewals[] = {
        {{a, b}, {f.main, a, b}, 1, 1, 0},
        {{a, b}, {f.main, a, b}, 1, 1, 0},
        {{b, a}, {f.main, a, b}, 1, 1, 0},
        {{b, c}, {f.main, b, c}, 1, 1, 1},
        {{b, c, a}, {f.main, b, c, a}, 2, 1, 1},
    };
    for (const auto& r : renewals) {
        f.doc.setIncludedFiles(r.includes);
        f.doc.watch().startMonitoringFile();
        const std::string row = r.includes.join(", ").toStdString();
        EXPECT_EQ(f.watched(), r.watched) << row;
        EXPECT_EQ(added(a), r.addedA) << row;
        EXPECT_EQ(added(b), r.addedB) << row;
        EXPECT_EQ(added(c), r.addedC) << row;
    }
    // An editor's atomic save of b: the renewal watches the new file, whose writes are reported.
    const QString temp = writeFile(f.dir + "/.b.md.tmp", "b2");
    // POSIX `rename` replaces an existing target in one step, whereas `QFile::rename` refuses when
    // the target exists. Afterwards the path b names a different file from the one first watched.
    ASSERT_TRUE(::rename(QFile::encodeName(temp).constData(), QFile::encodeName(b).constData()) == 0);
    // Lets events from the replacement arrive before the renewal, and before `reported` starts to
    // collect.
    spin(100ms);
    f.doc.watch().startMonitoringFile();
    EXPECT_TRUE(f.watched().contains(b));
    QStringList reported;
    QObject::connect(f.doc.watch().fileWatcher(), &platform::FileWatcher::fileChanged,
                     [&](const QString& path, uint32_t, const QString&) { reported << path; });
    writeFile(b, "b3");
    EXPECT_TRUE(waitUntil([&] { return reported.contains(b); }, 60s));
}
