/*
 * Runs the publishing commands of an open document: it turns a menu action into a publish, a
 * Micro.blog post, or the copying or opening of the published link. A publish gathers its options
 * from the stored record and the cached collections and folders, shows a sheet, hands the choice
 * to a coordinator and then acts on the record or error that comes back. Two dynamic properties on
 * the document carry its state between these steps: the private ID, and a flag that a publish is
 * under way. Everything that waits for a sheet or the network holds the document through a
 * QPointer, because it may be closed meanwhile. Retries and conflict replacements enter again at
 * the coordinator step and skip the sheet.
 */
#include "app/publishing/VTDocumentPublishing.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include <memory>

#include "app/document/DocumentStateManager.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTPreviewStyleState.h"
#include "app/export/VTExportServices.h"
#include "app/publishing/VTPublishCoordinator.h"
#include "app/publishing/VTPublishMenuController.h"
#include "app/publishing/VTPublishSheetController.h"
#include "app/publishing/VTPublishingServices.h"
#include "app/publishing/VTShareAccount.h"
#include "app/publishing/VTShareHTTPAPIClient.h"
#include "app/publishing/VTShareLibraryPath.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"

namespace VTDocumentPublishing {

namespace {

// In-memory copy of the private ID. privateID() reads it before any stored source, and
// setPrivateID() writes it even for a document that has no file yet.
constexpr const char* kCacheProperty = "vtSharePrivateID";
// True from the start of performPublishWithOptions() until its outcome is handled. It lives on the
// document, so one document's publish does not block another's.
constexpr const char* kPublishingProperty = "vtSharePublishing";

// Runs one prompt and returns its answer. Callers read the button by its place in the list,
// counted from 1000: with "Copy Link", "Open on Web" and "Done", 1000 copies and 1001 opens.
// Reordering a button list therefore means changing the comparisons beside it.
VTPublishAlertAnswer alert(const QString& message, const QString& text, const QStringList& buttons,
                           QWidget* window = nullptr) {
    VTPublishAlert a;
    a.message = message;
    a.informativeText = text;
    a.buttons = buttons;
    a.window = window;
    return VTPublishingServices::prompter().runAlert(a);
}

void setPublishing(MarkdownDocument& document, bool on) {
    document.setProperty(kPublishingProperty, on);
}

// Offers to connect and returns. The command that asked is not resumed after connecting, so the
// user has to choose it again.
void askToConnect(const QString& text) {
    if (alert(QStringLiteral("Connect to Vantry Share first"), text,
              {QStringLiteral("Connect…"), QStringLiteral("Cancel")})
            .button == 1000)
        VTPublishMenuController::connectVantryShare();
}

// Fills in the library folder and opens the sheet. It can run long after the command was chosen,
// once the fetches have answered, hence the check that the document still exists.
void presentSheet(QPointer<MarkdownDocument> document, VTPublishOptions options,
                  std::optional<VTPublishRecord> record) {
    if (!document) return;
    if (options.folderControlAvailable) {
        // An already published document starts in the folder its record names, with the document's
        // own leaf taken off the path. A record without a path gives an empty folder.
        if (record && !record->privateID.isEmpty()) {
            options.libraryPath = VTShareLibraryPath::folderPathByStrippingLeaf(record->libraryPath.value_or(QString()));
        } else {
            // A first publish starts in the folder used last, but only if the available folders
            // still include it. A folder that has since been removed falls back to the empty path
            // instead of being offered.
            const std::optional<QString> last = VTPublishMenuController::lastLibraryPath();
            options.libraryPath = last && !last->isEmpty() &&
                                          VTShareLibraryPath::folderPathIsKnownInPaths(*last, options.availableFolderPaths)
                                      ? *last
                                      : QString();
        }
    }
    VTPublishSheetController::presentForWindow(document->windowForSheet(), options,
                                               [document](std::optional<VTPublishOptions> chosen) {
                                                   // No options means the sheet was left without a
                                                   // choice. The document is tested again because it
                                                   // can close while the sheet is open.
                                                   if (chosen && document) performPublishWithOptions(*document, *chosen);
                                               });
}

}  // namespace

// Looks for the ID in three places, in order: the property on the document, the publish registry
// by file URL, and the saved per-document state. An empty result means no ID was found, which the
// callers treat as not yet published. A document without a file can only have an ID from the
// property.
QString privateID(MarkdownDocument& document) {
    const QString cached = document.property(kCacheProperty).toString();
    if (!cached.isEmpty()) return cached;
    const QUrl url = document.fileURL();
    if (url.isEmpty()) return QString();
    // A registry hit is returned without being cached on the document, so the registry is asked
    // again next time.
    if (auto r = VTPublishRegistry::sharedRegistry().recordForDocumentURL(url); r && !r->privateID.isEmpty())
        return r->privateID;
    if (auto state = DocumentStateManager::sharedManager().syncPerDocumentUIStateForDocumentURL(url)) {
        const QVariant v = state->value(QString::fromLatin1(kStateKey));
        // Only a non-empty string counts as an ID; a saved value of another type is passed over
        // rather than converted.
        if (v.metaType().id() == QMetaType::QString && !v.toString().isEmpty()) {
            document.setProperty(kCacheProperty, v.toString());
            return v.toString();
        }
    }
    return QString();
}

// Stores the ID on the document first, so that it holds even when there is no file URL to save
// state under. With a URL it also goes into the saved state, where privateID() finds it after the
// document is opened again.
void setPrivateID(MarkdownDocument& document, const QString& id) {
    document.setProperty(kCacheProperty, id);
    const QUrl url = document.fileURL();
    if (url.isEmpty()) return;
    DocumentStateManager::sharedManager().updateState({{QString::fromLatin1(kStateKey), id}}, url, nullptr);
}

// Goes from document to ID to record. An ID may exist with no record in the registry, so callers
// must handle an empty result even when privateID() is not empty.
std::optional<VTPublishRecord> record(MarkdownDocument& document) {
    const QString id = privateID(document);
    if (id.isEmpty()) return std::nullopt;
    return VTPublishRegistry::sharedRegistry().recordForPrivateID(id);
}

qint64 maximumBundleBytes() {
    const qint64 value =
        platform::UserDefaults::standardUserDefaults().integerForKey(QStringLiteral("VTShareMaximumBundleBytes"));
    // Zero or a negative setting selects the coordinator's default, so the limit cannot be
    // switched off by setting it to 0.
    return value > 0 ? value : VTPublishCoordinator::kDefaultMaximumBundleBytes;
}

// True only when the export text parses as a JSON object whose "highlights" is an array with at
// least one entry. Empty text, malformed JSON and {"highlights": []} all give false.
bool hasReadingHighlights(MarkdownDocument& document) {
    const QString text = VTSharedExportServices().readingHighlightsJSONForTextBundle(document);
    if (text.isEmpty()) return false;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    return doc.isObject() && doc.object().value(QLatin1String("highlights")).isArray() &&
           !doc.object().value(QLatin1String("highlights")).toArray().isEmpty();
}

// A document that never had the property set reads as false, since an invalid QVariant converts to
// false.
bool isPublishing(const MarkdownDocument& document) {
    return document.property(kPublishingProperty).toBool();
}

// Routes a menu action by its selector-like name, including the trailing colon. An unknown name
// does nothing.
void perform(MarkdownDocument& document, const QString& action, QAction* sender) {
    if (action == u"publishToVantryShare:") {
        publishToVantryShare(document);
    } else if (action == u"publishToCollection:") {
        std::optional<VTShareCollection> chosen;
        // The menu item carries the collection's ID as its data. It is looked up in the cached
        // list only; if it is no longer there, the publish goes on with no collection chosen, as
        // the plain command would.
        if (sender && sender->data().isValid()) {
            const qint64 id = sender->data().toLongLong();
            for (const VTShareCollection& c : VTPublishMenuController::cachedCollections().value_or(QList<VTShareCollection>()))
                if (c.collectionID == id) chosen = c;
        }
        publishToVantryShare(document, chosen);
    } else if (action == u"postToMicroblog:") {
        postToMicroblog(document);
    } else if (action == u"copyVantryShareLink:") {
        copyVantryShareLink(document);
    } else if (action == u"openVantryShareURL:") {
        openVantryShareURL(document);
    }
}

// Returns whether the item is enabled, and for the publish item also sets its text. The names must
// match those perform() handles.
bool validateMenuItem(MarkdownDocument& document, QAction* item) {
    const QString action = item->property("vtAction").toString();
    const QString id = privateID(document);
    const bool publishing = isPublishing(document);
    if (action == u"publishToVantryShare:") {
        item->setText(id.isEmpty() ? QStringLiteral("Publish…") : QStringLiteral("Update Published Document"));
        // Enabled without a connected account too, because publishToVantryShare() then offers to
        // connect.
        return !publishing;
    }
    const bool connected = VTShareAccount::sharedAccount().isConnected();
    if (action == u"publishToCollection:") return !publishing && connected;
    if (action == u"postToMicroblog:") return !id.isEmpty() && !publishing && connected;
    if (action == u"copyVantryShareLink:" || action == u"openVantryShareURL:") {
        // Both link commands work from the stored record, so they need a URL in it but neither a
        // connection nor an idle document.
        const std::optional<VTPublishRecord> r = record(document);
        return r && !r->url.isEmpty();
    }
    return true;
}

// Prepares the options and shows the sheet; nothing is sent until the user confirms there. A
// second call during a running publish is ignored, but the flag is not set yet while the sheet is
// open or being prepared.
void publishToVantryShare(MarkdownDocument& document, const std::optional<VTShareCollection>& collection) {
    if (isPublishing(document)) return;
    if (!VTShareAccount::sharedAccount().isConnected()) {
        askToConnect(QStringLiteral("Vantry needs a Vantry Share account before it can publish this document."));
        return;
    }
    const std::optional<VTPublishRecord> r = record(document);
    const QString title = r && !r->title.isEmpty() ? r->title
                                                   : VTPublishOptions::defaultTitleFromDisplayName(document.displayName());
    VTPublishOptions options = VTPublishOptions::defaultOptionsWithTitle(
        title, hasReadingHighlights(document),
        VTPreviewStyleState::of(document).activePreviewStyleIdentifier());
    // What the document was last published with replaces the defaults, so that an update does not
    // quietly change its visibility or remix permission.
    if (r && !r->visibility.isEmpty()) {
        options.visibility = VTPublishOptions::visibilityFromParameterValue(r->visibility);
        options.allowRemix = r->allowRemix;
    }
    // A recorded style decides the selection. A record with an ID but no style gets selection 5,
    // and a document without a record keeps the default made from its active preview style.
    if (r && r->readingStyle && !r->readingStyle->isEmpty())
        options.readingStyleSelection = VTShareReadingStyle::selectionForStyleValue(*r->readingStyle);
    else if (r && !r->privateID.isEmpty())
        options.readingStyleSelection = 5;
    // A collection picked in the menu wins over the recorded one. Otherwise the first recorded ID
    // is used, provided it is a JSON number; any further recorded IDs do not reach the options
    // here.
    if (collection)
        options.collectionID = collection->collectionID;
    else if (r && r->collectionIDs && !r->collectionIDs->isEmpty() && r->collectionIDs->first().isDouble())
        options.collectionID = qint64(r->collectionIDs->first().toDouble());
    options.availableCollections = VTPublishMenuController::cachedCollections().value_or(QList<VTShareCollection>());
    // A cached but empty folder list still counts as known and enables the folder control. An
    // empty collection list, by contrast, counts as missing and is fetched again below.
    if (const std::optional<QStringList> folders = VTPublishMenuController::cachedFolderPaths()) {
        options.folderControlAvailable = true;
        options.availableFolderPaths = *folders;
    }
    QPointer<MarkdownDocument> weak(&document);
    if (!options.availableCollections.isEmpty() && options.folderControlAvailable) {
        presentSheet(weak, options, r);
        return;
    }
    // Fetch what is missing, then show the sheet once every fetch has answered.
    auto state = std::make_shared<VTPublishOptions>(options);
    // Holds the number of fetches still to answer, 1 or 2 here because the case with nothing
    // missing has returned above. It gets its full value before either fetch starts, so one that
    // answers at once cannot open the sheet early: with both missing it goes 2, 1, 0 and the sheet
    // opens at 0. It is a plain int, so the completions must run on the same thread.
    auto pending = std::make_shared<int>(0);
    const bool needCollections = options.availableCollections.isEmpty();
    const bool needFolders = !options.folderControlAvailable;
    *pending = int(needCollections) + int(needFolders);
    auto done = [weak, state, pending, r] {
        if (--*pending == 0) presentSheet(weak, *state, r);
    };
    if (needCollections)
        VTPublishMenuController::fetchCollectionsWithCompletion([state, done](QList<VTShareCollection> list) {
            state->availableCollections = list;
            done();
        });
    if (needFolders)
        VTPublishMenuController::fetchFoldersWithCompletion([state, done](std::optional<QStringList> paths) {
            // No folder list leaves the folder control off, and the sheet is still shown. The
            // completion must call done() in this case too, or the count would never reach 0.
            state->folderControlAvailable = paths.has_value();
            state->availableFolderPaths = paths.value_or(QStringList());
            done();
        });
}

// Starts the upload with options already settled. Besides the sheet, the retry and the conflict
// replacement call it directly. The flag goes up before anything else, so the menu and
// publishToVantryShare() refuse another publish from here on.
void performPublishWithOptions(MarkdownDocument& document, const VTPublishOptions& options) {
    setPublishing(document, true);
    VTShareAccount& account = VTShareAccount::sharedAccount();
    auto coordinator = std::make_shared<VTPublishCoordinator>(
        VTShareHTTPAPIClient::create(account), VTPublishRegistry::sharedRegistry(), account,
        std::make_shared<VTDocumentBundleBuilder>(&document), maximumBundleBytes());
    // Empty for a first publish; otherwise it tells the coordinator which published document this
    // one belongs to.
    const QString existing = privateID(document);
    const QUrl url = document.fileURL();
    // Only a local file yields a path. An unsaved document or another kind of URL passes an empty
    // one.
    const QString path = url.isLocalFile() ? QDir::cleanPath(url.toLocalFile()) : QString();
    QPointer<MarkdownDocument> weak(&document);
    coordinator->publish(options, existing, path,
                         [weak, options, coordinator](std::optional<VTPublishRecord> r, VTShareError error) {
                             // Outcomes leave the network callback before any alert runs.
                             QTimer::singleShot(0, QCoreApplication::instance(),
                                                [weak, options, r, error] {
                                                    if (!weak) return;
                                                    // The flag must come down before the result is
                                                    // handled. Handling may start a new publish through
                                                    // Retry or a conflict choice, which raises the flag
                                                    // again; clearing it afterwards would mark that
                                                    // running publish as finished.
                                                    setPublishing(*weak, false);
                                                    handlePublishResult(*weak, r, error, options);
                                                });
                         });
}

// Chooses the follow-up to a finished publish. A record means success and is tested first, so an
// error that comes with it is only shown as a note. Without a record the error decides: a
// conflict, a lost connection to the account, a network failure, or a general message that is also
// logged.
void handlePublishResult(MarkdownDocument& document, const std::optional<VTPublishRecord>& r,
                         const VTShareError& error, const VTPublishOptions& options) {
    QWidget* window = document.windowForSheet();
    if (r) {
        // Saved before the alert runs, so the document is tied to its published copy whichever
        // button is pressed.
        setPrivateID(document, r->privateID);
        // Remembers the folder as the starting point for the next first publish, which
        // presentSheet() reads back. Without the folder control there was no choice to remember.
        if (options.folderControlAvailable) VTPublishMenuController::setLastLibraryPath(options.libraryPath.value_or(QString()));
        const QString link = r->url.isEmpty() ? QString() : r->url.toString(QUrl::FullyEncoded);
        // With both a link and an error, the text is the link, a blank line and the message; with
        // only one of them, that one alone.
        const QString text = error ? (link.isEmpty() ? error.message : link + QStringLiteral("\n\n") + error.message) : link;
        const int button = alert(QStringLiteral("Published to Vantry Share"), text,
                                 {QStringLiteral("Copy Link"), QStringLiteral("Open on Web"), QStringLiteral("Done")})
                               .button;
        if (button == 1000) VTPublishingServices::prompter().copyToPasteboard(link);
        else if (button == 1001 && !r->url.isEmpty()) VTPublishingServices::openWebURL(r->url);
        return;
    }
    if (error.is(kVTShareAPIErrorDomain, 4)) {
        const QString hash = error.userInfo.value(QString::fromLatin1(kVTShareContentHashKey)).toString();
        const QString label = error.userInfo.value(QString::fromLatin1(kVTShareDeviceLabelKey)).toString();
        // Read now and captured by value, so the choice below works on the record as it was when
        // the conflict was reported.
        const std::optional<VTPublishRecord> current = record(document);
        QPointer<MarkdownDocument> weak(&document);
        VTPublishConflictAlert::presentForWindow(window, label, [weak, current, hash, options](int choice) {
            if (!weak) return;
            if (choice == 0) {
                // Choice 0 publishes again over the conflicting copy. The content hash that came
                // with the error is first saved into the record, since the new coordinator works
                // from the same registry; saving it after the call would be too late. Choice 1
                // opens the published page instead, and other choices leave everything as it is.
                if (current) {
                    VTPublishRecord copy = *current;
                    copy.contentHash = hash;
                    VTPublishRegistry::sharedRegistry().saveRecord(copy);
                }
                performPublishWithOptions(*weak, options);
            } else if (choice == 1 && current && !current->url.isEmpty()) {
                VTPublishingServices::openWebURL(current->url);
            }
        });
        return;
    }
    if (error.is(kVTShareAPIErrorDomain, 2) || error.is(kVTShareAPIErrorDomain, 3)) {
        if (alert(QStringLiteral("Reconnect to Vantry Share"),
                  error.message.isEmpty() ? QStringLiteral("Vantry Share needs this computer to reconnect before publishing.")
                                          : error.message,
                  {QStringLiteral("Reconnect…"), QStringLiteral("Cancel")})
                .button == 1000)
            VTPublishMenuController::connectVantryShare();
        return;
    }
    // Retry sends the same options again without showing the sheet. Each further failure comes
    // back here, so the user can retry until it succeeds or cancel.
    if (error.domain == QLatin1String(kVTShareNetworkErrorDomain)) {
        if (alert(QStringLiteral("Couldn't reach Vantry Share"),
                  error.message.isEmpty() ? QStringLiteral("Check your connection and try again.") : error.message,
                  {QStringLiteral("Retry"), QStringLiteral("Cancel")})
                .button == 1000)
            performPublishWithOptions(document, options);
        return;
    }
    DDLogError(QStringLiteral("Vantry Share publish failed: %1").arg(error.message));
    alert(QStringLiteral("Couldn't publish to Vantry Share"),
          error.message.isEmpty() ? QStringLiteral("Vantry couldn't reach Vantry Share.") : error.message,
          {QStringLiteral("OK")});
}

// Shows how a post ended. It takes a record instead of the document, so the result can still be
// shown when the document has closed; then there is only nothing to save it in.
void presentMicroblogResult(const std::optional<VTPublishRecord>& r, const QUrl& postURL, const VTShareError& error) {
    if (error.is(kVTShareAPIErrorDomain, 5)) {
        if (alert(QStringLiteral("Connect Micro.blog"),
                  error.message.isEmpty() ? QStringLiteral("Connect your Micro.blog account in Vantry Share Settings.")
                                          : error.message,
                  {QStringLiteral("Open Settings…"), QStringLiteral("Cancel")})
                .button == 1000)
            VTPublishingServices::openWebURL(VTPublishingServices::serviceWebURL(QStringLiteral("/settings")));
        return;
    }
    if (error) {
        alert(QStringLiteral("Couldn't Post to Micro.blog"),
              error.message.isEmpty() ? QStringLiteral("An unknown error occurred.") : error.message, {QStringLiteral("OK")});
        return;
    }
    // Neither an error nor an address: there is nothing to show or store, so it ends silently.
    if (postURL.isEmpty()) return;
    if (r) {
        // The record is passed as const, so a copy gets the post's address and the time in UTC and
        // replaces the stored one. This happens before the alert, whatever the user then presses.
        VTPublishRecord copy = *r;
        copy.microblogPostURL = postURL;
        copy.microblogPublishedAt = QDateTime::currentDateTimeUtc();
        VTPublishRegistry::sharedRegistry().saveRecord(copy);
    }
    const QString text = postURL.toString(QUrl::FullyEncoded);
    const int button = alert(QStringLiteral("Posted to Micro.blog"), text,
                             {QStringLiteral("Open in Browser"), QStringLiteral("Copy Link"), QStringLiteral("Done")})
                           .button;
    if (button == 1000) VTPublishingServices::openWebURL(postURL);
    else if (button == 1001) VTPublishingServices::prompter().copyToPasteboard(text);
}

// Needs a connected account and then a private ID, checked in that order, before it asks for the
// format.
void postToMicroblog(MarkdownDocument& document) {
    VTShareAccount& account = VTShareAccount::sharedAccount();
    if (!account.isConnected()) {
        askToConnect(QStringLiteral("Vantry needs a Vantry Share account before it can post to Micro.blog."));
        return;
    }
    const QString id = privateID(document);
    if (id.isEmpty()) {
        // Agreeing only starts the publish. The post does not follow by itself; the user has to
        // choose the command again once the document is published.
        if (alert(QStringLiteral("Publish to Vantry Share first"),
                  QStringLiteral("This document must be published to Vantry Share before posting to Micro.blog."),
                  {QStringLiteral("Publish…"), QStringLiteral("Cancel")})
                .button == 1000)
            publishToVantryShare(document);
        return;
    }
    VTPublishAlert a;
    a.message = QStringLiteral("Post to Micro.blog");
    a.informativeText = QStringLiteral("Choose how this document should be posted to your connected Micro.blog account:");
    a.buttons = {QStringLiteral("Post"), QStringLiteral("Cancel")};
    a.popupItems = {QStringLiteral("Full Document"), QStringLiteral("Summary Excerpt with Link")};
    a.window = document.windowForSheet();
    const VTPublishAlertAnswer answer = VTPublishingServices::prompter().runAlert(a);
    if (answer.button != 1000) return;
    // The index follows the order of popupItems: 0 is the full document, and any other value gives
    // the excerpt.
    const QString format = answer.popupIndex == 0 ? QStringLiteral("full") : QStringLiteral("excerpt");
    auto client = VTShareHTTPAPIClient::create(account);
    QPointer<MarkdownDocument> weak(&document);
    // The callback holds the client so that it lives until the answer arrives. The timer's lambda
    // holds it as well, because the client is also the timer's context and the alert would not run
    // if it were destroyed first.
    client->postToMicroblog(id, format, [client, weak](QUrl url, VTShareError error) {
        QTimer::singleShot(0, client.get(), [client, weak, url, error] {
            // The record is looked up when the answer is shown, not when the post was sent, so
            // changes made to it in between are kept.
            presentMicroblogResult(weak ? record(*weak) : std::nullopt, url, error);
        });
    });
}

// Copies the recorded link in its percent-encoded form. With no record or no URL it beeps, which
// also covers calls that did not go through menu validation.
void copyVantryShareLink(MarkdownDocument& document) {
    const std::optional<VTPublishRecord> r = record(document);
    const QString link = r && !r->url.isEmpty() ? r->url.toString(QUrl::FullyEncoded) : QString();
    if (link.isEmpty()) {
        VTPublishingServices::prompter().beep();
        return;
    }
    VTPublishingServices::prompter().copyToPasteboard(link);
}

void openVantryShareURL(MarkdownDocument& document) {
    const std::optional<VTPublishRecord> r = record(document);
    if (!r || r->url.isEmpty()) {
        VTPublishingServices::prompter().beep();
        return;
    }
    VTPublishingServices::openWebURL(r->url);
}

}  // namespace VTDocumentPublishing
