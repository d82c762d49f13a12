/*
 * Exercises the shared settings bridge, a shortcut row, the list of allowed script folders and the
 * value transformers, reading results back from their return values, their widgets and the
 * standard user defaults. The bridge and the defaults are single objects for the whole process, so
 * what one test stores or prepares can be seen by the next. Wherever isDirty is checked,
 * prepareForDisplay runs before the edit, because it sets the snapshot that the defaults are then
 * compared with. Tests that replace the access prompter or the settings environment reset them as
 * their last step.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QKeySequenceEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include "app/preview/VTDocumentScripts.h"
#include "app/settings/AppPrefsWindowController.h"
#include "app/settings/VTDocumentScriptsList.h"
#include "app/settings/VTSettingsDefaultsAccess.h"
#include "app/settings/VTPreferenceValueTransformers.h"
#include "app/settings/VTSettingsEnvironment.h"
#include "app/settings/VTSettingsPreferencesBridge.h"
#include "app/settings/tests/SettingsTestSupport.h"
#include "app/styles/VTStyleManagerViews.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"

namespace {

platform::UserDefaults& d() {
    return platform::UserDefaults::standardUserDefaults();
}
VTSettingsPreferencesBridge& bridge() {
    return VTSettingsPreferencesBridge::shared();
}

// The caller owns the result, and the tests hold it in a unique_ptr. The paths only become file
// URLs here, so they need not exist on disk.
QMimeData* mimeWith(const QStringList& paths) {
    auto* data = new QMimeData();
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    data->setUrls(urls);
    return data;
}

}  // namespace

TEST(SettingsBridge, DropsOfferStylesheetsOrPreferencesFilesOnly) {
    QWidget window;
    window.resize(400, 300);
    bridge().installDragAndDropOnSettingsWindow(&window);
    // A second install on the same window must not stack another drop view over the first.
    bridge().installDragAndDropOnSettingsWindow(&window);
    EXPECT_EQ(window.findChildren<VTSettingsDropView*>().size(), 1);

    // Four paths give three: the repeated /a/x.scss is dropped, and the upper-case .SCSS still
    // counts as a stylesheet.
    std::unique_ptr<QMimeData> three(mimeWith({"/a/x.scss", "/a/y.SCSS", "/a/z.css", "/a/x.scss"}));
    EXPECT_EQ(VTSettingsPreferencesBridge::filePathsFromMimeData(three.get()).size(), 3);  // one of each
    EXPECT_TRUE(bridge().dragOperationForExternalDrag(three.get(), &window));
    ASSERT_TRUE(bridge().dragOverlayView());
    EXPECT_EQ(bridge().dragOverlayView()->overlayText(), "Add 3 Custom Styles");
    EXPECT_TRUE(bridge().dragOverlayView()->isVisibleTo(&window));

    // A single file has its own wording without a number. The same overlay is reused, so its text
    // must change with each drag.
    std::unique_ptr<QMimeData> one(mimeWith({"/a/one.sass"}));
    bridge().dragOperationForExternalDrag(one.get(), &window);
    EXPECT_EQ(bridge().dragOverlayView()->overlayText(), "Add a Custom Style");

    std::unique_ptr<QMimeData> prefs(mimeWith({"/a/P.VANTRYPREFS"}));
    EXPECT_TRUE(bridge().dragOperationForExternalDrag(prefs.get(), &window));
    EXPECT_EQ(bridge().dragOverlayView()->overlayText(), "Import Preferences");

    // One file of another type refuses the whole drop, even beside a valid stylesheet. The overlay
    // left visible by the previous drag has to disappear as well.
    std::unique_ptr<QMimeData> mixed(mimeWith({"/a/x.css", "/a/notes.txt"}));
    EXPECT_FALSE(bridge().dragOperationForExternalDrag(mixed.get(), &window));
    EXPECT_FALSE(bridge().dragOverlayView()->isVisibleTo(&window));
    EXPECT_FALSE(bridge().performExternalDragOperation(mixed.get()));

    // An empty list must answer false, although "all of none" would be true in plain logic;
    // otherwise a drag without files would be accepted. An empty extension matches nothing, and
    // with the last argument false "CSS" differs from "css".
    EXPECT_FALSE(VTSettingsPreferencesBridge::pathsAllHaveExtension({}, "css", true));
    EXPECT_FALSE(VTSettingsPreferencesBridge::pathsAllHaveExtension({"/a.css"}, "", true));
    EXPECT_FALSE(VTSettingsPreferencesBridge::pathsAllHaveExtension({"/a.CSS"}, "css", false));
    EXPECT_FALSE(VTSettingsPreferencesBridge::pathsAreCustomStylesheets({}));
}

TEST(SettingsBridge, DroppingPreferencesFilesImportsTheFirstOnly) {
    auto prompter = installRecordingPrompter();
    QStringList shown;
    VTSettingsEnvironment env;
    // The lambda holds a reference to the local list, so the environment has to be replaced before
    // this test returns.
    env.presentWithSectionPage = [&shown](const QString& page) { shown << page; };
    VTSetSettingsEnvironment(env);
    std::unique_ptr<QMimeData> two(mimeWith({"/nowhere/a.vantryprefs", "/nowhere/b.vantryprefs"}));
    EXPECT_TRUE(bridge().performExternalDragOperation(two.get()));
    EXPECT_EQ(shown, QStringList({"Advanced"}));
    // Neither path exists, so trying both files would record two alerts. Exactly one shows that
    // the second was left alone.
    ASSERT_EQ(prompter->alerts.size(), 1);
    EXPECT_EQ(prompter->alerts[0].request.messageText, "Import Failed");  // the first file does not exist
    VTSetSharedAccessPrompter(nullptr);
    VTSetSettingsEnvironment({});
}

TEST(SettingsBridge, StylesFontsAndDirtyMarking) {
    // An empty stored name counts as no choice and falls back to Helvetica.
    d().setObject(QString(""), "headerFooterFont");
    EXPECT_EQ(bridge().resolvedHeaderFooterFontName(), "Helvetica");
    bridge().prepareForDisplay();
    bridge().setHeaderFooterFontName("DejaVu Sans");
    EXPECT_EQ(bridge().resolvedHeaderFooterFontName(), "DejaVu Sans");
    EXPECT_TRUE(bridge().isDirty());

    // The value is stored before the snapshot is taken, so setting 9999 again changes nothing.
    // Dirtiness comes from comparing values, not from a setter having been called. The new
    // snapshot also absorbs the earlier font change.
    d().setInteger(9999, "defaultPreviewStyle");
    bridge().prepareForDisplay();
    bridge().setDefaultPreviewStyleTag(9999);
    EXPECT_EQ(d().integerForKey("defaultPreviewStyle"), 9999);
    EXPECT_FALSE(bridge().isDirty());  // the defaults equal the snapshot
    bridge().setDefaultPreviewStyleTag(0);
    EXPECT_TRUE(bridge().isDirty());

    // An empty style name resolves to a usable default instead of being returned as it is.
    bridge().setDefaultSyntaxStyleName("");
    EXPECT_EQ(bridge().resolvedDefaultSyntaxStyleName(), "github");
    EXPECT_FALSE(bridge().headerFooterFontNames().isEmpty());
}

TEST(SettingsBridge, ExportProfilesArePreparedOnce) {
    // Preparation is lazy: asking for the current profile name triggers it. As the bridge is
    // shared, this expectation needs nothing earlier in the process to have asked for profiles.
    EXPECT_FALSE(bridge().exportProfilesPrepared());
    const QString current = bridge().currentExportProfileName();
    EXPECT_FALSE(current.isNull());
    EXPECT_TRUE(bridge().exportProfilesPrepared());
    EXPECT_TRUE(bridge().exportProfileNames().contains("Default"));
}

TEST(SettingsBridge, ShortcutRowStoresPortableText) {
    d().setObject(QString("Ctrl+Alt+M"), "globalHotkey");
    // The row reads its key while it is constructed, so the shortcut must be stored first.
    VTSettingsShortcutRecorderView row("globalHotkey");
    EXPECT_EQ(row.recorder()->keySequence(), QKeySequence("Ctrl+Alt+M"));
    EXPECT_EQ(row.recorder()->size(), QSize(168, 25));
    bridge().prepareForDisplay();
    row.recorder()->setKeySequence(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    // Setting the sequence in code does not emit editingFinished, so the test emits it to stand
    // for a user who has finished typing. That signal is what makes the row store its text.
    Q_EMIT row.recorder()->editingFinished();
    EXPECT_EQ(d().stringForKey("globalHotkey"), "Ctrl+Shift+V");
    EXPECT_TRUE(bridge().isDirty());
    row.recorder()->clear();
    Q_EMIT row.recorder()->editingFinished();
    // Clearing the shortcut removes the key altogether; an empty string left behind would still be
    // a valid object.
    EXPECT_FALSE(d().objectForKey("globalHotkey").isValid());
}

TEST(SettingsBridge, FullDiskAccessExplainsLinux) {
    auto prompter = installRecordingPrompter();
    bridge().grantFullDiskAccess();
    ASSERT_EQ(prompter->alerts.size(), 1);
    EXPECT_TRUE(prompter->alerts[0].request.informativeText.contains("every file"));
    VTSetSharedAccessPrompter(nullptr);
}

// The folders the user allowed to run their documents' scripts are listed by the Settings
// button, and Remove takes one back.
TEST(SettingsBridge, DocumentScriptFoldersAreListedAndCanBeTakenBack) {
    const QString kept = testsupport::scratchDir("scripts-kept");
    const QString gone = testsupport::scratchDir("scripts-gone");
    ASSERT_TRUE(VTDocumentScripts::allow(kept));
    ASSERT_TRUE(VTDocumentScripts::allow(gone));
    ASSERT_TRUE(settingsPerformButtonAction("manageDocumentScripts"));
    VTDocumentScriptsList* list = nullptr;
    // The action hands back no window, so the list is looked up among the top-level widgets,
    // passing over hidden ones.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* l = qobject_cast<VTDocumentScriptsList*>(w); l && l->isVisible()) list = l;
    ASSERT_TRUE(list);
    // The count covers every allowed folder, so it needs no others to be stored before this test.
    ASSERT_EQ(list->folderList()->count(), 2);
    EXPECT_FALSE(list->removeButton()->isEnabled());
    // Rows are matched by their ending, since the text may show more of the path than the folder's
    // name.
    const auto items = list->folderList()->findItems(QFileInfo(gone).fileName(), Qt::MatchEndsWith);
    ASSERT_EQ(items.size(), 1);
    items[0]->setSelected(true);
    ASSERT_TRUE(list->removeButton()->isEnabled());
    QTest::mouseClick(list->removeButton(), Qt::LeftButton);
    EXPECT_FALSE(VTDocumentScripts::isAllowed(gone));
    EXPECT_TRUE(VTDocumentScripts::isAllowed(kept));
    EXPECT_EQ(list->folderList()->count(), 1);
    // Stored: what a restart reads.
    EXPECT_EQ(d().arrayForKey(VTDocumentScripts::kAllowedFoldersKey).size(), 1);
    list->close();
    // Revoking the last folder removes the key instead of storing an empty array.
    ASSERT_TRUE(VTDocumentScripts::revoke(kept));
    EXPECT_FALSE(d().objectForKey(VTDocumentScripts::kAllowedFoldersKey).isValid());
}

TEST(ValueTransformers, PercentColourAndImage) {
    // Fractions are cut toward zero, not rounded: 0.999 gives 99.9 and then "99%", and -0.255
    // gives "-25%", where rounding down would give "-26%". A null value reads as zero, and numeric
    // text is converted.
    const std::pair<QVariant, const char*> percents[] = {
        {0.75, "75%"}, {0.999, "99%"}, {1.5, "150%"}, {-0.255, "-25%"}, {QVariant(), "0%"}, {QString("0.5"), "50%"}};
    for (const auto& [value, text] : percents) EXPECT_EQ(PercentageTransform::transformedValue(value), text);

    // Alpha comes last in the stored text, unlike Qt's own #AARRGGBB. In "#FF800080" the final 80
    // is alpha 128; six digits mean an opaque colour.
    EXPECT_EQ(VTColorUnarchiveTransformer::reverseTransformedValue(QColor::fromRgbF(1, 0.5, 0, 1)).toString(), "#FF8000FF");
    EXPECT_EQ(*VTColorUnarchiveTransformer::transformedValue(QString("#FF800080")), QColor(255, 128, 0, 128));
    EXPECT_EQ(*VTColorUnarchiveTransformer::transformedValue(QString("#102030")), QColor(16, 32, 48));
    // Bytes in place of text, or too few digits, give no colour at all rather than a default one.
    EXPECT_FALSE(VTColorUnarchiveTransformer::transformedValue(QByteArray("bplist00")));
    EXPECT_FALSE(VTColorUnarchiveTransformer::transformedValue(QString("#12")));

    QImage image(3, 2, QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels, so it is filled before being encoded.
    image.fill(Qt::red);
    const QVariant png = VTImageDataTransformer::transformedValue(image);
    ASSERT_TRUE(png.toByteArray().startsWith("\x89PNG"));
    EXPECT_EQ(VTImageDataTransformer::reverseTransformedValue(png)->size(), QSize(3, 2));
    EXPECT_FALSE(VTImageDataTransformer::reverseTransformedValue(QByteArray("no image")));
}
