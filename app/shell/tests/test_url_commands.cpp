// The URL commands: the text rules (rewrite, plain paths, the file list, booleans, the
// defaults a URL may change) and the commands run against recording documents.
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>

#include <QGuiApplication>
#include <QScreen>

#include "app/shell/tests/PreviewTestSupport.h"
#include "app/styles/VTStyleManager.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TimeBounds.h"

using namespace shelltest;

namespace {

inline std::string s(const QString& t) {
    return t.toStdString();
}

// Adds to the recording documents the calls that URL commands make on a page. Each override only
// notes the document and its argument, in call order, so tests can check which documents were
// reached and in what order without a page running anything.
class URLDocuments : public PreviewDocuments {
  public:
    std::vector<std::pair<QObject*, QString>> scripts, styles;
    QList<QObject*> raisedAfterUpdate;
    void runJavascript(QObject* d, const QString& script) override { scripts.push_back({d, script}); }
    void setEmbeddedStyle(QObject* d, const QString& style) override { styles.push_back({d, style}); }
    void raiseAfterUpdate(QObject* d) override { raisedAfterUpdate << d; }
};

using platform::defaults;

// Ties one controller to one URLDocuments and to recorders for what would leave the app. handle()
// sends a URL in and the reply comes back at once, while opens may follow later: a test calls
// settle() before it looks at docs->opens, or sets answerAtOnce to have them answered inside the
// call.
class URLCommands : public PreviewTest {
  protected:
    void SetUp() override {
        PreviewTest::SetUp();
        docs = std::make_shared<URLDocuments>();
        // docs, previews and documents share one object; docs keeps the derived type for the
        // scripts and styles lists. It has to be in place before a test makes its controller.
        previews = docs;
        documents = docs;
        log = LogCapture::install();
    }
    void TearDown() override {
        // Gives up this fixture's own reference first, so it does not keep the documents alive
        // past the base's cleanup.
        docs.reset();
        PreviewTest::TearDown();
    }
    AppController& controllerWith(AppServices services = {}) {
        // The install gets a struct that may already hold a test's own entries, such as
        // displayFrames or processURL. The recorders come after it and so have the last word on
        // their slots.
        VTInstallURLCommandServices(services);
        services.workspaceOpenURL = [this](const QUrl& url) {
            opened << url.toString();
            return true;
        };
        services.launchApplication = [this](const QString& id) {
            launched << id;
            return true;
        };
        services.showOverview = [this] { overview << "overview"; };
        services.presentOverviewQuickConfig = [this] { overview << "quickconfig"; };
        services.openHelpToPage = [this](const QString& page) { overview << "help:" + page; };
        AppController& c = makeController(std::move(services));
        return c;
    }
    void launch(AppController& c) {
        defaults().setBool(false, "showQuickOverviewOnLaunch");
        c.launch();
        advance(0);
    }
    // Lets the coalesced opens fire and their documents answer.
    void settle() {
        // Five steps of 50 make 250 in all, taken in pieces so that work one step schedules can
        // run in a later one; the zero steps then run what is left due at once.
        for (int i = 0; i < 5; ++i) advance(50);
        advance(0);
        advance(0);
    }
    // Gives a test an open document without going through a URL. answerAtOnce is switched back
    // off, so later opens by commands are answered in their own time; the result is null if the
    // open gave no document.
    QObject* openNow(const QString& path) {
        QObject* opened = nullptr;
        docs->answerAtOnce = true;
        docs->openDocument(QUrl::fromLocalFile(path), true,
                           [&](const VTShellDocuments::OpenResult& r) { opened = r.document; });
        docs->answerAtOnce = false;
        return opened;
    }
    // A call without an origin counts as a link from outside, for which commands such as style and
    // addstyle ask the user first.
    VTURLEventReply handle(const QString& url, VTURLOrigin origin = VTURLOrigin::Outside) {
        return controller->handleGetURLEvent(url, origin);
    }
    int refreshes() const {
        int n = 0;
        for (const auto& a : docs->actions) n += a.second == "refreshPreview:";
        return n;
    }
    DefaultsSnapshot settings;
    std::shared_ptr<URLDocuments> docs;
    std::shared_ptr<LogCapture> log;
    // overview takes entries from three services, so it also shows the order in which help, the
    // overview and its quick configuration were asked for.
    QStringList opened, launched, overview;
};

}  // namespace

TEST(URLCommandText, CommandNamesAndTheirOrder) {
    const QStringList& names = VTURLCommandNames();
    ASSERT_EQ(names.size(), 22);
    EXPECT_EQ(names.first(), "preview");
    EXPECT_EQ(names.last(), "login");
    // indexOf gives -1 for a missing name, so with both names gone this would compare 0 with -1
    // and fail.
    EXPECT_EQ(names.indexOf("markdownify") + 1, names.indexOf("extract"));
}

TEST(URLCommandText, EmptyHostRewrite) {
    const QString home = QDir::homePath();
    // A query made of key=value pairs moves behind the file, its "?" turned to "&"; "?b?c" has no
    // pair and is taken as part of the file name, so each "?" becomes %3F. %26, %23, %25 and %2B
    // stay encoded, as a bare "&" or "#" would cut the file value short when the result is read. A
    // path with no leading slash starts at the home folder.
    const struct {
        const char* text;
        QString expected;
    } cases[] = {
        {"vantry:///tmp/a.md", "x-vantry-3://open/?file=/tmp/a.md"},
        {"x-vantry-3:///tmp/a.md?id=intro&raise=1", "x-vantry-3://open/?file=/tmp/a.md&id=intro&raise=1"},
        {"<file:///localhost/tmp/a%20b.md>", "x-vantry-3://open/?file=/tmp/a%20b.md"},
        {"URL:file:///tmp/x.md", "x-vantry-3://open/?file=/tmp/x.md"},
        {"vantry:///tmp/a%26b%23c%25d%2Be.md", "x-vantry-3://open/?file=/tmp/a%26b%23c%25d%2Be.md"},
        {"vantry:notes/a.md", "x-vantry-3://open/?file=" + QUrl::toPercentEncoding(home, "/") + "/notes/a.md"},
        {"vantry:///tmp/a?b?c", "x-vantry-3://open/?file=/tmp/a%3Fb%3Fc"},
    };
    for (const auto& c : cases) EXPECT_EQ(VTRewriteEmptyHostURLText(c.text), c.expected) << c.text;
}

TEST(URLCommandText, PlainPathsSplitURLsAndFragments) {
    // With two slashes both stay, giving "//tmp/a b.md", while three slashes come down to one and
    // a leading localhost goes; the query is dropped and %20 decoded.
    EXPECT_EQ(VTPlainPathFromURLText("vantry://tmp/a%20b.md?x=1"), "//tmp/a b.md");
    EXPECT_EQ(VTPlainPathFromURLText("file:///localhost/tmp/a.md"), "/tmp/a.md");
    EXPECT_EQ(VTPlainPathFromURLText("<vantry:///tmp/c.md>"), "/tmp/c.md");

    // The split leaves the parts encoded and in their written case; VTURLPathArguments does the
    // decoding, "b%20c" to "b c". The fragment starts at the first "#" here, so it is "frag#last",
    // where VTURLFragmentFromText below takes what follows the last one.
    const VTURLTextParts p = VTSplitURLText("x-vantry-3://Open/a/b%20c?file=x&y=1#frag#last");
    EXPECT_TRUE(p.valid);
    EXPECT_EQ(p.host, "Open");  // compared as written
    EXPECT_EQ(p.path, "/a/b%20c");
    EXPECT_EQ(p.query, "file=x&y=1");
    EXPECT_EQ(p.fragment, "frag#last");
    EXPECT_EQ(VTURLPathArguments(p.path), (QStringList{"a", "b c"}));
    EXPECT_TRUE(VTURLPathArguments("/").isEmpty());
    EXPECT_FALSE(VTSplitURLText("x-vantry-3://open?file=a b").valid);
    EXPECT_FALSE(VTSplitURLText("no scheme").valid);
    EXPECT_TRUE(VTSplitURLText("x-vantry-3:///tmp/a").host.isEmpty());

    EXPECT_EQ(VTURLFragmentFromText("x-vantry-3://open?file=/a.md#Intro%20Part"), "Intro Part");
    EXPECT_EQ(VTURLFragmentFromText("x-vantry-3://open?file=/a.md#"), "");
    EXPECT_EQ(VTURLFragmentFromText("x-vantry-3://open?file=/a.md#one#two"), "two");
}

TEST(URLCommandText, FileListSplitter) {
    // A comma can belong to a file name, so it splits only where the text before it ends in a
    // plausible extension or the text after it starts a path. "/a/one, two.md" stays whole since
    // "/a/one" has no extension. In ",,/a," the first comma stays, the second splits because "/a"
    // follows, and the last stays because "/a" has no extension: {",", "/a,"}. An extension that
    // is too long, or has a "-" in it, does not count.
    const struct {
        const char* value;
        QStringList expected;
    } cases[] = {
        {"/a/x.md,/b/y.md", {"/a/x.md", "/b/y.md"}},
        {"/a/x.md,~/y.md", {"/a/x.md", "~/y.md"}},
        {"/a/one, two.md", {"/a/one, two.md"}},
        {"/a/x.md,y.md", {"/a/x.md", "y.md"}},
        {"/a/x.verylongextension16,y", {"/a/x.verylongextension16,y"}},
        {"/a/x.txt2,notes", {"/a/x.txt2", "notes"}},
        {"/a/.md,b", {"/a/.md", "b"}},
        {".md,b", {".md,b"}},
        {"/a/x.m-d,b", {"/a/x.m-d,b"}},
        {" /a/x.md,\n/b/y.md\n", {"/a/x.md", "/b/y.md"}},
        {" /a/x.md ,/b", {"/a/x.md", "/b"}},
        {",,/a,", {",", "/a,"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VTFilePathsFromURLFileParameter(QString::fromUtf8(c.value)), c.expected) << c.value;
    // 5000 names go over the limit, and the list is cut to kMaxURLFilePaths rather than refused.
    QString many;
    for (int i = 0; i < 5000; ++i) many += QStringLiteral("/p/%1.md,").arg(i);
    EXPECT_EQ(VTFilePathsFromURLFileParameter(many).size(), kMaxURLFilePaths);
}

TEST(URLCommandText, BooleansAndTheDefaultsAllowList) {
    // The rows fit one rule: leading blanks, a sign and zeros are passed over, then a "y", a "t"
    // or a digit from 1 to 9 means true. "0001" reaches its 1 and "y-no" is settled by its "y";
    // "000" and "-" run out first and are false.
    for (const char* t : {"1", "yes", "YES", "true", "T", " 9", "+1", "0001", "y-no"})
        EXPECT_TRUE(VTURLBoolValue(t)) << t;
    for (const char* t : {"0", "no", "false", "", "  ", "-", "000", "off", "x"})
        EXPECT_FALSE(VTURLBoolValue(t)) << t;
    for (const char* key : {"showWordCount", "syntaxHighlight", "includeMathJax", "readingSpeed"})
        EXPECT_TRUE(VTURLDefaultsKeyIsAllowed(key)) << key;
    // Being a known setting is not enough: these keys include commands, their arguments and
    // environment, and switches that turn questions off. Adding one to the allowed keys would let
    // a URL set it.
    for (const char* key : {"customMarkdownProcessor", "customPreprocessor", "customProcessorArguments",
                            "envVars", "externalEditorURL", "useCustomMarkdownProcessor", "hasLocalJSPath",
                            "allowURLScriptCommands", "taskCheckboxEditDontAsk", "debugMode", "",
                            "openLinksInBackground", "warnAboutFileSize", "neverOpenFileInFinder",
                            "openFileInFinderWithoutAsking", "validateLinksOnLoad", "cacheRemoteImages",
                            "mathJaxSource", "raiseWindowOnUpdate", "WebKitDeveloperExtras"})
        EXPECT_FALSE(VTURLDefaultsKeyIsAllowed(key)) << key;
}

TEST_F(URLCommands, OpenTakesTheFileListAndPathArgumentsAndCompletes) {
    AppController& c = controllerWith();
    launch(c);
    // The name a&b#c%d+e.md holds four characters that mean something in a URL, so a missed or
    // doubled encoding step would end in another path.
    const QString x = file("x.md"), y = file("y.md"), odd = file("a&b#c%d+e.md");
    c.setSuppressOpenDialog(false);
    // What is there opens; the name that is not makes the answer a failure that says which.
    const VTURLEventReply partly = handle("x-vantry-3://open?file=" + x + "," + y + "," + docsDir + "/missing.md");
    // The reply is complete before the opens fire: it already reports the missing name, while x
    // and y are looked for in openedPaths() after settle().
    EXPECT_EQ(partly.reply, AppController::Reply::Failure);
    EXPECT_EQ(s(partly.reason), s("open: no such file: " + docsDir + "/missing.md"));
    EXPECT_FALSE(c.isProcessingURLEvent());
    EXPECT_FALSE(c.suppressOpenDialog());
    settle();
    EXPECT_EQ(docs->openedPaths(), (QStringList{x, y}));

    // No host: the path of the text, its name intact, its query kept.
    docs->opens.clear();
    handle("vantry://" + QString::fromLatin1(QUrl::toPercentEncoding(odd, "/")) + "?raise=0");
    settle();
    EXPECT_EQ(docs->openedPaths(), QStringList{odd});
    // A name that is percent-encoded twice is decoded once more only when that is what exists.
    docs->opens.clear();
    // Worked through for "&": it is encoded to "%26" and then to "%2526". Reading the query gives
    // "%26" again, no file has that name, and one more decoding finds the "&".
    handle("x-vantry-3://open?file=" + QString::fromLatin1(QUrl::toPercentEncoding(
                                          QUrl::toPercentEncoding(odd, "/"), "/")));
    settle();
    EXPECT_EQ(docs->openedPaths(), QStringList{odd});
}

// An open that could not show what it names tells its caller so, and does not hand it back
// through x-success as if it had.
TEST_F(URLCommands, AnOpenThatShowsNotAllItNamesFails) {
    AppController& c = controllerWith();
    launch(c);
    const QString here = file("here.md"), gone = docsDir + "/gone.md";
    const QString back = "&x-success=https://caller.example/back";
    const auto enc = [](const QString& path) { return QString::fromLatin1(QUrl::toPercentEncoding(path, "/")); };
    const struct {
        QString url;
        int answer;  // to the question, when one comes: 0 Open, 1 Don't Open
        QString reason;  // empty: success
        QStringList shown;
    } cases[] = {
        {"x-vantry-3://open?file=" + enc(gone) + back, 0, "open: no such file: " + gone, {}},
        {"x-vantry-3://open?file=" + enc(here) + back, 1, "open: the user declined", {}},
        {"vantry://" + enc(gone) + "?raise=0" + back, 0, "open: no such file: " + gone, {}},
        {"vantry:/" + enc(gone) + "?raise=0" + back, 0, "no such file: " + gone, {}},
        {"vantry:/" + enc(here) + "?raise=0" + back, 1, "open: the user declined", {}},
        {"x-vantry-3://open?file=a%20b c" + back, 0, "not a valid URL", {}},
        {"x-vantry-3://open?file=" + enc(here) + back, 0, "", {here}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(s(k.url));
        docs->opens.clear();
        opened.clear();
        // The answer is set for one row and cleared after it, so an answer that no question used
        // cannot reach the next row.
        prompter->alertAnswers = {kAlertFirstButtonReturn + k.answer};
        const VTURLEventReply r = handle(k.url);
        prompter->alertAnswers.clear();
        settle();
        EXPECT_EQ(r.reply, k.reason.isEmpty() ? AppController::Reply::Success : AppController::Reply::Failure);
        EXPECT_EQ(s(r.reason), s(k.reason));
        EXPECT_EQ(docs->openedPaths(), k.shown);
        EXPECT_EQ(opened, k.reason.isEmpty() ? QStringList{"https://caller.example/back"} : QStringList{});
        // std::exchange empties windowsList before any window is deleted, so the loop walks a list
        // of its own and the next row starts with no window left over.
        for (const auto& w : std::exchange(docs->windowsList, {})) delete w.data();
    }
}

TEST_F(URLCommands, APlainPathWithAFrameOpensOnTheChosenScreen) {
    AppServices services;
    // Two made-up displays side by side, the second from x 1440 to 3360, so the choice of display
    // does not hang on the real screens.
    services.displayFrames = [] {
        return QList<QRectF>{QRectF(0, 0, 1440, 900), QRectF(1440, 0, 1920, 1080)};
    };
    AppController& c = controllerWith(services);
    docs->answerAtOnce = true;
    const QString a = file("a.md");
    // The host is the first folder of the path: no command, so the text is the path.
    handle("vantry:/" + a + "?frame=" + QString::fromLatin1(QUrl::toPercentEncoding("{{1500, 0}, {2500, 500}}")) +
           "&x-success=https://caller.example/back");
    ASSERT_EQ(docs->openedPaths(), QStringList{a});
    auto* window = qobject_cast<QWidget*>(docs->documents().first());
    const double primaryHeight = QGuiApplication::primaryScreen()->geometry().height();
    // The asked frame starts at x 1500, on the second display, and is 2500 wide against that
    // display's 1920. It is fitted to x 1440 and width 1920, its height of 500 kept. The flip
    // takes the real primary screen's height, since the window's geometry counts from the top of
    // that screen.
    EXPECT_EQ(window->geometry(),
              VTFlipRectAgainstPrimaryScreen(QRectF(1440, 0, 1920, 500), primaryHeight).toRect());
    EXPECT_EQ(opened, QStringList{"https://caller.example/back"});
    (void)c;
}

// The frame of every URL form that opens a file: our other schemes with the path as host, a
// URL without a host (handed to the open command) and the open command itself.
TEST_F(URLCommands, EveryFormOfOpeningAFileTakesItsFrame) {
    AppServices services;
    services.displayFrames = [] {
        return QList<QRectF>{QRectF(0, 0, 1440, 900), QRectF(1440, 0, 1920, 1080)};
    };
    AppController& c = controllerWith(services);
    docs->answerAtOnce = true;
    const QString a = file("a.md");
    const QString frame = "frame=" + QString::fromLatin1(QUrl::toPercentEncoding("{{1500, 0}, {2500, 500}}"));
    const double primaryHeight = QGuiApplication::primaryScreen()->geometry().height();
    const QRect expected = VTFlipRectAgainstPrimaryScreen(QRectF(1440, 0, 1920, 500), primaryHeight).toRect();
    // The first two put the path's first folder where a host goes, the third leaves the host
    // empty, and the last names the command.
    const QStringList urls = {
        "x-vantry-3:/" + a + "?" + frame,
        "x-vantry:/" + a + "?" + frame,
        "x-vantry-3://" + a + "?" + frame,
        "x-vantry-3://open?file=" + QString::fromLatin1(QUrl::toPercentEncoding(a, "/")) + "&" + frame,
    };
    for (const QString& url : urls) {
        SCOPED_TRACE(url.toStdString());
        // The same file is opened by each form, so the windows and records of the one before go
        // first; documents().first() below is then the window this URL made.
        for (const auto& w : docs->windowsList) delete w.data();
        docs->windowsList.clear();
        docs->opens.clear();
        handle(url);
        // At once, framed: the window's geometry before anything else (a screen fitting
        // installed by another case) moves it.
        ASSERT_EQ(docs->openedPaths(), QStringList{a});
        auto* window = qobject_cast<QWidget*>(docs->documents().first());
        ASSERT_TRUE(window);
        EXPECT_EQ(window->geometry(), expected);
    }
    (void)c;
}

TEST_F(URLCommands, DefaultsChangesOnlyDisplayAndProcessingSwitches) {
    AppController& c = controllerWith();
    launch(c);
    log = LogCapture::install();  // the launch set the logging level
    openNow(file("a.md"));
    defaults().setObject("cmd", "customMarkdownProcessor");
    defaults().setBool(true, "showWordCount");
    // One URL mixes allowed and refused keys, and each is judged by itself, so showWordCount
    // changes although customMarkdownProcessor is refused. The list value is split at the comma,
    // trimmed and loses its leading dot: ".md, txt" becomes "md" and "txt".
    handle("x-vantry-3://defaults?processor=CMARK&customMarkdownProcessor=x&showWordCount=no"
           "&neverRegistered=1&folderPreviewExtensionsArray=.md,%20txt&envVars=A%3D1");
    EXPECT_EQ(defaults().stringForKey("defaultProcessor"), "CommonMark (GFM)");
    EXPECT_FALSE(defaults().boolForKey("isMultiMarkdownDefault"));
    EXPECT_EQ(defaults().stringForKey("customMarkdownProcessor"), "cmd");
    EXPECT_FALSE(defaults().boolForKey("showWordCount"));
    EXPECT_FALSE(defaults().objectForKey("neverRegistered").isValid());
    EXPECT_EQ(defaults().arrayForKey("folderPreviewExtensionsArray"), (QVariantList{"md", "txt"}));
    EXPECT_TRUE(log->contains("may not change \"customMarkdownProcessor\""));
    EXPECT_EQ(refreshes(), 1);

    handle("x-vantry-3://defaults?processor=mmd&refresh=false");
    EXPECT_EQ(defaults().stringForKey("defaultProcessor"), "MultiMarkdown");
    EXPECT_TRUE(defaults().boolForKey("isMultiMarkdownDefault"));
    // An unknown processor name leaves the setting as it was but does not stop the refresh.
    handle("x-vantry-3://defaults?processor=unknown");
    EXPECT_EQ(defaults().stringForKey("defaultProcessor"), "MultiMarkdown");
    EXPECT_EQ(refreshes(), 2);  // the second refreshed nothing; the third did

    // A number setting takes a number, and stays one; other text changes nothing.
    const int storedType = defaults().objectForKey("limitTextWidthPixels").typeId();
    handle("x-vantry-3://defaults?limitTextWidthPixels=720&refresh=false");
    EXPECT_EQ(defaults().integerForKey("limitTextWidthPixels"), 720);
    EXPECT_EQ(defaults().objectForKey("limitTextWidthPixels").typeId(), storedType);
    // 1e999 is written as a number but lies beyond the range of a double, so it is refused just as
    // "wide" is.
    handle("x-vantry-3://defaults?limitTextWidthPixels=wide&readingSpeed=1e999&refresh=false");
    EXPECT_EQ(defaults().integerForKey("limitTextWidthPixels"), 720);
    EXPECT_EQ(defaults().objectForKey("limitTextWidthPixels").typeId(), storedType);
    EXPECT_TRUE(log->contains("needs a number for \"limitTextWidthPixels\""));
    EXPECT_TRUE(log->contains("needs a number for \"readingSpeed\""));
}

// A setting a script changes on a disk that takes no write: the change holds for the run, and the
// script hears that it was not saved.
TEST_F(URLCommands, DefaultsOnADiskThatTakesNoWriteSaysSo) {
    AppController& c = controllerWith();
    (void)c;
    defaults().setBool(true, "showWordCount");
    // The start value is saved while the disk still takes writes, so the command's own change is
    // the one that cannot be stored.
    ASSERT_TRUE(defaults().synchronize());
    testsupport::SmallDisk disk(QFileInfo(platform::UserDefaults::standardFilePath()).absolutePath(), 256 * 1024);
    ASSERT_TRUE(disk.ok()) << disk.failure().toStdString();
    ASSERT_TRUE(disk.makeReadOnly());
    const VTURLEventReply reply =
        handle("x-vantry-3://defaults?showWordCount=no&refresh=false", VTURLOrigin::Automation);
    EXPECT_EQ(reply.reply, AppController::Reply::Failure);
    EXPECT_EQ(reply.reason, "defaults: the settings could not be saved");
    EXPECT_FALSE(defaults().boolForKey("showWordCount"));
}

TEST_F(URLCommands, AddStyleWritesOnlyInsideTheCustomStylesFolder) {
    AppController& c = controllerWith();
    (void)c;
    const QString folder = VTStyleManager::customStylesDirectoryPath();
    const qsizetype before = VTStyleManager::sharedManager().customEntries().size();
    handle("x-vantry-3://addstyle?name=../x&css=a");
    handle("x-vantry-3://addstyle?name=a/b&css=a");
    handle("x-vantry-3://addstyle?css=a");
    EXPECT_TRUE(log->contains("CSS provided but missing 'name' parameter"));
    handle("x-vantry-3://addstyle?name=x");
    EXPECT_TRUE(log->contains("Missing both file and css parameter"));
    // "../x" taken from the styles folder would end up as x.css in its parent, which is where this
    // looks.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(folder).absolutePath() + "/x.css"));
    EXPECT_EQ(VTStyleManager::sharedManager().customEntries().size(), before);
    // A request that cannot be carried out is turned down before the user is asked anything.
    EXPECT_TRUE(prompter->alerts.empty()) << "nothing to ask about";

    // A link adds a style once the user says so (the prompter answers "Add Style").
    handle("x-vantry-3://addstyle?name=Mine.css&css=body%7Bcolor:red%7D");
    // "Mine" and "Mine.css" name the same file, so this replaces the style just added and moves
    // its text to Mine.css.backup.
    handle("x-vantry-3://addstyle?name=Mine&css=body%7Bcolor:blue%7D");
    EXPECT_EQ(prompter->alerts.size(), 2u);
    // The second takes the place of the first, and its question says so.
    EXPECT_EQ(prompter->alerts[0].messageText, "Add the preview style a link offers?");
    EXPECT_EQ(prompter->alerts[1].messageText, "Replace your preview style with the one a link offers?");
    EXPECT_TRUE(prompter->alerts[1].informativeText.contains("“Mine.css.backup”"))
        << prompter->alerts[1].informativeText.toStdString();
    EXPECT_EQ(testsupport::readFile(folder + "/Mine.css"), "body{color:blue}");
    EXPECT_EQ(testsupport::readFile(folder + "/Mine.css.backup"), "body{color:red}");
    QList<VTStyleEntry> mine;
    for (const VTStyleEntry& entry : VTStyleManager::sharedManager().customEntries())
        if (entry.name() == u"Mine") mine << entry;
    ASSERT_EQ(mine.size(), 1);
    EXPECT_EQ(mine[0].path(), folder + "/Mine.css");
    EXPECT_EQ(VTStyleManager::sharedManager().customEntries().size(), before + 1);

    handle("x-vantry-3://addstyle?file=" + docsDir + "/none.css");
    EXPECT_TRUE(log->contains("Specified CSS file does not exist"));
}

// A style written onto a full disk: the style already there keeps its text and its file, the
// caller's reply says the command failed, and the user who agreed to add it hears so too.
TEST_F(URLCommands, AddStyleOntoAFullDiskKeepsTheStyleThereAndSaysItFailed) {
    AppController& c = controllerWith();
    (void)c;
    const QString folder = VTStyleManager::customStylesDirectoryPath();
    // The small disk is put over the styles folder before the first style is written, so that
    // "Kept" lies on it and its replacement meets the full disk.
    testsupport::SmallDisk disk(folder, 256 * 1024);
    ASSERT_TRUE(disk.ok()) << disk.failure().toStdString();
    ASSERT_EQ(handle("x-vantry-3://addstyle?name=Kept&css=body%7Bcolor:red%7D", VTURLOrigin::Automation).reply,
              AppController::Reply::Success);
    const qsizetype styles = VTStyleManager::sharedManager().customEntries().size();
    ASSERT_TRUE(disk.fill(4 * 1024));
    // About 40 KiB of CSS cannot fit in what fill() leaves, while the URL stays short enough to be
    // accepted; BadInputIsRefusedWithoutAHang has one of 70 KiB refused.
    const QString larger = "x-vantry-3://addstyle?name=Kept&css=body%7Bcolor:blue%7D" + QString(40 * 1024, u'a');
    const struct {
        VTURLOrigin origin;
        size_t alerts;  // the question and the failure for a link; none for a script
    } cases[] = {{VTURLOrigin::Outside, 2}, {VTURLOrigin::Automation, 0}};
    for (const auto& one : cases) {
        SCOPED_TRACE(int(one.origin));
        prompter->alerts.clear();
        const VTURLEventReply reply = handle(larger, one.origin);
        EXPECT_EQ(reply.reply, AppController::Reply::Failure);
        EXPECT_TRUE(reply.reason.contains("Kept.css")) << reply.reason.toStdString();
        // The old text must survive whole, so a failed write may not have emptied the file on its
        // way.
        EXPECT_EQ(testsupport::readFile(folder + "/Kept.css"), "body{color:red}");
        EXPECT_EQ(VTStyleManager::sharedManager().customEntries().size(), styles);
        ASSERT_EQ(prompter->alerts.size(), one.alerts);
        if (one.alerts) {
            EXPECT_EQ(prompter->alerts.back().messageText, "The style “Kept” was not added");
        }
    }
    // The request that lacks what it needs says so to its caller as well.
    EXPECT_EQ(handle("x-vantry-3://addstyle?name=x", VTURLOrigin::Automation).reason,
              "addstyle: missing both file and css parameter");
}

TEST_F(URLCommands, DoRunsOnlyForScriptingAndOnlyWhenAllowed) {
    AppController& c = controllerWith();
    (void)c;
    QObject* a = openNow(file("alpha.md"));
    QObject* b = openNow(file("beta.md"));
    const QString url = "x-vantry-3://do?js=document.title%3D1&file=all";
    // Origin and setting are two separate gates, tried one at a time: first the right origin with
    // the setting off, then the setting on with the wrong origins, and last both right.
    defaults().setBool(false, "allowURLScriptCommands");
    handle(url, VTURLOrigin::Automation);
    EXPECT_TRUE(docs->scripts.empty());
    defaults().setBool(true, "allowURLScriptCommands");
    handle(url, VTURLOrigin::PreviewPage);
    handle(url);  // a link from outside
    EXPECT_TRUE(docs->scripts.empty());
    handle(url, VTURLOrigin::Automation);
    ASSERT_EQ(docs->scripts.size(), 2u);
    EXPECT_EQ(docs->scripts[0], std::make_pair(a, QStringLiteral("document.title=1")));
    EXPECT_EQ(docs->scripts[1].first, b);
    // By name: a case-insensitive pattern of the file name; a bad or unknown one matches nothing.
    docs->scripts.clear();
    for (const QString& u : {QString("x-vantry-3://do?js=1&file=BET"),
                             QString("x-vantry-3://do?js=2&file=nothing-like-this"),
                             QString("x-vantry-3://do?js=3&file=("),
                             "x-vantry-3://do?js=4&file=" + QString(300, u'a'),
                             QString("x-vantry-3://do?file=all")})
        handle(u, VTURLOrigin::Automation);
    // Of the five URLs only "BET" finds beta.md. The rest name nothing, hold a broken pattern "("
    // or one of 300 letters, or lack js; the recorded script "1" shows it was the first that ran.
    ASSERT_EQ(docs->scripts.size(), 1u);
    EXPECT_EQ(docs->scripts[0], std::make_pair(b, QStringLiteral("1")));
}

// A command that did nothing answers with why, so that `vantry URL` and a script hear of it.
TEST_F(URLCommands, ACommandThatDidNothingAnswersWhy) {
    AppController& c = controllerWith();
    (void)c;
    openNow(file("alpha.md"));
    // The answer counts from the alert's first button, so 1 is the second one, which declines.
    const struct {
        const char* url;
        VTURLOrigin origin;
        bool scriptsAllowed;
        int answer;  // to a question, when one comes
        const char* reason;  // empty: success
    } cases[] = {
        {"x-vantry-3://do?js=1&file=all", VTURLOrigin::Outside, true, 0,
         "do: runs only for scripting over the session bus"},
        {"x-vantry-3://do?js=1&file=all", VTURLOrigin::Automation, false, 0,
         "do: script commands are off (setting allowURLScriptCommands)"},
        {"x-vantry-3://do?file=all", VTURLOrigin::Automation, true, 0, "do: missing 'js' parameter"},
        {"x-vantry-3://do?js=1&file=nothing-like-this", VTURLOrigin::Automation, true, 0,
         "do: no open document matches"},
        {"x-vantry-3://style?file=all", VTURLOrigin::Automation, true, 0, "style: missing 'css' parameter"},
        {"x-vantry-3://style?css=Swiss&file=all", VTURLOrigin::Outside, true, 1, "style: the user declined"},
        {"x-vantry-3://refresh?style=Swiss", VTURLOrigin::Outside, true, 1, "refresh: the user declined"},
        {"x-vantry-3://style?css=Swiss&file=nothing-like-this", VTURLOrigin::Automation, true, 0,
         "style: no open document matches"},
        {"x-vantry-3://refresh?file=nothing-like-this", VTURLOrigin::Automation, true, 0,
         "refresh: no open document matches"},
        {"x-vantry-3://preview?window=notes", VTURLOrigin::Automation, true, 0, "preview: missing 'text' parameter"},
        {"x-vantry-3://refresh", VTURLOrigin::PreviewPage, true, 0,
         "A link in a document may only open files and show help, not run \u201crefresh\u201d."},
        {"x-vantry-3://do?js=1&file=alpha", VTURLOrigin::Automation, true, 0, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.url);
        defaults().setBool(k.scriptsAllowed, "allowURLScriptCommands");
        prompter->alertAnswers = {kAlertFirstButtonReturn + k.answer};
        const VTURLEventReply r = handle(QString::fromLatin1(k.url), k.origin);
        prompter->alertAnswers.clear();
        // The first character of an empty C string is its NUL, so *k.reason is false exactly for a
        // row that expects success.
        EXPECT_EQ(r.reply, *k.reason ? AppController::Reply::Failure : AppController::Reply::Success);
        EXPECT_EQ(s(r.reason), k.reason);
    }
    EXPECT_EQ(docs->scripts.size(), 1u);
    EXPECT_TRUE(docs->styles.empty());
}

// A text whose preview file cannot be written opens nothing; its caller hears so, and the user
// is told when the text was handed over to paste.
TEST_F(URLCommands, APreviewWhoseTextCannotBeWrittenSaysSo) {
    controllerWith();
    const QString folder = AppController::transientFolderPath();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // A plain file where the folder belongs makes the write fail for any user, where taking away
    // permissions would not stop root.
    testsupport::writeFile(folder, "a file where the previews' folder should be");
    const VTURLEventReply r = handle("x-vantry-3://preview?text=%23%20Note&window=notes&id=1&x-success=https://caller.example/",
                                     VTURLOrigin::Automation);
    EXPECT_EQ(r.reply, AppController::Reply::Failure);
    EXPECT_EQ(s(r.reason), "preview: the text's preview could not be written or opened");
    EXPECT_TRUE(docs->opens.empty());
    EXPECT_TRUE(opened.isEmpty());
    // Text handed over to paste (as `vantry` hands its input): the same, and the user is told.
    VTURLRequest paste;
    paste.urlText = "x-vantry-3://paste";
    paste.origin = VTURLOrigin::Automation;
    paste.text = "# Handed over";
    paste.hasText = true;
    // Called on the controller directly because handle() can pass only a URL and an origin, not
    // the text to paste.
    const VTURLEventReply pasted = controller->handleGetURLEvent(paste);
    EXPECT_EQ(pasted.reply, AppController::Reply::Failure);
    EXPECT_EQ(s(pasted.reason), "paste: the text's preview could not be written");
    // The single alert belongs to paste; the preview command before it reported through its reply
    // alone.
    ASSERT_EQ(prompter->alerts.size(), 1u);
    EXPECT_EQ(s(prompter->alerts[0].messageText), "The text could not be previewed");
    EXPECT_TRUE(docs->opens.empty());
    // With the file gone the folder can be made again, which shows that the failure left nothing
    // behind that blocks a later preview.
    ASSERT_TRUE(QFile::remove(folder));
    // Writable again, the same link shows its text.
    EXPECT_EQ(handle("x-vantry-3://preview?text=%23%20Note&window=notes&id=1", VTURLOrigin::Automation).reply,
              AppController::Reply::Success);
    advance(0);
    EXPECT_EQ(docs->opens.size(), 1u);
}

TEST_F(URLCommands, AnEarlyEndRestoresTheFlagsAndSkipsTheSuccessStep) {
    AppController& c = controllerWith();
    openNow(file("a.md"));
    // Both start values are tried, since code that set the flag to a fixed value at the end would
    // pass with one of them.
    for (bool before : {true, false}) {
        c.setSuppressOpenDialog(before);
        handle("x-vantry-3://style?file=all&x-success=https://caller.example/");
        EXPECT_EQ(c.suppressOpenDialog(), before);
        EXPECT_FALSE(c.isProcessingURLEvent());
    }
    EXPECT_TRUE(log->contains("Missing 'css' parameter"));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(docs->styles.empty());

    handle("x-vantry-3://style?css=Swiss&file=all&x-success=https://caller.example/");
    EXPECT_EQ(docs->styles.size(), 1u);
    EXPECT_EQ(opened, QStringList{"https://caller.example/"});
    // The one question is about the link's CSS; a web address needs none.
    ASSERT_EQ(prompter->alerts.size(), 1u);
    EXPECT_TRUE(prompter->alerts[0].messageText.contains("Restyle"));
}

TEST_F(URLCommands, RaiseAndPageOrigins) {
    AppController& c = controllerWith();
    QObject* a = openNow(file("a.md"));
    QObject* b = openNow(file("b.md"));
    handle("x-vantry-3://refresh?raise=1");
    EXPECT_EQ(docs->raisedAfterUpdate, (QList<QObject*>{a, b}));
    // The file value is a pattern: a%5C.md decodes to "a\.md", where the dot is just a dot, so it
    // matches a.md and that window floats to level 1000. The refresh without a file above handed
    // both documents to raiseAfterUpdate instead.
    handle("x-vantry-3://refresh?raise=yes&file=a%5C.md");
    advance(0);
    EXPECT_EQ(AppController::windowLevel(qobject_cast<QWidget*>(a)), 1000);
    EXPECT_NE(AppController::windowLevel(qobject_cast<QWidget*>(b)), 1000);

    // From a page only open and help run.
    const int before = refreshes();
    handle("x-vantry-3://refresh", VTURLOrigin::PreviewPage);
    handle("x-vantry-3://defaults?showWordCount=1", VTURLOrigin::PreviewPage);
    EXPECT_EQ(refreshes(), before);
    // help/quickconfig shows the overview at once and its configuration only after a delay, so
    // that entry is looked for after the clock has moved on. A space in a page name becomes "_".
    handle("x-vantry-3://help/quickconfig", VTURLOrigin::PreviewPage);
    handle("x-vantry-3://help/Getting%20Started");
    EXPECT_EQ(overview, (QStringList{"overview", "help:Getting_Started"}));
    advance(2000);
    EXPECT_EQ(overview.last(), "quickconfig");
    (void)c;
}

TEST_F(URLCommands, BadInputIsRefusedWithoutAHang) {
    AppController& c = controllerWith();
    EXPECT_EQ(handle("x-vantry-3://open?file=" + QString(70 * 1024, u'a')).reply, AppController::Reply::Failure);
    EXPECT_EQ(handle(QString("x-vantry-3://open?file=/a") + QChar(0) + ".md").reply,
              AppController::Reply::Failure);
    EXPECT_EQ(handle("not a url at all").reply, AppController::Reply::Failure);
    QString many = "x-vantry-3://open?file=";
    for (int i = 0; i < 3000; ++i) many += QStringLiteral("/none/%1.md,").arg(i);
    const auto start = std::chrono::steady_clock::now();
    handle(many);
    // %ZZ is not a valid escape, %00 decodes to a NUL and "{{x}}" is not a frame; a URL holding
    // all three must neither open a file nor take long.
    handle("x-vantry-3://open?file=%ZZ%00/a.md&frame=%7B%7Bx%7D%7D");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(testsupport::kEndsWithinMillis));
    // Time is moved on before the check, so an open that was put off would be seen.
    advance(100);
    EXPECT_TRUE(docs->opens.empty());
    EXPECT_FALSE(c.isProcessingURLEvent());
}

// The command returns while its page is still being fetched on another thread; the preview and
// x-success come when the main thread takes in the result. The test follows that path with a local
// server and its own processURL.
TEST_F(URLCommands, MarkdownifyFetchesOffTheMainThreadAndFinishesWhenThePageArrives) {
    // A page served on 127.0.0.1 by a web server of its own.
    const QString site = testsupport::scratchDir("site");
    testsupport::writeFile(site + "/page.html", "<html><head><title>Served</title></head><body><h1>Hello</h1></body></html>");
    QProcess server;
    server.setWorkingDirectory(site);
    // Port 0 lets the system pick a free one, which the server then prints; -u keeps that line
    // from waiting in Python's output buffer.
    server.start("python3", {"-u", "-m", "http.server", "0", "--bind", "127.0.0.1"});
    ASSERT_TRUE(server.waitForStarted(5000));
    int port = 0;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        server.waitForReadyRead(50);
        // Static so that text from earlier polls is kept: the line with the port may arrive in
        // pieces.
        static QByteArray seen;
        seen += server.readAllStandardOutput();
        const auto m = QRegularExpression("port (\\d+)").match(QString::fromUtf8(seen));
        if (m.hasMatch()) port = m.captured(1).toInt();
        return port > 0;
    }, std::chrono::seconds(10)));

    AppServices services;
    // Written on the fetching thread and read on the main one, hence atomic.
    std::atomic<bool> offMain{false};
    QThread* mainThread = QThread::currentThread();
    // This runs away from the main thread, so its blocking waits do not hold up the test's loop. A
    // failure is told through an "error" entry, a success through title, markdown and sourceURL.
    services.processURL = [&offMain, mainThread](const QString& url, const std::shared_ptr<VTWebPageRun>&) {
        offMain = QThread::currentThread() != mainThread;
        const QUrl u(url);
        QTcpSocket socket;
        socket.connectToHost(u.host(), quint16(u.port()));
        QVariantMap result;
        if (!socket.waitForConnected(5000)) {
            result["error"] = "no connection";
            return result;
        }
        // With HTTP/1.0 the server closes the connection after its reply, which is what ends the
        // read loop below.
        socket.write("GET " + u.path().toUtf8() + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray reply;
        while (socket.waitForReadyRead(5000)) reply += socket.readAll();
        // The body starts 4 bytes past the start of the "\r\n\r\n" that ends the headers.
        const QString body = QString::fromUtf8(reply.mid(reply.indexOf("\r\n\r\n") + 4));
        const auto title = QRegularExpression("<title>(.*)</title>").match(body);
        const auto h1 = QRegularExpression("<h1>(.*)</h1>").match(body);
        result["title"] = title.captured(1);
        result["markdown"] = h1.hasMatch() ? "# " + h1.captured(1) + "\n" : QString();
        result["sourceURL"] = url;
        return result;
    };
    AppController& c = controllerWith(services);
    const QString page = QStringLiteral("http://127.0.0.1:%1/page.html").arg(port);
    handle("x-vantry-3://markdownify?url=" + QString::fromLatin1(QUrl::toPercentEncoding(page)) +
           "&raise=true&x-success=https://caller.example/done");
    EXPECT_FALSE(c.isProcessingURLEvent());
    EXPECT_TRUE(opened.isEmpty());  // not before the page is there
    // advance(0) lets the main thread take in the result, so it has to be part of the polling.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        advance(0);
        return !docs->opens.empty() && !opened.isEmpty();
    }, testsupport::kEndsWithin));
    EXPECT_TRUE(offMain);
    // A link from outside reaches this machine only after the user agreed to the question
    // that names the address.
    ASSERT_EQ(prompter->alerts.size(), 1u);
    EXPECT_TRUE(prompter->alerts[0].informativeText.contains(page)) << s(prompter->alerts[0].informativeText);
    EXPECT_TRUE(prompter->alerts[0].informativeText.contains("127.0.0.1, is on this computer"));
    // The page's title becomes the window name in the file name: "Served" gives "Served__" and an
    // id.
    EXPECT_TRUE(docs->opens[0].path.contains("/Served__"));
    EXPECT_EQ(testsupport::readFile(docs->opens[0].path), "# Hello\n");
    EXPECT_EQ(opened, QStringList{"https://caller.example/done"});

    handle("x-vantry-3://extract?url=ftp://x.org/");
    EXPECT_TRUE(log->contains("URL must start with http:// or https://"));
    handle("x-vantry-3://extract");
    EXPECT_TRUE(log->contains("Missing 'url' parameter for extract command"));
    server.kill();
    server.waitForFinished(2000);
}

// With or without the "/" after the command, only the named file opens (never "/").
class LaunchURLForms : public URLCommands, public ::testing::WithParamInterface<const char*> {};

TEST_P(LaunchURLForms, ALaunchURLRunsItsCommandAsWritten) {
    AppController& c = controllerWith();
    const QString spaced = file("with space & more.md");
    const QString text = QString::fromLatin1(GetParam()) + QString::fromLatin1(QUrl::toPercentEncoding(spaced, "/"));
    // The arguments have to be in place before launch(), which is when they are run.
    c.setLaunchArguments({}, {QUrl(text, QUrl::StrictMode)});
    launch(c);
    settle();
    EXPECT_EQ(docs->openedPaths(), QStringList{spaced});
    // A link Vantry was started with is a link from outside: the file opened after one question
    // that names it.
    int asked = 0;
    // The result of contains() adds 0 or 1, so alerts that do not name the file are not counted.
    for (const VTAlertRequest& alert : prompter->alerts) asked += alert.informativeText.contains(spaced);
    EXPECT_EQ(asked, 1);
}

INSTANTIATE_TEST_SUITE_P(Forms, LaunchURLForms,
                         ::testing::Values("x-vantry-3://open?file=", "x-vantry-3://open/?file=", "x-vantry-3://"));

TEST_F(URLCommands, LoginHandsOverTheTextAsWritten) {
    AppServices services;
    QStringList texts;
    services.handleLoginURLText = [&texts](const QString& text) { texts << text; };
    AppController& c = controllerWith(std::move(services));
    launch(c);
    // Exactly as it came: the login check reads hosts and encodings from the text itself.
    const QString url = QStringLiteral("x-vantry-3://login?api_token=T&api_base=https%3A%2F%2FAPI.Share.example");
    handle(url);
    // An exact match catches a text that was parsed and put together again, which could change the
    // capitals in API.Share or the encoded "%3A%2F%2F".
    EXPECT_EQ(texts, QStringList{url});
}
