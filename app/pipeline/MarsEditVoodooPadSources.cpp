/*
 * Builds Markdown for preview from the post open in a blog editor, and points bare image names in
 * a wiki page at attachment files on disk. The post half finds the running editor, waits briefly
 * if it is still launching, fetches the fields one script at a time, then joins metadata, optional
 * table, title, body and extended entry in that order. Images not yet uploaded are resolved last,
 * over the joined text. When no post can be had, the result is a Markdown message, so callers get
 * displayable text either way. The wiki half is independent and relies on a grep child process.
 */
#include "app/pipeline/MarsEditVoodooPadSources.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <QVariantMap>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTSourceKind.h"
#include "app/document/VTPathUtilities.h"
#include "app/document/HTMLEntityEscaping.h"
#include "app/processing/Metadata.h"
#include "platform/core/ChildProcess.h"
#include "platform/core/Log.h"
#include "platform/core/PropertyList.h"
#include "platform/core/Regex.h"
#include "platform/core/UserDefaults.h"

using platform::Regex;
using platform::RegexMatch;

namespace {

// Takes the place of %1 in each script. It only opens the block, so every script has to close it
// with its own "end tell".
const QString kTellMarsEdit = QStringLiteral("tell application \"MarsEdit\"");

const QString kNotRunningMessage = QStringLiteral(
    "### MarsEdit is not running\n\nType ⌘E to open MarsEdit (assuming it's installed).\n\nThe "
    "preview window will update after a post is opened and saved or modified.");
// Returned when the editor was found by the first lookup but is gone by the second.
const QString kVanishedMessage =
    QStringLiteral("### MarsEdit is not running\n\nPlease open MarsEdit and try again.");
const QString kNoDocumentMessage = QStringLiteral(
    "### No document open in MarsEdit\n\nPlease open a post in MarsEdit and try again.");
const QString kNoContentMessage = QStringLiteral(
    "### No content available\n\nMake sure a post is open for editing in MarsEdit. Preview "
    "will update after the first change (type ⌘S after a MarsEdit post is opened to update "
    "the preview immediately).");

QString yesNo(bool value) {
    return value ? QStringLiteral("YES") : QStringLiteral("NO");
}

// Lets the thread's event loop run for a moment where it has one; sleeps elsewhere.
void runLoopSlice(int milliseconds) {
    // The nested loop also delivers the thread's other pending events, so unrelated handlers can
    // run before this returns. A thread without a dispatcher has no events to serve and simply
    // sleeps.
    if (QThread::currentThread()->eventDispatcher()) {
        QEventLoop loop;
        QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
        loop.exec();
    } else {
        QThread::msleep(milliseconds);
    }
}

// Unlike QString::trimmed(), this keeps line breaks: " a\n" becomes "a\n". Text made only of
// spaces and tabs gives an empty string, because the two ends meet.
QString trimmedSpacesAndTabs(const QString& text) {
    qsizetype start = 0, end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t')) ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
    return text.mid(start, end - start);
}

// The post's fields as display text. An empty string stands both for a field the post lacks and
// for one whose script failed; the assembly leaves such fields out.
struct PostFields {
    QString title, body, extended, categories, tags, keywords, link, publishedStatus, commentStatus,
        acceptTrackbacks, publishedDate, blogName;
};

// The upload folder of a pending image in the store of the given MarsEdit version.
QString pendingUploadFolder(const QString& home, const QString& storeName,
                            const QString& identifier) {
    // The path ends in a slash, so callers append a file name directly. Passing all three values
    // to one arg() call substitutes them in a single pass, so a "%2" inside the home path is not
    // taken for a placeholder.
    return QStringLiteral(
               "%1/Library/Group Containers/493CVA9A35.com.red-sweater/Library/Application "
               "Support/%2/PendingUploads/%3/")
        .arg(home, storeName, identifier);
}

// Pending images that MarsEdit has not uploaded yet, pointed at its local copies.
QString resolvePendingImages(const QString& text, const QString& home,
                             const QString& bundleIdentifier) {
    // The identifier may hold only digits, hyphens and capital letters, so it stays a single
    // folder name with no slash or dot. The match ends before the attribute's closing quote, which
    // therefore remains in the text.
    static const Regex pending(QStringLiteral("img src=\"marsedit://pending/([\\d\\-A-Z]+)/"));
    const QList<RegexMatch> matches = pending.allMatches(text);
    if (matches.isEmpty()) return text;
    QString out = text;
    // Goes from the last match to the first because the positions refer to the unmodified text.
    // With matches at 10 and 80, replacing the one at 80 first leaves position 10 valid even
    // though the length changes.
    for (qsizetype i = matches.size() - 1; i >= 0; --i) {
        const RegexMatch& m = matches[i];
        const QString identifier = m.captured(text, 1);
        // The version 4 store is looked at first for every editor version. The version 5 store is
        // tried only when that version is running and the first folder has no Info.plist.
        QString folder = pendingUploadFolder(home, QStringLiteral("MarsEdit4"), identifier);
        if (bundleIdentifier == QLatin1String("com.red-sweater.marsedit5") &&
            !QFileInfo::exists(folder + QStringLiteral("Info.plist")))
            folder = pendingUploadFolder(home, QStringLiteral("MarsEdit5"), identifier);
        const QString infoPath = folder + QStringLiteral("Info.plist");
        // Without a record the local file name is unknown, so the image keeps its pending address
        // and the other images are still handled.
        if (!QFileInfo::exists(infoPath)) continue;
        const VTResult<QVariant> info = platform::PropertyList::readFile(infoPath);
        if (!info) {
            DDLogWarn(QStringLiteral("Cannot read %1: %2").arg(infoPath, info.error.message));
            continue;
        }
        const QString fileName = info.value->toMap().value(QStringLiteral("filename")).toString();
        // The record names a file in the upload's "Original" folder, never a path elsewhere.
        if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) ||
            fileName == QLatin1String(".") || fileName == QLatin1String("..")) {
            DDLogWarn(
                QStringLiteral("Ignoring pending upload %1: unusable file name").arg(identifier));
            continue;
        }
        const QString imagePath = VTPath::appendingPathComponent(
            VTPath::appendingPathComponent(folder, QStringLiteral("Original")), fileName);
        // A quote or angle bracket in the file name cannot end the attribute.
        const QString source = VTHTMLEntities::stringByEscapingForAttribute(imagePath);
        out.replace(m.start(), m.length(), QStringLiteral("img src=\"") + source);
    }
    return out;
}

}  // namespace

namespace VTMarsEditSource {

const QStringList& bundleIdentifiers() {
    // The order matters, since the first identifier with a running application wins. The version 5
    // string is also compared literally in resolvePendingImages, so the two must stay equal.
    static const QStringList ids = {
        QStringLiteral("com.red-sweater.marsedit"),
        QStringLiteral("com.red-sweater.marsedit.macappstore"),
        QStringLiteral("com.red-sweater.marsedit4"),
        QStringLiteral("com.red-sweater.marsedit4.macappstore"),
        QStringLiteral("com.red-sweater.marsedit4-setapp"),
        QStringLiteral("com.red-sweater.marsedit5"),
    };
    return ids;
}

}  // namespace VTMarsEditSource

// Each early return gives a message to show in place of the post. A failing field script does not
// end the run; it only leaves its field empty.
QString VTMarsEditSource::getMarsEditPost(MarkdownDocument& document) {
    const std::shared_ptr<VTAppScriptingBridge> bridge = VTAppScriptingBridge::shared();

    QString chosen;
    for (const QString& identifier : VTMarsEditSource::bundleIdentifiers()) {
        if (!bridge->runningApplicationsWithBundleIdentifier(identifier).isEmpty()) {
            chosen = identifier;
            break;
        }
    }
    DDLogInfo(QStringLiteral("MarsEdit bundle ID detected: %1")
                  .arg(chosen.isEmpty() ? QStringLiteral("(nil)") : chosen));
    DDLogInfo(QStringLiteral("MarsEdit isMEDocument: %1").arg(yesNo(document.kind().isMEDocument)));
    if (!document.kind().isMEDocument || chosen.isEmpty()) return kNotRunningMessage;

    // Asks again because the editor can quit after the first lookup, and first() on an empty list
    // is not allowed.
    const QList<VTRunningApplication> running =
        bridge->runningApplicationsWithBundleIdentifier(chosen);
    if (running.isEmpty()) {
        DDLogError(QStringLiteral("MarsEdit bundle ID detected but no running application found"));
        return kVanishedMessage;
    }
    const VTRunningApplication& app = running.first();
    DDLogInfo(
        QStringLiteral("MarsEdit running app: %1, processIdentifier: %2, finishedLaunching: %3")
            .arg(app.localizedName)
            .arg(app.processIdentifier)
            .arg(yesNo(app.finishedLaunching)));
    if (!app.finishedLaunching) {
        DDLogInfo(QStringLiteral("MarsEdit is still launching, waiting..."));
        QElapsedTimer waited;
        waited.start();
        // Waits about two seconds at most, in slices of 100 ms, and stops early when the editor is
        // ready or has gone. The scripts run afterwards in all these cases, even if launching has
        // not finished.
        while (waited.elapsed() < 2000) {
            runLoopSlice(100);
            const QList<VTRunningApplication> now =
                bridge->runningApplicationsWithBundleIdentifier(chosen);
            if (now.isEmpty() || now.first().finishedLaunching) break;
        }
    }

    // An error inside the script is caught there and comes back as ordinary text starting with
    // "error: ", so it does not count as a failed run. Only the "no documents" answer stops the
    // work; after any other outcome the fields are still requested.
    const VTScriptResult check = bridge->runAppleScript(
        QStringLiteral("%1\ntry\nset docCount to count of documents\nif docCount = 0 then\nreturn "
                       "\"no documents\"\nelse\nreturn \"documents available\"\nend if\non "
                       "error\nreturn \"error: \" & (error message as string)\nend try\nend tell")
            .arg(kTellMarsEdit));
    if (check.failed) {
        DDLogError(QStringLiteral("MarsEdit document check error: %1").arg(check.errorMessage));
    } else {
        const QString answer = check.stringValue.value_or(QString());
        DDLogInfo(QStringLiteral("MarsEdit document check result: %1").arg(answer));
        if (answer.contains(QLatin1String("no documents"))) return kNoDocumentMessage;
    }

    // Runs one field script; nothing when it failed (logged) or gave no result.
    auto run = [&](const QString& format,
                   const char* errorFormat) -> std::optional<VTScriptResult> {
        // The format must contain %1, which becomes the opening "tell" line.
        const VTScriptResult result = bridge->runAppleScript(QString(format).arg(kTellMarsEdit));
        if (result.failed) {
            DDLogError(QString::fromUtf8(errorFormat).arg(result.errorMessage));
            return std::nullopt;
        }
        if (!result.hasResult) return std::nullopt;
        return result;
    };
    auto stringField = [&](const QString& format, const char* errorFormat) {
        const std::optional<VTScriptResult> r = run(format, errorFormat);
        // A failed script, a missing result and a result without text all become an empty string,
        // so callers need not tell them apart.
        return r ? r->stringValue.value_or(QString()) : QString();
    };

    PostFields post;
    post.title = stringField(QStringLiteral("%1\nget title of document 1\nend tell"),
                             "MarsEdit title script error: %1");
    {
        // Run apart from stringField because a result without a string value gets further handling
        // here, and because the script source is logged on failure. Failure or no result leaves
        // the body empty.
        const QString source =
            QStringLiteral("%1\nget current text of document 1\nend tell").arg(kTellMarsEdit);
        DDLogInfo(QStringLiteral("MarsEdit body script: %1").arg(source));
        const VTScriptResult result = bridge->runAppleScript(source);
        if (result.failed) {
            DDLogError(QStringLiteral("MarsEdit body script error: %1").arg(result.errorMessage));
            DDLogError(QStringLiteral("MarsEdit body script source: %1").arg(source));
        } else if (!result.hasResult) {
            DDLogError(QStringLiteral("MarsEdit body script returned nil descriptor"));
        } else {
            if (result.stringValue) {
                post.body = *result.stringValue;
            } else if (result.descriptorType == VTScriptResult::typeCode("TEXT") ||
                       result.descriptorType == VTScriptResult::typeCode("utxt")) {
                post.body = VTPath::decodeUtf8Strict(result.data).value_or(QString());
            }
            DDLogInfo(QStringLiteral("MarsEdit body content length: %1, descriptor type: %2")
                          .arg(post.body.size())
                          .arg(result.descriptorType));
        }
    }
    post.extended = stringField(QStringLiteral("%1\nget extended entry of document 1\nend tell"),
                                "MarsEdit extended script error: %1");
    // AppleScript joins a list with the text item delimiters when it turns it into a string.
    // Setting them to a comma and a space makes the categories News and Travel arrive as "News,
    // Travel".
    post.categories = stringField(
        QStringLiteral("set {astid, AppleScript's text item delimiters} to {AppleScript's text "
                       "item delimiters, \", \"}\n%1\nget category names of document 1 as "
                       "string\nend tell"),
        "MarsEdit category script error: %1");
    post.tags = stringField(QStringLiteral("%1\nget tags of document 1\nend tell"),
                            "MarsEdit tags script error: %1");
    post.keywords = stringField(QStringLiteral("%1\nget keywords of document 1\nend tell"),
                                "MarsEdit keywords script error: %1");
    post.link = stringField(QStringLiteral("%1\nget link of document 1\nend tell"),
                            "MarsEdit link script error: %1");
    post.publishedStatus =
        stringField(QStringLiteral("%1\nget published status of document 1\nend tell"),
                    "MarsEdit published status script error: %1");
    if (const auto r = run(QStringLiteral("%1\nget comment status of document 1\nend tell"),
                           "MarsEdit comment status script error: %1")) {
        // 0 and 1 get words; any other status shows as its number, so 2 gives "2". If the script
        // failed the field stays empty and its table row is dropped.
        post.commentStatus = r->int32Value == 0   ? QStringLiteral("Closed")
                             : r->int32Value == 1 ? QStringLiteral("Open")
                                                  : QString::number(r->int32Value);
    }
    if (const auto r = run(QStringLiteral("%1\nget accept trackbacks of document 1\nend tell"),
                           "MarsEdit accept trackbacks script error: %1")) {
        post.acceptTrackbacks = r->booleanValue ? QStringLiteral("Yes") : QStringLiteral("No");
    }
    // The script turns its own error into "missing value", which is filtered out below, so a post
    // without a readable date gets no date row.
    if (const auto r = run(QStringLiteral("%1\ntry\nget published date of document 1\non "
                                          "error\nreturn missing value\nend try\nend tell"),
                           "MarsEdit published date script error: %1")) {
        if (!r->isMissingValue()) post.publishedDate = r->stringValue.value_or(QString());
    }
    post.blogName = stringField(QStringLiteral("%1\ntry\nget name of current blog of document "
                                               "1\non error\nreturn \"\"\nend try\nend tell"),
                                "MarsEdit blog name script error: %1");

    // Either a title or a body is enough to go on. A post with only an extended entry ends here,
    // as does one whose title and body scripts both failed.
    if (post.title.isEmpty() && post.body.isEmpty()) return kNoContentMessage;

    platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
    QString body = post.body;
    // Has to come before the header is split off below, so that the added categories and tags move
    // to the top with the rest of the metadata.
    if (defaults.boolForKey(QStringLiteral("isMultiMarkdownDefault"))) {
        if (!post.categories.isEmpty())
            body = MultiMarkdown::addMetaData(QStringLiteral("categories"), post.categories, body);
        if (!post.tags.isEmpty())
            body = MultiMarkdown::addMetaData(QStringLiteral("tags"), post.tags, body);
    }

    QString out;
    // MultiMarkdown reads metadata only at the very start of a document. The header is therefore
    // taken out of the body and written first, ahead of the table and the title heading.
    const QString header = MultiMarkdown::headerLinesForString(body);
    if (!header.isEmpty()) {
        out += header + QStringLiteral("\n\n");
        body = MultiMarkdown::stripMMDHeaders(body, false);
    }

    if (defaults.boolForKey(QStringLiteral("meShowMetadataTable"))) {
        QString table = QStringLiteral("| Property | Value |\n|----------|-------|\n");
        // The rows point into post, so values are read in place, and the order here is the order
        // shown. Each format needs exactly one %1.
        const std::pair<const char*, const QString*> rows[] = {
            {"| Title | %1 |\n", &post.title},
            {"| Blog | %1 |\n", &post.blogName},
            {"| Categories | %1 |\n", &post.categories},
            {"| Tags | %1 |\n", &post.tags},
            {"| Keywords | %1 |\n", &post.keywords},
            {"| Link | %1 |\n", &post.link},
            {"| Published Status | %1 |\n", &post.publishedStatus},
            {"| Comment Status | %1 |\n", &post.commentStatus},
            {"| Accept Trackbacks | %1 |\n", &post.acceptTrackbacks},
            {"| Published Date | %1 |\n", &post.publishedDate},
        };
        for (const auto& [format, value] : rows)
            if (!value->isEmpty()) table += QString::fromLatin1(format).arg(*value);
        // The two heading lines alone are 42 characters, and the shortest possible row, such as "|
        // Tags | x |" with its line break, adds 13. So 55 passes the limit while a table without
        // rows is dropped. Longer heading lines would need a higher limit.
        if (table.size() > 50) out += table + QStringLiteral("\n");
    }

    if (defaults.boolForKey(QStringLiteral("meNoteTitles")) && !post.title.isEmpty())
        out += QStringLiteral("# %1\n\n").arg(post.title);

    if (post.extended.isEmpty()) {
        out += body;
    } else {
        // MarsEdit may hand the extended entry over as part of the body as well.
        const QString trimmedExtended = trimmedSpacesAndTabs(post.extended);
        // Cuts the repeated part off so that it appears only after the "more" marker. With the
        // body "Intro\nMore" and the extended entry " More", the exact search finds nothing, the
        // trimmed search finds position 6, and "Intro\n" remains.
        if (trimmedSpacesAndTabs(body).endsWith(trimmedExtended)) {
            qsizetype at = body.lastIndexOf(post.extended);
            if (at < 0) at = body.lastIndexOf(trimmedExtended);
            if (at >= 0) body = trimmedSpacesAndTabs(body.left(at));
        }
        out += body + QStringLiteral("\n\n<!-- more -->\n\n") + post.extended;
    }

    // Runs on the joined text so that pending images in the extended entry are covered as well as
    // those in the body.
    return resolvePendingImages(out, document.homeDir(), chosen);
}

namespace VTVoodooPadSource {

QString pageTextWithAttachmentImageSources(const QString& pageText, const QUrl& documentURL) {
    // Group 2 keeps the tag's opening as written and group 3 takes the name. For <img
    // src="photo.png"> the name is photo.png, and the match stops before the closing quote.
    // Ignoring case also accepts IMG SRC and rejects HTTP.
    static const Regex bareSource(QStringLiteral("((<img src=\")(?!http)([^\\/\\s?\"]+))"),
                                  platform::RegexCaseInsensitive);
    const QList<RegexMatch> matches = bareSource.allMatches(pageText);
    if (matches.isEmpty()) return pageText;

    QString folder = documentURL.isLocalFile() ? documentURL.toLocalFile() : documentURL.path();
    folder = VTPath::removingPercentEncoding(folder).value_or(folder);
    // Without a folder there is nothing to search, so the page is returned unchanged.
    if (folder.isEmpty()) return pageText;

    QString out = pageText;
    // Last match first, so that the positions, which belong to pageText, still fit in out after
    // each replacement.
    for (qsizetype i = matches.size() - 1; i >= 0; --i) {
        const RegexMatch& m = matches[i];
        const QString name = m.captured(pageText, 3).trimmed();
        if (name.isEmpty()) continue;
        // A fixed-string search: the name is the page's text, not a pattern of ours.
        platform::ChildProcess grep(
            QStringLiteral("grep"),
            {QStringLiteral("--include"), QStringLiteral("*.plist"), QStringLiteral("-m1"),
             QStringLiteral("-R"), QStringLiteral("-l"), QStringLiteral("-F"),
             QStringLiteral("<string>") + name + QStringLiteral("</string>"), folder});
        // The limits apply to each image separately, as every match starts its own search. A page
        // with three images can therefore wait up to about 30 seconds.
        grep.setTimeout(std::chrono::seconds(10));
        grep.setOutputLimit(1024 * 1024);
        const platform::ChildProcessResult result = grep.run();
        // A grep that cannot start ends the whole pass and keeps the replacements made so far,
        // whereas an empty result below skips only that one image.
        if (!result.started) {
            DDLogError(QStringLiteral("Cannot run grep for VoodooPad attachments: %1")
                           .arg(result.error.message));
            return out;
        }
        QString found = QString::fromUtf8(result.standardOutput);
        if (found.isEmpty()) continue;
        // The record's path without its extension is the attachment's path. Spaces and quotes are
        // then percent-encoded; an unencoded quote would end the src attribute early.
        found.remove(QLatin1String(".plist"));
        found.replace(QLatin1Char(' '), QLatin1String("%20"));
        found.replace(QLatin1Char('"'), QLatin1String("%22"));
        out.replace(m.start(), m.length(), m.captured(pageText, 2) + found);
    }
    return out;
}

}  // namespace VTVoodooPadSource
