// Grants for many items stored at once (imports of many files).
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "app/document/VASandboxFileAccess.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"

TEST(SandboxBatchGrants, ManyItemsAreStoredWithTheirLinkForms) {
    // Grants are looked up below by exact path text, so the folder is resolved first; a scratch
    // folder reached through a symlink would otherwise give different keys.
    const QString target = QFileInfo(testsupport::scratchDir("target")).canonicalFilePath();
    const QString file = testsupport::writeFile(target + "/a.css", "a{}");
    const QString link = testsupport::scratchDir("links") + "/styles";
    ASSERT_TRUE(QFile::link(target, link));
    // Items that can't be stored, here a file that was never written and an empty URL, are skipped
    // without failing the rest, so the count is 2.
    const int stored = VASandboxFileAccess::addSecurityBookmarks(
        {QUrl::fromLocalFile(file), QUrl::fromLocalFile(link), QUrl::fromLocalFile(target + "/gone.css"),
         QUrl()});
    EXPECT_EQ(stored, 2);
    const QVariantMap grants =
        platform::UserDefaults::standardUserDefaults().dictionaryForKey("sandboxSecureBookmarks");
    EXPECT_TRUE(grants.contains(file));
    EXPECT_TRUE(grants.contains(link));
    // The folder was not in the batch, yet it has its own key, and that key does not raise the
    // count.
    EXPECT_TRUE(grants.contains(target));
    EXPECT_FALSE(grants.contains(target + "/gone.css"));
    // No file b.css exists; a path below the granted link is answered with the link itself.
    EXPECT_EQ(VASandboxFileAccess::getSecurityBookmarkForPath(link + "/b.css").toLocalFile(), link);
    EXPECT_EQ(VASandboxFileAccess::addSecurityBookmarks({}), 0);
}
