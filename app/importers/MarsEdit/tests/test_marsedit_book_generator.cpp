// The MarsEdit book through a fake scripting bridge that answers as MarsEdit's scripts do.
#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>
#include <mutex>

#include "app/importers/MarsEdit/VTMarsEditBookGenerator.h"
#include "app/importers/MarsEdit/VTMarsEditBookService.h"
#include "tests/support/TestSupport.h"

namespace {

// Sets hasResult and the "utxt" type code even for an empty value, so text(QString()) stands for a
// field that was answered but is blank. The default VTScriptResult{} in the cases below stands for
// a field without any answer.
VTScriptResult text(const QString& value) {
    VTScriptResult r;
    r.hasResult = true;
    r.descriptorType = VTScriptResult::typeCode("utxt");
    r.stringValue = value;
    return r;
}

// Nested calls build an answer of posts: the outer list holds the posts, each inner list the
// fields of one post.
VTScriptResult list(std::vector<VTScriptResult> items) {
    VTScriptResult r;
    r.hasResult = true;
    r.descriptorType = VTScriptResult::typeCode("list");
    r.listItems = std::move(items);
    return r;
}

// Passing an empty message makes the generator supply its own fallback text, which the error tests
// check.
VTScriptResult failure(const QString& message) {
    VTScriptResult r;
    r.failed = true;
    r.errorMessage = message;
    return r;
}

// The field order in the list is title, body, permalink, status, date, tags, and the parser goes
// by position. The permalink is the last parameter here, so that it can be left out, but the third
// field in the answer.
VTScriptResult post(const QString& title, const QString& body, const QString& status, const QString& date,
                    const QString& tags, const QString& permalink = QString()) {
    return list({text(title), text(body), text(permalink), text(status), text(date), text(tags)});
}

// Chooses its answer by looking for a phrase in the script source, and records each script it was
// given. Tests set the public answers before a call and may swap them between calls on the same
// bridge, since an answer is read anew on each run.
class FakeBridge : public VTAppScriptingBridge {
  public:
    VTScriptResult blogs = list({text(QStringLiteral("Blog"))});
    VTScriptResult allPosts = list({});
    // The default is the script's own marker for an empty selection, so a test that sets no
    // selection gets error 7 when it asks for selected posts.
    VTScriptResult selectedPosts = list({text(QStringLiteral("error: no selection"))});
    QStringList running;
    QStringList scripts;
    // Taken only inside runAppleScript, so that scripts running at the same time do not damage the
    // list. The tests read and set the fields without it, and so must do that only while no run is
    // under way.
    std::mutex lock;

    QList<VTRunningApplication> runningApplicationsWithBundleIdentifier(const QString& id) override {
        // An identifier that was not added to running gets an empty list. Availability therefore
        // depends on whether running holds one of the identifiers the generator asks for.
        if (!running.contains(id)) return {};
        return {VTRunningApplication{QStringLiteral("MarsEdit"), 42, true}};
    }
    VTScriptResult runAppleScript(const QString& source) override {
        std::lock_guard guard(lock);
        scripts << source;
        // A script holding neither phrase gets allPosts. A change of wording in the generator's
        // blog list or selection script must be followed here, or that script would be answered
        // with the wrong data.
        if (source.contains(QLatin1String("name of blogs"))) return blogs;
        if (source.contains(QLatin1String("selected posts of _blog"))) return selectedPosts;
        return allPosts;
    }
};

struct Outcome {
    QStringList blogs;
    VTError error;
};

// Relies on the completion being called before fetchBlogsWithCompletion returns: the lambda writes
// to locals by reference, and the count is checked right after the call. Exactly one call is
// expected, for errors as for results.
Outcome fetchBlogs(const std::shared_ptr<FakeBridge>& bridge) {
    Outcome outcome;
    int calls = 0;
    VTMarsEditBookGenerator::create(bridge)->fetchBlogsWithCompletion([&](const QStringList& b, const VTError& e) {
        ++calls;
        outcome.blogs = b;
        outcome.error = e;
    });
    EXPECT_EQ(calls, 1);
    return outcome;
}

TEST(MarsEditBookGenerator, BlogListAnswers) {
    struct Case {
        VTScriptResult answer;
        QStringList blogs;
        int code;
        QString message;
    };
    // A failed script is code 1, with its own message or the fallback. Text that begins with
    // "error: " is code 2 and loses that prefix. A list skips entries without text. Plain text is
    // split at commas, trimmed and freed of empty parts, so " One , Two ,, " gives One and Two. An
    // empty list is code 3.
    const Case cases[] = {
        {failure(QStringLiteral("MarsEdit got an error")), {}, 1, QStringLiteral("MarsEdit got an error")},
        {failure(QString()), {}, 1, QStringLiteral("Failed to communicate with MarsEdit")},
        {text(QStringLiteral("error: no access")), {}, 2, QStringLiteral("no access")},
        {list({text(QStringLiteral("One")), VTScriptResult{}, text(QStringLiteral("Two"))}),
         {QStringLiteral("One"), QStringLiteral("Two")}, 0, QString()},
        {text(QStringLiteral(" One , Two ,, ")), {QStringLiteral("One"), QStringLiteral("Two")}, 0, QString()},
        {text(QStringLiteral("Solo Blog")), {QStringLiteral("Solo Blog")}, 0, QString()},
        {list({}), {}, 3, QStringLiteral("No blogs found in MarsEdit")},
    };
    for (const Case& c : cases) {
        auto bridge = std::make_shared<FakeBridge>();
        bridge->blogs = c.answer;
        const Outcome outcome = fetchBlogs(bridge);
        EXPECT_EQ(outcome.blogs, c.blogs);
        EXPECT_EQ(outcome.error.code, c.code);
        EXPECT_EQ(outcome.error.message, c.message);
        // Code 0 means success, and the domain is compared only when there is an error.
        if (c.code) {
            EXPECT_EQ(outcome.error.domain, QStringLiteral("VTMarsEditBookGenerator"));
        }
        // Comparing the whole list also proves that the script ran once, with no second try after
        // a failure.
        EXPECT_EQ(bridge->scripts, QStringList{VTMarsEditBookGenerator::blogListScript()});
    }
}

TEST(MarsEditBookGenerator, BlogNamesCannotEndTheScriptString) {
    // The name is Say "hi" followed by a space and one backslash. In the script each quote gains a
    // backslash and the backslash is doubled. Left single, that last backslash would escape the
    // closing quote and the string would run on into the next line.
    const QString script = VTMarsEditBookGenerator::allPostsScript(QStringLiteral("Say \"hi\" \\"));
    EXPECT_TRUE(script.contains(QStringLiteral("set _blog to blog named \"Say \\\"hi\\\" \\\\\"\n")));
    EXPECT_TRUE(script.startsWith(QStringLiteral("tell application \"MarsEdit\"\n    try\n")));
    const QString selected = VTMarsEditBookGenerator::selectedPostsScript(QStringLiteral("B"));
    EXPECT_TRUE(selected.contains(QStringLiteral("set postList to selected posts of _blog")));
    EXPECT_TRUE(selected.contains(QStringLiteral("\"error: no selection\"")));
    // FakeBridge tells the two post scripts apart by their mention of the selection, so the script
    // for all posts must not contain it.
    EXPECT_FALSE(script.contains(QStringLiteral("selected posts")));
}

// One generator serves all the calls while the bridge's answers change between them, so no answer
// may be remembered from an earlier call.
TEST(MarsEditBookGenerator, PostFetchErrors) {
    auto bridge = std::make_shared<FakeBridge>();
    const auto generator = VTMarsEditBookGenerator::create(bridge);
    VTError error;
    // The marker "error: no selection" gets its own code and a message that tells the user what to
    // do, instead of the script's words.
    EXPECT_FALSE(generator->fetchSelectedPostsFromBlog(QStringLiteral("Blog"), false, &error));
    EXPECT_EQ(error.code, 7);
    EXPECT_EQ(error.message, QStringLiteral("You must select posts in MarsEdit to use this option"));

    // A failed script is code 5 for all posts and code 6 for selected ones. An empty message is
    // replaced by the fallback, while "timed out" is passed on as it is.
    bridge->allPosts = failure(QString());
    EXPECT_FALSE(generator->fetchAllPostsFromBlog(QStringLiteral("Blog"), false, &error));
    EXPECT_EQ(error.code, 5);
    EXPECT_EQ(error.message, QStringLiteral("Failed to fetch posts from MarsEdit"));
    bridge->selectedPosts = failure(QStringLiteral("timed out"));
    EXPECT_FALSE(generator->fetchSelectedPostsFromBlog(QStringLiteral("Blog"), false, &error));
    EXPECT_EQ(error.code, 6);
    EXPECT_EQ(error.message, QStringLiteral("timed out"));

    // An error marker other than the missing selection is code 8. It is recognised as the first
    // item of a list too, and the text after "error: " becomes the message.
    bridge->allPosts = list({text(QStringLiteral("error: Can't get blog \"Blog\"."))});
    EXPECT_FALSE(generator->fetchAllPostsFromBlog(QStringLiteral("Blog"), false, &error));
    EXPECT_EQ(error.code, 8);
    EXPECT_EQ(error.message, QStringLiteral("Can't get blog \"Blog\"."));
}

TEST(MarsEditBookGenerator, ParserKeepsPublishedPostsOfTheRightShape) {
    // A has its status with a capital P, so the comparison must ignore case. B is a draft. The
    // third entry has five fields instead of six and the fourth is no list, so both are dropped
    // whatever the draft setting. C has six fields, three of them read as missing or unused, and
    // counts as published with an empty body.
    const VTScriptResult answer = list({
        post(QStringLiteral("A"), QStringLiteral("<p>a</p>"), QStringLiteral("Published"), QString(), QStringLiteral("x, y,,")),
        post(QStringLiteral("B"), QString(), QStringLiteral("draft"), QString(), QString()),
        list({text(QStringLiteral("short")), text(QString()), text(QString()), text(QStringLiteral("published")), text(QString())}),
        text(QStringLiteral("stray")),
        list({text(QStringLiteral("C")), VTScriptResult{}, VTScriptResult{}, text(QStringLiteral("published")),
              VTScriptResult{}, VTScriptResult{}}),
    });
    VTError error;
    const auto published = VTMarsEditBookGenerator::parsePostsFromAppleScriptResult(answer, false, &error);
    ASSERT_TRUE(published);
    ASSERT_EQ(published->size(), 2);
    EXPECT_EQ(published->at(0).title, QStringLiteral("A"));
    EXPECT_EQ(published->at(0).tags, (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
    EXPECT_EQ(published->at(1).title, QStringLiteral("C"));
    EXPECT_TRUE(published->at(1).body.isEmpty());
    // With drafts included B joins A and C, which makes three. The two misshapen entries still do
    // not count.
    const auto all = VTMarsEditBookGenerator::parsePostsFromAppleScriptResult(answer, true, &error);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 3);

    // Text that is no error marker gives a result with zero posts, not a missing result, which is
    // why it can be dereferenced here. Only the marker on the next line gives no result.
    EXPECT_EQ(VTMarsEditBookGenerator::parsePostsFromAppleScriptResult(text(QStringLiteral("odd")), false, &error)->size(), 0);
    EXPECT_FALSE(VTMarsEditBookGenerator::parsePostsFromAppleScriptResult(text(QStringLiteral("error: x")), false, &error));
    EXPECT_EQ(error.code, 8);

    // The same six fields in the same order, joined to one string by the separator. Two fields, as
    // in the later check, are too few and give no post.
    const auto single = VTMarsEditBookGenerator::parsePostDataString(
        QStringList{QStringLiteral("T"), QStringLiteral("b"), QStringLiteral("p"), QStringLiteral("draft"),
                    QStringLiteral("2024-03-01"), QStringLiteral("a,b")}
            .join(QStringLiteral("__MARSEDIT_BOOK_FIELD_SEPARATOR_2024_v1__")));
    ASSERT_TRUE(single);
    EXPECT_EQ(single->title, QStringLiteral("T"));
    EXPECT_EQ(single->publishDate, QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
    EXPECT_FALSE(VTMarsEditBookGenerator::parsePostDataString(QStringLiteral("a__MARSEDIT_BOOK_FIELD_SEPARATOR_2024_v1__b")));
    EXPECT_FALSE(VTMarsEditBookGenerator::parsePostDataString(QStringLiteral("error: no")));
}

// The expected values are in local time unless Qt::UTC is given. The row ending in "Z" expects the
// same local time as the one without it, and only the row with "+0000" is expected in UTC.
TEST(MarsEditBookGenerator, ReadsEveryDateForm) {
    const QDateTime at(QDate(2024, 1, 5), QTime(15, 4, 5));
    const QDateTime minute(QDate(2024, 1, 5), QTime(15, 4));
    const QDateTime day(QDate(2024, 1, 5), QTime(0, 0));
    const struct {
        const char* text;
        QDateTime expected;
    } cases[] = {
        {"Friday, January 5, 2024 at 3:04:05 PM", at},
        {"Friday, January 5, 2024 at 3:04 PM", minute},
        {"2024-01-05T15:04:05Z", at},
        {"2024-01-05T15:04:05", at},
        {"2024-01-05 15:04:05", at},
        {"2024-01-05", day},
        {"01/05/2024 15:04:05", at},
        {"01/05/2024", day},
        {"Fri, 05 Jan 2024 15:04:05 +0000", QDateTime(QDate(2024, 1, 5), QTime(15, 4, 5), Qt::UTC)},
        {"Fri, 05 Jan 2024 15:04:05", at},
        {"05 Jan 2024 15:04:05", at},
        {"05 Jan 2024", day},
    };
    for (const auto& c : cases) {
        const std::optional<QDateTime> date = VTMarsEditBookGenerator::dateFromMarsEditText(QString::fromUtf8(c.text));
        ASSERT_TRUE(date) << c.text;
        // Comparing milliseconds since the epoch checks the moment itself, whichever time zone
        // setting the returned QDateTime carries.
        EXPECT_EQ(date->toMSecsSinceEpoch(), c.expected.toMSecsSinceEpoch()) << c.text;
    }
    // A form must match the whole text: "2024-01-05 garbage" begins with a good date and is still
    // refused. "2024-13-45" has the right shape, but no such month or day exists.
    for (const char* bad : {"", "yesterday", "2024-13-45", "2024-01-05 garbage"})
        EXPECT_FALSE(VTMarsEditBookGenerator::dateFromMarsEditText(QString::fromUtf8(bad))) << bad;
}

// An entry of messages and the entry of fractions at the same index come from one call.
// onMainThread goes false at the first call from another thread and stays so.
struct Recorder : VTMarsEditBookGeneratorDelegate {
    QStringList messages;
    QList<double> fractions;
    bool onMainThread = true;
    void marsEditBookGeneratorDidUpdateProgress(VTMarsEditBookGenerator*, const QString& m, double p) override {
        onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
        messages << m;
        fractions << p;
    }
};

// What one run delivered, copied inside the completion so that the tests can check it after the
// wait.
struct Book {
    std::optional<QString> markdown;
    VTError error;
    bool done = false;
    bool onMainThread = false;
    int progressSeenBeforeCompletion = -1;
};

// Starts a run and waits for its completion, which writes to the local book by reference. The
// recorder is held by the caller and by the lambda, so it outlives the run.
Book generate(const std::shared_ptr<FakeBridge>& bridge, const QString& scope, bool drafts, bool tags, bool permalink,
              bool breaks, const std::shared_ptr<Recorder>& recorder = nullptr) {
    Book book;
    auto generator = VTMarsEditBookGenerator::create(bridge);
    if (recorder) generator->setDelegate(recorder);
    generator->generateBookFromBlog(QStringLiteral("Blog"), scope, drafts, tags, permalink, breaks,
                                    [&book, recorder](const std::optional<QString>& m, const VTError& e) {
                                        book.markdown = m;
                                        book.error = e;
                                        book.onMainThread = QThread::currentThread() == qApp->thread();
                                        // Counted at the moment of completion, so progress that
                                        // arrives later would show as a smaller number. Without a
                                        // recorder it stays at -1.
                                        book.progressSeenBeforeCompletion = recorder ? int(recorder->messages.size()) : -1;
                                        // Set last, because the wait below ends on it and the
                                        // other fields must be filled by then.
                                        book.done = true;
                                    });
    generator.reset();  // the run keeps its generator
    EXPECT_TRUE(testsupport::waitUntil([&] { return book.done; }));
    return book;
}

// Uses the generator's own date formatting, so the tests check where the date stands and not how
// it is written.
QString bookHead() {
    return QStringLiteral("# Blog\n\n*Generated from MarsEdit posts on %1*\n\n")
        .arg(VTMarsEditBookGenerator::mediumDateString(QDate::currentDate()));
}

TEST(MarsEditBookGenerator, WritesTheBookInDateOrder) {
    auto bridge = std::make_shared<FakeBridge>();
    // The posts come out of order on purpose. "someday" cannot be read as a date, so that post
    // counts as undated and sorts before the dated ones. The draft is left out, which leaves
    // three.
    bridge->allPosts = list({
        post(QStringLiteral("Later"), QStringLiteral("<p>Second <b>post</b></p>"), QStringLiteral("published"),
             QStringLiteral("2024-02-01"), QStringLiteral("a,b"), QStringLiteral("https://x.test/later")),
        post(QStringLiteral("Earlier <i>"), QString(), QStringLiteral("published"), QStringLiteral("2024-01-01"),
             QString()),
        post(QStringLiteral("Undated"), QString(), QStringLiteral("published"), QStringLiteral("someday"),
             QStringLiteral("solo")),
        post(QStringLiteral("Draft"), QString(), QStringLiteral("draft"), QString(), QString()),
    });
    auto recorder = std::make_shared<Recorder>();
    const Book book = generate(bridge, QStringLiteral("all"), false, true, true, true, recorder);
    ASSERT_TRUE(book.markdown) << book.error.message.toStdString();
    EXPECT_TRUE(book.onMainThread);
    // With breaks on, the marker stands before each post, the first included. In a title "<"
    // becomes an entity while ">" stays. The line below the heading has three forms: tags alone,
    // date alone, or both joined by a dash.
    const QString expected =
        bookHead() +
        QStringLiteral("<!--BREAK-->\n\n## Undated\n\n*tags: solo*\n\n"
                       "<!--BREAK-->\n\n## Earlier &lt;i>\n\n*2024-01-01*\n\n"
                       "<!--BREAK-->\n\n## Later\n\n*2024-02-01* — tags: a, b\n\n");
    // Only the beginning, the converted body and the end are compared, which leaves open the exact
    // spacing that the HTML conversion puts around the body.
    EXPECT_TRUE(book.markdown->startsWith(expected)) << book.markdown->toStdString();
    EXPECT_TRUE(book.markdown->contains(QStringLiteral("Second **post**")));
    EXPECT_TRUE(book.markdown->endsWith(QStringLiteral("[Permalink](https://x.test/later)\n\n")));
    // Posts are numbered after filtering and sorting, and the messages carry the title as typed,
    // without entities.
    EXPECT_EQ(recorder->messages,
              (QStringList{QStringLiteral("Processing post 1 of 3: Undated"),
                           QStringLiteral("Processing post 2 of 3: Earlier <i>"),
                           QStringLiteral("Processing post 3 of 3: Later"), QStringLiteral("Complete")}));
    EXPECT_DOUBLE_EQ(recorder->fractions.last(), 1.0);
    EXPECT_TRUE(recorder->onMainThread);
    // Three posts and the closing "Complete" make four messages, all delivered before the
    // completion ran.
    EXPECT_EQ(book.progressSeenBeforeCompletion, 4);
}

TEST(MarsEditBookGenerator, OptionsOffAndEmptyResults) {
    auto bridge = std::make_shared<FakeBridge>();
    bridge->allPosts = list({post(QStringLiteral("P"), QString(), QStringLiteral("published"), QString(), QString(),
                                  QStringLiteral("https://x.test/p"))});
    Book book = generate(bridge, QStringLiteral("all"), false, false, false, false);
    // The post has a permalink, but with the option off nothing of it is written, and without
    // breaks no marker either.
    EXPECT_EQ(book.markdown, bookHead() + QStringLiteral("## P\n\n"));
    // Tags on: a post without date or tags still gets its blank line.
    book = generate(bridge, QStringLiteral("all"), false, true, false, false);
    EXPECT_EQ(book.markdown, bookHead() + QStringLiteral("## P\n\n\n\n"));

    // The bridge still has its default selection marker, so the error 7 of the direct fetch must
    // also come through a whole run, and on the main thread.
    book = generate(bridge, QStringLiteral("selected"), false, true, true, false);
    EXPECT_FALSE(book.markdown);
    EXPECT_EQ(book.error.code, 7);
    EXPECT_TRUE(book.onMainThread);

    // allPosts still holds "P", so finding "Chosen" shows that the scope decided which script was
    // run.
    bridge->selectedPosts = list({post(QStringLiteral("Chosen"), QString(), QStringLiteral("published"), QString(), QString())});
    book = generate(bridge, QStringLiteral("selected"), false, false, false, false);
    EXPECT_EQ(book.markdown, bookHead() + QStringLiteral("## Chosen\n\n"));

    // The only entry has five fields and is dropped by the parser. The script itself succeeded, so
    // the run ends with code 4 for an empty result and not with a fetch error.
    bridge->allPosts = list({list({text(QStringLiteral("a")), text(QStringLiteral("b")), text(QStringLiteral("c")),
                                   text(QStringLiteral("published")), text(QStringLiteral("2024-01-01"))})});
    book = generate(bridge, QStringLiteral("all"), true, true, true, false);
    EXPECT_FALSE(book.markdown);
    EXPECT_EQ(book.error.code, 4);
    EXPECT_EQ(book.error.message, QStringLiteral("No posts found for the selected scope"));
}

TEST(MarsEditBookGenerator, AvailabilityFollowsTheBridge) {
    // These two checks pass no bridge, so they need a shared bridge that reports no MarsEdit when
    // the test starts.
    EXPECT_FALSE(VTMarsEditBookGenerator::isMarsEditAvailable());
    EXPECT_FALSE(VTMarsEditBookService().isMarsEditAvailable());
    auto bridge = std::make_shared<FakeBridge>();
    EXPECT_FALSE(VTMarsEditBookGenerator::isMarsEditAvailable(bridge));
    // One matching identifier is enough, here that of the Setapp edition.
    bridge->running << QStringLiteral("com.red-sweater.marsedit4-setapp");
    EXPECT_TRUE(VTMarsEditBookGenerator::isMarsEditAvailable(bridge));
    // The service takes no bridge of its own here and must find the shared one.
    VTAppScriptingBridge::setShared(bridge);
    EXPECT_TRUE(VTMarsEditBookService().isMarsEditAvailable());
    // The shared bridge outlives this test, so it is reset for those that follow. The checks above
    // are EXPECT and not ASSERT, so a failed one does not skip this line.
    VTAppScriptingBridge::setShared(nullptr);
}

}  // namespace
