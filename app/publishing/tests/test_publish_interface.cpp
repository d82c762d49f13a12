// The Publish submenu, the publish sheet, the document commands and the published library.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QDeadlineTimer>
#include <QMutex>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

#include <gtest/gtest.h>

#include "FakeShareService.h"
#include "PublishingTestSupport.h"
#include "app/document/MarkdownDocument.h"
#include "app/publishing/VTDocumentPublishing.h"
#include "app/publishing/VTPublishCoordinator.h"
#include "app/publishing/VTPublishMenuController.h"
#include "app/publishing/VTPublishSheetController.h"
#include "app/publishing/VTPublishedLibrary.h"
#include "app/publishing/VTPublishedLibraryWindowController.h"
#include "platform/core/SharedInstance.h"
#include "platform/core/StartupNotices.h"
#include "platform/services/Keyring.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

using fakeshare::Request;
using fakeshare::Response;
using pubtest::Environment;

namespace {

// Turns a menu into comparable text: title, a bar, the vtAction name, then "|>" if the item has a
// submenu; separators become "---". An item with a submenu but no action reads "Publish to
// Collection||>", and one with neither ends in a single bar.
QStringList itemLines(QMenu* menu) {
    QStringList lines;
    for (QAction* a : menu->actions())
        lines << (a->isSeparator() ? QStringLiteral("---")
                                   : a->text() + u'|' + a->property("vtAction").toString() + (a->menu() ? "|>" : ""));
    return lines;
}

VTShareCollection collection(qint64 id, const QString& title, const QString& visibility) {
    VTShareCollection c;
    c.collectionID = id;
    c.title = title;
    c.visibility = visibility;
    return c;
}

// A keyring that answers only when the test lets it (a locked or broken Secret Service): each
// read waits until released, a minute at most, and says on which thread it was asked.
class HeldKeyring : public platform::Keyring {
  public:
    std::optional<QString> read(const QString& service, const QString& account) override {
        QMutexLocker lock(&m_mutex);
        // Counted under the lock and taken back when the read ends, so waiting() == 1 means that
        // one read is being held at this moment.
        ++m_waiting;
        if (QThread::currentThread() == qApp->thread()) m_askedOnMainThread = true;
        const QDeadlineTimer bound(testsupport::kEndsWithinMillis);
        // The loop looks at m_open again after each wake-up, because a wait may end without a
        // release. wait() gives up the mutex while it sleeps, which lets release() and waiting()
        // in, and returns false once the deadline has passed.
        while (!m_open && m_released.wait(&m_mutex, bound)) {
        }
        --m_waiting;
        (void)service;
        // Looked up by account name alone, such as "api_token"; a name that was not released reads
        // as absent.
        return m_values.contains(account) ? std::optional<QString>(m_values.value(account)) : std::nullopt;
    }
    bool write(const QString&, const QString&, const QString&) override { return false; }
    bool remove(const QString&, const QString&) override { return true; }
    void release(QMap<QString, QString> values) {
        QMutexLocker lock(&m_mutex);
        m_values = std::move(values);
        // Stays true from here on, so later reads return at once.
        m_open = true;
        m_released.wakeAll();
    }
    int waiting() {
        QMutexLocker lock(&m_mutex);
        return m_waiting;
    }
    bool askedOnMainThread() {
        QMutexLocker lock(&m_mutex);
        return m_askedOnMainThread;
    }

  private:
    QMutex m_mutex;
    QWaitCondition m_released;
    QMap<QString, QString> m_values;
    bool m_open = false;
    int m_waiting = 0;
    bool m_askedOnMainThread = false;
};

}  // namespace

// The start builds the Publish menu with a keyring that does not answer: the menu is in place
// while the keyring is still asked, never on the main thread; the account items say what is
// known (not connected) and take the credentials once the keyring answers.
TEST(PublishMenu, AKeyringThatDoesNotAnswerHoldsNoWindow) {
    Environment env;
    fakeshare::Service service([](const Request&) { return Response(200, "{\"collections\":[]}"); });
    // The login comes from the keyring here and not from Environment::connect(), so the service's
    // host has to be allowed by hand.
    Environment::defaults().setObject(QVariantList{QStringLiteral("127.0.0.1")}, QStringLiteral("VTShareAllowedAPIHosts"));
    auto keyring = std::make_shared<HeldKeyring>();
    platform::setSharedKeyring(keyring);
    // Runs on an early return from an ASSERT too; a held reader would otherwise sleep until its
    // deadline.
    const auto releaseAtEnd = qScopeGuard([&] { keyring->release({}); });
    // Comes after the held keyring is installed, so that the account made anew asks that one. The
    // account reloaded by Environment had already read the keyring in memory.
    platform::endSharedInstances();  // the account as a new start makes it
    VTPublishMenuController::resetForTesting();
    QMenuBar bar;
    QMenu* file = bar.addMenu(QStringLiteral("File"));
    file->addAction(QStringLiteral("Open…"))->setProperty("vtAction", QStringLiteral("openDocument:"));
    VTPublishMenuController::installIntoMainMenu(&bar);
    // Back from building the menu while the keyring still holds its first read.
    EXPECT_TRUE(testsupport::waitUntil([&] { return keyring->waiting() == 1; }, testsupport::kEndsWithin));
    QMenu* publish = nullptr;
    for (QAction* a : file->actions())
        if (a->text() == u"Publish") publish = a->menu();
    ASSERT_TRUE(publish);
    // Counting the two separators, at 5 and 7, the connect item is the ninth entry.
    QAction* connect = publish->actions().at(8);
    VTPublishMenuController::validateMenuItem(connect);  // waits the short time once
    EXPECT_EQ(connect->text(), QStringLiteral("Connect Account…"));
    // Still exactly one: the first read is held as before, and validating the item put no second
    // one beside it.
    EXPECT_EQ(keyring->waiting(), 1);
    keyring->release({{"api_token", "tok-1"}, {"device_key", "dev-1"}, {"api_base", service.baseURL()},
                      {"label", "Desk"}});
    // The title changes only when the item is validated, so the condition validates it again each
    // time before it compares.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            VTPublishMenuController::validateMenuItem(connect);
            return connect->text() == QStringLiteral("Switch Account (Connected as Desk)…");
        },
        testsupport::kEndsWithin))
        << connect->text().toStdString();
    EXPECT_FALSE(keyring->askedOnMainThread());
    // Waits for the last read to leave the keyring before the local objects go.
    EXPECT_TRUE(testsupport::waitUntil([&] { return keyring->waiting() == 0; }, testsupport::kEndsWithin));
}

TEST(PublishMenu, InstallsTheSubmenuOnceWithItsTenEntries) {
    Environment env;
    VTPublishMenuController::resetForTesting();
    QMenuBar bar;
    QMenu* file = bar.addMenu(QStringLiteral("File"));
    file->addAction(QStringLiteral("Open…"))->setProperty("vtAction", QStringLiteral("openDocument:"));
    VTPublishMenuController::installIntoMainMenu(&bar);
    // The second call has to find the first submenu and leave it alone; publishItems below would
    // otherwise be 2.
    VTPublishMenuController::installIntoMainMenu(&bar);
    int publishItems = 0;
    QMenu* publish = nullptr;
    for (QAction* a : file->actions())
        if (a->text() == u"Publish") {
            ++publishItems;
            publish = a->menu();
        }
    ASSERT_EQ(publishItems, 1);
    ASSERT_TRUE(publish);
    // The extra parentheses keep the preprocessor from splitting the braced list into several
    // macro arguments at its commas.
    EXPECT_EQ(itemLines(publish), (QStringList{
                                      "Publish…|publishToVantryShare:",
                                      "Publish to Collection||>",
                                      "Post to Micro.blog…|postToMicroblog:",
                                      "Copy Share Link|copyVantryShareLink:",
                                      "Open on Web|openVantryShareURL:",
                                      "---",
                                      "Published Documents…|showVantrySharePublishedLibrary:",
                                      "---",
                                      "Connect Account…|connectVantryShare:",
                                      "Disconnect Account…|disconnectVantryShare:",
                                  }));
    // The collections submenu while disconnected, and the account items' titles.
    QMenu* collections = publish->actions().at(1)->menu();
    // The menu is never shown in this test, so the call that fills it is made directly.
    VTPublishMenuController::sharedInstance().menuNeedsUpdate(collections);
    EXPECT_EQ(itemLines(collections), QStringList{"Connect Account to View Collections|"});
    QAction* connect = publish->actions().at(8);
    // An empty label has to leave out the bracketed part of the title altogether, not show
    // "Connected as" with nothing after it.
    Environment::connect(QStringLiteral("https://api.share.example/v1"), QString());
    VTPublishMenuController::validateMenuItem(connect);
    EXPECT_EQ(connect->text(), QStringLiteral("Switch Account…"));
    Environment::connect(QStringLiteral("https://api.share.example/v1"), QStringLiteral("Desk"));
    VTPublishMenuController::validateMenuItem(connect);
    EXPECT_EQ(connect->text(), QStringLiteral("Switch Account (Connected as Desk)…"));
}

// The cached collections, folders and last library path belong to one account. After a change of
// account they must be gone from memory, and the two cache files from disk, or one account's
// folders would be offered to another.
TEST(PublishMenu, CachesFollowTheAccount) {
    Environment env;
    VTPublishMenuController::resetForTesting();
    testsupport::writeFile(VTPublishMenuController::collectionsCacheFilePath(), "[]");
    testsupport::writeFile(VTPublishMenuController::foldersCacheFilePath(), "[]");
    VTPublishMenuController::loadCachedCollectionsFromDisk();
    VTPublishMenuController::loadCachedFoldersFromDisk();
    // The same "[]" is read in two ways: no collections counts as nothing cached, while no folders
    // is a known, empty list. Only a known list can take the folders noted below.
    EXPECT_FALSE(VTPublishMenuController::cachedCollections());
    ASSERT_TRUE(VTPublishMenuController::cachedFolderPaths());
    // Noting a path twice keeps one entry, and a path that begins with a slash is not taken.
    VTPublishMenuController::noteCreatedFolderPath("Work");
    VTPublishMenuController::noteCreatedFolderPath("Work");
    VTPublishMenuController::noteCreatedFolderPath("/bad");
    EXPECT_EQ(*VTPublishMenuController::cachedFolderPaths(), QStringList{"Work"});
    VTPublishMenuController::setLastLibraryPath(QStringLiteral("Work"));
    // Calls the account's change notice directly, so no login or logout is needed.
    VTPublishMenuController::sharedInstance().shareAccountDidChange(&VTShareAccount::sharedAccount());
    EXPECT_FALSE(QFile::exists(VTPublishMenuController::foldersCacheFilePath()));
    EXPECT_FALSE(QFile::exists(VTPublishMenuController::collectionsCacheFilePath()));
    EXPECT_FALSE(VTPublishMenuController::lastLibraryPath());
    EXPECT_FALSE(VTPublishMenuController::cachedFolderPaths());
}

TEST(PublishSheet, PublicCollectionForcesPublicVisibility) {
    Environment env;
    VTPublishOptions options = VTPublishOptions::defaultOptionsWithTitle("Doc", false);
    options.visibility = 0;
    options.availableCollections = {collection(1, "Open", "public"), collection(2, "Mine", "private")};
    options.folderControlAvailable = true;
    options.availableFolderPaths = {"Work/Client", "Home"};
    // Not among the available paths, to show that the document's current folder is still offered
    // and selected.
    options.libraryPath = QStringLiteral("Elsewhere");
    std::optional<VTPublishOptions> chosen;
    bool called = false;
    // Two variables, because chosen alone could not tell a callback that passed no options from
    // one that never ran.
    VTPublishSheetController* sheet = VTPublishSheetController::presentForWindow(nullptr, options, [&](auto o) {
        chosen = o;
        called = true;
    });
    // Folders: the library, the known tree, the unknown current one, then "New Folder…".
    QStringList folders;
    for (int i = 0; i < sheet->folderPopup()->count(); ++i) folders << sheet->folderPopup()->itemText(i);
    // "Work/Client" adds the parent "Work" although it was not listed itself, with "  Client"
    // indented below it. The folders come out sorted, so "Elsewhere" stands before "Home".
    EXPECT_EQ(folders, (QStringList{"Library", "Elsewhere", "Home", "Work", "  Client", "", "New Folder…"}));
    EXPECT_EQ(sheet->folderPopup()->currentText(), QStringLiteral("Elsewhere"));

    // Row 1 is the public collection with ID 1. Setting the index from code does not send
    // QComboBox's activated(), so the test calls the handler itself.
    sheet->collectionPopup()->setCurrentIndex(1);
    sheet->collectionChanged();
    EXPECT_EQ(sheet->visibilityPopup()->currentIndex(), 2);
    EXPECT_EQ(sheet->visibilityPopup()->toolTip(),
              QStringLiteral("Public collections require documents to have Public visibility."));
    sheet->collectionPopup()->setCurrentIndex(0);
    sheet->collectionChanged();
    EXPECT_EQ(sheet->visibilityPopup()->currentIndex(), 0);  // the choice from before
    EXPECT_TRUE(sheet->visibilityPopup()->toolTip().isEmpty());
    // Picked again so that the sheet is finished while the public collection is in force.
    sheet->collectionPopup()->setCurrentIndex(1);
    sheet->collectionChanged();
    sheet->titleField()->setText("Edited");
    sheet->finish(true);
    ASSERT_TRUE(called);
    ASSERT_TRUE(chosen);
    // The options came in with visibility 0; the value forced by the collection is what the sheet
    // hands back.
    EXPECT_EQ(chosen->visibility, 2);
    EXPECT_EQ(chosen->collectionID, 1);
    EXPECT_EQ(chosen->title, QStringLiteral("Edited"));
    EXPECT_EQ(chosen->libraryPath, QStringLiteral("Elsewhere"));
    EXPECT_EQ(options.title, QStringLiteral("Doc"));  // the given options stay as they were
    EXPECT_TRUE(VTPublishSheetController::showingSheets().isEmpty());
}

TEST(PublishSheet, ConflictAlertWording) {
    EXPECT_EQ(VTPublishConflictAlert::messageForDeviceLabel(QString()),
              QStringLiteral("This document was updated from another device. Overwrite with this computer's version?"));
    EXPECT_EQ(VTPublishConflictAlert::choiceForButtonIndex(1), 1);
    EXPECT_EQ(VTPublishConflictAlert::choiceForButtonIndex(2), 2);
    // An index that belongs to no button gives 2, the same as the second button, so an unexpected
    // answer never counts as the first choice.
    EXPECT_EQ(VTPublishConflictAlert::choiceForButtonIndex(99), 2);
}

// Gives each test a saved document called Essay.md, the services in memory and a bundle generator
// that needs no real export. A test adds its own fake service and connects to it, or works without
// a connection.
class DocumentPublishing : public ::testing::Test {
  protected:
    void SetUp() override {
        VTPublishMenuController::resetForTesting();
        path = testsupport::writeFile(testsupport::scratchDir() + "/Essay.md", "# Essay\n");
        document.setFileURL(QUrl::fromLocalFile(path));
        // Stands in for the real export and writes just the four bytes a ZIP file begins with;
        // these tests look at the requests and alerts, not at the bundle.
        VTDocumentBundleBuilder::setGenerator([](MarkdownDocument&, const QString& output, const QString&,
                                                 const VTPublishOptions&, VTShareError*) {
            testsupport::writeFile(output, "PK\x03\x04");
            return true;
        });
        // Collections and folders already known, so the sheet opens at once.
        env.prompter->answers.clear();
    }
    // The generator is static and would otherwise stay in place for tests outside this fixture.
    void TearDown() override { VTDocumentBundleBuilder::setGenerator(nullptr); }

    // The sheet may come up only after the service was asked for collections and folders. If none
    // appears in time the result is null, which is why callers assert on it before use.
    VTPublishSheetController* waitForSheet() {
        testsupport::waitUntil([] { return !VTPublishSheetController::showingSheets().isEmpty(); });
        return VTPublishSheetController::showingSheets().value(0);
    }

    // Declared before the document, so the fake services are in place when the document is made
    // and env is destroyed after it.
    Environment env;
    QString path;
    MarkdownDocument document;
};

TEST_F(DocumentPublishing, PublishThenUpdateTheSameCopy) {
    fakeshare::Service service([](const Request& r) {
        // An empty collection list is a normal answer, while the 404 for folders leaves the sheet
        // without its folder control.
        if (r.path().endsWith("/collections")) return Response{200, "[]"};
        if (r.path().endsWith("/folders")) return Response{404, "{}"};
        return Response{r.method == "POST" ? 201 : 200,
                        R"({"private_id":"doc-1","url":"https://share.example/d/1","title":"Essay","content_hash":"c1"})"};
    });
    Environment::connect(service.baseURL());
    QAction publishItem;
    publishItem.setProperty("vtAction", QStringLiteral("publishToVantryShare:"));
    EXPECT_TRUE(VTDocumentPublishing::validateMenuItem(document, &publishItem));
    EXPECT_EQ(publishItem.text(), QStringLiteral("Publish…"));

    VTDocumentPublishing::publishToVantryShare(document);
    VTPublishSheetController* sheet = waitForSheet();
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->folderPopup());  // no folder list could be fetched
    EXPECT_EQ(sheet->titleField()->text(), QStringLiteral("Essay"));
    // Queued before finish(), since the alert comes up while the event loop runs in the wait
    // below.
    env.prompter->answer(1002);  // "Done" in the success alert
    sheet->finish(true);
    // The service needs the event loop to answer, so right after finish() the publish is certain
    // to be under way. The menu item must be disabled in that time and a second command must do
    // nothing.
    EXPECT_TRUE(VTDocumentPublishing::isPublishing(document));
    EXPECT_FALSE(VTDocumentPublishing::validateMenuItem(document, &publishItem));
    VTDocumentPublishing::publishToVantryShare(document);  // ignored while publishing
    ASSERT_TRUE(testsupport::waitUntil([&] { return env.prompter->messages().contains("Published to Vantry Share"); }));
    EXPECT_EQ(env.prompter->alerts.last().informativeText, QStringLiteral("https://share.example/d/1"));
    EXPECT_EQ(VTDocumentPublishing::privateID(document), QStringLiteral("doc-1"));
    EXPECT_TRUE(VTDocumentPublishing::validateMenuItem(document, &publishItem));
    // Validating also sets the title: now that the document has a private ID, the same action
    // offers an update.
    EXPECT_EQ(publishItem.text(), QStringLiteral("Update Published Document"));
    EXPECT_EQ(VTPublishRegistry::sharedRegistry().recordForPrivateID("doc-1")->documentPath, path);

    // The update carries the stored content hash and sends the reading style "None".
    VTDocumentPublishing::publishToVantryShare(document);
    sheet = waitForSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->readingStylePopup()->currentIndex(), 5);
    env.prompter->answer(1002);
    sheet->finish(true);
    // Waits for the publish to end and not for the message, because the first publish has already
    // put "Published to Vantry Share" in the list and that wait would pass at once.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !VTDocumentPublishing::isPublishing(document); }));
    const Request& update = service.requests().last();
    EXPECT_EQ(update.method, "PATCH");
    EXPECT_EQ(update.headers.value("if-match"), "c1");
    // The first line break ends the part's header, the second is the blank line, and the third
    // follows a value of no length. The field is sent empty, not left out.
    EXPECT_TRUE(update.body.contains("name=\"document[reading_style]\"\r\n\r\n\r\n"));

    QAction copy;
    copy.setProperty("vtAction", QStringLiteral("copyVantryShareLink:"));
    VTDocumentPublishing::perform(document, "copyVantryShareLink:", &copy);
    EXPECT_EQ(env.prompter->copied, QStringList{"https://share.example/d/1"});
}

TEST_F(DocumentPublishing, AStalledServiceOffersRetry) {
    // Shorter than the 2.0 that Environment sets, since this test sits through the timeout twice.
    Environment::defaults().setDouble(0.5, "VTShareRequestTimeout");
    fakeshare::Service service([](const Request&) { return Response{200, {}, {}, true}; });
    Environment::connect(service.baseURL());
    // The first alert is answered with Retry, which sends the request again and runs into the same
    // silence; Cancel on the second ends it.
    env.prompter->answer(1000);  // Retry once
    env.prompter->answer(1001);  // then Cancel
    VTDocumentPublishing::performPublishWithOptions(document, VTPublishOptions::defaultOptionsWithTitle("x", false));
    ASSERT_TRUE(testsupport::waitUntil([&] { return env.prompter->alerts.size() == 2; }));
    for (const VTPublishAlert& a : env.prompter->alerts) {
        EXPECT_EQ(a.message, QStringLiteral("Couldn't reach Vantry Share"));
        EXPECT_EQ(a.buttons, (QStringList{"Retry", "Cancel"}));
    }
    // One request for the publish and one for the retry; a third would mean that Cancel had sent
    // again.
    EXPECT_EQ(service.requests().size(), 2);
    EXPECT_FALSE(VTDocumentPublishing::isPublishing(document));
    // Without a link, copying beeps.
    VTDocumentPublishing::copyVantryShareLink(document);
    EXPECT_EQ(env.prompter->beeps, 1);
}

// What the service says reaches the alert as plain characters: an error text written as
// markup shows as the text it is and holds no link that would open a file or another program.
TEST_F(DocumentPublishing, TheServicesTextIsShownAsPlainText) {
    // Holds a link and bold text, which a label in Qt's automatic text format could take for rich
    // text.
    const QString hostile = QStringLiteral("<a href=\"file:///etc/passwd\">Details</a> <b>now</b>");
    fakeshare::Service service([&](const Request&) {
        return Response{422, QJsonDocument(QJsonObject{{"error", hostile}}).toJson()};
    });
    Environment::connect(service.baseURL());
    // The real prompter, because the labels of an actual message box are what is being tested. The
    // guard below puts the recording one back however the test ends.
    VTPublishingServices::setPrompter(std::make_shared<VTPublishingPrompter>());
    const auto restore = qScopeGuard([&] { VTPublishingServices::setPrompter(env.prompter); });
    // The defaults are the values the checks reject, so an entry that was not filled in fails.
    struct Seen {
        QString text;
        Qt::TextFormat format = Qt::AutoText;
        bool links = true;
    };
    QList<Seen> seen;
    QTimer answer;
    // The modal box runs its own event loop inside the prompter's call, so the test can't go on
    // until the box is closed. A repeating timer still fires in there, reads the labels and
    // presses a button.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Does nothing until the box is on screen, nor after its labels were read, so the button
        // is pressed once.
        if (!box || !box->isVisible() || !seen.isEmpty()) return;
        for (QLabel* label : box->findChildren<QLabel*>())
            if (!label->text().isEmpty()) seen.append({label->text(), label->textFormat(), label->openExternalLinks()});
        // Queued, so the click closes the box only after this timer callback has returned.
        QMetaObject::invokeMethod(box->buttons().value(0), &QAbstractButton::click, Qt::QueuedConnection);
    });
    answer.start(20);
    VTDocumentPublishing::performPublishWithOptions(document, VTPublishOptions::defaultOptionsWithTitle("x", false));
    // Labels are read while the publish still counts as running, so both conditions are needed;
    // the next wait covers the box itself going away.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !seen.isEmpty() && !VTDocumentPublishing::isPublishing(document); }));
    ASSERT_TRUE(testsupport::waitUntil([] { return !QApplication::activeModalWidget(); }));
    bool errorShown = false;
    for (const Seen& label : seen) {
        // The box has several labels and one of them carries the error, so hits are gathered over
        // the loop while the format is checked on each label.
        errorShown |= label.text == QStringLiteral("Vantry Share could not accept this document: ") + hostile;
        EXPECT_EQ(label.format, Qt::PlainText) << label.text.toStdString();
        EXPECT_FALSE(label.links) << label.text.toStdString();
    }
    EXPECT_TRUE(errorShown);
}

// A registry file that cannot be understood (cut short by a crash, say) is kept aside whole
// before the first publish writes a new one, and the user hears where it is.
TEST_F(DocumentPublishing, ADamagedRegistryIsKeptAside) {
    const QString file = QDir(VTPublishingServices::dataFolder()).filePath("share-publishes.json");
    // Ends inside the second entry, so it is not valid JSON although the first entry is complete.
    const QByteArray damaged = R"([{"private_id":"old-1","title":"Kept"},{"private_id":"old-2","ti)";
    testsupport::writeFile(file, damaged);
    // Called to empty the list: notices left by earlier code would otherwise be read along with
    // those of this test.
    platform::takeStartupNotices();
    fakeshare::Service service([](const Request&) {
        return Response{201, R"({"private_id":"doc-1","url":"https://share.example/d/1"})"};
    });
    Environment::connect(service.baseURL());
    env.prompter->answer(1002);
    VTDocumentPublishing::performPublishWithOptions(document, VTPublishOptions::defaultOptionsWithTitle("x", false));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !env.prompter->alerts.isEmpty(); }));
    // The publish raises one alert, the usual success. The damaged file is reported as a startup
    // notice and does not get in the way here.
    EXPECT_EQ(env.prompter->messages().join('|'), QStringLiteral("Published to Vantry Share"));

    const QStringList aside = QDir(QFileInfo(file).path()).entryList({"share-publishes.json.damaged-*"}, QDir::Files);
    // Exactly one copy: a second would mean the file was set aside twice during one publish.
    ASSERT_EQ(aside.size(), 1);
    const QString kept = QFileInfo(file).dir().filePath(aside.first());
    // Byte for byte the same, the broken end included, so whatever can be read from it is still
    // there.
    EXPECT_EQ(testsupport::readFile(kept), damaged);
    EXPECT_TRUE(testsupport::readFile(file).contains("doc-1"));
    QStringList told;
    // Only notices that name the kept file count, which also proves that the user is told its
    // path.
    for (const platform::StartupNotice& notice : platform::takeStartupNotices())
        if (notice.text.contains(kept)) told << notice.title;
    EXPECT_EQ(told, QStringList{"Published Documents List Was Reset"});
}

// A publish that the service took while this computer's list of published documents cannot be
// written (a full disk) says both: the link, and that the record was not kept.
TEST_F(DocumentPublishing, APublishThatCouldNotBeRecordedSaysSo) {
    // A disk of 131,072 bytes takes the place of the data folder and is filled before the publish,
    // so the request succeeds and just the local record can't be written.
    testsupport::SmallDisk disk(VTPublishingServices::dataFolder(), 128 * 1024);
    ASSERT_TRUE(disk.ok()) << qPrintable(disk.failure());
    ASSERT_TRUE(disk.fill(0));
    fakeshare::Service service([](const Request&) {
        return Response{201, R"({"private_id":"doc-1","url":"https://share.example/d/1"})"};
    });
    Environment::connect(service.baseURL());
    env.prompter->answer(1002);
    VTDocumentPublishing::performPublishWithOptions(document, VTPublishOptions::defaultOptionsWithTitle("x", false));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !env.prompter->alerts.isEmpty(); }));
    const VTPublishAlert& shown = env.prompter->alerts.first();
    EXPECT_EQ(shown.message, QStringLiteral("Published to Vantry Share"));
    // The link comes first, with a blank line before the warning, so it can still be used when
    // nothing was stored.
    EXPECT_TRUE(shown.informativeText.startsWith("https://share.example/d/1\n\n")) << shown.informativeText.toStdString();
    EXPECT_TRUE(shown.informativeText.contains("Vantry could not add it to this computer's list of published documents"))
        << shown.informativeText.toStdString();
    // The failed write must not leave part of a list behind, which the next start would have to
    // treat as damaged.
    EXPECT_TRUE(testsupport::readFile(QDir(VTPublishingServices::dataFolder()).filePath("share-publishes.json")).isEmpty());
}

TEST_F(DocumentPublishing, NotConnectedAsksToConnectFirst) {
    VTShareAccount::sharedAccount().disconnect();
    // Answers the question without connecting; no sheet may open after it.
    env.prompter->answer(1001);
    VTDocumentPublishing::publishToVantryShare(document);
    EXPECT_EQ(env.prompter->messages(), QStringList{"Connect to Vantry Share first"});
    EXPECT_TRUE(VTPublishSheetController::showingSheets().isEmpty());
    // 50 × 1048576, the default limit. A stored limit of -1 makes no sense and gives the same
    // default.
    EXPECT_EQ(VTDocumentPublishing::maximumBundleBytes(), 52428800);
    Environment::defaults().setInteger(-1, "VTShareMaximumBundleBytes");
    EXPECT_EQ(VTDocumentPublishing::maximumBundleBytes(), 52428800);
}

namespace {

// A service that answers listings from a script.
class ScriptedClient : public VTSharePublishing {
  public:
    void createDocument(const QString&, const VTPublishOptions&, RecordCompletion) override {}
    void updateDocument(const QString&, const QString&, const VTPublishOptions&, const QString&, RecordCompletion) override {}
    // Calls back before it returns, so with this client a reload is finished on the next line and
    // the test needs no waiting.
    void listDocuments(RecordsCompletion completion) override { completion(records, error); }
    void listCollections(CollectionsCompletion) override {}
    void listFolders(FoldersCompletion) override {}
    void createFolder(const QString&, PathCompletion) override {}
    void postToMicroblog(const QString&, const QString&, URLCompletion) override {}
    // Left empty together with an error this is a failed listing; an empty list inside it would be
    // a library without documents.
    std::optional<QList<VTPublishRecord>> records;
    VTShareError error;
};

}  // namespace

// Takes one controller through its states in order: failure with nothing known, a good listing,
// failure with a list to fall back on, and rejected credentials. Each step builds on what the one
// before left in the controller and the snapshot.
TEST(PublishedLibrary, BannersSnapshotAndLocalFiles) {
    Environment env;
    Environment::connect(QStringLiteral("https://api.share.example/v1"));
    auto client = std::make_shared<ScriptedClient>();
    VTPublishedLibrarySnapshot snapshot(testsupport::scratchDir() + "/snap.json");
    VTPublishRegistry registry(testsupport::scratchDir() + "/reg.json");
    VTPublishedLibraryController controller(client, VTShareAccount::sharedAccount(), snapshot, registry);

    client->error = VTShareError{kVTShareNetworkErrorDomain, 99, "down", {}};
    controller.reloadWithCompletion(nullptr);
    // Nothing has been loaded or stored yet, so there is no older list to show.
    EXPECT_EQ(controller.bannerKind(), VTBannerLoadFailed);

    VTPublishRecord local;
    local.privateID = "p1";
    // The path is known to this computer's registry alone; the record from the service has none.
    local.documentPath = "/home/u/Essay.md";
    registry.saveRecord(local);
    VTPublishRecord remote;
    remote.privateID = "p1";
    remote.title = "Essay";
    VTPublishRecord nameless;  // dropped from the snapshot
    client->records = QList<VTPublishRecord>{remote, nameless};
    client->error = {};
    // A query of blanks counts as no query and loads the full list.
    controller.searchWithQuery("  ", nullptr);
    EXPECT_EQ(controller.bannerKind(), VTBannerNone);
    ASSERT_EQ(controller.rows().size(), 1);
    // Joins both sources: the file name Essay.md comes from the local record with the same private
    // ID, the rest from the listing. The snapshot must not take the path over.
    EXPECT_EQ(controller.rows()[0].detail, QStringLiteral("Unlisted · Essay.md · Never"));
    EXPECT_FALSE(testsupport::readFile(snapshot.filePath()).contains("document_path"));

    client->error = VTShareError{kVTShareNetworkErrorDomain, 99, "down", {}};
    controller.reloadWithCompletion(nullptr);
    // The same error as at the start, but with a list now known, so the banner differs and the row
    // stays.
    EXPECT_EQ(controller.bannerKind(), VTBannerRefreshFailed);
    EXPECT_EQ(controller.rows().size(), 1);

    // Code 2 means rejected credentials, which disconnects the shared account as well as changing
    // the banner.
    client->error = VTShareAPIError(2, "rejected");
    controller.reloadWithCompletion(nullptr);
    EXPECT_EQ(controller.bannerKind(), VTBannerDisconnected);
    EXPECT_FALSE(VTShareAccount::sharedAccount().isConnected());

    VTPublishRecord empty;
    EXPECT_EQ(VTPublishedLibraryRow::rowsForRecords({empty})[0].detail, QStringLiteral("Unlisted · No local file · Never"));
}

TEST(PublishedLibrary, WindowShowsTheDisconnectedBanner) {
    Environment env;
    VTShareAccount::sharedAccount().disconnect();
    VTPublishedLibraryWindowController& window = VTPublishedLibraryWindowController::showLibraryWindow();
    EXPECT_EQ(window.window()->windowTitle(), QStringLiteral("Published Documents"));
    EXPECT_FALSE(window.bannerView()->isHidden());
    EXPECT_EQ(window.bannerLabel()->text(), QStringLiteral("Vantry Share disconnected"));
    EXPECT_EQ(window.bannerButton()->text(), QStringLiteral("Reconnect…"));
    EXPECT_EQ(window.contextMenu()->actions().size(), 7);
    // The window is handed out by reference but lives on the heap; deleting it keeps its state out
    // of the next test.
    delete &window;
}

TEST(PublishedLibrary, TypingQuicklySendsOneSearch) {
    Environment env;
    fakeshare::Service service([](const Request&) { return Response{200, R"([{"private_id":"p","title":"Found"}])"}; });
    Environment::connect(service.baseURL());
    VTPublishedLibraryWindowController& window = VTPublishedLibraryWindowController::showLibraryWindow();
    // The window's first listing has to be over, or its loading state would be mixed up with that
    // of the search.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !VTPublishedLibraryController::sharedController().isLoading(); }));
    // The event loop does not run between the three changes, so the search delay can't run out
    // before the last text is in.
    for (const char* text : {"a", "ab", "abc"}) {
        window.searchField()->setText(QString::fromLatin1(text));
        window.searchFieldDidChange();
    }
    EXPECT_TRUE(window.searchPending());
    // Both parts are needed: once the delay is over nothing is pending any more, but the answer
    // may still be on its way.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !window.searchPending() && !VTPublishedLibraryController::sharedController().isLoading(); }));
    int searches = 0;
    // Adds 1 for each query that begins with "q=", which leaves the window's opening listing out
    // of the count.
    for (const Request& r : service.requests()) searches += r.query().startsWith("q=");
    EXPECT_EQ(searches, 1);
    EXPECT_EQ(service.requests().last().query(), "q=abc&limit=50&page=1");
    ASSERT_EQ(window.rows().size(), 1);
    EXPECT_EQ(window.rows()[0].title, QStringLiteral("Found"));
    EXPECT_TRUE(window.bannerView()->isHidden());
    delete &window;
}

// Importing a copy from the library window: the TextPack is taken only when it came whole and
// is one. A copy cut short by a dropped connection, a page that is no TextPack, or a copy past the
// bound of a bundle this computer may publish, is an error the user sees; the file already at
// the chosen place stays, and nothing is linked or opened. A copy as large as such a bundle
// (past the bound of the service's other answers) comes back whole.
TEST(PublishedLibrary, ImportTakesOnlyAWholeTextPack) {
    Environment env;
    // A limit of 24 MB puts the 26 MB answer below over it and the 20 MB one under it.
    Environment::defaults().setInteger(24 * 1024 * 1024, "VTShareMaximumBundleBytes");
    const QByteArray pack = "PK\x03\x04" + QByteArray(4000, 'z');
    // Swapped between imports while the service keeps running. It must be set before the first
    // import, since calling an empty std::function throws.
    std::function<Response()> textPack;
    fakeshare::Service service([&](const Request& r) {
        if (r.path().endsWith("/documents/p-9/textpack")) return textPack();
        return Response{200, R"([{"private_id":"p-9","title":"Essay"}])"};
    });
    Environment::connect(service.baseURL());
    // The target exists beforehand with known content, so a refused import that had written to it
    // would show.
    const QString target = testsupport::writeFile(testsupport::scratchDir() + "/Essay.textpack", "kept");
    env.prompter->savePanelAnswer = target;
    VTPublishedLibraryWindowController& window = VTPublishedLibraryWindowController::showLibraryWindow();
    // Closes the window on an early return too, before the service and the environment it uses are
    // destroyed.
    const auto closeWindow = qScopeGuard([&] { delete &window; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return window.rows().size() == 1; }));
    window.tableView()->setCurrentRow(0);

    // In order: 100 of 4004 announced bytes, a complete page that does not begin like a ZIP file,
    // and a proper beginning in an answer that is too large.
    const std::function<Response()> refused[] = {
        [&] { return Response::cutShort(200, pack, 100); },
        [] { return Response{200, "<html><body>Sign in to the network</body></html>"}; },
        [] { return Response{200, "PK\x03\x04" + QByteArray(26 * 1024 * 1024, 'z')}; },
    };
    for (const auto& answer : refused) {
        textPack = answer;
        env.prompter->alerts.clear();
        window.importSelectedDocument();
        // Waits for either outcome, so an answer taken by mistake fails the checks below at once
        // and not by a timeout.
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return !env.prompter->alerts.isEmpty() || !env.prompter->openedDocuments.isEmpty(); }));
        EXPECT_EQ(env.prompter->messages().join('|'), QStringLiteral("Couldn't import document"));
        EXPECT_EQ(testsupport::readFile(target), "kept");
        EXPECT_TRUE(env.prompter->openedDocuments.isEmpty());
        // value_or() lets this hold both when there is no record at all and when there is one
        // without a path.
        EXPECT_FALSE(VTPublishRegistry::sharedRegistry().recordForPrivateID("p-9").value_or(VTPublishRecord()).documentPath);
    }

    textPack = [&] { return Response{200, pack}; };
    env.prompter->alerts.clear();
    window.importSelectedDocument();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !env.prompter->openedDocuments.isEmpty(); }));
    EXPECT_TRUE(env.prompter->alerts.isEmpty());
    EXPECT_EQ(env.prompter->openedDocuments, QStringList{target});
    // Only now is the old content "kept" replaced, with the whole answer.
    EXPECT_EQ(testsupport::readFile(target), pack);
    EXPECT_EQ(VTPublishRegistry::sharedRegistry().recordForPrivateID("p-9")->documentPath, target);

    const QByteArray large = "PK\x03\x04" + QByteArray(20 * 1024 * 1024, 'z');
    textPack = [&] { return Response{200, large}; };
    env.prompter->openedDocuments.clear();
    window.tableView()->setCurrentRow(0);  // the link's refresh of the rows left none chosen
    window.importSelectedDocument();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return !env.prompter->alerts.isEmpty() || !env.prompter->openedDocuments.isEmpty(); }));
    // Prints the alert's message if there was one, since the wait above also ends on a refusal.
    EXPECT_TRUE(env.prompter->alerts.isEmpty()) << env.prompter->messages().join('|').toStdString();
    EXPECT_EQ(env.prompter->openedDocuments, QStringList{target});
    EXPECT_EQ(testsupport::readFile(target), large);
}

// A listing whose connection drops in the middle of its answer is a failed refresh: the window
// keeps the last known list and says so, rather than showing (and storing) an empty library.
TEST(PublishedLibrary, AListingCutShortKeepsTheLastKnownList) {
    Environment env;
    // Cut at 40 of its 67 bytes, this holds the whole first entry, which ends at byte 33, and a
    // broken second one. Showing just the first document would be as wrong as showing none.
    const QByteArray page = R"([{"private_id":"a","title":"One"},{"private_id":"b","title":"Two"}])";
    bool cut = false;
    fakeshare::Service service([&](const Request&) { return cut ? Response::cutShort(200, page, 40) : Response{200, page}; });
    Environment::connect(service.baseURL());
    VTPublishedLibraryWindowController& window = VTPublishedLibraryWindowController::showLibraryWindow();
    const auto closeWindow = qScopeGuard([&] { delete &window; });
    VTPublishedLibraryController& controller = VTPublishedLibraryController::sharedController();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !controller.isLoading() && window.rows().size() == 2; }));
    // Read after the good listing and compared at the end, to show that the failed refresh did not
    // write to the stored list.
    const QByteArray snapshot = testsupport::readFile(VTPublishedLibrarySnapshot::sharedSnapshot().filePath());

    cut = true;
    window.reloadLibrary();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !controller.isLoading(); }));
    // Refresh failed, not load failed, because two rows are already known.
    EXPECT_EQ(controller.bannerKind(), VTBannerRefreshFailed);
    EXPECT_EQ(window.bannerLabel()->text(), QStringLiteral("Couldn't refresh — showing last known list"));
    EXPECT_EQ(window.rows().size(), 2);
    EXPECT_EQ(testsupport::readFile(VTPublishedLibrarySnapshot::sharedSnapshot().filePath()), snapshot);
}

// An import whose copy arrived while this computer's list of published documents cannot be
// written (a full disk): the copy opens, and the user hears that the library will not know it.
TEST(PublishedLibrary, AnImportThatCouldNotBeLinkedSaysSo) {
    Environment env;
    const QByteArray pack = "PK\x03\x04" + QByteArray(400, 'z');
    fakeshare::Service service([&](const Request& r) {
        if (r.path().endsWith("/textpack")) return Response{200, pack};
        return Response{200, R"([{"private_id":"p-9","title":"Essay"}])"};
    });
    Environment::connect(service.baseURL());
    // Lies in the scratch folder and not in the data folder, so the copy itself can be saved
    // although the list can't.
    env.prompter->savePanelAnswer = testsupport::scratchDir() + "/Essay.textpack";
    VTPublishedLibraryWindowController& window = VTPublishedLibraryWindowController::showLibraryWindow();
    const auto closeWindow = qScopeGuard([&] { delete &window; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return window.rows().size() == 1; }));
    window.tableView()->setCurrentRow(0);
    // Set up only after the listing has come and a row is chosen, so the full disk affects the
    // import and nothing before it.
    testsupport::SmallDisk disk(VTPublishingServices::dataFolder(), 128 * 1024);
    ASSERT_TRUE(disk.ok()) << qPrintable(disk.failure());
    ASSERT_TRUE(disk.fill(0));

    window.importSelectedDocument();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !env.prompter->openedDocuments.isEmpty(); }));
    EXPECT_EQ(testsupport::readFile(env.prompter->savePanelAnswer), pack);
    // A message of its own: the import did not fail, and the text names the saved file so the user
    // can find it without the library.
    EXPECT_EQ(env.prompter->messages().join('|'), QStringLiteral("Imported, but not linked"));
    EXPECT_TRUE(env.prompter->alerts.value(0).informativeText.contains(env.prompter->savePanelAnswer));
}
