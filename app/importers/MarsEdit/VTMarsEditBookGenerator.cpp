/*
 * Turns the posts of one MarsEdit blog into a single Markdown text. Requests go out as AppleScript
 * through a scripting bridge, and the answers are read back into blog names or post records. A
 * book run works on a thread-pool thread: it runs the script, parses and filters the answer, then
 * sorts, converts and joins the posts, while progress and the final result are posted to the main
 * thread. Failures travel as an empty optional or list plus a VTError whose code names the step.
 * The field order in postsScript and the indices in parsePostsFromAppleScriptResult form one
 * contract and must change together.
 */
#include "app/importers/MarsEdit/VTMarsEditBookGenerator.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <QThreadPool>
#include <algorithm>

#include "app/importers/XMLEventParser.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"

namespace {

const QString kLogPrefix = QStringLiteral("[MarsEdit Book] ");
// Splits the single-text form of a post in parsePostDataString. The scripts built below answer
// with lists and do not use it.
const QString kFieldSeparator = QStringLiteral("__MARSEDIT_BOOK_FIELD_SEPARATOR_2024_v1__");

// Puts the shared domain on an error, so callers tell the failures apart by code alone.
VTError bookError(int code, const QString& message) {
    return VTError(QString::fromLatin1(VTMarsEditBookGenerator::kErrorDomain), code, message);
}

void logLine(const QString& message) {
    DDLogInfo(kLogPrefix + message);
}

// The name as an AppleScript string's contents: backslashes first, so the escaped quotes stay
// escaped and no name can end the string early.
QString scriptStringContents(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    // With backslashes already doubled, a"b becomes a\"b. In the other order the backslash added
    // here would itself be doubled, and the quote would end the string.
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return escaped;
}

// Builds the script for both scopes: only the source of postList differs, so the two answers have
// the same shape and share one parser. The blog name is escaped because it lands inside a quoted
// AppleScript string.
QString postsScript(const QString& blogName, bool selected) {
    QStringList lines = {
        QStringLiteral("tell application \"MarsEdit\""),
        QStringLiteral("    try"),
        QStringLiteral("        set _blog to blog named \"%1\"").arg(scriptStringContents(blogName)),
    };
    if (selected) {
        // An empty selection is answered as a list of one text, not as an empty list, so
        // fetchPosts can tell it from a blog without posts.
        lines << QStringLiteral("        set postList to selected posts of _blog")
              << QStringLiteral("        if (count of postList) = 0 then")
              << QStringLiteral("            return {\"error: no selection\"}")
              << QStringLiteral("        end if");
    } else {
        lines << QStringLiteral("        set postList to posts of _blog");
    }
    // The inner try drops a post whose properties cannot be read and goes on with the next; the
    // outer one turns any other error into a list of one "error: " text. Tags are joined with
    // commas by changing AppleScript's text item delimiters, which hold for the whole script and
    // are therefore put back straight after. Each post becomes six texts: title, body, permalink,
    // status, date, tags.
    lines << QStringLiteral("        set resultList to {}")
          << QStringLiteral("        repeat with aPost in postList")
          << QStringLiteral("            try")
          << QStringLiteral("                set postTitle to title of aPost")
          << QStringLiteral("                set postBody to body of aPost")
          << QStringLiteral("                set postPermalink to permalink of aPost")
          << QStringLiteral("                set postStatus to (published status of aPost)")
          << QStringLiteral("                set postDate to (published date of aPost)")
          << QStringLiteral("                set postTags to tags of aPost")
          << QStringLiteral("                set tagTexts to {}")
          << QStringLiteral("                repeat with aTag in postTags")
          << QStringLiteral("                    set end of tagTexts to (aTag as string)")
          << QStringLiteral("                end repeat")
          << QStringLiteral("                set savedDelimiters to AppleScript's text item delimiters")
          << QStringLiteral("                set AppleScript's text item delimiters to \",\"")
          << QStringLiteral("                set tagString to tagTexts as string")
          << QStringLiteral("                set AppleScript's text item delimiters to savedDelimiters")
          << QStringLiteral("                set end of resultList to {postTitle as string, postBody as string, "
                            "postPermalink as string, postStatus as string, postDate as string, tagString}")
          << QStringLiteral("            on error")
          << QStringLiteral("            end try")
          << QStringLiteral("        end repeat")
          << QStringLiteral("        return resultList")
          << QStringLiteral("    on error errMsg")
          << QStringLiteral("        return {\"error: \" & (errMsg as string)}")
          << QStringLiteral("    end try")
          << QStringLiteral("end tell");
    return lines.join(QLatin1Char('\n'));
}

QString textOf(const VTScriptResult& item) {
    return item.stringValue.value_or(QString(QLatin1String("")));
}

// Cuts at commas, trims the parts and drops the blank ones: "news, ,travel " gives news and
// travel, and an empty text gives an empty list. Order and duplicates are kept.
QStringList splitTags(const QString& text) {
    QStringList tags;
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QString tag = part.trimmed();
        if (!tag.isEmpty()) tags << tag;
    }
    return tags;
}

// Runs a script synchronously and logs both sides briefly: at most the first 500 characters of the
// script, and the shape of the answer rather than its content. A failed run is returned like any
// other, so the caller must check it. The caller's bridge reference has to stay valid until this
// returns.
VTScriptResult runScript(VTAppScriptingBridge& bridge, const QString& script) {
    logLine(QStringLiteral("Running script: %1").arg(script.left(500)));
    VTScriptResult result = bridge.runAppleScript(script);
    logLine(QStringLiteral("Answer type: %1%2")
                .arg(result.failed ? QStringLiteral("failure ") : QString())
                .arg(result.isList() ? QStringLiteral("list of %1").arg(result.listItems.size())
                                     : result.stringValue ? QStringLiteral("text") : QStringLiteral("other")));
    return result;
}

// Both libraries hold UTF-16, so the buffer can be read as QChar without conversion. The length
// counts code units, and the QString makes its own copy, so the ICU string may go away afterwards.
QString fromUnicode(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace

// Uses new because the constructor is private and make_shared could not reach it. Ownership by a
// shared_ptr is required: bookMarkdown and generateBookFromBlog call shared_from_this().
std::shared_ptr<VTMarsEditBookGenerator> VTMarsEditBookGenerator::create(std::shared_ptr<VTAppScriptingBridge> bridge) {
    return std::shared_ptr<VTMarsEditBookGenerator>(new VTMarsEditBookGenerator(std::move(bridge)));
}

VTMarsEditBookGenerator::VTMarsEditBookGenerator(std::shared_ptr<VTAppScriptingBridge> bridge)
    : m_bridge(std::move(bridge)) {}

// Looks the shared bridge up on each call instead of storing it, so a generator made without a
// bridge follows a later change of the shared one.
std::shared_ptr<VTAppScriptingBridge> VTMarsEditBookGenerator::bridge() const {
    return m_bridge ? m_bridge : VTAppScriptingBridge::shared();
}

// Being static, it cannot use a generator's own bridge and takes one as an argument, with null
// meaning the shared one. One running application under any of the known bundle identifiers is
// enough.
bool VTMarsEditBookGenerator::isMarsEditAvailable(const std::shared_ptr<VTAppScriptingBridge>& given) {
    const std::shared_ptr<VTAppScriptingBridge> bridge = given ? given : VTAppScriptingBridge::shared();
    for (const QString& identifier : VTMarsEditSource::bundleIdentifiers())
        if (!bridge->runningApplicationsWithBundleIdentifier(identifier).isEmpty()) return true;
    return false;
}

// Errors come back here as a plain text, not as the one-item list of the post scripts, which is
// why fetchBlogsWithCompletion looks for the "error:" prefix in stringValue.
QString VTMarsEditBookGenerator::blogListScript() {
    return QStringList{
        QStringLiteral("tell application \"MarsEdit\""),
        QStringLiteral("    try"),
        QStringLiteral("        set blogNames to name of blogs"),
        QStringLiteral("        return blogNames"),
        QStringLiteral("    on error errMsg"),
        QStringLiteral("        return \"error: \" & (errMsg as string)"),
        QStringLiteral("    end try"),
        QStringLiteral("end tell"),
    }.join(QLatin1Char('\n'));
}

QString VTMarsEditBookGenerator::allPostsScript(const QString& blogName) {
    return postsScript(blogName, false);
}

QString VTMarsEditBookGenerator::selectedPostsScript(const QString& blogName) {
    return postsScript(blogName, true);
}

// Checks the answer from the outside in: a failed run, then an error reported by the script
// itself, then the names. Each branch calls the completion and returns, which keeps it to one
// call.
void VTMarsEditBookGenerator::fetchBlogsWithCompletion(const BlogsCompletion& completion) {
    // The temporary shared_ptr from bridge() lives to the end of this statement, so the bridge
    // cannot vanish while the script runs.
    const VTScriptResult answer = runScript(*bridge(), blogListScript());
    if (answer.failed) {
        completion({}, bookError(BlogListScriptFailed, answer.errorMessage.isEmpty()
                                                           ? QStringLiteral("Failed to communicate with MarsEdit")
                                                           : answer.errorMessage));
        return;
    }
    // This must come before the names are read, or the error text would be offered as a blog.
    // mid(7) cuts "error: " with its space, so "error: timed out" is reported as "timed out".
    if (answer.stringValue && answer.stringValue->startsWith(QLatin1String("error:"))) {
        completion({}, bookError(BlogListAnsweredError, answer.stringValue->mid(7)));
        return;
    }
    QStringList names;
    // List items without text are left out. A plain text is also accepted: "Work, Home" gives two
    // names, while "Work" is taken whole as one.
    if (answer.isList()) {
        for (const VTScriptResult& item : answer.listItems)
            if (item.stringValue) names << *item.stringValue;
    } else if (answer.stringValue) {
        if (answer.stringValue->contains(QLatin1Char(',')))
            names = splitTags(*answer.stringValue);
        else
            names << *answer.stringValue;
    }
    if (names.isEmpty()) {
        completion({}, bookError(NoBlogs, QStringLiteral("No blogs found in MarsEdit")));
        return;
    }
    completion(names, VTError());
}

// Shared by both scopes; selected must match the script that is passed, as it picks the error code
// and enables the empty-selection check. The error pointer may be null. An empty optional means
// failure, whereas an empty list means the run worked but no post was kept.
std::optional<QList<VTMarsEditPost>> VTMarsEditBookGenerator::fetchPosts(const QString& script, bool selected,
                                                                          bool includeDrafts, VTError* error) {
    const VTScriptResult answer = runScript(*bridge(), script);
    if (answer.failed) {
        const QString fallback = selected ? QStringLiteral("Failed to fetch selected posts from MarsEdit")
                                          : QStringLiteral("Failed to fetch posts from MarsEdit");
        if (error)
            *error = bookError(selected ? SelectedPostsScriptFailed : AllPostsScriptFailed,
                               answer.errorMessage.isEmpty() ? fallback : answer.errorMessage);
        return std::nullopt;
    }
    // Must precede the parser, which would take the same text for a general script error and
    // report PostsAnsweredError instead of NothingSelected.
    if (selected && answer.isList() && answer.listItems.size() == 1 &&
        textOf(answer.listItems.front()).contains(QLatin1String("error: no selection"))) {
        if (error)
            *error = bookError(NothingSelected, QStringLiteral("You must select posts in MarsEdit to use this option"));
        return std::nullopt;
    }
    return parsePostsFromAppleScriptResult(answer, includeDrafts, error);
}

std::optional<QList<VTMarsEditPost>> VTMarsEditBookGenerator::fetchAllPostsFromBlog(const QString& blogName,
                                                                                     bool includeDrafts,
                                                                                     VTError* error) {
    return fetchPosts(allPostsScript(blogName), false, includeDrafts, error);
}

std::optional<QList<VTMarsEditPost>> VTMarsEditBookGenerator::fetchSelectedPostsFromBlog(const QString& blogName,
                                                                                          bool includeDrafts,
                                                                                          VTError* error) {
    return fetchPosts(selectedPostsScript(blogName), true, includeDrafts, error);
}

// Turns a script answer into posts, keeping their order. Broken items are skipped one by one, but
// an error text stops the whole parse and discards the posts read so far. An answer that is
// neither a list nor an error text gives an empty list, which generateBookFromBlog later reports
// as NoPosts.
std::optional<QList<VTMarsEditPost>> VTMarsEditBookGenerator::parsePostsFromAppleScriptResult(
    const VTScriptResult& result, bool includeDrafts, VTError* error) {
    QList<VTMarsEditPost> posts;
    if (!result.isList()) {
        if (result.stringValue && result.stringValue->startsWith(QLatin1String("error:"))) {
            if (error) *error = bookError(PostsAnsweredError, result.stringValue->mid(7));
            return std::nullopt;
        }
        return posts;
    }
    for (const VTScriptResult& item : result.listItems) {
        // A post is itself a list, so a text at this level is either the script's error message or
        // something to pass over.
        if (!item.isList()) {
            if (item.stringValue && item.stringValue->startsWith(QLatin1String("error:"))) {
                if (error) *error = bookError(PostsAnsweredError, item.stringValue->mid(7));
                return std::nullopt;
            }
            continue;
        }
        // Guards the fixed indices 0 to 5 below. Fields beyond the sixth are ignored.
        if (item.listItems.size() < 6) {
            logLine(QStringLiteral("Skipped an item of %1 fields").arg(item.listItems.size()));
            continue;
        }
        VTMarsEditPost post;
        post.title = textOf(item.listItems[0]);
        post.body = textOf(item.listItems[1]);
        post.permalink = textOf(item.listItems[2]);
        post.publishStatus = textOf(item.listItems[3]);
        const QString date = textOf(item.listItems[4]);
        // A date that cannot be read leaves publishDate empty but keeps the post, which then sorts
        // ahead of the dated ones.
        if (!date.isEmpty()) post.publishDate = dateFromMarsEditText(date);
        post.tags = splitTags(textOf(item.listItems[5]));
        // Without drafts, only the status "published" in any letter case passes, so "Published"
        // stays while "draft" or an empty status is dropped.
        if (!includeDrafts && post.publishStatus.compare(QLatin1String("published"), Qt::CaseInsensitive) != 0) {
            logLine(QStringLiteral("Skipped \"%1\" (%2)").arg(post.title, post.publishStatus));
            continue;
        }
        logLine(QStringLiteral("Kept \"%1\"").arg(post.title));
        posts << post;
    }
    return posts;
}

// Reads the same six fields, in the same order, from one text cut at kFieldSeparator; commas and
// line breaks in the body therefore do no harm. An error text or fewer than six fields gives
// nothing, and no draft filter is applied here.
std::optional<VTMarsEditPost> VTMarsEditBookGenerator::parsePostDataString(const QString& text) {
    if (text.startsWith(QLatin1String("error:"))) return std::nullopt;
    const QStringList fields = text.split(kFieldSeparator);
    if (fields.size() < 6) return std::nullopt;
    VTMarsEditPost post;
    post.title = fields[0];
    post.body = fields[1];
    post.permalink = fields[2];
    post.publishStatus = fields[3];
    if (!fields[4].isEmpty()) post.publishDate = dateFromMarsEditText(fields[4]);
    post.tags = splitTags(fields[5]);
    return post;
}

// Tries the forms from top to bottom and returns the first that fits the whole text. Month and day
// names are read with a fixed English locale, so the user's language does not change the result.
// Texts without an offset are read in the default time zone.
std::optional<QDateTime> VTMarsEditBookGenerator::dateFromMarsEditText(const QString& text) {
    static const char* const formats[] = {
        "EEEE, MMMM d, yyyy 'at' h:mm:ss a",
        "EEEE, MMMM d, yyyy 'at' h:mm a",
        "yyyy-MM-dd'T'HH:mm:ss'Z'",
        "yyyy-MM-dd'T'HH:mm:ss",
        "yyyy-MM-dd HH:mm:ss",
        "yyyy-MM-dd",
        "MM/dd/yyyy HH:mm:ss",
        "MM/dd/yyyy",
        "EEE, dd MMM yyyy HH:mm:ss ZZZ",
        "EEE, dd MMM yyyy HH:mm:ss",
        "dd MMM yyyy HH:mm:ss",
        "dd MMM yyyy",
    };
    if (text.isEmpty()) return std::nullopt;
    const icu::UnicodeString input(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    const icu::Locale posix("en_US_POSIX");
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    for (const char* format : formats) {
        // Needs a fresh status in each round, because ICU calls do nothing when handed a status
        // that already holds a failure.
        UErrorCode status = U_ZERO_ERROR;
        icu::SimpleDateFormat formatter(icu::UnicodeString::fromUTF8(format), posix, status);
        if (U_FAILURE(status)) continue;
        // Lenient parsing would roll impossible values over, turning 2024-02-30 into a day in
        // March. Strict parsing refuses them.
        formatter.setLenient(false);
        if (zone) formatter.setTimeZone(*zone);
        icu::ParsePosition position(0);
        // For "2024-03-05 10:20" the form "yyyy-MM-dd" stops at index 10 of 16, so it is refused
        // and the time is not silently lost.
        const UDate date = formatter.parse(input, position);
        // The whole text must fit the form, as a strict date reader would require.
        if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) continue;
        logLine(QStringLiteral("Date \"%1\" read with \"%2\"").arg(text, QLatin1String(format)));
        // UDate is a double of milliseconds since the epoch, the same scale Qt takes. The
        // QDateTime is in local time, which decides the day printed in the book.
        return QDateTime::fromMSecsSinceEpoch(qint64(date));
    }
    return std::nullopt;
}

QString VTMarsEditBookGenerator::mediumDateString(const QDate& date) {
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icu::Locale::getDefault()));
    // ICU may give no formatter for the locale; the ISO form, such as 2024-03-05, then stands in.
    if (!formatter) return date.toString(Qt::ISODate);
    // Noon keeps the moment well away from midnight, where a small shift in the zone would print
    // the neighbouring day.
    const QDateTime noon(date, QTime(12, 0));
    icu::UnicodeString out;
    formatter->format(UDate(noon.toMSecsSinceEpoch()), out);
    return fromUnicode(out);
}

// Builds the book in one pass after sorting. The list is taken by value, so sorting leaves the
// caller's order alone. It must run on a generator owned by a shared_ptr, and it blocks until the
// last body is converted.
QString VTMarsEditBookGenerator::bookMarkdown(const QString& blogName, QList<VTMarsEditPost> posts,
                                              bool includeTags, bool includePermalink, bool pageBreakBeforeH2) {
    std::stable_sort(posts.begin(), posts.end(), [](const VTMarsEditPost& a, const VTMarsEditPost& b) {
        // Undated posts come first, then the others from oldest to newest: 5 March, no date, 2
        // January becomes no date, 2 January, 5 March. Two undated posts compare as equal, and the
        // stable sort keeps them in MarsEdit's order.
        if (!a.publishDate || !b.publishDate) return !a.publishDate && b.publishDate;
        return *a.publishDate < *b.publishDate;
    });
    // Titles and tags are shown as typed: they never become HTML in the preview.
    QString book = QStringLiteral("# %1\n\n").arg(importers::escapedXMLText(blogName));
    book += QStringLiteral("*Generated from MarsEdit posts on %1*\n\n").arg(mediumDateString(QDate::currentDate()));
    const qsizetype count = posts.size();
    for (qsizetype i = 0; i < count; ++i) {
        const VTMarsEditPost& post = posts[i];
        const QString title = post.title.isEmpty() ? QStringLiteral("Untitled") : post.title;
        if (std::shared_ptr<VTMarsEditBookGeneratorDelegate> delegate = m_delegate.lock()) {
            std::weak_ptr<VTMarsEditBookGeneratorDelegate> weak = delegate;
            std::shared_ptr<VTMarsEditBookGenerator> self = shared_from_this();
            // The title is filled in last, so a "%1" inside it is not taken for a placeholder by a
            // later arg().
            const QString message = QStringLiteral("Processing post %1 of %2: %3").arg(i + 1).arg(count).arg(title);
            // Counts the post about to be converted as done: the first of four reports 0.25 and
            // the last 1.0, before "Complete" reports 1.0 again.
            const double progress = double(i + 1) / double(count);
            // The posted call holds the generator strongly, so the pointer given to the delegate
            // is valid, but the delegate weakly, so a pending update neither keeps it alive nor
            // reaches it once it is gone.
            platform::dispatchMainAsync([weak, self, message, progress] {
                if (auto d = weak.lock()) d->marsEditBookGeneratorDidUpdateProgress(self.get(), message, progress);
            });
        }
        if (pageBreakBeforeH2) book += QStringLiteral("<!--BREAK-->\n\n");
        book += QStringLiteral("## %1\n\n").arg(importers::escapedXMLText(title));
        if (post.publishDate) book += QStringLiteral("*%1*").arg(post.publishDate->toString(QStringLiteral("yyyy-MM-dd")));
        if (includeTags && !post.tags.isEmpty()) {
            const QString tags = importers::escapedXMLText(post.tags.join(QStringLiteral(", ")));
            // Tags continue the date's line, as in "*2024-03-05* — tags: a, b", or form an italic
            // line of their own, "*tags: a, b*", when there is no date.
            book += post.publishDate ? QStringLiteral(" — tags: %1").arg(tags) : QStringLiteral("*tags: %1*").arg(tags);
        }
        if (post.publishDate || includeTags) book += QStringLiteral("\n\n");
        if (!post.body.isEmpty()) {
            // The converter is one member shared by all runs of this generator, and two runs may
            // overlap on pool threads. The lock covers a single conversion, so they can take turns
            // between posts.
            std::lock_guard guard(m_converterLock);
            book += m_htmlConverter.markdownFromHTML(post.body) + QStringLiteral("\n\n");
        }
        if (includePermalink && !post.permalink.isEmpty())
            book += QStringLiteral("[Permalink](%1)\n\n").arg(post.permalink);
    }
    return book;
}

// The task holds the generator, so the caller may drop its own reference at once. Set the delegate
// before calling, since the background thread reads m_delegate without a lock.
void VTMarsEditBookGenerator::generateBookFromBlog(const QString& blogName, const QString& postScope,
                                                   bool includeDrafts, bool includeTags, bool includePermalink,
                                                   bool pageBreakBeforeH2, BookCompletion completion) {
    std::shared_ptr<VTMarsEditBookGenerator> self = shared_from_this();
    QThreadPool::globalInstance()->start([self, blogName, postScope, includeDrafts, includeTags, includePermalink,
                                          pageBreakBeforeH2, completion = std::move(completion)] {
        // Both endings go through here, so the completion reaches the main thread on success as on
        // failure. It is called without a check and must not be empty.
        auto finish = [self, completion](std::optional<QString> markdown, VTError error) {
            // The generator lives until its completion has been handed over.
            platform::dispatchMainAsync([self, completion, markdown, error] { completion(markdown, error); });
        };
        VTError error;
        const bool selected = postScope == QLatin1String("selected");
        const std::optional<QList<VTMarsEditPost>> posts =
            selected ? self->fetchSelectedPostsFromBlog(blogName, includeDrafts, &error)
                     : self->fetchAllPostsFromBlog(blogName, includeDrafts, &error);
        // Each fetch path that returns an empty optional has filled in error first, so it can be
        // passed on as it is.
        if (!posts) {
            finish(std::nullopt, error);
            return;
        }
        if (posts->isEmpty()) {
            finish(std::nullopt, bookError(NoPosts, QStringLiteral("No posts found for the selected scope")));
            return;
        }
        const QString book = self->bookMarkdown(blogName, *posts, includeTags, includePermalink, pageBreakBeforeH2);
        // Posted before finish() so that "Complete" is queued ahead of the completion, after the
        // updates from bookMarkdown.
        if (std::shared_ptr<VTMarsEditBookGeneratorDelegate> delegate = self->m_delegate.lock()) {
            std::weak_ptr<VTMarsEditBookGeneratorDelegate> weak = delegate;
            platform::dispatchMainAsync([weak, self] {
                if (auto d = weak.lock()) d->marsEditBookGeneratorDidUpdateProgress(self.get(), QStringLiteral("Complete"), 1.0);
            });
        }
        finish(book, VTError());
    });
}
