/*
 * Drives the real Settings window through key presses, clicks and direct calls, then reads back
 * its widgets, the stored defaults and the notifications it posts. The tests go through one shared
 * window controller and the standard user defaults, so the section shown, the window's visibility
 * and the stored values carry over from step to step. A change travels from a write to the
 * defaults, through the preferences bridge's dirty flag, to the refresh button, and saving or
 * closing then posts the refresh notification. Effects that arrive through the event loop are
 * awaited by settling the queue or by polling.
 */
#include <QImage>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include "app/export/ExportProfileManagementWindowController.h"
#include "app/export/ExportProfileManager.h"
#include "app/settings/AppPrefsWindowController.h"
#include "app/settings/VTSettingsDetailViewController.h"
#include "app/settings/VTSettingsSpecialControls.h"
#include "app/styles/QFAdditionalJSWindowController.h"
#include "app/settings/VTSettingsEnvironment.h"
#include "app/navigation/VTHelpButton.h"
#include "app/settings/VTSettingsHelpButtonView.h"
#include "app/settings/VTSettingsPreferencesBridge.h"
#include "app/settings/VTSettingsRowView.h"
#include "app/settings/VTSettingsSearch.h"
#include "app/settings/VTSettingsTextEditors.h"
#include "app/settings/VTSettingsWindowController.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

namespace {

platform::UserDefaults& d() {
    return platform::UserDefaults::standardUserDefaults();
}
VTSettingsWindowController& settings() {
    return VTSettingsWindowController::shared();
}

// Counts "preferencesUpdatedNotification" while alive.
struct RefreshCounter {
    // Counts notifications from construction on, so a counter made at the start of a test also
    // sees those posted while the window is first shown.
    int count = 0;
    // The observer keeps this object's address, so a counter must stay where it was made; a copy
    // would leave the count going to the first one, and both would remove the same token.
    platform::NotificationCenter::Token token = platform::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("preferencesUpdatedNotification"), [this](const platform::Notification&) { ++count; });
    // Without the removal, a later notification would write to a count that no longer exists.
    ~RefreshCounter() { platform::NotificationCenter::defaultCenter().removeObserver(token); }
};

QString shownTitle() {
    return settings().detail()->titleLabel()->text();
}

// Every accessible name in the window's tree.
QStringList accessibleNames(QWidget* root) {
    QStringList names;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    // findChildren gives descendants without the root itself, whose own name is wanted too.
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        // Asks whether the widget would show if the root did, so it also works while the window is
        // hidden. Widgets on pages hidden inside the root are left out; the root is kept in either
        // case.
        if (!w->isVisibleTo(root) && w != root) continue;
        if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w)) names << a->text(QAccessible::Name);
    }
    return names;
}

// Handling one event can queue another, so the queue is run three times. This does not wait for
// timers that are not yet due; slower effects need waitUntil.
void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

}  // namespace

TEST(SettingsWindow, SizeFollowsTheScreenAndTheSidebar) {
    struct Case {
        int visibleHeight, sidebar, width, height;
    };
    // The heights fit four fifths of the visible height: 1000 gives 800 and 600 gives 480. At 500
    // that would be 400, but the window gets 476, which is 24 less than the screen offers. A
    // sidebar of 450 widens the window from 920 to 971.
    for (const Case& c : {Case{1000, 168, 920, 800}, Case{500, 168, 920, 476}, Case{1000, 450, 971, 800},
                          Case{600, 168, 920, 480}}) {
        const QRect frame = VTSettingsWindowController::preferredWindowFrame(QRect(0, 0, 1600, c.visibleHeight),
                                                                              c.sidebar, QPoint(), true);
        EXPECT_EQ(frame.width(), c.width) << c.visibleHeight << " " << c.sidebar;
        EXPECT_EQ(frame.height(), c.height) << c.visibleHeight << " " << c.sidebar;
    }
    // Not centred: the point, kept inside the visible area.
    const QRect placed = VTSettingsWindowController::preferredWindowFrame(QRect(0, 0, 1600, 1000), 168,
                                                                          QPoint(1500, -50), false);
    // At x 1500 a window 920 wide would end at 2420, past the right edge at 1600, so it moves left
    // to 680. The y of -50 is raised to 0.
    EXPECT_EQ(placed.topLeft(), QPoint(1600 - 920, 0));
    EXPECT_GE(VTSettingsWindowController::sidebarPreferredWidth(), 168);
}

TEST(SettingsWindow, PresentShowsTheNamedOrLastSection) {
    settings().presentWithSectionPage(QStringLiteral("adv"));
    ASSERT_TRUE(settings().window()->isVisible());
    EXPECT_EQ(shownTitle(), VTLocalizedSettingsString("section.advanced"));
    // The default holds the section's row in the sidebar, counted from 0, so it must agree with
    // the current row checked below.
    EXPECT_EQ(d().integerForKey("lastPrefsView"), 7);
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(settings().window()->size(), settings().window()->minimumSize());
    EXPECT_EQ(settings().window()->size(), settings().window()->maximumSize());
    EXPECT_EQ(settings().sidebar()->tableView()->currentRow(), 7);

    // A page that names no section shows the last one.
    settings().presentWithSectionPage(QStringLiteral("Applications"));
    EXPECT_EQ(shownTitle(), VTLocalizedSettingsString("section.advanced"));

    // The eight sections have rows 0 to 7, so these are the nearest values outside on either side.
    // Both fall back to General, and the bad stored value is replaced by 0.
    for (qint64 stored : {8, -1}) {
        d().setInteger(stored, "lastPrefsView");
        settings().present();
        EXPECT_EQ(shownTitle(), VTLocalizedSettingsString("section.general")) << stored;
        EXPECT_EQ(d().integerForKey("lastPrefsView"), 0);
    }

    // Switching while visible; an unknown page does nothing at all.
    settings().showSectionPage(QStringLiteral("Style"));
    EXPECT_EQ(shownTitle(), VTLocalizedSettingsString("section.style"));
    settings().showSectionPage(QStringLiteral("xyz"));
    EXPECT_EQ(shownTitle(), VTLocalizedSettingsString("section.style"));
    // Style is row 2; the unknown page changed neither the title nor the stored row.
    EXPECT_EQ(d().integerForKey("lastPrefsView"), 2);
}

// Every section of the sidebar shows an icon, also on a desktop without an icon theme (as the
// tests' is): the bundled ones stand in.
TEST(SettingsWindow, EverySidebarSectionShowsAnIcon) {
    settings().presentWithSectionPage(QStringLiteral("General"));
    QListWidget* list = settings().sidebar()->tableView();
    // Keeps the loop below from passing on an empty list.
    ASSERT_GT(list->count(), 5);
    for (int row = 0; row < list->count(); ++row) {
        QWidget* cell = list->itemWidget(list->item(row));
        ASSERT_TRUE(cell) << row;
        auto* icon = cell->findChild<QLabel*>(QStringLiteral("icon"));
        ASSERT_TRUE(icon) << row;
        const QImage picture = icon->pixmap().toImage();
        // One pixel that is not fully transparent is enough, and both loops stop there. A missing
        // pixmap becomes an image of zero height, so nothing counts as painted and the row fails.
        bool painted = false;
        for (int y = 0; y < picture.height() && !painted; ++y)
            for (int x = 0; x < picture.width() && !painted; ++x) painted = qAlpha(picture.pixel(x, y)) > 0;
        EXPECT_TRUE(painted) << "row " << row << " " << icon->property("symbolName").toString().toStdString();
    }
}

// Needs a window that is hidden at the start. The unknown page must not show it, while a known one
// does, although this call is not one of the present calls.
TEST(SettingsWindow, ShowSectionPageOfNothingLeavesAHiddenWindowHidden) {
    settings().showSectionPage(QStringLiteral("xyz"));
    EXPECT_FALSE(settings().window()->isVisible());
    settings().showSectionPage(QStringLiteral("export"));
    EXPECT_TRUE(settings().window()->isVisible());
    EXPECT_EQ(shownTitle(), VTLocalizedSettingsString("section.export"));
}

TEST(SettingsWindow, RefreshButtonFollowsTheDirtyFlag) {
    RefreshCounter refreshes;
    // The style list loads (and tidies its stored lists) the first time a style row shows.
    settings().presentWithSectionPage(QStringLiteral("Style"));
    settings().presentWithSectionPage(QStringLiteral("Preview"));
    settle();
    QPushButton* refresh = settings().refreshButton();
    // The starting state has to be clean, or the later checks could not tell which write turned
    // the button on.
    EXPECT_FALSE(refresh->isEnabled());
    EXPECT_DOUBLE_EQ(settings().refreshButtonOpacity(), 0.55);

    // Showing another section, an exempt key: still off. Any other write turns it on.
    settings().sidebarDidSelectSection(QStringLiteral("Style"));
    VTSettingsPreferencesBridge::shared().markDirtyIfNeeded();
    // Writes the opposite of what is stored, so that the value really changes whatever it was
    // before.
    d().setBool(!d().boolForKey("raiseWindowOnUpdate"), "raiseWindowOnUpdate");
    VTSettingsPreferencesBridge::shared().markDirtyIfNeeded();
    settle();
    EXPECT_FALSE(refresh->isEnabled());
    d().setBool(!d().boolForKey("includeMathJax"), "includeMathJax");
    // The check is called by hand after each write, so the result does not depend on when the
    // window would learn of the change.
    VTSettingsPreferencesBridge::shared().markDirtyIfNeeded();
    settle();
    EXPECT_TRUE(refresh->isEnabled());
    EXPECT_DOUBLE_EQ(settings().refreshButtonOpacity(), 1.0);

    QApplication::setActiveWindow(settings().window());
    // A window's shortcut fires only while that window is active, so without this wait Ctrl+S
    // could go nowhere and the count below would stay 0.
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings().window(), 5000));
    QTest::keyClick(settings().window()->windowHandle(), Qt::Key_S, Qt::ControlModifier);
    settle();
    // One save posts one notification and clears the dirty flag, which turns the button off again.
    // That is why the second Ctrl+S leaves the count at 1.
    EXPECT_EQ(refreshes.count, 1);
    EXPECT_FALSE(refresh->isEnabled());
    EXPECT_DOUBLE_EQ(settings().refreshButtonOpacity(), 0.55);
    // Nothing more to save: Ctrl+S posts nothing.
    QTest::keyClick(settings().window()->windowHandle(), Qt::Key_S, Qt::ControlModifier);
    settle();
    EXPECT_EQ(refreshes.count, 1);
}

TEST(SettingsWindow, ClosingWithPendingChangesRefreshesThePreviews) {
    RefreshCounter refreshes;
    settings().present();
    settings().window()->close();
    // Closing alone must not refresh; this count of 0 makes the 1 further down the work of the
    // changed setting.
    EXPECT_EQ(refreshes.count, 0);  // nothing pending

    settings().present();
    d().setBool(!d().boolForKey("includeMathJax"), "includeMathJax");
    VTSettingsPreferencesBridge::shared().markDirtyIfNeeded();
    settings().window()->close();
    EXPECT_FALSE(settings().window()->isVisible());
    EXPECT_EQ(refreshes.count, 1);
    // The refresh on closing also clears the flag, as saving with the button does, so the same
    // change is not left pending.
    EXPECT_FALSE(VTSettingsPreferencesBridge::shared().isDirty());
    // The frame was saved on the way out.
    EXPECT_FALSE(d().stringForKey(VTSettingsWindowController::savedFrameKey()).isEmpty());
}

TEST(SettingsWindow, SearchTypingAndChoosingAResult) {
    settings().presentWithSectionPage(QStringLiteral("General"));
    VTSettingsSidebarViewController* sidebar = settings().sidebar();
    // Spaces alone count as no query, so the sidebar stays on its sections.
    QTest::keyClicks(sidebar->searchField(), QStringLiteral("   "));
    EXPECT_EQ(sidebar->mode(), VTSettingsSidebarViewController::Mode::sections);
    EXPECT_EQ(sidebar->tableView()->count(), 8);
    EXPECT_EQ(sidebar->rowHeight(), 30);

    // Takes the spaces out first, since typed keys are added to what the field already holds.
    sidebar->searchField()->clear();
    QTest::keyClicks(sidebar->searchField(), QStringLiteral("scroll"));
    ASSERT_EQ(sidebar->mode(), VTSettingsSidebarViewController::Mode::searchResults);
    // A copy, so the list can still be compared after a result has been chosen.
    const QList<VTSettingsSearchResult> results = sidebar->searchResults();
    ASSERT_FALSE(results.isEmpty());
    EXPECT_EQ(sidebar->tableView()->count(), results.size());
    // Result rows are 44 high against 30 for sections.
    EXPECT_EQ(sidebar->tableView()->item(0)->sizeHint().height(), 44);
    // Rows and results run in step: row i shows result i, with the subtitle as its tooltip and an
    // icon chosen by its kind.
    for (int i = 0; i < results.size(); ++i) {
        QWidget* cell = sidebar->tableView()->itemWidget(sidebar->tableView()->item(i));
        EXPECT_EQ(cell->toolTip(), results[i].subtitle);
        EXPECT_EQ(cell->findChild<QLabel*>("icon")->property("symbolName").toString(),
                  VTSettingsSidebarViewController::symbolForResultKind(results[i].kind));
    }

    // A setting result: its section shows with the row's control in view.
    int settingRow = -1;
    // Takes the first result that is a setting, since cards and sections can be among them. If
    // there is none the index stays -1 and the assertion below ends the test.
    for (int i = 0; i < results.size() && settingRow < 0; ++i)
        if (results[i].kind == VTSettingsSearchResultKind::setting) settingRow = i;
    ASSERT_GE(settingRow, 0);
    // Making the row current counts as choosing it; no click is needed.
    sidebar->tableView()->setCurrentRow(settingRow);
    const VTSettingsSearchResult chosen = results[settingRow];
    EXPECT_EQ(settings().detail()->section()->id, chosen.sectionID);
    EXPECT_EQ(sidebar->mode(), VTSettingsSidebarViewController::Mode::searchResults);  // the results stay
    EXPECT_EQ(sidebar->tableView()->count(), results.size());
    // The revealed area is at least 120 high, even where the control itself is lower, so some of
    // its surroundings come into view with it.
    EXPECT_GE(settings().detail()->lastRevealedRect().height(), 120);
    // The ring belongs to exact matches alone. Comparing the two truth values covers either case,
    // whichever result "scroll" puts first.
    EXPECT_EQ(settings().detail()->lastFocusRing() != nullptr, chosen.exactMatch);

    // Selecting a section while results show changes no selection; clearing brings them back.
    settings().sidebar()->selectSectionID(QStringLiteral("Export"));
    EXPECT_EQ(sidebar->mode(), VTSettingsSidebarViewController::Mode::searchResults);
    sidebar->searchField()->clear();
    EXPECT_EQ(sidebar->tableView()->count(), 8);
    // Export is row 6. The selection made while results were showing was kept and takes effect
    // once the sections are back.
    EXPECT_EQ(sidebar->tableView()->currentRow(), 6);
}

TEST(SettingsWindow, AnExactSettingResultFlashesARingAroundTheControl) {
    settings().presentWithSectionPage(QStringLiteral("General"));
    // The last setting of the last card of Export, so that the pane has to scroll.
    const VTSettingsSection export_ = *settingsSection(QStringLiteral("Export"));
    const VTSettingsSubsection& card = export_.subsections.last();
    const VTSettingItem& item = card.items.last();
    // The result is built by hand, so an exact match is certain and does not hang on how the
    // search ranks a query.
    VTSettingsSearchResult result;
    result.kind = VTSettingsSearchResultKind::setting;
    result.sectionID = export_.id;
    result.subsectionID = card.id;
    result.settingID = item.id;
    result.exactMatch = true;
    settings().sidebarDidSelectSearchResult(result);
    VTSettingsDetailViewController* detail = settings().detail();
    VTSettingsFocusRingView* ring = detail->lastFocusRing();
    ASSERT_TRUE(ring);
    VTSettingsRowView* row = detail->subsectionViews().last()->rowViewForSettingID(item.id);
    // A row without a control of its own gets the ring around the whole row.
    QWidget* target = row->controlView() ? row->controlView() : row;
    // The ring reaches 4 pixels past each side: a control of 100 by 20 gets a ring of 108 by 28.
    // The two geometries can be compared because both widgets have the same parent, as checked
    // next.
    EXPECT_EQ(ring->geometry(), target->geometry().adjusted(-4, -4, 4, 4));
    EXPECT_EQ(ring->parentWidget(), target->parentWidget());
    EXPECT_GT(detail->scrollView()->verticalScrollBar()->value(), 0);
    EXPECT_DOUBLE_EQ(ring->opacity(), 1.0);

    // A subsection result scrolls to the card without a ring; a section result to the top.
    result.kind = VTSettingsSearchResultKind::subsection;
    // The same result is reused for the next two kinds, so the fields that a card or a section
    // does not have must be emptied on the way.
    result.settingID.reset();
    result.exactMatch = false;
    settings().sidebarDidSelectSearchResult(result);
    // The ring of the earlier result must be gone too, not merely left without a successor.
    EXPECT_EQ(detail->lastFocusRing(), nullptr);
    result.kind = VTSettingsSearchResultKind::section;
    result.subsectionID.reset();
    settings().sidebarDidSelectSearchResult(result);
    EXPECT_EQ(detail->scrollView()->verticalScrollBar()->value(), 0);
}

TEST(SettingsWindow, ScreenshotShowsTheWindowWithItsNames) {
    settings().presentWithSectionPage(QStringLiteral("Processor"));
    settle();
    const QImage shot = settings().window()->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                             .filePath(QStringLiteral("vantry-settings-window.png"));
    ASSERT_TRUE(shot.save(path, "PNG"));
    // Not blank: more than a handful of colours.
    QSet<QRgb> colours;
    // Looks at every seventh pixel in both directions, which is enough to tell a drawn window from
    // a blank one and reads about one pixel in 49.
    for (int y = 0; y < shot.height(); y += 7)
        for (int x = 0; x < shot.width(); x += 7) colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 8);
    const QStringList names = accessibleNames(settings().window());
    EXPECT_TRUE(names.contains("VTSettings.window"));
    EXPECT_TRUE(names.contains("VTSettings.refresh"));
    // The sidebar lists the sections whichever one is shown, so each catalog title must be among
    // the names while Processor is open.
    for (const VTSettingsSection& section : settingsCatalog())
        EXPECT_TRUE(names.contains(VTLocalizedSettingsString(section.titleKey))) << section.id.toStdString();
}

TEST(SettingsWindow, RegisteredWithTheSettingsEnvironment) {
    // Connects the environment's functions to this window; the calls below go through the
    // environment and must reach the same shared window. It has to be hidden at this point for the
    // first check to hold.
    VTInstallSettingsWindowEnvironment();
    EXPECT_FALSE(VTSettingsEnv().settingsWindowIsVisible());
    VTSettingsEnv().presentWithSectionPage(QStringLiteral("Apps"));
    EXPECT_TRUE(VTSettingsEnv().settingsWindowIsVisible());
    EXPECT_EQ(VTSettingsEnv().settingsWindow(), settings().window());
    EXPECT_EQ(shownTitle(), VTLocalizedSettingsString("section.apps"));
}

TEST(SettingsWindow, HelpButtonsOpenTheirTargetOnThePressAndBrightenUnderThePointer) {
    QStringList opened;
    QRect besides;
    // Takes the place of what would open the help, and records the target and the frame that the
    // button hands over.
    VTHelpButton::setOpener([&](const QString& target, const QRect& frame) {
        opened << target;
        besides = frame;
    });
    settings().presentWithSectionPage(QStringLiteral("General"));
    VTSettingsHelpButtonView* view = settings().detail()->sectionHelpButton();
    ASSERT_TRUE(view);
    VTHelpButton* button = view->button();
    EXPECT_EQ(view->size(), QSize(16, 16));
    EXPECT_EQ(button->size(), QSize(16, 16));
    EXPECT_EQ(button->imageName(), QStringLiteral("HelpButton"));
    // The help opens when the mouse button goes down, beside the Settings window.
    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{settingsSectionHelpPages().value("General")});
    EXPECT_EQ(besides, settings().window()->frameGeometry());
    QTest::mouseRelease(button, Qt::LeftButton);
    // Letting go of the mouse button must not open the help a second time.
    EXPECT_EQ(opened.size(), 1);
    // It rests at half opacity and becomes opaque while the pointer is over it.
    EXPECT_DOUBLE_EQ(button->restingOpacity(), 0.5);
    // The event is sent straight to the button, at the middle of its 16 by 16 area, so the test
    // does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(8, 8), QPointF(8, 8), button->mapToGlobal(QPointF(8, 8)));
    QApplication::sendEvent(button, &enter);
    // Polled, because the opacity need not have reached its end value when sendEvent returns.
    QTRY_COMPARE_WITH_TIMEOUT(button->restingOpacity(), 1.0, testsupport::kEndsWithinMillis);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    QTRY_COMPARE_WITH_TIMEOUT(button->restingOpacity(), 0.5, testsupport::kEndsWithinMillis);
    // The opener refers to two locals of this test, so it is taken out before they go.
    VTHelpButton::setOpener({});
}

// Settings › Export: "New…" opens the export profile window on a new profile being named,
// "Manage…" opens it on the profiles as they are; the new one is listed in the pop-up.
TEST(SettingsWindow, ExportProfileButtonsOpenTheProfileWindow) {
    VTInstallSettingsWindowEnvironment();
    settings().presentWithSectionPage(QStringLiteral("Export"));
    settle();
    VTSettingsExportProfileView* row = settings().window()->findChild<VTSettingsExportProfileView*>();
    ASSERT_TRUE(row);
    ExportProfileManager& manager = ExportProfileManager::sharedManager();
    // The names are copied before the click, so the later sizes can be compared with the state at
    // the start.
    const QStringList before = manager.profileNames();
    // Looks among all top-level widgets, since the buttons do not hand back the window they open.
    // The cast on the null pointer gives both returns the same type, which the lambda needs.
    auto shownProfileWindow = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<ExportProfileManagementWindowController*>(w); p && p->isVisible()) return p;
        return static_cast<ExportProfileManagementWindowController*>(nullptr);
    };
    QTest::mouseClick(row->newButton(), Qt::LeftButton);
    ExportProfileManagementWindowController* window = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (window = shownProfileWindow()) != nullptr; }));
    // The profile exists as soon as the button is clicked, before its name has been settled.
    EXPECT_EQ(manager.profileNames().size(), before.size() + 1);
    EXPECT_EQ(window->profileNames(), manager.profileNames());
    // Editing of the name may begin a little after the window appears, so it is waited for too.
    EXPECT_TRUE(testsupport::waitUntil([&] { return window->isEditingProfileName(); }));
    // This pointer turns null when the window is deleted. Waiting for that keeps the first window
    // from being taken for the one that "Manage…" opens.
    QPointer<ExportProfileManagementWindowController> closing(window);
    window->close();
    testsupport::waitUntil([&] { return closing.isNull(); });

    QTest::mouseClick(row->manageButton(), Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitUntil([&] { return (window = shownProfileWindow()) != nullptr; }));
    EXPECT_FALSE(window->isEditingProfileName());
    // Still one more than at the start: the new profile outlived its window, and "Manage…" added
    // none.
    EXPECT_EQ(window->profileNames().size(), before.size() + 1);
    window->close();
    settings().window()->close();
}

// Settings › Style › Additional JavaScript opens the window of the preview's extra scripts.
TEST(SettingsWindow, AdditionalJavaScriptButtonOpensItsWindow) {
    VTInstallSettingsWindowEnvironment();
    settings().presentWithSectionPage(QStringLiteral("Style"));
    settle();
    QPushButton* button = nullptr;
    // The button is found by its localized label, so the text is the link between the page and
    // this test.
    for (QPushButton* b : settings().window()->findChildren<QPushButton*>())
        if (b->text() == VTLocalizedSettingsString("setting.additionalJavaScript.button")) button = b;
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), "Edit Scripts…");
    QTest::mouseClick(button, Qt::LeftButton);
    QWidget* scripts = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        // The scripts window is reached through its controller, a child object of the shared
        // preferences controller. A controller may not have a window yet, so that is checked
        // before its visibility.
        for (QFAdditionalJSWindowController* c : AppPrefsWindowController::sharedPrefsWindowController()
                                                     .findChildren<QFAdditionalJSWindowController*>())
            if (c->window() && c->window()->isVisible()) scripts = c->window();
        return scripts != nullptr;
    }));
    scripts->close();
    settings().window()->close();
}

// Settings › Apps on this desktop: what works only by asking a macOS application (Hookmark,
// MarsEdit) is not offered; what works on files (DocC catalogs, Leanpub and GitBook indexes)
// is. An image tool reads by its name, not by how it was built, also where an older version
// stored that name, which stays as it was.
TEST(SettingsWindow, TheAppsPageOffersWhatWorksHereAndNamesToolsPlainly) {
    using namespace std::chrono_literals;
    // Puts a desktop entry for an image tool into the user's applications folder, with its build
    // detail in the name. It has to be there before the page is shown and the list of tools is
    // read.
    const QString entry = testsupport::writeFile(
        qEnvironmentVariable("XDG_DATA_HOME") + "/applications/display-im6.q16.desktop",
        "[Desktop Entry]\nType=Application\nName=ImageMagick (color depth=q16)\nExec=true %F\nMimeType=image/png;\n");
    d().setObject(QStringLiteral("ImageMagick (color depth=q16)"), "externalImageEditor");
    d().setObject(entry, "externalImageEditorURL");
    // The row of this setting is not offered here; the stored value is checked again at the end to
    // show that leaving out a row does not erase it.
    d().setBool(true, "meNoteTitles");
    settings().presentWithSectionPage(QStringLiteral("Apps"));
    settle();
    ASSERT_EQ(shownTitle(), VTLocalizedSettingsString("section.apps"));
    const QStringList names = accessibleNames(settings().window());
    const struct {
        const char* text;
        bool offered;
    } cases[] = {{"Hookmark", false},    {"Resolve Hookmark links", false}, {"MarsEdit", false},
                 {"Show note titles", false}, {"DocC", true},                  {"Resolve DocC images", true},
                 {"Leanpub and GitBook", true}, {"book.txt is a Leanpub index", true}};
    // The list is searched for whole names, so "Hookmark" would not be found inside "Resolve
    // Hookmark links"; each text needs its own case.
    for (const auto& c : cases) EXPECT_EQ(names.contains(QString::fromUtf8(c.text)), c.offered) << c.text;

    QPushButton* picker = nullptr;
    // Only a row visible in the window counts, so one on a page that is not showing is passed
    // over.
    for (VTSettingsRowView* row : settings().window()->findChildren<VTSettingsRowView*>())
        if (row->item().id == QLatin1String("externalImageEditor") && row->isVisibleTo(settings().window()))
            picker = row->findChild<QPushButton*>();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->text(), "ImageMagick");
    // Its list of tools names it so too.
    QTest::mouseClick(picker, Qt::LeftButton);
    QMenu* menu = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) menu = m;
        return menu != nullptr;
    }, 10s));
    // The texts are copied before the menu closes, as the menu and its actions may not last beyond
    // that.
    QStringList listed;
    for (QAction* a : menu->actions()) listed << a->text();
    menu->close();
    EXPECT_TRUE(listed.contains("ImageMagick")) << listed.join(" | ").toStdString();
    // The joined text is searched, so the build detail is caught in whichever entry it appears,
    // also as part of a longer one.
    EXPECT_FALSE(listed.join(" ").contains("color depth")) << listed.join(" | ").toStdString();
    // What was stored stays readable and as it was.
    EXPECT_EQ(d().stringForKey("externalImageEditor"), "ImageMagick (color depth=q16)");
    EXPECT_TRUE(d().boolForKey("meNoteTitles"));
    settings().window()->close();
    // The stored values and the desktop entry would outlast this test, so they are removed for
    // those that run after it.
    d().removeObjectForKey("externalImageEditor");
    d().removeObjectForKey("externalImageEditorURL");
    d().removeObjectForKey("meNoteTitles");
    QFile::remove(entry);
}
