#pragma once
// Collects the posts of one MarsEdit blog into a single Markdown "book": a title, when it was
// made, and one section per post (date, tags, body converted from HTML, permalink). MarsEdit
// is asked through VTAppScriptingBridge with three AppleScripts; on a desktop without MarsEdit
// the bridge finds nothing running and isMarsEditAvailable() is false.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "app/pipeline/MarsEditVoodooPadSources.h"
#include "app/web_import/HTMLToMarkdownConverter.h"
#include "platform/core/VTError.h"

class VTMarsEditBookGenerator;

class VTMarsEditBookGeneratorDelegate {
  public:
    virtual ~VTMarsEditBookGeneratorDelegate() = default;
    // On the main thread, in post order, "Complete" (1.0) last.
    virtual void marsEditBookGeneratorDidUpdateProgress(VTMarsEditBookGenerator*, const QString& /*message*/,
                                                        double /*progress*/) {}
    // Declared for delegates that want it; the generator hands its result to the completion.
    virtual void marsEditBookGeneratorDidComplete(VTMarsEditBookGenerator*, const QString& /*markdown*/,
                                                  const VTError& /*error*/) {}
};

// One post as MarsEdit gave it ("" where it gave nothing).
struct VTMarsEditPost {
    QString title;
    QString body;  // HTML
    QString permalink;
    QString publishStatus;
    std::optional<QDateTime> publishDate;  // absent when missing or unreadable
    QStringList tags;
};

class VTMarsEditBookGenerator : public std::enable_shared_from_this<VTMarsEditBookGenerator> {
  public:
    static constexpr const char* kErrorDomain = "VTMarsEditBookGenerator";
    enum ErrorCode {
        BlogListScriptFailed = 1,
        BlogListAnsweredError = 2,
        NoBlogs = 3,
        NoPosts = 4,
        AllPostsScriptFailed = 5,
        SelectedPostsScriptFailed = 6,
        NothingSelected = 7,
        PostsAnsweredError = 8,
    };
    using BlogsCompletion = std::function<void(const QStringList& blogs, const VTError& error)>;
    using BookCompletion = std::function<void(const std::optional<QString>& markdown, const VTError& error)>;

    // A bridge of null means the one in force when each script runs.
    static std::shared_ptr<VTMarsEditBookGenerator> create(std::shared_ptr<VTAppScriptingBridge> bridge = nullptr);

    static bool isMarsEditAvailable(const std::shared_ptr<VTAppScriptingBridge>& bridge = nullptr);

    void setDelegate(std::weak_ptr<VTMarsEditBookGeneratorDelegate> delegate) { m_delegate = std::move(delegate); }

    // Synchronous; the completion runs once, on this thread: names, or codes 1 to 3.
    void fetchBlogsWithCompletion(const BlogsCompletion& completion);
    // Returns at once; the work runs on a background thread and the completion once on the
    // main thread. Scope "selected" takes MarsEdit's selected posts, any other all of them.
    void generateBookFromBlog(const QString& blogName, const QString& postScope, bool includeDrafts,
                              bool includeTags, bool includePermalink, bool pageBreakBeforeH2,
                              BookCompletion completion);

    std::optional<QList<VTMarsEditPost>> fetchAllPostsFromBlog(const QString& blogName, bool includeDrafts,
                                                               VTError* error);
    std::optional<QList<VTMarsEditPost>> fetchSelectedPostsFromBlog(const QString& blogName, bool includeDrafts,
                                                                    VTError* error);
    static std::optional<QList<VTMarsEditPost>> parsePostsFromAppleScriptResult(const VTScriptResult& result,
                                                                                bool includeDrafts, VTError* error);
    // One post given as a single text of six fields.
    static std::optional<VTMarsEditPost> parsePostDataString(const QString& text);

    // The scripts as they are sent.
    static QString blogListScript();
    static QString allPostsScript(const QString& blogName);
    static QString selectedPostsScript(const QString& blogName);
    // MarsEdit's date texts in any of the forms it has used; nothing when none fits.
    static std::optional<QDateTime> dateFromMarsEditText(const QString& text);
    // Today in the user's medium date style.
    static QString mediumDateString(const QDate& date);

  private:
    explicit VTMarsEditBookGenerator(std::shared_ptr<VTAppScriptingBridge> bridge);
    std::shared_ptr<VTAppScriptingBridge> bridge() const;
    std::optional<QList<VTMarsEditPost>> fetchPosts(const QString& script, bool selected, bool includeDrafts,
                                                    VTError* error);
    QString bookMarkdown(const QString& blogName, QList<VTMarsEditPost> posts, bool includeTags,
                         bool includePermalink, bool pageBreakBeforeH2);

    std::shared_ptr<VTAppScriptingBridge> m_bridge;
    std::weak_ptr<VTMarsEditBookGeneratorDelegate> m_delegate;
    std::mutex m_converterLock;
    HTMLToMarkdownConverter m_htmlConverter;
};
