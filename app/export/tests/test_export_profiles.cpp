/*
 * Runs the shared profile store against user defaults and its plist on disk, checking return
 * values, errors, notifications and the file read back. Preferences enter a profile when it is
 * created, saved, or auto-saved after a defaults change, and come back out when it is loaded or
 * activated. Several tests create "Work" and expect success although a duplicate name is refused,
 * so they must not share state.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>

#include "app/export/ExportProfileManager.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/PropertyList.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::defaults;

// The observers capture this, so a log must stay at the address where it was built until its
// destructor has removed them.
struct NotificationLog {
    QList<platform::Notification> seen;
    QList<platform::NotificationCenter::Token> tokens;
    NotificationLog() {
        for (const char* name : {ExportProfileManager::kDidChangeNotification,
                                 ExportProfileManager::kDidSaveNotification})
            tokens << platform::NotificationCenter::defaultCenter().addObserver(
                QString::fromLatin1(name), [this](const platform::Notification& n) { seen << n; });
    }
    ~NotificationLog() {
        for (auto token : tokens) platform::NotificationCenter::defaultCenter().removeObserver(token);
    }
    int count(const char* name) const {
        int n = 0;
        for (const auto& item : seen) n += item.name == QLatin1String(name);
        return n;
    }
};

// Reads the plist from disk on each call, so checks see what was saved rather than the store's
// memory. The result is dereferenced unchecked: the file must parse by then.
QVariantMap fileRoot() {
    return platform::PropertyList::readFile(ExportProfileManager::profilesFilePath()).value->toMap();
}

}  // namespace

TEST(ExportProfiles, FirstStartWritesDefaultAndPostsOnce) {
    // Has to precede the first sharedManager() call, because the Default profile written there
    // takes its A4 and 60 from these values.
    defaults().registerDefaults({{"printPageSize", "A4"}, {"wrapMarkdownWidth", 60}, {"syntaxLineNumbers", false}});
    // The log must be listening before the store is first reached, or the one change notification
    // posted during start-up would be missed.
    NotificationLog log;
    auto& store = ExportProfileManager::sharedManager();
    EXPECT_EQ(log.count(ExportProfileManager::kDidChangeNotification), 1);
    EXPECT_EQ(log.count(ExportProfileManager::kDidSaveNotification), 0);
    EXPECT_EQ(ExportProfileManager::exportPreferenceKeys().size(), 82);
    EXPECT_EQ(ExportProfileManager::defaultSnapshotKeys().size(), 15);
    EXPECT_TRUE(ExportProfileManager::profilesFilePath().endsWith("/Vantry/ExportProfiles.plist"));
    const QVariantMap root = fileRoot();
    EXPECT_EQ(root.keys(), QStringList({"currentProfile", "profiles"}));
    EXPECT_EQ(root.value("currentProfile").toString(), "Default");
    const QVariantMap profiles = root.value("profiles").toMap();
    EXPECT_EQ(profiles.keys(), QStringList({"Default"}));
    const QVariantMap def = profiles.value("Default").toMap();
    EXPECT_EQ(def.value("printPageSize").toString(), "A4");
    EXPECT_EQ(def.value("wrapMarkdownWidth").toInt(), 60);
    EXPECT_TRUE(def.contains("syntaxLineNumbers"));  // a Default-snapshot key
    EXPECT_EQ(store.currentProfileName(), "Default");
}

TEST(ExportProfiles, OperationCodesAndMessages) {
    auto& store = ExportProfileManager::sharedManager();
    struct Row {
        std::function<bool(VTError*)> call;
        int code;
        const char* message;
    };
    ASSERT_TRUE(store.createProfileWithName("Work"));
    // Names clash regardless of case, and the message repeats the caller's spelling: "DEFAULT"
    // collides with the stored Default but is reported as typed. Changing just the case of a
    // profile's own name counts as a clash too. Load and activate share code 8.
    const Row rows[] = {
        {[&](VTError* e) { return store.createProfileWithName("", e); }, 1, "Profile name cannot be empty"},
        {[&](VTError* e) { return store.createProfileWithName("default", e); }, 2, "Profile 'default' already exists"},
        {[&](VTError* e) { return store.deleteProfileWithName("Nope", e); }, 3, "Profile 'Nope' does not exist"},
        {[&](VTError* e) { return store.deleteProfileWithName("Default", e); }, 4, "Cannot delete the default profile"},
        {[&](VTError* e) { return store.renameProfile("Nope", "X", e); }, 5, "Profile 'Nope' does not exist"},
        {[&](VTError* e) { return store.renameProfile("Work", "work", e); }, 6, "Profile 'work' already exists"},
        {[&](VTError* e) { return store.saveCurrentPreferencesToProfile("Nope", e); }, 7, "Profile 'Nope' does not exist"},
        {[&](VTError* e) { return store.loadProfile("Nope", e); }, 8, "Profile 'Nope' does not exist"},
        {[&](VTError* e) { return store.activateProfileWithName("Nope", e); }, 8, "Profile 'Nope' does not exist"},
        {[&](VTError* e) { return store.duplicateProfile("Nope", "X", e); }, 9, "Source profile 'Nope' does not exist"},
        {[&](VTError* e) { return store.duplicateProfile("Work", "DEFAULT", e); }, 10, "Profile 'DEFAULT' already exists"},
    };
    for (const Row& row : rows) {
        VTError error;
        EXPECT_FALSE(row.call(&error)) << row.message;
        EXPECT_EQ(error.domain, "ExportProfileManagerErrorDomain");
        EXPECT_EQ(error.code, row.code) << row.message;
        EXPECT_EQ(error.message, row.message);
    }
}

TEST(ExportProfiles, NamesResolveToTheStoredSpelling) {
    auto& store = ExportProfileManager::sharedManager();
    defaults().setObject("Letter", "printPageSize");
    ASSERT_TRUE(store.createProfileWithName("Work"));
    store.setDescriptionForProfile("for work", "WORK");
    EXPECT_EQ(store.descriptionForProfile("work"), "for work");
    // Default is still current here. Had creating Work made it current, auto-save would have put
    // A5 into it and the load below could not bring Letter back.
    defaults().setObject("A5", "printPageSize");
    ASSERT_TRUE(store.loadProfile("work"));
    EXPECT_EQ(store.currentProfileName(), "Work");
    EXPECT_EQ(defaults().stringForKey("printPageSize"), "Letter");
    // Saving keeps the description.
    ASSERT_TRUE(store.saveCurrentPreferencesToProfile("wOrK"));
    EXPECT_EQ(store.descriptionForProfile("Work"), "for work");
    // Work is current at this point, so deleting it must fall back to Default both in memory and
    // in the file.
    ASSERT_TRUE(store.deleteProfileWithName("work"));
    EXPECT_EQ(store.currentProfileName(), "Default");
    EXPECT_EQ(fileRoot().value("currentProfile").toString(), "Default");
}

TEST(ExportProfiles, AutoSaveFollowsChangesButNotApplying) {
    auto& store = ExportProfileManager::sharedManager();
    ASSERT_TRUE(store.createProfileWithName("Work"));
    ASSERT_TRUE(store.loadProfile("Work"));
    // Starts after the load so that the two notifications counted below come from the single
    // change to Legal.
    NotificationLog log;
    defaults().setObject("Legal", "printPageSize");
    EXPECT_EQ(store.preferencesForProfile("Work").value("printPageSize").toString(), "Legal");
    // Stops on a wrong count, since the lines below index seen[0] and seen[1]. Nothing waits after
    // the setter, so saving and posting must finish before setObject returns.
    ASSERT_EQ(log.seen.size(), 2);
    EXPECT_EQ(log.seen[0].name, "ExportProfileDidChange");
    EXPECT_EQ(log.seen[1].name, "ExportProfileDidSave");
    EXPECT_EQ(log.seen[1].userInfo.value("profileName").toString(), "Work");

    // A key that is not an export key saves nothing when the export values still match.
    log.seen.clear();
    defaults().setBool(true, "someUnrelatedKey");
    EXPECT_TRUE(log.seen.isEmpty());

    // Loading another profile writes many keys; none of them is saved back into anything.
    defaults().setObject("A3", "printPageSize");  // saved into Work
    log.seen.clear();
    ASSERT_TRUE(store.loadProfile("Default"));
    EXPECT_TRUE(log.seen.isEmpty());
    // If applying Default were auto-saved while Work was still current, Work would now hold
    // Default's page size instead of A3.
    EXPECT_EQ(store.preferencesForProfile("Work").value("printPageSize").toString(), "A3");

    // Activating applies the profile, so the next unrelated change saves nothing stale.
    ASSERT_TRUE(store.activateProfileWithName("work"));
    EXPECT_EQ(defaults().stringForKey("printPageSize"), "A3");
    defaults().setBool(false, "someUnrelatedKey");
    EXPECT_EQ(store.preferencesForProfile("Work").value("printPageSize").toString(), "A3");
    EXPECT_FALSE(store.hasUnsavedChangesForCurrentProfile());
}

TEST(ExportProfiles, ValuesAreNormalisedAndAbsentKeysRemoved) {
    // An opaque colour gives six digits; a translucent one gets its alpha appended last, so alpha
    // 128 (0x80) ends the string in 80. Qt's HexArgb form would put it first.
    EXPECT_EQ(ExportProfileManager::userDefaultsSafeValueFromProfileValue(QColor(Qt::black)).toString(), "#000000");
    EXPECT_EQ(ExportProfileManager::userDefaultsSafeValueFromProfileValue(QColor(255, 0, 0, 128)).toString(),
              "#FF000080");
    const QByteArray archive("bplist00\xd4\x01\x02X$versionX$objectsY$archiverT$top_\x10\x0fNSKeyedArchiver");
    // Both the archived blob and the null value are dropped, key included, while the string and
    // the list stay.
    const QVariantMap normalized = ExportProfileManager::normalizedPreferencesDictionary(
        {{"headerFooterFontColor", archive}, {"pdfAuthor", QVariant()}, {"epubAuthor", "Me"},
         {"list", QVariantList{1, "two"}}});
    EXPECT_EQ(normalized.keys(), QStringList({"epubAuthor", "list"}));

    auto& store = ExportProfileManager::sharedManager();
    // Gives pdfAuthor a value first, so its absence from the applied map has something to remove:
    // applying replaces the export keys rather than merging into them.
    defaults().setObject("Somebody", "pdfAuthor");
    store.applyPreferences({{"printPageSize", "B5"}, {"notAnExportKey", true}});
    EXPECT_TRUE(defaults().objectForKey("pdfAuthor").isNull());
    EXPECT_EQ(defaults().stringForKey("printPageSize"), "B5");
    EXPECT_TRUE(defaults().objectForKey("notAnExportKey").isNull());
}

TEST(ExportProfiles, DamagedFileIsMovedAsideAndUnknownCurrentRebuildsDefault) {
    const QString path = ExportProfileManager::profilesFilePath();
    // Cut off before the dict and plist are closed, so it cannot parse. It must be in place before
    // the first sharedManager() call, which is when the store loads the file.
    testsupport::writeFile(path, "<?xml version=\"1.0\"?><plist><dict><key>profiles</key>");
    auto& store = ExportProfileManager::sharedManager();
    EXPECT_EQ(store.profileNames(), QStringList({"Default"}));
    const QStringList aside = QDir(QFileInfo(path).path()).entryList({"ExportProfiles.plist.damaged-*"});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(testsupport::readFile(QFileInfo(path).path() + "/" + aside[0]),
              "<?xml version=\"1.0\"?><plist><dict><key>profiles</key>");
    EXPECT_EQ(fileRoot().value("currentProfile").toString(), "Default");
}
