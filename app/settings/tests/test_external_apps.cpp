/*
 * Checks how outside applications are found, offered in the picker menu, stored as preferences and
 * cleared. The cases write small desktop entries into a private data folder, then call the
 * installed-apps lookup, the picker or the bridge and compare the menu text or the stored
 * defaults. Apps has to be constructed first in a case, because it redirects the search folders
 * that the later calls depend on.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QWidgetAction>

#include "app/settings/AppPrefsWindowController.h"
#include "app/settings/VTInstalledApps.h"
#include "app/settings/VTSettingsPreferencesBridge.h"
#include "app/settings/tests/SettingsTestSupport.h"
#include "platform/core/UserDefaults.h"

namespace {

platform::UserDefaults& d() {
    return platform::UserDefaults::standardUserDefaults();
}

// Desktop entries in this test's own data folder (XDG_DATA_HOME, fresh for every case); the
// system's folders are replaced by an empty one.
struct Apps {
    // Stays empty for the whole case and is removed with the struct, so an Apps object must
    // outlive the lookups made in its test.
    QTemporaryDir system;
    QString folder = qEnvironmentVariable("XDG_DATA_HOME") + "/applications";
    Apps() {
        QDir().mkpath(folder);
        // Hides the applications installed on the machine, which would otherwise appear in the
        // expected lists.
        qputenv("XDG_DATA_DIRS", system.path().toUtf8());
    }
    // Returns the full path of the entry, which is also the value the lookup lists and the
    // preferences store for that application.
    QString add(const QString& id, const QString& body) {
        const QString path = folder + "/" + id;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(("[Desktop Entry]\n" + body).toUtf8());
        return path;
    }
    QString addApp(const QString& id, const QString& name, const QString& types) {
        // The semicolon closes the type list, so several types can be passed as "a/b;c/d".
        return add(id, "Type=Application\nName=" + name + "\nExec=true %F\nMimeType=" + types + ";\n");
    }
};

// The menu's items as text: "[x]" for the check box, "-" for separators.
QStringList shape(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) {
        // Tested first because the check box is a widget action and would otherwise be listed by
        // its text.
        if (qobject_cast<QWidgetAction*>(a))
            out << "[x]";
        else if (a->isSeparator())
            out << "-";
        else
            out << a->text();
    }
    return out;
}

}  // namespace

TEST(ExternalApps, MenusWithNoCandidateInstalled) {
    Apps apps;
    VTExternalAppPickerController picker;
    // Role 0 offers the built-in editor even with nothing installed; role 1 below has only the
    // check box and the "Other" item. The same picker serves both, so buildMenu has to read the
    // role anew on each call.
    EXPECT_EQ(shape(picker.buildMenu()), QStringList({"[x]", "-", "Zadavedu Vodidu", "-", "Other\u2026"}));
    picker.role = 1;
    EXPECT_EQ(shape(picker.buildMenu()), QStringList({"[x]", "-", "Other\u2026"}));
    EXPECT_TRUE(picker.alwaysUseSelected && picker.alwaysUseInitialized);
}

TEST(ExternalApps, CandidatesAreDesktopEntriesOfTheRolesTypes) {
    Apps apps;
    const QString md = apps.addApp("fake-md.desktop", "Fake Markdown", "text/markdown");
    const QString plain = apps.addApp("fake-plain.desktop", "Plain Editor", "text/plain");
    // This entry has no Exec line, the next is marked hidden and the third has no valid group. The
    // expected lists below leave out all three, although two of them declare a matching type.
    apps.add("broken.desktop", "Type=Application\nName=No Exec\nMimeType=text/plain;\n");
    apps.add("hidden.desktop", "Type=Application\nName=Hidden\nExec=true\nHidden=true\nMimeType=text/plain;\n");
    apps.add("garbage.desktop", "\x01\x02 not an entry");
    const QString pix = apps.addApp("pix.desktop", "Pix", "image/png");

    EXPECT_EQ(VTInstalledApps::installedApplicationsForRole(0),
              QStringList({VTInstalledApps::markdownDingusEditorValue(), md, plain}));
    EXPECT_EQ(VTInstalledApps::installedApplicationsForRole(2), QStringList({pix}));
    // A role number with no types assigned gives an empty list, without even the built-in editor.
    EXPECT_TRUE(VTInstalledApps::installedApplicationsForRole(7).isEmpty());

    VTExternalAppPickerController picker;
    picker.showsAlwaysUseItem = false;
    EXPECT_EQ(shape(picker.buildMenu()),
              QStringList({"Zadavedu Vodidu", "-", "Fake Markdown", "Plain Editor", "-", "Other\u2026"}));
    QString chosen;
    bool saved = false;
    picker.onSelectApp = [&](const QString& app, bool save) {
        chosen = app;
        saved = save;
    };
    // Index 2 is the first real application: 0 is the built-in editor and 1 the separator, as the
    // menu shape above shows.
    picker.selectApp(picker.buildMenu()->actions().at(2));
    EXPECT_EQ(chosen, md);
    EXPECT_TRUE(saved);  // no check box: always saved
}

TEST(ExternalApps, DefaultsAtStartAndAClearedRoleStaysEmpty) {
    Apps apps;
    const QString md = apps.addApp("fake-md.desktop", "Fake Markdown", "text/markdown");
    const QString pix = apps.addApp("pix.desktop", "Pix", "image/png");
    VTInstalledApps::applyDefaultExternalAppsIfNeeded();
    EXPECT_EQ(d().stringForKey("externalEditor"), "Fake Markdown");
    EXPECT_EQ(d().stringForKey("externalEditorURL"), md);
    EXPECT_EQ(d().stringForKey("externalImageEditorURL"), pix);
    EXPECT_EQ(d().stringForKey("externalMarkupEditor"), "Pix");

    // Clearing also sets a "UserCleared" flag. That flag is what keeps the second defaults run
    // from filling in Fake Markdown again, although it is still installed.
    VTSettingsPreferencesBridge::shared().clearExternalAppPreferenceForPreferenceKey("externalEditor");
    EXPECT_TRUE(d().boolForKey("externalEditorUserCleared"));
    VTInstalledApps::applyDefaultExternalAppsIfNeeded();  // the next start
    EXPECT_FALSE(d().objectForKey("externalEditor").isValid());
    EXPECT_FALSE(d().objectForKey("externalEditorURL").isValid());
    EXPECT_EQ(VTSettingsPreferencesBridge::shared().externalAppDisplayNameForPreferenceKey("externalEditor"), "");

    // Choosing an application again resets the flag, so the role counts as set by the user and no
    // longer as cleared.
    VTInstalledApps::setExternalAppPreferenceKey("externalEditor", VTInstalledApps::markdownDingusEditorValue());
    EXPECT_EQ(d().stringForKey("externalEditor"), "Zadavedu Vodidu");
    EXPECT_EQ(d().stringForKey("externalEditorURL"), "vantry-internal://dingus-editor");
    EXPECT_FALSE(d().boolForKey("externalEditorUserCleared"));
    AppPrefsWindowController::sharedPrefsWindowController().clearExternalAppPreferenceForKey("externalImageEditor");
    EXPECT_TRUE(d().boolForKey("externalImageEditorUserCleared"));
    EXPECT_EQ(VTSettingsPreferencesBridge::roleForPreferenceKey("externalMarkupEditor"), 2);
    // An unknown key falls back to role 0.
    EXPECT_EQ(VTSettingsPreferencesBridge::roleForPreferenceKey("other"), 0);
}

TEST(ExternalApps, OtherPicksADesktopEntryOrProgramThroughThePanel) {
    Apps apps;
    // The entry declares only a text type but is picked for an image role below, so a choice made
    // through the panel is not filtered by type.
    const QString entry = apps.addApp("other.desktop", "Other Editor", "text/x-c");
    // Kept in a local variable so that the scripted panel answer can be changed between the two
    // selections.
    auto prompter = std::make_shared<RecordingPrompter>();
    prompter->panelResult.chosen = true;
    prompter->panelResult.urls = {QUrl::fromLocalFile(entry)};
    VTSetSharedAccessPrompter(prompter);
    int completions = 0;
    VTSettingsPreferencesBridge::shared().presentExternalAppPickerForPreferenceKey("externalMarkupEditor", nullptr,
                                                                                    [&completions] { ++completions; });
    VTExternalAppPickerController* picker = VTSettingsPreferencesBridge::shared().externalAppPicker();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->role, 2);
    EXPECT_FALSE(picker->showsAlwaysUseItem);
    picker->selectOther();
    EXPECT_EQ(d().stringForKey("externalMarkupEditorURL"), entry);
    EXPECT_EQ(d().stringForKey("externalMarkupEditor"), "Other Editor");
    prompter->panelResult.chosen = false;  // cancelled: nothing stored, the completion still runs
    picker->selectOther();
    // One completion for the accepted choice and one for the cancelled one.
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(d().stringForKey("externalMarkupEditorURL"), entry);
    // The prompter is shared by the whole process, so it is taken out again before other tests
    // run.
    VTSetSharedAccessPrompter(nullptr);
}
