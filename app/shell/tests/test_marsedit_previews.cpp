// MarsEdit and Skim placeholders, and the blog book through a fake MarsEdit service: the
// alerts, the progress window, a preview for a book of up to 500,000 characters and a save
// panel beyond.
#include <QProgressBar>
#include <future>
#include <thread>

#include "app/importers/MarsEdit/VTMarsEditBooks.h"
#include "app/shell/tests/PreviewTestSupport.h"

using namespace shelltest;

namespace {
// Stands in for the blog service. Tests set the public fields before they call the controller, and
// the fake answers fetches and generation from detached threads, so results arrive after the call
// that asked for them has returned.
class FakeBooks : public VTMarsEditBooks {
  public:
    bool running = true;
    QStringList blogs{"Travel Notes"};
    VTError blogError;
    bool cancelDialog = false;
    QString book = "# Book";
    // The second fraction lies past 1.0, so a run also sends the controller a progress value
    // beyond the full range.
    std::vector<std::pair<QString, double>> progressToSend{{"Halfway", 0.5}, {"Too far", 1.5}};
    VTMarsEditBookRequest asked;
    // The generation waits for this before it answers (ready unless a test holds it).
    std::shared_future<void> gate = [] {
        // The value is set before the future is handed out, so wait() returns at once; the shared
        // state outlives this local promise.
        std::promise<void> ready;
        ready.set_value();
        return ready.get_future().share();
    }();

    bool isMarsEditAvailable() override { return running; }
    void fetchBlogs(std::function<void(const QStringList&, const VTError&)> completion) override {
        // The thread reads blogs and blogError through this when it runs, so the fake must stay
        // alive and both fields unchanged until the completion has been called.
        std::thread([=, this] { completion(blogs, blogError); }).detach();
    }
    std::optional<VTMarsEditBookRequest> runBookDialog(const QStringList& list) override {
        if (cancelDialog) return std::nullopt;
        VTMarsEditBookRequest r;
        // value(0) gives an empty name for an empty list, where indexing would be out of range.
        r.blogName = list.value(0);
        r.postScope = "all";
        r.includeTags = true;
        return r;
    }
    bool generateBook(const VTMarsEditBookRequest& request, Progress progress, Completion completion,
                      QString*) override {
        asked = request;
        // Text and updates are copied before the thread starts, so a test can change book for its
        // next run without altering this one.
        const QString text = book;
        auto updates = progressToSend;
        // The init capture copies the member itself; a plain [=] would reach gate through this and
        // tie the thread to the fake's lifetime.
        std::thread([=, gate = gate] {
            gate.wait();
            for (const auto& [status, fraction] : updates) progress(status, fraction);
            completion(text, VTError());
        }).detach();
        // True means only that the run has started; the text comes later through completion.
        return true;
    }
};
}  // namespace

TEST_F(PreviewTest, PlaceholdersSayMarsEditIsMissingAndSkimOpensOnce) {
    AppController& c = makeController();
    previews->answerAtOnce = true;
    c.startMarsEditWatcher();
    EXPECT_EQ(testsupport::readFile(watchers() + "/MarsEdit Preview"), "#### MarsEdit not found");
    c.startSkimWatcher();
    c.startSkimWatcher();
    EXPECT_EQ(testsupport::readFile(watchers() + "/Skim Preview"), "#### Looking for Skim");
    // Three starts leave two documents, one for each placeholder: the second Skim start adds none.
    EXPECT_EQ(previews->documents().size(), 2);
}

TEST_F(PreviewTest, TheBookCommandSaysMarsEditIsNotAvailable) {
    AppController& c = makeController();
    c.newBookFromMarsEditBlog();
    ASSERT_EQ(prompter->alerts.size(), 1u);
    EXPECT_EQ(prompter->alerts[0].messageText, "MarsEdit Not Available");
    EXPECT_EQ(prompter->alerts[0].informativeText, "MarsEdit is not running. Please launch MarsEdit and try again.");
}

TEST_F(PreviewTest, ABlogBookPreviewsInAWindowNamedAfterTheBlog) {
    auto books = std::make_shared<FakeBooks>();
    AppServices services;
    services.marsEditBooks = books;
    // The book is held until the progress window has been seen: an idle machine could otherwise
    // finish it between two looks.
    std::promise<void> release;
    // The gate has to be replaced before the command runs, because generateBook copies it when it
    // starts its thread.
    books->gate = release.get_future().share();
    AppController& c = makeController(services);
    previews->answerAtOnce = true;
    c.newBookFromMarsEditBlog();
    // The outcome is kept and asserted only after release, so the worker is let go whether or not
    // the window appeared.
    const bool shown = testsupport::waitUntil([&] { return c.bookProgressWindow() != nullptr; });
    QWidget* window = c.bookProgressWindow();
    release.set_value();
    ASSERT_TRUE(shown);
    EXPECT_EQ(window->windowTitle(), "Generating Book...");
    auto* bar = window->findChild<QProgressBar*>();
    ASSERT_TRUE(bar);
    ASSERT_TRUE(testsupport::waitUntil([&] { return previews->opens.size() == 1; }));
    EXPECT_EQ(books->asked.blogName, "Travel Notes");
    EXPECT_TRUE(books->asked.includeTags);
    // Only the start of the file name is fixed: blog name, then " Book__"; what follows is left
    // open.
    EXPECT_TRUE(QFileInfo(previews->opens[0].path).fileName().startsWith("Travel Notes Book__"));
    EXPECT_EQ(testsupport::readFile(previews->opens[0].path), "# Book");
    EXPECT_EQ(c.bookProgressWindow(), nullptr);
    EXPECT_TRUE(prompter->alerts.empty());
}

TEST_F(PreviewTest, BooksOverTheLimitAskWhereToSaveAndEmptyOnesSaySo) {
    auto books = std::make_shared<FakeBooks>();
    // One character above the 500,000 limit; each is a single byte in UTF-8, so the saved file
    // must measure 500001 bytes too.
    books->book = QString(500001, 'x');
    AppServices services;
    services.marsEditBooks = books;
    std::vector<VTSavePanelRequest> panels;
    services.runSavePanel = [&](const VTSavePanelRequest& r) {
        panels.push_back(r);
        return docsDir + "/Travel";
    };
    AppController& c = makeController(services);
    c.newBookFromMarsEditBlog();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !panels.empty(); }));
    EXPECT_EQ(panels[0].title, "Save MarsEdit Book");
    EXPECT_EQ(panels[0].nameFieldValue, "Travel Notes Book.md");
    EXPECT_EQ(QFileInfo(docsDir + "/Travel.md").size(), 500001);

    // The run still ends without an error, so it is the empty text alone that leads to the alert.
    books->book = QString();
    c.newBookFromMarsEditBlog();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !prompter->alerts.empty(); }));
    EXPECT_EQ(prompter->alerts[0].messageText, "No Content Generated");

    books->blogs.clear();
    c.newBookFromMarsEditBlog();
    // Alerts add up within a test: the empty book gave the first, so this one is at index 1.
    ASSERT_TRUE(testsupport::waitUntil([&] { return prompter->alerts.size() == 2; }));
    EXPECT_EQ(prompter->alerts[1].messageText, "No Blogs Found");
}
