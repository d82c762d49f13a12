// The login link, the account and its keyring storage, the connect command's scheme hand-over
// and the login hand-off.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "PublishingTestSupport.h"
#include "app/publishing/VTPublishMenuController.h"
#include "app/publishing/VTPublishRegistry.h"
#include "platform/services/tests/PrivateSessionBus.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

using pubtest::Environment;

namespace {

// The only server that the links below may name. It is passed to the parser directly, so these
// cases do not depend on the settings.
const QStringList kHosts = {QStringLiteral("api.share.example")};

// Joins the parts as they stand, without encoding or changing case, because the checks look at the
// raw text. The three-argument `arg` fills the places in one pass, so a sequence such as %3A in
// the query is not taken for a place.
QString link(const QString& scheme, const QString& host, const QString& query) {
    return QStringLiteral("%1://%2?%3").arg(scheme, host, query);
}

// A complete query with its address and label percent-encoded, so a successful parse also shows
// that the values are decoded: `My%20Desk` has to come out as "My Desk".
const QString kGoodQuery =
    QStringLiteral("api_token=T&device_key=D&api_base=https%3A%2F%2Fapi.share.example%2Fv1&label=My%20Desk");

}  // namespace

TEST(ShareLoginURL, ChecksInOrderOnTheRawText) {
    // The codes follow the order of the checks: 1 for the wrong kind of link, 2 for a missing
    // item, 3 for an address that is not https, 4 for a host not on the list. The link with only a
    // label lacks three items, and the message names `api_token`, the first one looked for. An
    // empty `device_key` counts as missing.
    struct Case {
        QString url;
        int code;  // 0: valid
        QString message;
    } cases[] = {
        {link("X-VANTRY-3", "login", kGoodQuery), 0, {}},
        {link("x-vantry-3", "Login", kGoodQuery), 1, "Not a Vantry Share login URL."},
        {"x-vantry-3:?api_token=T", 1, "Not a Vantry Share login URL."},
        {link("https", "login", kGoodQuery), 1, "Not a Vantry Share login URL."},
        {link("x-vantry", "login", "api_token=T&device_key=&api_base=https://api.share.example"), 2,
         "Login link is missing device_key."},
        {link("x-vantry", "login", "label=x"), 2, "Login link is missing api_token."},
        {link("x-vantry", "login", "api_token=T&device_key=D&api_base=http://api.share.example"), 3,
         "Login link uses an insecure server address."},
        {link("x-vantry", "login", "api_token=T&device_key=D&api_base=HTTPS://api.share.example"), 3,
         "Login link uses an insecure server address."},
        {link("x-vantry", "login", "api_token=T&device_key=D&api_base=https://evil.test/v1"), 4,
         "Login link points at an unexpected server (evil.test)."},
        {link("x-vantry", "login", "api_token=T&device_key=D&api_base=https://API.share.example/v1"), 4,
         "Login link points at an unexpected server (API.share.example)."},
    };
    for (const Case& c : cases) {
        VTShareError error;
        const auto login = VTShareLoginURL::loginURLFromURL(c.url, kHosts, &error);
        if (c.code == 0) {
            // This stops the test if there is no login, since the lines below dereference it.
            ASSERT_TRUE(login) << c.url.toStdString();
            EXPECT_EQ(login->apiToken, QStringLiteral("T"));
            EXPECT_EQ(login->label, QStringLiteral("My Desk"));
            EXPECT_EQ(login->apiBase.host(), QStringLiteral("api.share.example"));
        } else {
            EXPECT_FALSE(login) << c.url.toStdString();
            EXPECT_EQ(error.domain, QStringLiteral("VTShareLoginURL"));
            EXPECT_EQ(error.code, c.code) << c.url.toStdString();
            EXPECT_EQ(error.message, c.message);
        }
    }
}

TEST(ShareLoginURL, RedactionKeepsOrderAndOtherItems) {
    // Only the values of the token and the device key are replaced. The address is not encoded
    // anew and the items are not sorted, so the logged text can still be compared with the link
    // that came in.
    EXPECT_EQ(VTShareLoginURL::redactedStringForURL(
                  "x-vantry-3://login?label=A&api_token=secret&api_base=https://h/v&device_key=k2"),
              QStringLiteral("x-vantry-3://login?label=A&api_token=REDACTED&api_base=https://h/v&device_key=REDACTED"));
    // Text with nothing to parse gives a fixed replacement, so the result can be logged without a
    // check for an empty string.
    EXPECT_EQ(VTShareLoginURL::redactedStringForURL(QString()), QStringLiteral("x-vantry://login?REDACTED"));
}

TEST(ShareAccount, StoreFailureLeavesNothingAndPostsNothing) {
    Environment env;
    // A labelled login takes four writes, so a failure at the third leaves two items already
    // stored and one still to come.
    env.keyring->failWriteNumber = 3;
    VTShareAccount account(std::make_shared<VTShareKeychainStorage>());
    QSignalSpy changes(&account, &VTShareAccount::accountDidChange);
    VTShareLoginURL login{"T", "D", QUrl("https://api.share.example"), "L"};
    EXPECT_FALSE(account.storeLogin(&login));
    EXPECT_EQ(env.keyring->writeCount, 4);  // the fourth write was still attempted
    // The items written before and after the failure must be removed again. A token without its
    // matching parts would otherwise be found at the next start.
    EXPECT_EQ(env.keyring->itemCount(), 0);
    EXPECT_FALSE(account.isConnected());
    EXPECT_EQ(changes.count(), 0);

    env.keyring->failWriteNumber = 0;
    // Without a label there is nothing to store for it, so three items are expected below, and the
    // account still counts as connected.
    VTShareLoginURL unlabelled{"T", "D", QUrl("https://api.share.example"), QString()};
    EXPECT_TRUE(account.storeLogin(&unlabelled));
    EXPECT_TRUE(account.isConnected());
    EXPECT_EQ(env.keyring->itemCount(), 3);
    // A second account object with its own storage reads the keyring afresh, so the token cannot
    // come from something the first object remembered.
    VTShareAccount reread(std::make_shared<VTShareKeychainStorage>());
    EXPECT_EQ(reread.apiToken(), QStringLiteral("T"));
    account.disconnect();
    account.disconnect();
    // One signal for the successful login and one for each of the two disconnects. Disconnecting
    // an account that is already disconnected is harmless but still tells the listeners.
    EXPECT_EQ(changes.count(), 3);
    EXPECT_EQ(env.keyring->itemCount(), 0);
}

TEST(ShareAccount, AllowedHostsFallBackToTheServiceHost) {
    Environment env;
    auto& d = Environment::defaults();
    // An empty list does not mean that no host is allowed: the service's own host takes its place.
    d.setObject(QVariantList{}, "VTShareAllowedAPIHosts");
    EXPECT_EQ(VTShareAccount::allowedAPIHosts(), QStringList{"share.example"});
    d.setObject(QVariantList{"a.example", "b.example"}, "VTShareAllowedAPIHosts");
    EXPECT_EQ(VTShareAccount::allowedAPIHosts(), (QStringList{"a.example", "b.example"}));
    // One entry of the wrong type makes the whole list invalid. "a.example" is not kept on its
    // own, and the result is the service host again.
    d.setObject(QVariantList{"a.example", 3}, "VTShareAllowedAPIHosts");
    EXPECT_EQ(VTShareAccount::allowedAPIHosts(), QStringList{"share.example"});
}

TEST(ShareLoginURLHandler, DeviceLabelAndConnectURL) {
    Environment env;
    // The label is derived from the computer it runs on, so only its beginning and its greatest
    // length can be checked here.
    EXPECT_LE(VTShareLoginURLHandler::deviceLabel().size(), 60);
    EXPECT_TRUE(VTShareLoginURLHandler::deviceLabel().startsWith("Vantry on "));
    const QUrl url = VTShareLoginURLHandler::connectURL();
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    EXPECT_EQ(url.host(), QStringLiteral("share.example"));
    EXPECT_EQ(url.path(), QStringLiteral("/auth/vantry"));
    // The return address is itself a URL, so its colon and slashes have to be encoded to stay
    // inside the one query item. Blanks must be written as %20 and not as a plus sign.
    EXPECT_TRUE(url.query(QUrl::FullyEncoded).startsWith("return_to=x-vantry-3%3A%2F%2Flogin&label=Vantry%20on%20"));
    Environment::defaults().setObject(QString(), "VTShareServiceHost");
    VTPublishMenuController::connectVantryShare();
    // With the service host emptied there is no page to send the user to. The command shows an
    // alert and opens nothing.
    EXPECT_EQ(env.prompter->messages(), QStringList{"Vantry Share is not set up"});
    EXPECT_TRUE(env.prompter->opened.isEmpty());
}

TEST(ShareLoginURLHandler, SchemeClaimRemembersTheFirstHandlerOnly) {
    Environment env;
    VTPublishMenuController::resetForTesting();
    env.runner->current = "browser.desktop";
    VTPublishMenuController::connectVantryShare();
    // The second call finds the scheme already claimed by the app. If it remembered that as the
    // previous handler, the browser's entry would be lost and restoring would hand the scheme back
    // to the app itself.
    VTPublishMenuController::connectVantryShare();
    EXPECT_EQ(env.runner->current, QStringLiteral("vantry.desktop"));
    VTPublishMenuController::restorePreviousXVantryHandler();
    EXPECT_EQ(env.runner->current, QStringLiteral("browser.desktop"));
    // Each call opens the connect page, also when the scheme was claimed before, so a user who
    // closed the page can ask for it again.
    EXPECT_EQ(env.prompter->opened.size(), 2);

    // Already ours: nothing remembered, nothing given back.
    env.runner->current = "vantry.desktop";
    // Forgets the handler changes recorded so far, so the comparison below sees only those made
    // from here on.
    env.runner->sets.clear();
    VTPublishMenuController::connectVantryShare();
    VTPublishMenuController::restorePreviousXVantryHandler();
    // The claim is made even though the app is already the handler. The single entry shows that
    // restoring changed nothing, as there was no other handler to go back to.
    EXPECT_EQ(env.runner->sets, QStringList{"vantry.desktop"});
    // Not installed: the scheme is left alone.
    env.runner->installed = false;
    env.runner->sets.clear();
    VTPublishMenuController::connectVantryShare();
    EXPECT_TRUE(env.runner->sets.isEmpty());
}

TEST(ShareLoginURLHandler, OnlyARequestedLinkConnects) {
    Environment env;
    VTPublishMenuController::resetForTesting();
    Environment::defaults().setObject(QVariantList{"api.share.example"}, "VTShareAllowedAPIHosts");
    const QString url = link("x-vantry-3", "login", kGoodQuery);

    // The link itself is valid and its host is allowed. It is refused only because the connect
    // command did not run first, so a link opened by some web page cannot connect the computer to
    // another account.
    VTShareLoginURLHandler::handleLoginURL(url);
    EXPECT_EQ(env.prompter->messages(), QStringList{"Couldn't connect to Vantry Share"});
    EXPECT_TRUE(env.prompter->alerts.last().informativeText.contains("not requested"));
    EXPECT_FALSE(VTShareAccount::sharedAccount().isConnected());

    env.prompter->alerts.clear();
    VTPublishMenuController::connectVantryShare();
    // The answer has to be queued before the link is handled, since the question is asked during
    // that call.
    env.prompter->answer(1000);  // Connect
    VTShareLoginURLHandler::handleLoginURL(url);
    EXPECT_EQ(env.prompter->messages(),
              (QStringList{"Connect this computer to Vantry Share?", "Connected to Vantry Share"}));
    EXPECT_TRUE(VTShareAccount::sharedAccount().isConnected());
    EXPECT_EQ(VTShareAccount::sharedAccount().label(), QStringLiteral("My Desk"));

    // The request is used up: the same link again is refused.
    env.prompter->alerts.clear();
    VTShareLoginURLHandler::handleLoginURL(url);
    EXPECT_EQ(env.prompter->messages(), QStringList{"Couldn't connect to Vantry Share"});

    // A keyring that refuses: the save alert, and nothing half-stored.
    env.prompter->alerts.clear();
    env.keyring->failAllWrites = true;
    VTPublishMenuController::connectVantryShare();
    env.prompter->answer(1000);
    VTShareLoginURLHandler::handleLoginURL(url);
    // The account is still connected from the step above, so the question is about replacing it.
    // As the last check shows, a replacement that cannot be saved does not bring the old
    // connection back: the account ends up disconnected.
    EXPECT_EQ(env.prompter->messages(),
              (QStringList{"Replace your Vantry Share connection?", "Couldn't save your Vantry Share credentials"}));
    EXPECT_FALSE(VTShareAccount::sharedAccount().isConnected());
}

// The real keyring: the Secret Service of a gnome-keyring-daemon on a private session bus.
TEST(ShareKeyring, SecretServiceKeepsTheTokenOutOfFiles) {
    // gnome-keyring is installed with the project.
    ASSERT_FALSE(QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty()) << "no gnome-keyring-daemon";
    // Declared before the daemon and the probe, so it is destroyed after them.
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    // libsecret finds the bus through this variable, so it has to be set before the keyring is
    // first used. Otherwise the test would reach the user's own keyring.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    QProcess daemon;
    daemon.setProgram("gnome-keyring-daemon");
    // With `--unlock` the daemon reads the password from its standard input, and with
    // `--foreground` it stays a child of this process, so that `terminate` below reaches it.
    daemon.setArguments({"--unlock", "--components=secrets", "--foreground"});
    daemon.start();
    ASSERT_TRUE(daemon.waitForStarted(5000));
    // The single line end stands for an empty password. Closing the channel then tells the daemon
    // that its input is complete.
    daemon.write("\n");
    daemon.closeWriteChannel();
    // The daemon takes a moment to own its bus name; libsecret is asked only then.
    QDBusConnection probe = QDBusConnection::connectToBus(bus.address(), QStringLiteral("keyring-probe"));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return probe.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value(); },
        testsupport::kEndsWithin));
    // From here on the storage talks to the real service. The swap comes before the accounts are
    // created.
    platform::setSharedKeyring(std::make_shared<platform::SecretServiceKeyring>());
    VTShareAccount account(std::make_shared<VTShareKeychainStorage>());
    VTShareLoginURL login{"tok-SECRET-1", "dev-SECRET-2", QUrl("https://api.share.example/v1"), "Desk"};
    ASSERT_TRUE(account.storeLogin(&login));
    VTShareAccount reread(std::make_shared<VTShareKeychainStorage>());
    EXPECT_EQ(reread.apiToken(), QStringLiteral("tok-SECRET-1"));
    EXPECT_EQ(reread.deviceKey(), QStringLiteral("dev-SECRET-2"));
    // What a session around a login writes: settings, a publish record and the caches.
    platform::UserDefaults::standardUserDefaults().setObject(QStringLiteral("share.example"), "VTShareServiceHost");
    // Settings may still be only in memory. Writing them out now makes sure that the scan below
    // sees them.
    platform::UserDefaults::standardUserDefaults().synchronize();
    VTPublishRecord record;
    record.privateID = "p1";
    record.documentPath = "/home/u/doc.md";
    ASSERT_TRUE(VTPublishRegistry::sharedRegistry().saveRecord(record));
    VTPublishMenuController::saveCachedFoldersToDisk({"Work"});
    // Settings, logs and our JSON files lie under the test's XDG folders; the daemon's own
    // keyring file is encrypted, so no file there holds the token in clear.
    QDirIterator it(QFileInfo(qEnvironmentVariable("XDG_DATA_HOME")).absolutePath(), QDir::Files,
                    QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        QFile f(it.next());
        // `fileName` gives the whole path that the file was opened with, so this matches the
        // folder and not just the last part of the name.
        if (f.fileName().contains("/keyrings/")) continue;  // the keyring's own store
        if (!f.open(QIODevice::ReadOnly)) continue;
        ++files;
        const QByteArray bytes = f.readAll();
        EXPECT_FALSE(bytes.contains("tok-SECRET-1")) << f.fileName().toStdString();
        EXPECT_FALSE(bytes.contains("dev-SECRET-2")) << f.fileName().toStdString();
    }
    // Guards against a scan that proves nothing: with a wrong folder or no readable files, the
    // loop would pass without looking at a single byte.
    EXPECT_GT(files, 0);
    // The second object does the disconnecting and a third one looks, so the items must really be
    // gone from the service.
    reread.disconnect();
    VTShareAccount after(std::make_shared<VTShareKeychainStorage>());
    EXPECT_FALSE(after.isConnected());
    daemon.terminate();
    daemon.waitForFinished(3000);
}
